/*
 * Exercises the transport object from creation to destruction: which locators it accepts, when it
 * shares or opens sockets, and what it gives back when senders are removed. Receivers and senders
 * can be added only after a successful init, so most tests use a fixture that has done it, while
 * those that need another configuration or no init build their own transport. Real sockets are
 * opened, mostly on loopback, and results are read from returned pointers, exception types and the
 * process's count of open descriptors. That count covers the whole process, so tests compare it
 * with a baseline taken shortly before instead of with a fixed number.
 */
#include "transport/RTPSDataTransportImpl.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "FakeParticipant.h"
#include "LoopbackSetup.h"
#include "rtps/io/TransportErrors.h"

namespace {

using namespace std::chrono_literals;
using RTPS::Locator_t;
using RTPS::RTPSDataTransportImpl;
using vexatest::udpLocator;

// Each test gets a fresh transport with the default test configuration. The file is written before
// the transport is created, and a failed init in SetUp keeps the test body from running.
class TransportObject : public ::testing::Test {
protected:
    void SetUp() override {
        vexatest::writeTrellisConfig();
        transport.reset(new RTPSDataTransportImpl(&participant));
        ASSERT_TRUE(transport->init());
    }
    // Declared before the transport so that it is destroyed after it: the transport was given a
    // pointer to this participant.
    vexatest::FakeParticipant participant;
    std::unique_ptr<RTPSDataTransportImpl> transport;
};

// Runs the destruction on another thread; false when it has not finished in time.
bool destroyedWithin(RTPS::RTPSDataTransport* transport, std::chrono::seconds limit) {
    // Shared with the thread because on a timeout this function returns first, and the thread may
    // still set the promise later.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([transport, done] {
        delete transport;
        done->set_value();
    }).detach();
    // The thread is detached and this future comes from a promise, so neither blocks on leaving; a
    // destructor that hangs becomes a false result and not a hung test run.
    return finished.wait_for(limit) == std::future_status::ready;
}

// The locator is one an initialised transport accepts, so the GeneralAddingError comes from the
// missing init and not from the address. The maximum data size is available before init, whereas a
// send buffer is not and comes back as null.
TEST(TransportLifecycle, GetTransportGivesAnUninitialisedTransport) {
    vexatest::FakeParticipant participant;
    std::unique_ptr<RTPS::RTPSDataTransport> transport(RTPS::getTransport(&participant));
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->getMaxDataSize(), 65507);
    EXPECT_EQ(transport->getTransportBuffer(), nullptr);
    Locator_t locator = udpLocator("127.0.0.1", 7411);
    EXPECT_THROW(transport->addReceiver(&locator), RTPS::GeneralAddingError);
    EXPECT_THROW(transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW),
                 RTPS::GeneralAddingError);
}

// Two states are covered: init never called, and init called but refused because the participant
// is null. In both the destructor must return without waiting for work that was never started.
TEST(TransportLifecycle, DestroyingWithoutASuccessfulInitIsQuick) {
    vexatest::writeTrellisConfig();
    RTPS::RTPSDataTransport* neverInitialised = RTPS::getTransport(nullptr);
    EXPECT_TRUE(destroyedWithin(neverInitialised, 5s));

    RTPS::RTPSDataTransport* failedInit = RTPS::getTransport(nullptr);
    EXPECT_FALSE(failedInit->init());
    EXPECT_TRUE(destroyedWithin(failedInit, 5s));
}

TEST_F(TransportObject, RefusesLocatorsItCannotServe) {
    // The ports lie just outside the usable range of 1 to 65535, one on each side. The other
    // entries have a valid port, so the kind or the unspecified address is what gets them refused.
    const Locator_t cases[] = {
        udpLocator("127.0.0.1", 7411, RTPS::LOCATOR_KIND_INVALID),
        udpLocator("127.0.0.1", 7411, RTPS::LOCATOR_KIND_UDPv6),
        udpLocator("127.0.0.1", 0),
        udpLocator("127.0.0.1", 65536),
        udpLocator("0.0.0.0", 7411),
    };
    for (Locator_t locator : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << locator.kind << " port " << locator.port);
        EXPECT_THROW(transport->addReceiver(&locator), RTPS::WrongLocator);
        EXPECT_THROW(transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW),
                     RTPS::WrongLocator);
    }
    EXPECT_THROW(transport->addReceiver(nullptr), RTPS::WrongLocator);
    EXPECT_THROW(transport->addSender(nullptr, RTPS::TRANSPORT_PRIORITY_LOW), RTPS::WrongLocator);
}

// A receive socket that cannot be set up says which system call failed and its error, so that
// a participant refused for it can tell its user why.
TEST_F(TransportObject, AReceiverThatCannotOpenSaysWhy) {
    struct Case {
        char const* name;
        char const* address;
        bool outOfDescriptors;  // the process may open no more descriptors
        char const* call;
        int error;
    };
    // The two failures sit at different steps: with no descriptor left the socket is never
    // created, while with a foreign address it is created and then cannot be bound.
    Case const cases[] = {
        {"address not on this host", "192.0.2.1", false, "bind", EADDRNOTAVAIL},
        {"out of descriptors", "127.0.0.1", true, "socket", EMFILE},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Locator_t locator = udpLocator(c.address, 7419);
        rlimit saved{};
        if (c.outOfDescriptors) {
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
            // dup returns the lowest free number, and the soft limit is one above the highest
            // number allowed. If dup gives 7, then 0 to 6 are all in use and a limit of 7 permits
            // nothing further, so the next socket call fails with EMFILE.
            int const lowestFree = ::dup(0);
            ASSERT_GE(lowestFree, 0);
            ::close(lowestFree);
            rlimit tight = saved;
            tight.rlim_cur = rlim_t(lowestFree);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        }
        // Stays empty when nothing is thrown, in which case both searches below fail.
        std::string reason;
        try {
            transport->addReceiver(&locator);
        } catch (RTPS::WrongLocator const& e) {
            reason = e.what();
        }
        // The limit holds for the whole process, so it is restored before any check, whatever
        // addReceiver did.
        if (c.outOfDescriptors) {
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        }
        EXPECT_NE(reason.find(c.call), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::strerror(c.error)), std::string::npos) << reason;
    }
}

TEST_F(TransportObject, SameReceiverLocatorOpensOneSocket) {
    Locator_t locator = udpLocator("127.0.0.1", 7411);
    RTPS::RTPSReceiver* first = transport->addReceiver(&locator);
    // Counted after the first receiver exists, so an equal count later means the second request
    // opened nothing.
    const int descriptors = vexatest::openDescriptors();
    EXPECT_EQ(transport->addReceiver(&locator), first);
    EXPECT_EQ(vexatest::openDescriptors(), descriptors);

    Locator_t otherPort = udpLocator("127.0.0.1", 7412);
    // The address is the same here; a different port alone is enough for a separate receiver.
    EXPECT_NE(transport->addReceiver(&otherPort), first);
}

// A unicast receive socket holds its port alone: it is refused a port another socket holds
// (even one that allows sharing), and nothing else can bind its port while it lives, not even
// the receiver of another participant. A group's port is shared by every participant.
TEST_F(TransportObject, UnicastReceiversHoldTheirPortAlone) {
    struct Case {
        const char* name;
        const char* address;
        const char* otherAddress;
        bool otherFirst;    // the other socket was there before the receiver
        bool otherIsPlain;  // a plain socket allowing sharing, else another transport's receiver
        bool shared;        // both stay bound
    };
    const Case cases[] = {
        {"plain socket before, same address", "127.0.0.1", "127.0.0.1", true, true, false},
        {"plain socket before, every address", "127.0.0.1", "0.0.0.0", true, true, false},
        {"plain socket after", "127.0.0.1", "127.0.0.1", false, true, false},
        {"another participant's receiver after", "127.0.0.1", "127.0.0.1", false, false, false},
        {"another participant's group receiver", "239.255.0.1", "239.255.0.1", false, false, true},
    };
    uint32_t port = 7440;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's transport keeps the receivers of earlier cases open, so each case moves to
        // its own port, 7441 for the first and 7445 for the fifth.
        ++port;
        std::unique_ptr<vexatest::PlainSocket> plain;
        if (c.otherFirst) {
            plain.reset(new vexatest::PlainSocket(c.otherAddress, static_cast<uint16_t>(port)));
            ASSERT_TRUE(plain->bound);
        }
        Locator_t locator = udpLocator(c.address, port);
        std::string refused;
        try {
            transport->addReceiver(&locator);
        } catch (RTPS::PortInUse const& e) {
            refused = e.what();
        }
        // The receiver was refused, so there is nothing for a second socket to compete with and
        // the rest of the case does not apply.
        if (c.otherFirst) {
            EXPECT_NE(refused.find(std::strerror(EADDRINUSE)), std::string::npos) << refused;
            continue;
        }
        // From here on the receiver holds the port, which the attempts below depend on.
        ASSERT_EQ(refused, "");
        bool otherBound = false;
        if (c.otherIsPlain) {
            plain.reset(new vexatest::PlainSocket(c.otherAddress, static_cast<uint16_t>(port)));
            otherBound = plain->bound;
        } else {
            // The other participant and its transport live only in this block, so the outcome is
            // kept in otherBound, which outlasts them.
            vexatest::FakeParticipant otherParticipant;
            RTPSDataTransportImpl other(&otherParticipant);
            ASSERT_TRUE(other.init());
            Locator_t otherLocator = udpLocator(c.otherAddress, port);
            // PortInUse is the expected refusal and leaves otherBound false; an exception of
            // another type is not caught and fails the test.
            try {
                otherBound = other.addReceiver(&otherLocator) != nullptr;
            } catch (RTPS::PortInUse const&) {
            }
        }
        EXPECT_EQ(otherBound, c.shared);
    }
}

// A sender is found by its destination, not by the priority asked for: the second call, with HIGH,
// returns the same object and leaves its level at LOW. The cast to the implementation type is
// needed to read that level.
TEST_F(TransportObject, ExistingSenderKeepsItsFirstLevel) {
    Locator_t locator = udpLocator("127.0.0.1", 7411);
    auto* first = dynamic_cast<RTPS::RTPSSenderImpl*>(
        transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_HIGH), first);
    EXPECT_EQ(first->getLevel(), RTPS::TRANSPORT_PRIORITY_LOW);
}

// A sender the engine gives back closes its descriptor (the last unicast one the shared socket)
// and is forgotten; the destination gets a new one when it is asked for again.
TEST_F(TransportObject, RemovedSenderClosesItsDescriptor) {
    // Both baselines are taken before any sender is added, so the checks after removal show that
    // descriptors and list entries return to where they started.
    const int descriptors = vexatest::openDescriptors();
    const size_t senders = transport->senderCount();
    std::vector<RTPS::RTPSSender*> added;
    for (uint32_t port = 7420; port < 7430; ++port) {
        Locator_t locator = udpLocator("127.0.0.1", port);
        added.push_back(transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW));
        ASSERT_NE(added.back(), nullptr);
    }
    // Unicast destinations share one socket; a group has its own.
    EXPECT_EQ(vexatest::openDescriptors(), descriptors + 1);
    // Two groups add two descriptors, taking the count from one above the baseline to three above
    // it, although the port is one already used for unicast.
    for (char const* group : {"239.255.0.1", "239.255.0.2"}) {
        Locator_t locator = udpLocator(group, 7420);
        added.push_back(transport->addSender(&locator, RTPS::TRANSPORT_PRIORITY_LOW));
        ASSERT_NE(added.back(), nullptr);
    }
    EXPECT_EQ(vexatest::openDescriptors(), descriptors + 3);
    for (RTPS::RTPSSender* sender : added) {
        transport->removeSender(sender);
    }
    // Null is accepted and changes nothing, as the two counts below confirm.
    transport->removeSender(nullptr);
    EXPECT_EQ(vexatest::openDescriptors(), descriptors);
    EXPECT_EQ(transport->senderCount(), senders);

    // This destination was served before, but the shared unicast socket closed with its last
    // sender, so the new sender opens it again and the count goes up by one.
    Locator_t again = udpLocator("127.0.0.1", 7420);
    EXPECT_NE(transport->addSender(&again, RTPS::TRANSPORT_PRIORITY_LOW), nullptr);
    EXPECT_EQ(vexatest::openDescriptors(), descriptors + 1);
}

// Locators whose socket cannot be set up: nothing is kept, and asking again fails again rather
// than handing out a deaf receiver.
TEST(TransportFailedReceivers, AreRemovedAndRefused) {
    // In the first case the locator's own address is foreign. In the second the group address is
    // fine and the configured interface is what the host lacks, so the failure comes from joining
    // the group.
    struct Case {
        const char* name;
        const char* config;
        const char* address;
    } const cases[] = {
        {"address of no interface", "", "10.11.12.13"},
        {"group join on a foreign interface", "TRANSPORT.MULTICAST_INTERFACE = 10.11.12.13\n",
         "239.255.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own configuration in place before its transport is created, which is
        // why this test does not use the fixture with its default file.
        vexatest::writeTrellisConfig(c.config);
        vexatest::FakeParticipant participant;
        RTPSDataTransportImpl transport(&participant);
        ASSERT_TRUE(transport.init());
        Locator_t locator = udpLocator(c.address, 7400);
        // The first failure may open the log file; later ones must leave no descriptor behind.
        EXPECT_THROW(transport.addReceiver(&locator), RTPS::WrongLocator);
        const int descriptors = vexatest::openDescriptors();
        // A failed receiver left in the transport's list would be returned here as an existing
        // one, so a second and third throw show that it was dropped.
        EXPECT_THROW(transport.addReceiver(&locator), RTPS::WrongLocator);
        EXPECT_THROW(transport.addReceiver(&locator), RTPS::WrongLocator);
        EXPECT_EQ(vexatest::openDescriptors(), descriptors);
    }
}

// A sender that cannot be set up is reported by a null pointer, unlike a receiver, which throws.
// The foreign interface affects multicast only: the same transport still gives a unicast sender
// afterwards, so one failure does not spoil it for other destinations.
TEST(TransportFailedSenders, MulticastOnAForeignInterfaceGivesNull) {
    vexatest::writeTrellisConfig("TRANSPORT.MULTICAST_INTERFACE = 10.11.12.13\n");
    vexatest::FakeParticipant participant;
    RTPSDataTransportImpl transport(&participant);
    ASSERT_TRUE(transport.init());
    Locator_t group = udpLocator("239.255.0.1", 7400);
    EXPECT_EQ(transport.addSender(&group, RTPS::TRANSPORT_PRIORITY_LOW), nullptr);
    Locator_t unicast = udpLocator("127.0.0.1", 7400);
    EXPECT_NE(transport.addSender(&unicast, RTPS::TRANSPORT_PRIORITY_LOW), nullptr);
}

}  // namespace
