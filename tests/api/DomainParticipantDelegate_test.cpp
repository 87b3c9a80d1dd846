/*
 * Checks a domain participant from start-up to close, mostly by comparing the full text of each
 * exception, including the place number at its end. Calls reach the delegate through the
 * DomainParticipant handle, through its arrow operator, or through the pointer that delegate()
 * returns. The ParticipantTest cases share one participant, so QoS defaults stored by one test are
 * seen by the next. The remaining cases build participants of their own, because they depend on
 * when a participant appears, is closed or goes away.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiFixture.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/service/DPFactory.h"
#include "dcps/service/TypeSupportCB.h"
#include "dds/domain/DomainParticipant.hpp"
#include "dds/pub/Publisher.hpp"
#include "dds/sub/Subscriber.hpp"
#include "dds/topic/Topic.hpp"
#include "vexa/core/Exception.hpp"
#include "vexa/topic/BuiltinTopicTypeSupportFactoryTemplate.hpp"

namespace {

using apitest::expectThrowHeadAndPlace;
using apitest::expectThrowText;
using dds::domain::DomainParticipant;

// One participant serves the whole suite, so a test that stores a default either restores it or
// leaves a value the later tests can live with. Written as dp_->, a call goes to the handle;
// written as (*dp_)->, it goes on to the delegate.
class ParticipantTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The type must be registered
    // here because the tests create topics by the type name "Keyed" alone.
    static void SetUpTestSuite() {
        dp_ = new DomainParticipant(apitest::DOMAIN);
        apitest::registerKeyed(*dp_);
    }
    // The pointer is cleared because a repeated run calls SetUpTestSuite again in the same
    // process, and a stale address must not survive in between.
    static void TearDownTestSuite() {
        delete dp_;
        dp_ = nullptr;
    }
    static DomainParticipant* dp_;
};

DomainParticipant* ParticipantTest::dp_ = nullptr;

// No participant is created here, so the built-in types have to be registered by the time
// getInstance() has returned.
TEST(ApiStartup, theFactoryKnowsTheFourBuiltinTypesWithTheApiFactories) {
    vexa::dcps::DPFactory* f = vexa::dcps::DCPSservice::getInstance().getFactory();
    ASSERT_NE(f, nullptr);
    struct Row {
        char const* topic;
        char const* type;
        vexa::dcps::api::TypeSupportFactoryImpl* factory;
    } const rows[] = {
        {"DCPSParticipant", "dds::topic::ParticipantBuiltinTopicData",
         vexa::topic::ParticipantBuiltinTopicDataTypeSupportFactory::getTypeSupportFactory()},
        {"DCPSTopic", "dds::topic::TopicBuiltinTopicData",
         vexa::topic::TopicBuiltinTopicDataTypeSupportFactory::getTypeSupportFactory()},
        {"DCPSPublication", "dds::topic::PublicationBuiltinTopicData",
         vexa::topic::PublicationBuiltinTopicDataTypeSupportFactory::getTypeSupportFactory()},
        {"DCPSSubscription", "dds::topic::SubscriptionBuiltinTopicData",
         vexa::topic::SubscriptionBuiltinTopicDataTypeSupportFactory::getTypeSupportFactory()},
    };
    for (Row const& row : rows) {
        vexa::dcps::TypeSupportCB* cb = f->getBuiltinTypeSupport(row.topic);
        // An assertion rather than an expectation, since the next lines dereference the result.
        ASSERT_NE(cb, nullptr) << row.topic;
        EXPECT_EQ(cb->typeName, row.type);
        // Compares addresses: the core must hold the very factory object that the API hands out,
        // not one of its own for the same type.
        EXPECT_EQ(cb->factory_, row.factory) << row.topic;
    }
}

// The history against resource-limits rule and the KEEP_LAST depth, through create_topic and
// default_topic_qos(q).
TEST_F(ParticipantTest, createTopicAppliesTheConsistencyRule) {
    // A limit of -1 means unlimited. Depth 5 breaks a per-instance limit of 3 and a total of 4;
    // depth 1 with limits 2 and 3 passes the history check but fails because 3 per instance
    // exceeds 2 in total. Depths 0 and -1 fail with no limits at all. The row 3, 6, 3 is accepted,
    // which shows that a depth equal to the per-instance limit is allowed.
    struct Case {
        int32_t depth, ms, mspi;
        char const* error;         // create_topic; null: accepted
        char const* defaultError;  // default_topic_qos(q)
    } const cases[] = {
        {5, -1, 3,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at DomainParticipantDelegate:343",
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at DomainParticipantDelegate:300"},
        {1, 2, 3, "QoS RESOURCR_LIMITS has inconsistent values at DomainParticipantDelegate:347",
         "QoS RESOURCR_LIMITS has inconsistent values at DomainParticipantDelegate:304"},
        {5, 4, -1,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at DomainParticipantDelegate:343",
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at DomainParticipantDelegate:300"},
        {0, -1, -1, "QoS HISTORY KEEP_LAST depth 0 is below 1 at DomainParticipantDelegate:343",
         "QoS HISTORY KEEP_LAST depth 0 is below 1 at DomainParticipantDelegate:300"},
        {-1, -1, -1, "QoS HISTORY KEEP_LAST depth -1 is below 1 at DomainParticipantDelegate:343",
         "QoS HISTORY KEEP_LAST depth -1 is below 1 at DomainParticipantDelegate:300"},
        {1, -1, -1, nullptr, nullptr},
        {3, 6, 3, nullptr, nullptr},
    };
    // Taken before the loop because accepted rows overwrite the stored default. Every row starts
    // from this copy, so no row inherits settings from the one before, and the last statement puts
    // it back for the other tests.
    dds::topic::qos::TopicQos const original = (*dp_)->default_topic_qos();
    int n = 0;
    for (Case const& c : cases) {
        dds::topic::qos::TopicQos q = original;
        q.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, c.depth));
        q.policy(dds::core::policy::ResourceLimits(c.ms, -1, c.mspi));
        // Gives Rule0, Rule1 and so on, so a row never meets the topic name of another row.
        std::string const name = "Rule" + std::to_string(n++);
        // The two texts of a row are either both set or both null, so testing one is enough.
        if (c.error != nullptr) {
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { (*dp_)->create_topic(name, "Keyed", q); }, c.error);
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { (*dp_)->default_topic_qos(q); }, c.defaultError);
            // A refused QoS must leave the stored default alone. Comparing with the original depth
            // works only while the refused rows come before the accepted ones, since an accepted
            // row stores its own depth.
            EXPECT_EQ((*dp_)->default_topic_qos()->history().depth(), original->history().depth());
        } else {
            vexa::dcps::Topic* t = (*dp_)->create_topic(name, "Keyed", q);
            ASSERT_NE(t, nullptr) << name;
            // The participant outlives this test, so each topic is deleted as soon as it has been
            // accepted.
            EXPECT_EQ((*dp_)->delete_topic(t), vexa::dds::RETCODE_OK);
            (*dp_)->default_topic_qos(q);
            EXPECT_EQ((*dp_)->default_topic_qos()->history().depth(), c.depth);
        }
    }
    (*dp_)->default_topic_qos(original);
}

// The place 329 is also the one create_topic reports on a closed participant in the table further
// down, so both refusals come from the same point.
TEST_F(ParticipantTest, createTopicWithBothNamesEmptyIsRefusedBeforeTheCore) {
    expectThrowText<dds::core::InvalidArgumentError>(
        [&] { (*dp_)->create_topic("", "", (*dp_)->default_topic_qos()); },
        "dds::core::InvalidArgumentError : create_topic at DomainParticipantDelegate:329");
}

// The getters fill local copies, so changing pub or sub touches nothing until the setter is
// called. The setter must throw before it stores: afterwards the access scope still reads
// INSTANCE.
TEST_F(ParticipantTest, refusedDefaultPresentationLeavesTheStoredValue) {
    using Scope = dds::core::policy::PresentationAccessScopeKind;
    dds::pub::qos::PublisherQos pub = dp_->default_publisher_qos();
    pub.policy(dds::core::policy::Presentation(Scope::TOPIC, false, false));
    expectThrowText<dds::core::UnsupportedError>(
        [&] { dp_->default_publisher_qos(pub); },
        "UnsupportedError : QoS PRESENTATION has unsupported value at "
        "DomainParticipantDelegate:237");
    EXPECT_EQ(dp_->default_publisher_qos()->presentation().access_scope(), Scope::INSTANCE);

    // The subscriber side tries GROUP where the publisher side tried TOPIC, so both wider scopes
    // are seen to be refused.
    dds::sub::qos::SubscriberQos sub = dp_->default_subscriber_qos();
    sub.policy(dds::core::policy::Presentation(Scope::GROUP, false, false));
    expectThrowText<dds::core::UnsupportedError>(
        [&] { dp_->default_subscriber_qos(sub); },
        "UnsupportedError : QoS PRESENTATION has unsupported value at "
        "DomainParticipantDelegate:265");
    EXPECT_EQ(dp_->default_subscriber_qos()->presentation().access_scope(), Scope::INSTANCE);
}

// Leaves the user data and a history depth of 4 in the shared participant. Later tests that take
// the default topic QoS therefore get depth 4, which is consistent with the unlimited resource
// limits stored beside it.
TEST_F(ParticipantTest, qosRoundTripAndDefaultTopicQos) {
    dds::domain::qos::DomainParticipantQos q = dp_->qos();
    q.policy(dds::core::policy::UserData(dds::core::ByteSeq{1, 2, 3}));
    dp_->qos(q);
    EXPECT_EQ(dp_->qos()->user_data().value(), (dds::core::ByteSeq{1, 2, 3}));

    dds::topic::qos::TopicQos t = dp_->default_topic_qos();
    t.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, 4));
    dp_->default_topic_qos(t);
    EXPECT_EQ(dp_->default_topic_qos()->history().depth(), 4);
    // t still carries depth 4, so a max_samples of 2 is too small, while the other two limits stay
    // unlimited and cannot be the cause.
    t.policy(dds::core::policy::ResourceLimits(2, -1, -1));
    expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
        [&] { dp_->default_topic_qos(t); },
        "QoS HISTORY is inconsistent with RESOURCR_LIMITS at DomainParticipantDelegate:300");
    // Still -1, so nothing of the refused QoS was stored.
    EXPECT_EQ(dp_->default_topic_qos()->resource_limits().max_samples(), -1);
}

// The topic operations of the participant refuse a null topic, each with its text.
TEST_F(ParticipantTest, topicOperationsRefuseANullTopic) {
    // The closed-participant table passes null to the same two operations and expects places 399
    // and 418 instead of 407 and 420, so the closed check has to come before the null check.
    dds::core::status::InconsistentTopicStatus status;
    expectThrowText<dds::core::PreconditionNotMetError>(
        [&] { (*dp_)->getInconsistentTopicStatus(nullptr, status); },
        "Topic disabled at DomainParticipantDelegate:407");
    expectThrowText<dds::core::NullReferenceError>(
        [&] { (*dp_)->setTopicQoS(nullptr, dp_->default_topic_qos()); },
        "Topic does not exist at DomainParticipantDelegate:420");
    // A real topic shows that the refusal above was about the null. Its count starts at zero
    // because nothing has conflicted with it.
    vexa::dcps::Topic* t = (*dp_)->create_topic("Inconsistent", "Keyed", dp_->default_topic_qos());
    ASSERT_NE(t, nullptr);
    (*dp_)->getInconsistentTopicStatus(t, status);
    EXPECT_EQ(status.total_count(), 0);
    EXPECT_EQ((*dp_)->delete_topic(t), vexa::dds::RETCODE_OK);
}

// The result is tested with expired(), as a weak reference is: an unknown name gives an empty one
// and no exception.
TEST_F(ParticipantTest, lookupOfAnUnknownTopicIsAnEmptyReference) {
    EXPECT_TRUE((*dp_)->lookup_topic_description("NoSuchTopic").expired());
}

// Domains 17, 18 and 19 are used one to a purpose in the find tests, so a participant made for one
// check cannot answer another.
TEST(ParticipantFind, nilForAnUnknownDomainAndOnceTheDelegateHasGone) {
    EXPECT_TRUE(dds::domain::find(17).is_nil());
    std::weak_ptr<vexa::domain::DomainParticipantDelegate> gone;
    {
        DomainParticipant dp(18);
        DomainParticipant found = dds::domain::find(18);
        ASSERT_FALSE(found.is_nil());
        EXPECT_TRUE(found == dp);
        // Kept only as a weak pointer, so that the test itself does not hold the delegate alive
        // past the block.
        gone = dp.delegate();
    }
    // Both handles, dp and found, ended with the block. If find() relied on a registry with owning
    // references, the delegate would still be alive here.
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(dds::domain::find(18).is_nil());
}

// find() on one thread while another creates and drops participants of that domain: the
// found handle is nil or a live participant of the domain (run under TSan).
TEST(ParticipantFind, whileParticipantsComeAndGo) {
    constexpr uint32_t domain = 19;
    std::atomic<bool> done{false};
    // The thread captures done by reference, so it must be joined before this function returns.
    std::thread finder([&] {
        while (!done) {
            DomainParticipant found = dds::domain::find(domain);
            if (!found.is_nil()) {
                // The other thread may drop its own handle between find() and this call; the found
                // handle must still answer with its domain.
                EXPECT_EQ(found.domain_id(), domain);
            }
        }
    });
    for (int i = 0; i < 30; ++i) {
        DomainParticipant dp(domain);
    }
    // Set before the join, since the finder loops until it sees the flag and join() would
    // otherwise never return.
    done = true;
    finder.join();
}

// Each row pairs one namespace's ignore function with its own text and place, so swapping two
// rows' texts would fail.
TEST(ParticipantIgnore, alwaysUnsupportedWithItsText) {
    DomainParticipant dp(apitest::DOMAIN);
    dds::core::InstanceHandle h(5);
    struct Case {
        std::function<void()> op;
        char const* text;
    } const cases[] = {
        {[&] { dds::domain::ignore(dp, h); }, "ignore not implemented currently at DPdiscovery:30"},
        {[&] { dds::pub::ignore(dp, h); },
         "ignore: Function is not currently supported at PUBdiscovery:20"},
        {[&] { dds::sub::ignore(dp, h); },
         "ignore: Function is not currently supported at SUBdiscovery:21"},
        {[&] { dds::topic::ignore(dp, h); },
         "ignore_topic: Function is not currently supported at TPdiscovery:20"},
    };
    for (Case const& c : cases) {
        expectThrowText<dds::core::UnsupportedError>(c.op, c.text);
    }
}

TEST(ParticipantListener, storedAndReplaced) {
    dds::domain::NoOpDomainParticipantListener first;
    dds::domain::NoOpDomainParticipantListener second;
    // The listeners are declared before dp and so are destroyed after it; the participant never
    // holds a pointer to one that has gone.
    DomainParticipant dp(apitest::DOMAIN, DomainParticipant::default_participant_qos(), &first);
    EXPECT_EQ(dp.listener(), &first);
    dp.listener(&second, dds::core::status::StatusMask(0x7FFF));
    EXPECT_EQ(dp.listener(), &second);
    dp.listener(nullptr, dds::core::status::StatusMask(0));
    EXPECT_EQ(dp.listener(), nullptr);
}

// Every operation after close() throws with its own line; the child deletions still work.
TEST(ParticipantClosed, everyOperationThrowsWithItsLine) {
    // Everything the table needs is collected while the participant is open, because the QoS
    // getters and create calls throw once it is closed.
    DomainParticipant dp(apitest::DOMAIN);
    apitest::registerKeyed(dp);
    // Keeps the delegate reachable for direct calls after close().
    auto d = dp.delegate();
    vexa::dcps::Publisher* pub = d->create_publisher(dp.default_publisher_qos());
    ASSERT_NE(pub, nullptr);
    vexa::dcps::Subscriber* sub = d->create_subscriber(dp.default_subscriber_qos());
    ASSERT_NE(sub, nullptr);
    auto const topicQos = dp.default_topic_qos();
    auto const pubQos = dp.default_publisher_qos();
    auto const subQos = dp.default_subscriber_qos();
    auto const partQos = dp.qos();
    dp.close();
    // line is the place number expected at the end of the text. Null arguments are deliberate: the
    // closed check has to win over any complaint about the argument. The row for 314 shows that a
    // second close() throws too and is not silently accepted.
    struct Case {
        int line;
        std::function<void()> op;
    } const cases[] = {
        {115, [&] { d->listener(nullptr, dds::core::status::StatusMask(0)); }},
        {128, [&] { d->listener(); }},
        {137, [&] { d->qos(); }},
        {147, [&] { d->qos(partQos); }},
        {158, [&] { d->domain_id(); }},
        {167, [&] { d->assert_liveliness(); }},
        {177, [&] { d->contains_entity(dds::core::InstanceHandle(1)); }},
        {186, [&] { d->current_time(); }},
        {222, [&] { d->default_publisher_qos(); }},
        {232, [&] { d->default_publisher_qos(pubQos); }},
        {250, [&] { d->default_subscriber_qos(); }},
        {260, [&] { d->default_subscriber_qos(subQos); }},
        {278, [&] { d->default_topic_qos(); }},
        {288, [&] { d->default_topic_qos(topicQos); }},
        {314, [&] { d->close(); }},
        {329, [&] { d->create_topic("T", "Keyed", topicQos); }},
        {359, [&] { d->closeTopic(nullptr); }},
        {371, [&] { d->delete_topic(nullptr); }},
        {385, [&] { d->lookup_topic_description("T"); }},
        {399,
         [&] {
             dds::core::status::InconsistentTopicStatus s;
             d->getInconsistentTopicStatus(nullptr, s);
         }},
        {418, [&] { d->setTopicQoS(nullptr, topicQos); }},
        {438, [&] { d->create_publisher(pubQos); }},
        {467, [&] { d->create_subscriber(subQos); }},
        {494, [&] { d->get_builtin_subscriber(); }},
    };
    for (Case const& c : cases) {
        expectThrowText<dds::core::AlreadyClosedError>(
            c.op, "DomainParticipant is already closed at DomainParticipantDelegate:" +
                      std::to_string(c.line));
    }
    // pub and sub were created straight from the delegate, so no API handle deletes them. Unlike
    // delete_topic, these two deletions must succeed after close().
    EXPECT_EQ(d->delete_publisher(pub), vexa::dds::RETCODE_OK);
    EXPECT_EQ(d->delete_subscriber(sub), vexa::dds::RETCODE_OK);
}

}  // namespace
