#include "rtps/writer/StatefulWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "FakeParticipant.h"
#include "LogCapture.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/writer/ChangeHandle.h"

using namespace RTPS;

namespace {

constexpr uint8_t USER_WRITER_NO_KEY = 0x03;

GUID_t statefulWriterGuid(uint8_t kind = USER_WRITER_NO_KEY, uint8_t key = 0x22) {
    GUID_t g{};
    const uint8_t prefix[12] = {0xAA, 0xAA, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6};
    std::memcpy(g.guidPrefix, prefix, 12);
    g.entityId = EntityId_t{{0, 0, key}, kind};
    return g;
}

GUID_t readerGuid(uint8_t n, uint8_t participant = 1) {
    GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.guidPrefix[1] = 0xAA;
    g.guidPrefix[2] = participant;
    g.entityId = EntityId_t{{0, 0, n}, 0x04};
    return g;
}

Locator_t readerLocator(uint8_t n) {
    Locator_t l{LOCATOR_KIND_UDPv4, 7500u + n, {}};
    l.address[12] = 127;
    l.address[15] = 1;
    return l;
}

struct WriterOptions {
    uint8_t kind = USER_WRITER_NO_KEY;
    uint8_t key = 0x22;
    uint32_t historyReserve = 0;
    vexa::dds::DurabilityQosPolicyKind durability = vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS;
    vexa::dds::Duration_t maxBlocking{0, 100000000u};
    uint32_t topicKind = TOPIC_KIND_NO_KEY;
};

// Larger than a change keeps in itself, so that each write takes a pool block whose return
// the tests can see.
struct Payload {
    explicit Payload(uint8_t fill, size_t n = RTPS::CacheChange::SMALL_PAYLOAD + 16)
        : bytes(n, fill) {
        info.data = bytes.data();
        info.length = bytes.size();
        info.statusFlags = SAMPLE_ALIVE;
        info.sourceTimestamp = vexa::dds::TIME_INVALID;
    }
    std::vector<uint8_t> bytes;
    SampleInfo info{};
};

class StatefulWriterTest : public ::testing::Test {
protected:
    void make(FakeParticipant::Settings const& s = FakeParticipant::Settings(),
              WriterOptions const& o = WriterOptions()) {
        TearDown();  // a writer never outlives its participant
        participant.reset(new FakeParticipant(s));
        traffic.reset(new TrafficReader(participant->transport));
        EndpointConfig config{};
        config.guid = statefulWriterGuid(o.kind, o.key);
        config.topicKind = o.topicKind;
        config.reliabilityLevel = RELIABILITY_RELIABLE;
        config.unicastLocator = _LOCATOR_INVALID;
        config.multicastLocator = _LOCATOR_INVALID;
        config.historyReserve = o.historyReserve;
        publication.topic_name = "T";
        publication.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
        publication.reliability.max_blocking_time = o.maxBlocking;
        publication.durability.kind = o.durability;
        writer.reset(new StatefulWriter(participant.get(), &config, &publication, 0));
    }

    void TearDown() override {
        writer.reset();
        participant.reset();
    }

    // A started writer matched with one reader whose first traffic was read; the reader's index.
    size_t startedWithOneReader(WriterOptions const& o = WriterOptions()) {
        make(FakeParticipant::Settings(), o);
        writer->start();
        participant->settle();
        const size_t r = match(1);
        participant->settle();
        traffic->next(r);
        return r;
    }

    // A started writer (HEARTBEAT period 10 s) matched with one reader, which it sent one change
    // that is not acknowledged yet; the reader's index. Its traffic is left to read.
    size_t startedWithOneUnacknowledgedChange(WriterOptions const& o = WriterOptions(),
                                              int nackSuppressionMs = 0) {
        FakeParticipant::Settings s;
        s.heartbeatMs = 10000;
        s.nackSuppressionMs = nackSuppressionMs;
        make(s, o);
        writer->start();
        participant->settle();
        const size_t r = match(1);
        participant->settle();
        write();
        participant->settle();
        return r;
    }

    // A started VOLATILE writer whose one reader acknowledged change 1 of 1 .. 3 and was then
    // lost with its participant; change 4 came after. The handles of changes 1 .. 4.
    std::vector<int64_t> lostAfterAcknowledgingOne() {
        WriterOptions o;
        o.durability = vexa::dds::VOLATILE_DURABILITY_QOS;
        const size_t r = startedWithOneReader(o);
        std::vector<int64_t> handles;
        for (uint8_t i = 1; i <= 3; ++i) {
            participant->clock->advance(1000);
            handles.push_back(write(i));
        }
        traffic->next(r);
        acknack(1, 2, {}, 1);
        GUID_t participantOf1 = readerGuid(1);
        participantOf1.entityId = _ENTITYID_PARTICIPANT;
        writer->removeMatchedReaders(participantOf1);
        participant->clock->advance(1000);
        handles.push_back(write(4));
        participant->settle();
        return handles;
    }

    // A matched reader; the sender index of its socket is the order of matching.
    size_t match(uint8_t n,
                 vexa::dds::DurabilityQosPolicyKind durability = vexa::dds::VOLATILE_DURABILITY_QOS,
                 vexa::dds::OctetSeq userData = {}) {
        vexa::dds::SubscriptionBuiltinTopicData sub;
        sub.topic_name = "T";
        sub.durability.kind = durability;
        sub.user_data.value = userData;
        participant->knowReader(readerGuid(n), sub);
        Locator_t l = readerLocator(n);
        writer->matched_reader_add(new ReaderProxy(writer.get(), readerGuid(n),
                                                   participant->composer->getSocket(l), false));
        return static_cast<size_t>(participant->transport.sendersAdded.load()) - 1;
    }

    int64_t write(uint8_t fill = 1) {
        Payload p(fill);
        return writer->addChange(&p.info);
    }

    void acknack(uint8_t reader, uint32_t base, std::vector<uint32_t> requested, uint32_t count,
                 uint32_t numBits = 0, std::optional<bool> final = std::nullopt) {
        AckNAckData a;
        a.readerGUID = readerGuid(reader);
        a.writerGUID = writer->getGuid();
        a.readerSNState.bitmapBase = SequenceNumber_t{0, base};
        a.readerSNState.numBits = numBits;
        for (uint32_t r : requested) {
            uint32_t i = r - base;
            if (a.readerSNState.numBits <= i) {
                a.readerSNState.numBits = i + 1;
            }
            a.readerSNState.set(i);
        }
        a.count = count;
        // As readers send them: final when nothing is asked for.
        a.finalFlag = final.value_or(requested.empty());
        writer->acknack(&a);
    }

    // A write on a thread of its own, which a full history keeps waiting; the test joins it.
    std::thread blockedWrite(std::promise<int64_t>& result, uint8_t fill) {
        return std::thread([this, &result, fill] {
            Payload p(fill);
            result.set_value(writer->addChange(&p.info));
        });
    }
    // The lines a writer's looks for room have left so far (with a LogCapture).
    static size_t roomLooks() { return LogCapture::count("изменений, снятых с публикации:"); }

    std::unique_ptr<FakeParticipant> participant;
    std::unique_ptr<TrafficReader> traffic;
    vexa::dds::PublicationBuiltinTopicData publication;
    std::unique_ptr<StatefulWriter> writer;
};

using Seqs = std::vector<uint32_t>;
using Gaps = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(StatefulWriterTest, PushModeSendsOnTheNextRunAndAnnouncesIt) {
    make();
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    EXPECT_EQ(write(), 0x0000000100000000);
    participant->settle();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, Seqs{1});
    EXPECT_EQ(t.dataReaderIds[0], readerGuid(1).entityId);
    EXPECT_TRUE(t.heartbeats.empty()) << "a lone change is announced after the pace";
    participant->advanceMs(2);
    t = traffic->next(r);
    ASSERT_EQ(t.heartbeats.size(), 1u);  // suppression 0: unacknowledged at once
    EXPECT_EQ(t.heartbeats[0].firstSN, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, 1}));
    EXPECT_FALSE(t.heartbeats[0].final);
    EXPECT_EQ(t.heartbeats[0].count, 1u);
}

// A HEARTBEAT goes in the datagram of the data once a quarter of the history was sent since the
// last one, not with every change; a lone change is announced after the heartbeat pace.
TEST_F(StatefulWriterTest, TheHeartbeatGoesWithTheDataOncePerQuarterOfTheHistory) {
    WriterOptions o;
    o.historyReserve = 8;  // a heartbeat every 2 changes
    make(FakeParticipant::Settings(), o);
    const size_t r = match(1);
    struct Step {
        size_t writes;
        size_t heartbeats;
    };
    uint32_t sn = 0;
    for (Step const step : {Step{1, 0}, Step{1, 1}, Step{3, 1}, Step{1, 0}}) {
        Seqs written;
        for (size_t i = 0; i < step.writes; ++i) {
            write();
            written.push_back(++sn);
        }
        writer->reliableWorker();
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data, written);
        EXPECT_EQ(t.heartbeats.size(), step.heartbeats) << "up to " << sn;
        EXPECT_EQ(t.datagrams, 1u) << "data and heartbeat in one datagram, up to " << sn;
        if (!t.heartbeats.empty()) {
            EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, sn}));
        }
    }
}

// Data that goes to the readers' group is followed by its HEARTBEAT on the same road, in the
// same datagram: one on the unicast road could reach a reader before the group's data and make
// it ask again for what is still on its way. It is one HEARTBEAT for the group, to no reader in
// particular (readers of other participants may share an id), spanning what any of its readers
// may still ask for: a reader that matched later must not make an earlier one lose changes.
TEST_F(StatefulWriterTest, HeartbeatsTakeTheRoadOfTheDataTheyFollow) {
    FakeParticipant::Settings s;
    s.multicastingMode = "ПО_ПИСАТЕЛЯМ";
    WriterOptions o;
    o.historyReserve = 8;  // a heartbeat every 2 changes
    make(s, o);
    const size_t a = match(1);
    write();
    writer->reliableWorker();
    traffic->next(a);
    const size_t b = match(2);  // a volatile reader from change 2 on
    std::vector<Locator_t> groups;
    writer->getMulticastLocatorList(groups);
    ASSERT_EQ(groups.size(), 1u);
    writer->matchedAddMulticastLocator(readerGuid(1), groups[0]);
    const size_t group = static_cast<size_t>(participant->transport.sendersAdded.load()) - 1;
    writer->matchedAddMulticastLocator(readerGuid(2), groups[0]);
    write();
    write();
    writer->reliableWorker();
    Traffic t = traffic->next(group);
    EXPECT_EQ(t.data, (Seqs{2, 3}));
    EXPECT_EQ(t.datagrams, 1u);
    ASSERT_EQ(t.heartbeats.size(), 1u);
    EXPECT_EQ(t.heartbeats[0].readerId, _ENTITYID_UNKNOWN);
    EXPECT_EQ(t.heartbeats[0].firstSN, (SequenceNumber_t{0, 1})) << "reader 1 still owes 1";
    EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, 3}));
    for (size_t unicast : {a, b}) {
        Traffic u = traffic->next(unicast);
        EXPECT_TRUE(u.data.empty());
        EXPECT_TRUE(u.heartbeats.empty());
    }
}

// A change cut for its readers' group, whose route carries less than their own, went in the
// fragments of the first reader's entry. The second reader, which got some of them, is
// repaired alone in the same fragments, not whole (it takes fragments only in the size it got
// the first ones in, and a whole DATA does not complete the fragments it holds), whether it
// asks by an ACKNACK or by a NACK_FRAG (which it sends for a change it holds a part of, never
// an ACKNACK: left unanswered, it would ask for good).
TEST_F(StatefulWriterTest, ARepairToOneReaderKeepsTheCutItsGroupGot) {
    for (bool const byFragment : {false, true}) {
        SCOPED_TRACE(byFragment ? "NACK_FRAG" : "ACKNACK");
        FakeParticipant::Settings s;
        s.multicastingMode = "ПО_ПИСАТЕЛЯМ";
        make(s);
        match(1);
        const size_t b = match(2);
        std::vector<Locator_t> groups;
        writer->getMulticastLocatorList(groups);
        ASSERT_EQ(groups.size(), 1u);
        participant->transport.pathDataSize = 1472;  // the group's route; the readers' are larger
        writer->matchedAddMulticastLocator(readerGuid(1), groups[0]);
        const size_t group = static_cast<size_t>(participant->transport.sendersAdded.load()) - 1;
        writer->matchedAddMulticastLocator(readerGuid(2), groups[0]);
        Payload p(7, 3000);
        writer->addChange(&p.info);
        writer->reliableWorker();
        using Fragments = std::vector<std::pair<uint32_t, uint32_t>>;
        Fragments const cut{{1, 1}, {1, 2}, {1, 3}};
        EXPECT_EQ(traffic->next(group).fragments, cut);
        traffic->next(b);
        if (byFragment) {
            NAckFragData n;
            n.readerGUID = readerGuid(2);
            n.writerSN = {0, 1};
            n.fragmentNumberState.bitmapBase = 2;
            n.fragmentNumberState.numBits = 1;
            n.fragmentNumberState.set(0);
            n.count = 1;
            writer->nackfrag(&n);
        } else {
            acknack(2, 1, {1}, 1);
        }
        participant->advanceMs(200);  // the NACK response delay
        Traffic t = traffic->next(b);
        EXPECT_TRUE(t.data.empty());
        EXPECT_EQ(t.fragments, cut);
    }
}

// A reader reads its unicast socket and the group on two threads, so a change sent to the group
// may be filed before an earlier one still queued on the unicast socket. A reliable reader asks
// for what was overtaken, but a best-effort one drops it as old for good (a burst lost changes
// 10..21 so): once data went to it by unicast, it stays there. Before its first data the
// group's road is as good as any.
TEST_F(StatefulWriterTest, ABestEffortReaderKeepsTheRoadItsDataTook) {
    struct Case {
        char const* what;
        bool reliable;
        bool dataBefore;
        bool moves;
    };
    Case const cases[] = {{"best-effort, data before the group", false, true, false},
                          {"best-effort, the group before any data", false, false, true},
                          {"reliable, data before the group", true, true, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeParticipant::Settings s;
        s.multicastingMode = "ПО_ПИСАТЕЛЯМ";
        make(s);
        vexa::dds::SubscriptionBuiltinTopicData sub;
        sub.topic_name = "T";
        participant->knowReader(readerGuid(1), sub);
        Locator_t l = readerLocator(1);
        writer->matched_reader_add(new ReaderProxy(
            writer.get(), readerGuid(1), participant->composer->getSocket(l), false, c.reliable));
        const size_t unicast = static_cast<size_t>(participant->transport.sendersAdded.load()) - 1;
        Seqs before;
        if (c.dataBefore) {
            write();
            writer->reliableWorker();
            before = Seqs{1};
        }
        EXPECT_EQ(traffic->next(unicast).data, before);
        match(2);  // the writer takes a group once it has two readers
        std::vector<Locator_t> groups;
        writer->getMulticastLocatorList(groups);
        ASSERT_EQ(groups.size(), 1u);
        const size_t senders = static_cast<size_t>(participant->transport.sendersAdded.load());
        writer->matchedAddMulticastLocator(readerGuid(1), groups[0]);
        const size_t after = static_cast<size_t>(participant->transport.sendersAdded.load());
        const size_t group = after > senders ? after - 1 : SIZE_MAX;  // none: never taken
        const Seqs next = c.dataBefore ? Seqs{2, 3} : Seqs{1, 2};
        write();
        write();
        writer->reliableWorker();
        EXPECT_EQ(traffic->next(group).data, c.moves ? next : Seqs{});
        EXPECT_EQ(traffic->next(unicast).data, c.moves ? Seqs{} : next);
    }
}

// After the data stops, a reader that has not acknowledged hears a HEARTBEAT within the pace
// (2 ms), then at twice the interval each time, not at the 10 s period; an acknowledgement
// that moves on brings the pace back.
TEST_F(StatefulWriterTest, AfterTheLastDataHeartbeatsFollowAtAGrowingPace) {
    const size_t r = startedWithOneUnacknowledgedChange();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, Seqs{1});
    EXPECT_TRUE(t.heartbeats.empty());
    for (uint64_t pace : {2, 4, 8}) {
        participant->advanceMs(pace - 1);
        EXPECT_TRUE(traffic->next(r).heartbeats.empty()) << pace;
        participant->advanceMs(1);
        EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << pace;
    }
    acknack(1, 1, {}, 1);  // nothing acknowledged: no progress, the pace stays
    participant->advanceMs(15);
    EXPECT_TRUE(traffic->next(r).heartbeats.empty());
    participant->advanceMs(1);
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << 16;
    acknack(1, 2, {}, 2);  // 1 acknowledged
    write();
    participant->settle();
    EXPECT_EQ(traffic->next(r).data, Seqs{2});
    participant->advanceMs(1);
    EXPECT_TRUE(traffic->next(r).heartbeats.empty());
    participant->advanceMs(1);
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << "back to 2 ms";
    acknack(1, 3, {}, 3);
    participant->advanceMs(10000);
    EXPECT_TRUE(traffic->next(r).heartbeats.empty()) << "everything acknowledged";
}

// A HEARTBEAT a writer waiting for room asks for goes at once and leaves the pace as it was:
// only a paced one that went unanswered stretches it. Counted, a writer that waited often
// would stretch it to the period in no time, and a loss then stalls it for that long.
TEST_F(StatefulWriterTest, HeartbeatsAWaitingWriterAsksForDoNotStretchThePace) {
    WriterOptions o;
    o.historyReserve = 1;  // full after one change
    const size_t r = startedWithOneUnacknowledgedChange(o);
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(writer->waitForRoom(std::chrono::steady_clock::now()));
        participant->settle();
        EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << "asked for, round " << i;
    }
    participant->advanceMs(2);
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << "the pace is still 2 ms";
}

// A writer that waits for room behind a full reader, which answers every HEARTBEAT at once and
// acknowledges nothing, hears from it at the pace, a few times a second, and the answers do not
// wake it: each woke the writer, each wake asked for another HEARTBEAT, and the two sides fed
// each other as fast as the datagrams went. Once the reader acknowledges, the writer goes on.
TEST_F(StatefulWriterTest, AFullReadersAnswersBringNoHeartbeatsBeyondThePace) {
    FakeParticipant::Settings s;
    s.heartbeatMs = 10000;
    WriterOptions o;
    o.historyReserve = 1;  // full after one change
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(s, o);
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    writer->deleteChange(write());  // as a volatile writer does: room once acknowledged
    participant->settle();
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    LogCapture log;
    size_t const looksBefore = roomLooks();
    std::promise<int64_t> result;
    std::thread blocked = blockedWrite(result, 2);
    auto future = result.get_future();
    uint32_t count = 0;
    size_t heartbeats = 0;
    for (int ms = 0; ms < 300; ++ms) {
        // Time for the woken writer to ask for one more, as it did.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        participant->advanceMs(1);
        for (size_t n = traffic->next(r).heartbeats.size(); n != 0; --n) {
            ++heartbeats;
            acknack(1, 1, {}, ++count);
        }
    }
    // The one the wait asked for, then the pace: 2, 4, 8, 16, 32, 64 and 100 ms.
    EXPECT_LE(heartbeats, 8u);
    // Answers that acknowledge nothing new cannot make room: the writer looked once, when its
    // wait began, and was not woken to look again for nothing.
    EXPECT_EQ(roomLooks() - looksBefore, 1u);
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    acknack(1, 2, {}, ++count);
    EXPECT_EQ(future.get(), sequenceToHandle({0, 2}));
    blocked.join();
}

// Room comes only from the slowest reader. A writer waiting behind it is not woken by the
// others' acknowledgements, though they are of something new: each such wake made it look for
// room in vain and ask every reader for acknowledgements again. The slowest reader's
// acknowledgement, whichever reader was ahead before, lets it go on.
TEST_F(StatefulWriterTest, OnlyTheSlowestReadersAcknowledgementWakesAWriterWaitingForRoom) {
    FakeParticipant::Settings s;
    s.heartbeatMs = 10000;
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(s, o);
    writer->start();
    participant->settle();
    match(1);
    match(2);
    match(3);
    participant->settle();
    writer->deleteChange(write());  // as a volatile writer does: room once acknowledged
    writer->deleteChange(write());
    participant->settle();
    LogCapture log;
    size_t const looksBefore = roomLooks();
    std::promise<int64_t> result;
    std::thread blocked = blockedWrite(result, 3);
    auto future = result.get_future();
    // The wait's own look, however long a busy host takes the thread to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (roomLooks() == looksBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(roomLooks() - looksBefore, 1u) << "once, when the wait began";
    acknack(1, 2, {}, 1);  // readers 1 and 3 ahead of reader 2, which still owes change 1
    acknack(1, 3, {}, 2);
    acknack(3, 2, {}, 1);
    // Time for a woken writer to look (a late look only lets the fault through, never fails).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(roomLooks() - looksBefore, 1u) << "the others' progress freed nothing";
    acknack(2, 2, {}, 1);  // change 1 goes; reader 3 is the slowest now
    const bool woken = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!woken) {
        writer->stop();  // lets the waiting thread go
    }
    blocked.join();
    ASSERT_TRUE(woken);
    EXPECT_EQ(future.get(), sequenceToHandle({0, 3}));
}

// The pace stops growing at 100 ms however long the period: a reader that does not answer may
// only not have discovered this writer yet, and must not wait seconds once it has.
TEST_F(StatefulWriterTest, ThePaceOfUnansweredHeartbeatsStopsGrowingAt100Ms) {
    const size_t r = startedWithOneUnacknowledgedChange();
    traffic->next(r);
    for (uint64_t pace : {2, 4, 8, 16, 32, 64, 100, 100, 100}) {
        participant->advanceMs(pace - 1);
        EXPECT_TRUE(traffic->next(r).heartbeats.empty()) << pace;
        participant->advanceMs(1);
        EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u) << pace;
    }
}

// A reader that matches while another one leaves the HEARTBEATs unanswered (it may not know this
// writer yet, or be gone) is heartbeaten from the first pace on, not at the pace the other grew.
TEST_F(StatefulWriterTest, ANewReaderIsHeartbeatenFromTheFirstPaceOn) {
    startedWithOneUnacknowledgedChange();
    participant->advanceMs(2 + 4 + 8 + 16 + 32 + 64 + 100);  // grown to 100 ms
    const size_t r = match(2, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    participant->settle();
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    participant->advanceMs(2);
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u);
}

// Each reader has its own pace: one that keeps acknowledging does not bring another's unanswered
// HEARTBEATs back to 2 ms. A discovery writer's readers in participants that have not heard of it
// yet would otherwise each get one every 2 ms for as long as any other reader makes progress.
TEST_F(StatefulWriterTest, AnAnsweringReaderLeavesTheSilentOnesPaceToStretch) {
    FakeParticipant::Settings s;
    s.heartbeatMs = 10000;
    make(s);
    writer->start();
    participant->settle();
    const size_t answering = match(1);
    const size_t silent = match(2);
    participant->settle();
    for (int i = 0; i < 40; ++i) {
        write();
    }
    participant->settle();
    traffic->next(answering);
    traffic->next(silent);
    std::vector<uint64_t> answeringBeats;
    std::vector<uint64_t> silentBeats;
    for (uint32_t ms = 1; ms <= 40; ++ms) {
        acknack(1, ms + 1, {}, ms);  // change `ms` acknowledged: progress each time
        participant->advanceMs(1);
        if (!traffic->next(answering).heartbeats.empty()) {
            answeringBeats.push_back(ms);
        }
        if (!traffic->next(silent).heartbeats.empty()) {
            silentBeats.push_back(ms);
        }
    }
    // The data left on the task's first run, at 1 ms. A paced HEARTBEAT doubles the pace, the
    // next acknowledgement brings it back.
    EXPECT_EQ(answeringBeats, (std::vector<uint64_t>{3, 7, 11, 15, 19, 23, 27, 31, 35, 39}));
    EXPECT_EQ(silentBeats, (std::vector<uint64_t>{3, 7, 15, 31}));
}

// Whatever the writer sent last to a reader may be lost, the data and the HEARTBEAT with it: a
// change pushed to a reader that just matched (with NACK suppression or without), a repair
// after the NACK response delay, a repair after the request that follows the matching ACKNACK.
// The reader then hears a HEARTBEAT within the pace, never only at the period (10 s), and gets
// the change once it asks. A repair's reader used to be heartbeaten by nobody: between the
// request and the repair the task's pass found nothing unacknowledged and left its next run to
// the period; so did the passes while a suppression held the pushed change back.
TEST_F(StatefulWriterTest, AReaderWhoseLastDataAndHeartbeatWereLostHearsAgainWithinThePace) {
    enum class Lost { FirstPush, SuppressedPush, DelayedRepair, RepairAfterMatching };
    for (Lost const lost :
         {Lost::FirstPush, Lost::SuppressedPush, Lost::DelayedRepair, Lost::RepairAfterMatching}) {
        SCOPED_TRACE(static_cast<int>(lost));
        const size_t r = startedWithOneUnacknowledgedChange(WriterOptions(),
                                                            lost == Lost::SuppressedPush ? 100 : 0);
        EXPECT_EQ(traffic->next(r).data, Seqs{1});
        uint32_t count = 0;
        if (lost == Lost::DelayedRepair) {
            participant->advanceMs(2);
            ASSERT_EQ(traffic->next(r).heartbeats.size(), 1u);
            acknack(1, 1, {1}, ++count);
            participant->advanceMs(200);  // the NACK response delay
        } else if (lost == Lost::RepairAfterMatching) {
            acknack(1, 1, {}, ++count, 0, false);
            ASSERT_EQ(traffic->next(r).heartbeats.size(), 1u);
            acknack(1, 1, {1}, ++count);
            participant->settle();
        }
        if (lost == Lost::DelayedRepair || lost == Lost::RepairAfterMatching) {
            EXPECT_EQ(traffic->next(r).data, Seqs{1}) << "the repair, lost";
        }
        // Far below the period, above the longest pace.
        participant->advanceMs(250);
        Traffic const t = traffic->next(r);
        ASSERT_FALSE(t.heartbeats.empty());
        EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 1}));
        EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 1}));
        acknack(1, 1, {1}, ++count);
        participant->advanceMs(200);
        EXPECT_EQ(traffic->next(r).data, Seqs{1});
        acknack(1, 2, {}, ++count);
        EXPECT_TRUE(writer->checkDelivered({0, 1}));
    }
}

// A reader that lost a change acknowledges nothing until a HEARTBEAT tells it what to ask for,
// and its answers are all the writer's side hears of it: a steady stream, each change sooner
// than the pace, with fewer changes than go with one HEARTBEAT, still brings it one at least
// once a period.
TEST_F(StatefulWriterTest, AStreamStillHeartbeatsAReaderThatOwesAnAcknowledgementEachPeriod) {
    FakeParticipant::Settings s;
    s.heartbeatMs = 100;
    make(s);
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    traffic->next(r);
    uint64_t silentMs = 0;
    for (uint32_t sn = 1; sn <= 200; ++sn) {  // a change every 5 ms for a second, none acknowledged
        write();
        participant->advanceMs(5);
        silentMs = traffic->next(r).heartbeats.empty() ? silentMs + 5 : 0;
        ASSERT_LE(silentMs, 100u) << "no HEARTBEAT up to change " << sn;
    }
}

// A writer that waits for room asks its readers for acknowledgements at once.
TEST_F(StatefulWriterTest, AWriterWaitingForRoomAsksForAcknowledgements) {
    FakeParticipant::Settings s;
    s.heartbeatMs = 10000;
    WriterOptions o;
    o.historyReserve = 42;  // a heartbeat with every 10th change
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(s, o);
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    for (int i = 0; i < 42; ++i) {
        writer->deleteChange(write());  // as a volatile writer does
        // No stream runs, so the pass is the task's: one change per pass.
        participant->clock->advance(StatefulWriter::kStreamGapMks);
        writer->reliableWorker();
        participant->settle();  // and the task's pass the write woke has ended
    }
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data.size(), 42u);
    ASSERT_EQ(t.heartbeats.size(), 4u);
    EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 40}));
    std::promise<int64_t> result;
    std::thread blocked([&] {
        Payload p(3);
        result.set_value(writer->addChange(&p.info));
    });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    participant->settle();
    t = traffic->next(r);
    ASSERT_EQ(t.heartbeats.size(), 1u) << "at once when the history is full";
    EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, 42}));
    acknack(1, 43, {}, 1);
    EXPECT_EQ(future.get(), sequenceToHandle({0, 43}));
    blocked.join();
}

// The writing thread sends what it stored itself while the task runs passes of its own: one
// pass at a time, so the reader gets every change once and in order.
TEST_F(StatefulWriterTest, WritingThreadAndTaskSendOneAtATimeInOrder) {
    make();
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    constexpr uint32_t kChanges = 3000;
    std::atomic<bool> writing{true};
    std::thread task([&] {
        while (writing) {
            writer->reliableWorker();
        }
    });
    for (uint32_t i = 0; i < kChanges; ++i) {
        writer->deleteChange(write());
    }
    writing = false;
    task.join();
    participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);  // the stream's tail
    Seqs expected(kChanges);
    for (uint32_t i = 0; i < kChanges; ++i) {
        expected[i] = i + 1;
    }
    EXPECT_EQ(traffic->next(r).data, expected);
}

// Once stop has returned nothing leaves, though a thread still writes.
TEST_F(StatefulWriterTest, NothingLeavesAfterStopWhileAThreadWrites) {
    make();
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::thread w([&] {
        while (writing) {
            writer->deleteChange(write());
            ++written;
        }
    });
    while (written < 100) {
        std::this_thread::yield();
    }
    writer->stop();
    const size_t atStop = participant->transport.sender(r)->sent().size();
    const int writtenAtStop = written;
    while (written < writtenAtStop + 100) {
        std::this_thread::yield();
    }
    writing = false;
    w.join();
    participant->settle();
    EXPECT_GT(atStop, 0u);
    EXPECT_EQ(participant->transport.sender(r)->sent().size(), atStop);
}

// A lone write leaves on the writing thread before the write returns: no task run, no timer.
TEST_F(StatefulWriterTest, ALoneWriteLeavesBeforeTheWriteReturns) {
    const size_t r = startedWithOneReader();
    participant->scheduler->stop();  // nothing runs the task from here on
    write();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, Seqs{1});
    EXPECT_EQ(t.datagrams, 1u);
}

// Writes that follow each other closely are left to the task, which packs them; a write after
// a pause leaves at once on the writing thread, taking along what the stream left unsent.
TEST_F(StatefulWriterTest, AStreamIsLeftToTheTaskAndALoneWriteLeavesAtOnce) {
    const size_t r = startedWithOneReader();
    participant->scheduler->stop();  // the task no longer runs: only writing threads send
    write();
    EXPECT_EQ(traffic->next(r).data, Seqs{1}) << "the first write is a lone one";
    write();
    write();
    EXPECT_TRUE(traffic->next(r).data.empty()) << "a stream's writes were sent one by one";
    participant->clock->advance(1000);
    write();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, (Seqs{2, 3, 4}));
    EXPECT_EQ(t.datagrams, 1u);
}

// A stream's writing thread that lost its core for less than the hold time resumes the stream:
// its next write joins the batch instead of leaving alone, a datagram to every reader for one
// change. A pause as long as the hold time, or one after a lone write (requests and replies),
// still has the write leave at once.
TEST_F(StatefulWriterTest, AWriteAfterAShortPauseOfAStreamJoinsItsBatch) {
    constexpr uint64_t gap = StatefulWriter::kStreamGapMks;
    constexpr uint64_t hold = StatefulWriter::kStreamHoldMks;
    struct Case {
        char const* what;
        bool stream;  // a close write before the pause
        uint64_t pause;
        bool leavesAtOnce;
    };
    const Case cases[] = {
        {"a stream paused for a few gaps", true, gap * 3, false},
        {"a stream paused just short of the hold time", true, hold - 1, false},
        {"a stream paused for the hold time", true, hold, true},
        {"a lone write, then a write a few gaps later", false, gap * 3, true},
    };
    const size_t r = startedWithOneReader();
    participant->scheduler->stop();  // only writing threads send
    for (Case const& c : cases) {
        participant->clock->advance(10 * hold);
        write();  // lone: takes along what the case before left
        traffic->next(r);
        if (c.stream) {
            write();
        }
        participant->clock->advance(c.pause);
        write();
        EXPECT_EQ(!traffic->next(r).data.empty(), c.leavesAtOnce) << c.what;
        if (!c.leavesAtOnce) {
            participant->clock->advance(10 * hold);
            write();
            Traffic t = traffic->next(r);
            EXPECT_EQ(t.data.size(), 3u) << c.what;
            EXPECT_EQ(t.datagrams, 1u) << c.what;
        }
    }
}

// Discovery writers do not batch: their writes, however close, each leave at once, since
// matching waits for them.
TEST_F(StatefulWriterTest, ABuiltinWritersWritesEachLeaveAtOnce) {
    WriterOptions o;
    o.kind = 0xC2;  // a built-in writer with a key
    const size_t r = startedWithOneReader(o);
    for (uint32_t sn = 1; sn <= 3; ++sn) {
        write();
        EXPECT_EQ(traffic->next(r).data, Seqs{sn});
    }
}

// Each stream write that comes after the task's last pass sets it due again: a write that
// skipped that because the task was due already never leaves its change waiting for the period.
TEST_F(StatefulWriterTest, AStreamSetsTheTaskDueAgainAfterEachPass) {
    const size_t r = startedWithOneReader();
    write();  // lone
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    // Two writes in a row are a stream; then the clock moves only by a stream's tail, so no
    // period ends.
    for (uint32_t n = 2; n < 6; ++n) {
        write();
        write();
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
        EXPECT_EQ(traffic->next(r).data, (Seqs{2 * n - 2, 2 * n - 1})) << "round " << n;
    }
}

// Requests and replies: each write leaves at once, yet they come close enough for a stream to
// run, so a task run amid them leaves the writes to the writing thread. Once they stop, the
// reader still hears a HEARTBEAT a pace (2 ms) after the last one, as after any other data.
TEST_F(StatefulWriterTest, AfterRequestsAndRepliesStopAHeartbeatFollowsWithinThePace) {
    const size_t r = startedWithOneReader();
    constexpr uint64_t apart = StatefulWriter::kStreamGapMks * 4;
    static_assert(apart < StatefulWriter::kStreamHoldMks, "the stream must still run");
    for (uint32_t sn = 1; sn <= 5; ++sn) {
        write();
        EXPECT_EQ(traffic->next(r).data, Seqs{sn}) << "a lone write leaves at once";
        participant->clock->advance(apart);
    }
    participant->scheduler->wakeTask(writer->getTaskId());
    participant->settle();
    EXPECT_TRUE(traffic->next(r).heartbeats.empty()) << "a HEARTBEAT before the pace";
    participant->advanceMs(2);
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u);
}

// A stream's changes wait for a batch: the writing thread sends it once it holds a batch's worth
// (in as few datagrams as fit) or once its oldest change waited the hold time; the task sends
// the tail of a stream that stopped, and not before the tail time.
TEST_F(StatefulWriterTest, AStreamLeavesInBatches) {
    const size_t r = startedWithOneReader();
    write();  // lone
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    uint32_t sn = 1;
    Seqs batch;
    for (uint32_t i = 0; i + 1 < StatefulWriter::kStreamBatch; ++i) {
        write();
        batch.push_back(++sn);
    }
    participant->settle();
    EXPECT_TRUE(traffic->next(r).data.empty()) << "a stream's change left before its batch";
    write();
    batch.push_back(++sn);
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, batch) << "the writing thread sends a full batch";
    EXPECT_LE(t.datagrams, 2u);

    // The hold time: a slow stream's batch leaves once its first change waited that long, not
    // later and not sooner.
    constexpr uint64_t step = StatefulWriter::kStreamGapMks - 1;
    Seqs held;
    uint64_t waited = 0;
    for (;;) {
        participant->clock->advance(step);
        write();
        held.push_back(++sn);
        t = traffic->next(r);
        if (!t.data.empty() || waited > StatefulWriter::kStreamHoldMks) {
            break;
        }
        waited += step;
    }
    EXPECT_EQ(t.data, held);
    EXPECT_GE(waited, StatefulWriter::kStreamHoldMks) << "the batch left before the hold time";

    // The tail of a stream that stopped leaves with the task, once the tail time is up.
    write();
    write();
    const uint64_t lastMs = StatefulWriter::kStreamTailMks / 1000;
    if (lastMs > 1) {
        participant->advanceMs(lastMs - 1);
        EXPECT_TRUE(traffic->next(r).data.empty()) << "the tail left before its time";
    }
    participant->advanceMs(1);
    EXPECT_EQ(traffic->next(r).data, (Seqs{sn + 1, sn + 2}));
}

// A keyed stream's full batch (a key-only DATA and a DATA a change) leaves in one datagram with
// the HEARTBEAT due with it: sent on its own, that HEARTBEAT woke every reader once more for
// nothing but itself.
TEST_F(StatefulWriterTest, AKeyedStreamsFullBatchCarriesItsHeartbeat) {
    WriterOptions o;
    o.topicKind = TOPIC_KIND_WITH_KEY;
    o.historyReserve = 4 * StatefulWriter::kStreamBatch;  // a HEARTBEAT about every batch
    const size_t r = startedWithOneReader(o);
    participant->scheduler->stop();  // only the writing thread sends
    write();                         // lone
    traffic->next(r);
    size_t heartbeats = 0;
    for (int batch = 0; batch < 3; ++batch) {
        for (uint32_t i = 0; i < StatefulWriter::kStreamBatch; ++i) {
            write();
        }
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data.size(), size_t{StatefulWriter::kStreamBatch}) << "batch " << batch;
        EXPECT_EQ(t.datagrams, 1u) << "batch " << batch << " and its HEARTBEAT";
        heartbeats += t.heartbeats.size();
    }
    EXPECT_GE(heartbeats, 2u);
}

// A writing thread kept from its core longer than two writes of a stream are apart, while its
// batch holds changes, goes on with the stream: its next write joins the batch. Only once it was
// away the hold time does that write send the batch at once.
TEST_F(StatefulWriterTest, AWriteAfterAShortAbsenceJoinsTheBatchItsStreamHolds) {
    struct Case {
        uint64_t away;
        bool atOnce;
    };
    for (Case c : {Case{StatefulWriter::kStreamGapMks, false},
                   Case{StatefulWriter::kStreamHoldMks - 1, false},
                   Case{StatefulWriter::kStreamHoldMks, true}}) {
        SCOPED_TRACE(c.away);
        const size_t r = startedWithOneReader();
        write();  // lone
        EXPECT_EQ(traffic->next(r).data, Seqs{1});
        write();
        write();
        participant->clock->advance(c.away);
        write();
        participant->settle();
        if (c.atOnce) {
            EXPECT_EQ(traffic->next(r).data, (Seqs{2, 3, 4}));
            continue;
        }
        EXPECT_TRUE(traffic->next(r).data.empty()) << "the batch left with the write";
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
        EXPECT_EQ(traffic->next(r).data, (Seqs{2, 3, 4}));
    }
}

// The writing thread's send of a full batch may outlast the gap between writes (a datagram to
// many readers): the stream goes on from the end of that send, so the write after it and one
// after a short pause join the next batch instead of leaving alone.
TEST_F(StatefulWriterTest, AStreamGoesOnAfterItsWritingThreadSentABatch) {
    const size_t r = startedWithOneReader();
    participant->scheduler->stop();  // only writing threads send
    write();                         // lone
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
    participant->transport.onSend = [this] {
        participant->clock->advance(3 * StatefulWriter::kStreamGapMks);
    };
    for (uint32_t i = 0; i < StatefulWriter::kStreamBatch; ++i) {
        write();
    }
    EXPECT_EQ(traffic->next(r).data.size(), size_t{StatefulWriter::kStreamBatch});
    participant->transport.onSend = nullptr;
    write();
    participant->clock->advance(3 * StatefulWriter::kStreamGapMks);
    write();
    EXPECT_TRUE(traffic->next(r).data.empty()) << "a write after the batch's send left alone";
}

// A writer that reaches several readers, writing in a loop: its send to all of them outlasts the
// gap between two writes, but that is the writer's own work, not a pause: the writes after a lone
// one join a stream instead of each leaving alone (and waking every reader for one change).
TEST_F(StatefulWriterTest, AFanOutWritingInALoopLeavesInBatchesThoughEachSendOutlastsTheGap) {
    make();
    writer->start();
    participant->settle();
    const size_t r1 = match(1);
    const size_t r2 = match(2);
    participant->settle();
    participant->scheduler->stop();  // only writing threads send
    traffic->next(r1);
    traffic->next(r2);
    participant->transport.onSend = [this] {
        participant->clock->advance(3 * StatefulWriter::kStreamGapMks);
    };
    write();  // lone
    EXPECT_EQ(traffic->next(r1).data, Seqs{1});
    EXPECT_EQ(traffic->next(r2).data, Seqs{1});
    for (int i = 0; i < 3; ++i) {
        write();
    }
    EXPECT_TRUE(traffic->next(r1).data.empty()) << "the writes after a lone one each left alone";
    EXPECT_TRUE(traffic->next(r2).data.empty());
}

// A stream that fills its history waits for room, often: the write after such a wait still
// belongs to the stream and joins its batch, instead of taking a datagram of its own. A write
// that came alone before the wait still leaves alone after it.
TEST_F(StatefulWriterTest, TheWriteAfterAWaitForRoomStaysInItsStream) {
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "a stream filled the history" : "lone writes filled it");
        FakeParticipant::Settings s;
        s.heartbeatMs = 10000;
        WriterOptions o;
        o.historyReserve = 8;
        o.maxBlocking = vexa::dds::DURATION_INFINITE;
        make(s, o);
        writer->start();
        participant->settle();
        const size_t r = match(1);
        participant->settle();
        for (int i = 0; i < 8; ++i) {
            writer->deleteChange(write());  // as a volatile writer does
            if (!stream) {
                participant->clock->advance(StatefulWriter::kStreamHoldMks);
            }
        }
        // The full history's wait sends what the stream's batch held.
        std::promise<int64_t> result;
        std::thread blocked([&] {
            Payload p(3);
            const int64_t handle = writer->addChange(&p.info);
            writer->deleteChange(handle);
            result.set_value(handle);
        });
        auto future = result.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        participant->settle();
        EXPECT_EQ(traffic->next(r).data, (Seqs{1, 2, 3, 4, 5, 6, 7, 8}));
        // Away far longer than two writes of a stream are apart.
        participant->clock->advance(StatefulWriter::kStreamGapMks * 4);
        acknack(1, 9, {}, 1);
        EXPECT_EQ(future.get(), sequenceToHandle({0, 9}));
        blocked.join();
        if (!stream) {
            EXPECT_EQ(traffic->next(r).data, Seqs{9});
            continue;
        }
        EXPECT_TRUE(traffic->next(r).data.empty()) << "the write after the wait left alone";
        writer->deleteChange(write());
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data, (Seqs{9, 10}));
        EXPECT_EQ(t.datagrams, 1u);
    }
}

// A task run while the writes still come leaves the stream to its writing thread, and comes
// back for the tail once they stop. The writing thread may be away longer than the gap between
// two writes (its core is shared): until the batch's hold time the stream still runs.
TEST_F(StatefulWriterTest, ATaskRunAmidARunningStreamLeavesItToTheWritingThread) {
    for (uint64_t away :
         {uint64_t{0}, StatefulWriter::kStreamGapMks, StatefulWriter::kStreamHoldMks - 1}) {
        SCOPED_TRACE(away);
        const size_t r = startedWithOneReader();
        write();  // lone
        EXPECT_EQ(traffic->next(r).data, Seqs{1});
        write();
        write();
        participant->clock->advance(away);
        participant->scheduler->wakeTask(writer->getTaskId());
        participant->settle();
        EXPECT_TRUE(traffic->next(r).data.empty()) << "the task took a running stream's changes";
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
        EXPECT_EQ(traffic->next(r).data, (Seqs{2, 3})) << "the stream's tail stayed behind";
    }
}

// An ACKNACK that comes while a stream runs frees nothing itself: the writing thread frees what
// it acknowledged as it writes on, or the task once the writes stop.
TEST_F(StatefulWriterTest, AnAcknackAmidARunningStreamLeavesTheFreeingToTheWritingThread) {
    for (bool writesOn : {true, false}) {
        SCOPED_TRACE(writesOn ? "the writes go on" : "the writes stop");
        WriterOptions o;
        o.durability = vexa::dds::VOLATILE_DURABILITY_QOS;
        const size_t r = startedWithOneReader(o);
        HistoryCache& history = writer->getHistory();
        writer->deleteChange(write());  // lone, as a volatile writer does
        EXPECT_EQ(traffic->next(r).data, Seqs{1});
        writer->deleteChange(write());  // a stream
        writer->deleteChange(write());
        acknack(1, 2, {}, 1);
        EXPECT_EQ(history.ownedCount(), 3u) << "freed on the acknowledging thread";
        if (writesOn) {
            writer->deleteChange(write());
            EXPECT_EQ(history.ownedCount(), 3u);
        } else {
            participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
            EXPECT_EQ(traffic->next(r).data, (Seqs{2, 3}));
            EXPECT_EQ(history.ownedCount(), 2u);
        }
        EXPECT_EQ(history.getSeqNumMin(), (SequenceNumber_t{0, 2}));
    }
}

// The task sends a stream's changes, in order, packing those written while it sent.
TEST_F(StatefulWriterTest, TheTaskPacksAStreamWrittenWhileItSends) {
    const size_t r = startedWithOneReader();
    FakeTransport& transport = participant->transport;
    write(1);  // lone: leaves on this thread
    transport.closeGate();
    auto second = std::async(std::launch::async, [&] { write(2); });
    // The stream's tail time: the task takes the stream's first change.
    participant->clock->advance(StatefulWriter::kStreamTailMks);
    ASSERT_TRUE(transport.waitAtGate(1));
    for (int i = 0; i < 20; ++i) {
        write(3);
    }
    transport.openGate();
    second.get();
    participant->settle();
    Traffic t = traffic->next(r);
    Seqs expected(22);
    for (uint32_t i = 0; i < 22; ++i) {
        expected[i] = i + 1;
    }
    EXPECT_EQ(t.data, expected);
    EXPECT_EQ(t.datagrams, 3u);
}

// While a datagram is on its way out, changes written meanwhile only queue and their writes
// return; the thread that holds the send role takes them along, in order, in one datagram.
TEST_F(StatefulWriterTest, ChangesWrittenWhileASendIsUnderWayLeaveTogether) {
    const size_t r = startedWithOneReader();
    FakeTransport& transport = participant->transport;
    transport.closeGate();
    std::thread first([&] { write(1); });
    ASSERT_TRUE(transport.waitAtGate(1));
    auto more = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
            write(2);
        }
    });
    const bool returned = more.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a write waited for the send under way";
    EXPECT_EQ(transport.waitingAtGate(), 1);
    transport.openGate();
    first.join();
    more.get();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, (Seqs{1, 2, 3, 4}));
    EXPECT_EQ(t.datagrams, 2u);
}

// A write and a deletion never wait while another thread holds the writer's readers (here a
// repair, which sends under them, stuck in the transport), whether the write is part of a
// stream or a lone one that sends itself: the changes written meanwhile leave once it lets go,
// in order and once each, and the deletions it skipped are made up for.
TEST_F(StatefulWriterTest, WritesGoOnWhileARepairHoldsTheReaders) {
    for (bool lone : {false, true}) {
        SCOPED_TRACE(lone ? "lone writes" : "a stream");
        const size_t r = startedWithOneReader();
        FakeTransport& transport = participant->transport;
        write(1);
        traffic->next(r);
        acknack(1, 1, {1}, 1);
        transport.closeGate();
        std::thread repair([&] { writer->deferredWorker(readerGuid(1)); });
        ASSERT_TRUE(transport.waitAtGate(1));
        constexpr uint32_t kWrites = 10;
        auto writes = std::async(std::launch::async, [&] {
            for (uint32_t i = 0; i < kWrites; ++i) {
                if (lone) {
                    participant->clock->advance(1000);
                }
                writer->deleteChange(write(2));
            }
        });
        const bool returned = writes.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "a write waited for the repair under way";
        transport.openGate();
        repair.join();
        writes.get();
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);  // a stream's tail
        Seqs expected(kWrites + 1);
        for (uint32_t i = 0; i <= kWrites; ++i) {
            expected[i] = i + 1;
        }
        EXPECT_EQ(traffic->next(r).data, expected);
        acknack(1, kWrites + 2, {}, 2);
        participant->advanceMs(20);
        EXPECT_EQ(writer->getHistory().ownedCount(), 1u);  // the first change, never deleted
    }
}

// A change written while another thread holds the readers is in none of their proxies until
// that thread lets go: until then the writer must not call everything delivered.
TEST_F(StatefulWriterTest, AChangeWrittenWhileTheReadersAreHeldIsNotYetDelivered) {
    const size_t r = startedWithOneReader();
    FakeTransport& transport = participant->transport;
    write(1);
    traffic->next(r);
    acknack(1, 2, {}, 1);
    ASSERT_TRUE(writer->allDelivered());
    transport.closeGate();
    std::thread holder([&] { writer->assertLiveliness(); });  // sends under the readers
    ASSERT_TRUE(transport.waitAtGate(1));
    auto second = std::async(std::launch::async, [&] { write(2); });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a write waited for the readers";
    EXPECT_FALSE(writer->allDelivered());
    transport.openGate();
    holder.join();
    second.get();
    participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);  // a stream's tail
    EXPECT_EQ(traffic->next(r).data, (Seqs{2}));
    acknack(1, 3, {}, 2);
    EXPECT_TRUE(writer->allDelivered());
}

// Deletions of delivered changes that found the readers held elsewhere (a repair under way)
// still free those changes, and their blocks, when nothing is written or acknowledged after
// them: the task does it once it is due.
TEST_F(StatefulWriterTest, DeletionsLeftToTheTaskFreeTheirChangesWhenTheStreamStops) {
    const size_t r = startedWithOneReader();
    FakeTransport& transport = participant->transport;
    std::vector<int64_t> handles;
    for (int i = 0; i < 4; ++i) {
        participant->clock->advance(1000);  // lone writes: each leaves at once
        handles.push_back(write());
    }
    traffic->next(r);
    acknack(1, 4, {4}, 1);  // 1 to 3 delivered, 4 asked for again
    transport.closeGate();
    std::thread repair([&] { writer->deferredWorker(readerGuid(1)); });
    ASSERT_TRUE(transport.waitAtGate(1));
    for (int i = 0; i < 3; ++i) {
        writer->deleteChange(handles[i]);
    }
    transport.openGate();
    repair.join();
    participant->advanceMs(5);
    EXPECT_EQ(writer->getHistory().ownedCount(), 1u);
    EXPECT_EQ(writer->getHistory().getSeqNumMin(), (SequenceNumber_t{0, 4}));
}

// stop waits for a send under way; nothing leaves once it returned.
TEST_F(StatefulWriterTest, StopWaitsForTheSendUnderWay) {
    const size_t r = startedWithOneReader();
    FakeTransport& transport = participant->transport;
    transport.closeGate();
    std::thread first([&] { write(1); });
    ASSERT_TRUE(transport.waitAtGate(1));
    auto queued = std::async(std::launch::async, [&] { write(2); });
    EXPECT_EQ(queued.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a write waited for the send under way";
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        writer->stop();
        stopped = true;
    });
    // Opened once stop has returned, or after a while when it waits as it should.
    for (int i = 0; i < 100 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    transport.openGate();
    stopper.join();
    const size_t atStop = transport.sender(r)->sent().size();
    first.join();
    queued.get();
    EXPECT_EQ(transport.sender(r)->sent().size(), atStop) << "sent after stop returned";
    // The send under way ends, and the change that waited for it leaves before stop returns.
    EXPECT_EQ(traffic->next(r).data, (Seqs{1, 2}));
}

// A writer that stops (deleted, or its participant closing, which stops the scheduler first)
// sends what was written before: the tail of a stream, left to the task, and a change listed
// while the readers were held; a HEARTBEAT tells the reader what to acknowledge.
TEST_F(StatefulWriterTest, StopSendsWhatWasWrittenAndHasNotLeft) {
    struct Case {
        char const* name;
        bool schedulerStopped;
        bool readersHeld;
    } const cases[] = {
        {"stream tail, writer deleted", false, false},
        {"stream tail, participant closing", true, false},
        {"listed while the readers were held", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t r = startedWithOneReader();
        FakeTransport& transport = participant->transport;
        write(1);  // lone: leaves at once
        ASSERT_EQ(traffic->next(r).data, Seqs{1});
        if (c.schedulerStopped) {
            participant->scheduler->stop();
        }
        if (c.readersHeld) {
            transport.closeGate();
            std::thread holder([&] { writer->assertLiveliness(); });
            ASSERT_TRUE(transport.waitAtGate(1));
            write(2);
            write(3);
            transport.openGate();
            holder.join();
        } else {
            write(2);  // the clock stands still: a stream, its tail left to the task
            write(3);
        }
        EXPECT_TRUE(traffic->next(r).data.empty()) << "the tail left before the stop";
        writer->stop();
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data, (Seqs{2, 3}));
        ASSERT_FALSE(t.heartbeats.empty());
        EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 3}));
        if (!c.schedulerStopped) {
            participant->advanceMs(StatefulWriter::kStreamTailMks / 1000);
        }
        EXPECT_EQ(traffic->next(r).datagrams, 0u) << "sent after stop returned";
    }
}

TEST_F(StatefulWriterTest, PullModeSendsOnlyWhatAReaderAsksFor) {
    FakeParticipant::Settings s;
    s.push = false;
    make(s);
    const size_t r = match(1);
    write();
    writer->reliableWorker();
    Traffic t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    ASSERT_EQ(t.heartbeats.size(), 1u);
    acknack(1, 1, {1}, 1);
    participant->advanceMs(150);
    EXPECT_TRUE(traffic->next(r).data.empty());
    participant->advanceMs(50);  // the NACK response delay
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
}

TEST_F(StatefulWriterTest, TheDeferredAnswerIsJoinedBySecondAckNack) {
    make();
    const size_t r = match(1);
    write();
    write();
    writer->reliableWorker();
    traffic->next(r);
    acknack(1, 1, {1}, 1);
    participant->advanceMs(100);
    acknack(1, 1, {2}, 2);
    participant->advanceMs(100);
    EXPECT_EQ(traffic->next(r).data, (Seqs{1, 2}));
    participant->advanceMs(300);
    EXPECT_TRUE(traffic->next(r).data.empty());
}

TEST_F(StatefulWriterTest, StaleAckNackChangesNothing) {
    make();
    const size_t r = match(1);
    write();
    writer->reliableWorker();
    traffic->next(r);
    acknack(1, 1, {}, 5);
    acknack(1, 1, {1}, 5);  // same count: ignored
    acknack(1, 2, {}, 4);   // lower count: does not acknowledge
    participant->advanceMs(500);
    EXPECT_TRUE(traffic->next(r).data.empty());
    EXPECT_FALSE(writer->checkDelivered({0, 1}));
    acknack(1, 2, {}, 6);
    EXPECT_TRUE(writer->checkDelivered({0, 1}));
}

TEST_F(StatefulWriterTest, FullSetAckNackWakesTheReliableTask) {
    make();
    writer->start();
    participant->settle();
    const size_t r = match(1);
    participant->settle();  // the run the match asks for, before anything is written
    write();
    participant->settle();
    participant->advanceMs(2);  // the heartbeat that follows the data
    const size_t before = traffic->next(r).heartbeats.size();
    EXPECT_EQ(before, 1u);
    acknack(1, 1, {}, 1, 8);  // a short set: nothing to wake for
    participant->settle();
    EXPECT_TRUE(traffic->next(r).heartbeats.empty());
    acknack(1, 1, {}, 2, 256);
    participant->settle();
    EXPECT_EQ(traffic->next(r).heartbeats.size(), 1u);
}

// An empty ACKNACK without the final flag comes from a reader that has just matched this writer
// and may have dropped what it sent before: it gets a HEARTBEAT over the history at once. The
// ACKNACKs of a reader that is up to date are final and get none.
TEST_F(StatefulWriterTest, EmptyNonFinalAckNackIsAnsweredWithAHeartbeat) {
    struct Row {
        int writes;
        bool final;
        size_t heartbeats;
    };
    for (Row row : {Row{2, false, 1}, Row{2, true, 0}, Row{0, false, 0}}) {
        SCOPED_TRACE(testing::Message() << row.writes << " writes, final " << row.final);
        make();
        writer->start();
        participant->settle();
        const size_t r = match(1);
        participant->settle();
        for (int i = 0; i < row.writes; ++i) {
            write();
        }
        participant->settle();
        traffic->next(r);  // what the writes sent

        acknack(1, 1, {}, 1, 0, row.final);
        std::vector<HeartbeatFields> const answer = traffic->next(r).heartbeats;
        ASSERT_EQ(answer.size(), row.heartbeats);
        if (!answer.empty()) {
            EXPECT_EQ(answer[0].firstSN, (SequenceNumber_t{0, 1}));
            EXPECT_EQ(answer[0].lastSN, (SequenceNumber_t{0, 2}));
            EXPECT_EQ(answer[0].readerId, readerGuid(1).entityId);
            EXPECT_FALSE(answer[0].final);
        }
    }
}

// The request that follows the HEARTBEAT sent for a reader's ACKNACK of matching is for what
// the reader dropped before it knew this writer: served at once. Later ones wait the delay.
TEST_F(StatefulWriterTest, TheRequestAfterTheMatchingAckNackIsServedAtOnce) {
    make();
    const size_t r = match(1);
    write();
    write();
    participant->settle();
    traffic->next(r);
    acknack(1, 1, {}, 1, 0, false);
    ASSERT_EQ(traffic->next(r).heartbeats.size(), 1u);
    struct Row {
        uint32_t requested;
        uint64_t waitMs;
    };
    uint32_t count = 1;
    for (Row const row : {Row{1, 0}, Row{2, 200}}) {
        acknack(1, row.requested, {row.requested}, ++count);
        participant->settle();
        if (row.waitMs != 0) {
            EXPECT_TRUE(traffic->next(r).data.empty()) << row.requested;
            participant->advanceMs(row.waitMs);
        }
        EXPECT_EQ(traffic->next(r).data, Seqs{row.requested});
    }
}

TEST_F(StatefulWriterTest, AllAcknowledgedIsReportedToTheParticipant) {
    make();
    match(1);
    write();
    write();
    writer->reliableWorker();
    EXPECT_FALSE(writer->allDelivered());
    acknack(1, 2, {}, 1);
    EXPECT_EQ(participant->reportAllDeliveredCalls.load(), 0);
    acknack(1, 3, {}, 2);
    EXPECT_EQ(participant->reportAllDeliveredCalls.load(), 1);
    EXPECT_TRUE(writer->allDelivered());
}

// How a best-effort reader reaches the writer: listed by the matching sweep, or described
// one at a time; its reliability comes from its description either way.
enum class BestEffortPath { Listed, Described };

struct BestEffortCase {
    char const* name;
    BestEffortPath path;
    bool push;
};

const BestEffortCase kBestEffortCases[] = {
    {"listed, push mode", BestEffortPath::Listed, true},
    {"described, push mode", BestEffortPath::Described, true},
    {"listed, pull mode", BestEffortPath::Listed, false},
    {"described, pull mode", BestEffortPath::Described, false},
};

// Matches reader n as a best-effort reader and returns the index of its sender.
size_t matchBestEffort(FakeParticipant& participant, StatefulWriter& writer, uint8_t n,
                       BestEffortPath path) {
    vexa::dds::SubscriptionBuiltinTopicData sub;
    sub.topic_name = "T";
    sub.reliability.kind = vexa::dds::BEST_EFFORT_RELIABILITY_QOS;
    participant.knowReader(readerGuid(n), sub);
    if (path == BestEffortPath::Listed) {
        ReaderProxyInfo info;
        info.remoteReaderGuid = readerGuid(n);
        info.unicastLocatorList.push_back(readerLocator(n));
        std::vector<ReaderProxyInfo*> listed{&info};
        writer.checkMatchedReaders(listed);  // the sweep keeps only the listed...
    } else {
        DiscoveredReaderData data;
        data.subscriptionData = sub;
        data.readerProxy.remoteReaderGuid = readerGuid(n);
        data.readerProxy.unicastLocatorList.push_back(readerLocator(n));
        writer.checkMatchedReader(&data);
    }
    return static_cast<size_t>(participant.transport.sendersAdded.load()) - 1;
}

// A best-effort reader gets what the writer sends, in pull mode too (it never asks), gets no
// HEARTBEAT, and never keeps the writer from reporting everything delivered.
TEST_F(StatefulWriterTest, ABestEffortReaderGetsWhatIsSentAndNeverHoldsItBack) {
    for (BestEffortCase const& c : kBestEffortCases) {
        SCOPED_TRACE(c.name);
        FakeParticipant::Settings s;
        s.push = c.push;
        make(s);
        const size_t be = matchBestEffort(*participant, *writer, 2, c.path);
        match(1);  // ...so the reliable reader comes after it
        ASSERT_EQ(writer->matchedReaderCount(), 2u);
        write();
        write();
        writer->reliableWorker();
        Traffic t = traffic->next(be);
        EXPECT_EQ(t.data, (Seqs{1, 2}));
        EXPECT_TRUE(t.heartbeats.empty());
        EXPECT_FALSE(writer->allDelivered());
        acknack(1, 3, {}, 1);
        EXPECT_TRUE(writer->allDelivered());
        EXPECT_EQ(participant->reportAllDeliveredCalls.load(), 1);
        writer->reliableWorker();
        EXPECT_TRUE(traffic->next(be).heartbeats.empty());
    }
}

// A full history takes the next change once the reliable readers have acknowledged the
// withdrawn one, whatever a best-effort reader was sent.
TEST_F(StatefulWriterTest, AFullHistoryDoesNotWaitForABestEffortReader) {
    for (BestEffortCase const& c : kBestEffortCases) {
        SCOPED_TRACE(c.name);
        FakeParticipant::Settings s;
        s.push = c.push;
        WriterOptions o;
        o.historyReserve = 2;
        o.maxBlocking = {0, 50000000u};  // 50 ms
        make(s, o);
        matchBestEffort(*participant, *writer, 2, c.path);
        match(1);
        const int64_t first = write();
        write();
        writer->deleteChange(first);
        acknack(1, 2, {}, 1);
        EXPECT_EQ(write(), sequenceToHandle({0, 3}));
        EXPECT_EQ(writer->getHistory().size(), 2u);
    }
}

// A writer without a copy of its own deletes each change as soon as it is written: the engine
// keeps it only until nobody needs it. A best-effort reader still needs a stream's change until
// it has gone out to it; the writer waits for no acknowledgement from it, and a full history
// takes the next change once the sends made room.
TEST_F(StatefulWriterTest, AStreamOfChangesDeletedAtOnceReachesABestEffortReader) {
    struct Row {
        char const* name;
        bool push;
        uint32_t historyReserve;
    };
    const Row rows[] = {
        {"push mode, no limit", true, 0},
        {"pull mode, no limit", false, 0},
        {"push mode, a history of 4", true, 4},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FakeParticipant::Settings s;
        s.push = row.push;
        WriterOptions o;
        o.historyReserve = row.historyReserve;
        make(s, o);
        writer->start();
        participant->settle();
        const size_t be = matchBestEffort(*participant, *writer, 2, BestEffortPath::Described);
        participant->settle();
        traffic->next(be);
        Seqs written;
        for (uint32_t sn = 1; sn <= 10; ++sn) {
            const int64_t handle = write();
            ASSERT_EQ(handle, sequenceToHandle({0, sn}));
            writer->deleteChange(handle);
            written.push_back(sn);
        }
        participant->advanceMs(StatefulWriter::kStreamTailMks / 1000 + 1);
        EXPECT_TRUE(writer->allDelivered()) << "a best-effort reader held the writer back";
        EXPECT_EQ(traffic->next(be).data, written);
        EXPECT_EQ(writer->getHistory().ownedCount(), 0u) << "sent changes were not freed";
        TearDown();
    }
}

// A writer waiting for room that only a best-effort send under way on another thread can make
// takes it as soon as that send has freed the changes, not at its deadline.
TEST_F(StatefulWriterTest, AWriterWaitingForRoomTakesWhatABestEffortSendFreed) {
    WriterOptions o;
    o.historyReserve = 3;
    o.maxBlocking = {5, 0};
    make(FakeParticipant::Settings(), o);
    writer->start();
    participant->settle();
    const size_t be = matchBestEffort(*participant, *writer, 2, BestEffortPath::Described);
    participant->settle();
    traffic->next(be);
    FakeTransport& transport = participant->transport;
    transport.closeGate();
    // A lone write whose send holds the send role at the gate...
    std::thread lone([&] { writer->deleteChange(write(1)); });
    const bool atGate = transport.waitAtGate(1);
    if (atGate) {
        // ...while a stream's two changes, deleted at once, wait for it: the history is full.
        writer->deleteChange(write(2));
        writer->deleteChange(write(3));
    }
    const auto t0 = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] { return write(4); });
    const bool waited =
        waiting.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
    transport.openGate();
    lone.join();
    ASSERT_TRUE(atGate);
    EXPECT_TRUE(waited) << "the history was not full";
    EXPECT_EQ(waiting.get(), sequenceToHandle({0, 4}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    participant->advanceMs(StatefulWriter::kStreamTailMks / 1000 + 1);
    EXPECT_EQ(traffic->next(be).data, (Seqs{1, 2, 3, 4}));
}

// A late joiner that gets the history hears of the numbers the history gave up before it came
// as GAPs, with the changes around them, so that it never waits for them; what is written
// later goes without one.
TEST_F(StatefulWriterTest, ALateJoinerIsToldOfEveryNumberTheHistoryNoLongerHolds) {
    struct Row {
        char const* name;
        Seqs gone;  // of 1 to 8
        Seqs data;
        Gaps gaps;
        Gaps laterGaps;  // with change 9, written once the reader is there
    };
    const Row rows[] = {
        {"one inside", {4}, {1, 2, 3, 5, 6, 7, 8}, {{4, 5}}, {}},
        {"a run inside", {3, 4, 5}, {1, 2, 6, 7, 8}, {{3, 6}}, {}},
        {"at the front and inside", {1, 2, 5, 6}, {3, 4, 7, 8}, {{1, 3}, {5, 7}}, {}},
        {"all but the last", {1, 2, 3, 4, 5, 6, 7}, {8}, {{1, 8}}, {}},
        {"all but the first", {2, 3, 4, 5, 6, 7, 8}, {1}, {}, {{2, 9}}},
        {"none", {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, {{1, 9}}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        for (int i = 0; i < 8; ++i) {
            write();
        }
        for (uint32_t sn : row.gone) {
            writer->dropChange(sequenceToHandle({0, sn}));
        }
        const size_t r = match(1, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
        writer->reliableWorker();
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data, row.data);
        EXPECT_EQ(t.gaps, row.gaps);
        write();
        writer->reliableWorker();
        t = traffic->next(r);
        EXPECT_EQ(t.data, Seqs{9});
        EXPECT_EQ(t.gaps, row.laterGaps);
        TearDown();
    }
}

// A late joiner's HEARTBEAT spans the numbers the history gave up before its first change, so
// that the reader takes them as skipped (the GAP it asks for) and not as lost; a hole is
// answered whole, however few of its numbers were asked for.
TEST_F(StatefulWriterTest, ALateJoinersHeartbeatCoversTheHolesAndEachIsAnsweredWhole) {
    FakeParticipant::Settings s;
    s.push = false;  // the reader hears only the HEARTBEAT, then asks
    make(s);
    for (int i = 0; i < 8; ++i) {
        write();
    }
    for (uint32_t sn : {1u, 2u, 5u, 6u}) {
        writer->dropChange(sequenceToHandle({0, sn}));
    }
    const size_t r = match(1, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    writer->reliableWorker();
    Traffic t = traffic->next(r);
    ASSERT_EQ(t.heartbeats.size(), 1u);
    EXPECT_EQ(t.heartbeats[0].firstSN, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, 8}));
    EXPECT_TRUE(t.gaps.empty());
    acknack(1, 1, {1, 3, 4, 6, 7, 8}, 1);
    participant->advanceMs(200);  // the NACK response delay
    t = traffic->next(r);
    EXPECT_EQ(t.gaps, (Gaps{{1, 3}, {5, 7}}));
    EXPECT_EQ(t.data, (Seqs{3, 4, 7, 8}));
}

// A reader that asks for numbers the writer no longer holds gets a GAP for them, never
// silence: a late joiner that lost its first GAPs, a reader that started over after the
// writer freed what it had acknowledged. A number above the last one written may still come.
TEST_F(StatefulWriterTest, ANumberAskedForThatIsNoLongerHeldIsAnsweredWithAGap) {
    // The late joiner: 2, 4 and 5 went before it came.
    make();
    for (int i = 0; i < 6; ++i) {
        write();
    }
    for (uint32_t sn : {2u, 4u, 5u}) {
        writer->dropChange(sequenceToHandle({0, sn}));
    }
    size_t r = match(1, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    writer->reliableWorker();
    traffic->next(r);
    acknack(1, 2, {2, 4, 5}, 1);
    participant->advanceMs(200);  // the NACK response delay
    Traffic t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.gaps, (Gaps{{2, 3}, {4, 6}}));

    // The reader that started over: 1 to 3 acknowledged and freed, 5 not written yet.
    make();
    r = match(1);
    std::vector<int64_t> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(write());
    }
    writer->reliableWorker();
    traffic->next(r);
    acknack(1, 4, {}, 1);
    for (int64_t h : handles) {
        writer->deleteChange(h);
    }
    ASSERT_EQ(writer->getHistory().ownedCount(), 0u);
    acknack(1, 1, {1, 2, 3, 5}, 2);
    participant->advanceMs(200);
    t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.gaps, (Gaps{{1, 4}}));
}

// A reader that gets no history is owed what is written after it came. A HEARTBEAT to the
// group names older numbers while another reader lacks them, and the reader asks for them: it
// hears a GAP, also before anything is written for it, and never waits for them. Its first
// change carries their GAP too, and its HEARTBEAT's range begins with them, so that one that
// comes before an answer does not have it count them lost.
TEST_F(StatefulWriterTest, NumbersWrittenBeforeAReaderWithoutHistoryCameAreAnsweredWithAGap) {
    make();
    match(1);  // holds 1 to 6 unacknowledged
    for (int i = 0; i < 6; ++i) {
        write();
    }
    writer->reliableWorker();
    const size_t r = match(2, vexa::dds::TRANSIENT_DURABILITY_QOS);
    traffic->next(r);
    acknack(2, 1, {1, 2, 3, 4, 5, 6}, 1);
    participant->advanceMs(200);  // the NACK response delay
    Traffic t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.gaps, (Gaps{{1, 7}}));

    write();
    writer->reliableWorker();
    participant->advanceMs(10);  // its paced HEARTBEAT
    writer->reliableWorker();
    t = traffic->next(r);
    EXPECT_EQ(t.data, Seqs{7});
    EXPECT_EQ(t.gaps, (Gaps{{1, 7}}));
    ASSERT_FALSE(t.heartbeats.empty());
    EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 7}));
}

// A reader matched when every change was acknowledged, and owed nothing yet, may have heard
// older numbers named in a HEARTBEAT to the group and asked for them before this writer knew
// it. That ACKNACK was dropped, and with nothing unacknowledged no HEARTBEAT would make it ask
// again: it hears their GAP when it is matched, and again when it repeats its ACKNACK.
TEST_F(StatefulWriterTest, AReaderOwedNothingYetHearsAGapOfWhatCameBefore) {
    make();
    match(1);
    for (int i = 0; i < 6; ++i) {
        write();
    }
    writer->reliableWorker();
    acknack(1, 7, {}, 1);
    const size_t r = match(2, vexa::dds::TRANSIENT_DURABILITY_QOS);
    Traffic t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.gaps, (Gaps{{1, 7}})) << "when matched";
    participant->advanceMs(1000);
    writer->reliableWorker();
    EXPECT_TRUE(traffic->next(r).gaps.empty()) << "once";
    acknack(2, 1, {}, 1, 0, false);  // its ACKNACK of matching
    t = traffic->next(r);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.gaps, (Gaps{{1, 7}})) << "when it asks";
}

// Numbers a reader asks for that the writer no longer holds go as a GAP with the next
// HEARTBEAT to that reader when that comes before the answer: the HEARTBEAT's range begins
// past them, and a reader that heard it first would count them lost.
TEST_F(StatefulWriterTest, TheGapOfNumbersAskedForGoesAheadOfAHeartbeatPastThem) {
    // A reader that started over: 1 to 3 acknowledged and freed.
    make();
    const size_t r = match(1);
    std::vector<int64_t> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(write());
    }
    writer->reliableWorker();
    acknack(1, 4, {}, 1);
    for (int64_t h : handles) {
        writer->deleteChange(h);
    }
    traffic->next(r);
    acknack(1, 1, {1, 2, 3}, 2);
    write();
    writer->reliableWorker();
    participant->advanceMs(10);  // the paced HEARTBEAT, within the NACK response delay
    writer->reliableWorker();
    Traffic t = traffic->next(r);
    EXPECT_EQ(t.data, Seqs{4});
    ASSERT_FALSE(t.heartbeats.empty());
    EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 4}));
    EXPECT_EQ(t.gaps, (Gaps{{1, 4}}));
    participant->advanceMs(200);
    t = traffic->next(r);
    EXPECT_TRUE(t.gaps.empty());
}

// The same when the reader's data goes to its group: the GAP goes to the reader itself with the
// group's HEARTBEAT, not only with the answer a NACK response delay later.
TEST_F(StatefulWriterTest, TheGapOfNumbersAskedForGoesAheadOfTheGroupsHeartbeatPastThem) {
    FakeParticipant::Settings s;
    s.multicastingMode = "ПО_ПИСАТЕЛЯМ";
    make(s);
    const size_t a = match(1);
    match(2);
    std::vector<Locator_t> groups;
    writer->getMulticastLocatorList(groups);
    ASSERT_EQ(groups.size(), 1u);
    writer->matchedAddMulticastLocator(readerGuid(1), groups[0]);
    const size_t group = static_cast<size_t>(participant->transport.sendersAdded.load()) - 1;
    writer->matchedAddMulticastLocator(readerGuid(2), groups[0]);
    std::vector<int64_t> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(write());
    }
    writer->reliableWorker();
    acknack(1, 4, {}, 1);
    acknack(2, 4, {}, 1);
    for (int64_t h : handles) {
        writer->deleteChange(h);
    }
    traffic->next(a);
    traffic->next(group);
    acknack(1, 1, {1, 2, 3}, 2);  // reader 1 started over
    write();
    writer->reliableWorker();
    participant->advanceMs(10);
    writer->reliableWorker();
    Traffic g = traffic->next(group);
    EXPECT_EQ(g.data, Seqs{4});
    ASSERT_FALSE(g.heartbeats.empty());
    EXPECT_EQ(g.heartbeats.back().firstSN, (SequenceNumber_t{0, 4}));
    EXPECT_EQ(traffic->next(a).gaps, (Gaps{{1, 4}}));
    participant->advanceMs(200);
    EXPECT_TRUE(traffic->next(a).gaps.empty());
}

// The data phase's closing trace line says which writer ran it: a user writer, the SEDP
// publications writer or the SEDP subscriptions writer; other built-in writers write none.
TEST_F(StatefulWriterTest, TheDataPhaseTraceNamesTheWritersKind) {
    LogCapture log;
    const std::string user = "отправка данных закончена, читателей: 0";
    const std::string publications = "отправка публикаций закончена, читателей: 0";
    const std::string subscriptions = "отправка подписок закончена, читателей: 0";
    struct Case {
        char const* name;
        uint8_t kind;
        uint8_t key;
        std::string const* line;  // null: none
    } const cases[] = {
        {"user writer", USER_WRITER_NO_KEY, 0x22, &user},
        {"SEDP publications writer", 0xC2, 0x03, &publications},
        {"SEDP subscriptions writer", 0xC2, 0x04, &subscriptions},
        {"participant message writer", 0xC2, 0x02, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOptions o;
        o.kind = c.kind;
        o.key = c.key;
        make(FakeParticipant::Settings(), o);
        size_t before[3];
        std::string const* lines[3] = {&user, &publications, &subscriptions};
        for (int i = 0; i < 3; ++i) {
            before[i] = LogCapture::count(*lines[i]);
        }
        writer->reliableWorker();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(LogCapture::count(*lines[i]), before[i] + (lines[i] == c.line ? 1 : 0))
                << *lines[i];
        }
    }
}

// A user writer's removal pass and deletion leave their trace lines under their own ids.
TEST_F(StatefulWriterTest, RemovalAndDeletionTraceLines) {
    LogCapture log;
    WriterOptions o;
    o.historyReserve = 1;
    make(FakeParticipant::Settings(), o);
    match(1);
    struct Line {
        char const* text;
        size_t before;
    };
    std::vector<Line> lines = {
        {"запрошено удаление изменения № 0:1", 0},
        {"удаление закончено на изменении № 0:1", 0},
        {"история заполнена, ожидание места не дольше 0 мкс", 0},
        {"изменений, снятых с публикации: 1", 0},
        {"изменение № 1 подтверждено не всеми читателями", 0},
        {"после удаления в истории изменений: 1,", 0},
        {"ACKNACK обработан за", 0},
        {"после удаления в истории изменений: 0,", 0},
        {"изменение помещается в историю", 0},
    };
    for (Line& l : lines) {
        l.before = LogCapture::count(l.text);
    }
    const int64_t first = write();
    writer->deleteChange(first);
    Payload p(2);
    EXPECT_EQ(writer->addNow(&p.info), CHANGE_NOT_TAKEN);
    acknack(1, 2, {}, 1);
    // The acknowledgement itself took the withdrawn change out: the next write finds room
    // without a removal pass of its own.
    EXPECT_EQ(writer->getHistory().ownedCount(), 0u);
    EXPECT_EQ(writer->addNow(&p.info), sequenceToHandle({0, 2}));
    const size_t expected[] = {1, 1, 1, 1, 1, 1, 1, 0, 2};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(LogCapture::count(lines[i].text), lines[i].before + expected[i]) << lines[i].text;
    }
}

// A sample larger than any reader takes in is refused at once with a text that says so, even
// while the history is full and the writer would otherwise wait for room; a sample at the cap
// is taken. The history is left as it was.
TEST_F(StatefulWriterTest, ASampleOverTheSizeCapIsRefusedUpFront) {
    const size_t cap = Config::DEFAULT_MAX_SAMPLE_SIZE;
    struct Case {
        char const* name;
        bool now;  // addNow rather than addChange
    } const cases[] = {{"addChange", false}, {"addNow", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOptions o;
        o.historyReserve = 2;
        o.maxBlocking = {30, 0};  // far longer than the test may take
        make(FakeParticipant::Settings(), o);
        match(1);
        write();  // a reader that never acknowledges: the history is full after one more
        Payload big(7, cap + 1);
        auto add = [&](Payload& p) {
            return c.now ? writer->addNow(&p.info) : writer->addChange(&p.info);
        };
        std::future<std::string> refused = std::async(std::launch::async, [&] {
            try {
                add(big);
            } catch (BAD_PARAMETERS const& e) {
                return std::string(e.what());
            }
            return std::string("taken");
        });
        ASSERT_EQ(refused.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "waited for room before refusing";
        const std::string what = refused.get();
        EXPECT_NE(what.find(std::to_string(cap + 1)), std::string::npos) << what;
        EXPECT_NE(what.find(std::to_string(cap)), std::string::npos) << what;
        EXPECT_EQ(writer->getHistory().size(), 1u);
        Payload atCap(7, cap);
        EXPECT_EQ(add(atCap), sequenceToHandle({0, 2}));
    }
}

TEST_F(StatefulWriterTest, NackSuppressionHoldsHeartbeatsUntilItEnds) {
    struct Row {
        int suppressionMs;
        size_t heartbeatsAtOnce;
        size_t heartbeatsAfter;
    };
    for (Row row : {Row{0, 1, 1}, Row{100, 0, 1}}) {
        FakeParticipant::Settings s;
        s.nackSuppressionMs = row.suppressionMs;
        WriterOptions o;
        o.historyReserve = 4;  // a heartbeat with every change
        make(s, o);
        const size_t r = match(1);
        write();
        writer->reliableWorker();
        Traffic t = traffic->next(r);
        EXPECT_EQ(t.data, Seqs{1});
        EXPECT_EQ(t.heartbeats.size(), row.heartbeatsAtOnce) << row.suppressionMs;
        participant->advanceMs(100);
        writer->reliableWorker();
        EXPECT_EQ(traffic->next(r).heartbeats.size(), row.heartbeatsAfter) << row.suppressionMs;
        TearDown();
    }
}

TEST_F(StatefulWriterTest, IrrelevantRunsGoAsOneGapEachAndNeverCoverARelevantChange) {
    make();
    const size_t a = match(1);
    for (int i = 0; i < 6; ++i) {
        write();
    }
    writer->reliableWorker();  // reader 1 has everything underway, nothing acknowledged
    traffic->next(a);
    for (int64_t sn : {2, 3, 5, 6}) {
        writer->deleteChange(sequenceToHandle({0, static_cast<uint32_t>(sn)}));
    }
    EXPECT_EQ(writer->getHistory().size(), 6u);  // reader 1 has not acknowledged them

    const size_t b = match(2, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    writer->reliableWorker();
    Traffic t = traffic->next(b);
    EXPECT_EQ(t.data, (Seqs{1, 4}));
    EXPECT_EQ(t.gaps, (Gaps{{2, 4}, {5, 7}}));

    // 3 and 5 irrelevant around 4, which the reader asked for meanwhile: two GAPs.
    const size_t c = match(3, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    acknack(3, 1, {4}, 1);
    writer->reliableWorker();
    t = traffic->next(c);
    EXPECT_EQ(t.data, (Seqs{1}));
    EXPECT_EQ(t.gaps, (Gaps{{2, 4}, {5, 7}}));
    participant->advanceMs(200);
    t = traffic->next(c);
    EXPECT_EQ(t.data, (Seqs{4}));
    EXPECT_TRUE(t.gaps.empty());
}

TEST_F(StatefulWriterTest, WithoutReadersADeletedChangeGoesAtOnce) {
    make();
    const int64_t h = write();
    EXPECT_TRUE(writer->deleteChange(h));
    EXPECT_FALSE(writer->deleteChange(h));  // gone already
    EXPECT_EQ(writer->getHistory().size(), 0u);
    EXPECT_EQ(writer->removeGarbage(0), 0u);
}

TEST_F(StatefulWriterTest, DeleteRefusesBadHandles) {
    make();
    for (int64_t h : {int64_t{0}, sequenceToHandle({-1, 3}), int64_t{CHANGE_NOT_TAKEN}}) {
        try {
            writer->deleteChange(h);
            ADD_FAILURE() << h;
        } catch (BAD_PARAMETERS const& e) {
            EXPECT_STREQ(e.what(), "Неверный порядковый номер сэмпла");
        }
    }
}

TEST_F(StatefulWriterTest, LoansBalanceToZeroOnceEveryReaderAcknowledged) {
    make();
    match(1);
    match(2, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    std::vector<int64_t> handles;
    for (int i = 0; i < 5; ++i) {
        handles.push_back(write());
    }
    writer->reliableWorker();
    for (int64_t h : handles) {
        writer->deleteChange(h);
    }
    EXPECT_EQ(writer->getHistory().size(), 5u);
    acknack(1, 6, {}, 1);
    acknack(2, 6, {}, 1);
    // The sweep of the next deletion takes at most two; a full history takes all.
    for (int i = 0; i < 3; ++i) {
        writer->deleteChange(handles[0]);
    }
    EXPECT_EQ(writer->getHistory().size(), 0u);
    EXPECT_EQ(writer->removeGarbage(0), 0u);  // every loan is back: all freed
    EXPECT_EQ(participant->pool->lentBytes(), 0u);
}

// A withdrawn change, and its block, go back the moment the last reader that owed it lets go,
// not when a later write wants room or a collector passes.
TEST_F(StatefulWriterTest, AWithdrawnChangeGoesWhenItsLastReaderLetsGo) {
    enum LetGo { Acknowledges, Unmatched, ParticipantLeaves };
    struct Case {
        char const* name;
        LetGo how;  // what reader 2, the last one owing, does
    };
    const Case cases[] = {
        {"acknowledges", Acknowledges},
        {"is unmatched", Unmatched},
        {"leaves with its participant", ParticipantLeaves},
    };
    for (Case const& c : cases) {
        make();
        match(1);
        match(2);
        std::vector<int64_t> handles;
        for (int i = 0; i < 5; ++i) {
            handles.push_back(write());
        }
        writer->reliableWorker();
        for (int64_t h : handles) {
            writer->deleteChange(h);
        }
        acknack(1, 6, {}, 1);
        EXPECT_EQ(writer->getHistory().ownedCount(), 5u) << c.name;  // reader 2 still owes
        if (c.how == Acknowledges) {
            acknack(2, 6, {}, 1);
        } else if (c.how == Unmatched) {
            writer->matched_reader_remove(readerGuid(2));
        } else {
            writer->removeMatchedReaders(readerGuid(2));
        }
        EXPECT_EQ(writer->getHistory().ownedCount(), 0u) << c.name;
        EXPECT_EQ(participant->pool->lentBytes(), 0u) << c.name;
    }
}

// One ACKNACK acknowledging a long stream frees only part of it where it is read; whatever
// happens next, every delivered change and its block still go: with the next writes when the
// stream goes on, with the task when it stops.
TEST_F(StatefulWriterTest, EveryDeliveredChangeIsFreedWhetherTheStreamGoesOnOrStops) {
    constexpr uint32_t kStream = 300;
    constexpr uint32_t kMoreWrites = 10;
    for (bool goesOn : {true, false}) {
        make();
        writer->start();
        participant->settle();
        match(1);
        participant->settle();
        for (uint32_t i = 0; i < kStream; ++i) {
            writer->deleteChange(write());  // the core keeps only the last sample
        }
        acknack(1, kStream + 1, {}, 1);
        if (goesOn) {
            // Only the writes free from here on: a task pass they woke would hold the readers
            // while they look, and leave the freeing to itself.
            participant->scheduler->stop();
            for (uint32_t i = 0; i < kMoreWrites; ++i) {
                writer->deleteChange(write());
            }
            // The clock stood still: the writes freed the stream, only theirs are owed.
            EXPECT_EQ(writer->getHistory().ownedCount(), kMoreWrites);
            EXPECT_EQ(writer->getHistory().getSeqNumMin(), (SequenceNumber_t{0, kStream + 1}));
        } else {
            participant->advanceMs(20);
            EXPECT_EQ(writer->getHistory().ownedCount(), 0u);
            EXPECT_EQ(participant->pool->lentBytes(), 0u);
        }
    }
}

// A full history of delivered changes is all room the moment the acknowledgement arrives: a
// waiting writer gets its place and the writes after it find theirs, with no task run between.
TEST_F(StatefulWriterTest, AnAcknowledgedFullHistoryIsRoomAtOnce) {
    constexpr uint32_t kReserve = 128;
    WriterOptions o;
    o.historyReserve = kReserve;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(FakeParticipant::Settings(), o);
    writer->start();
    participant->settle();
    match(1);
    participant->settle();
    for (uint32_t i = 0; i < kReserve; ++i) {
        writer->deleteChange(write());
    }
    std::promise<int64_t> result;
    std::thread blocked([&] {
        Payload p(3);
        result.set_value(writer->addChange(&p.info));
    });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    acknack(1, kReserve + 1, {}, 1);
    EXPECT_EQ(future.get(), sequenceToHandle({0, kReserve + 1}));
    blocked.join();
    for (uint32_t i = 1; i < kReserve; ++i) {
        Payload p(4);
        ASSERT_NE(writer->addNow(&p.info), CHANGE_NOT_TAKEN) << "write " << i << " after it";
    }
    EXPECT_EQ(writer->getHistory().ownedCount(), size_t{kReserve});
}

// Large samples are bounded by the bytes a reader has not acknowledged, long before the sample
// limit: a writer of megabyte samples must not run a gigabyte ahead of its reader. Samples the
// writer keeps for late readers (not withdrawn) are the sample limit's alone.
TEST_F(StatefulWriterTest, LargeSamplesWaitForAcknowledgementsByBytes) {
    constexpr uint32_t kReserve = 16;
    constexpr uint64_t kBound = StatefulWriter::kAheadBytes;
    struct Case {
        char const* name;
        size_t sample;
        bool withdrawn;
        uint32_t taken;  // before the first refusal
    };
    const Case cases[] = {
        {"withdrawn: until the bound is reached", 600 * 1024, true,
         static_cast<uint32_t>((kBound + 600 * 1024 - 1) / (600 * 1024))},
        {"withdrawn, larger than the bound: one at a time", kBound + 1, true, 1},
        {"kept: the sample limit alone", 600 * 1024, false, kReserve},
    };
    for (Case const& c : cases) {
        WriterOptions o;
        o.historyReserve = kReserve;
        o.maxBlocking = {0, 0};
        make(FakeParticipant::Settings(), o);
        writer->start();
        participant->settle();
        match(1);
        participant->settle();
        uint32_t taken = 0;
        for (; taken < kReserve; ++taken) {
            Payload p(7, c.sample);
            const int64_t handle = writer->addNow(&p.info);
            if (handle == CHANGE_NOT_TAKEN) {
                break;
            }
            if (c.withdrawn) {
                writer->deleteChange(handle);
            }
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        if (!c.withdrawn) {
            continue;
        }
        acknack(1, taken + 1, {}, 1);
        Payload p(8, c.sample);
        EXPECT_NE(writer->addNow(&p.info), CHANGE_NOT_TAKEN) << c.name << ": once acknowledged";
    }
}

// Room is counted by what the history still owns: a withdrawn change that a send still holds
// keeps its place until the send lets go.
TEST_F(StatefulWriterTest, ALoanedWithdrawnChangeStillTakesRoom) {
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = {0, 0};
    make(FakeParticipant::Settings(), o);
    const int64_t a = write();
    const int64_t b = write();
    CacheChange* held = writer->getHistory().get_change(handleToSequence(a));
    ASSERT_NE(held, nullptr);
    writer->deleteChange(a);
    writer->deleteChange(b);
    EXPECT_EQ(writer->getHistory().size(), 0u);
    EXPECT_NE(write(), CHANGE_NOT_TAKEN);  // b's place
    EXPECT_EQ(write(), CHANGE_NOT_TAKEN);  // a's place is still held
    writer->getHistory().free_change(held);
    EXPECT_NE(write(), CHANGE_NOT_TAKEN);
}

// A reader's socket goes back to the transport when the reader goes, however it goes, so
// churn of readers (or spoofed ones) cannot pile up descriptors.
TEST_F(StatefulWriterTest, AReaderThatGoesReleasesItsSocket) {
    enum Gone { Removed, ParticipantLost, NotListed };
    for (Gone how : {Removed, ParticipantLost, NotListed}) {
        make();
        const size_t before = participant->composer->openSocketCount();
        for (uint8_t n = 1; n <= 20; ++n) {
            match(n);
        }
        EXPECT_EQ(participant->composer->openSocketCount(), before + 20) << how;
        for (uint8_t n = 1; n <= 20; ++n) {
            if (how == Removed) {
                writer->matched_reader_remove(readerGuid(n));
            } else if (how == ParticipantLost) {
                GUID_t participantGuid = readerGuid(n);
                participantGuid.entityId = _ENTITYID_PARTICIPANT;
                writer->removeMatchedReaders(participantGuid);
            }
        }
        if (how == NotListed) {
            writer->checkMatchedReaders({});
        }
        EXPECT_EQ(writer->matchedReaderCount(), 0u) << how;
        EXPECT_EQ(participant->composer->openSocketCount(), before) << how;
        EXPECT_EQ(participant->transport.sendersRemoved, 20) << how;
    }
}

TEST_F(StatefulWriterTest, AFullHistoryTimesOut) {
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = {0, 20000000u};  // 20 ms
    make(FakeParticipant::Settings(), o);
    match(1);
    write();
    write();
    EXPECT_EQ(write(), CHANGE_NOT_TAKEN);
    o.maxBlocking = {0, 0};
    make(FakeParticipant::Settings(), o);
    match(1);
    write();
    write();
    EXPECT_EQ(write(), CHANGE_NOT_TAKEN);
    EXPECT_EQ(writer->getHistory().size(), 2u);
}

TEST_F(StatefulWriterTest, AFullHistoryTakesTheChangeOnceAReaderAcknowledges) {
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(FakeParticipant::Settings(), o);
    match(1);
    const int64_t first = write();
    write();
    writer->deleteChange(first);
    std::promise<int64_t> result;
    std::thread blocked([&] {
        Payload p(3);
        result.set_value(writer->addChange(&p.info));
    });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    acknack(1, 2, {}, 1);
    EXPECT_EQ(future.get(), sequenceToHandle({0, 3}));
    blocked.join();
}

// A caller holding locks of its own adds without waiting and waits for room apart: addNow
// never waits, whatever the blocking time; waitForRoom ends with the acknowledgement that lets
// a withdrawn change go, and leaves the history as it was.
TEST_F(StatefulWriterTest, AddNowRefusesAtOnceAndWaitForRoomEndsWithTheAcknowledgement) {
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(FakeParticipant::Settings(), o);
    match(1);
    const int64_t first = write();
    write();
    writer->deleteChange(first);
    Payload third(3);
    EXPECT_EQ(writer->addNow(&third.info), CHANGE_NOT_TAKEN);
    EXPECT_FALSE(writer->waitForRoom(std::chrono::steady_clock::now()));
    EXPECT_EQ(writer->getHistory().size(), 2u);

    std::promise<bool> room;
    std::thread waiting(
        [&] { room.set_value(writer->waitForRoom(std::chrono::steady_clock::time_point::max())); });
    auto future = room.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    acknack(1, 2, {}, 1);
    EXPECT_TRUE(future.get());
    waiting.join();
    EXPECT_EQ(writer->getHistory().size(), 1u);
    EXPECT_EQ(writer->addNow(&third.info), sequenceToHandle({0, 3}));
}

// A writer that keeps only the last samples drops the one it replaced: the change goes at once
// although the reader never acknowledged it, and a writer waiting for room takes the room.
TEST_F(StatefulWriterTest, ADroppedChangeGoesAtOnceAndWakesAWriterWaitingForRoom) {
    WriterOptions o;
    o.historyReserve = 2;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(FakeParticipant::Settings(), o);
    match(1);
    const int64_t first = write();
    write();
    writer->reliableWorker();  // sent, never acknowledged

    std::promise<bool> room;
    std::thread waiting(
        [&] { room.set_value(writer->waitForRoom(std::chrono::steady_clock::time_point::max())); });
    auto future = room.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    EXPECT_TRUE(writer->dropChange(first));
    const bool woken = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!woken) {
        writer->stop();  // lets the waiting thread go
    }
    waiting.join();
    ASSERT_TRUE(woken);
    EXPECT_TRUE(future.get());
    EXPECT_EQ(writer->getHistory().size(), 1u);
    EXPECT_FALSE(writer->dropChange(first));  // gone already
    EXPECT_THROW(writer->dropChange(0), RTPS::BAD_PARAMETERS);
}

TEST_F(StatefulWriterTest, StoppingReleasesAWriterWaitingWithoutLimit) {
    WriterOptions o;
    o.historyReserve = 1;
    o.maxBlocking = vexa::dds::DURATION_INFINITE;
    make(FakeParticipant::Settings(), o);
    match(1);
    write();
    std::promise<int64_t> result;
    std::thread blocked([&] {
        Payload p(3);
        result.set_value(writer->addChange(&p.info));
    });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    writer->stop();
    EXPECT_EQ(future.get(), CHANGE_NOT_TAKEN);
    blocked.join();
}

TEST_F(StatefulWriterTest, LateJoinersGetTheHistoryAsTheirDurabilityAsks) {
    struct Row {
        const char* rule;
        uint8_t writerKind;
        vexa::dds::DurabilityQosPolicyKind writerDurability;
        vexa::dds::DurabilityQosPolicyKind readerDurability;
        vexa::dds::OctetSeq userData;
        Seqs expected;
    };
    const Row rows[] = {
        {"transient-local reader of a durable writer",
         USER_WRITER_NO_KEY,
         vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS,
         vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS,
         {},
         Seqs{1, 2, 3}},
        {"volatile reader",
         USER_WRITER_NO_KEY,
         vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         {},
         Seqs{3}},
        {"transient-local reader of a volatile writer",
         USER_WRITER_NO_KEY,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS,
         {},
         Seqs{3}},
        {"the durability service",
         USER_WRITER_NO_KEY,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         {'D', 'S'},
         Seqs{1, 2, 3}},
        {"almost the durability service",
         USER_WRITER_NO_KEY,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         {'D', 'S', 0},
         Seqs{3}},
        {"a built-in writer",
         0xC2,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         vexa::dds::VOLATILE_DURABILITY_QOS,
         {},
         Seqs{1, 2, 3}},
    };
    for (Row const& row : rows) {
        WriterOptions o;
        o.kind = row.writerKind;
        o.durability = row.writerDurability;
        make(FakeParticipant::Settings(), o);
        write();
        write();
        const size_t r = match(1, row.readerDurability, row.userData);
        write();
        writer->reliableWorker();
        EXPECT_EQ(traffic->next(r).data, row.expected) << row.rule;
        TearDown();
    }
}

TEST_F(StatefulWriterTest, TheSecondReaderGivesAPerWriterGroup) {
    FakeParticipant::Settings s;
    s.multicastingMode = "ПО_ПИСАТЕЛЯМ";
    make(s);
    match(1);
    EXPECT_FALSE(writer->hasMulticastLocators());
    EXPECT_EQ(participant->modifyWriterCalls.load(), 0);
    match(2);
    EXPECT_TRUE(writer->hasMulticastLocators());
    EXPECT_EQ(participant->modifyWriterCalls.load(), 1);
    match(3);
    EXPECT_EQ(participant->modifyWriterCalls.load(), 1);
    std::vector<Locator_t> groups;
    writer->getMulticastLocatorList(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].address[12], 239);
}

TEST_F(StatefulWriterTest, AssertLivelinessHeartbeatsEveryReader) {
    make();
    const size_t a = match(1);
    const size_t b = match(2);
    write();
    write();
    writer->setWritten(false);
    writer->assertLiveliness();
    EXPECT_TRUE(writer->livelinessShown());
    for (size_t r : {a, b}) {
        Traffic t = traffic->next(r);
        ASSERT_EQ(t.heartbeats.size(), 1u);
        EXPECT_TRUE(t.heartbeats[0].final);
        EXPECT_TRUE(t.heartbeats[0].liveliness);
        EXPECT_EQ(t.heartbeats[0].firstSN, (SequenceNumber_t{0, 1}));
        EXPECT_EQ(t.heartbeats[0].lastSN, (SequenceNumber_t{0, 2}));
    }
}

TEST_F(StatefulWriterTest, ARemovedReaderIsNotServedByItsPendingTask) {
    make();
    const size_t r = match(1);
    write();
    writer->reliableWorker();
    traffic->next(r);
    acknack(1, 1, {1}, 1);
    writer->removeMatchedReaders(readerGuid(1));
    EXPECT_EQ(writer->matchedReaderCount(), 0u);
    participant->advanceMs(500);  // the deferred answer finds no reader
    EXPECT_TRUE(traffic->next(r).data.empty());
    // A new reader with the same GUID gets its own answer only.
    match(1);
    participant->advanceMs(500);
    EXPECT_TRUE(traffic->next(r).data.empty());
}

// A reader whose participant's lease lapsed, heard again and matched anew, may lack what it
// had not acknowledged before it went and what was written while it was away: the writer does
// not count those as delivered, announces them to it and sends what it asks for, however the
// reader went.
TEST_F(StatefulWriterTest, AReaderMatchedAgainIsOwedWhatItHadNotAcknowledged) {
    enum Gone { ParticipantLost, Removed, NotListed };
    for (Gone how : {ParticipantLost, Removed, NotListed}) {
        SCOPED_TRACE(how);
        const size_t r = startedWithOneReader();
        for (uint8_t i = 1; i <= 3; ++i) {
            participant->clock->advance(1000);  // lone writes: each leaves at once
            write(i);
        }
        traffic->next(r);
        acknack(1, 2, {}, 1);  // 1 acknowledged
        if (how == ParticipantLost) {
            GUID_t participantOf1 = readerGuid(1);
            participantOf1.entityId = _ENTITYID_PARTICIPANT;
            writer->removeMatchedReaders(participantOf1);
        } else if (how == Removed) {
            writer->matched_reader_remove(readerGuid(1));
        } else {
            writer->checkMatchedReaders({});
        }
        participant->clock->advance(1000);
        // The worker looks at the new time first: a task of it that holds the readers while
        // the write comes leaves the change to be entered and freed later.
        participant->clock->waitIdle();
        write(4);  // while the reader is away
        ASSERT_TRUE(writer->allDelivered());
        const size_t again = match(1);
        // The writer's worker sees the reader at this time: its first HEARTBEAT is due a pace
        // after that, and a worker that first looked after the clock moved would send it later.
        participant->settle();
        EXPECT_TRUE(writer->checkDelivered(SequenceNumber_t{0, 1}));
        for (uint32_t sn = 2; sn <= 4; ++sn) {
            EXPECT_FALSE(writer->checkDelivered(SequenceNumber_t{0, sn})) << sn;
        }
        EXPECT_FALSE(writer->allDelivered());
        participant->advanceMs(5);
        Traffic t = traffic->next(again);
        ASSERT_FALSE(t.heartbeats.empty());
        EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 2}));
        EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 4}));
        acknack(1, 3, {3, 4}, 2);  // it has 2, asks for 3 and 4
        participant->advanceMs(500);
        EXPECT_EQ(traffic->next(again).data, (Seqs{3, 4}));
        acknack(1, 5, {}, 3);
        EXPECT_TRUE(writer->allDelivered());
    }
}

// A reader matched again whose missing changes the history gave up while it was away (no
// reader owed them) is told they are gone, by the HEARTBEAT's range, and the writer waits for it
// to acknowledge that; even when the history holds none of them, so that no entry goes to it.
TEST_F(StatefulWriterTest, AReaderMatchedAgainHearsOfWhatTheHistoryGaveUp) {
    struct Case {
        char const* name;
        uint32_t deletedUpTo;  // changes 1 .. this one are withdrawn while the reader is away
        uint32_t first;        // the HEARTBEAT's range
        uint32_t last;
    };
    const Case cases[] = {
        {"none held", 4, 5, 4},
        {"the last one held", 3, 4, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> const handles = lostAfterAcknowledgingOne();
        for (uint32_t sn = 1; sn <= c.deletedUpTo; ++sn) {
            writer->deleteChange(handles[sn - 1]);
        }
        ASSERT_EQ(writer->getHistory().size(), 4u - c.deletedUpTo);
        const size_t again = match(1);
        participant->settle();  // the first HEARTBEAT's pace runs from the match
        EXPECT_FALSE(writer->allDelivered());
        EXPECT_FALSE(writer->checkDelivered(SequenceNumber_t{0, 4}));
        participant->advanceMs(200);
        Traffic t = traffic->next(again);
        ASSERT_FALSE(t.heartbeats.empty());
        EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, c.first}));
        EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, c.last}));
        EXPECT_FALSE(t.heartbeats.back().final);
        acknack(1, 2, {}, 2);  // not yet told
        EXPECT_FALSE(writer->allDelivered());
        acknack(1, 5, {}, 3);
        EXPECT_TRUE(writer->allDelivered());
        EXPECT_TRUE(writer->checkDelivered(SequenceNumber_t{0, 4}));
    }
}

// A reader matched again that asks for changes the history gave up while it was away is not
// sent a GAP for them: a GAP's numbers are ones it was never due, so it would count nothing lost.
// The HEARTBEAT's range, past them, tells it they are gone. A hole between changes still held is
// one the writer skipped: that one is a GAP.
TEST_F(StatefulWriterTest, AReaderMatchedAgainAskingForWhatWasGivenUpHearsItIsGone) {
    struct Case {
        char const* name;
        Seqs deleted;     // of changes 1 .. 4, withdrawn while the reader is away
        bool writeAfter;  // change 5 is written once it is matched again
        Seqs asked;
        Gaps gaps;       // in the answer
        uint32_t first;  // the HEARTBEAT's range that answers
    };
    const Case cases[] = {
        {"the last one held", {1, 2, 3}, false, {2, 3}, {}, 4},
        {"none held, one written after", {1, 2, 3, 4}, true, {2, 3, 4}, {}, 5},
        {"a hole between held ones", {1, 2, 4}, true, {2, 4}, {{4, 5}}, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> const handles = lostAfterAcknowledgingOne();
        for (auto sn : c.deleted) {
            writer->deleteChange(handles[sn - 1]);
        }
        const size_t again = match(1);
        if (c.writeAfter) {
            participant->clock->advance(1000);
            write(5);
        }
        participant->advanceMs(200);
        traffic->next(again);
        acknack(1, 2, c.asked, 2);
        participant->advanceMs(500);
        Traffic t = traffic->next(again);
        EXPECT_EQ(t.gaps, c.gaps);
        ASSERT_FALSE(t.heartbeats.empty());
        EXPECT_EQ(t.heartbeats.front().firstSN, (SequenceNumber_t{0, c.first}));
        EXPECT_FALSE(writer->checkDelivered(SequenceNumber_t{0, c.first}));
    }
}

// A VOLATILE writer withdraws each change once the engine has it and keeps it only while a
// reader has not acknowledged it. A reader matched again after it went away gets what the history
// still holds of what it lacked as data: announced, sent when asked for, and freed once it
// acknowledges. Kept back from it, nothing would announce it and the writer would wait for room
// until the reader gave up.
TEST_F(StatefulWriterTest, AReaderMatchedAgainGetsTheWithdrawnChangesStillHeld) {
    WriterOptions o;
    o.durability = vexa::dds::VOLATILE_DURABILITY_QOS;
    const size_t r = startedWithOneReader(o);
    match(2);  // acknowledges nothing: the history keeps what it withdrew
    auto writeWithdrawn = [&](uint8_t fill) {
        participant->clock->advance(1000);
        writer->deleteChange(write(fill));  // as a VOLATILE writer's core does
    };
    for (uint8_t i = 1; i <= 3; ++i) {
        writeWithdrawn(i);
    }
    participant->settle();
    traffic->next(r);
    acknack(1, 2, {}, 1);  // reader 1 has 1
    writer->matched_reader_remove(readerGuid(1));
    writeWithdrawn(4);  // while it is away
    participant->settle();
    ASSERT_EQ(writer->getHistory().size(), 4u);
    const size_t again = match(1);
    participant->settle();  // the first HEARTBEAT's pace runs from the match
    participant->advanceMs(200);
    Traffic t = traffic->next(again);
    ASSERT_FALSE(t.heartbeats.empty());
    EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 2}));
    EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 4}));
    acknack(1, 2, {2, 3, 4}, 2);
    participant->advanceMs(500);
    t = traffic->next(again);
    EXPECT_EQ(t.data, (Seqs{2, 3, 4}));
    EXPECT_TRUE(t.gaps.empty());
    acknack(1, 5, {}, 3);
    EXPECT_FALSE(writer->allDelivered());
    acknack(2, 5, {}, 1);
    EXPECT_TRUE(writer->allDelivered());
    EXPECT_EQ(writer->getHistory().size(), 0u);
}

// A late reader loaded with a history whose every change was withdrawn is due none of them: a
// GAP tells it so. When that GAP is lost, the HEARTBEAT still does, by an empty range past them,
// so that the reader acknowledges them and the history may free them.
TEST_F(StatefulWriterTest, ALateReaderDueNoneOfTheHeldChangesIsToldSoAgain) {
    make();
    writer->start();
    participant->settle();
    match(2);  // acknowledges nothing: the history keeps what was withdrawn
    for (uint8_t i = 1; i <= 2; ++i) {
        participant->clock->advance(1000);
        writer->deleteChange(write(i));
    }
    participant->settle();
    const size_t late = match(1, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
    participant->settle();
    Traffic t = traffic->next(late);  // lost on its way
    EXPECT_TRUE(t.data.empty());
    participant->advanceMs(2000);
    t = traffic->next(late);
    ASSERT_FALSE(t.heartbeats.empty());
    EXPECT_EQ(t.heartbeats.back().firstSN, (SequenceNumber_t{0, 3}));
    EXPECT_EQ(t.heartbeats.back().lastSN, (SequenceNumber_t{0, 2}));
    acknack(1, 3, {}, 1);
    acknack(2, 3, {}, 1);
    EXPECT_TRUE(writer->allDelivered());
    EXPECT_EQ(writer->getHistory().size(), 0u);
}

TEST_F(StatefulWriterTest, RemovingReadersByEndpointAndByParticipant) {
    make();
    match(1);
    match(2);
    GUID_t other = readerGuid(3, 2);
    Locator_t l = readerLocator(3);
    writer->matched_reader_add(
        new ReaderProxy(writer.get(), other, participant->composer->getSocket(l), false));
    EXPECT_EQ(writer->matchedReaderCount(), 3u);
    writer->removeMatchedReaders(readerGuid(2));
    EXPECT_EQ(writer->matchedReaderCount(), 2u);
    GUID_t participantOf1 = readerGuid(1);
    participantOf1.entityId = _ENTITYID_PARTICIPANT;
    writer->removeMatchedReaders(participantOf1);
    EXPECT_EQ(writer->matchedReaderCount(), 1u);
    EXPECT_TRUE(writer->matched_reader_lookup(other));
}

TEST_F(StatefulWriterTest, CheckMatchedReadersKeepsTheListedAndDropsTheRest) {
    make();
    match(1);
    match(2);
    write();
    ReaderProxyInfo keep;
    keep.remoteReaderGuid = readerGuid(2);
    keep.unicastLocatorList.push_back(readerLocator(2));
    ReaderProxyInfo fresh;
    fresh.remoteReaderGuid = readerGuid(4);
    fresh.unicastLocatorList.push_back(readerLocator(4));
    ReaderProxyInfo noLocator;
    noLocator.remoteReaderGuid = readerGuid(5);
    writer->checkMatchedReaders({&keep, &fresh, &noLocator});
    EXPECT_EQ(writer->matchedReaderCount(), 2u);
    EXPECT_FALSE(writer->matched_reader_lookup(readerGuid(1)));
    EXPECT_TRUE(writer->matched_reader_lookup(readerGuid(2)));
    EXPECT_TRUE(writer->matched_reader_lookup(readerGuid(4)));
    // Reader 1's entry gave its loan back.
    CacheChange* c = writer->getHistory().getEarliestChange();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->loanCount.load(), 1u);
}

TEST_F(StatefulWriterTest, CheckMatchedReaderDecidesByTheDescription) {
    make();
    DiscoveredReaderData data;
    data.subscriptionData.topic_name = "T";
    data.readerProxy.remoteReaderGuid = readerGuid(1);
    data.readerProxy.unicastLocatorList.push_back(readerLocator(1));
    writer->checkMatchedReader(&data);
    EXPECT_TRUE(writer->matched_reader_lookup(readerGuid(1)));
    data.subscriptionData.topic_name = "U";
    writer->checkMatchedReader(&data);
    EXPECT_FALSE(writer->matched_reader_lookup(readerGuid(1)));
    writer->stop();
    data.subscriptionData.topic_name = "T";
    writer->checkMatchedReader(&data);  // a stopped writer matches nothing
    EXPECT_EQ(writer->matchedReaderCount(), 0u);
}

TEST_F(StatefulWriterTest, NoSenderMeansNoProxy) {
    make();
    participant->transport.refuseSender = FakeTransport::Refuse::Null;
    ReaderProxyInfo info;
    info.remoteReaderGuid = readerGuid(1);
    info.unicastLocatorList.push_back(readerLocator(1));
    writer->checkMatchedReaders({&info});
    EXPECT_EQ(writer->matchedReaderCount(), 0u);
}

// A matched reliable reader that no proxy could be made for (the transport refused its sender)
// gets nothing: what is written from then on is not delivered, whatever the other readers
// acknowledge, until it is matched no more. A best-effort one holds nothing back.
TEST_F(StatefulWriterTest, AReaderWithoutAProxyIsNotDeliveredTo) {
    enum class Road { Listed, Discovered };
    enum class Leaves { Unlisted, ParticipantLost, Unmatched };
    struct Case {
        char const* name;
        Road road;
        bool reliable;
        Leaves leaves;
    } const cases[] = {
        {"listed, then no longer listed", Road::Listed, true, Leaves::Unlisted},
        {"discovered, then its participant lost", Road::Discovered, true, Leaves::ParticipantLost},
        {"discovered, then no longer matching", Road::Discovered, true, Leaves::Unmatched},
        {"best-effort", Road::Listed, false, Leaves::Unlisted},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        writer->start();
        participant->settle();
        match(1);
        vexa::dds::SubscriptionBuiltinTopicData sub;
        sub.topic_name = "T";
        sub.reliability.kind = c.reliable ? vexa::dds::RELIABLE_RELIABILITY_QOS
                                          : vexa::dds::BEST_EFFORT_RELIABILITY_QOS;
        participant->knowReader(readerGuid(2, 2), sub);
        ReaderProxyInfo reachable;
        reachable.remoteReaderGuid = readerGuid(1);
        reachable.unicastLocatorList.push_back(readerLocator(1));
        ReaderProxyInfo refused;
        refused.remoteReaderGuid = readerGuid(2, 2);
        refused.unicastLocatorList.push_back(readerLocator(2));
        DiscoveredReaderData data;
        data.subscriptionData = sub;
        data.readerProxy = refused;
        participant->transport.refuseSender = FakeTransport::Refuse::Null;
        if (c.road == Road::Listed) {
            writer->checkMatchedReaders({&reachable, &refused});
        } else {
            writer->checkMatchedReader(&data);
        }
        participant->transport.refuseSender = FakeTransport::Refuse::No;
        ASSERT_EQ(writer->matchedReaderCount(), 1u);
        EXPECT_TRUE(writer->allDelivered()) << "owed nothing yet";

        write();
        participant->settle();
        acknack(1, 2, {}, 1);
        EXPECT_EQ(writer->allDelivered(), !c.reliable);
        EXPECT_EQ(writer->checkDelivered(SequenceNumber_t{0, 1}), !c.reliable);

        switch (c.leaves) {
            case Leaves::Unlisted:
                writer->checkMatchedReaders({&reachable});
                break;
            case Leaves::ParticipantLost: {
                GUID_t lost = readerGuid(2, 2);
                lost.entityId = _ENTITYID_PARTICIPANT;
                writer->removeMatchedReaders(lost);
                break;
            }
            case Leaves::Unmatched:
                data.subscriptionData.topic_name = "U";
                writer->checkMatchedReader(&data);
                break;
        }
        EXPECT_TRUE(writer->allDelivered());
        EXPECT_TRUE(writer->checkDelivered(SequenceNumber_t{0, 1}));
    }
}

// Writers write and withdraw while readers come and go with the history: no change may be
// freed while an entry still points at it (AddressSanitizer), and every loan comes back.
TEST_F(StatefulWriterTest, ChangesDeletedWhileReadersLoadTheHistory) {
    make();
    match(1);
    std::atomic<bool> done{false};
    std::thread readers([&] {
        uint32_t count = 0;
        while (!done) {
            const size_t n = match(2, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
            (void)n;
            writer->reliableWorker();
            acknack(2, 1000000, {}, ++count);
            writer->removeMatchedReaders(readerGuid(2));
            writer->removeGarbage(0);
        }
    });
    uint32_t count = 0;
    for (uint32_t i = 1; i <= 300; ++i) {
        const int64_t h = write(static_cast<uint8_t>(i));
        writer->reliableWorker();
        acknack(1, i + 1, {}, ++count);
        writer->deleteChange(h);
        writer->removeGarbage(0);
    }
    done = true;
    readers.join();
    writer->removeMatchedReaders(readerGuid(1));
    writer->removeMatchedReaders(readerGuid(2));
    // Each deletion also sweeps two of the withdrawn changes that waited for a reader.
    for (int i = 0; i < 300 && writer->getHistory().size() != 0; ++i) {
        writer->deleteChange(sequenceToHandle({0, 300}));
    }
    EXPECT_EQ(writer->getHistory().size(), 0u);
    EXPECT_EQ(writer->removeGarbage(0), 0u);
}

// A repair of a fragmented change sends what the reader lacks: the fragments its NACK_FRAGs
// name (the ACKNACK naming the change beside them adds nothing), all of them when an ACKNACK
// alone asks for it, as it may again once a repair went. Sending the whole sample for its
// lost tail overran the reader's socket buffer and lost the tail again, round after round.
TEST_F(StatefulWriterTest, FragmentRepairSendsWhatWasAskedFor) {
    make();
    const size_t r = match(1);
    Payload p(7, 300000);  // five fragments of the fake transport's datagram
    writer->addChange(&p.info);
    writer->reliableWorker();
    using Fragments = std::vector<std::pair<uint32_t, uint32_t>>;
    const Fragments all{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    ASSERT_EQ(traffic->next(r).fragments, all);
    struct Step {
        std::vector<uint32_t> nackFrag;  // fragment numbers, from 1
        bool acknackNames;
        Fragments sent;
    } const steps[] = {
        {{2, 4}, true, {{1, 2}, {1, 4}}},
        {{5}, false, {{1, 5}}},
        {{}, true, all},
        {{3}, true, {{1, 3}}},
        {{257}, true, all},  // past the sample: names no fragment
    };
    uint32_t count = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        Step const& s = steps[i];
        ++count;
        if (!s.nackFrag.empty()) {
            NAckFragData n;
            n.readerGUID = readerGuid(1);
            n.writerSN = {0, 1};
            n.fragmentNumberState.bitmapBase = s.nackFrag.front();
            n.fragmentNumberState.numBits = s.nackFrag.back() - s.nackFrag.front() + 1;
            for (uint32_t f : s.nackFrag) {
                n.fragmentNumberState.set(f - s.nackFrag.front());
            }
            n.count = count;
            writer->nackfrag(&n);
        }
        if (s.acknackNames) {
            acknack(1, 1, {1}, count);
        }
        participant->advanceMs(200);
        EXPECT_EQ(traffic->next(r).fragments, s.sent) << "step " << i;
    }
}

TEST_F(StatefulWriterTest, NackFragSchedulesOneDeferredAnswer) {
    make();
    const size_t r = match(1);
    write();
    writer->reliableWorker();
    traffic->next(r);
    NAckFragData n;
    n.readerGUID = readerGuid(1);
    n.writerSN = {0, 1};
    n.fragmentNumberState.bitmapBase = 1;
    n.fragmentNumberState.numBits = 1;
    n.fragmentNumberState.set(0);
    n.count = 1;
    writer->nackfrag(&n);
    writer->nackfrag(&n);  // stale
    acknack(1, 1, {1}, 1);
    participant->advanceMs(200);
    EXPECT_EQ(traffic->next(r).data, Seqs{1});
}

}  // namespace
