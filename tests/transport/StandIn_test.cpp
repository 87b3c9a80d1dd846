#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeParticipant.h"
#include "LoopbackSetup.h"
#include "dcps/condition/WaiterSleep.h"
#include "rtps/io/StandInSocket.h"
#include "transport/RTPSDataTransportImpl.h"
#include "transport/StandInSockets.h"

namespace {

using namespace std::chrono_literals;
using RTPS::RTPSDataTransportImpl;
using vexatest::udpLocator;

constexpr uint16_t kStandInPort = 7470;

// A wait set's waiter in miniature: sleeps until `done` holds, re-checking it after every
// return from the sleep, as the wait set does with its conditions.
class Waiter {
public:
    explicit Waiter(std::function<bool()> done) : m_done(std::move(done)) {
        m_thread = std::thread([this] { run(); });
        m_id = m_thread.get_id();
    }
    ~Waiter() {
        m_stop = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleep.bump();
        }
        m_sleep.wakeAll();
        m_thread.join();
    }
    std::thread::id id() const { return m_id; }
    // True once the waiter has gone to sleep at least once.
    bool asleep() const { return m_sleeps.load() > 0; }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sleep.beginWait();
        while (!m_stop && !m_done()) {
            m_sleeps.fetch_add(1);
            m_sleep.sleep(lock, std::chrono::steady_clock::now() + 10s);
        }
    }

    std::function<bool()> m_done;
    std::mutex m_mutex;
    vexa::dcps::WaiterSleep m_sleep;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sleeps{0};
    std::thread m_thread;
    std::thread::id m_id;
};

// A transport of the fake participant, receiving on kStandInPort, and a plain socket to send
// from.
class StandIn : public ::testing::Test {
protected:
    void start(const std::string& config = "") {
        vexatest::writeTrellisConfig(config);
        transport = std::make_unique<RTPSDataTransportImpl>(&participant);
        ASSERT_TRUE(transport->init());
        RTPS::Locator_t locator = udpLocator("127.0.0.1", kStandInPort);
        ASSERT_NE(transport->addReceiver(&locator), nullptr);
    }

    vexatest::FakeParticipant participant;
    std::unique_ptr<RTPSDataTransportImpl> transport;
    vexatest::PlainSocket peer;
};

bool waitUntil(std::function<bool()> const& done, std::chrono::milliseconds limit = 10s) {
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A datagram that comes while an application thread waits wakes that thread, which hands it
// over itself: one wake-up instead of the read thread's and then the waiter's. With no waiter
// the read thread reads as before.
TEST_F(StandIn, AWaiterReadsTheDatagramItselfAndTheReadThreadOtherwise) {
    start();
    // Nothing says a waiter is inside its epoll wait rather than on its way there, so on a
    // slow host the read thread may take a round's datagram; with the waiter's entry behind
    // the read thread's it takes every one.
    int readByWaiter = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const size_t before = participant.count();
        std::thread::id waiterId;
        {
            Waiter waiter([&] { return participant.count() > before; });
            waiterId = waiter.id();
            ASSERT_TRUE(waitUntil([&] { return waiter.asleep(); }));
            std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(peer.sendTo("127.0.0.1", kStandInPort, "waited"));
            ASSERT_TRUE(participant.waitFor(before + 1));
        }
        ASSERT_TRUE(peer.sendTo("127.0.0.1", kStandInPort, "unwaited"));
        ASSERT_TRUE(participant.waitFor(before + 2));
        const std::vector<vexatest::FakeParticipant::Datagram> all = participant.datagrams();
        EXPECT_EQ(all[before].bytes, "waited");
        readByWaiter += all[before].thread == waiterId ? 1 : 0;
        EXPECT_EQ(all[before + 1].bytes, "unwaited");
        EXPECT_NE(all[before + 1].thread, waiterId);
        EXPECT_NE(all[before + 1].thread, std::this_thread::get_id());
    }
    EXPECT_GT(readByWaiter, 0);
}

// A waiter and the read thread both read while a stream comes: every datagram is handed over
// once, in the order sent, one at a time.
TEST_F(StandIn, DatagramsKeepTheirOrderWhicheverThreadReadsThem) {
    start();
    constexpr int kCount = 3000;
    std::atomic<bool> sent{false};
    // Waiters that come and go as an application's waits do, each done after a few datagrams.
    std::thread churn([&] {
        while (!sent.load()) {
            const size_t at = participant.count();
            Waiter waiter([&] { return participant.count() >= at + 3 || sent.load(); });
            std::this_thread::sleep_for(200us);
        }
    });
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(peer.sendTo("127.0.0.1", kStandInPort, std::to_string(i)));
        if (i % 64 == 63) {
            std::this_thread::sleep_for(1ms);  // within the socket's buffer
        }
    }
    ASSERT_TRUE(participant.waitFor(kCount));
    sent = true;
    churn.join();
    const std::vector<vexatest::FakeParticipant::Datagram> all = participant.datagrams();
    ASSERT_EQ(all.size(), static_cast<size_t>(kCount));
    int outOfOrder = 0;
    for (int i = 0; i < kCount; ++i) {
        outOfOrder += all[static_cast<size_t>(i)].bytes == std::to_string(i) ? 0 : 1;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(participant.mostInside(), 1);
}

// A waiter never waits for a receive buffer: with none free (the only one is inside the
// participant with another socket's read thread) it leaves the datagram it was woken for to the
// socket's read thread, which the kernel did not wake for it, and that thread reads it once a
// buffer is back.
TEST_F(StandIn, AWaiterWithoutABufferLeavesTheDatagramToTheReadThread) {
    start("TRANSPORT.NUMBER_OF_BUFFERS = 1\n");
    participant.close();
    std::thread::id waiterId;
    {
        Waiter waiter([&] { return participant.count() >= 2; });
        waiterId = waiter.id();
        ASSERT_TRUE(waitUntil([&] { return waiter.asleep(); }));
        // A socket added now is not in the sleeping waiter's set: its read thread takes the
        // "held" datagram and the pool's only buffer into the participant.
        RTPS::Locator_t holding = udpLocator("127.0.0.1", kStandInPort + 1);
        ASSERT_NE(transport->addReceiver(&holding), nullptr);
        ASSERT_TRUE(peer.sendTo("127.0.0.1", kStandInPort + 1, "held"));
        ASSERT_TRUE(participant.waitHeld());
        ASSERT_TRUE(peer.sendTo("127.0.0.1", kStandInPort, "after"));
        std::this_thread::sleep_for(20ms);
        participant.open();
        ASSERT_TRUE(participant.waitFor(2, 5s)) << "the datagram stayed in its socket";
    }
    const std::vector<vexatest::FakeParticipant::Datagram> all = participant.datagrams();
    EXPECT_EQ(all[0].bytes, "held");
    EXPECT_EQ(all[1].bytes, "after");
    EXPECT_NE(all[1].thread, waiterId);
}

// A waiter may still hold a receiver's socket in its epoll set when the transport goes: it
// reads nothing more through it and is not held, and the next sleep lists the sockets afresh.
TEST_F(StandIn, ASocketOutlivingItsReceiverReadsNothing) {
    start();
    std::vector<std::shared_ptr<RTPS::StandInSocket>> sockets;
    const uint32_t listed = RTPS::standInSockets(sockets);
    ASSERT_EQ(sockets.size(), 1u);
    transport.reset();
    EXPECT_NE(RTPS::standInGeneration(), listed);
    EXPECT_FALSE(sockets[0]->takeQueued());
    sockets[0]->queueReadThreadLast();
    std::vector<std::shared_ptr<RTPS::StandInSocket>> now;
    RTPS::standInSockets(now);
    EXPECT_TRUE(now.empty());
}

}  // namespace

namespace {

// Moves the calling thread to `cpu`; false when it may not run there.
bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 && sched_getcpu() == cpu;
}

}  // namespace

// While a stream runs a waiter leaves it to a read thread that reads on the waiter's core, and
// reads it itself when that thread reads on another: filed there, every sample would cross to
// the waiter's core.
TEST(StandInStream, AWaiterLeavesAStreamOnlyToAReadThreadOnItsOwnCore) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpus.push_back(cpu);
        }
    }
    if (cpus.size() < 2) {
        GTEST_SKIP() << "needs two CPUs";
    }
    std::thread([&] {
        ASSERT_TRUE(pinTo(cpus[0]));
        RTPS::noteReadThreadCore();  // the read thread reads on the first
        // A stream lives a millisecond past its last batch: a host that kept this thread away
        // longer between the two calls is given another try.
        bool here = false;
        for (int attempt = 0; attempt < 100 && !here; ++attempt) {
            RTPS::noteDatagram(4096);
            here = RTPS::streamReadOnThisCore();
        }
        EXPECT_TRUE(here);
        ASSERT_TRUE(pinTo(cpus[1]));
        RTPS::noteDatagram(4096);
        EXPECT_FALSE(RTPS::streamReadOnThisCore());
        // Back on the read thread's core, the stream has ended, and a lone datagram starts none.
        ASSERT_TRUE(pinTo(cpus[0]));
        std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(RTPS::streamReadOnThisCore());
        RTPS::noteDatagram(100);
        EXPECT_FALSE(RTPS::streamReadOnThisCore());
    }).join();
}
