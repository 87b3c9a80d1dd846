#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "rtps/reader/ReaderImpl.h"
#include "rtps/writer/BusyCount.h"

namespace RTPS {

// The best-effort reader: it keeps, per writer, the highest sequence number it accepted and
// drops anything not above it (the SPDP reader takes repeated announcements). It sends nothing
// back; a HEARTBEAT only tells it that the writer is alive.
//
// A user reader takes data only from the writers it is matched with, and its table has one
// entry per matched writer, made at the match and dropped at the unmatch, so what remote
// peers send cannot grow it. A built-in reader's table has an entry per writer it took from.
//
// A user reader counts as lost every number of a matched writer that it skips over: those
// between the last number it took and the next one it takes, save those the writer declared
// irrelevant by a GAP. Numbers before the first one it takes from a writer are not its loss (it
// came late). The count goes to the communication object after the table's mutex is released.
//
// A writer that announced its departure stays in the table, leaving, for DEPARTURE_LINGER_MKS:
// it sent everything before the announcement, but that came on the user-data road, whose
// datagrams the announcement on the discovery road can overtake on their way through the
// sockets, the transport's threads and the parser's queue; the reader still takes them. The
// entry goes at the first use of the table past that time, or at once when the writer is lost
// otherwise (lease, participant removed). A writer lost to its lease sends nothing more.
//
// The last-sequence table has its own mutex (a leaf): it is written on the parser thread and
// by matching, and pruned when a writer or participant goes.
class StatelessReader : public ReaderImpl {
public:
    StatelessReader(Participant* participant, EndpointConfig const* config,
                    vexa::dds::SubscriptionBuiltinTopicData const* description, void* userData,
                    CommunicationObject* communicationObject, COMMUNICATION_MODE mode,
                    ReassemblyLimits const* limits = nullptr);
    ~StatelessReader() override;

    // Takes no more changes and waits until the receive path has left.
    void stop() override;
    // Nothing to wait for: true.
    bool waitForHistoricalData(vexa::dds::Duration_t limit) override;
    CacheChange* addChange(CacheChange* change) override;
    void heatrbeat(HeartbeatData* heartbeat) override;
    // A matched writer's GAP: its numbers are passed over without counting them lost; numbers
    // before it that never came are lost. False when the writer is not matched.
    bool gap(GapData* gap) override;
    // The writers given are the matched ones from now on.
    void checkMatchedWriters(std::vector<WriterProxyInfo*> writers) override;
    // Matches or unmatches the writer by its description.
    void checkMatchedWriter(DiscoveredWriterData const* data) override;
    // Forgets the writer's (or the participant's writers') last sequence numbers and drops
    // their pending samples.
    void removeMatchedWriters(GUID_t remote) override;
    // The writer (or the participant's writers) leaves: its data is still taken for
    // DEPARTURE_LINGER_MKS, then it is dropped as by removeMatchedWriters.
    void removeDepartedWriters(GUID_t remote) override;
    // True when sn is above the writer's last accepted number; a writer without an entry
    // passes only for a built-in reader.
    bool checkLast(GUID_t& writer, SequenceNumber_t sn) override;
    // Raises the writer's entry to sn; a built-in reader makes one when there is none.
    void setLast(GUID_t& writer, SequenceNumber_t sn) override;

    // Matched and leaving writers.
    size_t knownWriterCount();

private:
    struct Last {
        GUID_t writer;
        SequenceNumber_t sn;
        bool taken;                 // sn is a number taken from the writer
        uint64_t leavingUntil = 0;  // nowMks() when a departed writer goes; 0 while matched
    };

    bool isSpdpReader() const;
    // Raises the writer's entry to sn; returns how many numbers of a matched writer were skipped
    // on the way (none for a built-in reader or a writer's first number).
    uint64_t advance(GUID_t const& writer, SequenceNumber_t sn);
    // Hands a count of lost numbers to the communication object; not under the table's mutex.
    void reportLost(uint64_t count);
    // Matching decides who may send: true for user readers.
    bool takesMatchedOnly() const;
    void unmatch(std::vector<GUID_t> const& writers);
    // Drops the leaving writers whose time is up (their pending samples too).
    void expireLeaving();
    void countLeavingLocked();

    BusyCount m_receiveBusy;
    std::mutex m_lastMutex;
    std::vector<Last> m_last;  // in order of first acceptance
    // Leaving entries in m_last: written under its mutex, read without it to skip the clock.
    std::atomic<size_t> m_leaving{0};
};

}  // namespace RTPS
