#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vexa {

// A word one or more threads sleep on until it changes: the sleep and wake-up behind a
// predicate that the caller's own mutex guards. A condition variable re-locks a mutex of its own
// after every wake-up, which costs the woken thread a second system call on unlock, and a second
// sleep while the waker still holds it through its wake-up call.
//
// The caller changes its predicate and bumps the word under its mutex, and wakes after the
// unlock; a waiter reads the word under the same mutex, unlocks, sleeps while the word still
// holds what it read, and re-checks its predicate under the mutex: a bump between its unlock
// and its sleep makes the sleep return at once.
class OsWakeWord {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Under the caller's mutex.
    uint32_t value() const { return m_word.load(std::memory_order_relaxed); }
    void bump() { m_word.fetch_add(1, std::memory_order_release); }

    // Sleep while the word holds `seen`, at the latest until `deadline` (monotonic); either may
    // return early, so the caller re-checks its predicate and its deadline.
    void wait(uint32_t seen) const;
    void waitUntil(uint32_t seen, Deadline deadline) const;

    // With the caller's mutex held through `lock`: sleeps with it released while the word holds
    // what it holds now, at the latest until `deadline` (max: none), and returns with the mutex
    // held again. May return early, as wait and waitUntil.
    template <class Lock>
    void sleep(Lock& lock, Deadline deadline = Deadline::max()) {
        uint32_t const seen = value();
        lock.unlock();
        if (deadline == Deadline::max()) {
            wait(seen);
        } else {
            waitUntil(seen, deadline);
        }
        lock.lock();
    }

    // Wakes every thread asleep on the word.
    void wakeAll();

private:
    std::atomic<uint32_t> m_word{0};
};

}  // namespace vexa
