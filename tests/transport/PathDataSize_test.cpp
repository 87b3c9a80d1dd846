#include <gtest/gtest.h>

#include <memory>

#include "FakeParticipant.h"
#include "LoopbackSetup.h"
#include "transport/RTPSDataTransportImpl.h"

namespace {

using RTPS::RTPSDataTransportImpl;
using vexatest::setLoopbackMtu;
using vexatest::udpLocator;

// A sender knows what its destination's route carries whole: the MTU of the interface the
// datagrams leave through less the IP and UDP headers, for a unicast address and for a group
// sent to through the configured multicast interface.
TEST(PathDataSize, SendersTakeTheirRoutesMtu) {
    struct Case {
        int mtu;
        int expected;
    } const cases[] = {{65536, 65507}, {1500, 1472}, {9000, 8972}};  // the kernel says 65535
    vexatest::writeTrellisConfig("TRANSPORT.MULTICAST_INTERFACE = 127.0.0.1\n");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mtu);
        ASSERT_TRUE(setLoopbackMtu(c.mtu));
        vexatest::FakeParticipant participant;
        RTPSDataTransportImpl transport(&participant);
        ASSERT_TRUE(transport.init());
        RTPS::Locator_t unicast = udpLocator("127.0.0.1", 7430);
        RTPS::Locator_t group = udpLocator("239.255.0.1", 7431);
        RTPS::RTPSSender* toUnicast = transport.addSender(&unicast, RTPS::TRANSPORT_PRIORITY_LOW);
        RTPS::RTPSSender* toGroup = transport.addSender(&group, RTPS::TRANSPORT_PRIORITY_LOW);
        ASSERT_NE(toUnicast, nullptr);
        ASSERT_NE(toGroup, nullptr);
        EXPECT_EQ(toUnicast->getPathDataSize(), c.expected);
        EXPECT_EQ(toGroup->getPathDataSize(), c.expected);
    }
    EXPECT_TRUE(setLoopbackMtu(65536));
}

}  // namespace
