/*
 * Checks how a durability domain matches topics and serves stored history to late readers, with a
 * fake engine in place of the network. Discovery records make topics, createDRs gives them stored
 * readers, and a history request then either registers an acceptor or is answered at once with an
 * empty batch. The tests call the engine's callbacks directly through comm() and mostly run the
 * data thread's rounds by hand; the last ones use real threads. Callbacks, the data thread and the
 * test share the domain under its recursive lock, and a domain counts as complete only after
 * setBuilt.
 */
#include "ds/service/DSDomainParticipant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "ds/FakeDiscovery.h"
#include "rtps/LogCapture.h"

namespace {

using vexatest::publicationRecord;
using vexatest::topicRecord;
namespace dds = vexa::dds;

// PEER is the participant that announces topics and writes, LATE the one that asks for history.
// Their words all differ, so a test can compare a single word of a prefix and still tell which of
// the two it got.
const uint32_t PEER[3] = {0x0101AA8A, 0x02020202, 0x03030303};
const uint32_t LATE[3] = {0x0707AA8A, 0x08080808, 0x09090909};
constexpr uint32_t WRITER = 0x102;
constexpr uint32_t READER = 0x107;

// Copies the topic's policies one for one, so the result asks for exactly what the topic offers
// and is consistent with it. Tests then change one field, which makes that field the only possible
// cause of a refusal.
dds::SubscriptionBuiltinTopicData subscriptionOf(const dds::TopicBuiltinTopicData& t) {
    dds::SubscriptionBuiltinTopicData s;
    s.topic_name = t.name;
    s.type_name = t.type_name;
    s.durability = t.durability;
    s.deadline = t.deadline;
    s.latency_budget = t.latency_budget;
    s.liveliness = t.liveliness;
    s.reliability = t.reliability;
    s.ownership = t.ownership;
    s.destination_order = t.destination_order;
    return s;
}

// The topic against another participant's record: the policies that must agree, and those
// that may differ.
TEST(DSTopicTest, TopicAgainstTopic) {
    const auto base = topicRecord("T");
    vexa::ds::DSTopic topic(nullptr, base.type_name, base.name, 0x30000001, dds::TopicQos{}, true);
    // The topic built from an empty QoS: start the comparison from its own record.
    const dds::TopicBuiltinTopicData mine = topic.data();
    // Each case changes one field of a fresh copy, so a wrong answer points at that field. The
    // lambdas capture nothing and therefore convert to plain function pointers. The key case flips
    // a bit rather than setting a value, so the key differs whatever it was before.
    const struct {
        const char* what;
        void (*change)(dds::TopicBuiltinTopicData&);
        bool consistent;
    } cases[] = {
        {"same", [](dds::TopicBuiltinTopicData&) {}, true},
        {"name", [](dds::TopicBuiltinTopicData& t) { t.name = "U"; }, false},
        {"type", [](dds::TopicBuiltinTopicData& t) { t.type_name = "X"; }, false},
        {"durability",
         [](dds::TopicBuiltinTopicData& t) { t.durability.kind = dds::PERSISTENT_DURABILITY_QOS; },
         false},
        {"deadline",
         [](dds::TopicBuiltinTopicData& t) {
             t.deadline.period = {1, 0};
         },
         false},
        {"latency",
         [](dds::TopicBuiltinTopicData& t) {
             t.latency_budget.duration = {0, 1};
         },
         false},
        {"liveliness kind",
         [](dds::TopicBuiltinTopicData& t) {
             t.liveliness.kind = dds::MANUAL_BY_TOPIC_LIVELINESS_QOS;
         },
         false},
        {"lease",
         [](dds::TopicBuiltinTopicData& t) {
             t.liveliness.lease_duration = {9, 0};
         },
         false},
        {"reliability",
         [](dds::TopicBuiltinTopicData& t) { t.reliability.kind = dds::RELIABLE_RELIABILITY_QOS; },
         false},
        {"blocking",
         [](dds::TopicBuiltinTopicData& t) {
             t.reliability.max_blocking_time = {1, 0};
         },
         false},
        {"order",
         [](dds::TopicBuiltinTopicData& t) {
             t.destination_order.kind = dds::BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
         },
         false},
        {"ownership",
         [](dds::TopicBuiltinTopicData& t) { t.ownership.kind = dds::EXCLUSIVE_OWNERSHIP_QOS; },
         false},
        {"durability service",
         [](dds::TopicBuiltinTopicData& t) { t.durability_service.history_depth = 9; }, true},
        {"history", [](dds::TopicBuiltinTopicData& t) { t.history.depth = 9; }, true},
        {"limits", [](dds::TopicBuiltinTopicData& t) { t.resource_limits.max_samples = 9; }, true},
        {"priority", [](dds::TopicBuiltinTopicData& t) { t.transport_priority.value = 9; }, true},
        {"lifespan",
         [](dds::TopicBuiltinTopicData& t) {
             t.lifespan.duration = {9, 0};
         },
         true},
        {"topic data", [](dds::TopicBuiltinTopicData& t) { t.topic_data.value = {9}; }, true},
        {"key", [](dds::TopicBuiltinTopicData& t) { t.key.value[2] ^= 1; }, true},
    };
    for (const auto& c : cases) {
        dds::TopicBuiltinTopicData other = mine;
        c.change(other);
        // Both checks are asked about the same record and must agree in all cases, including those
        // where a differing policy is allowed.
        EXPECT_EQ(topic.isConsistent(other), c.consistent) << c.what;
        EXPECT_EQ(topic.checkConsistency(other), c.consistent) << c.what;
    }
}

// A late reader may ask for less than the topic offers, never for more.
TEST(DSTopicTest, SubscriptionAgainstTopic) {
    // The kinds and times leave room on both sides where a policy has an order: TRANSIENT lies
    // between VOLATILE and PERSISTENT, and MANUAL_BY_PARTICIPANT between AUTOMATIC and
    // MANUAL_BY_TOPIC. One topic can so be tried with a weaker and a stronger request.
    dds::TopicQos qos;
    qos.durability.kind = dds::TRANSIENT_DURABILITY_QOS;
    qos.deadline.period = {10, 0};
    qos.latency_budget.duration = {0, 500};
    qos.liveliness.kind = dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
    qos.liveliness.lease_duration = {4, 0};
    qos.reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
    qos.destination_order.kind = dds::BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    vexa::ds::DSTopic topic(nullptr, "Sample", "T", 0x30000001, qos, true);
    const dds::SubscriptionBuiltinTopicData same = subscriptionOf(topic.data());
    using S = dds::SubscriptionBuiltinTopicData;
    const struct {
        const char* what;
        void (*change)(S&);
        bool consistent;
    } cases[] = {
        {"same", [](S&) {}, true},
        {"name", [](S& s) { s.topic_name = "U"; }, false},
        {"type", [](S& s) { s.type_name = "X"; }, false},
        {"weaker durability", [](S& s) { s.durability.kind = dds::VOLATILE_DURABILITY_QOS; }, true},
        {"stronger durability", [](S& s) { s.durability.kind = dds::PERSISTENT_DURABILITY_QOS; },
         false},
        {"longer deadline",
         [](S& s) {
             // One nanosecond more than the offered 10 s: the smallest step that is still a weaker
             // demand.
             s.deadline.period = {10, 1};
         },
         true},
        {"infinite deadline", [](S& s) { s.deadline.period = dds::DURATION_INFINITE; }, true},
        {"shorter deadline",
         [](S& s) {
             // One nanosecond less than 10 s. The nanosecond part is far larger than the offered
             // 0, so the seconds have to be compared first for this to count as shorter.
             s.deadline.period = {9, 999999999};
         },
         false},
        {"larger budget",
         [](S& s) {
             // 1 s against the offered 500 ns. The nanosecond part, 0, is smaller than 500, so a
             // comparison that looked at it alone would refuse this request wrongly.
             s.latency_budget.duration = {1, 0};
         },
         true},
        {"smaller budget",
         [](S& s) {
             s.latency_budget.duration = {0, 499};
         },
         false},
        {"weaker liveliness", [](S& s) { s.liveliness.kind = dds::AUTOMATIC_LIVELINESS_QOS; },
         true},
        {"stronger liveliness",
         [](S& s) { s.liveliness.kind = dds::MANUAL_BY_TOPIC_LIVELINESS_QOS; }, false},
        {"longer lease",
         [](S& s) {
             s.liveliness.lease_duration = {5, 0};
         },
         true},
        {"shorter lease",
         [](S& s) {
             s.liveliness.lease_duration = {3, 0};
         },
         false},
        {"best effort", [](S& s) { s.reliability.kind = dds::BEST_EFFORT_RELIABILITY_QOS; }, true},
        {"other ownership", [](S& s) { s.ownership.kind = dds::EXCLUSIVE_OWNERSHIP_QOS; }, false},
        {"reception order",
         [](S& s) { s.destination_order.kind = dds::BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS; },
         true},
    };
    for (const auto& c : cases) {
        S sub = same;
        c.change(sub);
        EXPECT_EQ(topic.isConsistent(sub), c.consistent) << c.what;
    }

    // The weaker order against a topic with the stronger one, the other way round.
    qos.destination_order.kind = dds::BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS;
    // Only the order policy differs from the first topic: this one offers reception order while
    // the unchanged request still wants source timestamps, so the answer turns from true to false.
    vexa::ds::DSTopic byReception(nullptr, "Sample", "T", 0x30000002, qos, true);
    EXPECT_FALSE(byReception.isConsistent(same));
    // The low byte of the first key word tells keyed topics from keyless ones. It follows the
    // constructor's last argument: true here gives KEYED, false below gives KEYLESS.
    EXPECT_EQ(byReception.data().key.value[0] & 0xFF, vexa::ds::DSTopic::KEYED);
    vexa::ds::DSTopic keyless(nullptr, "Sample", "T", 0x30000003, qos, false);
    EXPECT_EQ(keyless.data().key.value[0] & 0xFF, vexa::ds::DSTopic::KEYLESS);
}

// Fixture with one ready domain `d` and a record for topic "T". Tests that run a table of cases
// build a new DiscoveryDomain per case instead, so that acceptors and sent batches of one case
// cannot show up in the next.
class DomainTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, so `d` already exists when the strings are
    // loaded.
    void SetUp() override {
        vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res");
    }
    // A durable topic "T" with its stored reader; with a live writer when asked.
    void durableTopic(bool withWriter) {
        // The order matters: createDRs can only make a stored reader for a topic that is already
        // known, and the writer is announced last, when there is a reader for it to match.
        d.topic(PEER, t);
        d.domain.createDRs();
        if (withWriter) {
            auto p = publicationRecord("T");
            d.publication(PEER, WRITER, p);
        }
    }
    // The entity is always READER and the prefix defaults to LATE, so repeated calls stand for the
    // same late reader and lead to the same acceptor key.
    void request(const dds::SubscriptionBuiltinTopicData& sub, const uint32_t* prefix = LATE) {
        d.domain.comm().getHistoricalData(prefix, READER, &sub);
    }
    // `dd` built with the service's own stored-reader set: topic "T" with a live writer; its
    // stored reader.
    vexa::ds::DSReader* topicWithWriter(vexatest::DiscoveryDomain& dd) {
        // The participant is announced as well, because callers later let it close or lose its
        // lease. The returned reader belongs to the domain in `dd`, so it must not be used after
        // `dd` is gone.
        dd.participant(PEER);
        dd.topic(PEER, t);
        dd.domain.createDRs();
        auto p = publicationRecord("T");
        dd.publication(PEER, WRITER, p);
        return dd.domain.findTopic("T")->reader();
    }
    // One sample of that writer, queued for the data thread as the engine does.
    static bool queueSample(vexatest::DiscoveryDomain& dd, vexa::ds::DSReader* reader) {
        uint32_t payload = 42;
        // Index 0 is right only while the domain has a single stored reader, as topicWithWriter
        // leaves it. With none, at() throws instead of reading past the end. The result is true
        // when the sample was accepted for the data thread.
        RTPS::SampleInfo* h = dd.engine->userReaders.at(0)->add(PEER, WRITER, RTPS::SAMPLE_ALIVE,
                                                                &payload, sizeof payload);
        return dd.domain.comm().changeAvailable(reader->rtpsReader(), reader, h);
    }
    static size_t historySent(const vexatest::DiscoveryDomain& dd) {
        size_t sent = 0;
        // The empty batch that ends a history adds 0, so the sum counts only replayed samples and
        // can be compared with the number that was queued.
        for (const auto& b : dd.engine->history)
            sent += b.samples;
        return sent;
    }

    vexatest::DiscoveryDomain d;
    dds::TopicBuiltinTopicData t = topicRecord("T");
};

// A refused request looks to the reader like an empty store, so the service says why at the
// default log level; an honest empty history says nothing.
TEST_F(DomainTest, ARefusedHistoryIsLoggedWithItsReason) {
    LogCapture capture;
    vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res");
    // Lowers nothing below warnings, so a refusal logged at a less severe level would not be
    // captured and the count of one would fail.
    vexalog::Logger::getLogger().setLogLevelReadable(vexalog::Logger::SEV_WARNING);
    const struct {
        const char* what;
        bool topicKnown;
        void (*topic)(dds::TopicBuiltinTopicData&);
        const char* reason;  // null: not a refusal
    } cases[] = {
        {"unknown topic", false, nullptr, "тема не хранится службой"},
        {"best-effort topic, reliable reader", true,
         [](dds::TopicBuiltinTopicData& t) {
             t.reliability.kind = dds::BEST_EFFORT_RELIABILITY_QOS;
         },
         "RELIABILITY читателя RELIABLE, у темы BEST_EFFORT"},
        {"exclusive topic", true,
         [](dds::TopicBuiltinTopicData& t) { t.ownership.kind = dds::EXCLUSIVE_OWNERSHIP_QOS; },
         "OWNERSHIP читателя и темы различны"},
        {"nothing stored", true, nullptr, nullptr},
    };
    // The number goes up with each case and becomes part of the logged GUID. All cases write to
    // the same captured log, so this is what lets a count of 1 or 0 refer to the current case
    // alone.
    uint32_t entity = 0x1001;
    for (const auto& c : cases) {
        vexatest::DiscoveryDomain fresh;
        auto topic = topicRecord("T");
        // Taken before the topic is changed, so the reader keeps the original policies. Built
        // afterwards it would copy the change too: with BEST_EFFORT on both sides there would be
        // nothing to refuse.
        const auto sub = subscriptionOf(topic);
        if (c.topic)
            c.topic(topic);
        if (c.topicKnown) {
            fresh.topic(PEER, topic);
            fresh.domain.createDRs();
        }
        fresh.domain.comm().getHistoricalData(LATE, entity, &sub);
        // Four groups of eight hex digits and three colons make 35 characters, so 64 leaves ample
        // room for the terminator.
        char guid[64];
        std::snprintf(guid, sizeof guid, "%08x:%08x:%08x:%08x", LATE[0], LATE[1], LATE[2], entity);
        const std::string head =
            std::string("Запрос истории читателя ") + guid + " темы T отклонён";
        if (c.reason) {
            EXPECT_EQ(LogCapture::count(head + ": " + c.reason), 1u)
                << c.what << LogCapture::text();
        } else {
            // Searches for the head without a reason, so a refusal with any reason at all would
            // fail the honest empty case.
            EXPECT_EQ(LogCapture::count(head), 0u) << c.what;
        }
        // Refused or not, the reader gets exactly one batch with no samples. Without it, a reader
        // would go on waiting for a history that is never going to come.
        ASSERT_EQ(fresh.engine->history.size(), 1u) << c.what;
        EXPECT_EQ(fresh.engine->history[0].samples, 0u) << c.what;
        ++entity;
    }
}

TEST_F(DomainTest, LateReaderWithNothingToWaitForGetsAnEmptyHistoryAtOnce) {
    // The flags build up the state step by step: a topic without a reader, a reader without a
    // writer, then both. Only the last case has something to wait for, a live writer and a
    // matching request, and so it alone is served.
    const struct {
        const char* what;
        bool topicKnown;
        bool readerMade;
        bool writer;
        void (*change)(dds::SubscriptionBuiltinTopicData&);
        bool served;
    } cases[] = {
        {"unknown topic", false, false, false, nullptr, false},
        {"no reader yet", true, false, true, nullptr, false},
        {"no writer, nothing stored", true, true, false, nullptr, false},
        {"inconsistent", true, true, true,
         [](dds::SubscriptionBuiltinTopicData& s) {
             s.ownership.kind = dds::EXCLUSIVE_OWNERSHIP_QOS;
         },
         false},
        {"a live writer", true, true, true, nullptr, true},
    };
    for (const auto& c : cases) {
        vexatest::DiscoveryDomain fresh;
        if (c.topicKnown) {
            fresh.topic(PEER, t);
            if (c.readerMade)
                fresh.domain.createDRs();
            if (c.writer) {
                auto p = publicationRecord("T");
                fresh.publication(PEER, WRITER, p);
            }
        }
        auto sub = subscriptionOf(t);
        if (c.change)
            c.change(sub);
        fresh.domain.comm().getHistoricalData(LATE, READER, &sub);
        const auto key = vexa::ds::DSDomainParticipant::acceptorKey(LATE, READER);
        EXPECT_EQ(fresh.domain.isAcceptor(key), c.served) << c.what;
        // A served reader has been sent nothing yet, since no round has run: it is registered as
        // an acceptor and has 0 batches. The others have no acceptor and have already received
        // their single empty batch.
        ASSERT_EQ(fresh.engine->history.size(), c.served ? 0u : 1u) << c.what;
        if (!c.served) {
            const auto& h = fresh.engine->history[0];
            EXPECT_EQ(h.samples, 0u) << c.what;
            EXPECT_EQ(h.entityId, READER) << c.what;
            // The batch must be addressed to the reader that asked. The second prefix word is
            // enough to tell LATE from PEER.
            EXPECT_EQ(h.prefix[1], LATE[1]) << c.what;
        }
    }
}

// The engine acknowledges a sample once it is queued for the data thread, so a writer may
// leave before the sample is stored. A late reader asking in between is owed it all the same:
// nothing stored and no writer left is not yet an empty history.
TEST_F(DomainTest, LateReaderGetsWhatWasQueuedBeforeTheWriterLeft) {
    // Three ways for the writer to go: its own record is disposed, its participant's record is
    // disposed, or the participant's lease runs out. None of them may make the domain forget a
    // sample that is already queued.
    const struct {
        const char* what;
        void (*leave)(vexatest::DiscoveryDomain&);
    } cases[] = {
        {"writer deleted",
         [](vexatest::DiscoveryDomain& dd) {
             auto p = publicationRecord("T");
             dd.publication(PEER, WRITER, p, RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED);
         }},
        {"participant closed",
         [](vexatest::DiscoveryDomain& dd) {
             dd.participant(PEER, RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED);
         }},
        {"participant lease lapsed",
         [](vexatest::DiscoveryDomain& dd) {
             // The callback takes a pointer to non-const, but PEER is a constant array, so the
             // cast relies on participantLost not writing through it.
             dd.domain.comm().participantLost(const_cast<unsigned*>(PEER));
         }},
    };
    for (const auto& c : cases) {
        // With true as the second argument the domain works with the service's own stored readers,
        // reached through `real`, so samples are really stored and replayed here.
        vexatest::DiscoveryDomain fresh(7, true);
        vexa::ds::DSReader* reader = topicWithWriter(fresh);
        ASSERT_NE(reader, nullptr) << c.what;
        // The sequence is the point of the test: the sample is queued, then the writer leaves, and
        // only then does the reader ask. At that moment the store is empty and no writer is left,
        // yet one sample is still pending.
        ASSERT_TRUE(queueSample(fresh, reader)) << c.what;
        c.leave(fresh);

        const auto sub = subscriptionOf(t);
        fresh.domain.comm().getHistoricalData(LATE, READER, &sub);
        for (int round = 0; round < 3; ++round)
            fresh.domain.handleSubscriptions();

        EXPECT_EQ(reader->totalSamples(), 1u) << c.what;
        // Three rounds have run, so a total of exactly 1 also shows that later rounds do not send
        // the sample again.
        EXPECT_EQ(historySent(fresh), 1u) << c.what;
        ASSERT_FALSE(fresh.engine->history.empty()) << c.what;
        // A batch with no samples marks the end of the history. It has to be the last one, or the
        // reader would be told it was finished before the sample arrived.
        EXPECT_EQ(fresh.engine->history.back().samples, 0u) << c.what << ": not finished";
    }
}

// A sample may be queued after a round took the input and before it serves the acceptors,
// and its writer may lapse in between: the waiting reader is owed that sample too.
TEST_F(DomainTest, WaitingReaderIsNotFinishedWhileItsSampleIsQueued) {
    vexatest::DiscoveryDomain fresh(7, true);
    vexa::ds::DSReader* reader = topicWithWriter(fresh);
    ASSERT_NE(reader, nullptr);
    const auto sub = subscriptionOf(t);
    fresh.domain.comm().getHistoricalData(LATE, READER, &sub);
    // The writer is still alive, so the request is registered and waits instead of being answered
    // at once.
    ASSERT_EQ(reader->acceptorCount(), 1u);

    // The data thread's round, cut at the window.
    fresh.real->ddsicashHandler();
    // The input step has already run, so this sample stays queued through the sendHistory call
    // below. By then the writer is lost and the store is empty; only the pending sample tells the
    // domain that this reader must go on waiting.
    ASSERT_TRUE(queueSample(fresh, reader));
    fresh.domain.comm().participantLost(const_cast<unsigned*>(PEER));
    // Collects the keys of the acceptors that sendHistory considers done. An early entry would
    // make the domain forget the reader while it is still owed a sample.
    std::vector<vexa::dds::KeyHash_t> finished;
    fresh.real->sendHistory(finished);
    EXPECT_TRUE(finished.empty()) << "finished with its sample still queued";

    // Whole rounds now take the sample from the queue, store it and replay it, after which the
    // reader may be finished.
    for (int round = 0; round < 3; ++round)
        fresh.domain.handleSubscriptions();
    EXPECT_EQ(reader->totalSamples(), 1u);
    EXPECT_EQ(historySent(fresh), 1u);
    ASSERT_FALSE(fresh.engine->history.empty());
    EXPECT_EQ(fresh.engine->history.back().samples, 0u) << "not finished";
}

TEST_F(DomainTest, AcceptorServedUntilFinishedOrStopped) {
    durableTopic(true);
    const auto sub = subscriptionOf(t);
    request(sub);
    const auto key = vexa::ds::DSDomainParticipant::acceptorKey(LATE, READER);
    ASSERT_TRUE(d.domain.isAcceptor(key));
    vexa::ds::DSReader* reader = d.domain.findTopic("T")->reader();
    EXPECT_EQ(reader->acceptorCount(), 1u);

    // Finished: forgotten by the domain.
    d.subscriber->finishNext.push_back(key);
    // The fake subscriber was told to report this key as finished, so a single round is enough for
    // the domain to drop the acceptor.
    d.domain.handleSubscriptions();
    EXPECT_FALSE(d.domain.isAcceptor(key));

    // Stopped by the reader's DSVC client: gone from the stored reader too.
    request(sub);
    // Being finished does not bar a reader: the same request registers the same key once more.
    ASSERT_TRUE(d.domain.isAcceptor(key));
    d.domain.comm().stopHistoricalData(LATE, READER);
    EXPECT_FALSE(d.domain.isAcceptor(key));
    // The domain and the stored reader keep separate records of an acceptor. A stop has to clear
    // both, or the stored reader would go on serving a client that has left.
    EXPECT_EQ(reader->acceptorCount(), 0u);
    // A stop for a reader never served changes nothing.
    d.domain.comm().stopHistoricalData(PEER, READER);
    EXPECT_EQ(d.domain.acceptorCount(), 0u);

    // Splitting a key has to give back what acceptorKey put in, here the entity and the last
    // prefix word.
    uint32_t prefix[3];
    uint32_t entityId = 0;
    vexa::ds::DSDomainParticipant::splitAcceptorKey(key, prefix, entityId);
    EXPECT_EQ(entityId, READER);
    EXPECT_EQ(prefix[2], LATE[2]);
}

TEST_F(DomainTest, TopicTableEndsAtTwoThousandAndFortyTwo) {
    // Counting starts at 1, so the name's number is also the number of topics made so far, and the
    // last one made is "T2042".
    for (uint32_t i = 1; i <= vexa::ds::DSDomainParticipant::MAX_TOPICS; ++i) {
        auto r = topicRecord("T" + std::to_string(i));
        ASSERT_NE(d.domain.createTopic(r), nullptr) << i;
    }
    // Topic ids count up from 0x30000000: 2042 is 0x7FA, which gives 0x300007FA for the last topic
    // that fits.
    EXPECT_EQ(d.domain.findTopic("T2042")->getId(), 0x300007FAu);
    auto last = topicRecord("one too many");
    // This one arrives as a discovery record rather than through createTopic, so the limit must
    // hold on that path too, without an error reaching the engine.
    d.topic(PEER, last);
    EXPECT_EQ(d.domain.findTopic("one too many"), nullptr);
    EXPECT_EQ(d.domain.topicCount(), vexa::ds::DSDomainParticipant::MAX_TOPICS);
    // The peer's record is kept and does not count as a contradiction.
    EXPECT_EQ(d.builtin().findParticipant(PEER)->topics.at("one too many").flags, 0u);
}

TEST_F(DomainTest, SamplesOfStoredReadersAreQueuedForTheDataThread) {
    durableTopic(true);
    vexa::ds::DSReader* reader = d.domain.findTopic("T")->reader();
    // An empty sample is enough, since the fake subscriber here only counts what is queued.
    RTPS::SampleInfo sample{};
    EXPECT_TRUE(d.domain.comm().changeAvailable(nullptr, reader, &sample));
    EXPECT_EQ(d.subscriber->queued, 1);
    EXPECT_EQ(d.domain.comm().pending(), 1);
    // No data thread runs in this test, so the entry is marked done by hand. Until then pending
    // stays at 1, which is what keeps a late reader from being finished too early.
    d.domain.comm().entryDone();
    EXPECT_EQ(d.domain.comm().pending(), 0);
}

TEST_F(DomainTest, CallbacksAfterCloseAreIgnored) {
    durableTopic(true);
    d.domain.close();
    // Closing sends exactly one announcement, and the callbacks tried below come after it.
    ASSERT_EQ(d.log.announced.size(), 1u);
    EXPECT_EQ(d.log.announced[0].statusFlags, 6u);
    EXPECT_EQ(d.log.announced[0].length, 40u);

    const auto sub = subscriptionOf(t);
    request(sub);
    RTPS::SampleInfo sample{};
    vexa::ds::DSReader* reader = d.domain.findTopic("T")->reader();
    // False tells the engine that the sample was not taken. The topic and its reader can still be
    // looked up after closing, so the refusal comes from the closed state and not from a lookup
    // that failed.
    EXPECT_FALSE(d.domain.comm().changeAvailable(nullptr, reader, &sample));
    d.domain.comm().participantLost(const_cast<unsigned*>(PEER));
    EXPECT_EQ(d.subscriber->queued, 0);
    EXPECT_EQ(d.domain.acceptorCount(), 0u);
    // The participant's record is still there, so a missing LOST flag shows that the callback was
    // dropped before it touched anything.
    EXPECT_FALSE(d.builtin().findParticipant(PEER)->flags & vexa::ds::RemoteDP::LOST);
}

// The data thread runs the domain's work on its own once started: a topic discovered while it
// runs gets its reader, and a stop right after the start still joins it.
TEST_F(DomainTest, DataThreadMakesReadersAndStops) {
    // Declared first and so destroyed last: the engines of the service and of the domain both hold
    // on to this log.
    vexatest::EngineLog log;
    vexa::ds::DurabilityService service(vexatest::fakeEngine(log, [] { return uint64_t(0); }));
    vexa::ds::DSDomainParticipant domain(
        service, 3, vexatest::fakeEngine(log, [] { return vexa::OsGetMonotonicMks(); }));
    // Never deleted here, because setRTPS hands it to the domain. The raw pointer is kept to put
    // records into the engine's readers.
    auto* engine = new vexatest::FakeDiscoveryParticipant(log, 3);
    {
        // Set up under the domain lock, with setBuilt last, so no callback or data thread can work
        // on a domain that has an engine but no subscriber.
        std::lock_guard<std::recursive_mutex> guard(domain.lock());
        domain.setRTPS(engine);
        auto fake = std::make_unique<vexatest::FakeSubscriber>(domain);
        domain.setSubscriber(std::move(fake));
        domain.setBuilt();
    }
    // Stopping straight after starting can catch the thread before its first round. Twenty repeats
    // make that likelier and also show that a stopped domain can be started again.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(domain.startHandlingData());
        domain.stopHandlingData();
        EXPECT_FALSE(domain.isHandlingData());
    }
    ASSERT_TRUE(domain.startHandlingData());
    RTPS::SampleInfo* h = engine->topics.add(PEER, 2, RTPS::SAMPLE_ALIVE, &t, sizeof(t));
    // The topic must exist as soon as this returns, since the loop below uses findTopic's result
    // without checking it. Only the reader is left to the data thread.
    domain.comm().changeAvailable(&engine->topics, nullptr, h);
    // The next round of the thread makes the reader; wait on the topic's state under the lock.
    for (;;) {
        {
            // Held just for the look at the topic and released before yielding, because the data
            // thread needs the same lock to make the reader. The loop has no time limit, so a
            // reader that is never made shows up as a hang.
            std::lock_guard<std::recursive_mutex> guard(domain.lock());
            if (domain.findTopic("T")->reader() != nullptr)
                break;
        }
        std::this_thread::yield();
    }
    // Called without the domain lock: stopping joins the data thread, which may need that lock to
    // finish its round.
    domain.stopHandlingData();
}

// The engine may call back as soon as it exists, while addDomain still holds the domain lock
// to finish the domain: the record waits and is handled once the domain is complete.
TEST(DomainBuildTest, RecordArrivingWhileTheDomainIsBuiltIsHandledAfterwards) {
    vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res");
    vexatest::EngineLog log;
    vexa::ds::DurabilityService service(vexatest::fakeEngine(log, [] { return uint64_t(0); }));
    vexa::ds::DSDomainParticipant domain(service, 4,
                                         vexatest::fakeEngine(log, [] { return uint64_t(0); }));
    auto* engine = new vexatest::FakeDiscoveryParticipant(log, 4);
    auto t = topicRecord("T");
    // This mutex and condition only report that the receiving thread is about to call back. They
    // are separate from the domain lock, which the main thread holds throughout the wait.
    std::mutex mutex;
    std::condition_variable calling;
    bool called = false;
    std::thread receive;
    {
        std::lock_guard<std::recursive_mutex> building(domain.lock());
        receive = std::thread([&] {
            RTPS::SampleInfo* h = engine->topics.add(PEER, 2, RTPS::SAMPLE_ALIVE, &t, sizeof(t));
            {
                std::lock_guard<std::mutex> guard(mutex);
                // Set before the callback and not after it. The callback cannot finish while the
                // domain is being built, so a flag set afterwards would leave the main thread
                // waiting forever with the domain lock in its hands.
                called = true;
                calling.notify_all();
            }
            domain.comm().changeAvailable(&engine->topics, nullptr, h);
        });
        std::unique_lock<std::mutex> guard(mutex);
        calling.wait(guard, [&] { return called; });
        guard.unlock();
        // The callback may already be blocked on the lock or may not have reached it yet. The
        // result is the same either way: it gets in only once this block has ended and the domain
        // is complete.
        domain.setRTPS(engine);
        domain.setSubscriber(std::make_unique<vexatest::FakeSubscriber>(domain));
        domain.setBuilt();
    }
    // Joined after the building guard is gone; inside that block the join would wait for a thread
    // that waits for the lock. Once it returns the record has been handled, so the topic must
    // exist although no data thread ran.
    receive.join();
    std::lock_guard<std::recursive_mutex> guard(domain.lock());
    EXPECT_NE(domain.findTopic("T"), nullptr);
}

// An engine whose threads call back all the time: discovery records, losses and liveliness,
// stored readers' samples, late readers coming and going. Its destructor joins them, as the
// engine's does.
class BusyParticipant : public vexatest::FakeDiscoveryParticipant {
public:
    static constexpr int ROUNDS = 400;

    BusyParticipant(vexatest::EngineLog& log, vexa::ds::DSRTPSCommunicationObject& comm,
                    vexatest::FakeSubscriber& stored)
        : FakeDiscoveryParticipant(log, 3), m_comm(comm), m_stored(stored) {}
    // Joining here, in the derived destructor, comes before the mutex, the condition and the base
    // class's readers are destroyed. The threads use all of these until their last step.
    ~BusyParticipant() override {
        for (std::thread& t : m_threads)
            t.join();
    }

    void start() override {
        m_threads.emplace_back([this] { discovery(); });
        m_threads.emplace_back([this] { liveliness(); });
        m_threads.emplace_back([this] { samples(); });
        m_threads.emplace_back([this] { lateReaders(); });
    }
    // Returns once every thread is half way through.
    void waitHalfWay() {
        std::unique_lock<std::mutex> guard(m_mutex);
        // Call it after start() and from the same thread, because m_threads itself is not guarded
        // by the mutex. With four threads started, it returns when the fourth has reported.
        m_changed.wait(guard, [this] { return m_halfWay == m_threads.size(); });
    }

private:
    static const uint32_t* peer(int i) {
        // Static, so the returned pointer stays valid after the call and can be shared by all the
        // threads.
        static const uint32_t peers[3][3] = {{0xA1, 1, 1}, {0xA2, 2, 2}, {0xA3, 3, 3}};
        return peers[i % 3];
    }
    // Four names against three peers: the pairs repeat only after 12 steps, so every peer gets to
    // announce every topic.
    static std::string name(int i) { return "T" + std::to_string(i % 4); }
    void arriveHalfWay() {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Each thread gets here once, at i == 200 of its 400 steps, so the count cannot pass the
        // number of threads.
        ++m_halfWay;
        m_changed.notify_all();
    }
    void waitForGo() {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_go; });
    }

    void discovery() {
        // Built once and kept for the whole loop, because the calls below pass them by address and
        // size.
        std::vector<dds::TopicBuiltinTopicData> topicRecords;
        std::vector<dds::PublicationBuiltinTopicData> publicationRecords;
        for (int i = 0; i < 4; ++i) {
            topicRecords.push_back(topicRecord(name(i)));
            publicationRecords.push_back(publicationRecord(name(i)));
        }
        dds::ParticipantBuiltinTopicData participantRecord;
        // The topics first; the others start once the data thread has made their readers.
        for (int i = 0; i < 4; ++i)
            m_comm.changeAvailable(&topics, nullptr,
                                   topics.add(peer(i), 2, RTPS::SAMPLE_ALIVE, &topicRecords[i],
                                              sizeof(topicRecords[0])));
        // The readers T0 to T3 are made by the data thread, so it has to be running before start()
        // is called; otherwise this wait would not end and the other three threads would stay at
        // waitForGo.
        m_stored.waitForReaders(4);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_go = true;
            m_changed.notify_all();
        }
        for (int i = 0; i < ROUNDS; ++i) {
            const uint32_t* p = peer(i);
            m_comm.changeAvailable(&topics, nullptr,
                                   topics.add(p, 2, RTPS::SAMPLE_ALIVE, &topicRecords[i % 4],
                                              sizeof(topicRecords[0])));
            // One publication in seven is a disposal, starting at i = 6, where peer 0xA1 disposes
            // writer 0x101 of T2. The writer ids run from 0x100 to 0x104, so writers vanish and
            // return under the same ids.
            const uint32_t flags = i % 7 == 6 ? RTPS::SAMPLE_DISPOSED : RTPS::SAMPLE_ALIVE;
            m_comm.changeAvailable(
                &publications, nullptr,
                publications.add(p, 0x100 + i % 5, flags, &publicationRecords[i % 4],
                                 sizeof(publicationRecords[0])));
            // Happens 8 times in 400 steps, first at i = 49 for peer 0xA2. The peer's topics and
            // writers keep arriving afterwards, so the domain must also cope with records from a
            // participant that has just gone.
            if (i % 50 == 49)
                m_comm.changeAvailable(
                    &participants, nullptr,
                    participants.add(p, 0x1C1, RTPS::SAMPLE_DISPOSED, &participantRecord,
                                     sizeof(participantRecord)));
            if (i == ROUNDS / 2)
                arriveHalfWay();
        }
    }
    void liveliness() {
        waitForGo();
        for (int i = 0; i < ROUNDS; ++i) {
            // A local copy, since the callbacks take a pointer to non-const and the shared table
            // must stay unchanged.
            unsigned p[3] = {peer(i)[0], peer(i)[1], peer(i)[2]};
            // The peer is chosen by i % 3 as well, so it is always 0xA1 that gets lost, while its
            // own records go on arriving from the discovery thread.
            if (i % 3 == 0)
                m_comm.participantLost(p);
            m_comm.assertLiveliness(&participants, nullptr, p, i % 2 ? 0x100 : 0);
            // Guards against a name that has no stored reader; in that case the step is skipped.
            if (vexa::ds::DSReader* reader = m_stored.reader(name(i)))
                m_comm.assertLiveliness(nullptr, reader, p, 0x100 + i % 5);
            if (i == ROUNDS / 2)
                arriveHalfWay();
        }
    }
    void samples() {
        RTPS::SampleInfo handle{};
        waitForGo();
        for (int i = 0; i < ROUNDS; ++i) {
            if (vexa::ds::DSReader* reader = m_stored.reader(name(i)))
                m_comm.changeAvailable(nullptr, reader, &handle);
            if (i == ROUNDS / 2)
                arriveHalfWay();
        }
    }
    void lateReaders() {
        waitForGo();
        for (int i = 0; i < ROUNDS; ++i) {
            // Six readers share the work, and their topic changes between requests: reader 0 asks
            // for T0 at i = 0, T2 at i = 6 and T0 again at i = 12.
            const uint32_t late[3] = {0xB0, uint32_t(i % 6), 0};
            const auto sub = subscriptionOf(topicRecord(name(i)));
            m_comm.getHistoricalData(late, 0x107, &sub);
            // Odd steps always belong to readers 1, 3 and 5, which leave right after asking.
            // Readers 0, 2 and 4 never stop and so may ask again while an earlier request is still
            // being served.
            if (i % 2)
                m_comm.stopHistoricalData(late, 0x107);
            if (i == ROUNDS / 2)
                arriveHalfWay();
        }
    }

    vexa::ds::DSRTPSCommunicationObject& m_comm;
    vexatest::FakeSubscriber& m_stored;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // This flag and m_halfWay are read and changed only under m_mutex, and both share one
    // condition, which is why changes wake all waiters.
    bool m_go = false;
    size_t m_halfWay = 0;
};

// The data thread makes readers, stores and replays while the engine calls back from several
// threads and the collector runs; the domain is closed in the middle of it. Nothing may hang,
// and the sanitizer builds must stay quiet.
TEST(DomainStressTest, CallbacksFromSeveralThreadsWhileTheDomainWorksAndCloses) {
    vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res");
    for (int round = 0; round < 3; ++round) {
        vexatest::EngineLog log;
        vexa::ds::DurabilityService service(vexatest::fakeEngine(log, [] { return uint64_t(0); }));
        vexa::ds::DSDomainParticipant domain(
            service, 3, vexatest::fakeEngine(log, [] { return vexa::OsGetMonotonicMks(); }));
        // These plain pointers let the test reach both objects after the domain has taken them
        // over.
        BusyParticipant* engine = nullptr;
        vexatest::FakeSubscriber* stored = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(domain.lock());
            // The subscriber comes first because the engine is built with a reference to it.
            // Moving the unique_ptr into the domain later does not move the object, so that
            // reference and `stored` stay valid.
            auto fake = std::make_unique<vexatest::FakeSubscriber>(domain);
            fake->replay = true;
            stored = fake.get();
            engine = new BusyParticipant(log, domain.comm(), *stored);
            domain.setRTPS(engine);
            domain.setSubscriber(std::move(fake));
            domain.setBuilt();
        }
        ASSERT_TRUE(domain.startHandlingData());
        // Atomic because the main thread clears it while the collector thread reads it.
        std::atomic<bool> collecting{true};
        std::thread collector([&] {
            while (collecting.load())
                domain.collectGarbage();
        });
        // Started only after the data thread, which has to make the four readers that the
        // discovery thread waits for.
        engine->start();
        engine->waitHalfWay();
        collecting.store(false);
        // The collector uses `domain` and `collecting` by reference, so it has to end before
        // either goes out of scope. The engine's threads are not waited for: they may still be
        // calling back when close begins.
        collector.join();
        // Called without the domain lock, so that callbacks and the data thread can finish while
        // the domain shuts down.
        domain.close();
        EXPECT_EQ(log.announced.size(), 1u);
        EXPECT_FALSE(domain.isHandlingData());
        EXPECT_GT(stored->queued.load(), 0);
        std::lock_guard<std::recursive_mutex> guard(domain.lock());
        // checkInvariants gives an empty text when all is consistent and otherwise says what is
        // broken. The lock is taken first because the state it walks through is shared.
        EXPECT_EQ(domain.builtinSubscriber()->checkInvariants(), "");
        for (const auto& r : stored->readers)
            EXPECT_EQ(r->checkInvariants(), "") << r->topicName();
    }
}

}  // namespace
