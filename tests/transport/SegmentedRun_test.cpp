#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeParticipant.h"
#include "LoopbackSetup.h"
#include "transport/RTPSDataTransportImpl.h"

namespace {

using RTPS::RTPSDataTransportImpl;
using RTPS::TransportBuffer;
using vexatest::setLoopbackMtu;
using vexatest::udpLocator;

constexpr uint16_t kRunPort = 7440;

// Datagram i of a run: `length` bytes that tell it from its neighbours.
std::string datagramBytes(unsigned i, unsigned length) {
    std::string bytes(length, '\0');
    for (unsigned k = 0; k < length; ++k) {
        bytes[k] = static_cast<char>('a' + (i * 7 + k) % 26);
    }
    return bytes;
}

// A loopback with an Ethernet MTU bounds the datagrams by its route, as a LAN does, so its
// senders take runs of datagrams in one buffer.
class SegmentedRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(setLoopbackMtu(1500));
        vexatest::writeTrellisConfig();
        transport.reset(new RTPSDataTransportImpl(&participant));
        ASSERT_TRUE(transport->init());
        RTPS::Locator_t locator = udpLocator("127.0.0.1", kRunPort);
        sender = static_cast<RTPS::RTPSSenderImpl*>(
            transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW));
        ASSERT_NE(sender, nullptr);
    }
    void TearDown() override {
        transport.reset();
        EXPECT_TRUE(setLoopbackMtu(65536));
    }

    // Sends each run of the table to a fresh reader; afterwards the transport still cuts runs
    // (`offloaded`), or has gone back to a call per datagram for good.
    void sendEveryRun(bool offloaded);

    // Hands over one buffer holding the datagrams back to back, cut at `segment`.
    void sendRun(const std::vector<std::string>& datagrams, unsigned segment) {
        TransportBuffer* buffer = transport->getTransportBuffer();
        ASSERT_NE(buffer, nullptr);
        unsigned used = 0;
        for (const std::string& d : datagrams) {
            std::memcpy(buffer->data + used, d.data(), d.size());
            used += static_cast<unsigned>(d.size());
        }
        buffer->length = static_cast<uint16_t>(used);
        buffer->segment = static_cast<uint16_t>(segment);
        sender->sendData(buffer, RTPS::TRANSPORT_PRIORITY_LOW);
    }

    vexatest::FakeParticipant participant;
    std::unique_ptr<RTPSDataTransportImpl> transport;
    RTPS::RTPSSenderImpl* sender = nullptr;
};

struct RunCase {
    const char* name;
    unsigned segment;
    unsigned count;
    unsigned lastLength;
};

const RunCase kRuns[] = {
    {"equal datagrams", 1000, 5, 1000},
    {"a shorter last one", 1000, 5, 300},
    {"full datagrams of the route, as many as fit the call", 1472, 44, 1472},
    {"small datagrams, the most segments a call takes", 100, 64, 100},
    {"two of them", 60, 2, 1},
};

// Each datagram of a run arrives as a datagram of its own with its bytes, in order, whether
// the kernel cuts the run or the transport falls back to a call per datagram.
void expectArrivals(vexatest::PlainSocket& reader, const std::vector<std::string>& sent) {
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reader.receive(), sent[i]);
    }
}

std::vector<std::string> runOf(const RunCase& c) {
    std::vector<std::string> datagrams;
    for (unsigned i = 0; i < c.count; ++i) {
        datagrams.push_back(datagramBytes(i, i + 1 == c.count ? c.lastLength : c.segment));
    }
    return datagrams;
}

void SegmentedRun::sendEveryRun(bool offloaded) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        vexatest::PlainSocket reader("127.0.0.1", kRunPort);
        ASSERT_TRUE(reader.bound);
        const std::vector<std::string> sent = runOf(c);
        sendRun(sent, c.segment);
        expectArrivals(reader, sent);
        EXPECT_EQ(transport->segmentOffload(), offloaded);
        if (!offloaded) {
            EXPECT_EQ(sender->getRunLimit(), 1u);
        }
    }
}

TEST_F(SegmentedRun, EveryDatagramOfARunArrivesByItself) {
    EXPECT_EQ(sender->getRunLimit(), 44u);  // 65 507 bytes a call over 1 472
    sendEveryRun(true);
}

// A run that crosses the network as one comes out of the receiving socket whole where a receive
// buffer holds any run: the participant still gets each datagram by itself, with its bytes, in
// order, from fewer buffers than datagrams. Smaller buffers take the datagrams one by one.
TEST_F(SegmentedRun, AReceivedRunReachesTheParticipantADatagramAtATime) {
    struct Case {
        const char* name;
        const char* config;
        bool whole;
    } const cases[] = {
        {"buffers of the largest datagram", "", true},
        {"buffers of 2 000 bytes", "TRANSPORT.BUFFER_SIZE = 2000\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexatest::writeTrellisConfig(c.config);
        vexatest::FakeParticipant receiving;
        RTPSDataTransportImpl readerTransport(&receiving);
        ASSERT_TRUE(readerTransport.init());
        RTPS::Locator_t locator = udpLocator("127.0.0.1", kRunPort);
        ASSERT_NE(readerTransport.addReceiver(&locator), nullptr);
        std::vector<std::string> sent;
        for (const RunCase& run : kRuns) {
            const std::vector<std::string> datagrams = runOf(run);
            sendRun(datagrams, run.segment);
            sent.insert(sent.end(), datagrams.begin(), datagrams.end());
        }
        ASSERT_TRUE(receiving.waitFor(sent.size(), std::chrono::seconds(10)));
        EXPECT_EQ(receiving.payloads(), sent);
        unsigned buffers = 0;
        for (unsigned n : receiving.calls()) {
            buffers += n;
        }
        EXPECT_EQ(buffers < sent.size(), c.whole) << buffers << " buffers";
    }
}

// A socket that sends without UDP checksums cannot have its datagrams cut by the kernel
// (EINVAL): the run goes a datagram at a time, and so does every later one.
TEST_F(SegmentedRun, RefusedOffloadFallsBackToOneCallPerDatagram) {
    const int one = 1;
    ASSERT_EQ(setsockopt(sender->getSocket(), SOL_SOCKET, SO_NO_CHECK, &one, sizeof one), 0);
    sendEveryRun(false);
}

// Loopback's own MTU carries anything the transport composes: no runs there.
TEST(SegmentedRunLimit, OnlyWhereTheRouteBoundsTheDatagram) {
    struct Case {
        int mtu;
        unsigned limit;
    } const cases[] = {{65536, 1}, {1500, 44}, {9000, 7}, {576, 64}};
    vexatest::writeTrellisConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtu);
        ASSERT_TRUE(setLoopbackMtu(c.mtu));
        vexatest::FakeParticipant participant;
        RTPSDataTransportImpl transport(&participant);
        ASSERT_TRUE(transport.init());
        RTPS::Locator_t locator = udpLocator("127.0.0.1", kRunPort);
        RTPS::RTPSSender* sender = transport.addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW);
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(sender->getRunLimit(), c.limit);
    }
    EXPECT_TRUE(setLoopbackMtu(65536));
}

}  // namespace
