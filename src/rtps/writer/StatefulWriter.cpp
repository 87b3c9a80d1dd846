// The reliable writer's life: made over its participant's scheduler and composer, started (task
// 3, periodic, for a reliable writer), stopped. The rest of its work lives in the rooms that
// StatefulWriter.h lists, a file each.
//
// stop holds no lock of its own while it waits: the busy counts tell it when no worker, ACKNACK
// or removal is inside; the tail's pass takes the matched-readers mutex (StatefulWriterSend.cpp)
// and the writer's rows are removed without it.

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/writer/StatefulWriterTrace.h"
#include "rtps/writer/WriterSetup.h"

namespace RTPS {

using writertrace::kModuleReliable;

StatefulWriter::StatefulWriter(Participant* participant, EndpointConfig const* config,
                               vexa::dds::PublicationBuiltinTopicData const* data,
                               int32_t transportPriority)
    : WriterImpl(participant, config, data, transportPriority),
      m_scheduler(schedulerOf(participant)),
      m_composer(participant->getComposer()),
      m_pushMode(participant->getConfig().pushMode()),
      m_heartbeatPeriod(nonNegative(participant->getConfig().heartbeatPeriod())),
      m_nackResponseDelay(nonNegative(participant->getConfig().nackResponseDelay())),
      m_nackSuppressionDuration(nonNegative(participant->getConfig().nackSuppressionDuration())),
      m_multicastingMode(participant->getConfig().userMulticastingMode()),
      m_userMulticastPort(participant->getConfig().userMulticastPort()) {
    if (m_unicastLocator.kind != LOCATOR_KIND_INVALID) {
        if (MessageReceiver* receiver = participant->getMessageReceiver()) {
            Locator_t locator = m_unicastLocator;
            receiver->addReceiver(locator);
        }
    }
    m_protocolKind = PROTOCOL_STATEFUL;
    EntityId_t const& id = m_guid.entityId;
    char name[32];
    std::snprintf(name, sizeof name, "P%03d%02x%02x%02x%02x",
                  participant->getConfig().hostWideIndex(), id.entityKey[0], id.entityKey[1],
                  id.entityKey[2], id.entityKind);
    m_logName = name;
    if (isUserWriter()) {
        logger().logMessage("StatefulWriter::StatefulWriter", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CREATED, m_logName.c_str(),
                            unsigned{entityIdToU32(id)});
    }
}

StatefulWriter::~StatefulWriter() {
    if (m_active) {
        logger().logMessage(kModuleReliable, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_DESTROYED_ACTIVE, m_logName.c_str());
        stop();
    }
    Lock lock(*this);
    m_matched.clear();
}

void StatefulWriter::start() {
    if (getReliabilityLevel() != RELIABILITY_RELIABLE || m_taskId != 0) {
        return;
    }
    const uint64_t period =
        std::max<uint64_t>(uint64_t{m_heartbeatPeriod} * 1000, RTPSTaskScheduler::MIN_PERIOD_MKS);
    m_taskWoken = false;
    m_taskId =
        m_scheduler->addTask(TASK_WRITER_RELIABLE, taskObject(), nullptr, 0, 0, period, true);
}

void StatefulWriter::stop() {
    const bool wasActive = m_active.exchange(false);
    notifyAcknowledged();
    m_ackBusy.waitIdle();
    m_taskBusy.waitIdle();
    m_removalBusy.waitIdle();
    if (wasActive && m_taskId != 0) {
        sendTail();
    }
    // Every row of the writer, tasks 4 and 5 included; waits for a task that still runs.
    m_scheduler->removeTask(taskObject());
    m_taskId = 0;
    WriterImpl::stop();
}

}  // namespace RTPS
