/*
 * Runs a domain's subscriber against a fake engine and checks creation of readers, storing of
 * samples and replay of history to late readers. A test builds changes, announces them through a
 * fake user reader and queues them with changeAvailable; ddsicashHandler then reads each queued
 * change, stores it and deletes it from the engine, and sendHistory hands stored samples back to
 * the fake engine as batches. The fakes record calls, can refuse them and can run a hook in the
 * middle of one, which is how failures and lock conflicts are provoked. Changes are passed by
 * address, so they must stay in place while the engine or the queue may still use them.
 */
#include "ds/service/DSSubscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "ds/FakeDomainEngine.h"
#include "ds/service/DSDomainParticipant.h"
#include "ds/service/DurabilityService.h"
#include "ds/FakeDiscovery.h"
#include "ds/service/DSTopic.h"
#include "rtps/history/EndpointConfig.h"
#include "rtps/reader/Reader.h"

namespace {

using vexa::dds::KeyHash_t;
using vexa::ds::DSReader;
using vexa::ds::DSReaderHost;
using vexa::ds::DSSubscriber;

// One change as the engine keeps it; its SampleInfo is the handle the engine announces.
struct Change {
    // Must stay the first member: getChange casts the announced SampleInfo pointer back to the
    // Change that holds it.
    RTPS::SampleInfo si{};
    uint32_t prefix[3] = {};
    uint32_t entityId = 0;
    uint32_t payload = 0;
};

// Leaves si.data null, because the Change is returned by value and may still move; announce fills
// it in at the final address. The payload doubles as part of the sequence number, so payloads made
// in rising order are also rising in sequence.
Change makeChange(const uint32_t prefix[3], uint32_t entityId, uint8_t key, uint32_t payload) {
    Change c;
    std::memcpy(c.prefix, prefix, sizeof c.prefix);
    c.entityId = entityId;
    c.payload = payload;
    // Only the first hash byte varies, so equal key arguments name the same instance even when the
    // writers differ.
    c.si.keyHash[0] = key;
    c.si.statusFlags = RTPS::SAMPLE_ALIVE;
    c.si.sourceTimestamp = {1, 0};
    c.si.length = sizeof c.payload;
    c.si.sequenceNumber = {0, payload};
    return c;
}

// A user reader of the engine: the changes it announced and has not deleted.
class FakeUserReader : public RTPS::Reader {
public:
    // From here on the handle and the data pointer both point into c, so c must neither move nor
    // die while it can still be read. The tests keep their changes in deques for this reason.
    void announce(Change& c) {
        c.si.data = &c.payload;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_live.insert(&c.si);
    }
    bool isLive(const Change& c) {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_live.count(const_cast<RTPS::SampleInfo*>(&c.si)) != 0;
    }
    size_t liveCount() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_live.size();
    }
    // Counts attempts, refused ones included, since it is raised before the checks in getChange.
    std::atomic<size_t> reads{0};
    std::atomic<bool> refuseGet{false};
    std::atomic<bool> refuseDelete{false};

    unsigned int getChange(RTPS::SampleInfo* handle, unsigned int (*prefix)[3],
                           unsigned int* entityId, RTPS::SampleInfo& sample) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++reads;
        // The handle is looked up before it is cast, so a deleted or unknown one ends in the
        // exception and is never dereferenced.
        if (refuseGet.load() || m_live.count(handle) == 0)
            throw RTPS::GENERAL_DDSI_ERROR("unknown change");
        const auto* c = reinterpret_cast<const Change*>(handle);
        // Copies the SampleInfo only: its data pointer still points at the payload inside the
        // Change.
        sample = c->si;
        std::memcpy(*prefix, c->prefix, sizeof c->prefix);
        *entityId = c->entityId;
        return 1;
    }
    unsigned int getEarliestChange(unsigned int (*)[3], unsigned int*, RTPS::SampleInfo&) override {
        return 0;
    }
    unsigned int deleteChange(RTPS::SampleInfo* handle) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The refusal is tested first, so a refused delete skips the erase and the change stays
        // live, which EngineRefusalsStillEmptyTheQueue checks.
        if (refuseDelete.load() || m_live.erase(handle) == 0)
            throw RTPS::GENERAL_DDSI_ERROR("unknown change");
        return 1;
    }
    bool waitForHistoricalData(vexa::dds::Duration_t) override { return true; }
    void setQoS(vexa::dds::SubscriptionBuiltinTopicData const&,
                RTPS::RTPS_AdditionalTopicData const&, unsigned int) override {}
    void dsvcDataRecipient(int, unsigned long, void*, unsigned int) override {}
    void close() override {}

private:
    // Guards m_live, which engine threads extend in announce while the data thread looks up and
    // erases.
    std::mutex m_mutex;
    std::set<RTPS::SampleInfo*> m_live;
};

// The served domain's engine participant: the readers the service added and the history it
// handed over.
class FakeEngine : public vexatest::FakeDiscoveryParticipant {
public:
    struct Added {
        std::string topic;
        RTPS::TOPIC_KIND kind;
        int samples;
        void* userData;
        vexa::dds::BuiltinTopicKey_t participantKey;
    };
    struct Batch {
        uint32_t prefix[3];
        uint32_t entityId;
        std::vector<uint32_t> payloads;
    };

    explicit FakeEngine(vexatest::EngineLog& log) : FakeDiscoveryParticipant(log, 7) {}

    // The call is recorded before the hook and the refusals, so tests can count attempts that
    // failed. The hook runs while the caller is still inside addReader. A refusal comes either as
    // an exception or as a null reader, and the caller has to cope with both.
    RTPS::Reader* addReader(vexa::dds::SubscriptionBuiltinTopicData const* data,
                            RTPS::RTPS_AdditionalTopicData const&, RTPS::TOPIC_KIND kind,
                            int samples, void* userData) override {
        added.push_back({data->topic_name, kind, samples, userData, data->participant_key});
        if (onAddReader)
            onAddReader();
        if (refuseReader)
            throw RTPS::BAD_PARAMETERS("reader refused");
        if (noReader)
            return nullptr;
        // Held by pointer, so a reader's address stays valid when the vector grows; the service
        // keeps that address for the reader's life.
        readers.push_back(std::make_unique<FakeUserReader>());
        return readers.back().get();
    }
    // Copies the payload values out, so a batch can be examined after the call whatever becomes of
    // the samples. It is recorded before the hook and the exception, hence a refused batch still
    // shows up in batches.
    void historicalData(
        unsigned int const* prefix, unsigned int entityId,
        std::vector<std::shared_ptr<RTPS::HistoricalSampleInfo>>& samples) override {
        Batch b;
        std::memcpy(b.prefix, prefix, sizeof b.prefix);
        b.entityId = entityId;
        for (const auto& s : samples) {
            uint32_t v;
            std::memcpy(&v, s->data, sizeof v);
            b.payloads.push_back(v);
        }
        batches.push_back(b);
        if (onHistory)
            onHistory();
        if (refuseHistory)
            throw RTPS::GENERAL_DDSI_ERROR("client gone");
    }

    std::vector<Added> added;
    std::vector<Batch> batches;
    std::vector<std::unique_ptr<FakeUserReader>> readers;
    // Plain bools are enough here, unlike the atomics of FakeUserReader: the tests set them on the
    // same thread that then calls createDR or sendHistory.
    bool refuseReader = false;
    bool noReader = false;
    bool refuseHistory = false;
    std::function<void()> onAddReader;
    std::function<void()> onHistory;
};

const uint32_t SUBSCRIBER_PREFIX_A[3] = {0xA1, 0xA2, 0xA3};
const uint32_t SUBSCRIBER_PREFIX_B[3] = {0xB1, 0xB2, 0xB3};
const uint32_t PREFIX_C[3] = {0xC1, 0xC2, 0xC3};

// KEEP_ALL leaves max_samples as the one limit that varies between tests; -1 is the DDS value for
// no limit.
vexa::dds::TopicQos keptQos(int maxSamples) {
    vexa::dds::TopicQos q;
    q.durability.kind = vexa::dds::TRANSIENT_DURABILITY_QOS;
    q.durability_service.history_kind = vexa::dds::KEEP_ALL_HISTORY_QOS;
    q.durability_service.max_samples = maxSamples;
    q.durability_service.max_instances = -1;
    q.durability_service.max_samples_per_instance = -1;
    return q;
}

// Packs 12 prefix bytes and 4 entity id bytes into the 16-byte key, in host order. Replay has to
// split it the same way: PREFIX_C with 0x407 must come back in historicalData as {0xC1, 0xC2,
// 0xC3} and 0x407.
KeyHash_t readerKey(const uint32_t prefix[3], uint32_t entityId) {
    KeyHash_t k;
    std::memcpy(k.hash, prefix, 12);
    std::memcpy(k.hash + 12, &entityId, 4);
    return k;
}

// Stored payloads, oldest first.
std::vector<uint32_t> storedIn(const DSReader& r) {
    // Takes no lock, so call it only while no other thread can store into r.
    std::vector<uint32_t> v;
    for (auto* it = r.samples().head(); it != nullptr; it = r.samples().next(it)) {
        uint32_t x;
        std::memcpy(&x, static_cast<const DSReader::HistorySampleCB*>(it)->sample->data, sizeof x);
        v.push_back(x);
    }
    return v;
}

// One served domain built as addDomain builds it, on a fake engine with built-in readers; the
// test plays the engine's threads and the data thread.
class SubscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vexares::ResourceManager::getInstance().initialise("ds_strings_ru.res") % 6, 0u);
        const auto engine = vexatest::fakeEngine(log, [] { return vexa::OsGetMonotonicMks(); });
        // The domain keeps a reference to the service, so the service is made first and TearDown
        // destroys it last.
        service = std::make_unique<vexa::ds::DurabilityService>(engine);
        domain = std::make_unique<vexa::ds::DSDomainParticipant>(*service, 7, engine);
        std::lock_guard<std::recursive_mutex> guard(domain->lock());
        domain->participantData().key = {{0xAAAA0001, 2, 3}};
        fake = new FakeEngine(log);
        domain->setRTPS(fake);  // the domain owns both
        auto owned = std::make_unique<DSSubscriber>(*domain);
        // Taken before the move, which leaves owned empty.
        sub = owned.get();
        domain->setSubscriber(std::move(owned));
        // Comes last, when the engine participant and the subscriber are both in place.
        domain->setBuilt();
    }
    void TearDown() override {
        // Also destroys what fake and sub point to. A test may have reset the domain already, and
        // then this does nothing.
        domain.reset();
        service.reset();
    }

    const vexa::ds::DSTopic& keptTopic(const std::string& name, int maxSamples = -1,
                                       bool hasKey = true) {
        // The type of the fake discovery's publication records: the writers match only then.
        topics.push_back(std::make_unique<vexa::ds::DSTopic>(domain.get(), "Sample", name, 0,
                                                             keptQos(maxSamples), hasKey));
        // Each call makes a new topic object, even for a name used before, and the reference stays
        // valid as more are added.
        return *topics.back();
    }
    FakeUserReader& engineReaderOf(const DSReader* r) {
        // The cast holds because FakeEngine::addReader creates nothing but FakeUserReader objects;
        // r must have its engine reader set.
        return *static_cast<FakeUserReader*>(r->rtpsReader());
    }
    // The engine announces a stored reader's change.
    bool deliver(DSReader* r, Change& c) {
        // Announced before it is queued: the data thread may take the entry at once, and getChange
        // throws for a handle that is not live. The result is false when the domain no longer
        // takes input, and the change then remains live in the fake reader.
        engineReaderOf(r).announce(c);
        return domain->comm().changeAvailable(r->rtpsReader(), r, &c.si);
    }
    // A peer's publication record on the built-in reader.
    void addKnownWriter(uint32_t entityId, const uint32_t prefix[3], const std::string& topic) {
        std::lock_guard<std::mutex> guard(recordsMutex);
        // A deque, because the fake reader keeps the record's address and push_back must not move
        // earlier records.
        publications.push_back(vexatest::publicationRecord(topic));
        auto& p = publications.back();
        RTPS::SampleInfo* h =
            fake->publications.add(prefix, entityId, RTPS::SAMPLE_ALIVE, &p, sizeof p);
        // Built-in readers have no DSReader, hence the null. The writer counts as known without a
        // ddsicashHandler call.
        domain->comm().changeAvailable(&fake->publications, nullptr, h);
    }
    // The reader that the bookkeeping says stores the writer's samples.
    const DSReader* storingReader(const uint32_t prefix[3], uint32_t entityId) {
        // Returns null for an unknown participant, an unknown writer and a known writer that no
        // reader stores, so a null result alone does not tell these apart.
        std::lock_guard<std::recursive_mutex> guard(domain->lock());
        const auto* dp = domain->builtinSubscriber()->findParticipant(prefix);
        if (dp == nullptr || dp->writers.count(entityId) == 0)
            return nullptr;
        return dp->writers.at(entityId).reader;
    }

    // Declared before the domain, so it outlives the fake engine that refers to it.
    vexatest::EngineLog log;
    std::unique_ptr<vexa::ds::DurabilityService> service;
    std::unique_ptr<vexa::ds::DSDomainParticipant> domain;
    // Borrowed, like sub: the domain owns both, and they dangle once it is reset.
    FakeEngine* fake = nullptr;
    DSSubscriber* sub = nullptr;
    std::deque<std::unique_ptr<vexa::ds::DSTopic>> topics;
    std::mutex recordsMutex;
    std::deque<vexa::dds::PublicationBuiltinTopicData> publications;
};

TEST_F(SubscriberTest, CreateDRRegistersOneReaderPerTopic) {
    DSReader* keyed = sub->createDR(keptTopic("Track"));
    DSReader* keyless = sub->createDR(keptTopic("Status", -1, false));
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(keyed->getId(), DSSubscriber::FIRST_READER_ID);
    EXPECT_EQ(keyless->getId(), DSSubscriber::FIRST_READER_ID + 1);

    // The same topic again is the same reader, not a second registration.
    EXPECT_EQ(sub->createDR(keptTopic("Track")), keyed);
    // Three createDR calls, two registrations: the second topic object named Track was matched by
    // its name, not by its address.
    ASSERT_EQ(fake->added.size(), 2u);
    EXPECT_EQ(fake->added[0].topic, "Track");
    EXPECT_EQ(fake->added[0].kind, RTPS::TOPIC_KIND_WITH_KEY);
    EXPECT_EQ(fake->added[1].kind, RTPS::TOPIC_KIND_NO_KEY);
    EXPECT_EQ(fake->added[0].userData, keyed);
    // The engine is given the reader's own resolved bound, not the -1 that the topic's QoS
    // carries.
    EXPECT_EQ(fake->added[0].samples, keyed->maxSamples());
    EXPECT_EQ(fake->added[0].participantKey, domain->participantData().key);
    EXPECT_EQ(keyed->rtpsReader(), fake->readers[0].get());
    EXPECT_EQ(sub->getReader(keyed->getId()), keyed);
}

TEST_F(SubscriberTest, ReaderIdsEndAtTheDomainLimit) {
    for (uint32_t i = 0; i < DSSubscriber::MAX_READERS; ++i)
        ASSERT_NE(sub->createDR(keptTopic("T" + std::to_string(i))), nullptr) << i;
    EXPECT_EQ(sub->createDR(keptTopic("OneTooMany")), nullptr);
    // The extra topic was turned down before the engine was asked, so the number of registrations
    // stops at the limit.
    EXPECT_EQ(fake->added.size(), size_t(DSSubscriber::MAX_READERS));
    EXPECT_NE(sub->getReader(DSSubscriber::FIRST_READER_ID + DSSubscriber::MAX_READERS - 1),
              nullptr);
}

// A refused reader leaves no pointer to itself in the discovery bookkeeping (it is deleted).
TEST_F(SubscriberTest, RefusedReaderLeavesNoStoringPointer) {
    struct Case {
        const char* name;
        bool refuse;
        bool noReader;
    };
    const Case cases[] = {{"engine throws", true, false}, {"engine gives no reader", false, true}};
    uint32_t nextId = DSSubscriber::FIRST_READER_ID;
    for (const Case& c : cases) {
        const auto& topic = keptTopic(std::string("Track ") + c.name);
        // Gives each case a writer that no reader stores yet: 0x102 in the first and, with nextId
        // two higher, 0x102 + 0x200 = 0x302 in the second.
        const uint32_t writer = 0x102 + 0x100 * uint32_t(nextId - DSSubscriber::FIRST_READER_ID);
        // Must precede createDR: without a known writer there is no record in which a pointer to
        // the refused reader could be left.
        addKnownWriter(writer, SUBSCRIBER_PREFIX_A, topic.name());
        fake->refuseReader = c.refuse;
        fake->noReader = c.noReader;
        const size_t calls = fake->added.size();
        EXPECT_EQ(sub->createDR(topic), nullptr) << c.name;
        EXPECT_EQ(fake->added.size(), calls + 1) << c.name;
        EXPECT_EQ(storingReader(SUBSCRIBER_PREFIX_A, writer), nullptr) << c.name;
        EXPECT_EQ(sub->getReader(nextId), nullptr) << c.name;

        // The topic is not served; a later attempt that the engine accepts makes a new reader.
        fake->refuseReader = false;
        fake->noReader = false;
        DSReader* r = sub->createDR(topic);
        ASSERT_NE(r, nullptr) << c.name;
        // The refused attempt used up nextId and its id is not handed out again, so the accepted
        // reader gets the one after it.
        EXPECT_EQ(r->getId(), nextId + 1) << c.name;
        // Also proves that the writer was known all along, and so that the null seen above meant
        // no reader rather than no record.
        EXPECT_EQ(storingReader(SUBSCRIBER_PREFIX_A, writer), r) << c.name;
        // Each case uses two ids, one for the refused reader and one for the accepted one.
        nextId += 2;
    }
}

// Whatever the engine answers, an entry leaves the queue once and the count of queued entries
// returns to 0, so the data thread can sleep again; a change the engine would not give stays
// the engine's.
TEST_F(SubscriberTest, EngineRefusalsStillEmptyTheQueue) {
    struct Case {
        const char* name;
        bool refuseGet, refuseDelete;
        bool wantStored, wantLive;
    };
    // A failed delete still counts as stored, because the sample goes into the store whether or
    // not the engine then lets go of the change. A failed read stores nothing and must not delete
    // the change either.
    const Case cases[] = {
        {"read and deleted", false, false, true, false},
        {"read fails", true, false, false, true},
        {"delete fails", false, true, true, true},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        // A fresh topic for each case, so totalSamples starts from 0.
        DSReader* r = sub->createDR(keptTopic(std::string("T ") + c.name));
        ASSERT_NE(r, nullptr);
        FakeUserReader& er = engineReaderOf(r);
        er.refuseGet = c.refuseGet;
        er.refuseDelete = c.refuseDelete;
        Change ch = makeChange(SUBSCRIBER_PREFIX_A, 0x102, 1, ++n);
        ASSERT_TRUE(deliver(r, ch));
        EXPECT_EQ(domain->comm().pending(), 1) << c.name;
        sub->ddsicashHandler();
        EXPECT_EQ(domain->comm().pending(), 0) << c.name;
        EXPECT_EQ(r->totalSamples(), c.wantStored ? 1u : 0u) << c.name;
        EXPECT_EQ(er.isLive(ch), c.wantLive) << c.name;
        // Nothing is handled twice.
        sub->ddsicashHandler();
        // In the last case the change is still live and readable, so only its having left the
        // queue keeps it from being read again.
        EXPECT_EQ(r->totalSamples(), c.wantStored ? 1u : 0u) << c.name;
        EXPECT_EQ(domain->comm().pending(), 0) << c.name;
    }
}

// Engine threads append while the data thread swaps and stores: every change is read and
// deleted once, and what the store keeps of each writer is in that writer's order.
TEST_F(SubscriberTest, SwapBufferLosesNothingUnderConcurrentProducers) {
    constexpr int WRITERS = 4;
    constexpr int PER_WRITER = 20000;
    DSReader* r = sub->createDR(keptTopic("Track"));
    ASSERT_NE(r, nullptr);

    std::vector<std::deque<Change>> changes(WRITERS);
    for (int w = 0; w < WRITERS; ++w) {
        const uint32_t prefix[3] = {0x100u + w, 1, 2};
        // The writer goes in the upper 16 bits and the index in the lower 16: writer 2, index 5
        // gives 0x20005. PER_WRITER must stay at or below 65536, or the index would run into the
        // writer's bits.
        for (int i = 0; i < PER_WRITER; ++i)
            changes[w].push_back(makeChange(prefix, 0x102, uint8_t(w), (uint32_t(w) << 16) | i));
    }
    std::atomic<int> producing{WRITERS};
    std::vector<std::thread> producers;
    for (int w = 0; w < WRITERS; ++w) {
        producers.emplace_back([&, w] {
            for (Change& c : changes[w])
                EXPECT_TRUE(deliver(r, c));
            // Lowered only after this thread's last deliver has returned, so a count of 0 means
            // that nothing more will be queued.
            producing.fetch_sub(1);
        });
    }
    std::thread dataThread([&] {
        // The order of the two tests matters. Once producing reads 0 no entry can be added, so a
        // pending count of 0 read after it is final; read the other way round, a late entry could
        // be left behind.
        while (producing.load() > 0 || domain->comm().pending() > 0)
            sub->ddsicashHandler();
    });
    for (auto& t : producers)
        t.join();
    dataThread.join();

    EXPECT_EQ(engineReaderOf(r).liveCount(), 0u);
    // With 4 writers of 20000 changes this must be exactly 80000: fewer would mean a lost change,
    // more a change read twice.
    EXPECT_EQ(engineReaderOf(r).reads.load(), size_t(WRITERS * PER_WRITER));
    EXPECT_EQ(domain->comm().pending(), 0);
    EXPECT_EQ(r->checkInvariants(), "");
    const auto kept = storedIn(*r);
    // Far more samples arrive than the store may hold, so it has to end up exactly full.
    EXPECT_EQ(kept.size(), size_t(r->maxSamples()));
    // Starts at -1 so that index 0 passes the strict comparison below.
    std::vector<int64_t> last(WRITERS, -1);
    for (uint32_t v : kept) {
        const uint32_t w = v >> 16;
        ASSERT_LT(w, uint32_t(WRITERS));
        // Strictly greater catches both swapped and repeated samples. Gaps are allowed, since the
        // store drops samples to stay within its bound.
        EXPECT_GT(int64_t(v & 0xFFFF), last[w]) << "writer " << w;
        last[w] = v & 0xFFFF;
    }
}

// Once the domain's input stops, nothing is queued and nothing queued is stored any more; the
// queued changes stay the engine's and the subscriber goes without touching them.
TEST_F(SubscriberTest, StopWhileSamplesArrive) {
    DSReader* r = sub->createDR(keptTopic("Track"));
    ASSERT_NE(r, nullptr);
    constexpr int PRODUCERS = 3;
    std::vector<std::deque<Change>> changes(PRODUCERS);
    std::atomic<bool> dataRunning{true};
    std::atomic<int> refused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&, p] {
            const uint32_t prefix[3] = {0x200u + p, 1, 2};
            // Until input has stopped, and a while on either side of the stop.
            for (uint32_t i = 0; refused.load() == 0 || i < 2000; ++i) {
                // The deque grows while earlier elements are queued; push_back does not move them,
                // so their handles stay valid.
                changes[p].push_back(makeChange(prefix, 0x102, uint8_t(p), i));
                if (!deliver(r, changes[p].back()))
                    refused.fetch_add(1);
            }
        });
    }
    std::atomic<bool> storing{false};
    std::thread dataThread([&] {
        while (dataRunning.load()) {
            sub->ddsicashHandler();
            // The data thread alone changes the store here.
            if (r->totalSamples() > 0)
                storing.store(true);
        }
    });
    // Waits until a sample has really been stored, so that the stop falls into running traffic and
    // not into an idle start.
    while (!storing.load())
        std::this_thread::yield();
    // The data thread has to be gone before the last change is delivered; otherwise it could take
    // that change from the queue before input stops.
    dataRunning.store(false);
    dataThread.join();
    // One change known to wait in the queue when input stops.
    Change last = makeChange(PREFIX_C, 0x102, 9, 0xFFFF);
    ASSERT_TRUE(deliver(r, last));
    // Must come before the joins: the producers loop until a delivery is refused, and that starts
    // only here.
    domain->comm().stopHandlingInput();
    for (auto& t : producers)
        t.join();
    EXPECT_GT(refused.load(), 0);

    const uint32_t before = r->totalSamples();
    sub->ddsicashHandler();
    EXPECT_EQ(r->totalSamples(), before);
    EXPECT_TRUE(engineReaderOf(r).isLive(last));
    // Handing the sample over directly, past the queue, is refused as well.
    EXPECT_FALSE(sub->ddsisampleHandler(r, &last.si));
    // The changes are locals declared earlier, so they are still alive while the domain goes; r
    // and sub are invalid from here on.
    domain.reset();  // with changes still queued
}

// Replay: oldest first, within what the store kept, without the late reader's own
// participant's samples, and one final empty batch before the acceptor is reported finished.
TEST_F(SubscriberTest, SendHistoryReplaysOldestFirstAndEndsWithAnEmptyBatch) {
    // With a bound of 4 and six samples under one key, payloads 1 and 2 are dropped and 3, 4, 5
    // and 100 remain.
    DSReader* r = sub->createDR(keptTopic("Track", 4));
    ASSERT_NE(r, nullptr);
    std::deque<Change> changes;
    for (uint32_t i = 1; i <= 5; ++i)
        changes.push_back(makeChange(SUBSCRIBER_PREFIX_A, 0x102, 1, i));
    changes.push_back(makeChange(SUBSCRIBER_PREFIX_B, 0x302, 1, 100));
    for (Change& c : changes)
        ASSERT_TRUE(deliver(r, c));
    sub->ddsicashHandler();
    ASSERT_EQ(storedIn(*r), (std::vector<uint32_t>{3, 4, 5, 100}));

    // Shares its prefix with the writer of payload 100, so that sample must be missing from its
    // replay, while fromC gets all four.
    const KeyHash_t fromB = readerKey(SUBSCRIBER_PREFIX_B, 0x407);
    const KeyHash_t fromC = readerKey(PREFIX_C, 0x407);
    sub->addHistoryAcceptor(r, fromC);
    sub->addHistoryAcceptor(r, fromB);

    std::vector<KeyHash_t> finished;
    sub->sendHistory(finished);
    EXPECT_TRUE(finished.empty());
    std::map<uint32_t, std::vector<uint32_t>> byReader;  // first prefix word -> payloads
    // The order in which acceptors are served is not fixed, so the batches are matched by prefix.
    // The size check below makes sure that none overwrote another.
    for (const auto& b : fake->batches) {
        EXPECT_EQ(b.entityId, 0x407u);
        byReader[b.prefix[0]] = b.payloads;
    }
    EXPECT_EQ(fake->batches.size(), 2u);
    EXPECT_EQ(byReader[SUBSCRIBER_PREFIX_B[0]], (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(byReader[PREFIX_C[0]], (std::vector<uint32_t>{3, 4, 5, 100}));

    // No writer alive: each gets one empty batch and is reported, even when the engine throws.
    fake->batches.clear();
    fake->refuseHistory = true;
    sub->sendHistory(finished);
    ASSERT_EQ(fake->batches.size(), 2u);
    EXPECT_TRUE(fake->batches[0].payloads.empty());
    EXPECT_TRUE(fake->batches[1].payloads.empty());
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_TRUE((finished[0] == fromB && finished[1] == fromC) ||
                (finished[0] == fromC && finished[1] == fromB));

    fake->batches.clear();
    finished.clear();
    // Both acceptors were dropped when they were reported, so another pass makes no engine call
    // although history is still refused.
    sub->sendHistory(finished);
    EXPECT_TRUE(fake->batches.empty());
    EXPECT_TRUE(finished.empty());
}

// An acceptor that has everything while a foreign writer lives waits without calls; once the
// writer is lost it gets the last, empty, batch.
TEST_F(SubscriberTest, AcceptorWaitsUncalledWhileAForeignWriterLives) {
    addKnownWriter(0x102, SUBSCRIBER_PREFIX_A, "Track");
    DSReader* r = sub->createDR(keptTopic("Track"));
    ASSERT_NE(r, nullptr);
    // The rest of the test depends on this: without a living writer the acceptor would be finished
    // as soon as it had everything.
    ASSERT_TRUE(sub->hasHistoryWriters(r));
    Change first = makeChange(SUBSCRIBER_PREFIX_A, 0x102, 1, 1);
    ASSERT_TRUE(deliver(r, first));
    sub->ddsicashHandler();

    const KeyHash_t late = readerKey(PREFIX_C, 0x407);
    sub->addHistoryAcceptor(r, late);
    std::vector<KeyHash_t> finished;
    sub->sendHistory(finished);
    ASSERT_EQ(fake->batches.size(), 1u);
    EXPECT_EQ(fake->batches[0].payloads, (std::vector<uint32_t>{1}));

    // Nothing new: no call. A new sample: a batch of just that one.
    sub->sendHistory(finished);
    EXPECT_EQ(fake->batches.size(), 1u);
    Change second = makeChange(SUBSCRIBER_PREFIX_A, 0x102, 1, 2);
    ASSERT_TRUE(deliver(r, second));
    sub->ddsicashHandler();
    sub->sendHistory(finished);
    ASSERT_EQ(fake->batches.size(), 2u);
    EXPECT_EQ(fake->batches[1].payloads, (std::vector<uint32_t>{2}));
    EXPECT_TRUE(finished.empty());

    // With its only writer lost, the reader can expect nothing more, so the next pass closes the
    // acceptor.
    sub->looseDW(r, SUBSCRIBER_PREFIX_A, 0x102);
    sub->sendHistory(finished);
    ASSERT_EQ(fake->batches.size(), 3u);
    EXPECT_TRUE(fake->batches[2].payloads.empty());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], late);
}

// A reader of another domain is not this subscriber's: per-reader operations leave it alone.
TEST_F(SubscriberTest, PerReaderOperationsIgnoreAForeignReader) {
    // Numbers its readers from FIRST_READER_ID too, so mine and foreign get equal ids. Looking a
    // reader up by id alone would therefore hit the wrong one.
    DSSubscriber other(*domain);
    DSReader* mine = sub->createDR(keptTopic("Track"));
    DSReader* foreign = other.createDR(keptTopic("Track"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(foreign, nullptr);
    ASSERT_EQ(mine->getId(), foreign->getId());
    const KeyHash_t key = readerKey(PREFIX_C, 0x407);
    sub->addHistoryAcceptor(foreign, key);
    EXPECT_EQ(foreign->acceptorCount(), 0u);
    sub->addHistoryAcceptor(mine, key);
    EXPECT_EQ(mine->acceptorCount(), 1u);
    // Same key, other reader: the acceptor held by mine must survive this.
    sub->removeHistoryAcceptor(foreign, key);
    EXPECT_EQ(mine->acceptorCount(), 1u);
    sub->removeHistoryAcceptor(mine, key);
    EXPECT_EQ(mine->acceptorCount(), 0u);
}

// Runs one callback on its own thread, the way an engine thread calls in while the engine is
// inside a call the service made; reports whether it finished within the bound.
class CallbackThread {
public:
    CallbackThread() : m_thread([this] { loop(); }) {}
    // Drops a job that was not yet picked up, but waits for one that is running, so a job that
    // hangs would hang the join as well.
    ~CallbackThread() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Meant for one caller at a time, as there is a single job slot and a single done flag. After
    // a timeout the job may still be running, so whatever it refers to must outlive this object's
    // thread.
    bool runAndWait(std::function<void()> job) {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_job = std::move(job);
        m_done = false;
        m_wake.notify_all();
        return m_wake.wait_for(guard, std::chrono::seconds(10), [this] { return m_done; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> guard(m_mutex);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            auto job = std::move(m_job);
            // A moved-from std::function may still test as non-empty, so it is cleared by hand;
            // otherwise the wait could wake for a job that is already taken.
            m_job = nullptr;
            // The job runs unlocked because wait_for needs the mutex back to return, even on a
            // timeout.
            guard.unlock();
            job();
            guard.lock();
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_done = false;
    bool m_stop = false;
    // Declared last, so the mutex, the condition variable and the flags exist before loop starts
    // to use them.
    std::thread m_thread;
};

// Engine threads queue samples, report liveliness, writers and late readers, while the data
// thread creates readers, stores and replays; inside addReader and historicalData the engine
// has a sample queued from another thread and waits for that call. Nothing may hang, and every
// store stays consistent.
TEST_F(SubscriberTest, StressEngineCallbacksAgainstTheDataThread) {
    constexpr int TOPICS = 12;
    constexpr int ENGINE_THREADS = 3;
    constexpr int ROUNDS = 3000;
    std::vector<const vexa::ds::DSTopic*> kept;
    std::vector<vexa::dds::PublicationBuiltinTopicData> offered;
    for (int t = 0; t < TOPICS; ++t) {
        // A small bound, so the stores fill up and samples are dropped while replay goes on.
        kept.push_back(&keptTopic("Stress" + std::to_string(t), 200));
        addKnownWriter(0x1000 + t, SUBSCRIBER_PREFIX_A, kept.back()->name());
        offered.push_back(vexatest::publicationRecord(kept.back()->name()));
    }
    std::atomic<DSReader*> published[TOPICS] = {};
    std::atomic<int> created{0};

    CallbackThread inCall;
    std::atomic<bool> blocked{false};
    std::deque<Change> inCallChanges;  // touched by the callback thread only
    // Called inside addReader and historicalData. If the service held a lock there that
    // changeAvailable needs, the other thread's deliver could not finish before this call returns,
    // and the wait would time out.
    auto queueFromAnotherThread = [&] {
        const int n = created.load();
        // Before the first reader exists there is nothing to queue for. After one timeout later
        // calls return at once, so a failing run does not wait ten seconds for each engine call.
        if (n == 0 || blocked.load())
            return;
        DSReader* r = published[n - 1].load();
        inCallChanges.push_back(
            makeChange(SUBSCRIBER_PREFIX_B, 0x2002, 7, uint32_t(inCallChanges.size())));
        Change* c = &inCallChanges.back();
        if (!inCall.runAndWait([&, r, c] { deliver(r, *c); }))
            blocked.store(true);
    };
    fake->onAddReader = queueFromAnotherThread;
    fake->onHistory = queueFromAnotherThread;

    std::atomic<bool> engineRunning{true};
    // Each engine thread's changes outlive it: the drain after the join still reads them.
    std::vector<std::deque<Change>> engineChanges(ENGINE_THREADS);
    std::vector<std::thread> engine;
    for (int e = 0; e < ENGINE_THREADS; ++e) {
        engine.emplace_back([&, e] {
            std::deque<Change>& changes = engineChanges[size_t(e)];
            const uint32_t prefix[3] = {0x300u + e, 1, 2};
            // i drives all the choices below: i % n walks over the readers created so far, so with
            // three readers i = 7 picks reader 1.
            for (uint32_t i = 0; engineRunning.load(); ++i) {
                const int n = created.load();
                if (n == 0) {
                    std::this_thread::yield();
                    continue;
                }
                const int t = int(i % uint32_t(n));
                DSReader* r = published[t].load();
                changes.push_back(makeChange(prefix, 0x102, uint8_t(i % 5), i));
                deliver(r, changes.back());
                sub->assertLiveliness(r, SUBSCRIBER_PREFIX_A, 0x1000 + t);
                sub->assertLiveliness(r, prefix, 0x102, sub->now(), e % 2 == 0);
                // Seven reader ids against a cycle of six actions, so the additions and removals
                // keep shifting against each other: with one reader, the id added at i = 0 is next
                // up for removal at i = 7.
                const KeyHash_t late = readerKey(prefix, 0x4000 + i % 7);
                switch (i % 6) {
                    case 0:
                        if (sub->hasHistoryWriters(r))
                            sub->addHistoryAcceptor(r, late);
                        break;
                    case 1:
                        sub->removeHistoryAcceptor(r, late);
                        break;
                    case 2:
                        sub->discoverDW(nullptr, prefix, 0x5000 + i % 3, offered[t]);
                        break;
                    case 3:
                        sub->looseDW(r, prefix, 0x5000 + i % 3);
                        break;
                    default:
                        break;
                }
            }
        });
    }

    std::vector<KeyHash_t> finished;
    for (int round = 0; round < ROUNDS; ++round) {
        const int n = created.load();
        // Adds a reader every 50 rounds, the twelfth in round 550, so creation overlaps with
        // traffic and the remaining rounds run with the full set.
        if (n < TOPICS && round % 50 == 0) {
            DSReader* r = sub->createDR(*kept[n]);
            if (r == nullptr) {
                // Not an ASSERT, which would return from the test with the engine threads still
                // joinable and so terminate the program.
                ADD_FAILURE() << kept[n]->name();
                break;
            }
            // Stored before created is raised: the other threads only read slots below created, so
            // they never find a null reader.
            published[n].store(r);
            created.store(n + 1);
        }
        sub->ddsicashHandler();
        sub->sendHistory(finished);
        finished.clear();
        if (round % 10 == 0) {
            // Moved forward first, so that the status check sees time pass.
            domain->clock().advance(100000);
            sub->periodicStatusCheck();
        }
        if (round % 500 == 0)
            sub->collectGarbage();
    }
    // Producers are stopped and joined before the drain; with them still running, the queue might
    // never be seen empty.
    engineRunning.store(false);
    for (auto& t : engine)
        t.join();
    while (domain->comm().pending() > 0)
        sub->ddsicashHandler();

    EXPECT_FALSE(blocked.load()) << "a sample queued during an engine call waited for the call";
    for (int t = 0; t < TOPICS; ++t) {
        DSReader* r = published[t].load();
        ASSERT_NE(r, nullptr);
        // Taken for the checks because they walk state that the subscriber's lock protects.
        std::lock_guard<std::recursive_mutex> guard(sub->lock());
        EXPECT_EQ(r->checkInvariants(), "") << r->topicName();
        EXPECT_EQ(engineReaderOf(r).liveCount(), 0u) << r->topicName();
    }
    domain->comm().stopHandlingInput();
}

}  // namespace
