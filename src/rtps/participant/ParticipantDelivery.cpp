// Waiting for delivery: whether every matched reader has acknowledged what the given writers
// hold, and the wake-up the writers give when that may have changed.
//
// The delivery mutex guards the generation the waits look at; it is a leaf.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageKind.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/io/RTPSDataTransport.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DiscoveryDirectory.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/participant/ReceiveBatch.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/wire/NAckFragData.h"

namespace RTPS {
void ParticipantImpl::reportAllDelivered() {
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        ++m_deliveryGeneration;
    }
    m_deliveryCv.notify_all();
}

bool ParticipantImpl::allDelivered(std::vector<Writer*> const& writers) {
    std::vector<WriterHandle> listed = writerHandles();
    for (Writer* w : writers) {
        if (w == nullptr) {
            continue;
        }
        // A writer no longer listed (closed) has nothing left to deliver.
        for (WriterHandle& h : listed) {
            if (h->asWriter() == w && !h->allDelivered()) {
                return false;
            }
        }
    }
    return true;
}

int ParticipantImpl::checkDelivery(std::vector<Writer*>& writers, vexa::dds::Duration_t timeout) {
    using Clock = std::chrono::steady_clock;
    bool const unlimited = timeout == vexa::dds::DURATION_INFINITE;
    int64_t const mks =
        timeout.sec < 0 ? 0 : int64_t{timeout.sec} * 1000000 + int64_t{timeout.nanosec} / 1000;
    Clock::time_point const deadline = Clock::now() + std::chrono::microseconds(mks);
    if (writers.empty()) {
        return 1;
    }
    std::unique_lock<std::mutex> lock(m_deliveryMutex);
    for (;;) {
        // A report that comes after this look moves the generation, so the wait below sees it.
        uint64_t const seen = m_deliveryGeneration;
        lock.unlock();
        bool const delivered = allDelivered(writers);
        lock.lock();
        if (delivered) {
            return 1;
        }
        auto const reported = [&] { return m_deliveryGeneration != seen; };
        if (unlimited) {
            m_deliveryCv.wait(lock, reported);
        } else if (!m_deliveryCv.wait_until(lock, deadline, reported)) {
            return 0;
        }
    }
}

}  // namespace RTPS
