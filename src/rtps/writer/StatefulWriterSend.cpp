// Sending and batching: the passes that queue each reader's unsent data (runs of changes it
// will never get as GAPs) with the HEARTBEATs due and then flush their sockets, the writing
// thread's batch of a stream, task 3's pass, and stop's last pass.
//
// Passes run under the writer's send role (drain), a flag nobody waits for: they queue their
// datagrams under the matched-readers mutex and hand them to the transport after releasing it,
// so a writing thread (under the core's locks) never waits for a pass's sends. It stores its
// change and drains when the role is free; when another thread holds it, it returns and the
// holder sends the change before it gives the role up. The composer's queues and the
// scheduler's wakeTask and runWithin are leaves called under the mutex; the batch counters and
// the pending flags are atomics.

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsThreadWaits.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/RTPSOutSocket.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/GapData.h"
#include "rtps/writer/StatefulWriterTrace.h"
#include "rtps/writer/WriterSetup.h"

namespace RTPS {

using writertrace::kModuleReliable;
using writertrace::portOf;
using writertrace::traceId;
using writertrace::tracesSamples;

// A batch's keyed changes (key and data each) and its HEARTBEAT stay below the half of the
// composer's pool a socket's queue may hold, where the queue is sent: a larger batch would be
// sent in pieces or ahead of its HEARTBEAT, a smaller one sends datagrams short.
static_assert(StatefulWriter::kStreamBatch * 2 + 1 < MessageComposer::POOL_SIZE / 2 &&
                  (StatefulWriter::kStreamBatch + 1) * 2 == MessageComposer::POOL_SIZE / 2,
              "the stream batch and the composer's pool go together");

namespace {

constexpr char kModuleDeferred[] = "StatefulWriter::deferredWorker";

uint64_t valueOf(SequenceNumber_t const& sn) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(sn.high)) << 32) | sn.low;
}

}  // namespace

void StatefulWriter::sendTail() {
    // Nobody else sends any more: no pass can be under way, and a pass's tasks (suppression,
    // pace) are removed with the writer's rows after this.
    Sockets held;
    {
        Lock lock(*this);
        pass(true, true, held);
    }
    flush(held);
}

void StatefulWriter::sendGap(ReaderProxy* proxy, SequenceNumber_t const& first,
                             SequenceNumber_t const& end, bool flush) {
    GapData* gap = new GapData;
    gap->readerId = proxy->getReaderGUID().entityId;
    gap->writerGUID = m_guid;
    gap->gapStart = first;
    gap->gapList.bitmapBase = end;
    gap->gapList.numBits = 0;
    m_composer->sendGAP(proxy->getUnicastSocket(), gap, m_transportPriority, flush);
}

void StatefulWriter::sendGaps(ReaderProxy* proxy, std::vector<ReaderProxy::Range> const& ranges) {
    for (ReaderProxy::Range const& r : ranges) {
        sendGap(proxy, r.first, r.second);
    }
}

void StatefulWriter::sendEntries(ReaderProxy* proxy, std::vector<ChangeForReader*> const& entries,
                                 RTPSOutSocket* socket, EntityId_t const& readerId,
                                 GroupSent* groupSent, bool deferred) {
    const bool multicast = socket != proxy->getUnicastSocket();
    // Its changes may come through its group or to it alone, repairs always alone: each is cut
    // for the smaller road, so that the reader gets one cut of it whichever brought it (and the
    // readers of a group, their own roads no smaller, the cut the group got).
    RTPSOutSocket* const group = proxy->getMulticastSocket();
    RTPSOutSocket* const own = proxy->getUnicastSocket();
    const uint32_t cut = group != nullptr && own != nullptr
                             ? std::min(group->getMaxDataSize(), own->getMaxDataSize())
                             : 0;
    const bool keyed = getTopicKind() == TOPIC_KIND_WITH_KEY;
    const bool user = isUserWriter() && tracesSamples();
    // The pending GAP: [gapFirst, gapEnd), empty while gapEnd is null.
    SequenceNumber_t gapFirst = SEQUENCENUMBER_NULL;
    SequenceNumber_t gapEnd = SEQUENCENUMBER_NULL;
    // A run covers consecutive numbers only: a GAP must never span a change the reader may
    // still get (one asked for again, say).
    auto skip = [&](SequenceNumber_t const& from, SequenceNumber_t const& to) {
        if (gapEnd != SEQUENCENUMBER_NULL && gapEnd == from) {
            gapEnd = to;
            return;
        }
        if (gapEnd != SEQUENCENUMBER_NULL) {
            sendGap(proxy, gapFirst, gapEnd);
        }
        gapFirst = from;
        gapEnd = to;
    };
    for (ChangeForReader* e : entries) {
        // The numbers before the entry that the history no longer held for this reader. A
        // repair leaves them out: the reader asks for those it still lacks (the HEARTBEAT
        // covers them), and gets them as one GAP.
        if (!deferred && e->gapFrom < e->sequenceNumber) {
            skip(e->gapFrom, e->sequenceNumber);
        }
        if (!e->relevant) {
            skip(e->sequenceNumber, e->sequenceNumber + 1);
        } else {
            if (gapEnd != SEQUENCENUMBER_NULL) {
                sendGap(proxy, gapFirst, gapEnd);
                gapEnd = SEQUENCENUMBER_NULL;
            }
            if (groupSent == nullptr || groupSent->firstTime(valueOf(e->sequenceNumber))) {
                // A repair of a fragmented change sends the fragments asked for.
                ReaderProxy* const fragmentsOf = deferred ? proxy : nullptr;
                if (keyed) {
                    m_composer->sendKeyData(socket, readerId, e, m_transportPriority, false,
                                            fragmentsOf, cut);
                } else {
                    m_composer->sendData(socket, readerId, e, m_transportPriority, fragmentsOf,
                                         false, cut);
                    if (unsigned id = traceId(false, m_guid.entityId, 0,
                                              vexares::RTPS_MSG_SEDP_PUBLICATION_SENT,
                                              vexares::RTPS_MSG_SEDP_SUBSCRIPTION_SENT)) {
                        // The publications writer's data phase tells the run's length.
                        const unsigned n =
                            id == vexares::RTPS_MSG_SEDP_PUBLICATION_SENT && !deferred
                                ? static_cast<unsigned>(entries.size())
                                : portOf(socket);
                        logger().logMessage(deferred ? kModuleDeferred : kModuleReliable,
                                            vexalog::Logger::SEV_DEBUG_2, id, m_logName.c_str(),
                                            static_cast<unsigned>(e->sequenceNumber.high),
                                            unsigned{e->sequenceNumber.low}, n);
                    }
                }
                if (fragmentsOf != nullptr) {
                    fragmentsOf->fragmentsAnswered(e);
                }
                if (user) {
                    char const* kind =
                        deferred ? (keyed ? "KEY + DATA" : "DATA")
                        : keyed  ? (multicast ? "KEY + DATA (multicast)" : "KEY + DATA (unicast)")
                                 : (multicast ? "DATA (multicast)" : "DATA (unicast)");
                    logger().logMessage(deferred ? kModuleDeferred : kModuleReliable,
                                        vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_DATA_SENT,
                                        m_logName.c_str(), kind,
                                        static_cast<unsigned>(e->sequenceNumber.high),
                                        unsigned{e->sequenceNumber.low}, 0u, clockLow());
                }
            }
        }
    }
    if (gapEnd != SEQUENCENUMBER_NULL) {
        sendGap(proxy, gapFirst, gapEnd);
    }
    // Once for the run: nothing above reads the entries' states.
    if (!entries.empty() && (m_nackSuppressionDuration == 0 || !proxy->isReliable())) {
        proxy->unacked_changes_set(entries);
    }
}

void StatefulWriter::reliableWorker() {
    // Before the pass: a change stored before a write found the flag still raised is seen by it.
    m_taskWoken.exchange(false);
    BusyScope busy(m_taskBusy);
    if (!m_active) {
        return;
    }
    const uint64_t now = m_scheduler->clock().nowMks();
    if (m_pushMode && !m_heartbeatWanted.load() && !m_taskPassWanted.load() &&
        m_batch.running(now)) {
        // The stream's writing thread sends its batches (with the HEARTBEATs due) and frees what
        // was acknowledged: a pass here would move every change to another core.
        if (m_batch.holding() || m_unsentPending.load()) {
            // Back for the tail once the writes stop.
            m_taskWoken = true;
            m_scheduler->runWithin(m_taskId, kStreamTailMks);
        } else {
            // Every write left at once (requests and replies): at most the paced HEARTBEAT is
            // owed, a pace after the last write. Coming back every tail period took a core from
            // every sixth round trip. A write that batches arms the tail itself.
            const uint64_t quiet = m_batch.lastStoreMks() + m_heartbeatPace.load();
            m_scheduler->runWithin(m_taskId,
                                   std::max(kStreamTailMks, quiet > now ? quiet - now : 0));
        }
        return;
    }
    m_taskPassWanted = true;
    drain(true);
    releaseLeftOver();
    if (m_releasePending.load() && m_taskId != 0) {
        m_scheduler->runWithin(m_taskId, 0);  // the next batch, after other rows had their turn
    }
}

void StatefulWriter::sendOrBatch(uint64_t begunMks) {
    if (!m_pushMode) {
        // Pull mode announces; the task does it.
        if (!m_taskWoken.exchange(true)) {
            m_scheduler->wakeTask(m_taskId);
        }
        return;
    }
    if (!isUserWriter()) {
        // Discovery is rare, and matching waits for it: no batch.
        sendFromWriter();
        return;
    }
    // A lone write, or a stream's batch that is due, leaves at once (a send role held elsewhere
    // takes it along); the task sends what a stream left behind.
    if (m_batch.sendsNow(m_scheduler->clock().nowMks(),
                         m_fanOut.load(std::memory_order_relaxed) ? &vexa::osThreadWaits : nullptr,
                         begunMks)) {
        sendFromWriter();
        m_batch.sent(m_scheduler->clock().nowMks());
    } else if (!m_taskWoken.exchange(true)) {
        m_scheduler->runWithin(m_taskId, kStreamTailMks);
    }
}

void StatefulWriter::sendFromWriter() {
    BusyScope busy(m_taskBusy);
    if (!m_active) {
        return;  // stopped: nothing leaves any more
    }
    drain(false);
}

void StatefulWriter::drain(bool mayWait) {
    for (;;) {
        if (m_sending.exchange(true)) {
            return;  // the holder looks at the flags before it gives the role up
        }
        while (m_active) {
            const bool task = m_taskPassWanted.exchange(false);
            if (!task && !m_unsentPending.load()) {
                break;
            }
            // Before the mutex: a writer that starts to wait after this look wakes the task.
            const bool wanted = task && m_heartbeatWanted.exchange(false);
            Sockets& held = m_held;
            held.clear();
            {
                std::unique_lock<std::recursive_mutex> lock(m_matchedMutex, std::defer_lock);
                if (mayWait) {
                    lock.lock();
                } else if (!lock.try_lock()) {
                    // Held elsewhere: the task sends it (or, while the stream runs, this
                    // thread's next batch), so the writing thread goes on.
                    if (task) {
                        m_taskPassWanted = true;
                    }
                    if (wanted) {
                        m_heartbeatWanted = true;
                    }
                    m_sending = false;
                    if (m_taskId != 0) {
                        m_scheduler->wakeTask(m_taskId);
                    }
                    return;
                }
                enterStored();
                pass(task, wanted, held);
            }
            flush(held);
        }
        m_sending = false;
        // A thread that queued after the last look found the role taken: look once more.
        if (!m_active || (!m_unsentPending.load() && !m_taskPassWanted.load())) {
            return;
        }
    }
}

RTPSOutSocket* StatefulWriter::dataRoad(ReaderProxy& proxy, bool writerMulticast) {
    RTPSOutSocket* const group = proxy.getMulticastSocket();
    return group != nullptr && writerMulticast ? group : proxy.getUnicastSocket();
}

void StatefulWriter::flush(Sockets const& sockets) {
    // Without the matched-readers mutex: a writing thread stores its change meanwhile, and the
    // socket's send role takes it along when it is queued before the role is given up.
    for (RTPSOutSocket* socket : sockets) {
        m_composer->sendMessage(socket);
    }
}

void StatefulWriter::pass(bool task, bool wanted, Sockets& held) {
    const bool writerMulticast = hasMulticastLocators();
    // What went to each group in this pass: a change goes to a group once, however many of its
    // readers want it. Kept for the pass only, so no walk of the history.
    GroupSent& groupSent = m_groupSent;
    groupSent.clear();
    std::vector<bool>& sentTo = m_sentTo;
    sentTo.assign(m_matched.size(), false);
    m_fanOut.store(m_matched.size() > 1, std::memory_order_relaxed);
    size_t sent = 0;
    // Before this pass's data: whether a reader was already waiting to be told what to
    // acknowledge.
    bool owed = false;
    for (auto const& p : m_matched) {
        owed = owed || p->hasUnacknowledged();
    }
    while (m_unsentPending.exchange(false)) {
        // The flag may be a listed change's: enter it, or nobody sends it.
        enterStored();
        if (m_matched.empty()) {
            break;
        }
        for (size_t i = 0; i < m_matched.size(); ++i) {
            ReaderProxy* p = m_matched[i].get();
            if (!p->hasUnsent()) {
                continue;
            }
            RTPSOutSocket* const socket = dataRoad(*p, writerMulticast);
            const bool multicast = socket != p->getUnicastSocket();
            const EntityId_t readerId = multicast ? _ENTITYID_UNKNOWN : p->getReaderGUID().entityId;
            std::vector<ChangeForReader*>& list = m_unsent;
            p->unsent_changes(list);
            if (list.empty()) {
                continue;
            }
            m_unsentPending = true;
            sentTo[i] = true;
            sent = std::max(sent, list.size());
            // With one reader nobody else sends to its group: no bookkeeping per change.
            GroupSent* const shared = multicast && m_matched.size() > 1 ? &groupSent : nullptr;
            if (shared != nullptr) {
                shared->beginReader(socket);
            }
            sendEntries(p, list, socket, readerId, shared, false);
            if (std::find(held.begin(), held.end(), socket) == held.end()) {
                held.push_back(socket);
            }
            if (m_nackSuppressionDuration != 0 && p->isReliable()) {
                suppress(p, list);
            }
            if (!p->isReliable() && m_bestEffortOwed.exchange(false)) {
                // Freed once the pass's datagrams have left: by the writing thread after its
                // send, or by the task after its pass.
                m_releasePending = true;
            }
        }
    }
    const bool user = isUserWriter() && tracesSamples();
    if (unsigned id = traceId(user, m_guid.entityId, vexares::RTPS_MSG_DATA_PHASE_DONE,
                              vexares::RTPS_MSG_SEDP_PUBLICATIONS_PHASE_DONE,
                              vexares::RTPS_MSG_SEDP_SUBSCRIPTIONS_PHASE_DONE)) {
        logger().logMessage(kModuleReliable, vexalog::Logger::SEV_DEBUG_2, id, m_logName.c_str(),
                            static_cast<unsigned>(m_matched.size()));
    }
    const unsigned sedpHeartbeat =
        traceId(false, m_guid.entityId, 0, vexares::RTPS_MSG_SEDP_PUBLICATIONS_HEARTBEAT_SENT,
                vexares::RTPS_MSG_SEDP_SUBSCRIPTIONS_HEARTBEAT_SENT);
    // A reader hears of what it must acknowledge when the history may fill before it would
    // otherwise ask, when the writer waits for room, and one pace after the data stopped.
    const uint64_t now = m_scheduler->clock().nowMks();
    m_sentSinceHeartbeat += sent;
    // Data postpones the paced HEARTBEAT, but a reader that owes an acknowledgement hears one
    // at least once a period however fast the data flows: only a HEARTBEAT makes it ask for
    // what it lost, and its answers are all the writer's side hears of it.
    if (!owed) {
        m_lastHeartbeatMks = now;
    }
    const bool overdue = now >= m_lastHeartbeatMks + heartbeatPeriodMks();
    const bool due = m_sentSinceHeartbeat >= heartbeatEvery() || wanted || overdue;
    bool unacknowledged = false;
    uint64_t nextDue = UINT64_MAX;
    uint64_t shortestPace = kMaxHeartbeatPaceMks;
    for (size_t i = 0; i < m_matched.size(); ++i) {
        ReaderProxy* p = m_matched[i].get();
        if (sentTo[i]) {
            p->setHeartbeatDue(now + p->heartbeatPace());
        }
        if (!p->hasUnacknowledged()) {
            continue;
        }
        unacknowledged = true;
        // Heartbeats without data are the task's, each reader's on its own pace.
        const bool paced = task && now >= p->heartbeatDue();
        if (paced && !sentTo[i]) {
            stretchPace(*p, now);
        }
        nextDue = std::min(nextDue, p->heartbeatDue());
        shortestPace = std::min(shortestPace, p->heartbeatPace());
        if (!due && (sentTo[i] || !paced)) {
            continue;
        }
        SequenceNumber_t first;
        SequenceNumber_t last;
        RTPSOutSocket* const road = dataRoad(*p, writerMulticast);
        if (road != p->getUnicastSocket()) {
            // Its data goes to a group: so does its HEARTBEAT (below), since one on the unicast
            // road could overtake that data and have the reader ask again for what is still on
            // its way.
            p->getRelevantRange(first, last);
            if (first != SEQUENCENUMBER_NULL && last != SEQUENCENUMBER_NULL) {
                RTPSOutSocket* const own = p->getUnicastSocket();
                if (sendAskedGaps(*p) && std::find(held.begin(), held.end(), own) == held.end()) {
                    held.push_back(own);
                }
                joinGroupBeat(road, first, last);
            }
            continue;
        }
        // In the datagram of the data sent to it just now, when it went there.
        if (!sendHeartbeat(*p, first, last, false)) {
            continue;
        }
        m_lastHeartbeatMks = now;
        traceHeartbeat(user, sedpHeartbeat, first, last, road, held);
    }
    // One HEARTBEAT a group, to every reader of this writer there (reader id unknown): readers
    // of other participants may share a reader id, so none may hear another's range. It spans
    // what any of them may still ask for, so that none takes a change it lacks for lost.
    for (GroupBeat const& g : m_groupBeats) {
        sendHeartbeatTo(g.socket, _ENTITYID_UNKNOWN, g.first, g.last, nextHeartbeatCount(), false);
        m_lastHeartbeatMks = now;
        traceHeartbeat(user, sedpHeartbeat, g.first, g.last, g.socket, held);
    }
    m_groupBeats.clear();
    if (due) {
        m_sentSinceHeartbeat = 0;
    }
    // Only the paced HEARTBEAT stretched a pace (above): one a waiting writer or a reader asked
    // for comes between, and counting it would stretch the pace without any time having passed.
    if (unacknowledged) {
        m_heartbeatPace = shortestPace;
        paceHeartbeats(nextDue, now);
    }
}

void StatefulWriter::reliableTask(void* object, void*, uint64_t, uint64_t) {
    static_cast<StatefulWriter*>(object)->reliableWorker();
}

}  // namespace RTPS
