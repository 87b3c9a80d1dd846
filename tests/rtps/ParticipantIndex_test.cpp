#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "BindRace.h"
#include "HostCounter.h"
#include "LoggedLines.h"
#include "ParticipantFakes.h"
#include "common/os/Os.h"
#include "rtps/participant/CreateParticipant.h"
#include "rtps/participant/HostWideParticipantIndex.h"
#include "rtps/participant/Participant.h"
#include "rtps/participant/PortMapping.h"

// Participants of the engine over the real transport and the host's own counter (the launcher
// gives every test a /dev/shm of its own): the index of a live participant is never handed out
// again, and its unicast ports are never bound twice.

using namespace participant_test;

namespace {

// UDP sockets of this network bound to the port, on any address.
int socketsOnPort(uint32_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        n += local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 ? 1 : 0;
    }
    return n;
}

class ParticipantIndex : public ::testing::Test {
protected:
    std::unique_ptr<RTPS::Participant> make() {
        return std::unique_ptr<RTPS::Participant>(
            RTPS::createParticipant(nullptr, &m_comm, 0, &m_data, 0, false));
    }
    static unsigned indexOf(std::unique_ptr<RTPS::Participant> const& p) {
        return p->getConfig().hostWideIndex();
    }

    ScratchDir m_dir;
    NullCommunicationObject m_comm;
    vexa::dds::ParticipantBuiltinTopicData m_data = ownData();
};

}  // namespace

// The case in one process: the counter has gone round to a live participant's index;
// the next participant takes another, and the live one's port is still bound once, by itself.
TEST_F(ParticipantIndex, ALiveParticipantsIndexIsNotHandedOutAgain) {
    auto first = make();
    const unsigned index = indexOf(first);
    const uint32_t port = RTPS::metatrafficUnicastPort(0, index);
    ASSERT_EQ(socketsOnPort(port), 1);
    ASSERT_TRUE(setHostCounter(RTPS::HOST_WIDE_PARTICIPANT_ID, static_cast<uint8_t>(index)));
    auto second = make();
    EXPECT_EQ(indexOf(second), (index + 1) % 120);
    EXPECT_EQ(socketsOnPort(port), 1);
    EXPECT_EQ(socketsOnPort(second->getConfig().metatrafficUnicastPort()), 1);

    // Given back when the participant goes.
    first.reset();
    EXPECT_EQ(socketsOnPort(port), 0);
    ASSERT_TRUE(setHostCounter(RTPS::HOST_WIDE_PARTICIPANT_ID, static_cast<uint8_t>(index)));
    EXPECT_EQ(indexOf(make()), index);
}

// Another process binds the port of the index chosen before the participant does: the
// participant is made on the next free index, with a warning, and the port stays the other's.
TEST_F(ParticipantIndex, APortTakenAfterTheChoiceMovesToAnotherIndex) {
    ASSERT_TRUE(loadEngineTexts());
    LogCapture log;
    const int warned = loggedLines("Порт участника занят другим процессом после выбора индекса");
    ASSERT_TRUE(setHostCounter(RTPS::HOST_WIDE_PARTICIPANT_ID, 7));
    const uint32_t port = RTPS::metatrafficUnicastPort(0, 7);
    vexatest::g_bindRacePort = port;
    std::unique_ptr<RTPS::Participant> p;
    try {
        p = make();
    } catch (std::exception const& e) {
        ADD_FAILURE() << e.what();
    }
    vexatest::g_bindRacePort = 0;
    const int rival = vexatest::g_bindRaceSocket.exchange(-1);
    ASSERT_GE(rival, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(indexOf(p), 8u);
    EXPECT_EQ(socketsOnPort(port), 1);
    EXPECT_EQ(loggedLines("Порт участника занят другим процессом после выбора индекса"),
              warned + 1);
    ::close(rival);
}
