#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "EndToEndFixture.h"

// Two processes on loopback (the test binary runs in the isolation launcher): a reliable
// TRANSIENT_LOCAL KEEP_LAST 1 writer writes 100 instances once, then instance 50 again, so its
// history no longer holds the first sample of instance 50. Only then is the reader made; it
// must get the 100 samples the writer holds, instance 50 with its second value, and never wait
// for the number the writer gave up.

namespace {

using namespace e2e;

constexpr int32_t INSTANCES = 100;
constexpr int32_t REWRITTEN = 50;
constexpr int32_t LAST = INSTANCES + 1;  // the pressure of the second write of REWRITTEN

// The publisher says on it that it has written everything.
int g_written[2] = {-1, -1};

dds::core::policy::Durability transientLocal() {
    return dds::core::policy::Durability(dds::core::policy::DurabilityKind::TRANSIENT_LOCAL);
}

int lateJoinerPublisherProcess() {
    ::close(g_written[0]);
    return apiChild("publisher", []() -> int {
        ReadingWriter side(reliable(2), keepLast(1), transientLocal());
        for (int32_t n = 1; n <= LAST; ++n) {
            Sensors::Reading r = reading(n <= INSTANCES ? n : REWRITTEN, "late joiner");
            Sensors::Value v;
            v.pressure(n);
            r.value(v);
            side.writer.write(r);
        }
        char const done = 1;
        if (::write(g_written[1], &done, 1) != 1) {
            return API_ERROR;
        }
        ::close(g_written[1]);
        // Stays until the late reader has come and gone. It may do both before this thread
        // looks (it takes the held samples in a few milliseconds): a reader that matched at all
        // counts, not one matched now.
        auto const cameAndWent = [&side] {
            auto const s = side.writer.publication_matched_status();
            return s.total_count() > 0 && s.current_count() == 0 ? 1 : 0;
        };
        if (!waitForMatch(side.writer, dds::core::status::StatusMask::publication_matched(),
                          cameAndWent, "publisher: the late reader did not come and go")) {
            return NO_MATCH;
        }
        return vexatest::CHILD_PASS;
    });
}

int lateJoinerSubscriberProcess() {
    return apiChild("subscriber", []() -> int {
        ReadingReader side(reliable(1), keepLast(1), transientLocal());
        std::set<int32_t> instances;
        int const rc = side.takeNumbered(LAST, [&instances](Sensors::Reading const& r,
                                                            int32_t previous) {
            int32_t const n = r.value().pressure();
            int32_t const id = r.id();
            int32_t const expected = n <= INSTANCES ? n : REWRITTEN;
            if (n <= previous || id != expected || (id == REWRITTEN && n != LAST)) {
                std::fprintf(stderr, "subscriber: instance %d with %d after %d\n", id, n, previous);
                return static_cast<int>(OUT_OF_ORDER);
            }
            instances.insert(id);
            return static_cast<int>(vexatest::CHILD_PASS);
        });
        if (rc != vexatest::CHILD_PASS) {
            return rc;
        }
        if (instances.size() != static_cast<size_t>(INSTANCES)) {
            std::fprintf(stderr, "subscriber: %zu instances\n", instances.size());
            return WRONG_INSTANCE;
        }
        return vexatest::CHILD_PASS;
    });
}

}  // namespace

// The late reader got the samples before the first one the writer gave up, and nothing more.
TEST(LateJoinerEndToEnd, ALateReaderGetsEveryInstanceTheWriterHoldsPastItsHoles) {
    ASSERT_EQ(::pipe(g_written), 0);
    pid_t const publisher = vexatest::startChild(lateJoinerPublisherProcess);
    ::close(g_written[1]);
    ASSERT_GT(publisher, 0);
    pollfd p{g_written[0], POLLIN, 0};
    char done = 0;
    bool const written =
        ::poll(&p, 1, WAIT_SECONDS * 1000) == 1 && ::read(g_written[0], &done, 1) == 1;
    ::close(g_written[0]);
    if (!written) {
        ::kill(publisher, SIGKILL);
        vexatest::exitCodeOf(publisher);
        FAIL() << "the publisher did not write";
    }
    pid_t const subscriber = vexatest::startChild(lateJoinerSubscriberProcess);
    ASSERT_GT(subscriber, 0);
    EXPECT_EQ(vexatest::exitCodeOf(subscriber), vexatest::CHILD_PASS);
    EXPECT_EQ(vexatest::exitCodeOf(publisher), vexatest::CHILD_PASS);
}
