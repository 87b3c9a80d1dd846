#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtps/writer/StreamBatch.h"

using RTPS::StreamBatch;

namespace {

constexpr uint64_t kGap = StreamBatch::kGapMks;
constexpr uint64_t kHold = StreamBatch::kHoldMks;

// One write: stored `after` µs past the previous event (a store, or the end of the writing
// thread's send); when it sends, the send takes `sendTakes` µs.
struct Write {
    uint64_t after;
    uint64_t sendTakes;
    bool sendsNow;
};

struct Case {
    char const* what;
    std::vector<Write> writes;
};

}  // namespace

// Which writes the writing thread sends at once: a lone write, a full or old batch; the gap to
// the next write counts from the end of the writing thread's own send.
TEST(StreamBatchTest, WhichWritesLeaveAtOnce) {
    const Case cases[] = {
        {"requests and replies, each answered a round trip later",
         {{0, 5, true}, {4 * kGap, 5, true}, {4 * kGap, 5, true}}},
        {"a stream whose lone first write took long to send goes on as a stream",
         {{0, 3 * kGap, true}, {1, 0, false}, {1, 0, false}}},
        {"after a lone write's slow send, a write a round trip later is lone again",
         {{0, 3 * kGap, true}, {2 * kGap, 0, true}}},
        {"a stream paused by less than the hold time resumes",
         {{0, 1, true}, {1, 0, false}, {kHold - 1, 0, false}}},
        {"a stream paused for the hold time ends; the write after it is lone",
         {{0, 1, true}, {1, 0, false}, {kHold, 1, true}}},
        {"paced writes right after a burst are lone again from the second",
         {{0, 1, true}, {1, 0, false}, {3 * kGap, 0, false}, {3 * kGap, 1, true}}},
    };
    for (Case const& c : cases) {
        StreamBatch batch;
        uint64_t now = 1000;
        size_t i = 0;
        for (Write const& w : c.writes) {
            now += w.after;
            EXPECT_EQ(batch.sendsNow(now), w.sendsNow) << c.what << ", write " << i;
            if (w.sendsNow) {
                now += w.sendTakes;
                batch.sent(now);
            }
            ++i;
        }
    }
}

// A stream's batch leaves once it holds kMaxChanges, in one send.
TEST(StreamBatchTest, AFullBatchLeaves) {
    StreamBatch batch;
    uint64_t now = 1000;
    EXPECT_TRUE(batch.sendsNow(now));  // lone
    batch.sent(now);
    uint32_t held = 0;
    while (!batch.sendsNow(++now)) {
        ++held;
        ASSERT_LT(held, StreamBatch::kMaxChanges);
    }
    EXPECT_EQ(held + 1, StreamBatch::kMaxChanges);
}
