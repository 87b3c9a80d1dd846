#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EndToEndFixture.h"

// Two processes on loopback (the test binary runs in the isolation launcher): a reliable
// KEEP_ALL writer writes one sample and waits until the reader has it (so the reader knows the
// writer), then writes a burst back to back and goes at once: its writer is closed, or its whole
// participant. Writes that close together form a stream whose last changes wait for the writer's
// task; the writer must send them before it goes, and the reader gets every sample in order.

namespace {

using namespace e2e;

constexpr int32_t BURST = 40;

enum class Goes { Writer, Publisher, Participant };

int writerGonePublisherProcess(Goes goes) {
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
        } else if (goes == Goes::Publisher) {
            side.publisher.close();
        } else {
            side.participant.close();
        }
        return vexatest::CHILD_PASS;
    });
}

int writerGoneSubscriberProcess() {
    return apiChild("subscriber", []() -> int {
        ReadingReader side(reliable(1), keepAll());
        return side.takeNumbered(BURST, inOrder);
    });
}

// A reader with room for two samples that takes them slowly: the writer has written far more
// than the reader holds when it goes, and must give the reader the time to take it, within its
// blocking time.
int smallSlowSubscriberProcess() {
    return apiChild("subscriber", []() -> int {
        ReadingReader side(reliable(1), keepAll(), dds::core::policy::ResourceLimits(2, 1, 2));
        int const took = side.takeNumbered(BURST, inOrder, [](int32_t) -> int {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return vexatest::CHILD_PASS;
        });
        if (took != vexatest::CHILD_PASS) {
            return took;
        }
        // The writer's removal reaches the reader too.
        return waitForMatch(
                   side.reader, dds::core::status::StatusMask::subscription_matched(),
                   [&side] {
                       return side.reader.subscription_matched_status().current_count() == 0;
                   },
                   "subscriber: the writer's removal never came")
                   ? vexatest::CHILD_PASS
                   : READER_STATUS_LIED;
    });
}

}  // namespace

// The last changes of the burst never left: the writer's stop removed its task unsent, and the
// reader waited for them in vain.
TEST(WriterGoneEndToEnd, AWriterThatGoesRightAfterABurstSendsAllOfIt) {
    expectBothPass(writerGoneSubscriberProcess,
                   [] { return writerGonePublisherProcess(Goes::Writer); });
}

TEST(WriterGoneEndToEnd, AParticipantThatClosesRightAfterABurstSendsAllOfIt) {
    expectBothPass(writerGoneSubscriberProcess,
                   [] { return writerGonePublisherProcess(Goes::Participant); });
}

// The writer went as soon as its last change had left: a reader whose history was full got the
// rest never, its repair requests went to a writer that was gone.
class WriterGoneBeforeASmallReaderTookAll : public testing::TestWithParam<Goes> {};

TEST_P(WriterGoneBeforeASmallReaderTookAll, TheReaderGetsEverySampleWithinTheBlockingTime) {
    static Goes goes;
    goes = GetParam();
    expectBothPass(smallSlowSubscriberProcess, [] { return writerGonePublisherProcess(goes); });
}

INSTANTIATE_TEST_SUITE_P(WriterGoneEndToEnd, WriterGoneBeforeASmallReaderTookAll,
                         testing::Values(Goes::Writer, Goes::Publisher, Goes::Participant),
                         [](testing::TestParamInfo<Goes> const& info) {
                             return info.param == Goes::Writer      ? "WriterClosed"
                                    : info.param == Goes::Publisher ? "PublisherClosed"
                                                                    : "ParticipantClosed";
                         });
