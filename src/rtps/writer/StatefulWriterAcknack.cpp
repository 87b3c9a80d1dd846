// Acknowledgements and repairs: ACKNACKs and NACK_FRAGs from the parser thread, the answer a
// response delay later (task 4, one row per proxy at a time), the end of NACK suppression after
// a send (task 5), and whether every reliable reader has what was written.
//
// All of it under the matched-readers mutex; answers to ACKNACKs and NACK_FRAGs send under it
// (a writing thread may wait for one of those). Rows of tasks 4 and 5 carry the reader's GUID,
// never a proxy pointer: the task looks the proxy up when it runs, so a proxy may go at any
// time. The delivered changes an ACKNACK frees are freed after the mutex is released, a batch
// at a time, and the participant hears that all is delivered without it.

#include "rtps/writer/StatefulWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/sched/TaskGuidArgs.h"
#include "rtps/writer/StatefulWriterTrace.h"

namespace RTPS {

using writertrace::guidWireWords;
using writertrace::mksSince;
using writertrace::traceId;

namespace {

constexpr char kModuleAckNack[] = "StatefulWriter::acknack";
// Delivered withdrawn changes an ACKNACK frees on the read thread: freeing is the costly part of
// an acknowledgement, and the datagram queued behind it waits meanwhile.
constexpr unsigned long kAckReleaseBatch = 8;

}  // namespace

bool StatefulWriter::checkDelivered(SequenceNumber_t const& sn) {
    Lock lock(*this);
    return checkDeliveredLocked(sn);
}

bool StatefulWriter::checkDeliveredLocked(SequenceNumber_t const& sn) {
    if (m_absent.unreachedOwe(sn)) {
        return false;
    }
    for (auto& p : m_matched) {
        if (p->isReliable() && !p->checkAcknowledged(sn)) {
            return false;
        }
    }
    return true;
}

bool StatefulWriter::anotherOwes(ReaderProxy const& proxy, SequenceNumber_t const& owed,
                                 SequenceNumber_t const& next) const {
    for (auto const& p : m_matched) {
        if (p.get() != &proxy && p->isReliable() && !(owed < p->firstOwed(next))) {
            return true;
        }
    }
    return false;
}

void StatefulWriter::suppress(ReaderProxy* proxy, std::vector<ChangeForReader*> const& sent) {
    std::vector<SequenceNumber_t> numbers;
    numbers.reserve(sent.size());
    for (ChangeForReader* e : sent) {
        numbers.push_back(e->sequenceNumber);
    }
    const uint64_t token = m_nextToken++;
    proxy->holdSuppressed(token, std::move(numbers));
    const TaskGuidArgs args = guidToTaskArgs(proxy->getReaderGUID());
    m_scheduler->addTask(TASK_NACK_SUPPRESSION, taskObject(),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(token)), args.a2, args.a3,
                         uint64_t{m_nackSuppressionDuration} * 1000, false);
}

void StatefulWriter::deferredWorker(GUID_t const& reader) {
    BusyScope busy(m_taskBusy);
    if (!m_active) {
        return;
    }
    Lock lock(*this);
    m_composer->sendMessage(answer(reader));
}

RTPSOutSocket* StatefulWriter::answer(GUID_t const& reader) {
    ReaderProxy* p = findProxy(reader);
    if (p == nullptr) {
        return nullptr;  // the reader went while the answer waited
    }
    sendAskedGaps(*p);  // given up: the reader must not wait for them
    const bool givenUp = p->takeAskedGivenUp();
    std::vector<ChangeForReader*> list = p->requested_changes();
    sendEntries(p, list, p->getUnicastSocket(), p->getReaderGUID().entityId, nullptr, true);
    if (m_nackSuppressionDuration != 0 && p->isReliable()) {
        suppress(p, list);
    }
    // With the repairs, so that the reader asks again at once for any that was lost too; and
    // to a reader asking for what was given up while it was away, which the range tells lost.
    if ((!list.empty() && p->hasUnacknowledged()) || givenUp) {
        SequenceNumber_t first;
        SequenceNumber_t last;
        sendHeartbeat(*p, first, last, false);
        // Asked for, the changes were not unacknowledged, and a pass of the task meanwhile may
        // have left its next run to the period: the repair may be lost as well.
        paceAfterRepair(*p, m_scheduler->clock().nowMks());
    }
    p->clearDeferredPending();
    return p->getUnicastSocket();
}

void StatefulWriter::nAckSuppressionWorker(GUID_t const& reader, uint64_t token) {
    BusyScope busy(m_taskBusy);
    if (!m_active) {
        return;
    }
    Lock lock(*this);
    if (ReaderProxy* p = findProxy(reader)) {
        // Unacknowledged from now on: heartbeaten when the pace says, not only at the period.
        if (p->releaseSuppressed(token) && p->hasUnacknowledged()) {
            paceHeartbeats(p->heartbeatDue(), m_scheduler->clock().nowMks());
        }
    }
}

void StatefulWriter::deferredTask(void* object, void*, uint64_t a2, uint64_t a3) {
    static_cast<StatefulWriter*>(object)->deferredWorker(taskArgsToGuid(a2, a3));
}

void StatefulWriter::nackSuppressionTask(void* object, void* a1, uint64_t a2, uint64_t a3) {
    static_cast<StatefulWriter*>(object)->nAckSuppressionWorker(
        taskArgsToGuid(a2, a3), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a1)));
}

bool StatefulWriter::acknack(AckNAckData* data) {
    BusyScope busy(m_ackBusy);
    if (!m_active || data == nullptr) {
        return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const bool user = isUserWriter();
    bool allAcknowledged = false;
    bool freed = false;  // something newly acknowledged: a writer waiting for room may go on
    {
        Lock lock(*this);
        ReaderProxy* p = findProxy(data->readerGUID);
        if (p == nullptr || !p->acceptAckNackCount(data->count)) {
            return false;
        }
        if (unsigned id = traceId(user, m_guid.entityId, vexares::RTPS_MSG_ACKNACK_RECEIVED,
                                  vexares::RTPS_MSG_SEDP_PUBLICATIONS_ACKNACK,
                                  vexares::RTPS_MSG_SEDP_SUBSCRIPTIONS_ACKNACK)) {
            unsigned g[4];
            guidWireWords(data->readerGUID, g);
            logger().logMessage(kModuleAckNack, vexalog::Logger::SEV_DEBUG_2, id, m_logName.c_str(),
                                unsigned{data->readerSNState.bitmapBase.low}, g[0], g[1], g[2],
                                g[3]);
        }
        SequenceNumberSet const& set = data->readerSNState;
        // Progress (the reader acknowledged something new) brings the heartbeat pace back.
        SequenceNumber_t below = set.bitmapBase;
        --below;
        const bool progress =
            below.high >= 0 && below != SEQUENCENUMBER_NULL && !p->checkAcknowledged(below);
        const SequenceNumber_t next = m_history.getNextSequenceNumber();
        const SequenceNumber_t owed = p->firstOwed(next);
        allAcknowledged = p->acked_changes_set(set.bitmapBase);
        // Room comes only from the slowest reader: woken by each of the others' answers, a
        // writer waiting for room looked in vain and asked every reader for acknowledgements
        // again, once for each reader a round.
        freed = p->firstOwed(next) != owed && !anotherOwes(*p, owed, next);
        if (progress) {
            p->setHeartbeatPace(kFirstHeartbeatPaceMks);
            m_heartbeatPace = kFirstHeartbeatPaceMks;
        }
        uint64_t const delayMks = p->takeRepairAtOnce() ? 0 : uint64_t{m_nackResponseDelay} * 1000;
        std::vector<SequenceNumber_t> requested;
        if (set.numBits != 0) {
            for (uint32_t i = 0; i < set.numBits && i < MAX_SET_BITS; ++i) {
                if (set.isSet(i)) {
                    requested.push_back(set.bitmapBase + i);
                }
            }
            if (set.numBits == MAX_SET_BITS && m_taskId != 0) {
                // The reader may miss more than a set names: it hears what there is.
                m_heartbeatWanted = true;
                m_scheduler->wakeTask(m_taskId);
            }
            if (!requested.empty()) {
                p->requested_changes_set(requested);
                if (p->markDeferredPending()) {
                    const TaskGuidArgs args = guidToTaskArgs(p->getReaderGUID());
                    if (m_scheduler->addTask(TASK_WRITER_DEFERRED, taskObject(), nullptr, args.a2,
                                             args.a3, delayMks, false) == 0) {
                        p->clearDeferredPending();
                    }
                }
            }
        }
        // A reader that asks nothing yet wants an answer has just matched this writer and may
        // have dropped what was sent before: tell it what there is.
        if (!data->finalFlag && requested.empty()) {
            // One owed nothing yet hears no HEARTBEAT, but may have heard older numbers named
            // in one to the group, and ask for them only before this writer knew it.
            const SequenceNumber_t unowned = p->unownedEnd();
            if (unowned != SEQUENCENUMBER_NULL) {
                sendGap(p, SequenceNumber_t{0, 1}, unowned, true);
            }
            SequenceNumber_t first;
            SequenceNumber_t last;
            sendHeartbeat(*p, first, last, true);
            p->repairNextAtOnce();
        }
        if (user) {
            logger().logMessage(kModuleAckNack, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_ACKNACK_HANDLED, m_logName.c_str(),
                                static_cast<unsigned>(mksSince(t0)));
        }
    }
    // A withdrawn change goes as soon as the last reader has it, not when room is wanted; but
    // only a few here, where the next datagram waits. The writing thread after its next send,
    // or the task, frees the rest, and a writer waiting for room frees what it needs itself.
    // While a stream runs its writing thread frees them all, a write or two later: here they
    // and the history's mutex would move to this core and back for every ACKNACK.
    if (m_taskId != 0 && m_pushMode && m_batch.running(m_scheduler->clock().nowMks())) {
        m_releasePending = true;
        m_scheduler->runWithin(m_taskId, kReleaseDelayMks);
    } else if (releaseDelivered(kAckReleaseBatch)) {
        m_releasePending = true;
        if (m_taskId != 0) {
            m_scheduler->runWithin(m_taskId, kReleaseDelayMks);
        } else {
            releaseDelivered(0);
        }
    }
    // Only an acknowledgement of something new can make room: woken by every answer of a full
    // reader, a waiting writer spent a pass on each for nothing.
    if (freed) {
        notifyAcknowledged();
    }
    if (allAcknowledged) {
        reportAllDelivered();
    }
    return true;
}

bool StatefulWriter::nackfrag(NAckFragData* data) {
    BusyScope busy(m_ackBusy);
    if (!m_active || data == nullptr) {
        return false;
    }
    Lock lock(*this);
    ReaderProxy* p = findProxy(data->readerGUID);
    if (p == nullptr || !p->acceptNackFragCount(data->count)) {
        return false;
    }
    unsigned g[4];
    guidWireWords(data->readerGUID, g);
    char reader[40];
    std::snprintf(reader, sizeof reader, "%08x %08x %08x %08x", g[0], g[1], g[2], g[3]);
    logger().logMessage("StatefulWriter::nackfrag", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_NACKFRAG_RECEIVED, m_logName.c_str(),
                        unsigned{data->writerSN.low},
                        unsigned{data->fragmentNumberState.bitmapBase}, reader);
    p->setFragmentsRequested(data->writerSN, data->fragmentNumberState);
    if (p->markDeferredPending()) {
        const TaskGuidArgs args = guidToTaskArgs(p->getReaderGUID());
        if (m_scheduler->addTask(TASK_WRITER_DEFERRED, taskObject(), nullptr, args.a2, args.a3,
                                 uint64_t{m_nackResponseDelay} * 1000, false) == 0) {
            p->clearDeferredPending();
        }
    }
    return true;
}

void StatefulWriter::reportAllDelivered() {
    bool all = true;
    {
        Lock lock(*this);
        const SequenceNumber_t next = m_history.getNextSequenceNumber();
        all = m_absent.unreachedOweNothingBelow(next);
        for (auto& p : m_matched) {
            if (p->isReliable() && !p->isAllAcknowledged()) {
                all = false;
                break;
            }
        }
        m_allDelivered = all;
    }
    if (all) {
        m_participant->reportAllDelivered();
    }
}

}  // namespace RTPS
