#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtps/writer/StreamBatch.h"

using RTPS::StreamBatch;
using vexa::OsThreadWaits;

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

// The writing thread's send of a stream's batch is its own work, not a pause of the stream (to
// many readers it outlasts the gap between writes): the stream goes on from the send's end, and
// a pause after it shorter than the hold time makes no lone write. A lone write's send moves
// nothing: the reply to a request is lone however long the request took to leave.
TEST(StreamBatchTest, AStreamGoesOnFromTheEndOfItsBatchesSend) {
    struct Case {
        char const* what;
        bool stream;  // a full batch leaves before the send; else a lone write
        bool leavesAtOnce;
    };
    for (Case const& c : {Case{"after a full batch's send", true, false},
                          Case{"after a lone write's send", false, true}}) {
        StreamBatch batch;
        uint64_t now = 1000;
        EXPECT_TRUE(batch.sendsNow(now)) << c.what;  // lone
        if (c.stream) {
            while (!batch.sendsNow(++now)) {
            }
        }
        now += 3 * kGap;
        batch.sent(now);
        EXPECT_EQ(batch.sendsNow(now + 1), c.leavesAtOnce) << c.what << ", right after the send";
        now += 1 + 3 * kGap;
        EXPECT_EQ(batch.sendsNow(now), c.leavesAtOnce) << c.what << ", after a short pause";
    }
}

namespace {

// What the writing thread's waits are when the batch looks.
OsThreadWaits g_waits;

OsThreadWaits fakeWaits() {
    return g_waits;
}

// One write of a writer that reaches several readers: `after` µs past the one before, by
// `thread`, whose waits and lost cores stand at `waits` and `lost`.
struct FanOutWrite {
    uint64_t after;
    uintptr_t thread;
    uint64_t waits;
    uint64_t lost;
    bool sendsNow;
};

struct FanOutCase {
    char const* what;
    std::vector<FanOutWrite> writes;
};

}  // namespace

// A writer that reaches several readers: a write that would be lone, though within the hold
// time, stays in the stream when its thread lost its core and never waited since such a write
// before; one that waited, one that kept its core (a polling requester), one after the hold
// time and another thread's are lone.
TEST(StreamBatchTest, AFanOutsWriteWhoseThreadOnlyLostItsCoreStaysInTheStream) {
    const FanOutCase cases[] = {
        {"a thread that lost its core between writes keeps its stream",
         {{0, 1, 5, 0, true},
          {1, 1, 5, 0, false},
          {3 * kGap, 1, 5, 1, false},
          {3 * kGap, 1, 5, 2, false},
          {3 * kGap, 1, 5, 3, false}}},
        {"a stream's write after the hold time is lone and counts for the next one",
         {{0, 1, 5, 0, true},
          {1, 1, 5, 0, false},
          {kHold, 1, 5, 1, true},
          {3 * kGap, 1, 5, 2, false}}},
        {"a requester that polls for its replies keeps its core: each is lone",
         {{0, 1, 5, 0, true}, {3 * kGap, 1, 5, 0, true}, {3 * kGap, 1, 5, 0, true}}},
        {"a burst's thread that goes on polling, keeping its core, writes lone ones",
         {{0, 1, 5, 0, true},
          {1, 1, 5, 0, false},
          {3 * kGap, 1, 5, 0, false},
          {3 * kGap, 1, 5, 0, true}}},
        {"requests and replies: the thread waited for each reply",
         {{0, 1, 5, 0, true},
          {3 * kGap, 1, 6, 1, true},
          {3 * kGap, 1, 7, 2, true},
          {3 * kGap, 1, 8, 3, true}}},
        {"a thread that slept between writes of a burst",
         {{0, 1, 5, 0, true},
          {1, 1, 5, 0, false},
          {3 * kGap, 1, 5, 1, false},
          {3 * kGap, 1, 6, 2, true}}},
        {"past the hold time a write is lone however often its thread lost its core",
         {{0, 1, 5, 0, true},
          {1, 1, 5, 0, false},
          {3 * kGap, 1, 5, 1, false},
          {kHold, 1, 5, 2, true}}},
        {"another thread's write is lone",
         {{0, 1, 5, 0, true}, {3 * kGap, 2, 5, 1, true}, {3 * kGap, 1, 5, 2, true}}},
        {"a thread the kernel does not tell of is lone",
         {{0, 0, 0, 0, true}, {3 * kGap, 0, 0, 0, true}, {3 * kGap, 0, 0, 0, true}}},
    };
    for (FanOutCase const& c : cases) {
        StreamBatch batch;
        uint64_t now = 1000;
        size_t i = 0;
        for (FanOutWrite const& w : c.writes) {
            now += w.after;
            g_waits = OsThreadWaits{w.thread, w.waits, w.lost};
            EXPECT_EQ(batch.sendsNow(now, &fakeWaits), w.sendsNow) << c.what << ", write " << i;
            ++i;
        }
    }
}
