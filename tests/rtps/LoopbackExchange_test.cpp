#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ParticipantFakes.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/ParticipantImpl.h"
#include "rtps/reader/Reader.h"
#include "rtps/writer/Writer.h"

// Two participants of the engine in one process over the real transport on loopback: a writer
// in one, a reader in the other, matched through a directory the test fills (discovery is not
// part of this exchange).

using namespace participant_test;

namespace {

// What a user of the engine sees: the sequence numbers announced, in order, and the payloads.
class CollectingCommunicationObject : public RTPS::CommunicationObject {
public:
    bool changeAvailable(RTPS::Reader* reader, void*, RTPS::SampleInfo* sample) override {
        {
            // Held here, the parser takes no further datagram: they queue behind this one.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_inside = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_holding; });
        }
        unsigned int prefix[3];
        unsigned int entity;
        RTPS::SampleInfo copy{};
        reader->getChange(sample, &prefix, &entity, copy);
        uint32_t value = 0;
        if (copy.length == sizeof value) {
            std::memcpy(&value, copy.data, sizeof value);
        }
        reader->deleteChange(sample);
        std::lock_guard<std::mutex> lock(m_mutex);
        sequences.push_back(copy.sequenceNumber.low);
        payloads.push_back(value);
        m_cv.notify_all();
        return true;
    }
    void assertLiveliness(RTPS::Reader*, void*, unsigned int*, unsigned int) override {}
    void participantLost(unsigned int*) override {}

    // Waits until `n` changes arrived or the time is up; the number that arrived.
    size_t waitFor(size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return sequences.size() >= n; });
        return sequences.size();
    }
    // Waits until `n` changes arrived, or until none arrived for `quiet`; the number that
    // arrived.
    size_t waitQuiet(size_t n, std::chrono::milliseconds quiet) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            size_t const seen = sequences.size();
            if (seen >= n ||
                !m_cv.wait_for(lock, quiet, [&] { return sequences.size() != seen; })) {
                return sequences.size();
            }
        }
    }
    // The next change is held inside changeAvailable, the parser with it, until release.
    void hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
    }
    // Waits until a change is held (or the time is up).
    bool waitHeld(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_inside; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_cv.notify_all();
    }
    std::vector<uint32_t> sequenceList() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return sequences;
    }
    std::vector<uint32_t> payloadList() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return payloads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint32_t> sequences;
    std::vector<uint32_t> payloads;
    bool m_holding = false;
    bool m_inside = false;
};

// The engine's own parts, with a directory the test fills.
class DirectoryFactory : public RTPS::ComponentFactory {
public:
    std::unique_ptr<RTPS::DiscoveryDirectory> makeDirectory(RTPS::ParticipantImpl*) override {
        auto d = std::make_unique<FakeDirectory>();
        directory = d.get();
        return d;
    }
    FakeDirectory* directory = nullptr;
};

vexa::dds::ParticipantBuiltinTopicData exchangeDataOf(uint8_t const* prefix) {
    vexa::dds::ParticipantBuiltinTopicData data;
    std::memcpy(data.key.value, prefix, 12);
    return data;
}

RTPS::Locator_t userLocator(RTPS::ParticipantImpl& p) {
    RTPS::Locator_t l{RTPS::LOCATOR_KIND_UDPv4, p.getConfig().userUnicastPort(), {}};
    RTPS::strToLoc(&l, p.getConfig().defaultUnicastIp());
    return l;
}

RTPS::GUID_t guidOf(uint8_t const* prefix, uint8_t key, uint8_t kind) {
    RTPS::GUID_t g{};
    std::memcpy(g.guidPrefix, prefix, 12);
    g.entityId = RTPS::EntityId_t{{0, 0, key}, kind};
    return g;
}

constexpr uint8_t WRITER_KEY = 0x21;
constexpr uint8_t EXCHANGE_READER_KEY = 0x31;

// Quick protocol timing. The periods must be within their parameters' ranges (100 ms at
// least): a value out of range silently keeps the 10 s and 30 s defaults, and every datagram
// lost at the end of a repair round then costs a whole default period.
constexpr int32_t HEARTBEAT_PERIOD_MS = 100;
constexpr int32_t RESEND_PERIOD_MS = 100;

std::string timing() {
    return "BUSINESS.HEARTBEAT_RESPONSE_DELAY = 5\nBUSINESS.HEARTBEAT_PERIOD = " +
           std::to_string(HEARTBEAT_PERIOD_MS) +
           "\nBUSINESS.NACK_RESPONSE_DELAY = 5\nBUSINESS.RESEND_PERIOD = " +
           std::to_string(RESEND_PERIOD_MS) + "\nBUSINESS.USER_MULTICASTING_MODE = ОТКЛЮЧЕН\n";
}

// A writer participant and a reader participant with one matched pair on one topic.
struct Pair {
    explicit Pair(vexa::dds::ReliabilityQosPolicyKind reliability) : dir(timing()) {
        vexa::dds::ParticipantBuiltinTopicData a = exchangeDataOf(OWN_PREFIX);
        vexa::dds::ParticipantBuiltinTopicData b = exchangeDataOf(REMOTE_PREFIX);
        writerSide =
            std::make_unique<RTPS::ParticipantImpl>(&nullComm, 0, &a, 0, false, writerFactory);
        readerSide = std::make_unique<RTPS::ParticipantImpl>(&comm, 0, &b, 0, false, readerFactory);
        auto pub = publication("Exchange", WRITER_KEY, reliability);
        auto sub = subscription("Exchange", EXCHANGE_READER_KEY, reliability);
        sub.participant_key = keyOf(REMOTE_PREFIX);

        RTPS::DiscoveredReaderData remoteReader;
        remoteReader.subscriptionData = sub;
        remoteReader.readerProxy.remoteReaderGuid =
            guidOf(REMOTE_PREFIX, EXCHANGE_READER_KEY, 0x04);
        remoteReader.readerProxy.unicastLocatorList.push_back(userLocator(*readerSide));
        writerFactory->directory->remoteReaders.push_back(remoteReader);
        RTPS::DiscoveredWriterData remoteWriter;
        remoteWriter.publicationData = pub;
        remoteWriter.writerProxy.remoteWriterGuid = guidOf(OWN_PREFIX, WRITER_KEY, 0x03);
        remoteWriter.writerProxy.unicastLocatorList.push_back(userLocator(*writerSide));
        readerFactory->directory->remoteWriters.push_back(remoteWriter);

        for (RTPS::ParticipantImpl* p : {writerSide.get(), readerSide.get()}) {
            EXPECT_EQ(p->getConfig().heartbeatPeriod(), HEARTBEAT_PERIOD_MS);
            EXPECT_EQ(p->getConfig().resendPeriod(), RESEND_PERIOD_MS);
        }
        writerSide->start();
        readerSide->start();
        RTPS::RTPS_AdditionalTopicData const extra{{1, 0}, 0};
        reader = readerSide->addReader(&sub, extra, RTPS::TOPIC_KIND_NO_KEY, 0, nullptr);
        writer = writerSide->addWriter(&pub, extra, RTPS::TOPIC_KIND_NO_KEY, 0);
    }
    ~Pair() {
        writerSide.reset();
        readerSide.reset();
    }

    // Writes the values from..to as 4-byte samples.
    void write(uint32_t from, uint32_t to) {
        for (uint32_t v = from; v <= to; ++v) {
            RTPS::SampleInfo s{};
            s.statusFlags = RTPS::SAMPLE_ALIVE;
            s.sourceTimestamp = vexa::dds::TIME_INVALID;
            s.data = &v;
            s.length = sizeof v;
            ASSERT_NE(writer->addChange(&s), int64_t{0xFFFFFFFF}) << v;
        }
    }
    void write(uint32_t n) { write(1, n); }

    ScratchDir dir;
    NullCommunicationObject nullComm;
    CollectingCommunicationObject comm;
    std::shared_ptr<DirectoryFactory> writerFactory = std::make_shared<DirectoryFactory>();
    std::shared_ptr<DirectoryFactory> readerFactory = std::make_shared<DirectoryFactory>();
    std::unique_ptr<RTPS::ParticipantImpl> writerSide;
    std::unique_ptr<RTPS::ParticipantImpl> readerSide;
    RTPS::Reader* reader = nullptr;
    RTPS::Writer* writer = nullptr;
};

}  // namespace

// 10 000 reliable samples arrive in order, each once, and the reader then knows that the writer
// delivered everything it announced.
TEST(LoopbackExchange, ReliableSamplesArriveInOrder) {
    Pair pair(vexa::dds::RELIABLE_RELIABILITY_QOS);
    ASSERT_NE(pair.reader, nullptr);
    ASSERT_NE(pair.writer, nullptr);
    constexpr uint32_t N = 10000;
    pair.write(N);
    ASSERT_EQ(pair.comm.waitFor(N, std::chrono::seconds(60)), N);
    std::vector<uint32_t> const got = pair.comm.sequenceList();
    std::vector<uint32_t> const values = pair.comm.payloadList();
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(got[i], i + 1) << "position " << i;
        ASSERT_EQ(values[i], i + 1) << "position " << i;
    }
    EXPECT_TRUE(pair.reader->waitForHistoricalData(vexa::dds::Duration_t{10, 0}));
}

// Without loss best-effort samples arrive too, in order, each once.
TEST(LoopbackExchange, BestEffortSamplesArriveInOrder) {
    Pair pair(vexa::dds::BEST_EFFORT_RELIABILITY_QOS);
    ASSERT_NE(pair.reader, nullptr);
    ASSERT_NE(pair.writer, nullptr);
    constexpr uint32_t N = 2000;
    pair.write(N);
    ASSERT_EQ(pair.comm.waitFor(N, std::chrono::seconds(60)), N);
    std::vector<uint32_t> const got = pair.comm.sequenceList();
    std::vector<uint32_t> const values = pair.comm.payloadList();
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(got[i], i + 1) << "position " << i;
        ASSERT_EQ(values[i], i + 1) << "position " << i;
    }
    EXPECT_TRUE(pair.reader->waitForHistoricalData(vexa::dds::Duration_t{0, 0}));
}

// A best-effort writer written to and closed at once: its departure reaches the reader (on
// the discovery road, here from the test) while its last samples still wait behind a datagram
// the reader's parser is busy with. The departure takes the writer's record, by which the
// participant routes data sent to no reader in particular, and the reader's entry for it; the
// reader still takes every one of the samples.
TEST(LoopbackExchange, ABestEffortReaderTakesTheTailOfAWriterWhoseDepartureCameFirst) {
    Pair pair(vexa::dds::BEST_EFFORT_RELIABILITY_QOS);
    ASSERT_NE(pair.reader, nullptr);
    ASSERT_NE(pair.writer, nullptr);
    constexpr uint32_t N = 200;
    pair.comm.hold();
    pair.write(1);
    ASSERT_TRUE(pair.comm.waitHeld(std::chrono::seconds(30)));
    pair.write(2, N);
    // Sends what the writer had not sent yet before it goes.
    pair.writer->close();
    pair.writer = nullptr;
    pair.readerSide->removeDepartedEndpoints(guidOf(OWN_PREFIX, WRITER_KEY, 0x03));
    pair.readerSide->remoteWritersChanged();  // as the record store does once it removed one
    pair.comm.release();
    ASSERT_EQ(pair.comm.waitQuiet(N, std::chrono::seconds(2)), N);
    std::vector<uint32_t> const got = pair.comm.sequenceList();
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(got[i], i + 1) << "position " << i;
    }
}

// The tests below run only under the send shim (registered in tests/CMakeLists.txt with it):
// a tenth of the datagrams in both directions is lost and some are reordered.
bool underSendShim() {
    return dlsym(RTLD_DEFAULT, "vexa_send_shim_dropped") != nullptr;
}

uint64_t shimCount(char const* name) {
    using Count = uint64_t (*)();
    auto count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, name));
    return count != nullptr ? count() : 0;
}

// The reliable exchange still delivers every sample exactly once and in the writer's order:
// a sample that overtook a lost one waits for its repair.
TEST(LoopbackExchange, ReliableDespiteLostAndReorderedDatagrams) {
    if (!underSendShim()) {
        GTEST_SKIP() << "runs under the send shim only";
    }
    Pair pair(vexa::dds::RELIABLE_RELIABILITY_QOS);
    constexpr uint32_t N = 10000;
    pair.write(N);
    ASSERT_EQ(pair.comm.waitFor(N, std::chrono::seconds(60)), N);
    EXPECT_TRUE(pair.reader->waitForHistoricalData(vexa::dds::Duration_t{10, 0}));
    std::vector<uint32_t> const got = pair.comm.sequenceList();
    std::vector<uint32_t> const values = pair.comm.payloadList();
    ASSERT_EQ(got.size(), N);
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(got[i], i + 1) << "position " << i;
        ASSERT_EQ(values[i], i + 1) << "position " << i;
    }
    EXPECT_GT(shimCount("vexa_send_shim_dropped"), 0u);
    EXPECT_GT(shimCount("vexa_send_shim_reordered"), 0u);
    std::printf("lost %llu, reordered %llu datagrams\n",
                static_cast<unsigned long long>(shimCount("vexa_send_shim_dropped")),
                static_cast<unsigned long long>(shimCount("vexa_send_shim_reordered")));
}

// Best effort loses what the network loses, but never hands on a sample twice or one older
// than a sample already handed on.
TEST(LoopbackExchange, BestEffortDespiteLostAndReorderedDatagrams) {
    if (!underSendShim()) {
        GTEST_SKIP() << "runs under the send shim only";
    }
    Pair pair(vexa::dds::BEST_EFFORT_RELIABILITY_QOS);
    constexpr uint32_t N = 2000;
    pair.write(N);
    size_t const arrived = pair.comm.waitQuiet(N, std::chrono::seconds(2));
    std::vector<uint32_t> const got = pair.comm.sequenceList();
    std::vector<uint32_t> const values = pair.comm.payloadList();
    ASSERT_GT(arrived, 0u);
    EXPECT_LT(arrived, N);  // the shim did lose some
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(values[i], got[i]) << "position " << i;
        if (i > 0) {
            ASSERT_GT(got[i], got[i - 1]) << "position " << i;
        }
    }
}
