#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log/RepeatedLog.h"
#include "rtps/io/TransportBuffer.h"
#include "transport/TransportThread.h"

namespace RTPS {

class RTPSDataTransportImpl;

// The receive pool: read threads fill its buffers and report them; they reach the transport's
// participant oldest first and one at a time, and come back to the pool after the call. A read
// thread that reports while nothing waits and nobody delivers makes the call itself; otherwise
// the buffer is queued for the report thread, which then delivers the queue. The buffer
// returned last is handed out first, so its memory is still in the cache.
//
// A burst (a flood of datagrams) draws the pool down and touches buffers that steady traffic
// never reaches again: once at least an eighth of the pool was out and all but RELEASE_DEPTH
// buffers are back, the pages of the free buffers the burst touched, except the KEPT_WARM
// returned last, go back to the system (a buffer given back reads as zeros when next filled).
// Every report period, busy or idle, the pages of the free buffers taken since the last release
// go back too, again but for the KEPT_WARM returned last, and so do those of the buffers last
// filled before the period now ending, warm or not, and of a buffer a read thread hands back
// unfilled when it was last filled before the current period began.
//
// Datagrams reported and not yet back from the participant hold at most about maxWaitingBytes
// of the pool: past it the read threads take no buffer until deliveries catch up, and the
// socket keeps what arrives meanwhile. Without the bound a participant that parses slower than
// datagrams come fills every buffer, and the pages of the pool a burst of large datagrams
// touched stay resident for the process's life.
//
// Locks: the free mutex and the report mutex are never held together, and neither is held
// while the participant is called, nor the free mutex while pages go back to the system (a read
// thread waits for it to take a buffer): buffers whose pages go leave the free stack meanwhile
// and come back to its bottom.
class TransportBufferPool {
public:
    static constexpr unsigned RELEASE_DEPTH = 64;
    static constexpr unsigned KEPT_WARM = 32;

    // What reported datagrams may hold of the pool where nothing says less.
    static constexpr uint64_t DEFAULT_MAX_WAITING_BYTES = uint64_t{16} << 20;

    TransportBufferPool(unsigned count, unsigned size, RTPSDataTransportImpl* transport,
                        uint64_t maxWaitingBytes = DEFAULT_MAX_WAITING_BYTES);
    // Stops the report thread if it still runs.
    ~TransportBufferPool();
    TransportBufferPool(const TransportBufferPool&) = delete;
    TransportBufferPool& operator=(const TransportBufferPool&) = delete;

    // Creates the buffers and starts the report thread. False when count or size is 0, size
    // exceeds 65535, there is no transport or the thread cannot start.
    bool init(int reportTimeoutSeconds);

    // A free buffer; waits while none is free. Null once stopped.
    TransportBuffer* getBuffer() {
        TransportBuffer* buffer = nullptr;
        getBuffers(&buffer, 1);
        return buffer;
    }
    // Up to max free buffers into `buffers`, at least one: waits while none is free or reported
    // datagrams hold maxWaitingBytes. 0 once stopped. A read thread takes several so that one
    // receive call can fill them all. Without `wait`, 0 where it would wait.
    unsigned getBuffers(TransportBuffer** buffers, unsigned max, bool wait = true);
    // Takes buffers back (nulls are ignored), with them the bytes they held if they were
    // reported, and wakes waiting readers.
    void returnBuffer(TransportBuffer* buffer) { returnBuffers(&buffer, 1); }
    void returnBuffers(TransportBuffer* const* buffers, unsigned count);
    // Hands filled buffers, the first oldest, to the participant (nulls are ignored): on the
    // calling thread when no reported buffer waits and no delivery runs, else through the
    // queue. Either way the buffers go back to the pool afterwards; after stop they go back
    // undelivered.
    void reportBuffer(TransportBuffer* buffer) { reportBuffers(&buffer, 1); }
    void reportBuffers(TransportBuffer* const* buffers, unsigned count);

    // Releases the waiting readers, ends the report thread and waits for it and for a delivery
    // in progress on a read thread. Afterwards the participant is not called again and getBuffer
    // returns null. Not to be called from the participant's dataRecipient.
    void stop();

    unsigned getBufferSize() const { return m_size; }
    unsigned getCount() const { return m_count; }

private:
    struct StorageFree {
        void operator()(uint8_t* p) const;
    };

    static void reportThread(void* self);
    // Under the free mutex, after buffers came back: sets aside in `cold` those whose pages go
    // back (giveBack, after the mutex is released).
    void releaseIdleLocked(std::vector<TransportBuffer*>& cold);
    // Each report period: sets aside the free buffers taken since the last release but the
    // KEPT_WARM returned last, and those last filled before the period now ending; then starts
    // a period.
    void releaseStaleLocked(std::vector<TransportBuffer*>& cold);
    bool filledBeforeThisPeriodLocked(TransportBuffer const* buffer) const;
    // Takes a buffer whose pages are to go back out of use; under the free mutex.
    void setAsideLocked(TransportBuffer* buffer, std::vector<TransportBuffer*>& cold);
    // Gives back the pages of the buffers set aside and puts them at the bottom of the free
    // stack; without the free mutex, which it takes only to put them back.
    void giveBack(std::vector<TransportBuffer*>& cold);
    void reportLoop();
    // Buffers delivered together (none null) bring their changes to the user as one batch.
    void deliver(TransportBuffer* const* buffers, unsigned count);

    const unsigned m_count;
    const unsigned m_size;
    RTPSDataTransportImpl* const m_transport;
    // A flood empties the pool again and again: warned of once a period, with the count.
    vexalog::RepeatedLog m_noFreeBuffer;
    const uint64_t m_maxWaitingBytes;
    std::unique_ptr<uint8_t[], StorageFree> m_storage;  // page-aligned buffers of m_stride bytes
    size_t m_stride = 0;
    std::unique_ptr<TransportBuffer[]> m_buffers;
    int m_reportTimeout = 5;

    std::atomic<bool> m_running{false};

    std::mutex m_freeMutex;
    std::condition_variable m_freeCondition;
    std::vector<TransportBuffer*> m_free;
    size_t m_lowFree = 0;  // fewest free buffers since the last release: those below are untouched
    uint64_t m_waitingBytes = 0;  // lengths of the buffers reported and not yet back
    uint32_t m_period = 0;        // report periods passed
    // Per buffer: 1 + the period it was last filled in, 0 when its pages were given back since.
    std::vector<uint32_t> m_filledIn;

    std::mutex m_reportMutex;
    std::condition_variable m_reportCondition;     // the report thread waits on it
    std::condition_variable m_deliveredCondition;  // stop waits on it for m_delivering to clear
    std::vector<TransportBuffer*> m_reported;      // oldest first
    bool m_delivering = false;  // some thread is handing buffers to the participant

    std::vector<TransportBuffer*> m_processing;  // report thread only
    std::vector<TransportBuffer*> m_cold;        // report thread only: set aside each period
    TransportThread m_thread;
};

}  // namespace RTPS
