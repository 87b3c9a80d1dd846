#pragma once

#include <atomic>
#include <cstdint>

#include "common/os/OsThreadWaits.h"

namespace RTPS {

// The reliable writer's stream batch. Writes closer than kGapMks form a stream (a pause of its
// writing thread shorter than kHoldMks does not end it), whose changes the writing thread sends
// itself, packed into few datagrams, once kMaxChanges have gathered or the batch is kHoldMks
// old; a wake of the task for every few changes would cost each of them a context switch. A
// lone write is sent at once. Only writing threads touch it, with relaxed atomics and no lock:
// it decides only when a writing thread sends, and what a stream leaves behind the task sends.
class StreamBatch {
public:
    // The calling thread's waits and lost cores (vexa::osThreadWaits, or a test's).
    using WaitsOf = vexa::OsThreadWaits (*)();

    // Far below a round trip, well above the time a writing thread needs between two writes.
    static constexpr uint64_t kGapMks = 20;
    // A datagram's worth of keyed changes (a key-only DATA and a DATA each) and the HEARTBEAT
    // that may close it, within the composer's half pool: a batch that filled the half pool
    // left before its HEARTBEAT, which then took a datagram, and a wake of every reader, alone.
    static constexpr uint32_t kMaxChanges = 127;
    // The longest a change of a running stream waits for its batch.
    static constexpr uint64_t kHoldMks = 200;
    // A write begun this soon after a lone write before it returned was written in the same
    // breath, not in answer to anything: no reply comes back this fast.
    static constexpr uint64_t kAfterLoneMks = 5;

    // Counts a write stored at `now` (µs); true when the writing thread is to send now: the
    // write is a lone one, or its batch is full or old enough (and begins again). A write that
    // comes less than the hold time after a write of a stream resumes the stream, it is not a
    // lone one: a writing thread that shares its core with its readers loses it for that long
    // many times a second, and each write after such a pause sent alone cost a datagram to every
    // reader. Only a write close to the one before it keeps the stream, so that writes paced
    // apart are lone ones again right after a burst.
    //
    // With `waitsOf` (a writer that reaches several readers) a write that would be lone though
    // it came within the hold time also keeps the stream when, since such a write before, its
    // thread lost its core and never blocked or slept: the pause was the scheduler's, mostly for
    // the readers its own last send woke; sent alone, each of these writes woke every reader
    // again and took the core from the next one, a chain of datagrams of one change. A thread
    // that waited in between (for a reply, a timer, its input) writes a lone one, sent at once;
    // so does one that kept its core, a requester that polls for its replies rather than
    // waiting for them. It costs a system call, only on a write not close to the one before.
    // Such a writer's write begun (at `begun`, no later than `now`) within kAfterLoneMks of the
    // return of a lone write is a close one too: the writing thread's own work in between (the
    // send to every reader, freeing what they acknowledged) is no pause of the stream, and often
    // outlasts the gap; the thread need not lose its core meanwhile (with a core for every
    // reader it never does), and a thread writing in a loop sent every change alone.
    bool sendsNow(uint64_t now, WaitsOf waitsOf = nullptr, uint64_t begun = kNever) {
        const uint64_t last = m_lastStoreMks.exchange(now, std::memory_order_relaxed);
        const uint64_t gap = last == kNever ? kNever : now - last;
        const uint64_t loneDone = m_loneDoneMks.exchange(kNever, std::memory_order_relaxed);
        const bool close = gap < kGapMks || (waitsOf != nullptr && loneDone != kNever &&
                                             begun >= loneDone && begun - loneDone < kAfterLoneMks);
        bool resumed = !close && gap < kHoldMks && m_streaming.load(std::memory_order_relaxed);
        if (!close && !resumed && waitsOf != nullptr) {
            // Every write that may be lone looks, so the next one has a count to go by.
            resumed = onlyLostItsCore(waitsOf()) && gap < kHoldMks;
        }
        m_streaming.store(close, std::memory_order_relaxed);
        if (!close && !resumed) {
            m_batched.store(0, std::memory_order_relaxed);
            m_loneStoreMks.store(now, std::memory_order_relaxed);
            return true;
        }
        uint32_t const batched = m_batched.fetch_add(1, std::memory_order_relaxed);
        if (batched == 0) {
            m_batchStartMks.store(now, std::memory_order_relaxed);
        }
        if (batched + 1 >= kMaxChanges ||
            now - m_batchStartMks.load(std::memory_order_relaxed) >= kHoldMks) {
            m_batched.store(0, std::memory_order_relaxed);
            m_closedAtMks.store(now, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    // The writing thread has sent, by `now`, what its last write told it to. When that was a
    // stream's batch, the stream goes on from the end of the send: the send is the thread's own
    // work, not a pause of the stream, and to many readers it takes longer than kGapMks, so the
    // write after it was never a close one, and one more pause (the thread loses its core to the
    // readers the send woke) made the next write a lone one, a datagram to every reader for a
    // sample or two. Nothing changes when another write was stored meanwhile, or for a lone write.
    void sent(uint64_t now) {
        uint64_t closed = m_closedAtMks.exchange(kNever, std::memory_order_relaxed);
        if (closed != kNever) {
            m_lastStoreMks.compare_exchange_strong(closed, now, std::memory_order_relaxed);
        }
    }

    // The writing thread's write returns at `now`. When it was a lone one and no write was stored
    // since, the next write of the thread is measured from here (sendsNow).
    void returned(uint64_t now) {
        const uint64_t lone = m_loneStoreMks.exchange(kNever, std::memory_order_relaxed);
        if (lone != kNever && m_lastStoreMks.load(std::memory_order_relaxed) == lone) {
            m_loneDoneMks.store(now, std::memory_order_relaxed);
        }
    }

    // A writing thread that waited for room from `since` to `now`: when the write before the
    // wait belonged to a stream, the one after it does too. Sent alone, each write after a wait
    // for room took a datagram of its own, and a stream that fills its history waits often.
    void waitedForRoom(uint64_t since, uint64_t now) {
        uint64_t last = m_lastStoreMks.load(std::memory_order_relaxed);
        if (last != kNever && since - last < kGapMks) {
            m_lastStoreMks.compare_exchange_strong(last, now, std::memory_order_relaxed);
        }
    }

    // Whether a write was stored less than kHoldMks before `now`: the stream runs, and its
    // writing thread sends its batches itself. Not the gap: a writing thread that shares its
    // core is often away longer than that, and comes back to a batch its hold time let go.
    bool running(uint64_t now) const {
        const uint64_t last = m_lastStoreMks.load(std::memory_order_relaxed);
        return last != kNever && now - last < kHoldMks;
    }

    // Whether stored changes wait in the batch for its writing thread (or the task) to send
    // them.
    bool holding() const { return m_batched.load(std::memory_order_relaxed) != 0; }
    // When the last write was stored (µs); meaningful while running().
    uint64_t lastStoreMks() const { return m_lastStoreMks.load(std::memory_order_relaxed); }

private:
    static constexpr uint64_t kNever = ~uint64_t{0};

    // Whether the thread that looked last looks again at `now`, and since then lost its core
    // and never waited; it looks last now.
    bool onlyLostItsCore(vexa::OsThreadWaits now) {
        const bool same = now.thread != 0 &&
                          m_lookThread.load(std::memory_order_relaxed) == now.thread &&
                          m_lookWaits.load(std::memory_order_relaxed) == now.count &&
                          m_lookLost.load(std::memory_order_relaxed) < now.lost;
        m_lookThread.store(now.thread, std::memory_order_relaxed);
        m_lookWaits.store(now.count, std::memory_order_relaxed);
        m_lookLost.store(now.lost, std::memory_order_relaxed);
        return same;
    }

    std::atomic<uint64_t> m_lastStoreMks{kNever};
    // Changes of the batch not yet sent by the writing thread, and when it began.
    std::atomic<uint32_t> m_batched{0};
    std::atomic<uint64_t> m_batchStartMks{0};
    // When the write that closed the batch the writing thread sends was stored (kNever: none).
    std::atomic<uint64_t> m_closedAtMks{kNever};
    // When the lone write the writing thread sends was stored, and when that write returned,
    // for the write after it (kNever: none).
    std::atomic<uint64_t> m_loneStoreMks{kNever};
    std::atomic<uint64_t> m_loneDoneMks{kNever};
    // The last write came within kGapMks of the one before.
    std::atomic<bool> m_streaming{false};
    // The thread that looked at its waits last (onlyLostItsCore), and its counts then.
    std::atomic<uintptr_t> m_lookThread{0};
    std::atomic<uint64_t> m_lookWaits{0};
    std::atomic<uint64_t> m_lookLost{0};
};

}  // namespace RTPS
