// Local writers against the remote readers that discovery reports: the requested/offered rules,
// re-checks when either side changes, and losing readers in every way the built-in subscriber
// reports it.
#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "AnnouncedPeer.h"
#include "PublisherFixture.h"
#include "dcps/api/DWEventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/subscriber/RemoteRecords.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "fake/FakeParticipant.h"
#include "rtps/history/SampleInfo.h"
#include "vexa/DataWriterImpl.h"

namespace vexatest {
namespace {

using vexa::dcps::Writer;
using Entry = Writer::RemoteReader;
using Subscription = vexa::dds::SubscriptionBuiltinTopicData;

// The one remote participant whose readers appear in these tests. Reports and record lookups must
// use the same prefix to meet.
constexpr unsigned MATCHED_PEER[3] = {0xAAAA0007u, 8u, 9u};
using vexatest::ALIVE;
using vexatest::GONE;

// A test makes a local writer, reports a remote reader as the engine would, and then compares
// three views: the writer's list of remote readers, its statuses, and the built-in subscriber's
// record of the reader. The helpers wait for the engine's thread, so a check can follow a report
// directly.
class WriterMatching : public PublisherTest {
protected:
    void SetUp() override {
        PublisherTest::SetUp();
        builtin_ = dp_->getBuiltinSubscriber();
        ASSERT_NE(builtin_, nullptr);
    }

    // The engine reports one DCPSSubscription change, as its thread does.
    void report(Subscription const& s, uint32_t flags, unsigned entityId,
                unsigned const (&prefix)[3] = MATCHED_PEER) {
        // The subscription struct itself is the payload, held by the built-in reader until the
        // engine's thread takes it. Draining before returning makes the call synchronous: without
        // it the checks after a report would race with its handling.
        RTPS::SampleInfo info{};
        info.statusFlags = flags;
        info.length = sizeof s;
        FakeReader* reader = engine_->builtinReader(FakeParticipant::SUBSCRIPTION_READER);
        RTPS::SampleInfo* h = reader->addHeldChange(info, &s, sizeof s, prefix, entityId);
        engine_->queueChangeAvailable(reader, nullptr, h);
        engine_->drain();
    }
    // The key in the data and the prefix of the change both name MATCHED_PEER, so the announcement
    // falls on the same participant as the readers reported by report().
    void announceParticipant(uint32_t flags) {
        vexa::dds::ParticipantBuiltinTopicData p;
        for (unsigned i = 0; i < 3; ++i) {
            p.key.value[i] = MATCHED_PEER[i];
        }
        RTPS::SampleInfo info{};
        info.statusFlags = flags;
        info.length = sizeof p;
        FakeReader* reader = engine_->builtinReader(FakeParticipant::PARTICIPANT_READER);
        RTPS::SampleInfo* h = reader->addHeldChange(info, &p, sizeof p, MATCHED_PEER, 0x1C1);
        engine_->queueChangeAvailable(reader, nullptr, h);
        engine_->drain();
    }
    // Everything but the two names stays at its default, so a request differs from the offer just
    // where a test says so.
    static Subscription subscription(std::string const& topic) {
        Subscription s;
        s.topic_name = topic;
        s.type_name = "Keyed";
        return s;
    }
    // Volatile and best-effort is the weakest offer of those two policies, so a reader asking for
    // more of either is refused.
    static vexa::dds::DataWriterQos offer() {
        return qos(vexa::dds::VOLATILE_DURABILITY_QOS, vexa::dds::BEST_EFFORT_RELIABILITY_QOS);
    }
    // In DDS reading a status also resets its change counts and its changed flag. Tests that look
    // at get_status_changes or at a change count have to mind where they call this.
    static vexa::dds::PublicationMatchedStatus matched(Writer* w) {
        vexa::dds::PublicationMatchedStatus st;
        w->getPublicationMatchedStatus(st);
        return st;
    }
    static vexa::dds::IncompatibleQosStatus incompatible(Writer* w) {
        vexa::dds::IncompatibleQosStatus st;
        w->getOfferedIncompatibleQosStatus(st);
        return st;
    }
    // Gives -1 for a policy that is not listed, which a test can tell from one listed with a count
    // of 0.
    static int32_t policyCount(vexa::dds::IncompatibleQosStatus const& st,
                               vexa::dds::QosPolicyId_t id) {
        for (auto const& c : st.policies) {
            if (c.policy_id == id) {
                return c.count;
            }
        }
        return -1;
    }
    // Null means either that the participant is unknown or that it has no such reader. The pointer
    // belongs to the participant's record and ends with it when the collector erases the reader,
    // so tests ask again after a collection instead of keeping it.
    vexa::dcps::RemoteDR const* remoteReader(unsigned entityId) {
        vexa::dcps::RemoteDP const* r = builtin_->findRemote(MATCHED_PEER);
        if (r == nullptr || r->readers.count(entityId) == 0) {
            return nullptr;
        }
        return r->readers.at(entityId).get();
    }
    static vexa::dds::Duration_t seconds(int32_t s) { return {s, 0}; }

    vexa::dcps::SubscriberBuiltin* builtin_ = nullptr;
};

// One rule broken at a time; every other policy is at its default on both sides.
TEST_F(WriterMatching, RequestedAgainstOffered) {
    using namespace vexa::dds;
    // The request is applied to the remote reader and the offer to the local writer and its
    // publisher. The flags tell a lasting refusal from one that a later QoS change may lift.
    struct Row {
        char const* name;
        std::function<void(Subscription&)> request;
        std::function<void(DataWriterQos&, PublisherQos&)> offered;
        QosPolicyId_t refused;  // 0: matched
        uint32_t flags;
    };
    auto none = [](DataWriterQos&, PublisherQos&) {};
    // An offered period or duration must not exceed the requested one: 2 s offered against 1 s
    // requested is refused. Deadline and latency budget can be changed later, so their refusals
    // are marked changeable; the others are lasting. Ownership has to be equal, so it is broken
    // from both sides, while a stronger durability than requested is fine.
    Row const rows[] = {
        {"defaults", [](Subscription&) {}, none, 0, Entry::IN_USE},
        {"durability", [](Subscription& s) { s.durability.kind = TRANSIENT_LOCAL_DURABILITY_QOS; },
         none, DURABILITY_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"stronger durability offered",
         [](Subscription& s) { s.durability.kind = TRANSIENT_LOCAL_DURABILITY_QOS; },
         [](DataWriterQos& q, PublisherQos&) { q.durability.kind = PERSISTENT_DURABILITY_QOS; }, 0,
         Entry::IN_USE},
        {"deadline", [](Subscription& s) { s.deadline.period = seconds(1); },
         [](DataWriterQos& q, PublisherQos&) { q.deadline.period = seconds(2); },
         DEADLINE_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE_CHANGEABLE},
        {"latency budget", [](Subscription& s) { s.latency_budget.duration = seconds(1); },
         [](DataWriterQos& q, PublisherQos&) { q.latency_budget.duration = seconds(2); },
         LATENCYBUDGET_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE_CHANGEABLE},
        {"latency budget 0 offered",
         [](Subscription& s) {
             // One nanosecond, the smallest request above zero. The offered default of 0 still
             // does not exceed it.
             s.latency_budget.duration = {0, 1};
         },
         none, 0, Entry::IN_USE},
        {"liveliness kind",
         [](Subscription& s) { s.liveliness.kind = MANUAL_BY_TOPIC_LIVELINESS_QOS; }, none,
         LIVELINESS_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"liveliness lease", [](Subscription& s) { s.liveliness.lease_duration = seconds(1); },
         [](DataWriterQos& q, PublisherQos&) { q.liveliness.lease_duration = seconds(2); },
         LIVELINESS_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"reliability", [](Subscription& s) { s.reliability.kind = RELIABLE_RELIABILITY_QOS; },
         none, RELIABILITY_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"ownership", [](Subscription& s) { s.ownership.kind = EXCLUSIVE_OWNERSHIP_QOS; }, none,
         OWNERSHIP_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"ownership offered only", [](Subscription&) {},
         [](DataWriterQos& q, PublisherQos&) { q.ownership.kind = EXCLUSIVE_OWNERSHIP_QOS; },
         OWNERSHIP_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"destination order",
         [](Subscription& s) {
             s.destination_order.kind = BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
         },
         none, DESTINATIONORDER_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"presentation scope",
         [](Subscription& s) { s.presentation.access_scope = TOPIC_PRESENTATION_QOS; }, none,
         PRESENTATION_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"presentation coherent", [](Subscription& s) { s.presentation.coherent_access = true; },
         none, PRESENTATION_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"presentation ordered", [](Subscription& s) { s.presentation.ordered_access = true; },
         none, PRESENTATION_QOS_POLICY_ID, Entry::IN_USE | Entry::INCOMPATIBLE},
        {"presentation offered", [](Subscription& s) { s.presentation.ordered_access = true; },
         [](DataWriterQos&, PublisherQos& p) { p.presentation.ordered_access = true; }, 0,
         Entry::IN_USE},
    };
    unsigned entityId = 0x100;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // A topic and publisher of its own, so earlier rows' readers stay out.
        std::string const topicName = std::string("Row ") + row.name;
        vexa::dcps::Topic* topic = dp_->createTopic(topicName, "Keyed", nullptr, nullptr, 0);
        ASSERT_NE(topic, nullptr);
        DataWriterQos q = offer();
        PublisherQos pq = predefPublisherQos();
        // The offer has to be complete before the publisher is created, as the presentation rows
        // are set in the publisher's QoS and not in the writer's.
        row.offered(q, pq);
        vexa::dcps::Publisher* pub = dp_->createPublisher(&pq, nullptr, 0);
        Writer* w = create(q, topic, pub);
        ASSERT_NE(w, nullptr);
        Subscription s = subscription(topicName);
        row.request(s);
        // The id is raised inside the call, so the first row uses 0x200. All rows share one peer,
        // and a fresh id gives each its own record there.
        report(s, ALIVE, entityId += 0x100);

        // An entry is made for a refused reader too. A later re-check and the reader's loss both
        // work from this list.
        ASSERT_EQ(w->remoteReaders().size(), 1u);
        EXPECT_EQ(w->remoteReaders()[0].flags, row.flags);
        EXPECT_EQ(w->remoteReaders()[0].firstWord, remoteReader(entityId)->id);
        // Exactly one of the two changes may be raised. This has to be checked before the two
        // statuses are read below.
        EXPECT_EQ(
            w->get_status_changes() & (Writer::PUBLICATION_MATCHED | Writer::INCOMPATIBLE_QOS),
            row.refused == 0 ? Writer::PUBLICATION_MATCHED : Writer::INCOMPATIBLE_QOS);
        auto const m = matched(w);
        auto const inc = incompatible(w);
        EXPECT_EQ(m.current_count, row.refused == 0 ? 1 : 0);
        EXPECT_EQ(m.total_count, row.refused == 0 ? 1 : 0);
        EXPECT_EQ(m.last_subscription_handle, HANDLE_NIL);
        EXPECT_EQ(inc.total_count, row.refused == 0 ? 0 : 1);
        EXPECT_EQ(inc.last_policy_id, row.refused);
        if (row.refused != 0) {
            // The refusal is counted under the policy that caused it, and not just in the total.
            EXPECT_EQ(policyCount(inc, row.refused), 1);
        }
        // The record lists the writer, matched or not: it must hear of the reader's loss.
        ASSERT_EQ(remoteReader(entityId)->writers.size(), 1u);
        EXPECT_EQ(remoteReader(entityId)->writers[0], w);
    }
}

TEST_F(WriterMatching, ReliableRequestedFromBestEffortIsNeverMatched) {
    Writer* w = create(offer());
    Subscription s = subscription(keyed_->getName());
    s.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    // The request now depends on two policies. A deadline can be mended later, reliability cannot,
    // and the rest of the test mends the deadline from both sides.
    s.deadline.period = seconds(5);
    report(s, ALIVE, 0x107);
    EXPECT_EQ(incompatible(w).last_policy_id, vexa::dds::RELIABILITY_QOS_POLICY_ID);
    // Neither side's deadline change reopens it.
    auto q = offer();
    // 1 s offered satisfies the 5 s requested, and later the 10 s. By deadline alone the pair
    // would match, so what still refuses it is reliability.
    q.deadline.period = seconds(1);
    ASSERT_EQ(pub_->setWriterQoS(q, w), vexa::dds::RETCODE_OK);
    s.deadline.period = seconds(10);
    report(s, ALIVE, 0x107);
    EXPECT_EQ(matched(w).current_count, 0);
    EXPECT_EQ(matched(w).total_count, 0);
    // The entry carries the lasting flag, not the changeable one, after both re-checks.
    EXPECT_EQ(w->remoteReaders()[0].flags, Entry::IN_USE | Entry::INCOMPATIBLE);
    EXPECT_EQ(w->get_status_changes() & Writer::PUBLICATION_MATCHED, 0u);
}

TEST_F(WriterMatching, DeadlineMatchedAfterTheWriterLowersItsOffer) {
    auto q = offer();
    q.deadline.period = seconds(2);
    Writer* w = create(q);
    Subscription s = subscription(keyed_->getName());
    s.deadline.period = seconds(1);
    // Refused, as 2 s offered is longer than 1 s requested. The refusal is changeable, so the
    // writer keeps it for another look.
    report(s, ALIVE, 0x107);
    EXPECT_EQ(incompatible(w).last_policy_id, vexa::dds::DEADLINE_QOS_POLICY_ID);
    EXPECT_EQ(matched(w).current_count, 0);

    // 1 s against 1 s: an equal deadline is enough. The change of QoS has to re-check the known
    // readers by itself, since no new report comes from the peer.
    q.deadline.period = seconds(1);
    ASSERT_EQ(pub_->setWriterQoS(q, w), vexa::dds::RETCODE_OK);
    // Looked at before the status is read, as reading clears the flag.
    EXPECT_NE(w->get_status_changes() & Writer::PUBLICATION_MATCHED, 0u);
    auto const m = matched(w);
    EXPECT_EQ(m.current_count, 1);
    // Counted from the previous reading, which found no match, so the single new match shows as 1.
    EXPECT_EQ(m.current_count_change, 1);
    EXPECT_EQ(w->remoteReaders()[0].flags, Entry::IN_USE);

    // And back: a longer offered deadline makes it incompatible again.
    q.deadline.period = seconds(3);
    ASSERT_EQ(pub_->setWriterQoS(q, w), vexa::dds::RETCODE_OK);
    EXPECT_EQ(matched(w).current_count, 0);
    // The first refusal came at discovery and the second comes now. The total keeps both, although
    // the pair matched in between.
    EXPECT_EQ(incompatible(w).total_count, 2);
    EXPECT_EQ(w->remoteReaders()[0].flags, Entry::IN_USE | Entry::INCOMPATIBLE_CHANGEABLE);
}

TEST_F(WriterMatching, ReaderChangingItsDeadlineMovesTheMatch) {
    auto q = offer();
    q.deadline.period = seconds(2);
    Writer* w = create(q);
    Subscription s = subscription(keyed_->getName());
    // The offer stays at 2 s while the request moves: 3 s is met, 1 s is not, and 2 s is met again
    // by equality. Each step is a new report of the same reader, so the existing entry must be
    // re-checked and not doubled.
    s.deadline.period = seconds(3);
    report(s, ALIVE, 0x107);
    EXPECT_EQ(matched(w).current_count, 1);
    s.deadline.period = seconds(1);
    report(s, ALIVE, 0x107);
    EXPECT_EQ(matched(w).current_count, 0);
    EXPECT_EQ(incompatible(w).last_policy_id, vexa::dds::DEADLINE_QOS_POLICY_ID);
    s.deadline.period = seconds(2);
    report(s, ALIVE, 0x107);
    auto const m = matched(w);
    EXPECT_EQ(m.current_count, 1);
    // The total counts matches as they happen: one for the 3 s request and one for the 2 s. The
    // break in between lowers the current count but not the total.
    EXPECT_EQ(m.total_count, 2);
}

TEST_F(WriterMatching, DiscoveringAReaderTwiceChangesNothing) {
    Writer* w = create(offer());
    Subscription s = subscription(keyed_->getName());
    report(s, ALIVE, 0x107);
    report(s, ALIVE, 0x107);
    s.partition.name = {"P"};
    report(s, ALIVE, 0x107);  // a partition change keeps the match
    // The same record is offered once more, past the built-in subscriber. The answer 0 means that
    // nothing new was matched, and neither list gains an entry.
    EXPECT_EQ(pub_->discoverDR(w, remoteReader(0x107), MATCHED_PEER, 0x107, s), 0);
    EXPECT_EQ(w->remoteReaders().size(), 1u);
    auto const m = matched(w);
    EXPECT_EQ(m.total_count, 1);
    EXPECT_EQ(m.current_count, 1);
    EXPECT_EQ(remoteReader(0x107)->writers.size(), 1u);
}

// A reader of another type under the topic's name would unpack the writer's bytes as its own
// type: it is neither matched nor counted incompatible, and a reader of the type still is.
TEST_F(WriterMatching, AReaderOfAnotherTypeUnderTheTopicNameIsNotMatched) {
    Writer* w = create(offer());
    Subscription s = subscription(keyed_->getName());
    s.type_name = "Other";
    report(s, ALIVE, 0x107);
    EXPECT_TRUE(w->remoteReaders().empty());
    EXPECT_EQ(matched(w).total_count, 0);
    EXPECT_EQ(incompatible(w).total_count, 0);
    // Unlike a reader refused over QoS, this one is not tied to the writer at all: no entry on one
    // side and no listing on the other, so there is nothing to undo when it goes.
    EXPECT_TRUE(remoteReader(0x107)->writers.empty());
    // The second reader has its own id and the right type. Matching it shows that the first one
    // did not spoil the topic for others.
    report(subscription(keyed_->getName()), ALIVE, 0x207);
    EXPECT_EQ(w->remoteReaders().size(), 1u);
    EXPECT_EQ(matched(w).current_count, 1);
}

// Partitions decide as the engine decides: a reader the engine sends nothing is neither
// matched nor counted incompatible, and the record does not list the writer. An empty list
// (the core's default) meets every list; one empty name (the API's default) only itself.
TEST_F(WriterMatching, AReaderOfOtherPartitionsIsNotMatched) {
    using vexa::dds::StringSeq;
    struct Row {
        char const* name;
        StringSeq offered;    // the publisher's
        StringSeq requested;  // the reader's
        bool matched;
    };
    // Lists meet when one name of either side fits one of the other. A pattern may stand on either
    // side, but two patterns are not matched with each other, so "A*" and "A?" stay apart although
    // both would accept "AB".
    Row const rows[] = {
        {"no list against a name", {}, {"B"}, true},
        {"a name against no list", {"A"}, {}, true},
        {"default name against a name", {""}, {"B"}, false},
        {"a name against the default name", {"A"}, {""}, false},
        {"default names", {""}, {""}, true},
        {"other names", {"A"}, {"B"}, false},
        {"one name in common", {"A", "C"}, {"B", "C"}, true},
        {"a name against a pattern", {"ABC"}, {"A*"}, true},
        {"a pattern against a name", {"A*"}, {"ABC"}, true},
        {"two patterns", {"A*"}, {"A?"}, false},
    };
    unsigned entityId = 0x100;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const topicName = std::string("Partition ") + row.name;
        vexa::dcps::Topic* topic = dp_->createTopic(topicName, "Keyed", nullptr, nullptr, 0);
        ASSERT_NE(topic, nullptr);
        vexa::dds::PublisherQos pq = vexa::dds::predefPublisherQos();
        // Partitions belong to the publisher, so each row needs one of its own, made after the
        // list is set.
        pq.partition.name = row.offered;
        vexa::dcps::Publisher* pub = dp_->createPublisher(&pq, nullptr, 0);
        Writer* w = create(offer(), topic, pub);
        ASSERT_NE(w, nullptr);
        Subscription s = subscription(topicName);
        s.partition.name = row.requested;
        report(s, ALIVE, entityId += 0x100);

        // A partition mismatch leaves no entry behind, while a QoS mismatch leaves one with an
        // incompatible flag. Code that walks the entries can rely on this difference.
        EXPECT_EQ(w->remoteReaders().size(), row.matched ? 1u : 0u);
        EXPECT_EQ(matched(w).current_count, row.matched ? 1 : 0);
        EXPECT_EQ(incompatible(w).total_count, 0);
        EXPECT_EQ(remoteReader(entityId)->writers.size(), row.matched ? 1u : 0u);
    }
}

// A topic created under another name of a registered type announces, and is matched by, that
// name: a reader of the type support's own name is of another type here.
TEST_F(WriterMatching, TheTypeNameATopicWasCreatedWithIsTheOneMatched) {
    // The same type support is registered a second time under a new name, so both names stand for
    // the same data and just the name can decide the match.
    ASSERT_EQ(dp_->registerTypeSupport("Other::Keyed", keyedType().typeSupportCB()),
              vexa::dds::RETCODE_OK);
    vexa::dcps::Topic* topic = dp_->createTopic("Renamed", "Other::Keyed", nullptr, nullptr, 0);
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->getTypeName(), "Other::Keyed");
    EXPECT_EQ(topic->getAnnouncedData().type_name, "Other::Keyed");
    Writer* w = create(offer(), topic);
    ASSERT_NE(w, nullptr);
    // The name the writer announces to others must be the topic's too, or remote sides would
    // compare against a different name than this one does.
    EXPECT_EQ(w->publicationData().type_name, "Other::Keyed");

    Subscription s = subscription("Renamed");  // of "Keyed"
    report(s, ALIVE, 0x107);
    EXPECT_TRUE(w->remoteReaders().empty());
    EXPECT_EQ(matched(w).total_count, 0);
    // The request now has the topic's name for the type, and a new entity id makes this a second
    // reader, not a change of the refused one.
    s.type_name = "Other::Keyed";
    report(s, ALIVE, 0x207);
    EXPECT_EQ(w->remoteReaders().size(), 1u);
    EXPECT_EQ(matched(w).current_count, 1);
}

// Discovery's engine thread asks for a pass; the pass, not the next tick, tells the writer.
TEST_F(WriterMatching, MatchAndLossReachTheListenerOnThePassThatFollows) {
    // Counts the calls and keeps the last current count. The count starts at -1, so a 0 must have
    // come from a call.
    struct Matched : vexa::dcps::api::DWEventForwarder {
        void on_offered_deadline_missed(void*, vexa::dds::DeadlineMissedStatus const&) override {}
        void on_offered_incompatible_qos(void*, vexa::dds::IncompatibleQosStatus const&) override {}
        void on_liveliness_lost(void*, vexa::dds::LivelinessLostStatus const&) override {}
        void on_publication_matched(void*, vexa::dds::PublicationMatchedStatus const& s) override {
            ++calls;
            current = s.current_count;
        }
        int calls = 0;
        int32_t current = -1;
    } listener;
    Writer* w = create(offer());
    // Set before anything is reported, so that the first match already has someone to tell.
    ASSERT_EQ(w->setListener(&listener, Writer::PUBLICATION_MATCHED), vexa::dds::RETCODE_OK);
    struct Step {
        uint32_t flags;
        int32_t current;
    };
    int calls = 0;
    // A match and then its loss, each followed by one pass. The counter goes up by exactly one a
    // time: a missing call and a repeated one both fail.
    for (Step const step : {Step{ALIVE, 1}, Step{GONE, 0}}) {
        report(subscription(keyed_->getName()), step.flags, 0x107);
        dp_->handleSubscriptions();
        EXPECT_EQ(listener.calls, ++calls);
        EXPECT_EQ(listener.current, step.current);
    }
    dp_->handleSubscriptions();  // nothing discovered since: nobody is called
    EXPECT_EQ(listener.calls, calls);
    // The listener is a local object and the writer outlives this function, so it must be taken
    // off before the function returns.
    w->setListener(nullptr, 0);
}

TEST_F(WriterMatching, LosingANeverMatchedReaderKeepsTheCount) {
    Writer* w = create(offer());
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    Subscription refused = subscription(keyed_->getName());
    refused.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    report(refused, ALIVE, 0x207);
    // Both readers are known, the refused one included. The number of known readers and the number
    // of matched ones are separate counts.
    EXPECT_EQ(w->knownRemoteReaders(), 2u);
    report(refused, GONE, 0x207);
    // The lost reader was not part of the current count, so taking it away must not lower it.
    // Subtracting for each lost entry would give 0 here.
    EXPECT_EQ(matched(w).current_count, 1);
    EXPECT_EQ(w->knownRemoteReaders(), 1u);
    report(subscription(keyed_->getName()), GONE, 0x107);
    auto const m = matched(w);
    EXPECT_EQ(m.current_count, 0);
    EXPECT_EQ(m.total_count, 1);
    EXPECT_EQ(w->knownRemoteReaders(), 0u);
}

// The collector frees a lost reader's record: no entry may keep it, compatible or not.
TEST_F(WriterMatching, IncompatibleReaderLostAndCollectedThenSetQoS) {
    auto q = offer();
    q.deadline.period = seconds(2);
    Writer* w = create(q);
    Subscription s = subscription(keyed_->getName());
    s.deadline.period = seconds(1);
    report(s, ALIVE, 0x107);
    ASSERT_EQ(w->remoteReaders()[0].flags, Entry::IN_USE | Entry::INCOMPATIBLE_CHANGEABLE);
    report(s, GONE, 0x107);
    EXPECT_EQ(w->knownRemoteReaders(), 0u);
    // The entry stays in the list, emptied of its pointer and flags of use, so an index into the
    // list still works after a loss.
    EXPECT_EQ(w->remoteReaders()[0].record, nullptr);
    // Now the record itself is gone. An entry that still pointed to it would be left with freed
    // memory.
    dp_->collectGarbage();
    ASSERT_EQ(remoteReader(0x107), nullptr);
    // This deadline would have satisfied the lost reader. The re-check goes over the changeable
    // refusals, so an entry that had not been emptied would be followed to its freed record or
    // counted as a match.
    q.deadline.period = seconds(1);
    ASSERT_EQ(pub_->setWriterQoS(q, w), vexa::dds::RETCODE_OK);
    EXPECT_EQ(matched(w).current_count, 0);
    EXPECT_EQ(matched(w).total_count, 0);
}

TEST_F(WriterMatching, ParticipantDepartureLosesItsReaders) {
    Writer* w = create(offer());
    announceParticipant(ALIVE);
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    report(subscription(keyed_->getName()), ALIVE, 0x207);
    EXPECT_EQ(matched(w).current_count, 2);
    // One report about the participant must take away both readers, with no separate report for
    // either.
    announceParticipant(GONE);
    EXPECT_EQ(matched(w).current_count, 0);
    EXPECT_EQ(w->knownRemoteReaders(), 0u);
    dp_->collectGarbage();
    // With the participant gone and its readers lost, the collector can drop the whole record at
    // its next pass.
    EXPECT_EQ(builtin_->findRemote(MATCHED_PEER), nullptr);
}

// The engine forgets a participant whose lease ended, with its readers: the writer loses them at
// once (its listener on the pass that follows), not at the collector's pass 300 s later, and
// matches them again when they are announced again.
TEST_F(WriterMatching, ParticipantLostLosesItsReadersAtOnceAndMatchesThemAgain) {
    struct Matched : vexa::dcps::api::DWEventForwarder {
        void on_offered_deadline_missed(void*, vexa::dds::DeadlineMissedStatus const&) override {}
        void on_offered_incompatible_qos(void*, vexa::dds::IncompatibleQosStatus const&) override {}
        void on_liveliness_lost(void*, vexa::dds::LivelinessLostStatus const&) override {}
        void on_publication_matched(void*, vexa::dds::PublicationMatchedStatus const& s) override {
            current = s.current_count;
        }
        std::atomic<int32_t> current{-1};
    } listener;
    Writer* w = create(offer());
    announceParticipant(ALIVE);
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    report(subscription(keyed_->getName()), ALIVE, 0x207);
    // Uses up the notice of the two matches before the listener is set, so that the first call it
    // hears is about the loss.
    dp_->handleSubscriptions();
    ASSERT_EQ(w->setListener(&listener, Writer::PUBLICATION_MATCHED), vexa::dds::RETCODE_OK);
    // The engine gives up the participant by itself here. No departure message arrives, unlike the
    // disposal sent by announceParticipant(GONE).
    engine_->queueParticipantLost(MATCHED_PEER);
    engine_->drain();
    dp_->handleSubscriptions();
    EXPECT_EQ(listener.current.load(), 0);
    EXPECT_EQ(matched(w).current_count, 0);
    EXPECT_EQ(w->knownRemoteReaders(), 0u);

    announceParticipant(ALIVE);
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    auto const m = matched(w);
    EXPECT_EQ(m.current_count, 1);
    // Two matches before the loss and one after it. The return of 0x107 counts as a new match,
    // while 0x207 has not been announced again.
    EXPECT_EQ(m.total_count, 3);
    ASSERT_EQ(remoteReader(0x107)->writers.size(), 1u);
    EXPECT_EQ(remoteReader(0x107)->writers[0], w);
    // Heard again: the collector keeps it; the reader not announced again stays lost.
    advanceClock(302 * 1000000ll);
    // The clock stands 302 s further on, past the 300 s wait. A participant still treated as lost
    // would be collected now and its reader with it, so the remaining match proves that hearing
    // from it again cancelled the loss.
    dp_->collectGarbage();
    EXPECT_EQ(matched(w).current_count, 1);
    EXPECT_EQ(w->knownRemoteReaders(), 1u);
    w->setListener(nullptr, 0);
}

TEST_F(WriterMatching, NewWriterMatchesTheKnownReadersButNotTheLostOnes) {
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    report(subscription(keyed_->getName()), ALIVE, 0x207);
    // Lost but not yet collected, so its record is still there when the writer is created. The new
    // writer has to recognise that state and pass over it.
    report(subscription(keyed_->getName()), GONE, 0x207);
    report(subscription("Another topic"), ALIVE, 0x307);
    Writer* w = create(offer());
    // Of the three reported readers just 0x107 counts: 0x207 is lost and 0x307 reads another
    // topic.
    EXPECT_EQ(w->knownRemoteReaders(), 1u);
    EXPECT_EQ(matched(w).current_count, 1);
    ASSERT_EQ(remoteReader(0x107)->writers.size(), 1u);
    EXPECT_EQ(remoteReader(0x107)->writers[0], w);
    dp_->collectGarbage();  // the lost one goes; nothing of this writer points to it
    report(subscription(keyed_->getName()), GONE, 0x107);
    // The loss still reaches the writer after the collection, so the match made at creation is a
    // full one, known to both sides.
    EXPECT_EQ(matched(w).current_count, 0);
}

TEST_F(WriterMatching, DeletedWriterLeavesTheReaderRecords) {
    Writer* w = create(offer());
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    ASSERT_EQ(remoteReader(0x107)->writers.size(), 1u);
    pub_->deleteDW(w->getBridge());
    // The deleted writer is freed on a later pass, not on the first, so several passes are run
    // before the record is examined.
    dp_->collectGarbage();
    dp_->collectGarbage();
    dp_->collectGarbage();
    // The record holds plain pointers to writers. One left here would outlive its writer and be
    // followed when the reader is lost.
    EXPECT_TRUE(remoteReader(0x107)->writers.empty());
    report(subscription(keyed_->getName()), GONE, 0x107);  // reaches no writer
    dp_->collectGarbage();
    EXPECT_EQ(remoteReader(0x107), nullptr);
}

// A writer deleted by the application stays until the collector's second pass; a reader lost
// in between must still reach it, or it frees the record the collector already erased.
TEST_F(WriterMatching, ReaderLostWhileTheWriterAwaitsCollection) {
    Writer* w = create(offer());
    report(subscription(keyed_->getName()), ALIVE, 0x107);
    pub_->deleteDW(w->getBridge());
    // Marked but still in memory, which is why the test may go on reading w below.
    ASSERT_TRUE(w->isMarked());
    report(subscription(keyed_->getName()), GONE, 0x107);
    // The writer let go of the record while awaiting collection, as it would have done in use.
    // Whichever of the two is freed first, the other no longer points to it.
    EXPECT_EQ(w->knownRemoteReaders(), 0u);
    dp_->collectGarbage();
    dp_->collectGarbage();
    dp_->collectGarbage();
}

// More than 100 entries, most of them lost: the list is compacted and the index still finds
// the survivors.
TEST_F(WriterMatching, SparseReaderListIsCompacted) {
    Writer* w = create(offer());
    Subscription const s = subscription(keyed_->getName());
    for (unsigned i = 1; i <= 120; ++i) {
        // The shift gives each reader an entity id of its own, 0x100 up to 0x7800. The entries are
        // in the order of discovery, so reader 120 stands at index 119.
        report(s, ALIVE, i << 8);
    }
    // The first 70 are lost, which leaves 70 empty entries in front of 50 live ones. After
    // compaction the live ones move to the front, reader 71 to index 0 and reader 120 to index 49.
    for (unsigned i = 1; i <= 70; ++i) {
        report(s, GONE, i << 8);
    }
    EXPECT_EQ(matched(w).current_count, 50);
    dp_->collectGarbage();
    ASSERT_EQ(w->remoteReaders().size(), 50u);
    EXPECT_EQ(w->knownRemoteReaders(), 50u);
    // Reader 120 has moved from index 119 to 49. Its loss can be handled correctly only if the
    // index was updated when the entries moved.
    report(s, GONE, 120u << 8);
    EXPECT_EQ(matched(w).current_count, 49);
    EXPECT_EQ(w->knownRemoteReaders(), 49u);
    EXPECT_EQ(w->remoteReaders()[49].record, nullptr);
    // The neighbour is intact while the last entry is empty, so the loss was applied to the right
    // reader and not through an old position.
    EXPECT_NE(w->remoteReaders()[48].record, nullptr);
}

}  // namespace
}  // namespace vexatest
