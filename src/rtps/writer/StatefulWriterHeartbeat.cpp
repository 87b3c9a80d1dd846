// Heartbeat pace: the HEARTBEAT a reader gets (its range, its count, the road its data took, one
// for all of a group's readers), how often one goes with data, and how the pace of those
// without data stretches while nothing is acknowledged. Liveliness HEARTBEATs too.
//
// The pace's schedule (each reader's pace and due time, m_lastHeartbeatMks,
// m_sentSinceHeartbeat) and a pass's group HEARTBEATs are under the matched-readers mutex (an
// ACKNACK with progress, or a reader just matched, resets that reader's pace); the count is an
// atomic. The composer and the scheduler's runWithin are leaves called under it.

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/writer/StatefulWriterTrace.h"
#include "rtps/writer/WriterSetup.h"

namespace RTPS {

using writertrace::kModuleReliable;
using writertrace::portOf;

namespace {

// A HEARTBEAT goes with the data at least once per this many changes sent (fewer when the
// history is short: a quarter of it), so that acknowledgements free the history before it fills.
constexpr uint32_t kMaxChangesPerHeartbeat = 256;

}  // namespace

void StatefulWriter::assertLiveliness() {
    if (!m_active) {
        return;
    }
    m_written = true;
    Lock lock(*this);
    for (auto& p : m_matched) {
        HeartbeatData hb;
        hb.readerId = p->getReaderGUID().entityId;
        hb.writerGUID = m_guid;
        hb.finalFlag = true;
        hb.livelinessFlag = true;
        hb.firstSN = m_history.getSeqNumMin();
        hb.lastSN = m_history.getSeqNumMax();
        hb.count = p->nextHeartbeatCount();
        m_composer->sendHEARTBEAT(p->getUnicastSocket(), &hb, kLivelinessPriority);
    }
}

bool StatefulWriter::sendHeartbeat(ReaderProxy& proxy, SequenceNumber_t& first,
                                   SequenceNumber_t& last, bool flush) {
    proxy.getRelevantRange(first, last);
    if (first == SEQUENCENUMBER_NULL || last == SEQUENCENUMBER_NULL) {
        return false;
    }
    // Ahead of it in the same datagram: a range that begins past numbers the reader asked for
    // would have it count them lost before their GAP came.
    sendAskedGaps(proxy);
    sendHeartbeatTo(proxy.getUnicastSocket(), proxy.getReaderGUID().entityId, first, last,
                    proxy.nextHeartbeatCount(), flush);
    return true;
}

bool StatefulWriter::sendAskedGaps(ReaderProxy& proxy) {
    std::vector<ReaderProxy::Range> unheld;
    proxy.takeUnheld(unheld);
    sendGaps(&proxy, unheld);
    return !unheld.empty();
}

void StatefulWriter::sendHeartbeatTo(RTPSOutSocket* socket, EntityId_t const& readerId,
                                     SequenceNumber_t const& first, SequenceNumber_t const& last,
                                     uint32_t count, bool flush) {
    HeartbeatData hb;
    hb.readerId = readerId;
    hb.writerGUID = m_guid;
    hb.firstSN = first;
    hb.lastSN = last;
    hb.count = count;
    m_composer->sendHEARTBEAT(socket, &hb, m_transportPriority, flush);
}

void StatefulWriter::joinGroupBeat(RTPSOutSocket* group, SequenceNumber_t const& first,
                                   SequenceNumber_t const& last) {
    for (GroupBeat& g : m_groupBeats) {
        if (g.socket == group) {
            g.first = std::min(g.first, first);
            g.last = std::max(g.last, last);
            return;
        }
    }
    m_groupBeats.push_back(GroupBeat{group, first, last});
}

void StatefulWriter::traceHeartbeat(bool user, unsigned sedpId, SequenceNumber_t const& first,
                                    SequenceNumber_t const& last, RTPSOutSocket* socket,
                                    Sockets& held) {
    if (std::find(held.begin(), held.end(), socket) == held.end()) {
        held.push_back(socket);
    }
    if (user) {
        logger().logMessage(kModuleReliable, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_HEARTBEAT_SENT, m_logName.c_str(),
                            unsigned{first.low}, unsigned{last.low}, portOf(socket), clockLow());
    } else if (sedpId != 0) {
        logger().logMessage(kModuleReliable, vexalog::Logger::SEV_DEBUG_2, sedpId,
                            m_logName.c_str(), unsigned{first.low}, unsigned{last.low},
                            portOf(socket));
    }
}

uint32_t StatefulWriter::heartbeatEvery() const {
    const uint32_t reserve = getHistoryReserve();
    if (reserve == 0) {
        return kMaxChangesPerHeartbeat;
    }
    return std::max<uint32_t>(1, std::min<uint32_t>(reserve / 4, kMaxChangesPerHeartbeat));
}

uint64_t StatefulWriter::heartbeatPeriodMks() const {
    return std::max<uint64_t>(uint64_t{m_heartbeatPeriod} * 1000, 1000);
}

void StatefulWriter::paceHeartbeats(uint64_t due, uint64_t now) {
    const uint32_t task = m_taskId;
    if (task != 0) {
        m_scheduler->runWithin(task, due > now ? due - now : 0);
    }
}

void StatefulWriter::stretchPace(ReaderProxy& proxy, uint64_t now) {
    // Nothing acknowledged since the last one: the reader is slow, gone or cut off.
    const uint64_t pace =
        std::min({proxy.heartbeatPace() * 2, heartbeatPeriodMks(), kMaxHeartbeatPaceMks});
    proxy.setHeartbeatPace(pace);
    proxy.setHeartbeatDue(now + pace);
}

void StatefulWriter::paceAfterRepair(ReaderProxy& proxy, uint64_t now) {
    proxy.setHeartbeatDue(now + proxy.heartbeatPace());
    paceHeartbeats(proxy.heartbeatDue(), now);
}

}  // namespace RTPS
