// The reliable reader's life: made over its participant's composer and response delay, stopped,
// destroyed with its proxies. The rest of its work lives in the rooms that StatefulReader.h
// lists, a file each.
//
// stop holds no lock while it waits: the busy counts tell it when the receive path, the answer
// task and removals are out; it then moves the delivery generation under the delivery mutex to
// wake waitForHistoricalData. The destructor clears the proxies under the proxies mutex.

#include "rtps/reader/StatefulReader.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "rtps/participant/Config.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"

namespace RTPS {

StatefulReader::StatefulReader(Participant* participant, EndpointConfig const* config,
                               vexa::dds::SubscriptionBuiltinTopicData const* description,
                               void* userData, CommunicationObject* communicationObject,
                               COMMUNICATION_MODE mode, ReassemblyLimits const* limits)
    : ReaderImpl(participant, config, description, userData, communicationObject, mode, limits),
      m_composer(participant->getComposer()),
      m_responseDelayMs(static_cast<uint32_t>(
          std::max<int32_t>(0, participant->getConfig().heartbeatResponseDelay()))) {}

StatefulReader::~StatefulReader() {
    if (m_running.load()) {
        stop();
    }
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    m_proxies.clear();
}

void StatefulReader::stop() {
    m_running = false;
    stopHistoryLoading();
    m_receiveBusy.waitIdle();
    m_workerBusy.waitIdle();
    m_removalBusy.waitIdle();
    if (m_scheduler != nullptr) {
        m_scheduler->removeTask(static_cast<void*>(this));
    }
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        m_stopped = true;
        ++m_deliveryGeneration;
    }
    m_deliveryCv.notify_all();
    m_waiters.waitIdle();
}

}  // namespace RTPS
