/*
 * Exercises the publisher handle and the delegate behind it: QoS checks, writer creation and
 * lookup, enabling, closing and retaining. The PublisherTest cases share one participant and one
 * topic, while each case makes its own publishers, so a changed QoS or a close stays inside that
 * case. The remaining tests build a participant of their own. Refusals are checked by exception
 * type and expected text, and that text ends in a place and number in the delegate, so a change of
 * those numbers has to be carried over here.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiFixture.h"
#include "dds/pub/Publisher.hpp"
#include "vexa/DataWriterImpl.h"
#include "vexa/core/Exception.hpp"

namespace {

using apitest::expectThrowHeadAndPlace;
using apitest::expectThrowText;
using dds::domain::DomainParticipant;
using dds::pub::Publisher;
using Scope = dds::core::policy::PresentationAccessScopeKind;

class PublisherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dp_ = new DomainParticipant(apitest::DOMAIN);
        // create_topic names the type by the string "Keyed", so the registration comes first.
        apitest::registerKeyed(*dp_);
        topic_ = (*dp_)->create_topic("PubTopic", "Keyed", dp_->default_topic_qos());
        ASSERT_NE(topic_, nullptr);
    }
    static void TearDownTestSuite() {
        delete dp_;
        dp_ = nullptr;
    }
    // Static because GoogleTest builds a new fixture object for each test, while the suite hooks
    // run without one.
    static DomainParticipant* dp_;
    static vexa::dcps::Topic* topic_;
};

DomainParticipant* PublisherTest::dp_ = nullptr;
vexa::dcps::Topic* PublisherTest::topic_ = nullptr;

TEST_F(PublisherTest, groupScopeIsRefusedAndNoCorePublisherIsMade) {
    // Publisher ids count up over the participant's life: a refused creation takes none.
    DomainParticipant a(apitest::DOMAIN);
    DomainParticipant b(apitest::DOMAIN);
    dds::pub::qos::PublisherQos q = b.default_publisher_qos();
    q.policy(dds::core::policy::Presentation(Scope::GROUP, false, false));
    expectThrowText<dds::core::UnsupportedError>(
        [&] { Publisher p(b, q); },
        "UnsupportedError : QoS PRESENTATION has unsupported value at PublisherDelegate:42");
    // Both participants are fresh, so pa and pb are the first publishers made in each. Had the
    // refused creation in b used up an id, pb would carry a later handle than pa.
    Publisher pa(a);
    Publisher pb(b);
    EXPECT_EQ(pa.instance_handle()->handle(), pb.instance_handle()->handle());
}

TEST_F(PublisherTest, presentationIsImmutableWhilePartitionChanges) {
    Publisher p(*dp_);
    dds::pub::qos::PublisherQos q = p.qos();
    q.policy(dds::core::policy::Presentation(Scope::INSTANCE, false, true));
    expectThrowText<dds::core::ImmutablePolicyError>(
        [&] { p.qos(q); }, "Immutable policy: Presentation at PublisherDelegate:102");
    // Reading the QoS again discards the refused Presentation; left in q, it would make the
    // partition change fail as well.
    q = p.qos();
    q.policy(dds::core::policy::Partition(dds::core::StringSeq{"north"}));
    p.qos(q);
    EXPECT_EQ(p.qos()->partition().name(), dds::core::StringSeq{"north"});
}

// The default writer QoS checks only a bounded max_samples_per_instance; a writer's QoS gets
// the whole rule.
TEST_F(PublisherTest, partialRuleForTheDefaultFullRuleForTheWriter) {
    Publisher p(*dp_);
    // With -1 as unlimited: row one has depth 5 over max_samples 1, which only the full rule
    // compares. Row two has depth 5 over 3 per instance, refused by both. Row three has a fitting
    // depth, but 3 per instance cannot fit in 2 samples overall. Row four passes because depth 2
    // may equal the per-instance limit and 2 is within 4.
    struct Case {
        int32_t depth, ms, mspi;
        char const* defaultError;
        char const* writerError;
    } const cases[] = {
        {5, 1, -1, nullptr,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at PublisherDelegate:291"},
        {5, -1, 3, "QoS HISTORY is inconsistent with RESOURCR_LIMITS at PublisherDelegate:130",
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS at PublisherDelegate:291"},
        {1, 2, 3, "QoS RESOURCR_LIMITS has inconsistent values at PublisherDelegate:134",
         "QoS RESOURCR_LIMITS has inconsistent values at PublisherDelegate:295"},
        {2, 4, 2, nullptr, nullptr},
    };
    for (Case const& c : cases) {
        // An accepted row changes the default that the next row starts from. The rows stay
        // independent because both policies under test are overwritten each time.
        dds::pub::qos::DataWriterQos q = p.default_datawriter_qos();
        q.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, c.depth));
        q.policy(dds::core::policy::ResourceLimits(c.ms, -1, c.mspi));
        if (c.defaultError != nullptr) {
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { p.default_datawriter_qos(q); }, c.defaultError);
        } else {
            p.default_datawriter_qos(q);
            EXPECT_EQ(p.default_datawriter_qos()->history().depth(), c.depth);
        }
        auto mask = dds::core::status::StatusMask(0);
        if (c.writerError != nullptr) {
            // q is passed directly, so the writer's check is reached whether or not the default
            // setter accepted the same values.
            expectThrowHeadAndPlace<dds::core::InconsistentPolicyError>(
                [&] { p->create_datawriter(topic_, q, nullptr, mask); }, c.writerError);
        } else {
            vexa::dcps::api::DataWriterImpl* w = p->create_datawriter(topic_, q, nullptr, mask);
            ASSERT_NE(w, nullptr);
            p->delete_datawriter(w);
        }
    }
}

TEST_F(PublisherTest, writerTopicMustBeThePublishersParticipants) {
    // Same domain and same type registration as the shared participant, so ownership of the topic
    // is what sets this case apart.
    DomainParticipant other(apitest::DOMAIN);
    apitest::registerKeyed(other);
    vexa::dcps::Topic* foreign = other->create_topic("Foreign", "Keyed", other.default_topic_qos());
    ASSERT_NE(foreign, nullptr);
    Publisher p(*dp_);
    auto const q = p.default_datawriter_qos();
    auto const mask = dds::core::status::StatusMask(0);
    expectThrowText<dds::core::PreconditionNotMetError>(
        [&] { p->create_datawriter(foreign, q, nullptr, mask); },
        "Topic was not created by the Domain Participant at PublisherDelegate:279");
    expectThrowText<dds::core::NullReferenceError>(
        [&] { p->create_datawriter(nullptr, q, nullptr, mask); },
        "Topic does not exist at PublisherDelegate:279");
}

TEST_F(PublisherTest, lookupOfAnUnusedTopicIsAnEmptyReference) {
    Publisher p(*dp_);
    // The first name is a topic of the participant for which this publisher has no writer; the
    // second names no topic made here. Both give an expired reference instead of an exception.
    EXPECT_TRUE(p->lookup_data_writer("PubTopic").expired());
    EXPECT_TRUE(p->lookup_data_writer("Nothing").expired());
}

TEST_F(PublisherTest, everyOperationAfterCloseThrowsWithItsLine) {
    Publisher p(*dp_);
    // The QoS copies are taken before the close because the getters throw afterwards. The null
    // writer given to delete_datawriter also expects the closed error, so that check has to come
    // ahead of any complaint about the argument.
    auto d = p.delegate();
    auto const q = p.qos();
    auto const wq = p.default_datawriter_qos();
    p.close();
    struct Case {
        int line;
        std::function<void()> op;
    } const cases[] = {
        {82, [&] { d->qos(); }},
        {95, [&] { d->qos(q); }},
        {121, [&] { d->default_datawriter_qos(wq); }},
        {165, [&] { d->default_datawriter_qos(); }},
        {183, [&] { d->listener(nullptr, dds::core::status::StatusMask(0)); }},
        {197, [&] { d->listener(); }},
        {206, [&] { d->wait_for_acknowledgments(dds::core::Duration::zero()); }},
        {220, [&] { d->participant(); }},
        {232, [&] { p.close(); }},
        {274, [&] { d->create_datawriter(topic_, wq, nullptr, dds::core::status::StatusMask(0)); }},
        {307, [&] { d->delete_datawriter(nullptr); }},
        {321, [&] { d->lookup_data_writer("PubTopic"); }},
    };
    for (Case const& c : cases) {
        expectThrowText<dds::core::AlreadyClosedError>(
            c.op, "Publisher is already closed at PublisherDelegate:" + std::to_string(c.line));
    }
}

TEST(PublisherEnable, aPublisherOfAParticipantWithoutAutoenable) {
    auto q = DomainParticipant::default_participant_qos();
    // With autoenable off the publisher starts disabled, and waiting is refused until enable() is
    // called.
    q.policy(dds::core::policy::EntityFactory(false));
    DomainParticipant dp(apitest::DOMAIN, q);
    Publisher p(dp);
    expectThrowText<dds::core::NotEnabledError>(
        [&] { p.wait_for_acknowledgments(dds::core::Duration::from_millisecs(10)); },
        "dds::core::NotEnabledError : wait_for_acknowledgments at PublisherDelegate:210");
    p.enable();
    // No writer: nothing to wait for.
    p.wait_for_acknowledgments(dds::core::Duration::from_millisecs(10));
}

TEST(EntityDelegate, closedGettersThrowAndTheCoreEntityStays) {
    DomainParticipant dp(apitest::DOMAIN);
    Publisher p(dp);
    // Read before the close, since instance_handle() throws after it.
    auto const handle = p.instance_handle();
    p.close();
    expectThrowText<dds::core::AlreadyClosedError>(
        [&] { p.status_changes(); }, "Entity has been already closed at EntityDelegate:50");
    expectThrowText<dds::core::AlreadyClosedError>(
        [&] { p.instance_handle(); }, "Entity has been already closed at EntityDelegate:60");
    // Closing the handle leaves the core publisher in the participant, which still finds it by the
    // saved handle.
    EXPECT_TRUE(dp.contains_entity(handle));
}

// retain() lists copies; close() drops them all, so the publisher goes with its last handle.
TEST(PublisherRetain, retainTwiceThenCloseLeavesNoCopy) {
    DomainParticipant dp(apitest::DOMAIN);
    // A weak reference does not keep the delegate alive, so expired() tells whether its last owner
    // is gone.
    std::weak_ptr<vexa::pub::PublisherDelegate> alive;
    {
        Publisher p(dp);
        alive = p.delegate();
        p.retain();
        p.retain();
    }
    ASSERT_FALSE(alive.expired()) << "a retained publisher survives its handles";
    {
        // The handle is rebuilt from the delegate that the retained copies kept alive. After the
        // first close `again` still holds it, so the second close reaches a live delegate and
        // throws. The block must end before the expiry check, or this handle would keep the
        // delegate alive.
        Publisher again(alive.lock());
        again.close();
        expectThrowText<dds::core::AlreadyClosedError>(
            [&] { again.close(); }, "Publisher is already closed at PublisherDelegate:232");
    }
    EXPECT_TRUE(alive.expired());

    // Unlisting a handle that was never retained changes nothing.
    Publisher kept(dp);
    kept.retain();
    std::weak_ptr<vexa::pub::PublisherDelegate> keptAlive = kept.delegate();
    {
        Publisher other(dp);
        other.close();
    }
    // Drops the last named handle, leaving the retained copy as what keeps the delegate alive;
    // closing `other` must not have removed it.
    kept = Publisher(dds::core::null_type());
    EXPECT_FALSE(keptAlive.expired());
    // The temporary handle dies at the end of this statement, so nothing holds the delegate when
    // the next line looks.
    Publisher(keptAlive.lock()).close();
    EXPECT_TRUE(keptAlive.expired());
}

// Several threads retain and close publishers of one participant at once (run under TSan).
TEST(PublisherRetain, retainAndCloseFromSeveralThreads) {
    DomainParticipant dp(apitest::DOMAIN);
    std::vector<Publisher> pubs;
    std::vector<std::weak_ptr<vexa::pub::PublisherDelegate>> alive;
    // All publishers are in place before a thread starts: the threads index pubs without a lock,
    // so the vector must not grow while they run.
    for (int t = 0; t < 4; ++t) {
        pubs.emplace_back(dp);
        alive.push_back(pubs.back().delegate());
    }
    // Holds the threads back until all four exist, so that their retains and closes overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; each thread works on its
        // own publisher, and what they share lies behind the common participant.
        threads.emplace_back([&, t] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 200; ++i) {
                pubs[t].retain();
            }
            pubs[t].close();
        });
    }
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    // Clearing after the joins drops the last handles. A delegate still alive then means that one
    // of its 200 retained copies outlived close().
    pubs.clear();
    for (auto const& w : alive) {
        EXPECT_TRUE(w.expired());
    }
}

}  // namespace
