#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ParticipantFakes.h"
#include "WireBytes.h"
#include "common/Sanitizers.h"
#include "common/os/OsThread.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/participant/CreateParticipant.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/participant/ReceiveBatch.h"

using namespace participant_test;
using RTPS::ParticipantImpl;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Threads of the middleware alive in this process (by the name its thread helper gives them):
// threads of the test itself or of a sanitizer's runtime are not counted.
size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            n += std::getline(comm, name) && name == vexa::OS_THREAD_NAME ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

// A datagram of the participant with that prefix: its header, one HEARTBEAT and, with
// `padding`, a PAD submessage of that many bytes.
Bytes datagramFrom(uint8_t const* prefix, uint16_t padding = 0) {
    Bytes heartbeat = cat({Bytes{0x07, 0x01}, le16(28), Bytes{0, 0, 0x11, 0x07, 0, 0, 0x22, 0x02},
                           le32(0), le32(1), le32(0), le32(2), le32(1)});
    Bytes pad = padding != 0 ? cat({Bytes{0x01, 0x01}, le16(padding), Bytes(padding, 0)}) : Bytes{};
    return cat(
        {Bytes{'R', 'T', 'P', 'S', 2, 2, 0xAA, 0xAA}, Bytes(prefix, prefix + 12), heartbeat, pad});
}

template <class Pred>
bool eventually(Pred pred) {
    Clock::time_point const until = Clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ParticipantLifecycle : public ::testing::Test {
protected:
    std::unique_ptr<ParticipantImpl> make(bool dsvcServer = false, unsigned domain = 0) {
        return std::make_unique<ParticipantImpl>(&m_comm, 0, &m_data, domain, dsvcServer, factory);
    }

    ScratchDir m_dir;
    NullCommunicationObject m_comm;
    vexa::dds::ParticipantBuiltinTopicData m_data = ownData();
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
};

}  // namespace

TEST_F(ParticipantLifecycle, BuiltinEndpointsSitAtTheirPositions) {
    auto p = make(false, 3);
    EXPECT_EQ(p->getDomainID(), 3u);
    using RTPS::BuiltinTopic;
    auto w = [&](BuiltinTopic t) { return factory->builtinWriters[RTPS::positionOf(t)]; };
    auto r = [&](BuiltinTopic t) { return factory->builtinReaders[RTPS::positionOf(t)]; };
    EXPECT_EQ(p->getDCPSParticipantWriter(), w(BuiltinTopic::PARTICIPANT)->asWriter());
    EXPECT_EQ(p->getDCPSSubscriptionWriter(), w(BuiltinTopic::SUBSCRIPTION)->asWriter());
    EXPECT_EQ(p->getDCPSPublicationWriter(), w(BuiltinTopic::PUBLICATION)->asWriter());
    EXPECT_EQ(p->getDCPSTopicWriter(), w(BuiltinTopic::TOPIC)->asWriter());
    EXPECT_EQ(p->getDCPSParticipantReader(), r(BuiltinTopic::PARTICIPANT)->asReader());
    EXPECT_EQ(p->getDCPSSubscriptionReader(), r(BuiltinTopic::SUBSCRIPTION)->asReader());
    EXPECT_EQ(p->getDCPSPublicationReader(), r(BuiltinTopic::PUBLICATION)->asReader());
    EXPECT_EQ(p->getDCPSTopicReader(), r(BuiltinTopic::TOPIC)->asReader());

    unsigned const index = p->getConfig().hostWideIndex();
    for (size_t i = 0; i < RTPS::BUILTIN_TOPIC_COUNT; ++i) {
        auto const topic = static_cast<BuiltinTopic>(i);
        SCOPED_TRACE(RTPS::builtinTopicName(topic));
        for (RTPS::EndpointConfig const* c : {&w(topic)->config, &r(topic)->config}) {
            EXPECT_TRUE(std::memcmp(c->guid.guidPrefix, OWN_PREFIX, 12) == 0);
            EXPECT_EQ(c->historyReserve, 2048u);
            EXPECT_EQ(c->topicKind, RTPS::TOPIC_KIND_WITH_KEY);
            if (topic == BuiltinTopic::PARTICIPANT) {
                EXPECT_EQ(c->reliabilityLevel, RTPS::RELIABILITY_BEST_EFFORT);
                EXPECT_EQ(c->unicastLocator, RTPS::_LOCATOR_INVALID);
                EXPECT_EQ(c->multicastLocator.port, 7400u + 250u * 3u);
                EXPECT_EQ(c->multicastLocator.address[12], 239);
                EXPECT_EQ(c->multicastLocator.address[15], 1);
            } else {
                EXPECT_EQ(c->reliabilityLevel, RTPS::RELIABILITY_RELIABLE);
                EXPECT_EQ(c->unicastLocator.port, 7410u + 250u * 3u + 2u * index);
                EXPECT_EQ(c->multicastLocator, RTPS::_LOCATOR_INVALID);
            }
        }
        EXPECT_EQ(w(topic)->config.guid.entityId, RTPS::builtinWriterId(topic));
        EXPECT_EQ(r(topic)->config.guid.entityId, RTPS::builtinReaderId(topic));
        vexa::dds::PublicationBuiltinTopicData* description = w(topic)->takeDCPSConfig();
        EXPECT_EQ(description->topic_name, RTPS::builtinTopicName(topic));
        EXPECT_EQ(description->type_name, "Builtin");
        EXPECT_EQ(description->participant_key, keyOf(OWN_PREFIX));
        w(topic)->freeDCPSConfig();
        vexa::dds::SubscriptionBuiltinTopicData* sub = r(topic)->takeDCPSConfig();
        EXPECT_EQ(sub->durability.kind, vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
        r(topic)->freeDCPSConfig();
    }
    FakeWriter* spdp = w(BuiltinTopic::PARTICIPANT);
    ASSERT_EQ(spdp->readerLocators.size(), 1u);
    EXPECT_EQ(spdp->readerLocators[0], spdp->config.multicastLocator);
    EXPECT_TRUE(spdp->readerLocatorMulticast);
}

TEST_F(ParticipantLifecycle, StartRunsTheBuiltinWritersAndAnnouncesAtOnce) {
    auto p = make();
    for (FakeWriter* w : factory->builtinWriters) {
        EXPECT_EQ(w->starts.load(), 0);
    }
    Clock::time_point const begin = Clock::now();
    p->start();
    EXPECT_LT(msSince(begin), 500);
    for (FakeWriter* w : factory->builtinWriters) {
        EXPECT_EQ(w->starts.load(), 1);
    }
    FakeWriter* spdp = factory->builtinWriters[RTPS::positionOf(RTPS::BuiltinTopic::PARTICIPANT)];
    ASSERT_EQ(spdp->added.size(), 1u);
    EXPECT_EQ(spdp->added[0].length, sizeof(vexa::dds::ParticipantBuiltinTopicData));
    EXPECT_EQ(spdp->added[0].instanceHandle, static_cast<int32_t>(m_data.key.value[0]));
    EXPECT_TRUE(p->isStarted());
}

TEST_F(ParticipantLifecycle, DatagramsBeforeStartAreDropped) {
    uint8_t const early[12] = {0xAA, 0xAA, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    auto p = make();
    Bytes before = datagramFrom(early);
    p->dataRecipient(before.data(), static_cast<unsigned short>(before.size()));
    p->start();
    Bytes after = datagramFrom(REMOTE_PREFIX);
    p->dataRecipient(after.data(), static_cast<unsigned short>(after.size()));
    ASSERT_TRUE(eventually([&] { return factory->directory->aliveCount(REMOTE_PREFIX) == 1; }));
    EXPECT_EQ(factory->directory->aliveCount(early), 0u);
}

// The datagrams of one read reach the user's side as one receive batch: what their submessages
// deferred is settled once, after the last of them and before the call returns, and also
// whenever those since the last settling reach the read's batch size. A datagram alone is a
// batch of its own.
TEST_F(ParticipantLifecycle, TheDatagramsOfOneReadAreOneReceiveBatch) {
    using Log = std::vector<std::string>;
    struct User : NullCommunicationObject {
        void receiveBatchEnded() override { log.push_back("end"); }
        Log log;
    } user;
    auto p = make();
    p->start();
    auto sub = subscription("T", 0x11);  // the reader the datagrams' HEARTBEATs name
    p->addReader(&sub, RTPS::RTPS_AdditionalTopicData{{5, 6}, 0}, RTPS::TOPIC_KIND_WITH_KEY, 0,
                 nullptr);
    ASSERT_EQ(factory->userReaders.size(), 1u);
    factory->userReaders[0]->onHeartbeat = [&user] {
        user.log.push_back(RTPS::ReceiveBatch::defer(&user) ? "deferred" : "alone");
    };
    std::vector<Bytes> datagrams(3, datagramFrom(REMOTE_PREFIX));
    std::vector<RTPS::TransportBuffer> buffers;
    std::vector<RTPS::TransportBuffer*> read;
    for (Bytes& d : datagrams) {
        buffers.push_back(RTPS::TransportBuffer{d.data(), static_cast<uint16_t>(d.size())});
    }
    for (RTPS::TransportBuffer& b : buffers) {
        read.push_back(&b);
    }
    p->datagramsRecipient(read.data(), 3);
    EXPECT_EQ(user.log, (Log{"deferred", "deferred", "deferred", "end"}));
    user.log.clear();
    p->datagramsRecipient(read.data(), 1);
    p->dataRecipient(datagrams[0].data(), static_cast<unsigned short>(datagrams[0].size()));
    EXPECT_EQ(user.log, (Log{"deferred", "end", "deferred", "end"}));

    // Large datagrams (fragments of a large sample, say): settled once three of them reach the
    // batch size, while the first's bytes are still in the cache.
    constexpr uint16_t third = ParticipantImpl::kReadBatchBytes / 3;
    Bytes large = datagramFrom(REMOTE_PREFIX, third);
    RTPS::TransportBuffer big{large.data(), static_cast<uint16_t>(large.size())};
    std::vector<RTPS::TransportBuffer*> bigRead(5, &big);
    user.log.clear();
    p->datagramsRecipient(bigRead.data(), 5);
    EXPECT_EQ(user.log,
              (Log{"deferred", "deferred", "deferred", "end", "deferred", "deferred", "end"}));
    EXPECT_FALSE(RTPS::ReceiveBatch::open());
}

// A construction that fails at any step throws its text and leaves no endpoint and no thread.
TEST_F(ParticipantLifecycle, ConstructionFailingPartWayLeavesNothing) {
    struct Case {
        char const* name;
        void (*arm)(FakeFactory&);
        char const* text;
    } const cases[] = {
        {"no transport", [](FakeFactory& f) { f.noTransport = true; },
         "Ошибка получения транспорта"},
        {"transport init fails", [](FakeFactory& f) { f.transportInits = false; },
         "Ошибка инициализации транспорта"},
        {"an endpoint throws",
         [](FakeFactory& f) {
             f.failBuiltinWriter.reset(new RTPS::BuiltinTopic(RTPS::BuiltinTopic::TOPIC));
         },
         "Отказ фабрики"},
        {"SPDP refuses its group", [](FakeFactory& f) { f.spdpAcceptsLocator = false; },
         "Ошибка задания Writer'у SPDP мультикаст адреса"},
    };
    size_t const threadsBefore = threadCount();
    for (Case const& c : cases) {
        factory = std::make_shared<FakeFactory>();
        c.arm(*factory);
        std::string what;
        try {
            make();
        } catch (RTPS::DDSIException const& e) {
            what = e.what();
        }
        EXPECT_EQ(what, c.text) << c.name;
        EXPECT_EQ(liveEndpoints().load(), 0) << c.name;
        // A joined thread stays listed for a moment after its join returns.
        EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }))
            << c.name << ": " << threadCount() << " threads, " << threadsBefore << " before";
    }
}

TEST_F(ParticipantLifecycle, DsvcRoleFollowsWhatTheLinkCanDo) {
    struct Case {
        char const* name;
        bool server;
        bool link;
        bool configured;
        bool opens;
        int role;
        size_t extraThreads;
    } const cases[] = {
        {"client without servers", false, true, false, true, ParticipantImpl::DSVC_NONE, 0},
        {"client with servers", false, true, true, true, ParticipantImpl::DSVC_CLIENT, 0},
        {"server that cannot open", true, true, false, false, ParticipantImpl::DSVC_NONE, 0},
        {"no link at all", true, false, false, true, ParticipantImpl::DSVC_NONE, 0},
        {"server", true, true, false, true, ParticipantImpl::DSVC_SERVER, 1},
    };
    size_t baseline = 0;
    {
        factory->dsvc = false;
        auto p = make();
        baseline = threadCount();
    }
    for (Case const& c : cases) {
        factory = std::make_shared<FakeFactory>();
        factory->dsvc = c.link;
        factory->dsvcConfigured = c.configured;
        factory->dsvcServerOpens = c.opens;
        auto p = make(c.server);
        EXPECT_EQ(factory->dsvcRoleAsked, c.server ? 2 : 1) << c.name;
        EXPECT_EQ(p->getDsvcRole(), c.role) << c.name;
        EXPECT_EQ(p->getDsvcLink() != nullptr, c.role != ParticipantImpl::DSVC_NONE) << c.name;
        EXPECT_TRUE(eventually([&] { return threadCount() == baseline + c.extraThreads; }))
            << c.name << ": " << threadCount() << " threads, " << baseline << " at baseline";
        if (c.role == ParticipantImpl::DSVC_SERVER) {
            // Work handed to the server wakes the sender at once.
            p->dsvcDataRecipient(5, 0, nullptr);
            EXPECT_TRUE(eventually([&] { return factory->dsvcLink->passes.load() > 0; }));
            Clock::time_point const begin = Clock::now();
            p.reset();
            EXPECT_LT(msSince(begin), 1000) << "the sender is woken, not waited out";
        }
    }
}

namespace {

// What a durability link saw of its own end, kept beyond it.
struct LinkWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool inside = false;
    bool stopped = false;
    bool destroying = false;
    bool destroyedInUse = false;
};

// A link whose discoveredForDSVC holds the lane that calls it: until the link is stopped, and
// then a while longer unless the link is destroyed meanwhile (which it records, and waits for
// the call to leave so that nothing runs in a freed object).
class HoldingDsvcLink : public FakeDsvcLink {
public:
    explicit HoldingDsvcLink(std::shared_ptr<LinkWatch> watch) : m_watch(std::move(watch)) {}
    ~HoldingDsvcLink() override {
        std::unique_lock<std::mutex> lock(m_watch->mutex);
        m_watch->destroying = true;
        m_watch->destroyedInUse = m_watch->inside;
        m_watch->changed.notify_all();
        m_watch->changed.wait(lock, [this] { return !m_watch->inside; });
    }
    void discoveredForDSVC(RTPS::GUID_t const&,
                           vexa::dds::SubscriptionBuiltinTopicData const&) override {
        std::unique_lock<std::mutex> lock(m_watch->mutex);
        m_watch->entered = m_watch->inside = true;
        m_watch->changed.notify_all();
        // Bounded: a shutdown that never stops the link fails the test, not hangs it.
        m_watch->changed.wait_for(lock, std::chrono::seconds(10),
                                  [this] { return m_watch->stopped; });
        m_watch->changed.wait_for(lock, std::chrono::milliseconds(500),
                                  [this] { return m_watch->destroying; });
        m_watch->inside = false;
        m_watch->changed.notify_all();
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(m_watch->mutex);
        m_watch->stopped = true;
        m_watch->changed.notify_all();
    }

private:
    std::shared_ptr<LinkWatch> m_watch;
};

class HoldingLinkFactory : public FakeFactory {
public:
    std::unique_ptr<RTPS::DsvcLink> makeDsvcLink(RTPS::ParticipantImpl*, int) override {
        return std::make_unique<HoldingDsvcLink>(watch);
    }
    std::shared_ptr<LinkWatch> watch = std::make_shared<LinkWatch>();
};

}  // namespace

// A discovery datagram still being parsed when the participant shuts down may reach the
// durability link: the link stays until the discovery lane has ended.
TEST_F(ParticipantLifecycle, TheDurabilityLinkOutlivesADiscoveryParseInFlight) {
    auto holding = std::make_shared<HoldingLinkFactory>();
    factory = holding;
    auto p = make(true);
    ASSERT_EQ(p->getDsvcRole(), ParticipantImpl::DSVC_SERVER);
    p->start();
    // A HEARTBEAT of the remote endpoint-discovery writer to ours: the discovery lane parses
    // it, and the reader it reaches tells the link of a subscription, as endpoint discovery does.
    FakeReader* sedp = factory->builtinReaders[RTPS::positionOf(RTPS::BuiltinTopic::SUBSCRIPTION)];
    ASSERT_NE(sedp, nullptr);
    ParticipantImpl* raw = p.get();
    sedp->onHeartbeat = [raw] { raw->discoveredForDSVC(RTPS::GUID_t{}, subscription("T", 0x11)); };
    Bytes d =
        cat({Bytes{'R', 'T', 'P', 'S', 2, 2, 0xAA, 0xAA}, Bytes(REMOTE_PREFIX, REMOTE_PREFIX + 12),
             Bytes{0x07, 0x01}, le16(28), Bytes{0, 0, 0x04, 0xC7, 0, 0, 0x04, 0xC2}, le32(0),
             le32(1), le32(0), le32(2), le32(1)});
    p->dataRecipient(d.data(), static_cast<unsigned short>(d.size()));
    {
        std::unique_lock<std::mutex> lock(holding->watch->mutex);
        ASSERT_TRUE(holding->watch->changed.wait_for(lock, std::chrono::seconds(10),
                                                     [&] { return holding->watch->entered; }));
    }
    p.reset();
    EXPECT_TRUE(holding->watch->destroying);
    EXPECT_FALSE(holding->watch->destroyedInUse);
}

namespace {

// The report thread of the stream below stops here for a while when signalled: most likely in
// the middle of handing a datagram over, which the participant's shutdown must then wait for.
std::atomic<bool> g_streamPaused{false};

void pauseStream(int) {
    g_streamPaused = true;
    timespec pause{0, 100 * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// A transport whose report thread hands the participant large datagrams as fast as it can,
// from init until the transport is destroyed (the participant's last shutdown step).
class StreamingTransport : public FakeTransport {
public:
    explicit StreamingTransport(RTPS::Participant* p) : m_participant(p) {}
    ~StreamingTransport() override {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool init() override {
        m_running = true;
        m_thread = std::thread([this] {
            Bytes d = datagramFrom(REMOTE_PREFIX, 60000);
            while (m_running) {
                m_participant->dataRecipient(d.data(), static_cast<unsigned short>(d.size()));
                ++delivered;
            }
        });
        return true;
    }
    void pauseSoon() { pthread_kill(m_thread.native_handle(), SIGUSR1); }

    std::atomic<long> delivered{0};

private:
    RTPS::Participant* m_participant;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

class StreamingFactory : public FakeFactory {
public:
    RTPS::RTPSDataTransport* makeTransport(RTPS::Participant* p) override {
        auto* t = new StreamingTransport(p);
        stream = t;
        return t;
    }
    StreamingTransport* stream = nullptr;
};

}  // namespace

// The destructor runs while datagrams keep arriving until its very last step, one of them
// caught half-way when the destructor begins: none may reach the message receiver once it is
// gone (AddressSanitizer and ThreadSanitizer watch).
TEST_F(ParticipantLifecycle, DestructorRacesAStreamOfDatagrams) {
    struct sigaction action {};
    action.sa_handler = pauseStream;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    for (int round = 0; round < 5; ++round) {
        auto streaming = std::make_shared<StreamingFactory>();
        factory = streaming;
        auto p = make();
        p->start();
        long const seen = streaming->stream->delivered.load();
        ASSERT_TRUE(eventually([&] { return streaming->stream->delivered.load() > seen + 20; }));
        ASSERT_TRUE(eventually([&] { return factory->directory->aliveCount(REMOTE_PREFIX) > 0; }));
        g_streamPaused = false;
        streaming->stream->pauseSoon();
        ASSERT_TRUE(eventually([&] { return g_streamPaused.load(); }));
        p.reset();
        EXPECT_EQ(liveEndpoints().load(), 0);
    }
    sigaction(SIGUSR1, &old, nullptr);
}

// The engine's own parts over the real transport: creating and starting a participant takes
// milliseconds (the figure is printed), and it ends quickly with the shipped configuration while
// a loopback sender blasts its receive socket.
TEST(ParticipantOnLoopback, CreatedStartedAndDestroyedPromptly) {
    NullCommunicationObject comm;
    vexa::dds::ParticipantBuiltinTopicData data = ownData();
    Clock::time_point const begin = Clock::now();
    std::unique_ptr<RTPS::Participant> p(
        RTPS::createParticipant(nullptr, &comm, 0, &data, 5, false));
    p->start();
    auto const createMks =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
    std::printf("createParticipant + start: %lld us\n", static_cast<long long>(createMks));
    // A sanitizer makes the first touch of the buffers and every lock several times slower
    // (about 0.6 s here against 0.1 s); a participant that waited out a period still shows.
    EXPECT_LT(createMks, vexatest::UNDER_SANITIZER ? 1500000 : 500000);

    auto* impl = static_cast<ParticipantImpl*>(p.get());
    RTPS::Locator_t where{RTPS::LOCATOR_KIND_UDPv4, 7400 + 250 * 5 + 60, {}};
    RTPS::strToLoc(&where, "127.0.0.1");
    ASSERT_NE(impl->getMessageReceiver()->addReceiver(where), nullptr);

    std::atomic<bool> blasting{true};
    std::thread sender([&] {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(where.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Bytes d = datagramFrom(REMOTE_PREFIX);
        while (blasting) {
            sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(s);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Clock::time_point const end = Clock::now();
    p.reset();
    auto const destroyMs = msSince(end);
    blasting = false;
    sender.join();
    std::printf("destruction: %lld ms\n", destroyMs);
    EXPECT_LT(destroyMs, 2000);
}
