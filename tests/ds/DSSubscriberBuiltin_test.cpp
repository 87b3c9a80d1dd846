/*
 * Drives the builtin discovery subscriber through a fake discovery domain and checks the
 * participant, topic and writer records it keeps. Each test delivers topic, publication or
 * participant records, or liveliness and loss callbacks, then reads the outcome from those
 * records, from the reader a writer is tied to, and from the fake subscriber's counters or the
 * log. Stored readers exist only after createDRs has run, and lost records leave only in
 * collectGarbage, so the order of these calls decides what a test sees. The invariants of the
 * builtin subscriber are checked again when each test ends.
 */
#include "ds/service/DSSubscriberBuiltin.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log/Logger.h"
#include "common/res/DsMessages.h"
#include "common/res/ResourceManager.h"
#include "ds/FakeDiscovery.h"
#include "rtps/LogCapture.h"

namespace {

using vexa::ds::DSReaderHost;
using vexa::ds::RemoteDP;
using vexa::ds::RemoteDW;
using vexatest::publicationRecord;
using vexatest::topicRecord;
namespace dds = vexa::dds;

// The two prefixes differ in every word, so a lookup that compared only part of a prefix could not
// pass by mixing the peers up.
const uint32_t BUILTIN_PEER[3] = {0x0101AA8A, 0x02020202, 0x03030303};
const uint32_t OTHER[3] = {0x0404AA8A, 0x05050505, 0x06060606};
constexpr uint32_t BUILTIN_WRITER = 0x00000102;

// GoogleTest builds a new fixture object for each test, so no participant, topic or publication id
// carries over from one test to the next. Log lines may, which is why the tests compare counts
// taken before and after.
class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res");
        vexalog::Logger::getLogger().setLogLevelReadable(7);
    }
    // Runs after a failed ASSERT as well, so a test that stops halfway still has its records
    // checked for consistency.
    void TearDown() override { EXPECT_EQ(d.builtin().checkInvariants(), ""); }

    // Null stands for two cases: the participant is unknown, or it is known but has no writer with
    // this entity id. The result points into the participant's record and dies with it, so look it
    // up again after a collection pass instead of holding it.
    const RemoteDW* writer(const uint32_t prefix[3], uint32_t entityId) {
        const RemoteDP* dp = d.builtin().findParticipant(prefix);
        if (dp == nullptr)
            return nullptr;
        auto it = dp->writers.find(entityId);
        return it == dp->writers.end() ? nullptr : &it->second;
    }
    // A durable topic with its stored reader, and one writer of it stored there.
    vexa::ds::DSReader* durableWriter(const uint32_t prefix[3], uint32_t entityId,
                                      const std::string& name = "T") {
        // The reader has to exist before the publication arrives, because this helper covers the
        // reader-first order. The result is null when the writer was not recorded or was tied to
        // no reader, so callers assert on it before use.
        auto t = topicRecord(name);
        d.topic(prefix, t);
        d.domain.createDRs();
        auto p = publicationRecord(name);
        d.publication(prefix, entityId, p);
        const RemoteDW* rdw = writer(prefix, entityId);
        return rdw ? rdw->reader : nullptr;
    }

    vexatest::DiscoveryDomain d;
};

TEST_F(BuiltinTest, OnlyTransientAndPersistentTopicsAreKept) {
    const struct {
        dds::DurabilityQosPolicyKind kind;
        bool kept;
    } cases[] = {
        {dds::VOLATILE_DURABILITY_QOS, false},
        {dds::TRANSIENT_LOCAL_DURABILITY_QOS, false},
        {dds::TRANSIENT_DURABILITY_QOS, true},
        {dds::PERSISTENT_DURABILITY_QOS, true},
    };
    for (const auto& c : cases) {
        // The kind's number makes each name unique: TRANSIENT is 2, which gives the "topic2"
        // looked up at the end.
        const std::string name = "topic" + std::to_string(c.kind);
        auto t = topicRecord(name, c.kind);
        d.topic(BUILTIN_PEER, t);
        // The domain holds just the kept topics, while the participant's own record lists all
        // four. Being absent from the domain therefore does not mean the topic was never seen.
        EXPECT_EQ(d.domain.findTopic(name) != nullptr, c.kept) << name;
        const RemoteDP* dp = d.builtin().findParticipant(BUILTIN_PEER);
        ASSERT_NE(dp, nullptr);
        // This must stop the test on failure, since at() below throws for a missing name.
        ASSERT_EQ(dp->topics.count(name), 1u);
        // A topic not kept is no contradiction either.
        EXPECT_EQ(dp->topics.at(name).flags, 0u) << name;
    }
    EXPECT_EQ(d.domain.topicCount(), 2u);
    // The key tells whether the topic has one.
    EXPECT_TRUE(d.domain.findTopic("topic2")->hasKey());
}

// Covers both arrival orders, then a writer whose topic never gets a reader.
TEST_F(BuiltinTest, WritersReachTheReaderOfTheirTopicWhicheverCameFirst) {
    // Writer first, then the topic's reader: the reader collects it when it is made.
    auto early = publicationRecord("Early");
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, early);
    ASSERT_NE(writer(BUILTIN_PEER, BUILTIN_WRITER), nullptr);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->reader, nullptr);
    auto t = topicRecord("Early");
    // The topic comes from a different participant than the writer, so the two can only meet
    // through the topic name.
    d.topic(OTHER, t);
    d.domain.createDRs();
    ASSERT_NE(d.domain.findTopic("Early")->reader(), nullptr);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->reader, d.domain.findTopic("Early")->reader());
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->remotePubId,
              vexa::ds::DSSubscriberBuiltin::FIRST_REMOTE_PUB_ID);

    // Reader first, then the writer.
    vexa::ds::DSReader* reader = durableWriter(OTHER, BUILTIN_WRITER, "Late");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader, d.domain.findTopic("Late")->reader());
    // One writer, not two: the writer of "Early" has the same entity id under another participant,
    // and must not be counted here.
    EXPECT_EQ(reader->writers().size(), 1u);

    // A writer of a topic that is not kept has no reader.
    auto v = topicRecord("Volatile", dds::VOLATILE_DURABILITY_QOS);
    d.topic(BUILTIN_PEER, v);
    d.domain.createDRs();
    auto vp = publicationRecord("Volatile", dds::VOLATILE_DURABILITY_QOS);
    // The entity id is one higher because this participant already uses BUILTIN_WRITER for
    // "Early"; reusing it would change that record instead of adding one.
    d.publication(BUILTIN_PEER, BUILTIN_WRITER + 1, vp);
    ASSERT_NE(writer(BUILTIN_PEER, BUILTIN_WRITER + 1), nullptr);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER + 1)->reader, nullptr);
    // Having no reader is a normal state and must stay distinct from being lost.
    EXPECT_FALSE(writer(BUILTIN_PEER, BUILTIN_WRITER + 1)->lost);
}

TEST_F(BuiltinTest, MalformedRecordsAreDroppedWithALogLine) {
    auto good = topicRecord("T");
    auto unnamed = topicRecord("");
    auto pub = publicationRecord("T");
    // Builds the exact line expected for a record of the wrong size. Missing data is reported with
    // this same line, even when the stated length is right.
    const auto sizeLine = [](const char* topic, uint64_t length) {
        return vexalog::Logger::sprintf_(vexares::DS_MSG_DISCOVERY_RECORD_SIZE, topic,
                                         (unsigned long long)length, unsigned(BUILTIN_PEER[0]),
                                         unsigned(BUILTIN_PEER[1]), unsigned(BUILTIN_PEER[2]));
    };
    const std::string topicSize = vexa::dds::DCPS_TOPIC_TOPIC_NAME;
    const std::string pubSize = vexa::dds::DCPS_PUBLICATION_TOPIC_NAME;
    // Only the stated length is wrong in the first two rows; the pointer still leads to a complete
    // record. The topic record sent as a publication is refused by its size, so that row depends
    // on the two record types differing in size.
    const struct {
        const char* what;
        bool topicReader;
        void* data;
        uint64_t length;
        std::string line;
    } cases[] = {
        {"short topic record", true, &good, 40, sizeLine(topicSize.c_str(), 40)},
        {"long topic record", true, &good, sizeof(good) + 1,
         sizeLine(topicSize.c_str(), sizeof(good) + 1)},
        {"topic record without data", true, nullptr, sizeof(good),
         sizeLine(topicSize.c_str(), sizeof(good))},
        {"topic without a name", true, &unnamed, sizeof(unnamed),
         vexalog::Logger::sprintf_(vexares::DS_MSG_TOPIC_WITHOUT_NAME, unsigned(BUILTIN_PEER[0]),
                                   unsigned(BUILTIN_PEER[1]), unsigned(BUILTIN_PEER[2]))},
        {"topic record as publication", false, &good, sizeof(good),
         sizeLine(pubSize.c_str(), sizeof(good))},
        {"publication without data", false, nullptr, sizeof(pub),
         sizeLine(pubSize.c_str(), sizeof(pub))},
    };
    for (const auto& c : cases) {
        // An empty expected line would make the count below prove nothing.
        ASSERT_FALSE(c.line.empty()) << c.what;
        // The count is compared as a difference, so lines left by earlier rows or tests do not
        // matter.
        const size_t before = LogCapture::count(c.line);
        d.deliver(c.topicReader ? d.engine->topics : d.engine->publications, BUILTIN_PEER,
                  BUILTIN_WRITER, RTPS::SAMPLE_ALIVE, c.data, c.length);
        // Nothing of the peer was taken in, and the drop left one line.
        EXPECT_EQ(d.builtin().findParticipant(BUILTIN_PEER), nullptr) << c.what;
        EXPECT_EQ(d.domain.topicCount(), 0u) << c.what;
        EXPECT_EQ(LogCapture::count(c.line), before + 1) << c.what;
    }
}

// Follows one writer through disposal, a repeated announcement, collection and rediscovery.
TEST_F(BuiltinTest, DisposedWriterIsIgnoredUntilCollected) {
    vexa::ds::DSReader* reader = durableWriter(BUILTIN_PEER, BUILTIN_WRITER);
    ASSERT_NE(reader, nullptr);
    const uint32_t firstId = writer(BUILTIN_PEER, BUILTIN_WRITER)->remotePubId;
    auto p = publicationRecord("T");
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, p,
                  RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED);
    EXPECT_TRUE(writer(BUILTIN_PEER, BUILTIN_WRITER)->lost);
    // The tie to the reader is cut at disposal, while the record itself stays until collection.
    // That is what lets the lookup below answer Lost instead of Unknown.
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->reader, nullptr);
    EXPECT_EQ(d.subscriber->lostWriters, 1);
    DSReaderHost::Publication out;
    EXPECT_EQ(d.builtin().getRemotePublisher(BUILTIN_PEER, BUILTIN_WRITER, nullptr, out),
              DSReaderHost::Lookup::Lost);

    // The same publication again changes nothing while the lost record is kept.
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, p);
    EXPECT_TRUE(writer(BUILTIN_PEER, BUILTIN_WRITER)->lost);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->remotePubId, firstId);

    // One pass is enough to erase a lost writer whose participant is still present.
    d.domain.collectGarbage();
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER), nullptr);
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, p);
    ASSERT_NE(writer(BUILTIN_PEER, BUILTIN_WRITER), nullptr);
    EXPECT_FALSE(writer(BUILTIN_PEER, BUILTIN_WRITER)->lost);
    // Ids are not reused: the writer returns under the next number, so its earlier life cannot be
    // confused with the new one.
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->remotePubId, firstId + 1);
    // The topic and its reader outlived the writer, so the same reader takes it back.
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->reader, reader);
}

// A participant reported lost is kept for 300 s from the report (seconds compared); a sample
// from it before then brings it back with its writers.
TEST_F(BuiltinTest, LostParticipantIsRemovedAfterThreeHundredSeconds) {
    // The limit is exclusive: at 300 s the participant is kept, at 301 s it goes. The rows that
    // come back do so after the limit has passed but before a collection pass, which shows that
    // the pass removes a participant, not the clock alone.
    const struct {
        int32_t after;  // seconds from the loss report to the collection pass
        bool comesBack;
        bool removed;
    } cases[] = {
        {300, false, false},
        {301, false, true},
        {301, true, false},
        {1000, true, false},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        // The counter changes both the prefix and the topic name, giving {0x10, 1, 0x30} with
        // "T1", then {0x10, 2, 0x30} with "T2", so each row has its own participant, writer and
        // reader.
        const uint32_t prefix[3] = {0x10, ++n, 0x30};
        vexa::ds::DSReader* reader = durableWriter(prefix, BUILTIN_WRITER, "T" + std::to_string(n));
        ASSERT_NE(reader, nullptr);
        d.domain.comm().participantLost(const_cast<unsigned*>(prefix));
        ASSERT_TRUE(d.builtin().findParticipant(prefix)->flags & RemoteDP::LOST);
        d.advance(c.after);
        if (c.comesBack)
            d.participant(prefix);
        // The counter runs on across rows, so only its growth during this pass is compared.
        const int lostBefore = d.subscriber->lostWriters;
        d.domain.collectGarbage();
        const RemoteDP* dp = d.builtin().findParticipant(prefix);
        // Removal takes two passes. The first marks the participant REMOVED and its writers lost
        // but keeps the records, so the participant is found here in every row; the second erases
        // them.
        ASSERT_NE(dp, nullptr) << c.after;
        EXPECT_EQ((dp->flags & RemoteDP::REMOVED) != 0, c.removed) << c.after;
        EXPECT_EQ(writer(prefix, BUILTIN_WRITER)->lost, c.removed) << c.after;
        EXPECT_EQ(writer(prefix, BUILTIN_WRITER)->reader, c.removed ? nullptr : reader) << c.after;
        EXPECT_EQ(d.subscriber->lostWriters - lostBefore, c.removed ? 1 : 0) << c.after;
        // Erased on the next pass.
        d.domain.collectGarbage();
        EXPECT_EQ(d.builtin().findParticipant(prefix) == nullptr, c.removed) << c.after;
        // Back, so that it stays out of the next case.
        d.participant(prefix);
    }
}

TEST_F(BuiltinTest, DisposedParticipantLosesItsWritersAndIsIgnored) {
    vexa::ds::DSReader* reader = durableWriter(BUILTIN_PEER, BUILTIN_WRITER);
    ASSERT_NE(reader, nullptr);
    // An explicit disposal takes effect at once, without the waiting time or the collection pass
    // that a reported loss needs.
    d.participant(BUILTIN_PEER, RTPS::SAMPLE_DISPOSED);
    EXPECT_TRUE(d.builtin().findParticipant(BUILTIN_PEER)->flags & RemoteDP::REMOVED);
    EXPECT_TRUE(writer(BUILTIN_PEER, BUILTIN_WRITER)->lost);
    EXPECT_EQ(d.subscriber->lostWriters, 1);

    const std::string ignored =
        vexalog::Logger::sprintf_(vexares::DS_MSG_PARTICIPANT_REMOVED, unsigned(BUILTIN_PEER[0]),
                                  unsigned(BUILTIN_PEER[1]), unsigned(BUILTIN_PEER[2]));
    const size_t before = LogCapture::count(ignored);
    auto p = publicationRecord("T");
    // A new entity id is used so that a null lookup proves the record was refused; the known
    // writer would still be found, marked lost.
    d.publication(BUILTIN_PEER, BUILTIN_WRITER + 1, p);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER + 1), nullptr);
    EXPECT_EQ(LogCapture::count(ignored), before + 1);
    DSReaderHost::Publication out;
    // No collection pass has run, so the old writer's record is still there to answer Lost.
    EXPECT_EQ(d.builtin().getRemotePublisher(BUILTIN_PEER, BUILTIN_WRITER, nullptr, out),
              DSReaderHost::Lookup::Lost);
}

TEST_F(BuiltinTest, RemotePublisherLookup) {
    vexa::ds::DSReader* reader = durableWriter(BUILTIN_PEER, BUILTIN_WRITER);
    ASSERT_NE(reader, nullptr);
    // The unknown rows cover both ways to miss: a known participant without that writer, and a
    // participant never announced.
    const struct {
        const uint32_t* prefix;
        uint32_t entityId;
        DSReaderHost::Lookup result;
    } cases[] = {
        {BUILTIN_PEER, BUILTIN_WRITER, DSReaderHost::Lookup::Found},
        {BUILTIN_PEER, BUILTIN_WRITER + 7, DSReaderHost::Lookup::Unknown},
        {OTHER, BUILTIN_WRITER, DSReaderHost::Lookup::Unknown},
    };
    for (const auto& c : cases) {
        // A fresh result for each row, so data left by a Found row cannot show up in an Unknown
        // one.
        DSReaderHost::Publication out;
        EXPECT_EQ(d.builtin().getRemotePublisher(c.prefix, c.entityId, nullptr, out), c.result);
        EXPECT_EQ(out.data != nullptr, c.result == DSReaderHost::Lookup::Found);
    }
    DSReaderHost::Publication out;
    d.builtin().getRemotePublisher(BUILTIN_PEER, BUILTIN_WRITER, nullptr, out);
    // The lookup hands out the stored record itself, not a copy, so the addresses must match.
    EXPECT_EQ(out.rdw, writer(BUILTIN_PEER, BUILTIN_WRITER));
    EXPECT_EQ(out.remotePubId, writer(BUILTIN_PEER, BUILTIN_WRITER)->remotePubId);
    EXPECT_EQ(out.data->topic_name, "T");
}

TEST_F(BuiltinTest, ForgottenReaderIsNoWritersReader) {
    vexa::ds::DSReader* reader = durableWriter(BUILTIN_PEER, BUILTIN_WRITER);
    auto p = publicationRecord("T");
    // A second participant writes the same topic, so forgetting the reader has to reach the
    // writers of every participant and not stop at the first match.
    d.publication(OTHER, BUILTIN_WRITER, p);
    ASSERT_EQ(writer(OTHER, BUILTIN_WRITER)->reader, reader);
    d.builtin().forgetReader(reader);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->reader, nullptr);
    EXPECT_EQ(writer(OTHER, BUILTIN_WRITER)->reader, nullptr);
}

TEST_F(BuiltinTest, LivelinessOnlyFromKnownParticipants) {
    // An assertion from an unknown participant must not create a record for it.
    d.domain.comm().assertLiveliness(&d.engine->participants, nullptr, const_cast<unsigned*>(OTHER),
                                     0);
    EXPECT_EQ(d.builtin().findParticipant(OTHER), nullptr);

    ASSERT_NE(durableWriter(BUILTIN_PEER, BUILTIN_WRITER), nullptr);
    // Moves the clock off the discovery time; otherwise the time comparisons below would hold
    // whether or not anything was renewed.
    d.advance(5);
    d.domain.comm().assertLiveliness(&d.engine->participants, nullptr,
                                     const_cast<unsigned*>(BUILTIN_PEER), BUILTIN_WRITER);
    const RemoteDP* dp = d.builtin().findParticipant(BUILTIN_PEER);
    EXPECT_EQ(dp->writerLivelinessTime, d.domain.clock().now());
    // An assertion that names a writer renews the writer liveliness time but leaves the
    // participant's own time alone. The call below with entity id 0 renews the participant's time.
    // Both are passed on to the subscriber.
    EXPECT_NE(dp->participantTime, d.domain.clock().now());
    EXPECT_EQ(d.subscriber->livelinessForwarded, 1);
    d.domain.comm().assertLiveliness(&d.engine->participants, nullptr,
                                     const_cast<unsigned*>(BUILTIN_PEER), 0);
    EXPECT_EQ(dp->participantTime, d.domain.clock().now());
    EXPECT_EQ(d.subscriber->livelinessForwarded, 2);
}

TEST_F(BuiltinTest, ChangedTopicIsCheckedAgain) {
    auto t = topicRecord("T");
    d.topic(BUILTIN_PEER, t);
    auto other = t;
    other.deadline.period = {5, 0};
    // Deadlines differ between two announcements of one topic, and the later announcement is the
    // one that gets marked.
    d.topic(OTHER, other);
    // Reads the flags afresh on each call; at() throws if the topic is not recorded under that
    // participant.
    const auto flags = [&](const uint32_t* p) {
        return d.builtin().findParticipant(p)->topics.at("T").flags;
    };
    EXPECT_EQ(flags(OTHER), vexa::ds::RemoteTopic::INCONSISTENT);
    // The same record again is no change; the agreeing one clears the mark.
    d.topic(OTHER, other);
    EXPECT_EQ(flags(OTHER), vexa::ds::RemoteTopic::INCONSISTENT);
    d.topic(OTHER, t);
    EXPECT_EQ(flags(OTHER), 0u);
    // Topic data alone is a change, but not a contradiction.
    other = t;
    other.topic_data.value = {1, 2};
    d.topic(BUILTIN_PEER, other);
    EXPECT_EQ(flags(BUILTIN_PEER), 0u);
    // A disposed topic stays removed.
    d.topic(BUILTIN_PEER, t, RTPS::SAMPLE_DISPOSED);
    EXPECT_EQ(flags(BUILTIN_PEER), vexa::ds::RemoteTopic::REMOVED);
    // Even a changed record does not revive a disposed topic, and REMOVED stays the only flag.
    d.topic(BUILTIN_PEER, other);
    EXPECT_EQ(flags(BUILTIN_PEER), vexa::ds::RemoteTopic::REMOVED);
}

TEST_F(BuiltinTest, ChangedWriterQosReachesItsReader) {
    ASSERT_NE(durableWriter(BUILTIN_PEER, BUILTIN_WRITER), nullptr);
    auto p = publicationRecord("T");
    p.partition.name = {"x"};
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, p);
    // A partition change is stored in the writer's record but does not count as a QoS change for
    // the reader. The lifespan change below is stored and also passed on.
    EXPECT_EQ(d.subscriber->qosChanges, 0);
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->data.partition.name.size(), 1u);
    p.lifespan.duration = {3, 0};
    d.publication(BUILTIN_PEER, BUILTIN_WRITER, p);
    EXPECT_EQ(d.subscriber->qosChanges, 1);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(writer(BUILTIN_PEER, BUILTIN_WRITER)->data.lifespan.duration,
              (dds::Duration_t{3, 0}));
}

}  // namespace
