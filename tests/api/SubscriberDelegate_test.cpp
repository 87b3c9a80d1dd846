/*
 * Checks how a subscriber reports refused settings, creates and looks up readers, and behaves once
 * closed. The fixture's tests share one participant and two topics but build their own
 * subscribers, so a changed default QoS or a close stays within one test. Calls go either through
 * the Subscriber handle or, with the arrow operator, straight to its delegate, which hands out
 * core readers as raw pointers. Many expected texts end in a source name and line number, so
 * moving the throwing code in the delegates means updating the numbers here.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiFixture.h"
#include "dcps/subscriber/Reader.h"
#include "dds/sub/Subscriber.hpp"
#include "vexa/DataReaderImpl.h"
#include "vexa/core/Exception.hpp"

namespace {

using apitest::expectThrowHeadAndPlace;
using apitest::expectThrowText;
using dds::domain::DomainParticipant;
using dds::sub::Subscriber;
using vexa::dcps::api::DataReaderImpl;
using Scope = dds::core::policy::PresentationAccessScopeKind;

// Holds what is costly to set up once for the suite. The topics are plain pointers obtained from
// the participant, so they are usable only while dp_ lives, and teardown deletes nothing but the
// participant.
class SubscriberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dp_ = new DomainParticipant(apitest::DOMAIN);
        // The type goes in first because both topics below name "Keyed" as their type.
        apitest::registerKeyed(*dp_);
        topic_ = (*dp_)->create_topic("SubTopic", "Keyed", dp_->default_topic_qos());
        other_ = (*dp_)->create_topic("SubOther", "Keyed", dp_->default_topic_qos());
        ASSERT_NE(topic_, nullptr);
        ASSERT_NE(other_, nullptr);
    }
    static void TearDownTestSuite() {
        delete dp_;
        dp_ = nullptr;
    }
    static DomainParticipant* dp_;
    static vexa::dcps::Topic* topic_;
    static vexa::dcps::Topic* other_;
};

DomainParticipant* SubscriberTest::dp_ = nullptr;
vexa::dcps::Topic* SubscriberTest::topic_ = nullptr;
vexa::dcps::Topic* SubscriberTest::other_ = nullptr;

TEST_F(SubscriberTest, topicScopeIsRefusedWithATextWithoutLocation) {
    dds::sub::qos::SubscriberQos q = dp_->default_subscriber_qos();
    q.policy(dds::core::policy::Presentation(Scope::TOPIC, false, false));
    expectThrowText<dds::core::UnsupportedError>(
        [&] { Subscriber s(*dp_, q); },
        "UnsupportedError : QoS PRESENTATION has unsupported value");

    // Subscriber ids count up over the participant's life: a refused creation takes none.
    DomainParticipant a(apitest::DOMAIN);
    // Participant a is the control: it never sees a refusal, while b has one before its first real
    // subscriber. Had the refusal used up an id, sb would be one ahead of sa and the handles would
    // differ.
    DomainParticipant b(apitest::DOMAIN);
    EXPECT_THROW(Subscriber refused(b, q), dds::core::UnsupportedError);
    Subscriber sa(a);
    Subscriber sb(b);
    EXPECT_EQ(sa.instance_handle()->handle(), sb.instance_handle()->handle());
}

TEST_F(SubscriberTest, presentationIsImmutableWhilePartitionChanges) {
    Subscriber s(*dp_);
    dds::sub::qos::SubscriberQos q = s.qos();
    q.policy(dds::core::policy::Presentation(Scope::INSTANCE, true, false));
    expectThrowText<dds::core::ImmutablePolicyError>(
        [&] { s.qos(q); }, "Immutable policy: Presentation at SubscriberDelegate:136");
    // Reading the QoS again drops the refused Presentation from q, so the next call differs from
    // the subscriber's settings in Partition alone.
    q = s.qos();
    q.policy(dds::core::policy::Partition(dds::core::StringSeq{"south"}));
    s.qos(q);
    EXPECT_EQ(s.qos()->partition().name(), dds::core::StringSeq{"south"});
}

// The default reader QoS checks only a bounded max_samples_per_instance; a reader's QoS gets
// the whole rule. Both refuse a time-based filter longer than the deadline.
TEST_F(SubscriberTest, readerQosRulesOfTheDefaultAndOfTheReader) {
    Subscriber s(*dp_);
    auto const secs = [](double v) { return dds::core::Duration::from_secs(v); };
    // -1 means unlimited. Row one has depth 5 over max_samples 1, which only the reader's rule
    // catches. Row two has depth 5 over 3 samples per instance, row three max_samples 2 below 3
    // per instance, and row four a 1 s filter over a 0.5 s deadline; both rules refuse these. The
    // last row sits on the limits, with depth 2 of 2 and filter equal to deadline, and passes
    // both.
    struct Case {
        // ms is max_samples and mspi is max_samples_per_instance; max_instances stays unlimited in
        // every row.
        int32_t depth, ms, mspi;
        double filter, deadline;
        // A null text means that the QoS must be accepted at that step.
        char const* defaultError;
        char const* readerError;
    } const cases[] = {
        {5, 1, -1, 0, 1e6, nullptr,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at SubscriberDelegate:279"},
        {5, -1, 3, 0, 1e6,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at SubscriberDelegate:178",
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at SubscriberDelegate:279"},
        {1, 2, 3, 0, 1e6, "QoS RESOURCR_LIMITS has inconsistent values at SubscriberDelegate:182",
         "QoS RESOURCR_LIMITS has inconsistent values at SubscriberDelegate:283"},
        {1, -1, -1, 1.0, 0.5,
         "QoS TIME_BASED_FILTER has inconsistent values at SubscriberDelegate:187",
         "QoS TIME_BASED_FILTER has inconsistent values at SubscriberDelegate:288"},
        {2, 4, 2, 0.5, 0.5, nullptr, nullptr},
    };
    for (Case const& c : cases) {
        // Gives each row its own number in a failure message: depth 5 with mspi -1 shows as 499,
        // and depth 2 with mspi 2 as 202.
        SCOPED_TRACE(c.depth * 100 + c.mspi);
        dds::sub::qos::DataReaderQos q = s.default_datareader_qos();
        q.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, c.depth));
        q.policy(dds::core::policy::ResourceLimits(c.ms, -1, c.mspi));
        q.policy(dds::core::policy::TimeBasedFilter(secs(c.filter)));
        q.policy(dds::core::policy::Deadline(secs(c.deadline)));
        // Read anew for each row, because an accepted row stays in force as the subscriber's
        // default: after the first row the depth is 5, and the refused rows must leave it there.
        int32_t const before = s.default_datareader_qos()->history().depth();
        if (c.defaultError != nullptr) {
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { s.default_datareader_qos(q); }, c.defaultError);
            EXPECT_EQ(s.default_datareader_qos()->history().depth(), before);
        } else {
            s.default_datareader_qos(q);
            EXPECT_EQ(s.default_datareader_qos()->history().depth(), c.depth);
        }
        // The row's QoS is passed explicitly, so this half does not depend on whether the default
        // was accepted above.
        if (c.readerError != nullptr) {
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { s->create_datareader(topic_, &q, nullptr, nullptr); }, c.readerError);
            std::weak_ptr<vexa::core::EntityBase> api;
            std::string type;
            EXPECT_EQ(s->lookup_data_reader("SubTopic", api, type), nullptr) << "none was made";
        } else {
            DataReaderImpl* r = s->create_datareader(topic_, &q, nullptr, nullptr);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(s->delete_datareader(r), vexa::dds::RETCODE_OK);
        }
    }
}

// Null QoS and mask reach the core as "the subscriber's default" and 0.
TEST_F(SubscriberTest, nullQosAndMaskPassThrough) {
    Subscriber s(*dp_);
    dds::sub::qos::DataReaderQos q = s.default_datareader_qos();
    // Depth 7 serves as a marker: finding it in the core reader's QoS shows that a null QoS picked
    // up the subscriber's changed default.
    q.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, 7));
    s.default_datareader_qos(q);
    DataReaderImpl* r = s->create_datareader(topic_, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    vexa::dds::DataReaderQos core;
    ASSERT_EQ(r->get_qos(core), vexa::dds::RETCODE_OK);
    EXPECT_EQ(core.history.depth, 7);
    EXPECT_EQ(r->getEntity()->getListenerMask(), 0u);
    EXPECT_EQ(s->delete_datareader(r), vexa::dds::RETCODE_OK);
}

TEST_F(SubscriberTest, readerTopicMustBeTheSubscribersParticipants) {
    // Being in the same domain is not enough: the topic must come from the very participant that
    // the subscriber belongs to. The type is registered again here because registration is done
    // per participant.
    DomainParticipant foreignDp(apitest::DOMAIN);
    apitest::registerKeyed(foreignDp);
    vexa::dcps::Topic* foreign =
        foreignDp->create_topic("Foreign", "Keyed", foreignDp.default_topic_qos());
    ASSERT_NE(foreign, nullptr);
    Subscriber s(*dp_);
    expectThrowText<dds::core::PreconditionNotMetError>(
        [&] { s->create_datareader(foreign, nullptr, nullptr, nullptr); },
        "Topic was not created by the Domain Participant at SubscriberDelegate:267");
    // A null topic is reported from the same place as a foreign one, but with a different
    // exception type.
    expectThrowText<dds::core::NullReferenceError>(
        [&] { s->create_datareader(nullptr, nullptr, nullptr, nullptr); },
        "Topic does not exist at SubscriberDelegate:267");
}

TEST_F(SubscriberTest, lookupAndGetDatareadersAppend) {
    Subscriber s(*dp_);
    std::weak_ptr<vexa::core::EntityBase> api;
    // A marker value: a lookup that finds nothing must leave the caller's type string as it was.
    std::string type = "untouched";
    EXPECT_EQ(s->lookup_data_reader("SubTopic", api, type), nullptr);
    EXPECT_EQ(type, "untouched");

    DataReaderImpl* a = s->create_datareader(topic_, nullptr, nullptr, nullptr);
    // A second reader on another topic makes the lookup prove that it selects by name, since
    // returning just any reader could give a.
    DataReaderImpl* b = s->create_datareader(other_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(s->lookup_data_reader("SubOther", api, type), b);
    EXPECT_EQ(type, "Keyed");

    // Only readers with samples in the given states are listed; none has any yet, and the
    // core clears its own list, so the caller's element must survive.
    std::vector<vexa::sub::SubscriberDelegate::ReaderAndNames> out(1);
    out[0].topic_name = "kept";
    s->get_datareaders(out, vexa::dds::ANY_SAMPLE_STATE, vexa::dds::ANY_VIEW_STATE,
                       vexa::dds::ANY_INSTANCE_STATE);
    // Still one element: the caller's own was kept and neither reader was added.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].topic_name, "kept");
    EXPECT_EQ(s->delete_datareader(a), vexa::dds::RETCODE_OK);
    EXPECT_EQ(s->delete_datareader(b), vexa::dds::RETCODE_OK);
}

// A refused listener leaves the old one in force, and the new forwarder is not leaked (ASan).
TEST_F(SubscriberTest, listenerOfAClosedSubscriberIsRefusedWithoutALeak) {
    Subscriber s(*dp_);
    dds::sub::NoOpSubscriberListener l;
    s.listener(&l, dds::core::status::StatusMask(0x7FFF));
    EXPECT_EQ(s.listener(), &l);
    s.close();
    // The location is the one that event_forwarder reports in the table of the next test, so
    // setting a listener on the handle ends in that delegate method.
    expectThrowText<dds::core::AlreadyClosedError>(
        [&] { s.listener(&l, dds::core::status::StatusMask(0)); },
        "Subscriber is already closed at SubscriberDelegate:204");
}

TEST_F(SubscriberTest, everyOperationAfterCloseThrowsWithItsLine) {
    Subscriber s(*dp_);
    // The delegate, both QoS values and the reader are fetched while the subscriber is open, since
    // the QoS getters and create_datareader themselves throw after close.
    auto d = s.delegate();
    auto const q = s.qos();
    auto const rq = s.default_datareader_qos();
    DataReaderImpl* r = s->create_datareader(topic_, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    s.close();
    std::weak_ptr<vexa::core::EntityBase> api;
    std::string type;
    std::vector<vexa::sub::SubscriberDelegate::ReaderAndNames> out;
    // Pairs each operation with the line in SubscriberDelegate that its message must name. The
    // lambdas capture locals by reference, so those must be declared before the table and outlive
    // the loop.
    struct Case {
        int line;
        std::function<void()> op;
    } const cases[] = {
        {92, [&] { d->notify_datareaders(); }},
        {105, [&] { d->participant(); }},
        {117, [&] { d->qos(); }},
        {129, [&] { d->qos(q); }},
        {153, [&] { d->default_datareader_qos(); }},
        {169, [&] { d->default_datareader_qos(rq); }},
        {204, [&] { d->event_forwarder(nullptr, nullptr, dds::core::status::StatusMask(0)); }},
        {225, [&] { d->listener(); }},
        {237, [&] { s.close(); }},
        {262, [&] { d->create_datareader(topic_, nullptr, nullptr, nullptr); }},
        {321, [&] { d->delete_datareader(r); }},
        {337, [&] { d->lookup_data_reader("SubTopic", api, type); }},
        {357, [&] { d->get_datareaders(out, 0xFFFF, 0xFFFF, 0xFFFF); }},
    };
    for (Case const& c : cases) {
        expectThrowText<dds::core::AlreadyClosedError>(
            c.op, "Subscriber is already closed at SubscriberDelegate:" + std::to_string(c.line));
    }
    // The exception to the rule above: this query still answers after close instead of throwing.
    EXPECT_FALSE(d->is_builtin());
}

TEST(SubscriberOfClosedParticipant, throwsTheParticipantsErrorAndCreatesNothing) {
    DomainParticipant dp(apitest::DOMAIN);
    // Taken before the close so that the second constructor below receives a ready QoS. The two
    // constructors then fail at different places in the participant's delegate, 250 without a QoS
    // and 467 with one.
    auto const q = dp.default_subscriber_qos();
    dp.close();
    expectThrowText<dds::core::AlreadyClosedError>(
        [&] { Subscriber s(dp); },
        "DomainParticipant is already closed at DomainParticipantDelegate:250");
    expectThrowText<dds::core::AlreadyClosedError>(
        [&] { Subscriber s(dp, q); },
        "DomainParticipant is already closed at DomainParticipantDelegate:467");
}

// retain() lists copies; close() drops them all, so the subscriber goes with its last handle.
TEST(SubscriberRetain, retainTwiceThenCloseLeavesNoCopy) {
    DomainParticipant dp(apitest::DOMAIN);
    // A weak pointer watches the delegate without keeping it alive, so expiry shows that the last
    // owner has gone.
    std::weak_ptr<vexa::sub::SubscriberDelegate> alive;
    {
        Subscriber s(dp);
        alive = s.delegate();
        s.retain();
        s.retain();
    }
    ASSERT_FALSE(alive.expired()) << "a retained subscriber survives its handles";
    {
        // The new handle is built from the locked pointer and becomes the only owner outside the
        // retain list. After close empties that list, it alone keeps the delegate alive, which is
        // why a second close can still be called and throw.
        Subscriber again(alive.lock());
        again.close();
        expectThrowText<dds::core::AlreadyClosedError>(
            [&] { again.close(); }, "Subscriber is already closed at SubscriberDelegate:237");
    }
    // Retained twice, closed once: had close removed a single copy, the other would still hold the
    // delegate here.
    EXPECT_TRUE(alive.expired());
}

}  // namespace
