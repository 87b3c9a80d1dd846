// HEARTBEATs, GAPs and the answer: a HEARTBEAT or GAP applied to the writer's proxy (and the
// held changes it makes due stored), the ACKNACK and NACK_FRAGs that answer a writer after the
// response delay (task 1, one row per writer at a time, carrying its GUID), and the repeats of
// the ACKNACK of matching while the writer has not been heard (task 1 with a repeat number).
//
// A history that fills stops acknowledgements at the first change its user has not taken, so
// that a writer stops at its own limit instead of overrunning the history, and asks for no
// repairs (a full history would drop them, and have them sent again and again while its user
// catches up). Once it is down to a quarter of its reserve again, every writer is answered at
// once, by the thread whose removal made the room.
//
// Proxies are read and rows added (addTask, runWithin: leaves) under the proxies mutex; the
// answer is made under it and sent, the liveliness asserted and losses reported after it is
// released. The pending mutex (collectMissingFragments) is taken before, never under it.

#include "rtps/reader/StatefulReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/participant/CommunicationObject.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/sched/TaskGuidArgs.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/NAckFragData.h"

namespace RTPS {

namespace {

struct GuidWords {
    unsigned w[4];
};

GuidWords wordsOf(GUID_t const& guid) {
    GuidWords g;
    std::memcpy(g.w, &guid, sizeof g.w);
    return g;
}

}  // namespace

void StatefulReader::heatrbeat(HeartbeatData* heartbeat) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || heartbeat == nullptr) {
        return;
    }
    uint64_t const start = vexa::OsGetMonotonicMks();
    GUID_t const writer = heartbeat->writerGUID;
    GuidWords const g = wordsOf(writer);
    bool answerNow = false;
    CacheChange* due = nullptr;
    uint64_t turn = 0;
    SequenceNumber_t dueSn{};
    uint64_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        WriterProxy* p = findProxy(writer);
        if (p == nullptr) {
            return;
        }
        WriterProxy::HeartbeatVerdict const verdict = p->heartbeat(*heartbeat);
        lost = p->takeLost();
        if (verdict == WriterProxy::HeartbeatVerdict::Invalid) {
            logger().logMessage("StatefulReader::heatrbeat", vexalog::Logger::SEV_DEBUG,
                                vexares::RTPS_MSG_READER_HEARTBEAT_REFUSED, m_logName.c_str(),
                                g.w[0], g.w[1], g.w[2], g.w[3], int{heartbeat->firstSN.high},
                                unsigned{heartbeat->firstSN.low}, int{heartbeat->lastSN.high},
                                unsigned{heartbeat->lastSN.low});
            return;
        }
        if (verdict == WriterProxy::HeartbeatVerdict::Old) {
            return;
        }
        // Numbers declared lost may have been all that held changes waited for.
        due = p->takeDue(dueSn, turn);
        unsigned const id = isUserReader() ? vexares::RTPS_MSG_READER_HEARTBEAT
                            : m_guid.entityId == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER
                                ? vexares::RTPS_MSG_SEDP_PUBLICATIONS_READER_HEARTBEAT
                            : m_guid.entityId == _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER
                                ? vexares::RTPS_MSG_SEDP_SUBSCRIPTIONS_READER_HEARTBEAT
                                : 0;
        if (id != 0) {
            logger().logMessage("StatefulReader::heatrbeat", vexalog::Logger::SEV_DEBUG_2, id,
                                m_logName.c_str(), unsigned{heartbeat->firstSN.low},
                                unsigned{heartbeat->lastSN.low}, g.w[0], g.w[1], g.w[2], g.w[3]);
        }
        if (isUserReader()) {
            logger().logMessage("StatefulReader::heatrbeat", vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_READER_HEARTBEAT_HANDLED, m_logName.c_str(),
                                static_cast<unsigned>(vexa::OsGetMonotonicMks() - start));
        }
        // Nothing missing: the writer may be waiting for this acknowledgement to make room, and
        // no data in flight can change the answer. What is missing is asked for after the delay.
        bool const atOnce = p->takeAnswerAtOnce() || p->allDelivered();
        if (p->scheduleResponse()) {
            // One answer per writer is outstanding at a time; the task finds the proxy by GUID.
            uint32_t task = 0;
            if (m_responseDelayMs != 0 && m_scheduler != nullptr && !atOnce) {
                TaskGuidArgs const args = guidToTaskArgs(writer);
                task = m_scheduler->addTask(TASK_READER_DEFERRED, static_cast<void*>(this), nullptr,
                                            args.a2, args.a3, uint64_t{m_responseDelayMs} * 1000,
                                            false);
            }
            answerNow = task == 0;
        } else {
            answerNow = atOnce;  // the delayed answer stays, and finds nothing to add
        }
    }
    if (heartbeat->livelinessFlag && heartbeat->finalFlag && m_communicationObject != nullptr) {
        EntityId_t id = writer.entityId;
        id.entityKind = 0;
        unsigned int prefix[3];
        std::memcpy(prefix, writer.guidPrefix, sizeof prefix);
        m_communicationObject->assertLiveliness(this, m_userData, prefix, entityIdToU32(id));
    }
    reportLost(lost);
    deliverHeld(writer, due, turn, dueSn);
    if (answerNow) {
        deferredWorker(writer);
    }
}

bool StatefulReader::gap(GapData* gap) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || gap == nullptr) {
        return false;
    }
    CacheChange* due = nullptr;
    uint64_t turn = 0;
    SequenceNumber_t dueSn{};
    uint64_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        WriterProxy* p = findProxy(gap->writerGUID);
        if (p == nullptr || !p->irrelevant_change_set(gap->gapStart, gap->gapList)) {
            return false;
        }
        lost = p->takeLost();
        due = p->takeDue(dueSn, turn);
    }
    reportLost(lost);
    // Outside the proxies mutex: the loader's comes first.
    SequenceNumber_t const last = lastGivenUp(*gap);
    if (last != SEQUENCENUMBER_NULL) {
        liveGaveUp(gap->writerGUID, last);
    }
    deliverHeld(gap->writerGUID, due, turn, dueSn);
    return true;
}

void StatefulReader::deferredTask(void* object, void* a1, uint64_t a2, uint64_t a3) {
    auto* reader = static_cast<StatefulReader*>(object);
    if (a1 != nullptr) {
        reader->repeatMatchingAckNack(taskArgsToGuid(a2, a3),
                                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(a1)));
    } else {
        reader->deferredWorker(taskArgsToGuid(a2, a3));
    }
}

void StatefulReader::scheduleMatchingRepeat(GUID_t const& writer, unsigned repeat) {
    if (m_scheduler == nullptr || repeat == 0 || repeat > kMatchingRepeats) {
        return;
    }
    TaskGuidArgs const args = guidToTaskArgs(writer);
    uint64_t const delayMks = (kFirstMatchingRepeatMs << (repeat - 1)) * 1000;
    // Added farther off and then made exact: a one-shot row due within the scheduler's grouping
    // window would run with the very next pass, the repeat right behind the ACKNACK before it.
    uint32_t const id =
        m_scheduler->addTask(TASK_READER_DEFERRED, static_cast<void*>(this),
                             reinterpret_cast<void*>(static_cast<uintptr_t>(repeat)), args.a2,
                             args.a3, 2 * delayMks, false);
    if (id != 0) {
        m_scheduler->runWithin(id, delayMks);
    }
}

void StatefulReader::repeatMatchingAckNack(GUID_t const& writer, unsigned repeat) {
    BusyScope busy(m_workerBusy);
    if (!m_running.load() || m_composer == nullptr) {
        return;
    }
    RTPSOutSocket* socket = nullptr;
    AckNAckData* acknack = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        WriterProxy* p = findProxy(writer);
        // A HEARTBEAT came: the writer knows this reader, and its HEARTBEATs carry on from here.
        if (p == nullptr || p->heardHeartbeat() || p->getSocket() == nullptr) {
            return;
        }
        socket = p->getSocket();
        acknack = p->makePreemptiveAckNack(m_guid);
        scheduleMatchingRepeat(writer, repeat + 1);
    }
    m_composer->sendAckNAck(socket, acknack, ANSWER_PRIORITY);
}

void StatefulReader::deferredWorker(GUID_t const& writer) {
    BusyScope busy(m_workerBusy);
    if (!m_running.load()) {
        return;
    }
    uint64_t const start = vexa::OsGetMonotonicMks();
    SequenceNumber_t firstHeld = SEQUENCENUMBER_UNKNOWN;
    bool const repairs = !acksStop(writer, firstHeld);
    std::vector<NAckFragData*> nackfrags;
    std::vector<SequenceNumber_t> byFragments;
    uint64_t const now = nowMks();
    if (repairs) {
        collectMissingFragments(writer, m_guid, nackfrags, byFragments, now,
                                WriterProxy::REPAIR_WAIT_MKS);
    }
    RTPSOutSocket* socket = nullptr;
    AckNAckData* acknack = nullptr;
    bool matched = false;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        if (WriterProxy* p = findProxy(writer)) {
            matched = true;
            socket = p->getSocket();
            acknack = p->makeAckNack(m_guid, repairs, firstHeld, byFragments, now);
        }
    }
    if (!matched || m_composer == nullptr) {
        for (NAckFragData* n : nackfrags) {
            delete n;
        }
        delete acknack;
        return;
    }
    GuidWords const g = wordsOf(writer);
    for (NAckFragData* n : nackfrags) {
        n->count = ++m_nackFragCount;
        unsigned const sequence = n->writerSN.low;
        unsigned const next = n->fragmentNumberState.bitmapBase + n->fragmentNumberState.numBits;
        m_composer->sendNAckFrag(socket, n, ANSWER_PRIORITY);
        logger().logMessage("StatefulReader::deferredWorker", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_NACKFRAG_SENT, m_logName.c_str(), sequence,
                            next, g.w[0], g.w[1], g.w[2], g.w[3]);
    }
    if (acknack != nullptr) {
        unsigned const base = acknack->readerSNState.bitmapBase.low;
        m_composer->sendAckNAck(socket, acknack, ANSWER_PRIORITY);
        if (isUserReader()) {
            logger().logMessage("StatefulReader::deferredWorker", vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_READER_ACKNACK_SENT, m_logName.c_str(), base,
                                g.w[0], g.w[1], g.w[2], g.w[3],
                                static_cast<unsigned>(vexa::OsGetMonotonicMks() - start));
        } else if (m_guid.entityId == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER ||
                   m_guid.entityId == _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER) {
            logger().logMessage("StatefulReader::deferredWorker", vexalog::Logger::SEV_DEBUG_2,
                                m_guid.entityId == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER
                                    ? vexares::RTPS_MSG_SEDP_PUBLICATIONS_ACKNACK_SENT
                                    : vexares::RTPS_MSG_SEDP_SUBSCRIPTIONS_ACKNACK_SENT,
                                m_logName.c_str(), base, g.w[0], g.w[1], g.w[2], g.w[3]);
        }
    }
}

bool StatefulReader::acksStop(GUID_t const& writer, SequenceNumber_t& first) {
    size_t const reserve = getHistoryReserve();
    size_t const quiet = quietSize();
    if (reserve == 0 || m_history.size() <= quiet) {
        return false;
    }
    m_acksStopped.store(true);
    // Looked at again once marked: a removal that brought the history down before the mark
    // saw none, and the writers would wait for their next HEARTBEAT.
    if (m_history.size() <= quiet && m_acksStopped.exchange(false)) {
        return false;
    }
    first = m_history.firstHeldOf(writer);
    return true;
}

void StatefulReader::roomMade(size_t held) {
    // Every removal comes here: the common case is one load.
    if (!m_acksStopped.load() || held > quietSize()) {
        return;
    }
    BusyScope busy(m_workerBusy);
    if (!m_running.load() || !m_acksStopped.exchange(false)) {
        return;
    }
    // Answered here, on the thread that made the room: a writer waiting for it hears at once,
    // and no scheduler turn (a wake-up and a switch to its thread) is spent on it.
    std::vector<GUID_t> now;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        for (std::unique_ptr<WriterProxy> const& p : m_proxies) {
            p->owesAnswer();  // the writer may wait for room
            if (p->scheduleResponse()) {
                now.push_back(p->getGuid());
            }
        }
    }
    for (GUID_t const& writer : now) {
        deferredWorker(writer);
    }
}

}  // namespace RTPS
