#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtps/writer/StreamBatch.h"

using RTPS::StreamBatch;

namespace {

constexpr uint64_t kGap = StreamBatch::kGapMks;
constexpr uint64_t kHold = StreamBatch::kHoldMks;

// One write, stored `after` µs past the one before.
struct Write {
    uint64_t after;
    bool sendsNow;
};

struct Case {
    char const* what;
    std::vector<Write> writes;
};

}  // namespace

// Which writes the writing thread sends at once: a lone write, a full or old batch. A pause of
// a stream shorter than the hold time does not make the write after it a lone one.
TEST(StreamBatchTest, WhichWritesLeaveAtOnce) {
    const Case cases[] = {
        {"requests and replies, a round trip apart",
         {{0, true}, {4 * kGap, true}, {4 * kGap, true}}},
        {"a stream's close writes wait for their batch",
         {{0, true}, {1, false}, {kGap - 1, false}}},
        {"a stream paused by less than the hold time resumes",
         {{0, true}, {1, false}, {kHold - 1, false}}},
        {"a stream paused for the hold time ends; the write after it is lone",
         {{0, true}, {1, false}, {kHold, true}}},
        {"paced writes right after a burst are lone again from the second",
         {{0, true}, {1, false}, {3 * kGap, false}, {3 * kGap, true}}},
        {"a batch whose first change waited the hold time leaves",
         {{0, true},
          {1, false},
          {kGap - 1, false},
          {kGap - 1, false},
          {kHold - 2 * kGap + 2, true}}},
    };
    for (Case const& c : cases) {
        StreamBatch batch;
        uint64_t now = 1000;
        size_t i = 0;
        for (Write const& w : c.writes) {
            now += w.after;
            EXPECT_EQ(batch.sendsNow(now), w.sendsNow) << c.what << ", write " << i;
            ++i;
        }
    }
}

// A stream's batch leaves once it holds kMaxChanges.
TEST(StreamBatchTest, AFullBatchLeaves) {
    StreamBatch batch;
    uint64_t now = 1000;
    EXPECT_TRUE(batch.sendsNow(now));  // lone
    uint32_t held = 0;
    while (!batch.sendsNow(++now)) {
        ++held;
        ASSERT_LT(held, StreamBatch::kMaxChanges);
    }
    EXPECT_EQ(held + 1, StreamBatch::kMaxChanges);
}
