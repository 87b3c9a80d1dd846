#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "EndToEndFixture.h"

// Two processes on loopback (the test binary runs in the isolation launcher): a reliable
// KEEP_ALL writer whose only reader is best-effort writes ten samples back to back. The reader
// gets all ten, and the writer's wait for acknowledgements returns at once, since no reader
// acknowledges. The subscriber says on a topic of its own when it has matched the writer, so
// that nothing is written before the best-effort reader knows where it comes from.

namespace {

using namespace e2e;

constexpr int32_t BEST_EFFORT_SAMPLES = 10;
constexpr int32_t ACK_WAIT_SECONDS = 5;

dds::core::policy::Reliability bestEffort() {
    return dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::BEST_EFFORT,
                                          dds::core::Duration(0, 0));
}

int bestEffortPublisherProcess() {
    return apiChild("publisher", []() -> int {
        ReadingWriter side(reliable(2), keepAll());
        dds::topic::Topic<Sensors::Reading> readyTopic(side.participant, "Ready");
        dds::sub::Subscriber subscriber(side.participant);
        dds::sub::DataReader<Sensors::Reading> ready(
            subscriber, readyTopic,
            withPolicies(subscriber.default_datareader_qos(), reliable(1), keepAll()));
        if (!side.waitForReader()) {
            return NO_MATCH;
        }
        dds::sub::cond::ReadCondition arrived(ready, dds::sub::status::DataState::any());
        dds::core::cond::WaitSet waitset;
        waitset += arrived;
        try {
            waitset.wait(dds::core::Duration(WAIT_SECONDS, 0));
        } catch (dds::core::TimeoutError const&) {
            std::fprintf(stderr, "publisher: the subscriber never said it was ready\n");
            return NO_MATCH;
        }
        Sensors::Reading r = reading(4, "best effort");
        int const written =
            side.writeNumbered(r, BEST_EFFORT_SAMPLES, std::chrono::milliseconds(0));
        if (written != vexatest::CHILD_PASS) {
            return written;
        }
        try {
            side.writer.wait_for_acknowledgments(dds::core::Duration(ACK_WAIT_SECONDS, 0));
        } catch (dds::core::TimeoutError const& e) {
            std::fprintf(stderr, "publisher: no reliable reader, yet %s\n", e.what());
            return ACK_TIMED_OUT;
        }
        // Stays until the subscriber has gone, so that nothing is lost to the writer's end.
        if (!side.waitForReadersGone()) {
            return NO_MATCH;
        }
        return vexatest::CHILD_PASS;
    });
}

int bestEffortSubscriberProcess() {
    return apiChild("subscriber", []() -> int {
        ReadingReader side(bestEffort(), keepAll());
        dds::topic::Topic<Sensors::Reading> readyTopic(side.participant, "Ready");
        dds::pub::Publisher publisher(side.participant);
        dds::pub::DataWriter<Sensors::Reading> ready(
            publisher, readyTopic,
            withPolicies(publisher.default_datawriter_qos(), reliable(1), keepAll()));
        if (!side.waitForWriter() ||
            !waitForMatch(
                ready, dds::core::status::StatusMask::publication_matched(),
                [&ready] { return ready.publication_matched_status().current_count(); },
                "subscriber: the publisher's ready reader did not match")) {
            return NO_MATCH;
        }
        ready.write(reading(1, "ready"));
        return side.takeNumbered(BEST_EFFORT_SAMPLES, inOrder);
    });
}

}  // namespace

// The reader got the first two to four samples and never the rest, and the wait for
// acknowledgements timed out.
TEST(BestEffortReaderEndToEnd, AReliableWritersBurstReachesABestEffortReaderWhole) {
    expectBothPass(bestEffortSubscriberProcess, bestEffortPublisherProcess);
}
