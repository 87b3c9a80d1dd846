#include "rtps/history/NodeArena.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace RTPS;

namespace {

struct Held {
    uint8_t* p;
    size_t size;
};

// No two held blocks share a byte, and every held block still holds what its holder wrote.
void expectDisjointAndIntact(std::vector<Held> const& held) {
    std::map<uintptr_t, size_t> spans;
    for (Held const& h : held) {
        spans[reinterpret_cast<uintptr_t>(h.p)] = h.size;
        for (size_t i = 0; i < h.size; ++i) {
            ASSERT_EQ(h.p[i], static_cast<uint8_t>(h.size)) << "a block was handed out twice";
        }
    }
    uintptr_t end = 0;
    for (auto const& s : spans) {
        EXPECT_GE(s.first, end) << "held blocks overlap";
        end = s.first + s.second;
    }
}

}  // namespace

// Blocks of several sizes taken, given back and taken again, as the indexes of a history that
// grows and shrinks do: a block goes to one holder at a time, and only for its own size.
TEST(NodeArena, ABlockServesOneHolderAtATimeAndOnlyItsSize) {
    struct Case {
        char const* name;
        std::vector<size_t> sizes;  // taken in turn, round after round
        size_t perRound;
        size_t rounds;
    };
    const Case cases[] = {
        {"one size", {40}, 200, 3},
        {"two sizes interleaved", {24, 64}, 200, 4},
        {"many sizes", {16, 24, 40, 48, 64, 72}, 300, 3},
        {"more given back than is kept", {32, 96}, 4 * NodeArena::KEPT_PER_SIZE + 100, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        NodeArena arena;
        const size_t perRound = c.perRound;
        std::vector<Held> held;
        for (size_t round = 0; round < c.rounds; ++round) {
            for (size_t i = 0; i < perRound; ++i) {
                const size_t size = c.sizes[i % c.sizes.size()];
                auto* p = static_cast<uint8_t*>(arena.take(size));
                std::memset(p, static_cast<int>(size), size);
                held.push_back(Held{p, size});
            }
            expectDisjointAndIntact(held);
            // Every other block goes back; the rest stay held into the next round.
            std::vector<Held> kept;
            for (size_t i = 0; i < held.size(); ++i) {
                if (i % 2 == 0) {
                    arena.give(held[i].p, held[i].size);
                } else {
                    kept.push_back(held[i]);
                }
            }
            held.swap(kept);
        }
        expectDisjointAndIntact(held);
        for (Held const& h : held) {
            arena.give(h.p, h.size);
        }
    }
}

// A history that a burst filled and that empties again keeps few of the burst's nodes: the rest
// go back to the heap instead of staying spread over the pages the burst took.
TEST(NodeArena, AnEmptiedHistoryKeepsFewOfItsNodes) {
    struct Case {
        char const* name;
        size_t taken;
        size_t givenBack;
        size_t keptAtMost;
        size_t roomAtMost;  // the room for kept blocks goes with them
    };
    const Case cases[] = {
        {"a burst emptied", 1000, 1000, NodeArena::KEPT_MIN, 4 * NodeArena::KEPT_MIN},
        {"a burst halved", 1000, 500, 500, NodeArena::KEPT_PER_SIZE},
        {"a short history", 10, 10, 10, 4 * NodeArena::KEPT_MIN},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        NodeArena arena;
        std::vector<void*> held;
        for (size_t i = 0; i < c.taken; ++i) {
            held.push_back(arena.take(48));
        }
        for (size_t i = 0; i < c.givenBack; ++i) {
            arena.give(held.back(), 48);
            held.pop_back();
        }
        EXPECT_LE(arena.kept(), c.keptAtMost);
        EXPECT_LE(arena.room(), c.roomAtMost);
        for (void* p : held) {
            arena.give(p, 48);
        }
    }
}

// A user stream's history empties with an acknowledgement or a take and fills again with the
// next changes, many times a second: each fill is served by the nodes the last swing gave back,
// not by the heap, also where two of its indexes take nodes of one size for each change, and
// where the stream's sample limit was raised above the default.
TEST(NodeArena, AStreamsSwingIsServedByTheNodesItGaveBack) {
    struct Case {
        size_t swing;
        size_t nodesPerChange;
        size_t sampleLimit;  // 0: none set
    };
    const Case cases[] = {
        {40, 1, 0}, {200, 1, 0}, {1024, 1, 0}, {1024, 2, 1024}, {10000, 2, 10000}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swing << " changes of " << c.nodesPerChange);
        const size_t nodes = c.swing * c.nodesPerChange;
        NodeArena arena;
        arena.keepSwing(c.sampleLimit);
        std::vector<void*> held;
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < nodes; ++i) {
                held.push_back(arena.take(24));
            }
            EXPECT_EQ(arena.kept(), 0u) << "round " << round;
            for (void* p : held) {
                arena.give(p, 24);
            }
            held.clear();
            EXPECT_EQ(arena.kept(), nodes) << "round " << round;
        }
    }
}

// A deque used as a queue, as a writer's record of one reader is: entries added at the back
// and dropped at the front, a swing at a time. Once a swing has run, a swing no longer than it
// takes nothing from the heap (the blocks the last one freed serve it), and what went in comes
// out in order. A swing longer than the default keep holds only if the arena was told of it.
TEST(NodeArena, AQueuesSwingIsServedByTheBlocksItFreed) {
    struct Entry {
        uint64_t value;
        uint8_t rest[56];
    };
    struct Case {
        char const* name;
        size_t peak;   // the first swing
        size_t swing;  // the next ones
        bool keepSwing;
    };
    const Case cases[] = {
        {"short swings", 100, 60, false},
        {"swings of the default sample limit", 1024, 960, true},
        {"swings of a raised sample limit", 10000, 9000, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        NodeArena arena;
        if (c.keepSwing) {
            arena.keepSwing();
        }
        std::deque<Entry, BlockAllocator<Entry>> queue{BlockAllocator<Entry>(&arena)};
        uint64_t in = 0;
        uint64_t out = 0;
        // Heap bytes in use that the swing's filling added.
        auto swing = [&](size_t n) {
            size_t const before = mallinfo2().uordblks;
            for (size_t i = 0; i < n; ++i) {
                queue.push_back(Entry{in++, {}});
            }
            size_t const after = mallinfo2().uordblks;
            bool inOrder = true;
            while (!queue.empty()) {
                inOrder = inOrder && queue.front().value == out++;
                queue.pop_front();
            }
            EXPECT_TRUE(inOrder) << "the queue lost its order";
            return after > before ? after - before : 0;
        };
        swing(c.peak);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            EXPECT_EQ(swing(c.swing), 0u) << "the heap served part of the swing";
        }
    }
}
