#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rtps/reader/ReaderImpl.h"
#include "rtps/reader/WriterProxy.h"
#include "rtps/writer/BusyCount.h"

namespace RTPS {

class MessageComposer;

// The reliable reader: one WriterProxy per matched remote writer. It takes a change only from a
// matched writer and only once, and stores each writer's changes in the writer's order (a
// change that overtook a missing one waits in the proxy; the discovery readers, which hand
// their changes on, take them as they come). It answers HEARTBEATs with ACKNACK (and NACK_FRAG for
// samples whose fragments are incomplete) after the participant's response delay, applies GAPs, and
// waitForHistoricalData waits until every matched writer has delivered the history it announced
// first.
//
// Its work lives in rooms, a file each; each says at its top what it owns and what guards it:
//   StatefulReader.cpp            its life: construction, stop, destruction
//   StatefulReaderMatching.cpp    the proxies: made, resumed, taken out; what a deleted writer's
//                                 proxy held; the ACKNACK of matching
//   StatefulReaderIntake.cpp      a change offered to its writer's proxy, stored in the
//                                 writer's order; losses reported
//   StatefulReaderHeartbeat.cpp   HEARTBEAT, GAP, the answer (task 1), what it acknowledges
//                                 and asks for while the history fills, and the repeats of
//                                 the ACKNACK of matching
//   StatefulReaderHistorical.cpp  waitForHistoricalData and what wakes it; liveOwes
//
// The answer runs as task 1 on the participant's scheduler; its row carries the writer's GUID,
// and the task looks the proxy up when it runs, so removing a writer destroys its proxy at
// once. Task 1 also repeats the ACKNACK of matching (its first argument the repeat number).
// stop removes the reader's rows and waits for a running one.
//
// Lock order: the history loader's DSVC mutex (liveOwes) before the proxies mutex, which also
// guards every proxy (a proxy is called only under it), before the delivery mutex (a leaf,
// taken only to move the delivery generation); the loader is never called under the proxies
// mutex. The scheduler's addTask and runWithin are called under the proxies mutex (they never
// wait); removeTask(object), the composer's sends, the participant and the communication
// object are called with none of them held. The pending mutex of the base is never held
// together with these.
class StatefulReader : public ReaderImpl {
public:
    StatefulReader(Participant* participant, EndpointConfig const* config,
                   vexa::dds::SubscriptionBuiltinTopicData const* description, void* userData,
                   CommunicationObject* communicationObject, COMMUNICATION_MODE mode,
                   ReassemblyLimits const* limits = nullptr);
    // Stops a reader still running; destroys the proxies.
    ~StatefulReader() override;

    // Takes no more changes, waits for the receive path, the answer task and removals, and
    // removes the reader's scheduler rows. Never call it from the reader's own task.
    void stop() override;
    // True when the history the reader is owed has arrived: every matched writer has delivered
    // what its first HEARTBEAT here announced (WriterProxy::historyDelivered), and, while the
    // reader loads stored samples,
    // every server has paused with what it stored in the history; false at the time-out or
    // when the reader stops. What writers write later does not hold it up.
    bool waitForHistoricalData(vexa::dds::Duration_t limit) override;
    CacheChange* addChange(CacheChange* change) override;
    void heatrbeat(HeartbeatData* heartbeat) override;
    bool gap(GapData* gap) override;
    void checkMatchedWriters(std::vector<WriterProxyInfo*> writers) override;
    void checkMatchedWriter(DiscoveredWriterData const* data) override;
    void removeMatchedWriters(GUID_t remote) override;
    bool checkLast(GUID_t& writer, SequenceNumber_t sn) override;
    void setLast(GUID_t& writer, SequenceNumber_t sn) override;

    // Adds a proxy for the writer unless one exists (or the reader is stopped); its ACKNACKs go
    // to the writer's first unicast locator. True when it was added.
    bool matched_writer_add(GUID_t const& writer, Locator_t const* unicast);
    // A remote built-in writer found by participant discovery: a proxy to its first unicast
    // locator, whatever its description.
    bool matchedWriterAdd(WriterProxyInfo const& writer) override;
    // Destroys the writer's proxy and drops its pending samples.
    void matched_writer_remove(GUID_t const& writer);
    bool matched_writer_lookup(GUID_t const& writer);
    size_t matchedWriterCount();
    // Whether that writer has delivered everything it announced; true when it is not matched.
    bool writerDelivered(GUID_t const& writer);

    // Task 1: the answer to the HEARTBEATs of one writer.
    void deferredWorker(GUID_t const& writer);
    // Task 1 with a repeat number (from 1): the ACKNACK of matching once more while the writer
    // has not been heard, at growing intervals from kFirstMatchingRepeatMs, kMatchingRepeats
    // times at most; either side's single loss then costs milliseconds.
    static constexpr uint64_t kFirstMatchingRepeatMs = 20;
    static constexpr unsigned kMatchingRepeats = 5;
    void repeatMatchingAckNack(GUID_t const& writer, unsigned repeat);
    static void deferredTask(void* object, void* a1, uint64_t a2, uint64_t a3);

    // Wakes waitForHistoricalData (a proxy became delivered, or loading ended); called after
    // the change, with no lock or the proxies mutex held. Takes no lock while nobody waits.
    void reportAllDelivered();

    // The count of the next ACKNACK, from one counter for all proxies: a proxy made again for a
    // writer (its participant was lost and heard again) goes on above what its predecessor
    // sent, where the writer still looks for a higher count.
    uint32_t nextAckNackCount() { return ++m_ackNackCount; }

protected:
    void historicalLoadingEnded() override;
    void historicalProgress() override { reportAllDelivered(); }
    // Answers that stopped (acksStop) go on once the history is down to a quarter of its
    // reserve: every writer is answered at once, on the calling thread, not at its next
    // HEARTBEAT. Called by deleteChange with none of the reader's mutexes held.
    void roomMade(size_t held) override;
    // The writer's proxy has one of those numbers announced and not yet done. Takes the
    // proxies mutex: the loader calls it under its DSVC mutex, which comes first.
    bool liveOwes(GUID_t const& writer, SequenceNumber_t first, SequenceNumber_t last) override;

private:
    // Answers go out ahead of data.
    static constexpr int ANSWER_PRIORITY = 0x7FFFFFFF;

    WriterProxy* findProxy(GUID_t const& writer);  // under the proxies mutex
    // Whether answers to the writer stop at the first change the user has not taken from the
    // history (`first`, SEQUENCENUMBER_UNKNOWN when it holds none of the writer's) and ask for
    // no repairs: while the history holds more than quietSize. So a writer stops at its own
    // limit while the user falls behind, instead of filling the history until it drops what
    // comes; a history that holds a receive batch or so acknowledges everything stored, at once.
    // A stop is marked for roomMade.
    bool acksStop(GUID_t const& writer, SequenceNumber_t& first);
    // What the history takes above its reserve (historyRoom), at least 1: answers acknowledge
    // everything stored while the history holds no more, and what they acknowledged that the
    // user had not taken then fits above the reserve, if the writer's own limit is no more
    // than the reserve.
    size_t quietSize() const { return std::max<size_t>(1, historyRoom() - getHistoryReserve()); }
    // Schedules that repeat of the ACKNACK of matching; under the proxies mutex.
    void scheduleMatchingRepeat(GUID_t const& writer, unsigned repeat);
    // The end of addChange, with no lock held, once the complete change (owned by `made` when
    // it was assembled) was offered to the writer's proxy: the change kept, or null.
    CacheChange* settleOffer(CacheChange* complete, std::unique_ptr<CacheChange> made,
                             GUID_t const& writer, SequenceNumber_t sn, WriterProxy::Offer offer,
                             uint64_t turn);
    // With the delivery turn of the writer's proxy: ends the store of `sn` (settled: kept or
    // dropped for good) and stores the held changes that are due after it, until none is.
    // Called with no lock held.
    void deliverDue(GUID_t const& writer, uint64_t turn, SequenceNumber_t sn, bool settled);
    // Keeps a change taken from a proxy, freeing it unless kept; whether its number is settled.
    bool keepHeld(CacheChange* change);
    // Stores a held change whose turn a HEARTBEAT or GAP gave (null: none), and what follows.
    void deliverHeld(GUID_t const& writer, CacheChange* due, uint64_t turn, SequenceNumber_t sn);
    // Under the proxies mutex. A proxy made again for a writer that left (its participant's
    // lease lapsed and it was heard again) starts where the one before it stopped: the reader
    // asks only for what it has not got, and takes nothing twice.
    std::unique_ptr<WriterProxy> makeProxy(GUID_t const& writer, Locator_t const* unicast);
    // A user reader remembers where the proxy of a writer that leaves stopped; under the
    // proxies mutex.
    void rememberLeft(WriterProxy& proxy);
    // What the proxies of writers that went leave behind: the changes they held, to be stored,
    // and the numbers announced that never came.
    struct Released {
        std::vector<std::unique_ptr<CacheChange>> changes;
        uint64_t lost = 0;
    };
    // Under the proxies mutex, for the proxy of a writer that was deleted: a user reader takes
    // over what it held and counts what it missed (WriterProxy::writerGone).
    void letGo(WriterProxy& proxy, Released& released);
    // With no lock held: stores the released changes (those a full history cannot take are
    // lost too) and reports the losses.
    void settleReleased(Released& released);
    // Tells the user how many changes of the writer the reader will never get; with no lock
    // held.
    void reportLost(uint64_t count);
    bool everyWriterDelivered();

    MessageComposer* const m_composer;
    const uint32_t m_responseDelayMs;

    std::mutex m_proxiesMutex;
    std::vector<std::unique_ptr<WriterProxy>> m_proxies;  // in matching order
    // Writers that left and the first number each proxy had not got, oldest first, at most
    // kLeftKept; under the proxies mutex. Endpoint ids are never reused, so a writer found here
    // is the one that left.
    static constexpr size_t kLeftKept = 256;
    std::vector<std::pair<GUID_t, uint64_t>> m_left;
    // An answer stopped (acksStop); roomMade answers the writers once the history is down to
    // quietSize.
    std::atomic<bool> m_acksStopped{false};
    std::atomic<uint32_t> m_ackNackCount{0};
    // NACK_FRAG counts, one stream for all the reader's NACK_FRAGs as for its ACKNACKs: a
    // writer takes a NACK_FRAG only above the last count it took from this reader, whichever
    // sample it names.
    std::atomic<uint32_t> m_nackFragCount{0};

    BusyCount m_receiveBusy;
    BusyCount m_workerBusy;
    BusyCount m_removalBusy;
    BusyCount m_waiters;

    std::mutex m_deliveryMutex;
    std::condition_variable m_deliveryCv;
    uint64_t m_deliveryGeneration = 0;
    bool m_stopped = false;  // under the delivery mutex
};

}  // namespace RTPS
