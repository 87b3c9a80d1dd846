// A reader's plain status listeners: which listener is called, in which order, and what a
// listener may not do on the participant's data-handling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "ReaderFixture.h"
#include "dcps/api/DPEventForwarder.h"
#include "dcps/api/DREventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/service/DPFactory.h"
#include "rtps/LogCapture.h"
#include "vexa/DataReaderImpl.h"

namespace {

using vexa::dcps::Reader;
namespace dds = vexa::dds;

// Checks how a reader's status changes reach listeners and what happens when a listener deletes
// its own participant. Two recording listeners append to one shared vector, so reader and
// participant calls form a single sequence that a table of expected calls can be compared with.
// That test raises the status bits by hand and runs one notification pass under the participant's
// mutex. The other two tests send real samples and delete the participant from inside
// on_data_available, once on the data-handling thread and once on the thread that calls
// notify_datareaders. The listeners are locals of the tests, so a reader that outlives one must
// have it detached first.
struct Call {
    char who;  // 'r' reader listener, 'p' participant listener
    uint32_t bit;
    bool operator==(Call const& o) const { return who == o.who && bit == o.bit; }
};

class ReaderListener : public vexa::dcps::api::DREventForwarder {
public:
    explicit ReaderListener(std::vector<Call>& calls) : calls_(calls) {}
    void on_requested_deadline_missed(void*, dds::DeadlineMissedStatus const&) override {
        calls_.push_back({'r', dds::REQUESTED_DEADLINE_MISSED_STATUS});
    }
    void on_requested_incompatible_qos(void*, dds::IncompatibleQosStatus const&) override {
        calls_.push_back({'r', dds::REQUESTED_INCOMPATIBLE_QOS_STATUS});
    }
    void on_sample_rejected(void*, dds::SampleRejectedStatus const&) override {
        calls_.push_back({'r', dds::SAMPLE_REJECTED_STATUS});
    }
    void on_liveliness_changed(void*, dds::LivelinessChangedStatus const&) override {
        calls_.push_back({'r', dds::LIVELINESS_CHANGED_STATUS});
    }
    // Left unrecorded because DATA_AVAILABLE is not among the bits the table test raises or
    // compares.
    void on_data_available(void*) override {}
    void on_subscription_matched(void*, dds::SubscriptionMatchedStatus const&) override {
        calls_.push_back({'r', dds::SUBSCRIPTION_MATCHED_STATUS});
    }
    void on_sample_lost(void*, dds::SampleLostStatus const&) override {
        calls_.push_back({'r', dds::SAMPLE_LOST_STATUS});
    }

private:
    // Held by reference and shared with the other listener, so the vector must outlive both.
    std::vector<Call>& calls_;
};

// Records the six reader statuses under the tag 'p'. The writer, topic and data callbacks have
// empty bodies, so a call to one of them adds nothing to the sequence.
class ParticipantListener : public vexa::dcps::api::DPEventForwarder {
public:
    explicit ParticipantListener(std::vector<Call>& calls) : calls_(calls) {}
    void on_data_on_readers(void*) override {}
    void on_inconsistent_topic(void*, dds::InconsistentTopicStatus const&) override {}
    void on_offered_deadline_missed(void*, dds::DeadlineMissedStatus const&) override {}
    void on_offered_incompatible_qos(void*, dds::IncompatibleQosStatus const&) override {}
    void on_liveliness_lost(void*, dds::LivelinessLostStatus const&) override {}
    void on_publication_matched(void*, dds::PublicationMatchedStatus const&) override {}
    void on_requested_deadline_missed(void*, dds::DeadlineMissedStatus const&) override {
        calls_.push_back({'p', dds::REQUESTED_DEADLINE_MISSED_STATUS});
    }
    void on_requested_incompatible_qos(void*, dds::IncompatibleQosStatus const&) override {
        calls_.push_back({'p', dds::REQUESTED_INCOMPATIBLE_QOS_STATUS});
    }
    void on_sample_rejected(void*, dds::SampleRejectedStatus const&) override {
        calls_.push_back({'p', dds::SAMPLE_REJECTED_STATUS});
    }
    void on_liveliness_changed(void*, dds::LivelinessChangedStatus const&) override {
        calls_.push_back({'p', dds::LIVELINESS_CHANGED_STATUS});
    }
    void on_data_available(void*) override {}
    void on_subscription_matched(void*, dds::SubscriptionMatchedStatus const&) override {
        calls_.push_back({'p', dds::SUBSCRIPTION_MATCHED_STATUS});
    }
    void on_sample_lost(void*, dds::SampleLostStatus const&) override {
        calls_.push_back({'p', dds::SAMPLE_LOST_STATUS});
    }

private:
    std::vector<Call>& calls_;
};

constexpr uint32_t DEADLINE = dds::REQUESTED_DEADLINE_MISSED_STATUS;
constexpr uint32_t INCOMPATIBLE = dds::REQUESTED_INCOMPATIBLE_QOS_STATUS;
constexpr uint32_t LOST = dds::SAMPLE_LOST_STATUS;
constexpr uint32_t REJECTED = dds::SAMPLE_REJECTED_STATUS;
constexpr uint32_t LIVELINESS = dds::LIVELINESS_CHANGED_STATUS;
constexpr uint32_t MATCHED = dds::SUBSCRIPTION_MATCHED_STATUS;
// Serves both as the set of bits raised and as the filter on what remains, so a bit outside these
// six cannot affect a result.
constexpr uint32_t ALL = DEADLINE | INCOMPATIBLE | LOST | REJECTED | LIVELINESS | MATCHED;

using ReaderListeners = vexatest::ReaderFixture;

// Each raised bit goes to the reader's listener when the reader's mask has it, else to the
// participant's when that mask has it, always in the order deadline, incompatible QoS, lost,
// rejected, liveliness, matched; a bit nobody takes stays raised.
TEST_F(ReaderListeners, CalledInOrderByWhoseMaskHasTheBit) {
    struct Case {
        char const* name;
        // False registers a null listener while still passing readerMask. With both masks ALL, the
        // expected result is no calls and all six bits left: the reader's mask claims a bit even
        // with no listener behind it, and the participant does not get it instead.
        bool readerListener;
        uint32_t readerMask;
        uint32_t participantMask;
        std::vector<Call> calls;
        // The bits of ALL that no listener took. With no reader mask and a participant mask of
        // LOST | LIVELINESS, two calls are made and the other four bits stay raised.
        uint32_t left;
    } const cases[] = {
        {"reader takes all",
         true,
         ALL,
         ALL,
         {{'r', DEADLINE},
          {'r', INCOMPATIBLE},
          {'r', LOST},
          {'r', REJECTED},
          {'r', LIVELINESS},
          {'r', MATCHED}},
         0},
        {"shared",
         true,
         DEADLINE | REJECTED | MATCHED,
         ALL,
         {{'r', DEADLINE},
          {'p', INCOMPATIBLE},
          {'p', LOST},
          {'r', REJECTED},
          {'p', LIVELINESS},
          {'r', MATCHED}},
         0},
        {"reader mask without a listener", false, ALL, ALL, {}, ALL},
        {"participant takes some",
         false,
         0,
         LOST | LIVELINESS,
         {{'p', LOST}, {'p', LIVELINESS}},
         DEADLINE | INCOMPATIBLE | REJECTED | MATCHED},
        {"nobody", true, 0, 0, {}, ALL},
    };
    for (auto const& c : cases) {
        // Fresh for each case, and declared before the listeners that refer to it so that it is
        // destroyed after them.
        std::vector<Call> calls;
        ReaderListener readerListener(calls);
        ParticipantListener participantListener(calls);
        Reader* r = makeReader(qosOf(1));
        ASSERT_EQ(
            sub_->setReaderListener(c.readerListener ? &readerListener : nullptr, c.readerMask, r),
            dds::RETCODE_OK);
        {
            // The data-handling thread's passes wait for this mutex: the pass below is alone.
            std::lock_guard<vexa::dcps::CoreRecursiveMutex> pass(dp_->getMutex());
            // Raises all six bits at once with no event behind them, so the order of the calls
            // comes from the pass and not from the order in which statuses arose.
            r->set_status_changes(ALL);
            // The participant's listener and mask are handed in as arguments here, so nothing has
            // to be registered on the participant itself.
            sub_->periodicStatusCheckAndNotify(&participantListener, c.participantMask);
            EXPECT_EQ(calls, c.calls) << c.name;
            EXPECT_EQ(r->get_status_changes() & ALL, c.left) << c.name;
            // Detached while the mutex is still held: once it is released, a pass of the
            // data-handling thread could otherwise call a listener that dies at the end of this
            // iteration.
            sub_->setReaderListener(nullptr, 0, r);
            // Cases such as "nobody" end with all six bits raised; clearing them leaves nothing
            // for a later pass to report.
            r->reset_status_changes(ALL);
        }
        ASSERT_EQ(sub_->deleteDR(r->getBridge()), dds::RETCODE_OK);
    }
}

// A listener that deletes its own participant runs on that participant's data-handling thread,
// which holds the participant: the factory refuses with a log line, and nothing hangs.
class DeletesItsParticipant : public vexa::dcps::api::DREventForwarder {
public:
    explicit DeletesItsParticipant(vexa::dcps::DomainParticipant* dp) : dp_(dp) {}
    void on_requested_deadline_missed(void*, dds::DeadlineMissedStatus const&) override {}
    void on_requested_incompatible_qos(void*, dds::IncompatibleQosStatus const&) override {}
    void on_sample_rejected(void*, dds::SampleRejectedStatus const&) override {}
    void on_liveliness_changed(void*, dds::LivelinessChangedStatus const&) override {}
    void on_data_available(void*) override {
        vexatest::factory().delete_participant(dp_);
        // Counted after the deletion attempt returns, so a count of 1 also shows that the attempt
        // did not block.
        calls.fetch_add(1);
    }
    void on_subscription_matched(void*, dds::SubscriptionMatchedStatus const&) override {}
    void on_sample_lost(void*, dds::SampleLostStatus const&) override {}

    // Atomic because the data-handling thread increments it while the test's thread reads it.
    std::atomic<int> calls{0};

private:
    vexa::dcps::DomainParticipant* dp_;
};

TEST_F(ReaderListeners, DeletingTheParticipantFromItsListenerIsRefused) {
    LogCapture log;
    std::string const refusal = "Операция delete_participant фабрики участников отклонена";
    // The test compares against this baseline, so matching lines logged earlier do not count.
    size_t const before = LogCapture::count(refusal);
    DeletesItsParticipant listener(dp_);
    dds::DataReaderQos const q = qosOf(1);
    Reader* r = sub_->createDR(keyed_, &q, &listener, dds::DATA_AVAILABLE_STATUS);
    ASSERT_NE(r, nullptr);
    offer(r, 1, 1);
    settle();
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_FALSE(dp_->isMarked());
    EXPECT_TRUE(dp_->isHandlingData());
    // Checked before the second sample, whose callback attempts the deletion again.
    EXPECT_EQ(LogCapture::count(refusal), before + 1);
    // The participant still works: the next sample reaches the listener too.
    offer(r, 2, 2);
    settle();
    EXPECT_EQ(listener.calls.load(), 2);
    // The participant survives this test, so the local listener must be detached before it goes
    // out of scope.
    sub_->setReaderListener(nullptr, 0, r);
}

// A listener called on the application's thread (notify_datareaders) that deletes its own
// participant: the batch running the listener still needs the participant, so it is closed at
// once and destroyed only once the listener has returned, before notify_datareaders does.
class DeletesFromTheApplicationThread : public vexa::dcps::api::DREventForwarder {
public:
    explicit DeletesFromTheApplicationThread(vexa::dcps::DomainParticipant* dp) : dp_(dp) {}
    void on_requested_deadline_missed(void*, dds::DeadlineMissedStatus const&) override {}
    void on_requested_incompatible_qos(void*, dds::IncompatibleQosStatus const&) override {}
    void on_sample_rejected(void*, dds::SampleRejectedStatus const&) override {}
    void on_liveliness_changed(void*, dds::LivelinessChangedStatus const&) override {}
    void on_data_available(void*) override {
        // Returning here leaves closed false and liveInside at -1, so the test fails if the
        // callback ran on the data-handling thread alone.
        if (vexa::dcps::DomainParticipant::onDataHandlingThread()) {
            return;  // refused there; this test is about the other threads
        }
        vexatest::factory().delete_participant(dp_);
        // Reading through dp_ after the deletion is valid only because destruction waits for this
        // callback to return.
        closed = dp_->isMarked() && !dp_->isHandlingData();
        liveInside = vexa::dcps::DomainParticipant::liveCount();
    }
    void on_subscription_matched(void*, dds::SubscriptionMatchedStatus const&) override {}
    void on_sample_lost(void*, dds::SampleLostStatus const&) override {}

    bool closed = false;
    // Starts at a value no live count can equal, so a callback that never ran is noticed.
    int32_t liveInside = -1;

private:
    vexa::dcps::DomainParticipant* dp_;
};

TEST_F(ReaderListeners, DeletingTheParticipantFromItsListenerOnAnotherThreadWaitsForTheListener) {
    dds::DataReaderQos const q = qosOf(1);
    // Created without a listener so that the sample's DATA_AVAILABLE bit stays raised, as asserted
    // below, for notify_datareaders to deliver on this thread.
    Reader* r = sub_->createDR(keyed_, &q, nullptr, 0);
    ASSERT_NE(r, nullptr);
    offer(r, 1, 1);
    settle();
    ASSERT_NE(r->get_status_changes() & dds::DATA_AVAILABLE_STATUS, 0u);
    DeletesFromTheApplicationThread listener(dp_);
    ASSERT_EQ(sub_->setReaderListener(&listener, dds::DATA_AVAILABLE_STATUS, r), dds::RETCODE_OK);
    // Taken before the deletion. If it is 1, the listener must still see 1 and the count after the
    // call must be 0.
    int32_t const live = vexa::dcps::DomainParticipant::liveCount();
    vexa::dcps::Subscriber* sub = sub_;
    dp_ = nullptr;  // the listener deletes it
    // The deletion happens inside this call, so neither the subscriber nor the reader is used
    // afterwards, not even to detach the listener.
    EXPECT_EQ(sub->notify_datareaders(), dds::RETCODE_OK);
    EXPECT_TRUE(listener.closed);
    EXPECT_EQ(listener.liveInside, live);
    EXPECT_EQ(vexa::dcps::DomainParticipant::liveCount(), live - 1);
}

}  // namespace
