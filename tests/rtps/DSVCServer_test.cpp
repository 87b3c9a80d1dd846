/*
 * Runs a real DSVCServer and talks to its port through raw peers, so a test sees both sides: what
 * happens to the peer's connection and which upcalls reach the participant. A RecordingParticipant
 * logs those upcalls; they arrive asynchronously, so tests wait for an expected count, or pause
 * before asserting that nothing more came. One rule runs through the tests: the end of a
 * connection is reported only if its INIT was.
 */
#include "rtps/dsvc/DSVCServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DsvcPeers.h"
#include "rtps/dsvc/DSVCMessage.h"

namespace {

using namespace RTPS;
using namespace dsvc_test;

constexpr uint16_t SERVER_BASE_PORT = 7399;

// The 300 ms init wait must exceed the pauses a test makes inside one INIT, yet stay well below
// the time allowed for a close.
DSVCTimings quickServer() {
    DSVCTimings t;
    t.waitSliceMs = 200;
    t.initWaitMs = 300;
    return t;
}

class DSVCServerTest : public ::testing::Test {
protected:
    void start(unsigned domain = 0, DSVCTimings const& timings = quickServer()) {
        participant.reset(new RecordingParticipant(domain));
        server.reset(new DSVCServer(participant.get(), SERVER_BASE_PORT, timings));
        ASSERT_TRUE(server->init());
    }
    // Also runs after a failed ASSERT. It may be a second stop, or follow a refused init, and the
    // server has to bear both.
    void TearDown() override {
        if (server) {
            server->stop();
        }
    }
    std::unique_ptr<RecordingParticipant> participant;
    // Declared after the participant so that it is destroyed first, as it was given a raw pointer
    // to it.
    std::unique_ptr<DSVCServer> server;
};

TEST_F(DSVCServerTest, ListensOnBasePortPlusDomain) {
    start(3);
    EXPECT_EQ(server->getPort(), 7402);
    RawPeer peer = RawPeer::connectTo(7402);
    peer.send(buildDsvcInit(guid(1)));
    ASSERT_TRUE(participant->log.waitFor(1));
    EXPECT_EQ(participant->log.calls()[0].socket >= 0, true);
}

// 65500 + 100 is 65600, which leaves 64 once 65536 is taken off. That is below 1024 and still
// accepted, so the lower limit applies to the base port, not to the sum.
TEST_F(DSVCServerTest, PortSumWrapsInSixteenBits) {
    participant.reset(new RecordingParticipant(100));
    server.reset(new DSVCServer(participant.get(), 65500, quickServer()));
    ASSERT_TRUE(server->init());
    EXPECT_EQ(server->getPort(), 64);
}

TEST_F(DSVCServerTest, BasePortBelow1024IsRefused) {
    participant.reset(new RecordingParticipant(0));
    server.reset(new DSVCServer(participant.get(), 1023, quickServer()));
    EXPECT_FALSE(server->init());
}

TEST_F(DSVCServerTest, InitSplitAcrossSegmentsIsAssembledAndReported) {
    start();
    RawPeer peer = RawPeer::connectTo(server->getPort());
    std::vector<uint8_t> const init = buildDsvcInit(guid(7));
    // The first piece is just the length field; the second ends five bytes past the 12 bytes of
    // length and tag. The pauses keep TCP from joining the pieces, and their 100 ms in all stay
    // within the init wait.
    peer.send(std::vector<uint8_t>(init.begin(), init.begin() + 4));
    std::this_thread::sleep_for(50ms);
    peer.send(std::vector<uint8_t>(init.begin() + 4, init.begin() + 17));
    std::this_thread::sleep_for(50ms);
    peer.send(std::vector<uint8_t>(init.begin() + 17, init.end()));
    ASSERT_TRUE(participant->log.waitFor(1));
    Upcall const up = participant->log.calls()[0];
    EXPECT_EQ(up.tag, DSVC_TAG_INIT);
    GUID_t reader{};
    ASSERT_TRUE(parseDsvcInit(up.body.data(), up.body.size(), reader));
    EXPECT_EQ(reader, guid(7));
}

// A repeated INIT, an INIT of the wrong size and an unknown tag are skipped without ending the
// connection. Both odd frames state their true length, 12 + 21 = 33 and 12 + 0 = 12, so the stream
// stays in step and the STOP behind them is still found.
TEST_F(DSVCServerTest, OnlyTheFirstInitOfAConnectionCountsAndStopEndsIt) {
    start();
    RawPeer peer = RawPeer::connectTo(server->getPort());
    peer.send(buildDsvcInit(guid(1)));
    peer.send(buildDsvcInit(guid(2)));
    peer.send(frame(33, DSVC_TAG_INIT, std::vector<uint8_t>(21, 0)));  // wrong size
    peer.send(frame(12, 0x0102030405060708ULL));                       // unknown tag
    peer.send(buildDsvcEmpty(DSVC_TAG_STOP));
    EXPECT_TRUE(peer.closedWithin(2000ms));
    ASSERT_TRUE(participant->log.waitFor(2));
    std::vector<Upcall> const calls = participant->log.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tag, DSVC_TAG_INIT);
    EXPECT_EQ(calls[1].tag, DSVC_TAG_STOP);
    EXPECT_EQ(calls[1].socket, calls[0].socket);
}

TEST_F(DSVCServerTest, StopBeforeInitClosesWithoutReport) {
    start();
    RawPeer peer = RawPeer::connectTo(server->getPort());
    peer.send(buildDsvcEmpty(DSVC_TAG_STOP));
    EXPECT_TRUE(peer.closedWithin(2000ms));
    EXPECT_TRUE(participant->log.calls().empty());
}

TEST_F(DSVCServerTest, ConnectionWithoutInitIsClosedAfterTheInitWait) {
    start();
    RawPeer peer = RawPeer::connectTo(server->getPort());
    // The clock starts after the connect, when the server may already be counting its 300 ms,
    // hence the lower bound of 250.
    auto const begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.closedWithin(3000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 250ms);
    peer.send(buildDsvcInit(guid(1)));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(participant->log.calls().empty());
}

// At its cap (two here) a new connection first closes the oldest one that has not said which
// reader it serves; a reader's connection is never closed for it, so when both are readers the
// new one is closed instead, before anything it sends is reported.
TEST_F(DSVCServerTest, AtTheCapAnIdleConnectionMakesRoomAndReadersAreKept) {
    struct Case {
        char const* name;
        bool secondIsReader;
    } const cases[] = {
        {"a reader and an idle peer: the idle one goes", false},
        {"two readers: the newcomer goes", true},
    };
    DSVCTimings patient = quickServer();
    patient.initWaitMs = 30000;  // nothing is closed for its silence within the test
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        participant.reset(new RecordingParticipant(0));
        server.reset(new DSVCServer(participant.get(), SERVER_BASE_PORT, patient, 2));
        ASSERT_TRUE(server->init());
        RawPeer first = RawPeer::connectTo(server->getPort());
        first.send(buildDsvcInit(guid(1)));
        // The server must know this peer as a reader before another connects, or it would itself
        // be the idle one to close.
        ASSERT_TRUE(participant->log.waitFor(1));
        RawPeer second = RawPeer::connectTo(server->getPort());
        if (c.secondIsReader) {
            second.send(buildDsvcInit(guid(2)));
            ASSERT_TRUE(participant->log.waitFor(2));
        } else {
            std::this_thread::sleep_for(200ms);  // accepted, and silent
        }
        RawPeer third = RawPeer::connectTo(server->getPort());
        if (c.secondIsReader) {
            EXPECT_TRUE(third.closedWithin(2000ms));
            third.send(buildDsvcInit(guid(3)));
            EXPECT_FALSE(second.closedWithin(300ms));
        } else {
            EXPECT_TRUE(second.closedWithin(2000ms));
            third.send(buildDsvcInit(guid(3)));
            ASSERT_TRUE(participant->log.waitFor(2));
            EXPECT_FALSE(third.closedWithin(300ms));
        }
        EXPECT_FALSE(first.closedWithin(100ms));
        std::this_thread::sleep_for(100ms);
        std::vector<Upcall> const calls = participant->log.calls();
        // Two either way: readers 1 and 2, or 1 and 3. The idle connection that made room adds no
        // STOP, having sent no INIT.
        ASSERT_EQ(calls.size(), 2u);
        GUID_t reader{};
        ASSERT_TRUE(parseDsvcInit(calls[1].body.data(), calls[1].body.size(), reader));
        EXPECT_EQ(reader, c.secondIsReader ? guid(2) : guid(3));
        // The next round replaces the participant before the server, so this server must be done
        // with it by then.
        server->stop();
    }
}

// A length counts the whole message, so 0 and 5 cannot even cover the 12 bytes of length and tag.
TEST_F(DSVCServerTest, MalformedLengthsEndTheConnection) {
    struct Case {
        char const* name;
        uint32_t length;
        bool initFirst;
    } const cases[] = {
        {"zero after INIT", 0, true},
        {"five after INIT", 5, true},
        {"2^31 after INIT", 0x80000000u, true},
        {"zero before INIT", 0, false},
        {"2^31 before INIT", 0x80000000u, false},
    };
    start();
    for (auto const& c : cases) {
        RawPeer peer = RawPeer::connectTo(server->getPort());
        // The log runs on through all rows, so each counts from where the last one ended: the rows
        // with an INIT add two reports each, giving 2, 4 and 6, and the other two leave it at 6.
        size_t const before = participant->log.calls().size();
        if (c.initFirst) {
            peer.send(buildDsvcInit(guid(9)));
            ASSERT_TRUE(participant->log.waitFor(before + 1)) << c.name;
        }
        std::vector<uint8_t> bad(12, 0xEE);
        std::memcpy(bad.data(), &c.length, 4);
        peer.send(bad);
        EXPECT_TRUE(peer.closedWithin(2000ms)) << c.name;
        if (c.initFirst) {
            ASSERT_TRUE(participant->log.waitFor(before + 2)) << c.name;
            EXPECT_EQ(participant->log.calls().back().tag, DSVC_TAG_STOP) << c.name;
        } else {
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(participant->log.calls().size(), before) << c.name;
        }
    }
}

TEST_F(DSVCServerTest, StopEndsConnectionsAtOnceAndReportsThemOnce) {
    DSVCTimings slow;  // the link's own slices: stop must not wait them out
    start(0, slow);
    RawPeer a = RawPeer::connectTo(server->getPort());
    RawPeer b = RawPeer::connectTo(server->getPort());
    a.send(buildDsvcInit(guid(1)));
    ASSERT_TRUE(participant->log.waitFor(1));
    auto const begin = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
    // Counted without waiting, so stop may return only once the reports are made. One is due,
    // since only the first peer sent an INIT.
    EXPECT_EQ(participant->log.count(DSVC_TAG_STOP), 1u);
    EXPECT_TRUE(a.closedWithin(1000ms));
    EXPECT_TRUE(b.closedWithin(1000ms));
}

TEST_F(DSVCServerTest, ARestartedServerBindsThePortAtOnce) {
    start();
    uint16_t const port = server->getPort();
    {
        RawPeer peer = RawPeer::connectTo(port);
        peer.send(buildDsvcInit(guid(1)));
        ASSERT_TRUE(participant->log.waitFor(1));
        server->stop();  // the server closes first: its end of the connection waits in TIME_WAIT
        EXPECT_TRUE(peer.closedWithin(1000ms));
    }
    // The new server is built before the old one is destroyed, so it is the stop above that frees
    // the port. Without address reuse, the bind could be refused while TIME_WAIT lasts.
    server.reset(new DSVCServer(participant.get(), SERVER_BASE_PORT, quickServer()));
    EXPECT_TRUE(server->init());
    EXPECT_EQ(server->getPort(), port);
}

}  // namespace
