/*
 * Runs a best-effort StatelessWriter against a fake participant and checks, sender by sender,
 * which sequence numbers leave it. The fixture's make() builds participant, traffic reader and
 * writer in that order. A test then adds destinations, writes samples and compares what the
 * traffic reader hands back for the sender index it got from destination(). Reading is cumulative
 * in effect: a second read of the same sender shows only what was sent since the first, which is
 * how the tests prove that nothing was repeated. Tests that need changes to stay queued keep the
 * writer unstarted or stop the scheduler.
 */
#include "rtps/writer/StatelessWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeParticipant.h"
#include "rtps/discovery/ReaderProxyInfo.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/writer/ChangeHandle.h"

using namespace RTPS;

namespace {

// The last byte of the writer's entity id. make() derives the topic kind from the same value, so
// id and topic kind agree.
constexpr uint8_t STATELESS_WRITER_NO_KEY = 0x03;
constexpr uint8_t USER_WRITER_WITH_KEY = 0x02;

GUID_t statelessWriterGuid(uint8_t kind) {
    GUID_t g{};
    const uint8_t prefix[12] = {0xAA, 0xAA, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6};
    std::memcpy(g.guidPrefix, prefix, 12);
    g.entityId = EntityId_t{{0, 0, 0x41}, kind};
    return g;
}

// The participant number goes into the prefix and n into the entity id. So (1, 1) and (2, 1) are
// two readers of one participant, while (1, 1) and (1, 2) share an entity id but belong to
// different participants.
GUID_t statelessReaderGuid(uint8_t n, uint8_t participant) {
    GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.guidPrefix[1] = 0xAA;
    g.guidPrefix[2] = participant;
    g.entityId = EntityId_t{{0, 0, n}, 0x04};
    return g;
}

// An IPv4 address sits in the last four of the locator's 16 address bytes. Only its first and last
// octets are set here; the two between stay zero.
Locator_t at(uint8_t a, uint8_t d, uint32_t port) {
    Locator_t l{LOCATOR_KIND_UDPv4, port, {}};
    l.address[12] = a;
    l.address[15] = d;
    return l;
}

// Unicast destinations differ by port alone: n = 1 gives 7601, n = 2 gives 7602.
Locator_t unicast(uint8_t n) {
    return at(127, 1, 7600u + n);
}

// Groups differ by the last octet and share one port, the reverse of unicast().
Locator_t group(uint8_t n) {
    return at(239, n, 7700);
}

// With start = false the writer still accepts and queues changes, but no task sends them until the
// test calls bestEffortWorker() itself.
struct Options {
    uint8_t kind = STATELESS_WRITER_NO_KEY;
    uint32_t historyReserve = 0;
    bool start = true;
};

using Seqs = std::vector<uint32_t>;

// The writer gets raw pointers to the participant and to publication, so it is declared last and
// is destroyed before both.
class StatelessWriterTest : public ::testing::Test {
protected:
    // May be called repeatedly within one test: each call drops the previous writer and
    // participant and begins with fresh counters and sequence numbers.
    void make(FakeParticipant::Settings const& s = FakeParticipant::Settings(),
              Options const& o = Options()) {
        TearDown();  // a writer never outlives its participant
        participant.reset(new FakeParticipant(s));
        // Bound to the transport of the participant just made, so it has to be replaced together
        // with it.
        traffic.reset(new TrafficReader(participant->transport));
        EndpointConfig config{};
        config.guid = statelessWriterGuid(o.kind);
        config.topicKind = o.kind == USER_WRITER_WITH_KEY ? TOPIC_KIND_WITH_KEY : TOPIC_KIND_NO_KEY;
        config.reliabilityLevel = RELIABILITY_BEST_EFFORT;
        config.unicastLocator = _LOCATOR_INVALID;
        config.multicastLocator = _LOCATOR_INVALID;
        config.historyReserve = o.historyReserve;
        publication.topic_name = "T";
        publication.reliability.kind = vexa::dds::BEST_EFFORT_RELIABILITY_QOS;
        writer.reset(new StatelessWriter(participant.get(), &config, &publication, 0));
        if (o.start) {
            writer->start();
            participant->settle();
        }
    }

    // The order matters because the writer points into the participant. Resetting an empty pointer
    // does nothing, so make() can call this before anything exists, and the framework can call it
    // again after the test.
    void TearDown() override {
        writer.reset();
        participant.reset();
    }

    // Adds the destination; returns the index of its sender.
    size_t destination(Locator_t const& l, bool multicast = false) {
        // Senders are numbered in the order they are added, so the count before the call is the
        // index of the next one. For a repeated destination no sender is added and the result
        // names none; callers ignore it then.
        const int before = participant->transport.sendersAdded.load();
        // Expected to be true for a destination already known as well, since tests add the same
        // one twice through this helper.
        EXPECT_TRUE(writer->reader_locator_add(l, multicast));
        participant->settle();
        return static_cast<size_t>(before);
    }

    int64_t write(uint32_t value = 7) { return writeBytes(&value, sizeof value); }
    // A sample of `length` bytes at `data`.
    int64_t writeBytes(void const* data, uint64_t length) {
        SampleInfo info{};
        info.data = const_cast<void*>(data);
        info.length = length;
        info.statusFlags = SAMPLE_ALIVE;
        info.sourceTimestamp = vexa::dds::TIME_INVALID;
        // Either the handle of the new change or CHANGE_NOT_TAKEN when the writer refuses it.
        const int64_t handle = writer->addChange(&info);
        participant->settle();
        return handle;
    }

    // Numbers start at 1 in a new writer, and a refused write uses none up, so the n-th accepted
    // write has handleOf(n).
    static int64_t handleOf(uint32_t sn) { return sequenceToHandle(SequenceNumber_t{0, sn}); }

    std::unique_ptr<FakeParticipant> participant;
    std::unique_ptr<TrafficReader> traffic;
    vexa::dds::PublicationBuiltinTopicData publication;
    std::unique_ptr<StatelessWriter> writer;
};

TEST_F(StatelessWriterTest, EveryDestinationGetsEveryChangeOnceAndForNoParticularReader) {
    make();
    const size_t a = destination(unicast(1));
    const size_t b = destination(unicast(2));
    for (uint32_t v = 1; v <= 5; ++v) {
        write(v);
    }
    Traffic ta = traffic->next(a);
    EXPECT_EQ(ta.data, (Seqs{1, 2, 3, 4, 5}));
    EXPECT_EQ(traffic->next(b).data, (Seqs{1, 2, 3, 4, 5}));
    ASSERT_FALSE(ta.dataReaderIds.empty());
    // The unknown entity id addresses whichever matched readers listen at the destination.
    EXPECT_EQ(ta.dataReaderIds[0], _ENTITYID_UNKNOWN);
    EXPECT_TRUE(ta.heartbeats.empty());
    // Nothing is resent by later periodic runs.
    participant->advanceMs(2000);
    EXPECT_TRUE(traffic->next(a).data.empty());
    EXPECT_TRUE(traffic->next(b).data.empty());
}

// All three changes are written with no destination present, so what arrives comes from the
// history: 1 and 3, as 2 was withdrawn before the destination was added.
TEST_F(StatelessWriterTest, ALateDestinationGetsTheChangesNotWithdrawn) {
    make();
    write(1);
    write(2);
    write(3);
    writer->deleteChange(handleOf(2));
    const size_t late = destination(unicast(1));
    EXPECT_EQ(traffic->next(late).data, (Seqs{1, 3}));
}

TEST_F(StatelessWriterTest, AKeyedWriterSendsKeyThenData) {
    Options o;
    o.kind = USER_WRITER_WITH_KEY;
    make(FakeParticipant::Settings(), o);
    const size_t a = destination(unicast(1));
    write();
    Traffic t = traffic->next(a);
    // Both lists hold 1: the key-only message and the data go out under the same sequence number.
    EXPECT_EQ(t.keyOnly, Seqs{1});
    EXPECT_EQ(t.data, Seqs{1});
}

TEST_F(StatelessWriterTest, AddingADestinationTwiceAddsItOnce) {
    make();
    const size_t a = destination(unicast(1));
    write();
    destination(unicast(1));
    EXPECT_EQ(writer->locatorCount(), 1u);
    // One entry also shows that the second add did not replay the history to a destination that
    // already had it.
    EXPECT_EQ(traffic->next(a).data, Seqs{1});
}

// A withdrawn change that is still queued somewhere must not leave the history (nor make room
// in a full one) before it has gone out.
TEST_F(StatelessWriterTest, AWithdrawnChangeStaysUntilItHasBeenSent) {
    Options o;
    o.historyReserve = 2;
    o.start = false;  // no task: the queue is drained by hand
    make(FakeParticipant::Settings(), o);
    const size_t a = destination(unicast(1));
    write(11);
    write(12);
    // Succeeds although the change stays: withdrawal only marks it while a destination still has
    // it queued.
    EXPECT_TRUE(writer->deleteChange(handleOf(1)));
    EXPECT_TRUE(writer->deleteChange(handleOf(2)));
    EXPECT_EQ(writer->getHistory().size(), 2u);
    // The two withdrawn changes still fill the reserve of 2.
    EXPECT_EQ(write(13), CHANGE_NOT_TAKEN);

    writer->bestEffortWorker();
    EXPECT_EQ(traffic->next(a).data, (Seqs{1, 2}));
    // Sending let both withdrawn changes go, which made room. The handle is 3, not 4, because the
    // refused attempt took no number.
    EXPECT_EQ(write(13), handleOf(3));
    EXPECT_EQ(writer->getHistory().size(), 1u);
}

TEST_F(StatelessWriterTest, LivelinessGoesToEveryDestinationAsAFinalHeartbeat) {
    make();
    const size_t a = destination(unicast(1));
    const size_t b = destination(unicast(2));
    write();
    write();
    writer->assertLiveliness();
    EXPECT_TRUE(writer->livelinessShown());
    for (size_t s : {a, b}) {
        Traffic t = traffic->next(s);
        ASSERT_EQ(t.heartbeats.size(), 1u) << s;
        HeartbeatFields const& hb = t.heartbeats[0];
        EXPECT_EQ(hb.readerId, _ENTITYID_UNKNOWN);
        // A final heartbeat asks no answer of the readers, which suits a best-effort writer.
        EXPECT_TRUE(hb.final);
        EXPECT_TRUE(hb.liveliness);
        // The range covers the two writes above, 1 to 2.
        EXPECT_EQ(hb.firstSN, (SequenceNumber_t{0, 1}));
        EXPECT_EQ(hb.lastSN, (SequenceNumber_t{0, 2}));
        EXPECT_EQ(hb.count, 0u);
    }
}

// In the per-writer multicasting mode the second distinct destination gives the writer a group
// of its own, which is announced; the first and the third do not, nor any in the other modes.
TEST_F(StatelessWriterTest, TheSecondDestinationTakesAGroupInPerWriterModeOnly) {
    struct Case {
        char const* mode;
        // Running totals, not increments: {0, 1, 1} means one announcement, made at the second
        // destination and not repeated at the third.
        int announcedAfter[3];
    };
    for (Case const& c : {Case{"ПО_ПИСАТЕЛЯМ", {0, 1, 1}}, Case{"ПО_ТЕМАМ", {0, 0, 0}},
                          Case{"ОТКЛЮЧЕН", {0, 0, 0}}}) {
        FakeParticipant::Settings s;
        s.multicastingMode = c.mode;
        make(s);
        for (uint8_t n = 0; n < 3; ++n) {
            destination(unicast(n));
            destination(unicast(n));  // a repeat changes nothing
            EXPECT_EQ(participant->modifyWriterCalls.load(), c.announcedAfter[n])
                << c.mode << " after destination " << int{n};
        }
        EXPECT_EQ(writer->hasMulticastLocators(), c.announcedAfter[2] == 1) << c.mode;
    }
}

TEST_F(StatelessWriterTest, AStoppedWriterTakesNothing) {
    make();
    writer->stop();
    // Each entry point refuses in its own way: a write by its return value, a new destination by
    // false.
    EXPECT_EQ(write(), CHANGE_NOT_TAKEN);
    EXPECT_FALSE(writer->reader_locator_add(unicast(1), false));
    EXPECT_EQ(writer->getTaskId(), 0u);
}

// A writer that stops sends what its task had not sent yet: its participant closing stops the
// scheduler first, and the writer is deleted right after.
TEST_F(StatelessWriterTest, StopSendsWhatIsStillQueued) {
    make();
    const size_t d = destination(unicast(1));
    // From here the writer's task no longer runs, so changes stay queued.
    participant->scheduler->stop();
    for (uint32_t value : {1u, 2u}) {
        // Calls addChange() directly because write() would also settle the participant, whose
        // scheduler is already stopped.
        SampleInfo info{};
        info.data = &value;
        info.length = sizeof value;
        info.statusFlags = SAMPLE_ALIVE;
        info.sourceTimestamp = vexa::dds::TIME_INVALID;
        ASSERT_NE(writer->addChange(&info), CHANGE_NOT_TAKEN);
    }
    // Proves the changes were still waiting, so what is read after stop() was sent by stop()
    // itself.
    EXPECT_TRUE(traffic->next(d).data.empty());
    writer->stop();
    EXPECT_EQ(traffic->next(d).data, (Seqs{1, 2}));
}

// A reader reached through its group keeps that destination when the readers are matched
// again: its history is not sent a second time.
TEST_F(StatelessWriterTest, MatchingAgainKeepsTheDestinationsInUse) {
    make();
    write(1);
    write(2);
    ReaderProxyInfo grouped;
    grouped.remoteReaderGuid = statelessReaderGuid(1, 1);
    grouped.unicastLocatorList.push_back(unicast(1));
    grouped.multicastLocatorList.push_back(group(1));
    ReaderProxyInfo plain;
    plain.remoteReaderGuid = statelessReaderGuid(2, 2);
    plain.unicastLocatorList.push_back(unicast(2));
    ReaderProxyInfo nowhere;
    nowhere.remoteReaderGuid = statelessReaderGuid(3, 3);

    // Three readers give two destinations: the first is reached by its group in preference to its
    // unicast locator, and the last has no locator at all.
    writer->checkMatchedReaders({&grouped, &plain, &nowhere});
    participant->settle();
    EXPECT_EQ(writer->locatorCount(), 2u);
    EXPECT_EQ(traffic->next(0).data, (Seqs{1, 2}));  // the group
    EXPECT_EQ(traffic->next(1).data, (Seqs{1, 2}));

    writer->checkMatchedReaders({&grouped, &plain});
    participant->settle();
    EXPECT_EQ(writer->locatorCount(), 2u);
    EXPECT_TRUE(traffic->next(0).data.empty());
    EXPECT_TRUE(traffic->next(1).data.empty());

    // The list is the complete set of matches, so leaving a reader out drops its destination;
    // change 3 then goes to sender 1 only.
    writer->checkMatchedReaders({&plain});
    write(3);
    EXPECT_EQ(writer->locatorCount(), 1u);
    EXPECT_TRUE(traffic->next(0).data.empty());
    EXPECT_EQ(traffic->next(1).data, Seqs{3});
}

// Readers of one remote participant share its unicast locator: losing one of them must not
// cut off the others.
TEST_F(StatelessWriterTest, LosingAReaderKeepsADestinationAnotherReaderUses) {
    make();
    ReaderProxyInfo first;
    first.remoteReaderGuid = statelessReaderGuid(1, 1);
    first.unicastLocatorList.push_back(unicast(1));
    // A copy, so it carries the same unicast locator as the first.
    ReaderProxyInfo second = first;
    second.remoteReaderGuid = statelessReaderGuid(2, 1);
    ReaderProxyInfo other;
    other.remoteReaderGuid = statelessReaderGuid(1, 2);
    other.unicastLocatorList.push_back(unicast(2));
    for (ReaderProxyInfo const* r : {&first, &second, &other}) {
        participant->knowReaderProxy(*r);
    }
    // With null the readers come from those the participant knows, registered just above.
    writer->checkMatchedReader(nullptr);
    EXPECT_EQ(writer->locatorCount(), 2u);

    // The participant still knows the reader during this call. The destination stays because the
    // second reader uses it; when that one is removed in the same order, the count must drop to 1
    // even though the participant has not forgotten it yet.
    writer->removeMatchedReaders(first.remoteReaderGuid);
    participant->forgetReader(first.remoteReaderGuid);
    EXPECT_EQ(writer->locatorCount(), 2u);
    writer->removeMatchedReaders(second.remoteReaderGuid);
    participant->forgetReader(second.remoteReaderGuid);
    EXPECT_EQ(writer->locatorCount(), 1u);

    // A GUID with the participant's entity id stands for every reader under that prefix.
    GUID_t wholeParticipant = other.remoteReaderGuid;
    wholeParticipant.entityId = _ENTITYID_PARTICIPANT;
    writer->removeMatchedReaders(wholeParticipant);
    EXPECT_EQ(writer->locatorCount(), 0u);
}

TEST_F(StatelessWriterTest, ReplacingADestinationMovesItsTraffic) {
    make();
    const size_t old = destination(unicast(1));
    // Taken before the replacement, as in destination(), so that it gives the index of the sender
    // the replacement adds.
    const int before = participant->transport.sendersAdded.load();
    EXPECT_TRUE(writer->reader_locator_replace(unicast(1), group(4)));
    participant->settle();
    const size_t fresh = static_cast<size_t>(before);
    write();
    EXPECT_EQ(writer->locatorCount(), 1u);
    EXPECT_TRUE(traffic->next(old).data.empty());
    EXPECT_EQ(traffic->next(fresh).data, Seqs{1});
}

// Changes still queued when the writer goes give back their loans and their buffers (the
// sanitizer build also sees a destination that leaked).
TEST_F(StatelessWriterTest, DestroyingTheWriterReleasesWhatIsQueued) {
    Options o;
    o.start = false;
    make(FakeParticipant::Settings(), o);
    // Measured after make(), so that anything lent during construction does not count.
    const uint64_t lentBefore = participant->pool->lentBytes();
    destination(unicast(1));
    destination(unicast(2));
    // Larger than a change keeps in itself: each takes a pool block.
    std::vector<uint8_t> const pooled(CacheChange::SMALL_PAYLOAD + 1, 7);
    writeBytes(pooled.data(), pooled.size());
    writeBytes(pooled.data(), pooled.size());
    CacheChange* first = writer->getHistory().getEarliestChange();
    ASSERT_NE(first, nullptr);
    // One loan for each of the two destinations that have the change queued.
    EXPECT_EQ(first->loanCount.load(), 2u);
    // Two blocks for two changes, not four: the destinations share a change's payload.
    EXPECT_EQ(participant->pool->lentBytes(),
              lentBefore + 2 * RTPS::UserInputBufferPool::blockSizeFor(pooled.size()));
    writer.reset();
    EXPECT_EQ(participant->pool->lentBytes(), lentBefore);
}

}  // namespace

// A sample larger than any reader takes in is refused with a text that says so, before the
// full history is looked at.
TEST_F(StatelessWriterTest, ASampleOverTheSizeCapIsRefused) {
    Options o;
    // One write fills this history. The exception below, in place of CHANGE_NOT_TAKEN, shows that
    // the size is checked first.
    o.historyReserve = 1;
    make(FakeParticipant::Settings(), o);
    write();
    const size_t cap = Config::DEFAULT_MAX_SAMPLE_SIZE;
    std::vector<uint8_t> bytes(cap + 1, 3);
    SampleInfo info{};
    info.data = bytes.data();
    info.length = bytes.size();
    info.statusFlags = SAMPLE_ALIVE;
    info.sourceTimestamp = vexa::dds::TIME_INVALID;
    try {
        writer->addChange(&info);
        ADD_FAILURE() << "taken";
    } catch (BAD_PARAMETERS const& e) {
        // The text must name the size offered, one byte over the cap.
        EXPECT_NE(std::string(e.what()).find(std::to_string(cap + 1)), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(writer->getHistory().size(), 1u);
}
