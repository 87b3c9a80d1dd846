#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log/RepeatedLog.h"
#include "rtps/io/TransportBuffer.h"

namespace RTPS {

// The send pool: buffers the engine composes datagrams into. The most recently returned buffer
// is handed out first, so its memory is still in the cache.
//
// A burst of sends (answers to a flood of participants) draws the pool down and touches buffers
// that steady traffic never reaches again: once at least an eighth of the pool was out and all
// but an eighth is back, the pages of the free buffers the burst took, except the KEPT_WARM
// returned last, go back to the system (a buffer given back reads as zeros when next taken).
class InputBufferPool {
public:
    static constexpr unsigned BUFFER_SIZE = 65536;  // a whole number of pages
    static constexpr unsigned KEPT_WARM = 4;
    // Length of one wait step of a taker while the pool is empty.
    static constexpr unsigned WAIT_STEP_MS = 10;

    explicit InputBufferPool(unsigned count);
    ~InputBufferPool();
    InputBufferPool(const InputBufferPool&) = delete;
    InputBufferPool& operator=(const InputBufferPool&) = delete;

    // A free buffer with length 0 and segment 0. While none is free, waits in steps of
    // WAIT_STEP_MS; the steps of all takers are warned of once per period of the log, with their
    // count. A returned buffer wakes a waiter once two are free. Null once stopped.
    TransportBuffer* getTransportBuffer();

    // Takes a buffer back; null, foreign and already free buffers are ignored.
    void freeTransportBuffer(TransportBuffer* buffer);

    // Hands out nothing more, releases the waiting takers and returns once none of them is
    // still inside getTransportBuffer.
    void stop();

    unsigned getCount() const { return m_count; }

private:
    // Index of a buffer of this pool, or m_count for any other pointer.
    unsigned indexOf(const TransportBuffer* buffer) const;
    // Gives back the pages of the buffers a burst took once it is over; under the mutex.
    void releaseAfterBurstLocked();

    struct StorageFree {
        void operator()(uint8_t* p) const;
    };

    const unsigned m_count;
    // A flood of sends makes thousands of wait steps a second.
    vexalog::RepeatedLog m_noFreeBuffer;
    std::unique_ptr<uint8_t[], StorageFree> m_storage;  // page-aligned
    std::unique_ptr<TransportBuffer[]> m_buffers;

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_available;
    std::condition_variable m_takersGone;
    std::vector<TransportBuffer*> m_free;
    std::vector<bool> m_isFree;
    // The fewest free buffers since the last release: above it the stack holds the buffers
    // taken since.
    size_t m_lowFree;
    unsigned m_waiting = 0;  // takers in a wait step
    unsigned m_inside = 0;   // takers inside getTransportBuffer
    bool m_running = true;
};

}  // namespace RTPS
