// Both sides of discovery under threads. The engine's thread announces, changes and removes
// remote writers and readers and reports liveliness and losses; application threads create,
// re-configure and delete readers and writers; samples arrive; the collector runs; and the
// participant's data-handling thread runs the readers' and writers' listeners, which read
// statuses back through the subscriber and publisher. It must end without deadlock (in builds
// with the lock-order checker an inversion aborts the test), with the counts still describing
// the records.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ReaderFixture.h"
#include "WriterBooks.h"
#include "dcps/api/DREventForwarder.h"
#include "dcps/api/DWEventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/subscriber/ReaderRemoteDW.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "fake/FakeParticipant.h"
#include "vexa/DataReaderImpl.h"
#include "vexa/DataWriterImpl.h"

namespace {

using vexa::dcps::Reader;
using vexa::dcps::Writer;
using vexatest::FakeParticipant;
using RDW = vexa::dcps::Reader::RemoteDW;
namespace dds = vexa::dds;

// Each row is one remote participant as the three-word key used for it throughout: the engine
// calls get the row as the peer, and the participant record copies it into its own key. With only
// two peers, reports, losses and samples keep hitting the same records.
constexpr unsigned PEERS[2][3] = {{0xBBBB0001u, 5u, 6u}, {0xBBBB0002u, 7u, 8u}};

// Reads the status back through the subscriber, as an application listener would.
class RaceReaderListener : public vexa::dcps::api::DREventForwarder {
public:
    // The subscriber pointer is borrowed, so it has to stay valid as long as callbacks can arrive.
    explicit RaceReaderListener(vexa::dcps::Subscriber* sub) : sub_(sub) {}
    // The status passed in is ignored and read again through the subscriber, so the data-handling
    // thread enters the subscriber while other threads create, change and delete readers there.
    // The event's void pointer must be the core Reader for the cast to hold.
    void on_requested_deadline_missed(void* e, dds::DeadlineMissedStatus const&) override {
        dds::DeadlineMissedStatus s;
        sub_->getRequestedDeadlineMissedStatus(s, static_cast<Reader*>(e));
        calls.fetch_add(1);
    }
    void on_requested_incompatible_qos(void* e, dds::IncompatibleQosStatus const&) override {
        dds::IncompatibleQosStatus s;
        sub_->getRequestedIncompatibleQosStatus(s, static_cast<Reader*>(e));
        calls.fetch_add(1);
    }
    // Only counted: there is no read-back here, nor for available data or lost samples.
    void on_sample_rejected(void*, dds::SampleRejectedStatus const&) override {
        calls.fetch_add(1);
    }
    void on_liveliness_changed(void* e, dds::LivelinessChangedStatus const&) override {
        dds::LivelinessChangedStatus s;
        sub_->getLivelinessChangedStatus(s, static_cast<Reader*>(e));
        calls.fetch_add(1);
    }
    void on_data_available(void*) override { calls.fetch_add(1); }
    void on_subscription_matched(void* e, dds::SubscriptionMatchedStatus const&) override {
        dds::SubscriptionMatchedStatus s;
        sub_->getSubscriptionMatchedStatus(s, static_cast<Reader*>(e));
        calls.fetch_add(1);
    }
    void on_sample_lost(void*, dds::SampleLostStatus const&) override { calls.fetch_add(1); }

    // Atomic because callbacks add to it on another thread than the one that reads it. The steady
    // reader and all the short-lived ones share this one counter.
    std::atomic<int> calls{0};

private:
    vexa::dcps::Subscriber* sub_;
};

class RaceWriterListener : public vexa::dcps::api::DWEventForwarder {
public:
    explicit RaceWriterListener(vexa::dcps::Publisher* pub) : pub_(pub) {}
    // Same pattern as on the reader side: the entity pointer is taken as the core Writer and its
    // status is fetched again through the publisher.
    void on_offered_deadline_missed(void* e, dds::DeadlineMissedStatus const&) override {
        dds::DeadlineMissedStatus s;
        pub_->getOfferedDeadlineMissedStatus(s, static_cast<Writer*>(e));
        calls.fetch_add(1);
    }
    void on_offered_incompatible_qos(void* e, dds::IncompatibleQosStatus const&) override {
        dds::IncompatibleQosStatus s;
        pub_->getOfferedIncompatibleQosStatus(s, static_cast<Writer*>(e));
        calls.fetch_add(1);
    }
    void on_liveliness_lost(void*, dds::LivelinessLostStatus const&) override {
        calls.fetch_add(1);
    }
    void on_publication_matched(void* e, dds::PublicationMatchedStatus const&) override {
        dds::PublicationMatchedStatus s;
        pub_->getPublicationMatchedStatus(s, static_cast<Writer*>(e));
        calls.fetch_add(1);
    }

    std::atomic<int> calls{0};

private:
    vexa::dcps::Publisher* pub_;
};

class DiscoveryRaces : public vexatest::ReaderFixture {
protected:
    // Plays one built-in topic sample from a peer: the record is first stored in the built-in
    // reader as a held change, then its info is queued for delivery by the engine's thread. The
    // callers below pass flags 1 to announce or change an endpoint and 6 to remove it.
    template <class Record>
    void report(FakeParticipant::BuiltinIndex which, unsigned const (&peer)[3],
                Record const& record, uint32_t flags, unsigned entityId) {
        // Value-initialised, so the fields not set below are zero.
        RTPS::SampleInfo info{};
        info.statusFlags = flags;
        info.length = sizeof record;
        RTPS::SampleInfo* h = engine_->builtinReader(which)->addHeldChange(
            info, &record, sizeof record, peer, entityId);
        engine_->queueChangeAvailable(engine_->builtinReader(which), nullptr, h);
    }

    // Outlive the participant: its data-handling thread may call them until TearDown.
    std::unique_ptr<RaceReaderListener> readerListener_;
    std::unique_ptr<RaceWriterListener> writerListener_;
};

TEST_F(DiscoveryRaces, BothSidesAgainstEndpointLifecyclesListenersAndCollector) {
    vexa::dcps::Publisher* pub = dp_->createPublisher(nullptr, nullptr, 0);
    ASSERT_NE(pub, nullptr);
    readerListener_ = std::make_unique<RaceReaderListener>(sub_);
    writerListener_ = std::make_unique<RaceWriterListener>(pub);
    RaceReaderListener& readerListener = *readerListener_;
    RaceWriterListener& writerListener = *writerListener_;
    constexpr uint32_t ALL = 0x7FFF;
    // Created before the threads start and deleted by none of them, so the discovery and samples
    // threads can use the pointer without synchronising. Its records are the ones recounted at the
    // end.
    Reader* steady = makeReader(qosOf(5));
    ASSERT_EQ(sub_->setReaderListener(&readerListener, ALL, steady), dds::RETCODE_OK);
    std::atomic<bool> stop{false};
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

    std::thread discovery([&] {
        // Each thread has a generator of its own, since std::mt19937 is not thread-safe. The fixed
        // seeds repeat the choices, not the interleaving.
        std::mt19937 rng(1);
        for (int n = 0; !stop.load(); ++n) {
            unsigned const(&peer)[3] = PEERS[rng() % 2];
            // Gives 0x100 to 0x400; adding 2 names a writer and adding 7 a reader, such as 0x302
            // and 0x307. Each peer thus has four of either, few enough that announcements often
            // repeat a known endpoint.
            unsigned const kind = 0x100u * (1 + rng() % 4);
            dds::PublicationBuiltinTopicData w;
            w.topic_name = "K";
            w.type_name = "Keyed";
            // The local readers also request 1 to 3 seconds. A writer offering 3 is incompatible
            // with a reader requesting 1, while one offering 1 suits them all, so a repeated
            // announcement can make or break a match.
            w.deadline.period = {static_cast<int32_t>(1 + rng() % 3), 0};
            w.lifespan.duration = {static_cast<int32_t>(5 + rng() % 3), 0};
            dds::SubscriptionBuiltinTopicData r;
            r.topic_name = "K";
            r.type_name = "Keyed";
            r.deadline.period = {static_cast<int32_t>(1 + rng() % 3), 0};
            // Out of twelve draws, two announce a writer, two announce a reader, one removes each,
            // one each goes to participant liveliness, participant loss and the participant
            // record, and the remaining three assert a writer's liveliness.
            switch (rng() % 12) {
                case 0:
                case 1:
                    report(FakeParticipant::PUBLICATION_READER, peer, w, 1, kind + 2);
                    break;
                case 2:
                    // The draw ignores what was announced before, so a removal can name a writer
                    // that is unknown or already removed.
                    report(FakeParticipant::PUBLICATION_READER, peer, w, 6, kind + 2);
                    break;
                case 3:
                case 4:
                    report(FakeParticipant::SUBSCRIPTION_READER, peer, r, 1, kind + 7);
                    break;
                case 5:
                    report(FakeParticipant::SUBSCRIPTION_READER, peer, r, 6, kind + 7);
                    break;
                case 6:
                    engine_->queueAssertLiveliness(
                        engine_->builtinReader(FakeParticipant::PARTICIPANT_READER), nullptr, peer,
                        rng() % 2);
                    break;
                case 7:
                    // Loses the peer as a whole, with whatever endpoints it had; later rounds
                    // announce the same peer again.
                    engine_->queueParticipantLost(peer);
                    break;
                case 8: {
                    dds::ParticipantBuiltinTopicData p;
                    for (unsigned i = 0; i < 3; ++i) {
                        p.key.value[i] = peer[i];
                    }
                    report(FakeParticipant::PARTICIPANT_READER, peer, p, rng() % 4 == 0 ? 6 : 1,
                           0x1C1);
                    break;
                }
                default:
                    engine_->queueAssertLiveliness(engineOf(steady), steady, peer, kind + 2);
                    break;
            }
            // The loop has no sleep, so draining at n = 0, 16, 32 and so on keeps the backlog of
            // queued reports short.
            if (n % 16 == 0) {
                engine_->drain();
            }
        }
        // Handles the last reports before the thread is joined, so none is left over for the
        // checks.
        engine_->drain();
    });

    // Each thread deletes only readers it created itself. Two runs of at most 600, plus the steady
    // reader, use at most 1201 ids, which stays below the limit.
    auto readers = [&](unsigned seed) {
        std::mt19937 rng(seed);
        // Reader ids are not reused: a subscriber has about 2000 over its life.
        for (int n = 0; n < 600 && !stop.load(); ++n) {
            dds::DataReaderQos q = qosOf(1);
            q.deadline.period = {static_cast<int32_t>(1 + rng() % 3), 0};
            Reader* r = sub_->createDR(keyed_, &q, &readerListener, ALL);
            // A failed ASSERT returns from the lambda only: this thread ends, the failure is
            // recorded and the other threads go on.
            ASSERT_NE(r, nullptr);
            for (int i = 0; i < 3; ++i) {
                q.deadline.period = {static_cast<int32_t>(1 + rng() % 3), 0};
                sub_->setReaderQoS(q, r);
            }
            // From here on r must not be used, because the collector thread may destroy the
            // deleted reader.
            ASSERT_EQ(sub_->deleteDR(r->getBridge()), dds::RETCODE_OK);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    std::thread readers1(readers, 2u);
    std::thread readers2(readers, 3u);

    std::thread writers([&] {
        std::mt19937 rng(5);
        // Filled by rounds 0 to 3; rounds 4 and 5 change a writer, 6 deletes the oldest, 7 creates
        // a replacement, 8 changes one, 9 deletes again. That uses about 300 ids in 900 rounds.
        // The writers left at the end are not deleted, so the publisher still has some when its
        // books are checked.
        std::vector<Writer*> mine;
        // Writer ids are not reused either.
        for (int n = 0; n < 900 && !stop.load(); ++n) {
            dds::DataWriterQos q = dds::predefDataWriterQos();
            q.deadline.period = {static_cast<int32_t>(1 + rng() % 3), 0};
            if (mine.size() < 4) {
                auto* bridge = pub->createDW(keyed_, &q, &writerListener, ALL);
                ASSERT_NE(bridge, nullptr);
                mine.push_back(bridge->getEntity());
            } else if (n % 3 == 0) {
                pub->deleteDW(mine.front()->getBridge());
                mine.erase(mine.begin());
            } else {
                pub->setWriterQoS(q, mine[rng() % mine.size()]);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    std::thread samples([&] {
        std::mt19937 rng(4);
        while (!stop.load()) {
            // The same ids as the announced writers, so a sample may come from a writer that is
            // known, removed or not yet announced.
            unsigned const entity = 0x100u * (1 + rng() % 4) + 2;
            offerFrom(steady, PEERS[rng() % 2], entity, static_cast<int32_t>(rng() % 8), 1,
                      RTPS::SAMPLE_ALIVE, static_cast<int32_t>(0x5000 + rng() % 8));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::thread collector([&] {
        while (!stop.load()) {
            // Time moves on before each pass, so successive passes see different times.
            dp_->getTimeService().advance(500000);
            dp_->collectGarbage();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Must come before the joins, as the loops of discovery, samples and collector end only on
    // this flag. An ASSERT between the thread starts and the joins would return with joinable
    // threads, and std::thread's destructor would then terminate the process.
    stop = true;
    discovery.join();
    readers1.join();
    readers2.join();
    writers.join();
    samples.join();
    collector.join();
    // Only now can no test thread add work, so the statuses read below no longer move.
    settle();
    // Without a single callback the read-back paths would not have run, and the test would pass
    // without testing them.
    EXPECT_GT(readerListener.calls.load(), 0);
    EXPECT_GT(writerListener.calls.load(), 0);

    // The writers' books agree with the built-in subscriber's.
    char const* broken = vexatest::brokenWriterBooks(
        *pub, *dp_->getBuiltinSubscriber(),
        {{PEERS[0][0], PEERS[0][1], PEERS[0][2]}, {PEERS[1][0], PEERS[1][1], PEERS[1][2]}});
    // A null result means the books agree; otherwise it is the text to print, streamed only on
    // failure.
    EXPECT_EQ(broken, nullptr) << broken;

    // The steady reader's counts still describe its records.
    std::lock_guard<vexa::dcps::CoreRecursiveMutex> lock(sub_->getMutex());
    // The subscriber's lock is held from the recount through both status reads, so all describe
    // the same moment.
    int alive = 0;
    int notAlive = 0;
    for (RDW const& w : steady->remoteWriters()) {
        // The conditional applies to the whole && expression. Each counted record adds to exactly
        // one of the sums: three counted records, two of them alive, give 2 and 1, and a
        // current_count of 3.
        alive += w.counted() && (w.flags & RDW::RDW_ALIVE) != 0 ? 1 : 0;
        notAlive += w.counted() && (w.flags & RDW::RDW_ALIVE) == 0 ? 1 : 0;
    }
    dds::LivelinessChangedStatus s;
    steady->getLivelinessChangedStatus(s);
    dds::SubscriptionMatchedStatus m;
    steady->getSubscriptionMatchedStatus(m);
    EXPECT_EQ(s.alive_count, alive);
    EXPECT_EQ(s.not_alive_count, notAlive);
    EXPECT_EQ(m.current_count, alive + notAlive);
}

}  // namespace
