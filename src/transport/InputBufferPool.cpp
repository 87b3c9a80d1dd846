/*
 * Hands out fixed-size send buffers cut from one page-aligned block and takes them back on a stack
 * under one mutex. Takers find it empty, wait in timed steps and leave with null after stop. Each
 * return may also end a burst, which lets the system reclaim pages. The destructor runs stop
 * first, so no taker is inside when the storage goes.
 */
#include "transport/InputBufferPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "common/os/OsTime.h"

#include "transport/TransportLog.h"

namespace RTPS {

namespace {
// madvise needs a page-aligned address, so both the block and the buffer size keep to this.
constexpr size_t STORAGE_ALIGNMENT = 4096;  // a page
static_assert(InputBufferPool::BUFFER_SIZE % STORAGE_ALIGNMENT == 0, "buffers are whole pages");
}  // namespace

void InputBufferPool::StorageFree::operator()(uint8_t* p) const {
    ::operator delete[](p, std::align_val_t{STORAGE_ALIGNMENT});
}

InputBufferPool::InputBufferPool(unsigned count)
    : m_count(count),
      m_noFreeBuffer("InputBufferPool::getTransportBuffer", SEVERITY_WARNING,
                     vexares::RTPS_MSG_NO_FREE_SEND_BUFFER),
      m_storage(static_cast<uint8_t*>(::operator new[](static_cast<size_t>(count) * BUFFER_SIZE,
                                                       std::align_val_t{STORAGE_ALIGNMENT}))),
      m_buffers(new TransportBuffer[count]),
      m_isFree(count, true),
      m_lowFree(count) {
    // At most count entries are ever free, so later push_backs never reallocate.
    m_free.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        m_buffers[i].data = m_storage.get() + static_cast<size_t>(i) * BUFFER_SIZE;
        m_buffers[i].length = 0;
        m_free.push_back(&m_buffers[i]);
    }
}

InputBufferPool::~InputBufferPool() {
    stop();
}

unsigned InputBufferPool::indexOf(const TransportBuffer* buffer) const {
    const TransportBuffer* first = m_buffers.get();
    if (buffer < first || buffer >= first + m_count) {
        return m_count;
    }
    return static_cast<unsigned>(buffer - first);
}

TransportBuffer* InputBufferPool::getTransportBuffer() {
    TransportBuffer* buffer = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_inside;
        while (m_running && m_free.empty()) {
            // Counted before the mutex is let go for logging, so a return meanwhile sees a waiter;
            // the predicate is tested before sleeping, so that wake is not lost.
            ++m_waiting;
            lock.unlock();
            m_noFreeBuffer.occurred(vexa::OsGetMonotonicMks());
            lock.lock();
            // A lone returned buffer wakes nobody: the step times out and the loop condition then
            // lets the taker have it.
            m_available.wait_for(lock, std::chrono::milliseconds(WAIT_STEP_MS),
                                 [this] { return !m_running || m_free.size() >= 2; });
            --m_waiting;
        }
        if (m_running) {
            buffer = m_free.back();
            m_free.pop_back();
            m_isFree[indexOf(buffer)] = false;
            buffer->length = 0;
            buffer->segment = 0;
            m_lowFree = std::min(m_lowFree, m_free.size());
        }
        // Notified under the mutex, so stop cannot return, and the pool go, before this taker is
        // done with the members.
        if (--m_inside == 0 && !m_running) {
            m_takersGone.notify_all();
        }
    }
    // No sched_yield here: under real-time scheduling the dispatcher outranks every engine
    // thread and runs as soon as a send wakes it, and under normal scheduling a yield hands the
    // processor to whatever else is runnable on the machine, which stalls a busy sender.
    return buffer;
}

void InputBufferPool::freeTransportBuffer(TransportBuffer* buffer) {
    const unsigned index = indexOf(buffer);
    if (index == m_count) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second return would put the buffer on the stack twice and hand it to two takers.
    if (m_isFree[index]) {
        return;
    }
    m_isFree[index] = true;
    m_free.push_back(buffer);
    releaseAfterBurstLocked();
    if (m_waiting > 0 && m_free.size() >= 2) {
        m_available.notify_one();
    }
}

void InputBufferPool::releaseAfterBurstLocked() {
    size_t const eighth = m_count / 8;
    if (m_lowFree + eighth > m_count || m_free.size() + eighth < m_count) {
        return;  // no burst, or not over yet
    }
    // With 64 buffers, a low of 20 and 56 free again, indexes 20 to 51 lose their pages and 52 to
    // 55 stay warm.
    for (size_t i = m_lowFree; i + KEPT_WARM < m_free.size(); ++i) {
        ::madvise(m_free[i]->data, BUFFER_SIZE, MADV_DONTNEED);
    }
    m_lowFree = m_free.size();
}

void InputBufferPool::stop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_running = false;
    m_available.notify_all();
    m_takersGone.wait(lock, [this] { return m_inside == 0; });
}

}  // namespace RTPS
