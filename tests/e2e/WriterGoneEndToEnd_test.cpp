#include <gtest/gtest.h>

#include "EndToEndFixture.h"

// Two processes on loopback (the test binary runs in the isolation launcher): a reliable
// KEEP_ALL writer writes one sample and waits until the reader has it (so the reader knows the
// writer), then writes a burst back to back and goes at once: its writer is closed, or its whole
// participant. Writes that close together form a stream whose last changes wait for the writer's
// task; the writer must send them before it goes, and the reader gets every sample in order.

namespace {

using namespace e2e;

constexpr int32_t BURST = 40;

enum class Goes { Writer, Participant };

int publisherProcess(Goes goes) {
    return apiChild("publisher", [goes]() -> int {
        ReadingWriter side(reliable(2), keepAll());
        if (!side.waitForReader()) {
            return NO_MATCH;
        }
        Sensors::Reading r = reading(8, "writer gone");
        for (int32_t n = 1; n <= BURST; ++n) {
            Sensors::Value v;
            v.pressure(n);
            r.value(v);
            side.writer.write(r);
            if (n == 1 && !side.waitForAcknowledgments()) {
                return ACK_TIMED_OUT;
            }
        }
        if (goes == Goes::Writer) {
            side.writer.close();
        } else {
            side.participant.close();
        }
        return vexatest::CHILD_PASS;
    });
}

int subscriberProcess() {
    return apiChild("subscriber", []() -> int {
        ReadingReader side(reliable(1), keepAll());
        return side.takeNumbered(BURST, inOrder);
    });
}

}  // namespace

// The last changes of the burst never left: the writer's stop removed its task unsent, and the
// reader waited for them in vain.
TEST(WriterGoneEndToEnd, AWriterThatGoesRightAfterABurstSendsAllOfIt) {
    expectBothPass(subscriberProcess, [] { return publisherProcess(Goes::Writer); });
}

TEST(WriterGoneEndToEnd, AParticipantThatClosesRightAfterABurstSendsAllOfIt) {
    expectBothPass(subscriberProcess, [] { return publisherProcess(Goes::Participant); });
}
