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

// The writing thread's own work is no pause of the stream (to many readers its send alone
// outlasts the gap between writes). After a stream's batch the stream goes on from the send's
// end, and a pause after it shorter than the hold time makes no lone write. After a lone write
// of a writer that reaches several readers, a write begun right after the lone one returned
// joins a stream, however long the writer's work before storing it: its thread writes in a loop
// and need not lose its core. A reply to a request comes later than that, and is lone however
// long the request took; so is every write of a writer that reaches one reader.
TEST(StreamBatchTest, AStreamGoesOnFromTheEndOfTheWritingThreadsOwnWork) {
    constexpr uint64_t kAfter = StreamBatch::kAfterLoneMks;
    struct Case {
        char const* what;
        bool fanOut;     // the writer reaches several readers
        bool stream;     // a full batch leaves before the send; else a lone write
        uint64_t after;  // the next write begins this long after the last one returned
        bool leavesAtOnce;
        uint64_t pause;  // and the write after that one, this long after it
        bool thenAtOnce;
    };
    const Case cases[] = {
        {"a full batch's send, a write right after it", false, true, 1, false, 3 * kGap, false},
        {"a full batch's send, a write a while after it", false, true, 3 * kGap, false, 1, false},
        {"a fan-out's lone write, a write begun right after it", true, false, kAfter - 1, false, 1,
         false},
        {"a fan-out's lone write, one begun a reply's time after it", true, false, kAfter, true,
         3 * kGap, true},
        {"a fan-out's lone write, one begun a round trip after it", true, false, 3 * kGap, true,
         3 * kGap, true},
        {"one reader's lone write, a write begun right after it", false, false, 1, true, 3 * kGap,
         true},
    };
    for (Case const& c : cases) {
        StreamBatch batch;
        // A thread that waits between its writes: no write stays in the stream for a lost core.
        uint64_t waits = 0;
        // A write begun at `begun` and stored (after the writer's own work) at `now`.
        auto sendsNow = [&](uint64_t now, uint64_t begun) {
            g_waits = OsThreadWaits{1, ++waits, 0};
            return c.fanOut ? batch.sendsNow(now, &fakeWaits, begun) : batch.sendsNow(now);
        };
        uint64_t now = 1000;
        EXPECT_TRUE(sendsNow(now, now)) << c.what;  // lone
        if (c.stream) {
            for (++now; !sendsNow(now, now); ++now) {
            }
        }
        now += 3 * kGap;  // the send
        batch.sent(now);
        batch.returned(now);
        uint64_t const begun = now + c.after;
        // After a lone write, the writer's own work before it stores the change.
        now = begun + (c.stream ? 0 : 3 * kGap);
        EXPECT_EQ(sendsNow(now, begun), c.leavesAtOnce) << c.what;
        if (c.leavesAtOnce) {
            now += 3 * kGap;
            batch.sent(now);
            batch.returned(now);
        }
        now += c.pause;
        EXPECT_EQ(sendsNow(now, now), c.thenAtOnce) << c.what << ", the write after";
    }
}
