#include "transport/TransportBufferPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "common/os/OsTime.h"
#include "transport/RTPSDataTransportImpl.h"
#include "transport/TransportLog.h"

namespace RTPS {

namespace {
constexpr int REPORT_THREAD_PRIORITY_OFFSET = 1;
constexpr size_t PAGE = 4096;
}  // namespace

void TransportBufferPool::StorageFree::operator()(uint8_t* p) const {
    ::operator delete[](p, std::align_val_t{PAGE});
}

TransportBufferPool::TransportBufferPool(unsigned count, unsigned size,
                                         RTPSDataTransportImpl* transport, uint64_t maxWaitingBytes)
    : m_count(count),
      m_size(size),
      m_transport(transport),
      m_noFreeBuffer("TransportBufferPool::getBuffer", SEVERITY_WARNING,
                     vexares::RTPS_MSG_NO_FREE_RECEIVE_BUFFER),
      m_maxWaitingBytes(maxWaitingBytes) {}

TransportBufferPool::~TransportBufferPool() {
    stop();
}

bool TransportBufferPool::init(int reportTimeoutSeconds) {
    if (m_count == 0 || m_size == 0 || m_size > 65535 || m_transport == nullptr ||
        m_buffers != nullptr) {
        return false;
    }
    // Each buffer on pages of its own, so that an idle one can be given back alone.
    m_stride = (static_cast<size_t>(m_size) + PAGE - 1) / PAGE * PAGE;
    m_storage.reset(static_cast<uint8_t*>(
        ::operator new[](static_cast<size_t>(m_count) * m_stride, std::align_val_t{PAGE})));
    m_buffers.reset(new TransportBuffer[m_count]);
    m_free.reserve(m_count);
    m_cold.reserve(m_count);
    m_filledIn.assign(m_count, 0);
    m_reported.reserve(m_count);
    m_processing.reserve(m_count);
    m_lowFree = m_count;
    for (unsigned i = 0; i < m_count; ++i) {
        m_buffers[i].data = m_storage.get() + static_cast<size_t>(i) * m_stride;
        m_buffers[i].length = 0;
        m_free.push_back(&m_buffers[i]);
    }
    m_reportTimeout = reportTimeoutSeconds > 0 ? reportTimeoutSeconds : 1;
    m_running = true;
    if (!m_thread.start(reportThread, this, REPORT_THREAD_PRIORITY_OFFSET,
                        "TransportBufferPool::reportThread")) {
        m_running = false;
        return false;
    }
    return true;
}

unsigned TransportBufferPool::getBuffers(TransportBuffer** buffers, unsigned max, bool wait) {
    if (max == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(m_freeMutex);
    auto ready = [this] {
        return !m_running || (!m_free.empty() && m_waitingBytes < m_maxWaitingBytes);
    };
    if (!ready()) {
        if (!wait) {
            return 0;
        }
        // Waiting for deliveries to catch up is flow control; only an empty pool is worth a
        // warning.
        if (m_free.empty()) {
            lock.unlock();
            m_noFreeBuffer.occurred(vexa::OsGetMonotonicMks());
            lock.lock();
        }
        m_freeCondition.wait(lock, ready);
    }
    if (!m_running) {
        return 0;
    }
    unsigned taken = 0;
    while (taken < max && !m_free.empty()) {
        buffers[taken++] = m_free.back();
        m_free.pop_back();
    }
    m_lowFree = std::min(m_lowFree, m_free.size());
    return taken;
}

void TransportBufferPool::releaseIdleLocked(std::vector<TransportBuffer*>& cold) {
    if (m_lowFree + m_count / 8 > m_count || m_free.size() + RELEASE_DEPTH < m_count) {
        return;  // no burst, or not over yet
    }
    // Below m_lowFree the stack holds buffers the burst never took.
    size_t kept = m_lowFree;
    for (size_t i = m_lowFree; i < m_free.size(); ++i) {
        if (i + KEPT_WARM < m_free.size()) {
            setAsideLocked(m_free[i], cold);
        } else {
            m_free[kept++] = m_free[i];
        }
    }
    m_free.resize(kept);
    m_lowFree = m_free.size();
}

void TransportBufferPool::setAsideLocked(TransportBuffer* buffer,
                                         std::vector<TransportBuffer*>& cold) {
    m_filledIn[static_cast<size_t>(buffer - m_buffers.get())] = 0;
    cold.push_back(buffer);
}

void TransportBufferPool::giveBack(std::vector<TransportBuffer*>& cold) {
    if (cold.empty()) {
        return;
    }
    // Out of the free stack meanwhile, so no read thread receives into pages being dropped; and
    // without the free mutex, which read threads wait for to take a buffer. Neighbours go in one
    // call: each call stops every core the process runs on to flush its mappings, and under
    // frame loss held datagrams make a burst of every repair round.
    std::sort(cold.begin(), cold.end());
    for (size_t i = 0; i < cold.size();) {
        size_t j = i + 1;
        while (j < cold.size() && cold[j]->data == cold[j - 1]->data + m_stride) {
            ++j;
        }
        ::madvise(cold[i]->data, (j - i) * m_stride, MADV_DONTNEED);
        i = j;
    }
    {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        // At the bottom, handed out last: their pages are the system's now. They count as
        // untouched, below m_lowFree.
        m_free.insert(m_free.begin(), cold.begin(), cold.end());
        m_lowFree += cold.size();
    }
    cold.clear();
    m_freeCondition.notify_all();
}

bool TransportBufferPool::filledBeforeThisPeriodLocked(TransportBuffer const* buffer) const {
    const uint32_t filled = m_filledIn[static_cast<size_t>(buffer - m_buffers.get())];
    return filled != 0 && filled <= m_period;
}

void TransportBufferPool::releaseStaleLocked(std::vector<TransportBuffer*>& cold) {
    // From m_lowFree up the stack holds buffers taken since the last release; the warm ones
    // at its top stay only if the period now ending filled them.
    size_t kept = 0;
    size_t const free = m_free.size();
    for (size_t i = 0; i < free; ++i) {
        TransportBuffer* const buffer = m_free[i];
        if ((i >= m_lowFree && i + KEPT_WARM < free) || filledBeforeThisPeriodLocked(buffer)) {
            setAsideLocked(buffer, cold);
        } else {
            m_free[kept++] = buffer;
        }
    }
    m_free.resize(kept);
    m_lowFree = m_free.size();
    ++m_period;
}

void TransportBufferPool::returnBuffers(TransportBuffer* const* buffers, unsigned count) {
    if (count == 0) {
        return;
    }
    unsigned returned = 0;
    // Empty, and so without a heap block, unless pages go back.
    std::vector<TransportBuffer*> cold;
    {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        // Last first: the first of them was taken first and is handed out first again, so a
        // read thread that takes several but fills one keeps receiving into the same memory,
        // which is still in the cache.
        for (unsigned i = count; i-- > 0;) {
            if (buffers[i] != nullptr) {
                m_waitingBytes -= std::min<uint64_t>(m_waitingBytes, buffers[i]->length);
                // A read thread holds a batch while it waits for datagrams and hands back
                // unfilled the buffers no datagram came for: after a burst those would cycle
                // between it and the top of the pool, resident for good.
                const bool stale =
                    buffers[i]->length == 0 && filledBeforeThisPeriodLocked(buffers[i]);
                buffers[i]->length = 0;
                if (stale) {
                    setAsideLocked(buffers[i], cold);
                    continue;
                }
                m_free.push_back(buffers[i]);
                ++returned;
            }
        }
        releaseIdleLocked(cold);
    }
    giveBack(cold);
    if (returned == 1) {
        m_freeCondition.notify_one();
    } else if (returned > 1) {
        m_freeCondition.notify_all();
    }
}

void TransportBufferPool::reportBuffers(TransportBuffer* const* buffers, unsigned count) {
    if (count == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        for (unsigned i = 0; i < count; ++i) {
            if (buffers[i] != nullptr) {
                m_waitingBytes += buffers[i]->length;
                m_filledIn[static_cast<size_t>(buffers[i] - m_buffers.get())] = m_period + 1;
            }
        }
    }
    bool deliverHere = false;
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (m_running && !m_delivering && m_reported.empty()) {
            m_delivering = true;
            deliverHere = true;
        } else if (m_running) {
            // Behind what waits or is being delivered. No wake is needed: the report thread
            // looks at the list after its own batch, and a read thread that delivers wakes it
            // on leaving.
            for (unsigned i = 0; i < count; ++i) {
                if (buffers[i] != nullptr) {
                    m_reported.push_back(buffers[i]);
                }
            }
            return;
        }
    }
    if (deliverHere && m_running) {
        // The datagrams of one read go together, so that the user's side files their changes
        // once.
        constexpr unsigned kChunk = 16;
        TransportBuffer* filled[kChunk];
        unsigned n = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (buffers[i] != nullptr) {
                filled[n++] = buffers[i];
            }
            if (n == kChunk) {
                deliver(filled, n);
                n = 0;
            }
        }
        if (n != 0) {
            deliver(filled, n);
        }
    }
    returnBuffers(buffers, count);
    if (!deliverHere) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_delivering = false;
    if (!m_reported.empty()) {
        m_reportCondition.notify_one();
    }
    if (!m_running) {
        m_deliveredCondition.notify_all();
    }
}

void TransportBufferPool::stop() {
    // The flag changes under the free mutex and the report mutex is taken after it, so no
    // waiter can test the flag and then miss the wake.
    {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        m_running = false;
    }
    m_freeCondition.notify_all();
    {
        std::unique_lock<std::mutex> lock(m_reportMutex);
        m_reportCondition.notify_all();
        // A read thread inside the participant finishes that call; none starts another.
        m_deliveredCondition.wait(lock, [this] { return !m_delivering; });
    }
    m_thread.join();
}

void TransportBufferPool::deliver(TransportBuffer* const* buffers, unsigned count) {
    // An exception must not end the report thread: every later datagram would be lost.
    auto failed = [&](char const* what) {
        for (unsigned i = 0; i < count; ++i) {
            transportLog("TransportBufferPool::reportWorker", SEVERITY_ERROR,
                         vexares::RTPS_MSG_PARTICIPANT_EXCEPTION, unsigned{buffers[i]->length},
                         what);
        }
    };
    try {
        m_transport->dataAvailable(buffers, count);
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("...");
    }
}

void TransportBufferPool::reportThread(void* self) {
    static_cast<TransportBufferPool*>(self)->reportLoop();
}

void TransportBufferPool::reportLoop() {
    const auto period = std::chrono::seconds(m_reportTimeout);
    auto nextRelease = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(m_reportMutex);
    while (m_running) {
        // Every period, busy or not: a burst too small to count as one, or buffers touched
        // after a burst's release, would otherwise stay resident for the process's life.
        if (std::chrono::steady_clock::now() >= nextRelease) {
            lock.unlock();
            {
                std::lock_guard<std::mutex> freeLock(m_freeMutex);
                releaseStaleLocked(m_cold);
            }
            giveBack(m_cold);
            lock.lock();
            nextRelease = std::chrono::steady_clock::now() + period;
            continue;
        }
        if (m_reported.empty() || m_delivering) {
            // A read thread that delivers wakes this one when it leaves something behind.
            m_reportCondition.wait_until(lock, nextRelease, [this] {
                return !m_running || (!m_reported.empty() && !m_delivering);
            });
            continue;
        }
        m_processing.swap(m_reported);
        m_delivering = true;
        lock.unlock();
        for (TransportBuffer* buffer : m_processing) {
            if (m_running) {
                deliver(&buffer, 1);
            }
            returnBuffer(buffer);
        }
        m_processing.clear();
        lock.lock();
        m_delivering = false;
        m_deliveredCondition.notify_all();
    }
}

}  // namespace RTPS
