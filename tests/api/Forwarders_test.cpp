/*
 * Follows listener events from the core to the application and checks who owns what on the way. A
 * forwarder takes a core callback, converts the status record and passes it to the adapter it
 * owns. The first tests feed records in by hand; the next ones release a forwarder while one of
 * its callbacks is running. The last two use real participants, writers and readers to look at
 * listeners that belong to the application.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "TypedFixture.h"
#include "isocpp/DataReaderEventForwarder.h"
#include "isocpp/DataWriterEventForwarder.h"
#include "WokenWait.h"

namespace {

using apitest::Keyed;

// Records what reaches it; sets a flag when it goes.
struct WriterAdapter : vexa::pub::DataWriterListenerAdapter {
    // The flag belongs to the test and must outlive the adapter, because the destructor writes to
    // it.
    explicit WriterAdapter(bool* gone) : gone_(gone) {}
    ~WriterAdapter() override { *gone_ = true; }
    void on_offered_deadline_missed(
        dds::core::status::OfferedDeadlineMissedStatus const& s) override {
        deadline = s;
    }
    void on_offered_incompatible_qos(
        dds::core::status::OfferedIncompatibleQosStatus const& s) override {
        incompatible = s;
    }
    void on_liveliness_lost(dds::core::status::LivelinessLostStatus const&) override {}
    void on_publication_matched(dds::core::status::PublicationMatchedStatus const& s) override {
        matched = s;
    }
    // Statuses are kept as copies, so the test can read them after the callback has returned.
    dds::core::status::OfferedDeadlineMissedStatus deadline;
    dds::core::status::OfferedIncompatibleQosStatus incompatible;
    dds::core::status::PublicationMatchedStatus matched;
    bool* gone_;
};

// Keeps only what the reader test compares; the callbacks with empty bodies are not checked there.
struct ReaderAdapter : vexa::sub::DataReaderListenerAdapter {
    void on_requested_deadline_missed(
        dds::core::status::RequestedDeadlineMissedStatus const&) override {}
    void on_requested_incompatible_qos(
        dds::core::status::RequestedIncompatibleQosStatus const&) override {}
    void on_sample_rejected(dds::core::status::SampleRejectedStatus const&) override {}
    void on_liveliness_changed(dds::core::status::LivelinessChangedStatus const& s) override {
        alive = s.alive_count();
    }
    // Stored as the bare pointer it came as, to show that the forwarder passes the core's reader
    // on unchanged.
    void on_data_available(void* reader) override { dataFrom = reader; }
    void on_subscription_matched(dds::core::status::SubscriptionMatchedStatus const&) override {}
    void on_sample_lost(dds::core::status::SampleLostStatus const& s) override {
        lost = s.total_count();
    }
    void* dataFrom = nullptr;
    int32_t alive = 0;
    int32_t lost = 0;
};

// The writer forwarder converts the core's records (policy list copied in order) and goes
// with its adapter, never with anything else.
TEST(DataWriterEventForwarder, convertsAndOwnsItsAdapter) {
    bool gone = false;
    // The forwarder takes ownership, and this raw pointer stays behind only to inspect the
    // adapter. It is valid until the forwarder is deleted.
    auto* adapter = new WriterAdapter(&gone);
    auto* forwarder =
        new vexa::pub::DataWriterEventForwarder(std::unique_ptr<WriterAdapter>(adapter));

    // The four counts differ from one another, so a swap between the compared fields would show,
    // and the -1 shows that a negative change keeps its sign.
    vexa::dds::PublicationMatchedStatus matched;
    matched.total_count = 3;
    matched.total_count_change = 1;
    matched.current_count = 2;
    matched.current_count_change = -1;
    forwarder->on_publication_matched(nullptr, matched);
    EXPECT_EQ(adapter->matched.total_count(), 3);
    EXPECT_EQ(adapter->matched.current_count(), 2);
    EXPECT_EQ(adapter->matched.current_count_change(), -1);

    vexa::dds::IncompatibleQosStatus incompatible;
    incompatible.total_count = 2;
    incompatible.last_policy_id = 11;
    // Each entry is a policy id and a count. Reading 2 as the count of the first and 4 as the id
    // of the second proves the order, and a size of 2 proves that an entry with count zero is not
    // dropped.
    incompatible.policies = {{11, 2}, {4, 0}};
    forwarder->on_offered_incompatible_qos(nullptr, incompatible);
    EXPECT_EQ(adapter->incompatible.last_policy_id(), 11u);
    ASSERT_EQ(adapter->incompatible.policies().size(), 2u);
    EXPECT_EQ(adapter->incompatible.policies()[0].count(), 2);
    EXPECT_EQ(adapter->incompatible.policies()[1].policy_id(), 4u);

    vexa::dds::DeadlineMissedStatus deadline;
    deadline.total_count = 7;
    forwarder->on_offered_deadline_missed(nullptr, deadline);
    EXPECT_EQ(adapter->deadline.total_count(), 7);

    // Deleting the forwarder must destroy the adapter with it; from here on the adapter pointer
    // dangles and only the flag may be read.
    delete forwarder;
    EXPECT_TRUE(gone);
}

TEST(DataReaderEventForwarder, passesTheCoreReaderAndConvertedStatuses) {
    auto* adapter = new ReaderAdapter;
    vexa::sub::DataReaderEventForwarder forwarder{std::unique_ptr<ReaderAdapter>(adapter)};
    // Any address will do, since the forwarder must hand it on without looking behind it.
    int coreReader = 0;
    forwarder.on_data_available(&coreReader);
    EXPECT_EQ(adapter->dataFrom, &coreReader);
    vexa::dds::LivelinessChangedStatus alive;
    alive.alive_count = 4;
    forwarder.on_liveliness_changed(nullptr, alive);
    EXPECT_EQ(adapter->alive, 4);
    vexa::dds::SampleLostStatus lost;
    lost.total_count = 9;
    forwarder.on_sample_lost(nullptr, lost);
    EXPECT_EQ(adapter->lost, 9);
}

// Adapters whose every callback runs `during`; they set `gone` when they go (with their
// forwarder, which owns them).
struct ReleasingWriterAdapter : vexa::pub::DataWriterListenerAdapter {
    explicit ReleasingWriterAdapter(bool* gone) : gone_(gone) {}
    ~ReleasingWriterAdapter() override { *gone_ = true; }
    void on_offered_deadline_missed(
        dds::core::status::OfferedDeadlineMissedStatus const&) override {
        during();
    }
    void on_offered_incompatible_qos(
        dds::core::status::OfferedIncompatibleQosStatus const&) override {
        during();
    }
    void on_liveliness_lost(dds::core::status::LivelinessLostStatus const&) override { during(); }
    void on_publication_matched(dds::core::status::PublicationMatchedStatus const&) override {
        during();
    }
    // Has to be set before the first callback, because calling an empty std::function throws.
    std::function<void()> during;
    bool* gone_;
};

// The reader counterpart: all seven callbacks lead to the same function, so one test body can
// drive each of them in turn.
struct ReleasingReaderAdapter : vexa::sub::DataReaderListenerAdapter {
    explicit ReleasingReaderAdapter(bool* gone) : gone_(gone) {}
    ~ReleasingReaderAdapter() override { *gone_ = true; }
    void on_requested_deadline_missed(
        dds::core::status::RequestedDeadlineMissedStatus const&) override {
        during();
    }
    void on_requested_incompatible_qos(
        dds::core::status::RequestedIncompatibleQosStatus const&) override {
        during();
    }
    void on_sample_rejected(dds::core::status::SampleRejectedStatus const&) override { during(); }
    void on_liveliness_changed(dds::core::status::LivelinessChangedStatus const&) override {
        during();
    }
    void on_data_available(void*) override { during(); }
    void on_subscription_matched(dds::core::status::SubscriptionMatchedStatus const&) override {
        during();
    }
    void on_sample_lost(dds::core::status::SampleLostStatus const&) override { during(); }
    std::function<void()> during;
    bool* gone_;
};

// A listener that replaces itself releases its forwarder from inside a callback, perhaps one
// nested in another callback of the same forwarder: forwarder and adapter must stay until the
// outermost callback has returned, then go.
template <typename Forwarder, typename Adapter>
void expectReleasedOnlyAfterTheCallback(std::vector<std::function<void(Forwarder*)>> const& calls) {
    // Every callback is run twice with a fresh forwarder, once plainly and once nested, because
    // each callback has to protect the forwarder by itself.
    for (size_t i = 0; i < calls.size(); ++i) {
        for (bool nested : {false, true}) {
            SCOPED_TRACE(testing::Message() << "callback " << i << (nested ? ", nested" : ""));
            bool gone = false;
            // The raw pointer is kept because during can only be set once the forwarder exists,
            // and by then the forwarder owns the adapter.
            auto* adapter = new Adapter(&gone);
            auto* forwarder = new Forwarder(std::unique_ptr<Adapter>(adapter));
            int depth = 0;
            // Captures by reference are fine here: the locals of the loop body outlive the call
            // below, and gone in particular must remain readable after the adapter has been
            // destroyed.
            adapter->during = [&] {
                // In the nested case the outer callback sees depth 0, raises it to 1 and calls the
                // same callback again; the inner one sees 1 and releases. In the plain case the
                // test stops at nested, and the first callback releases at once.
                if (nested && depth++ == 0) {
                    calls[i](forwarder);
                } else {
                    Forwarder::release(forwarder);
                }
                // Runs once in each callback. When nested, the second check is made in the outer
                // callback after the inner one has returned, and it fails if the end of the inner
                // callback already freed the forwarder.
                EXPECT_FALSE(gone) << "freed inside a running callback";
            };
            calls[i](forwarder);
            // The test does not delete the forwarder: release() has taken that over, and the
            // deletion must be complete when the outermost callback returns.
            EXPECT_TRUE(gone);
        }
    }
}

TEST(DataWriterEventForwarder, releasedInsideItsCallbackGoesWhenTheCallbackReturns) {
    using F = vexa::pub::DataWriterEventForwarder;
    // Covers all four writer callbacks. Default statuses are enough, as only the lifetime is
    // checked here and the conversion is tested above.
    expectReleasedOnlyAfterTheCallback<F, ReleasingWriterAdapter>({
        [](F* f) { f->on_offered_deadline_missed(nullptr, vexa::dds::DeadlineMissedStatus()); },
        [](F* f) { f->on_offered_incompatible_qos(nullptr, vexa::dds::IncompatibleQosStatus()); },
        [](F* f) { f->on_liveliness_lost(nullptr, vexa::dds::LivelinessLostStatus()); },
        [](F* f) { f->on_publication_matched(nullptr, vexa::dds::PublicationMatchedStatus()); },
    });
}

TEST(DataReaderEventForwarder, releasedInsideItsCallbackGoesWhenTheCallbackReturns) {
    using F = vexa::sub::DataReaderEventForwarder;
    // A null reader is passed to on_data_available too, since the adapter used here ignores the
    // argument.
    expectReleasedOnlyAfterTheCallback<F, ReleasingReaderAdapter>({
        [](F* f) { f->on_requested_deadline_missed(nullptr, vexa::dds::DeadlineMissedStatus()); },
        [](F* f) { f->on_requested_incompatible_qos(nullptr, vexa::dds::IncompatibleQosStatus()); },
        [](F* f) { f->on_sample_rejected(nullptr, vexa::dds::SampleRejectedStatus()); },
        [](F* f) { f->on_liveliness_changed(nullptr, vexa::dds::LivelinessChangedStatus()); },
        [](F* f) { f->on_data_available(nullptr); },
        [](F* f) { f->on_subscription_matched(nullptr, vexa::dds::SubscriptionMatchedStatus()); },
        [](F* f) { f->on_sample_lost(nullptr, vexa::dds::SampleLostStatus()); },
    });
}

// A typed writer's listener is the application's: the writer going leaves it alone.
TEST(DataWriterListener, writerGoesWithoutTheApplicationsListener) {
    struct Listener : dds::pub::NoOpDataWriterListener<Keyed> {
        ~Listener() override { ++destroyed; }
        int destroyed = 0;
    };
    // Declared outside the block so that it outlives the writer and the participant, and its
    // counter can be read after they have gone.
    Listener listener;
    {
        dds::domain::DomainParticipant dp(apitest::DOMAIN);
        dds::topic::Topic<Keyed> topic(dp, "ForwardedListener");
        dds::pub::Publisher pub(dp);
        dds::pub::DataWriter<Keyed> writer(pub, topic, pub.default_datawriter_qos(), &listener,
                                           dds::core::status::StatusMask::all());
        // Without this check the zero below would prove little, as a listener that was never
        // installed is not destroyed either.
        EXPECT_TRUE(writer->has_listener());
    }
    EXPECT_EQ(listener.destroyed, 0);
}

// Participant listeners are installed but never called, whatever the mask: data for a reader
// of the participant reaches the reader, not the participant's listener.
TEST(DomainParticipantListener, everyBitSetAndNothingArrives) {
    struct Listener : dds::domain::NoOpDomainParticipantListener {
        void on_data_available(dds::sub::AnyDataReader&) override { ++calls; }
        void on_data_on_readers(dds::sub::Subscriber&) override { ++calls; }
        // Atomic because a callback could arrive on a thread other than the one that reads the
        // count.
        std::atomic<int> calls{0};
    };
    // Declared before the participant and therefore destroyed after it, so the participant never
    // outlives its listener.
    Listener listener;
    dds::domain::DomainParticipant dp(apitest::DOMAIN,
                                      dds::domain::DomainParticipant::default_participant_qos(),
                                      &listener, dds::core::status::StatusMask(0xFFFFu));
    dds::topic::Topic<Keyed> topic(dp, "SilentParticipant");
    dds::sub::Subscriber sub(dp);
    dds::sub::DataReader<Keyed> reader(sub, topic);
    dds::core::cond::WaitSet ws;
    // The condition handle is a temporary; the wait set must keep the condition itself attached
    // after this statement.
    ws += dds::sub::cond::ReadCondition(reader, dds::sub::status::DataState::any());
    apitest::offer(reader->reader(), 1, 1);
    apitest::wokenWait(ws, dds::core::Duration(5, 0));
    // Proves that the sample did reach the reader, so a count of zero below means the listener was
    // passed over and not that nothing happened.
    EXPECT_EQ(reader.take().length(), 1u);
    EXPECT_EQ(listener.calls.load(), 0);
}

}  // namespace
