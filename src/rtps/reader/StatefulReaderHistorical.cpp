// Historical data: waitForHistoricalData and what wakes it (a proxy became delivered, the
// loading ended or made progress), and whether the live road still owes the loader a change.
//
// The waiters wait on the delivery mutex (a leaf, taken only to move or read the generation)
// and look at the proxies under the proxies mutex with it released. liveOwes is called under
// the loader's DSVC mutex, which comes before the proxies mutex.

#include "rtps/reader/StatefulReader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace RTPS {

void StatefulReader::historicalLoadingEnded() {
    ReaderImpl::historicalLoadingEnded();
    reportAllDelivered();
}

void StatefulReader::reportAllDelivered() {
    // What is reported changed before this look (under the proxies mutex, or the historical
    // state). A waiter counts itself in before it looks at either: one that this look misses
    // sees the change itself, so only a counted waiter needs the generation moved.
    if (!m_waiters.busy()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        ++m_deliveryGeneration;
    }
    m_deliveryCv.notify_all();
}

bool StatefulReader::liveOwes(GUID_t const& writer, SequenceNumber_t first, SequenceNumber_t last) {
    uint64_t from = 0;
    uint64_t to = 0;
    if (!WriterProxy::valueOf(first, from) || !WriterProxy::valueOf(last, to)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    for (auto const& p : m_proxies) {
        // The stored samples name the writer without its entity kind.
        if (almost_eq(p->getGuid(), writer) && p->outstanding(from, to)) {
            return true;
        }
    }
    return false;
}

bool StatefulReader::everyWriterDelivered() {
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    return std::all_of(m_proxies.begin(), m_proxies.end(),
                       [](auto const& p) { return p->historyDelivered(); });
}

bool StatefulReader::writerDelivered(GUID_t const& writer) {
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    WriterProxy* p = findProxy(writer);
    return p == nullptr || p->allDelivered();
}

bool StatefulReader::waitForHistoricalData(vexa::dds::Duration_t limit) {
    using Clock = std::chrono::steady_clock;
    BusyScope waiting(m_waiters);
    bool const unlimited = limit == vexa::dds::DURATION_INFINITE;
    int64_t const mks =
        limit.sec < 0 ? 0 : int64_t{limit.sec} * 1000000 + int64_t{limit.nanosec} / 1000;
    Clock::time_point const deadline = Clock::now() + std::chrono::microseconds(mks);
    std::unique_lock<std::mutex> lock(m_deliveryMutex);
    for (;;) {
        if (m_stopped) {
            return false;
        }
        // A report after this look moves the generation, so the wait below sees it.
        uint64_t const seen = m_deliveryGeneration;
        lock.unlock();
        bool const delivered = historyArrivedFromServers() && everyWriterDelivered();
        lock.lock();
        if (delivered) {
            return true;
        }
        auto const moved = [&] { return m_stopped || m_deliveryGeneration != seen; };
        if (unlimited) {
            m_deliveryCv.wait(lock, moved);
        } else if (!m_deliveryCv.wait_until(lock, deadline, moved)) {
            return false;
        }
    }
}

}  // namespace RTPS
