#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ReaderHarness.h"
#include "common/Sanitizers.h"
#include "rtps/participant/ParticipantImpl.h"

// Many participants of the engine in one process over the real transport on loopback, finding
// each other through their own announcements: what they cost in descriptors.

using namespace reader_test;

namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++n;
        }
        closedir(dir);
    }
    return n;
}

}  // namespace

// Each participant sends to every other one: with a socket per destination the descriptors
// grew with the square of the participants (40 held about 1 650; now about 170). Under
// ThreadSanitizer 40 take over a minute to find each other on two busy cores; 16 held 298 with
// the square, and the bound is per participant.
TEST(ManyParticipants, DescriptorsGrowWithTheParticipantsNotTheirSquare) {
    constexpr size_t COUNT = vexatest::UNDER_TSAN ? 16 : 40;
    constexpr int MOST_DESCRIPTORS = 10 * static_cast<int>(COUNT);
    ScratchDir dir(
        "BUSINESS.SPDP_ANNOUNCE_PERIOD = 3600000\nBUSINESS.PARTICIPANT_LEASE_DURATION = 3600000\n");
    std::vector<std::unique_ptr<RecordingCommunicationObject>> comms;
    std::vector<std::unique_ptr<RTPS::ParticipantImpl>> participants;
    for (size_t i = 0; i < COUNT; ++i) {
        vexa::dds::ParticipantBuiltinTopicData data;
        uint8_t prefix[12] = {0x5A, 0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 0, uint8_t(i + 1)};
        std::memcpy(data.key.value, prefix, sizeof prefix);
        comms.push_back(std::make_unique<RecordingCommunicationObject>());
        participants.push_back(
            std::make_unique<RTPS::ParticipantImpl>(comms.back().get(), 0, &data, 0, false));
    }
    for (auto& p : participants) {
        p->start();
    }
    // Every one has heard every other one: each sends to all the others by now.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto allHeard = [&] {
        for (auto& c : comms) {
            if (c->announcedCount() < COUNT - 1) {
                return false;
            }
        }
        return true;
    };
    while (!allHeard() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(allHeard());
    EXPECT_LE(openDescriptors(), MOST_DESCRIPTORS);
}
