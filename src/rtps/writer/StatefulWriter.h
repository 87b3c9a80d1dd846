#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/os/OsWakeWord.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/NAckFragData.h"
#include "rtps/writer/AbsentReaders.h"
#include "rtps/writer/BusyCount.h"
#include "rtps/writer/GroupSent.h"
#include "rtps/writer/ReaderProxy.h"
#include "rtps/writer/StoredChanges.h"
#include "rtps/writer/StreamBatch.h"
#include "rtps/writer/WriterImpl.h"

namespace RTPS {

class MessageComposer;
class RTPSOutSocket;
class RTPSTaskScheduler;

// The reliable writer: one proxy per matched remote reader, DATA pushed (or sent on request),
// HEARTBEATs for what is unacknowledged, answers to ACKNACK and NACK_FRAG after a response
// delay, GAPs for changes a reader will never get. A change leaves the history only once every
// matched reader has acknowledged it. Also the base of the reliable built-in writers.
//
// Its work lives in rooms, a file each; each says at its top what it owns and what guards it:
//   StatefulWriter.cpp               its life: construction, start, stop
//   StatefulWriterHistory.cpp        the history: store, wait for room, withdrawal, removal
//   StatefulWriterSend.cpp           passes and the send role, a stream's batch, task 3
//   StatefulWriterHeartbeat.cpp      a HEARTBEAT's range, road and pace; liveliness
//   StatefulWriterAcknack.cpp        ACKNACK, NACK_FRAG, repairs (task 4), NACK suppression
//                                    (task 5), whether all is delivered
//   StatefulWriterMatching.cpp       the proxies: made, loaded, taken out; the group address
//   StatefulWriterAbsentReaders.cpp  readers without a proxy, unreached or gone (AbsentReaders.h)
//
// Timed work runs on the participant's scheduler (no thread of its own): task 3
// (reliableTask, periodic), task 4 (deferredTask, one-shot per proxy) and task 5
// (nackSuppressionTask, one-shot).
//
// Ownership: every ChangeForReader holds one loan on its change; entries of a removed change
// are pruned from every proxy, and a removed proxy gives back all of its loans.
//
// Lock order, the whole of it: the matched-readers mutex (recursive) before a proxy's mutex,
// before the history's mutexes; the stored-changes mutex and the acknowledgement mutex are
// leaves. The composer and the scheduler's addTask, wakeTask, runWithin and removeTask(id) are
// called under the matched-readers mutex (their locks are leaves). It is never held while
// calling the participant (modifyWriter, reportAllDelivered, getReaderConfig), around
// removeTask(object), or while addChange waits for acknowledgements. The description mutex is
// never held together with it.
class StatefulWriter : public WriterImpl {
public:
    // A stream and its batch (StreamBatch.h): the gap between writes that makes them one, the
    // changes a batch holds, and how long it may wait; then the longest the last changes of a
    // stream that stopped wait for the task.
    static constexpr uint64_t kStreamGapMks = StreamBatch::kGapMks;
    static constexpr uint32_t kStreamBatch = StreamBatch::kMaxChanges;
    static constexpr uint64_t kStreamHoldMks = StreamBatch::kHoldMks;
    static constexpr uint64_t kStreamTailMks = 1000;
    // Payload bytes of withdrawn changes a writer keeps for readers that have not acknowledged
    // them, past which a write waits for room (below it a sample of any size fits). Within a
    // reader's socket buffer, so a stream does not overrun it; on loopback 1 to 16 MiB ran
    // fastest at 1 and 2 (less memory touched), and 2 leaves room for a LAN's round trip.
    static constexpr uint64_t kAheadBytes = 2u << 20;

    // Throws as WriterImpl does, and GENERAL_DDSI_ERROR when the participant has no
    // configuration, scheduler or composer.
    StatefulWriter(Participant* participant, EndpointConfig const* config,
                   vexa::dds::PublicationBuiltinTopicData const* data, int32_t transportPriority);
    // Stops a writer still running, then destroys every proxy.
    ~StatefulWriter() override;

    // Task 3 for a reliable writer: periodic, first run at once.
    void start() override;
    // Inactive from now on; waits until no worker, ACKNACK or removal is inside, sends what
    // was written and has not left (a stream's tail, changes listed while the readers were
    // held) with a HEARTBEAT to every reader that owes an acknowledgement, and removes every
    // scheduler row of the writer. Never call it from one of the writer's tasks.
    void stop() override;
    // Waits for room while the history is full (CHANGE_NOT_TAKEN after the reliability's
    // maximum blocking time, or when the writer stops), stores the change and enters it in
    // every proxy.
    int64_t addChange(SampleInfo* sample) override;
    // As addChange, but CHANGE_NOT_TAKEN at once when the history stays full after the removal
    // pass.
    int64_t addNow(SampleInfo* sample) override;
    // Runs the removal pass each time an acknowledgement (or a removed reader) may have made
    // room; false at the deadline or when the writer stops. time_point::max(): no deadline.
    bool waitForRoom(std::chrono::steady_clock::time_point deadline) override;
    // Marks the change for removal and removes it (and up to two other marked ones) when every
    // reader has acknowledged it. True when the history held it.
    bool deleteChange(long handle) override;
    // Withdraws the change (GAP to the readers that have not acknowledged it). Throws
    // BAD_PARAMETERS as deleteChange does.
    bool dropChange(long handle) override;
    // A HEARTBEAT with the final and liveliness flags to every matched reader.
    void assertLiveliness() override;
    // A change a writing thread listed while the readers were held is not delivered yet.
    bool allDelivered() override { return m_stored.count() == 0 && WriterImpl::allDelivered(); }
    void checkMatchedReaders(std::vector<ReaderProxyInfo*> readers) override;
    void checkMatchedReader(DiscoveredReaderData const* data) override;
    void removeMatchedReaders(GUID_t remote) override;

    // Takes the proxy: adds it (loading the history when the reader is to get it) unless the
    // writer is inactive or already has that reader.
    void matched_reader_add(ReaderProxy* proxy);
    // Takes the proxy out of the list and destroys it.
    void matched_reader_remove(GUID_t const& reader);
    // Whether a proxy of that reader is matched (false while inactive).
    bool matched_reader_lookup(GUID_t const& reader);
    void matchedAddMulticastLocator(GUID_t const& reader, Locator_t& locator) override;
    // A remote built-in reader: a proxy to its first unicast locator, whatever its description.
    bool matchedReaderAdd(ReaderProxyInfo const& reader) override;

    // From the message receiver, on the parser thread. Stale counts, unknown readers and a
    // stopped writer: dropped, false.
    bool acknack(AckNAckData* data) override;
    bool nackfrag(NAckFragData* data) override;

    // True when every matched reliable reader has acknowledged sn (or none is matched);
    // best-effort readers never hold a change back, and a reliable one no proxy could be made
    // for holds back every change it is owed.
    bool checkDelivered(SequenceNumber_t const& sn);
    // Recomputes the all-delivered flag over the reliable readers; tells the participant when
    // it holds.
    void reportAllDelivered();

    // The scheduler's callables for task types 3, 4 and 5; the object is the writer.
    static void reliableTask(void* object, void* a1, uint64_t a2, uint64_t a3);
    static void deferredTask(void* object, void* a1, uint64_t a2, uint64_t a3);
    static void nackSuppressionTask(void* object, void* a1, uint64_t a2, uint64_t a3);

    void reliableWorker();
    // The writing thread's pass after it stored a change: sends the unsent data (with a
    // HEARTBEAT when one is due), or leaves it to the holder of the send role, or to the task
    // while another thread holds the matched-readers mutex. When the writer is stopped nothing
    // is sent.
    void sendFromWriter();
    void deferredWorker(GUID_t const& reader);
    void nAckSuppressionWorker(GUID_t const& reader, uint64_t token);

    // The count of the next HEARTBEAT, from one counter for all proxies: a proxy made again for
    // a reader (its participant was lost and heard again) goes on above what its predecessor
    // sent, where the reader still looks for a higher count.
    uint32_t nextHeartbeatCount() { return ++m_heartbeatCount; }

    // For tests and diagnostics.
    size_t matchedReaderCount();
    uint32_t getTaskId() const { return m_taskId.load(); }
    bool getPushMode() const { return m_pushMode; }

protected:
    // Takes the change out at once, acknowledged or not: it becomes irrelevant for every
    // matched reader (which then gets a GAP for it) and leaves the history. True when the
    // history held it.
    bool withdrawChange(SequenceNumber_t const& sn);

private:
    // The matched-readers mutex, with the stored-changes list entered on taking it.
    class MatchedLock {
    public:
        explicit MatchedLock(StatefulWriter& writer) : m_writer(writer) {
            m_writer.m_matchedMutex.lock();
            m_writer.enterStored();
        }
        ~MatchedLock() { m_writer.m_matchedMutex.unlock(); }
        MatchedLock(MatchedLock const&) = delete;
        MatchedLock& operator=(MatchedLock const&) = delete;

    private:
        StatefulWriter& m_writer;
    };
    using Lock = MatchedLock;
    using Sockets = std::vector<RTPSOutSocket*>;

    void* taskObject() { return static_cast<void*>(this); }

    // The history and its room (StatefulWriterHistory.cpp).

    // The matched-readers mutex if it is free: the writing thread's way in.
    std::unique_lock<std::recursive_mutex> tryMatched();
    // Enters the changes stored while the matched-readers mutex was held elsewhere, in order;
    // under that mutex.
    void enterStored();
    // Enters one change in every proxy; under the matched-readers mutex.
    void enter(CacheChange* change);
    // Removes the change from every proxy and from the history when every reliable reader has
    // acknowledged it and every best-effort reader has been sent it; under the matched-readers
    // mutex, so no proxy can load it meanwhile.
    bool removeIfDelivered(SequenceNumber_t const& sn);
    // The same without the locking, for a caller that holds the mutex.
    bool removeIfDeliveredLocked(SequenceNumber_t const& sn);
    // Whether removeIfDeliveredLocked would remove it now; under the matched-readers mutex.
    bool deliveredLocked(SequenceNumber_t const& sn);
    // Takes the changes of the first `count` numbers out of every proxy and the history,
    // delivered or not; under the matched-readers mutex.
    void takeOutLocked(SequenceNumber_t const* numbers, size_t count);
    // Removes the withdrawn changes every reader has acknowledged; true when the history then
    // has room for one more change. `since`, `waitMks` and `firstPass` are for the trace lines:
    // when the call began, how long it may wait, and whether this is its first pass.
    bool makeRoom(std::chrono::steady_clock::time_point since, uint64_t waitMks, bool firstPass);
    // Whether the history takes one more change as it is, without removing any.
    bool hasRoom();
    bool waitForRoomSince(std::chrono::steady_clock::time_point deadline,
                          std::chrono::steady_clock::time_point since, uint64_t waitMks);
    // Takes out the withdrawn changes every matched reader has acknowledged, oldest first, at
    // most max of them (0: all); true when it stopped at max with more perhaps left.
    bool releaseDelivered(unsigned long max);
    // A bounded batch of what an ACKNACK left to free (m_releasePending), if anything.
    void releaseLeftOver();
    // Stores a change the history has room for and enters it in every proxy.
    int64_t store(SampleInfo* sample);
    // Traces a change the full history did not take; CHANGE_NOT_TAKEN.
    int64_t notTaken();
    // Wakes addChange calls that wait for acknowledgements.
    void notifyAcknowledged();
    // Whether another reliable reader owes `owed` or a number before it, so that the reader
    // that owed it from there frees no room by acknowledging it. Under the matched-readers
    // mutex.
    bool anotherOwes(ReaderProxy const& proxy, SequenceNumber_t const& owed,
                     SequenceNumber_t const& next) const;

    // Sending and batching (StatefulWriterSend.cpp).

    // Queues the entries to one reader on `socket` (the caller sends the queue): runs of
    // irrelevant ones as GAPs, the others as DATA. With `groupSent` (the socket is a group's
    // several readers share) a change already sent there in this pass is not sent again.
    void sendEntries(ReaderProxy* proxy, std::vector<ChangeForReader*> const& entries,
                     RTPSOutSocket* socket, EntityId_t const& readerId, GroupSent* groupSent,
                     bool deferred);
    // Queues a GAP of the numbers from `first` up to (not including) `end`; sends the queue
    // with `flush`.
    void sendGap(ReaderProxy* proxy, SequenceNumber_t const& first, SequenceNumber_t const& end,
                 bool flush = false);
    // Queues a GAP of each range.
    void sendGaps(ReaderProxy* proxy, std::vector<ReaderProxy::Range> const& ranges);
    // Queues a GAP of what the reader asked for and the writer holds none of for it
    // (ReaderProxy::takeUnheld); whether there was any.
    bool sendAskedGaps(ReaderProxy& proxy);
    // One pass over the matched readers, under their mutex: queues the unsent data of each, in
    // order, with the HEARTBEATs due, and adds the sockets it queued on to `held` (the caller
    // flushes them once the mutex is released). Only the task's passes (`task`) heartbeat
    // readers they sent nothing to; `wanted`: every reader with unacknowledged changes gets one.
    void pass(bool task, bool wanted, Sockets& held);
    // The socket a reader's data goes to: its group when the writer multicasts to readers
    // that have one, else its unicast socket. Its HEARTBEATs follow the same road.
    static RTPSOutSocket* dataRoad(ReaderProxy& proxy, bool writerMulticast);
    // Sends what the sockets hold; never under the matched-readers mutex.
    void flush(Sockets const& sockets);
    // After a write with a task: a lone write is sent at once on the writing thread; a write
    // within kStreamGapMks of the one before (or of the end of the writing thread's send of the
    // batch before) joins a stream's batch, which the writing thread sends once it holds
    // kStreamBatch changes or is kStreamHoldMks old; the task sends what a stream that stopped
    // left, within kStreamTailMks (and a hold time) of its last write, and leaves a stream that
    // still runs to its writing thread. Pull mode wakes the task. `begunMks`: when the write
    // began in this writer (StreamBatch::sendsNow).
    void sendOrBatch(uint64_t begunMks);
    // Takes the send role, if free, and runs passes (each queued under the matched-readers
    // mutex, flushed after it) until no unsent change and no task pass is left; a thread that
    // finds the role taken returns at once, and the holder runs its work before it lets go.
    // Without `mayWait` (the writing thread) it gives the role up and wakes the task when the
    // matched-readers mutex is held elsewhere.
    void drain(bool mayWait);
    // stop's last pass, once nothing else sends: what is unsent leaves, and every reader that
    // has not acknowledged everything hears what there is.
    void sendTail();

    // Heartbeat pace (StatefulWriterHeartbeat.cpp).

    // A HEARTBEAT without the final flag over what the reader still needs; false (nothing
    // sent) when it needs nothing. Under the matched-readers mutex. With `flush` false it joins
    // the socket's queue (the caller sends it).
    bool sendHeartbeat(ReaderProxy& proxy, SequenceNumber_t& first, SequenceNumber_t& last,
                       bool flush);
    // Queues one HEARTBEAT of this writer's on the socket (sends it with `flush`).
    void sendHeartbeatTo(RTPSOutSocket* socket, EntityId_t const& readerId,
                         SequenceNumber_t const& first, SequenceNumber_t const& last,
                         uint32_t count, bool flush);
    // A pass's HEARTBEAT to a group spans the ranges of all its readers; under the
    // matched-readers mutex.
    void joinGroupBeat(RTPSOutSocket* group, SequenceNumber_t const& first,
                       SequenceNumber_t const& last);
    // Adds the socket to `held` and writes the trace line of a HEARTBEAT sent there.
    void traceHeartbeat(bool user, unsigned sedpId, SequenceNumber_t const& first,
                        SequenceNumber_t const& last, RTPSOutSocket* socket, Sockets& held);
    // Changes sent between two HEARTBEATs that go with data.
    uint32_t heartbeatEvery() const;
    // The longest a reader with unacknowledged changes goes without a HEARTBEAT (at least 1 ms).
    uint64_t heartbeatPeriodMks() const;
    // A reader has unacknowledged changes: the task runs again by `due`, the earliest time a
    // reader's paced HEARTBEAT is due (at once when that passed); else at its period.
    void paceHeartbeats(uint64_t due, uint64_t now);
    // The reader's paced HEARTBEAT went without new data and is not answered yet: its pace
    // doubles, up to kMaxHeartbeatPaceMks and the period. Under the matched-readers mutex.
    void stretchPace(ReaderProxy& proxy, uint64_t now);
    // A repair went with its HEARTBEAT outside a pass: the reader's next HEARTBEAT comes one
    // pace from now, whatever an earlier pass left. Under the matched-readers mutex.
    void paceAfterRepair(ReaderProxy& proxy, uint64_t now);

    // Acknowledgements and repairs (StatefulWriterAcknack.cpp).

    // Queues the repairs a reader asked for, with a HEARTBEAT; under the matched-readers mutex.
    // The socket to flush, or null when the reader has gone.
    RTPSOutSocket* answer(GUID_t const& reader);
    // Schedules the end of NACK suppression for what was just sent.
    void suppress(ReaderProxy* proxy, std::vector<ChangeForReader*> const& sent);
    // checkDelivered for a caller that holds the matched-readers mutex.
    bool checkDeliveredLocked(SequenceNumber_t const& sn);

    // Matching (StatefulWriterMatching.cpp).

    ReaderProxy* findProxy(GUID_t const& reader);  // under the matched-readers mutex
    // Appends a proxy under the matched-readers mutex; returns whether the writer must be
    // re-announced (it took a multicast group) once the mutex is released.
    bool appendProxy(std::unique_ptr<ReaderProxy> proxy, bool loadHistory);
    bool wantsHistory(GUID_t const& reader);
    std::unique_ptr<ReaderProxy> makeProxy(GUID_t const& reader, Locator_t const* unicast,
                                           bool flag, bool reliable);
    // Whether the remote reader acknowledges, from its description (built-in readers do);
    // asks the participant, so never under the matched-readers mutex.
    bool readerIsReliable(GUID_t const& reader);
    // New changes enter the proxy UNSENT (pushed) in push mode, and always for a best-effort
    // reader, which never asks for anything.
    bool pushesTo(ReaderProxy const& proxy) const { return m_pushMode || !proxy.isReliable(); }
    void reannounce();

    // Readers without a proxy (StatefulWriterAbsentReaders.cpp).

    // Lists a matched reader of a user writer that no proxy could be made for (no locator, or
    // the transport refused a sender): a reliable one is owed what is written from now on (and
    // the history, when its durability asks for it) and never acknowledges it. Asks the
    // participant, so never under the matched-readers mutex.
    void noteUnreached(GUID_t const& reader, bool reliable);
    // A user reader's reliable proxy leaves: what it had not acknowledged is remembered, so that
    // a proxy made again for it (its participant's lease lapsed and it was heard again) does not
    // count the changes written before as acknowledged. Under the matched-readers mutex.
    void rememberLeft(ReaderProxy const& proxy);
    // Enters in a proxy made again for a reader that left the history's changes from the first
    // one it had not acknowledged on, unacknowledged: it gets what it asks for, and the writer
    // waits for it. Under the matched-readers mutex. Whether the reader was one that left.
    bool resumeLeft(ReaderProxy& proxy, bool loaded);

    RTPSTaskScheduler* const m_scheduler;
    MessageComposer* const m_composer;
    const bool m_pushMode;
    const uint32_t m_heartbeatPeriod;          // ms
    const uint32_t m_nackResponseDelay;        // ms
    const uint32_t m_nackSuppressionDuration;  // ms
    const int32_t m_multicastingMode;
    const uint16_t m_userMulticastPort;

    std::recursive_mutex m_matchedMutex;
    std::vector<std::unique_ptr<ReaderProxy>> m_matched;  // in matching order
    // Readers without a proxy: matched ones none could be made for, and ones that left; under
    // the matched-readers mutex.
    AbsentReaders m_absent;
    // Changes a writing thread stored while the matched-readers mutex was held elsewhere.
    StoredChanges m_stored;
    std::atomic<bool> m_unsentPending{false};
    // The send role (drain): one thread at a time builds and sends the writer's passes, so
    // that one pass's datagrams, on every socket, have left before the next pass is built.
    std::atomic<bool> m_sending{false};
    // A task pass asked for while another thread held the send role.
    std::atomic<bool> m_taskPassWanted{false};
    // Scratch lists a pass reuses, so that a write allocates none: the sockets to flush (the
    // send role's holder's), and the readers sent to and one reader's unsent entries (under the
    // matched-readers mutex).
    Sockets m_held;
    std::vector<bool> m_sentTo;
    // The HEARTBEATs of a pass that go to groups, one a group; under the matched-readers mutex.
    struct GroupBeat {
        RTPSOutSocket* socket;
        SequenceNumber_t first;
        SequenceNumber_t last;
    };
    std::vector<GroupBeat> m_groupBeats;
    std::vector<ChangeForReader*> m_unsent;
    // What a pass sent to each group; under the matched-readers mutex.
    GroupSent m_groupSent;
    std::atomic<uint32_t> m_taskId{0};
    // A write woke the task, or set it due for a stream's tail, and its pass has not begun: the
    // writes after it need not do so again (each takes the scheduler's mutex). Raised by exchange
    // and cleared by exchange as the pass begins, so a write that finds it raised has stored its
    // change before the pass looks.
    std::atomic<bool> m_taskWoken{false};
    std::atomic<uint64_t> m_nextToken{1};
    // Set by a writer that waits for room and by an ACKNACK with a full set: the task's next
    // pass sends every reader with unacknowledged changes a HEARTBEAT.
    std::atomic<bool> m_heartbeatWanted{false};
    // An ACKNACK freed only a batch of the delivered withdrawn changes, or none amid a running
    // stream: the writing thread after its send and the task free the rest a batch at a time.
    // Room never waits for them: a full history frees delivered changes itself (makeRoom).
    std::atomic<bool> m_releasePending{false};
    // When the task frees what an ACKNACK left, unless writes have freed it by then.
    static constexpr uint64_t kReleaseDelayMks = 2000;
    // A change the reliable readers let go stays because a best-effort reader has not been sent
    // it yet: the pass that sends to such a reader has the release run after it.
    std::atomic<bool> m_bestEffortOwed{false};
    // Changes sent since the last HEARTBEAT that went with data; under the matched-readers mutex.
    size_t m_sentSinceHeartbeat = 0;
    // While a reader has not acknowledged everything, a HEARTBEAT follows the last data after
    // kFirstHeartbeatPaceMks, then at twice the interval each time nothing was acknowledged, up
    // to kMaxHeartbeatPaceMks (nor more than the period): a reader that does not answer may only
    // not know this writer yet, its discovery delayed by loss, and once it does the stream must
    // not wait seconds for the next HEARTBEAT.
    static constexpr uint64_t kFirstHeartbeatPaceMks = 2000;
    static constexpr uint64_t kMaxHeartbeatPaceMks = 100000;
    // Each reader keeps its own pace (ReaderProxy::heartbeatPace), reset by its ACKNACKs that
    // acknowledge something new: with one pace for all, every reader that answered brought
    // HEARTBEATs every 2 ms to all those that cannot answer yet. This is the shortest of them as
    // the last pass left it (µs), for the stream's quiet time.
    std::atomic<uint64_t> m_heartbeatPace{kFirstHeartbeatPaceMks};
    // Scheduler time of the last HEARTBEAT, or of the last pass that found no reader waiting
    // for one; under the matched-readers mutex.
    uint64_t m_lastHeartbeatMks = 0;
    std::atomic<uint32_t> m_heartbeatCount{0};
    // The writing threads' stream batch.
    StreamBatch m_batch;
    // More than one reader is matched, as the last pass found: a lone write's datagram wakes
    // each of them, and the batch looks harder at whether a write is really a lone one.
    std::atomic<bool> m_fanOut{false};

    BusyCount m_ackBusy;
    BusyCount m_taskBusy;
    BusyCount m_removalBusy;

    // addChange and waitForRoom sleep on m_ackWake while the history is full; acknowledgements,
    // removed readers and stop bump the word (its value is their generation) under m_ackMutex,
    // and wake the sleepers after its unlock, so that a woken writer finds the mutex free.
    std::mutex m_ackMutex;
    vexa::OsWakeWord m_ackWake;
    unsigned m_ackSleepers = 0;
};

}  // namespace RTPS
