#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rtps/history/NodeArena.h"
#include "rtps/wire/FragmentNumberSet.h"
#include "rtps/wire/Guid.h"
#include "rtps/wire/ReceivedCount.h"
#include "rtps/wire/SequenceNumber.h"
#include "rtps/writer/ChangeForReader.h"

namespace RTPS {

class RTPSOutSocket;
class StatefulWriter;

// A stateful writer's record of one matched remote reader: where to send to it and, for every
// change of the writer's history, what this reader has been sent, has requested or has
// acknowledged, and whether the change is still relevant for it.
//
// Entries are kept in sequence-number order and addressed by absolute indexes: the list is a
// deque whose front has index `base`, so indexes stay valid when entries of removed changes are
// pruned from the front. An entry whose change was removed keeps only its sequence number
// until it reaches the front; it is then acknowledged, and its change is never touched again.
//
// Every operation takes the proxy's recursive mutex for its whole work, except the flag reads
// and checkAcknowledged, which reads an atomic copy of the acknowledged boundary. The writer calls
// them with its matched-readers mutex held, which is what keeps the proxy alive; never the other
// way round. The proxy calls nothing outside itself but the history's loan counts and the logger.
//
// A best-effort reader never acknowledges: what has gone out to it counts as acknowledged at
// once, it gets no HEARTBEAT, and the writer waits for no acknowledgement from it (isReliable);
// a change stays in the writer's history only until it has gone out to it.
class ReaderProxy {
public:
    // Takes over one use of `unicast` (MessageComposer::getSocket), released when it goes.
    ReaderProxy(StatefulWriter* writer, GUID_t const& reader, RTPSOutSocket* unicast, bool flag,
                bool reliable = true);
    // Destroys every entry, giving back each entry's loan; the changes stay with the history.
    ~ReaderProxy();

    ReaderProxy(ReaderProxy const&) = delete;
    ReaderProxy& operator=(ReaderProxy const&) = delete;

    StatefulWriter* getWriter() const { return m_writer; }
    GUID_t const& getReaderGUID() const { return m_readerGUID; }
    RTPSOutSocket* getUnicastSocket() const { return m_unicastSocket; }
    RTPSOutSocket* getMulticastSocket() const { return m_multicastSocket.load(); }
    // Takes over one use of the socket (MessageComposer::getSocket); the one it replaces is
    // released. The proxy releases its sockets when it goes.
    void setMulticastSocket(RTPSOutSocket* socket);
    // The discovery flag the proxy was made with (the reader expects inline QoS); not read.
    bool getFlag() const { return m_flag; }
    // Whether the reader acknowledges (its reliability is RELIABLE); only such readers hold
    // changes back.
    bool isReliable() const { return m_reliable; }

    // Scratch mark of the writer's matching sweep; touched under the matched-readers mutex.
    bool seen = false;

    // Appends an entry for the change (taking one loan on it from the history, or adopting one
    // the caller took with `loaned`); null, with no loan taken or adopted, when its sequence
    // number is not above the last entry's, so that a change reaches a proxy once. The entry
    // stays where it is until it leaves the proxy.
    ChangeForReader* addChange(HistoryCache* history, CacheChange* change,
                               ChangeForReaderStatusKind status, bool relevant,
                               bool loaned = false);

    // The reader is to hear of every number from `first` on: numbers the writer no longer holds
    // when an entry is added go with that entry as a GAP (see ChangeForReader::gapFrom). Called
    // before the first entry (from 1) of a reader that gets the history, and of a new one that
    // does not.
    void coverFrom(SequenceNumber_t const& first);
    // A new reader that gets no history is owed the numbers from `first` on: one below it that
    // it asks for is answered with a GAP, also before its first entry.
    void owedOnlyFrom(SequenceNumber_t const& first);
    // With no entry yet and owed only from a number above 1: that number, the end of a GAP
    // that tells the reader of all before it; null otherwise.
    SequenceNumber_t unownedEnd();
    // A reader matched again lacks the numbers from `from` up to `next` and the history holds
    // none of them: no entry would tell it. Until it acknowledges `next` its range is empty at
    // `next` (the HEARTBEAT tells it everything before is gone) and it owes those numbers.
    // Nothing when the proxy has entries: the first one's HEARTBEAT tells it. Either way what it
    // asks for below `next` and the proxy does not hold is lost to it: never a GAP (the reader
    // takes a GAP's numbers for ones it was not due), the HEARTBEAT's range tells it.
    void goneBelow(SequenceNumber_t const& from, SequenceNumber_t const& next);
    // Whether the reader asked for numbers goneBelow gave up since the last call: a HEARTBEAT
    // is its answer.
    bool takeAskedGivenUp() { return m_askedGivenUp.exchange(false); }

    // Every UNSENT entry, now UNDERWAY, in order; empty at once when nothing is unsent.
    std::vector<ChangeForReader*> unsent_changes();
    // The same into `out` (cleared first), so that a caller's list keeps its room.
    void unsent_changes(std::vector<ChangeForReader*>& out);
    // Every REQUESTED entry, now UNDERWAY, in order.
    std::vector<ChangeForReader*> requested_changes();
    // The entries become UNACKNOWLEDGED; heartbeats go to this reader from now on. For a
    // best-effort reader they become ACKNOWLEDGED instead.
    void unacked_changes_set(std::vector<ChangeForReader*> const& entries);
    void unacked_changes_set(ChangeForReader* entry);
    // Everything below base is acknowledged. Returns whether every entry now is.
    bool acked_changes_set(SequenceNumber_t const& base);
    // The named entries become REQUESTED. An acknowledged entry asked for again is not
    // acknowledged any more, nor are those after it. A number below the last entry's that
    // the proxy does not hold will never come: the whole hole around it (up to the next entry)
    // is kept for a GAP (takeUnheld).
    void requested_changes_set(std::vector<SequenceNumber_t> const& requested);
    // A range of numbers: from `first` up to (not including) `end`.
    using Range = std::pair<SequenceNumber_t, SequenceNumber_t>;
    // The holes asked for, in order, overlapping ones joined; the proxy forgets them.
    void takeUnheld(std::vector<Range>& out);
    // The change will never go to this reader as data (a GAP tells it instead).
    void setIrrelevant(SequenceNumber_t const& sn);
    // The writer removed the change from its history: the entry gives back its loan and
    // forgets the change; removed entries at the front leave the list.
    void removeChange(SequenceNumber_t const& sn);
    // The same for the first `count` numbers under one hold of the mutex; the loans the
    // entries held from `history` are listed in `loaned` for the caller to end.
    void removeChanges(SequenceNumber_t const* numbers, size_t count, HistoryCache const* history,
                       std::vector<CacheChange*>& loaned);
    // First and last sequence number the reader is to hear of: the first relevant entry's
    // (or the first of the numbers before it that go as its GAP) and the last entry's; both
    // {0, 0} when nothing is relevant and nothing unacknowledged; an empty range at goneBelow's
    // number while it stands, or past the entries when none of those unacknowledged is relevant.
    void getRelevantRange(SequenceNumber_t& first, SequenceNumber_t& last);
    // Whether the reader has acknowledged sn; read without the mutex.
    bool checkAcknowledged(SequenceNumber_t const& sn);
    // The first number the reader has not acknowledged, or `next` when it owes nothing; read
    // without the mutex.
    SequenceNumber_t firstOwed(SequenceNumber_t const& next) const;

    // Fragment states of an entry (from 0): UNACKNOWLEDGED when the entry has no such
    // fragment; a store to a missing fragment does nothing.
    ChangeForReaderStatusKind getFragmentStatus(ChangeForReader* entry, uint32_t index);
    void setFragmentStatus(ChangeForReader* entry, uint32_t index,
                           ChangeForReaderStatusKind status);
    // A NACK_FRAG: the change is REQUESTED, and of its fragments only those named (by this
    // and any other NACK_FRAG before the repair goes) are; an ACKNACK alone asks for all.
    void setFragmentsRequested(SequenceNumber_t const& sn, FragmentNumberSet const& set);
    // The repair of the entry went: an ACKNACK alone asks for all of it again.
    void fragmentsAnswered(ChangeForReader* entry);

    // Changes sent while NACKs are suppressed: kept under a token until the suppression ends,
    // when those still UNDERWAY become UNACKNOWLEDGED. False when the token is unknown.
    void holdSuppressed(uint64_t token, std::vector<SequenceNumber_t> sent);
    bool releaseSuppressed(uint64_t token);

    // Flags, read without the mutex.
    bool hasUnsent() const { return m_unsentPending.load(); }
    // Data has gone out to the reader (unsent_changes handed over an entry).
    bool hasSentData() const { return m_dataSent.load(); }
    bool hasUnacknowledged() const { return m_unackedPresent.load(); }
    bool isAllAcknowledged() const { return m_allAcked.load(); }

    // Sets the deferred-answer mark; true when it was clear (a task is to be scheduled).
    bool markDeferredPending() { return !m_deferredPending.exchange(true); }
    void clearDeferredPending() { m_deferredPending = false; }
    // Set when the reader's preemptive ACKNACK got its HEARTBEAT: the reader's next request is
    // for what it missed before it knew this writer and is served without the repair delay.
    void repairNextAtOnce() { m_repairAtOnce = true; }
    bool takeRepairAtOnce() { return m_repairAtOnce.exchange(false); }

    // The next heartbeat count: the writer's next one (the stored one + 1 without a writer),
    // stored back.
    uint32_t nextHeartbeatCount();
    // Takes the count when it is newer than the last one (serial-number order, so counts may
    // wrap); false for a stale count.
    bool acceptAckNackCount(uint32_t count);
    bool acceptNackFragCount(uint32_t count);

    // The reader's own HEARTBEAT pace (µs) and the scheduler time from which its next paced
    // HEARTBEAT is due: one reader's answers leave another's unanswered ones to stretch. Under
    // the writer's matched-readers mutex.
    uint64_t heartbeatPace() const { return m_heartbeatPace; }
    void setHeartbeatPace(uint64_t pace) { m_heartbeatPace = pace; }
    uint64_t heartbeatDue() const { return m_heartbeatDue; }
    void setHeartbeatDue(uint64_t due) { m_heartbeatDue = due; }

    // Entries held, removed ones at the front excepted.
    size_t entryCount();

private:
    uint64_t end() const { return m_base + m_changes.size(); }
    ChangeForReader* at(uint64_t index) { return &m_changes[index - m_base]; }
    // Index of the entry with that number at or after `from`, or end().
    uint64_t find(SequenceNumber_t const& sn, uint64_t from) const;
    void setIrrelevantAt(uint64_t index);
    // removeChange under the mutex; with `loaned`, loans from `history` are handed over.
    void removeLocked(SequenceNumber_t const& sn, HistoryCache const* history,
                      std::vector<CacheChange*>* loaned);
    void dropRemovedFront();
    // Whether an entry from index i on is unacknowledged; stops at the first one. Under the
    // mutex.
    bool unackedFrom(uint64_t i);
    // A best-effort reader's entry that went out: acknowledged, the boundary moved past it.
    void sentToBestEffort(ChangeForReader* entry);
    // Copies the first unacknowledged number to m_owedFrom; under the mutex, by every operation
    // that moves m_firstNotAcked or the ends of the list.
    void publishAcked();

    StatefulWriter* const m_writer;
    const GUID_t m_readerGUID;
    RTPSOutSocket* const m_unicastSocket;
    std::atomic<RTPSOutSocket*> m_multicastSocket{nullptr};
    const bool m_flag;
    const bool m_reliable;

    std::recursive_mutex m_mutex;
    // The deque's blocks: those freed at the front serve the back again, up to the most the
    // proxy ever held (at most the arena's swing), so a stream allocates none.
    NodeArena m_blocks;
    // By value, made in place: a write allocates no entry of its own. The deque keeps an
    // entry's address while others are added at the back or leave at the front.
    std::deque<ChangeForReader, BlockAllocator<ChangeForReader>> m_changes{
        BlockAllocator<ChangeForReader>(&m_blocks)};
    uint64_t m_base = 0;  // index of the front entry
    // Never below m_base.
    uint64_t m_firstUnsent = 0;
    uint64_t m_firstNotAcked = 0;
    uint64_t m_firstRelevant = 0;
    // The lowest entry asked for since requested_changes last looked (kNoneRequested: none), so
    // that answering an ACKNACK does not walk every entry the reader owes.
    static constexpr uint64_t kNoneRequested = UINT64_MAX;
    uint64_t m_firstRequested = kNoneRequested;
    uint32_t m_heartbeatCount = 0;
    uint64_t m_heartbeatPace = 0;
    uint64_t m_heartbeatDue = 0;
    ReceivedCount m_ackNackCount;
    ReceivedCount m_nackFragCount;
    std::map<uint64_t, std::vector<SequenceNumber_t>> m_suppressed;
    // The number after the last entry added; null until the first one (or coverFrom).
    SequenceNumber_t m_nextNumber = SEQUENCENUMBER_NULL;
    // owedOnlyFrom's number; null: owed what its entries and coverFrom say.
    SequenceNumber_t m_firstOwed = SEQUENCENUMBER_NULL;
    // goneBelow's number until the reader acknowledges it or an entry comes; null: none.
    SequenceNumber_t m_goneBelow = SEQUENCENUMBER_NULL;
    SequenceNumber_t m_goneFrom = SEQUENCENUMBER_NULL;
    // goneBelow's number (or the first entry's, when lower) for good: what is not held below it
    // was given up while the reader was away; null: not a proxy made again.
    SequenceNumber_t m_givenUpBelow = SEQUENCENUMBER_NULL;
    std::atomic<bool> m_askedGivenUp{false};
    // Asked for and not held, awaiting their GAP; at most kMaxUnheld (a reader asks again).
    static constexpr size_t kMaxUnheld = 1024;
    std::vector<Range> m_unheld;

    std::atomic<bool> m_unsentPending{true};
    std::atomic<bool> m_dataSent{false};
    std::atomic<bool> m_unackedPresent{false};
    std::atomic<bool> m_allAcked{true};
    // The number of the first unacknowledged entry in sequence-number order (INT64_MAX: none).
    std::atomic<int64_t> m_owedFrom{INT64_MAX};
    std::atomic<bool> m_deferredPending{false};
    std::atomic<bool> m_repairAtOnce{false};
};

}  // namespace RTPS
