#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>

#include "EndToEndFixture.h"

// One process makes and deletes participants many times, as an application that reconnects
// does: each round a participant with a topic, a publisher and a reliable writer, and one with a
// subscriber and a reader of the topic (a participant's own writer and reader do not match), a
// few samples written, acknowledged and taken, then everything let go. What a deleted participant
// held must be given back when the last handle goes: with nothing else alive no collector thread
// runs to free it later, so the heap in use after many rounds stays where it was after the first
// few (a participant kept is well over a hundred KiB: dozens of rounds would add megabytes).

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (its interface header is not installed everywhere).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace e2e;

constexpr int WARM_ROUNDS = 4;
constexpr int ROUNDS = 40;
constexpr int32_t SAMPLES = 10;
// Far below what the rounds would keep if a participant stayed, far above the heap's own drift.
constexpr size_t SLACK_BYTES = 1024 * 1024;

enum ChurnExit : int { GREW = 40 };

size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator is not the C library's: mallinfo2 says 0 there.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

int oneRound() {
    ReadingReader subscribing(reliable(1), keepAll());
    ReadingWriter publishing(reliable(1), keepAll());
    if (!publishing.waitForReader()) {
        return NO_MATCH;
    }
    Sensors::Reading r = reading(3, "churn");
    int const written = publishing.writeNumbered(r, SAMPLES, std::chrono::milliseconds(0));
    if (written != vexatest::CHILD_PASS) {
        return written;
    }
    if (!publishing.waitForAcknowledgments()) {
        return ACK_TIMED_OUT;
    }
    return subscribing.takeNumbered(SAMPLES, inOrder);
}

int churnProcess() {
    return apiChild("churn", []() -> int {
        size_t warm = 0;
        for (int round = 1; round <= ROUNDS; ++round) {
            int const verdict = oneRound();
            if (verdict != vexatest::CHILD_PASS) {
                std::fprintf(stderr, "churn: round %d ended with %d\n", round, verdict);
                return verdict;
            }
            if (round == WARM_ROUNDS) {
                warm = heapInUse();
            }
        }
        size_t const last = heapInUse();
        std::fprintf(stderr, "churn: heap in use %zu B after %d rounds, %zu B after %d\n", warm,
                     WARM_ROUNDS, last, ROUNDS);
        return last > warm + SLACK_BYTES ? GREW : vexatest::CHILD_PASS;
    });
}

}  // namespace

TEST(ParticipantChurnEndToEnd, DeletedParticipantsGiveTheirMemoryBack) {
    pid_t const child = vexatest::startChild(churnProcess);
    ASSERT_GT(child, 0);
    EXPECT_EQ(vexatest::exitCodeOf(child), vexatest::CHILD_PASS);
}
