#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "rtps/wire/SubMessage.h"

namespace RTPS {

// Reusable submessage builders, each with its 64 KiB buffer: made when first wanted, up to the
// pool's count, and reused from then on, so that a participant that sends little holds few.
// Builders that stayed in the pool a whole idle period (beyond a few kept warm) are deleted at
// the first return after it: a burst of answers (a flood of participants) would otherwise keep
// hundreds of them, each with the pages it touched, for the process's life.
// The pool's mutex is a leaf: nothing else is called while it is held.
class SubMessagePool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t KEPT_IDLE = 4;
    static constexpr Clock::duration IDLE_PERIOD = std::chrono::seconds(5);

    explicit SubMessagePool(unsigned int count, Clock::duration idlePeriod = IDLE_PERIOD);
    // Stops the pool and deletes the pooled submessages; those still handed out must have been
    // returned.
    ~SubMessagePool();

    SubMessagePool(SubMessagePool const&) = delete;
    SubMessagePool& operator=(SubMessagePool const&) = delete;

    // A submessage initialised for `kind`. While the pool is empty it waits, in steps of 25 ms,
    // for one to come back; null once the pool is stopped.
    SubMessage* getSubmessage(SubmessageKind kind, TransportPriorityLevel priority);
    // Two submessages taken together, so that no thread holds one while it waits for the
    // other: false (and both null) once the pool is stopped.
    bool getSubmessagePair(SubmessageKind kind, TransportPriorityLevel priority, SubMessage*& first,
                           SubMessage*& second);
    // Gives a submessage back (the pool grows as needed). Null is ignored.
    void freeSubmessage(SubMessage* submessage);
    // Gives all of them back at once and clears the list; nulls are ignored.
    void freeSubmessages(std::vector<SubMessage*>& submessages);
    // Wakes every waiter with null and returns when none is left inside getSubmessage.
    void stop();

    // What may be handed out before a taker waits, made or not: a snapshot, others may take or
    // give back at once.
    size_t available() const { return m_available.load(std::memory_order_relaxed); }
    // Builders that exist, handed out or pooled.
    size_t made() const;
    // The most that may exist at once.
    unsigned int count() const { return m_count; }

private:
    // Waits, the mutex held, until `count` submessages are in the pool or it is stopped;
    // false once stopped.
    bool waitFor(std::unique_lock<std::mutex>& lock, size_t count);
    SubMessage* popLocked();
    // Under the mutex, once an idle period has passed: moves to `idle` the builders that stayed
    // pooled all of it, but KEPT_IDLE, and starts the next period.
    void takeIdleLocked(Clock::time_point now, std::vector<SubMessage*>& idle);
    // Deletes them without the mutex.
    static void deleteIdle(std::vector<SubMessage*>& idle);

    // What waits on the stack and what may still be made; under the mutex.
    size_t handable() const { return m_stack.size() + (m_count - m_made); }
    void publishAvailable() { m_available.store(handable(), std::memory_order_relaxed); }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SubMessage*> m_stack;
    unsigned int const m_count;
    unsigned int m_made = 0;
    Clock::duration const m_idlePeriod;
    Clock::time_point m_periodEnd;
    size_t m_lowPooled = 0;  // fewest pooled since the period began: those below stayed idle
    // handable(), written under the mutex.
    std::atomic<size_t> m_available{0};
    bool m_running = true;
    unsigned int m_waiters = 0;
};

}  // namespace RTPS
