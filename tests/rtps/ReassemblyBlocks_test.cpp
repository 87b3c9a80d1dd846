#include "rtps/history/ReassemblyBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rtps/history/CacheChange.h"

#if defined(__SANITIZE_ADDRESS__)
#define REASSEMBLY_TEST_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REASSEMBLY_TEST_FROM_HEAP 1
#endif
#endif

using RTPS::CacheChange;
using RTPS::FragmentVerdict;
using RTPS::ReassemblyBlocks;

namespace {

#if defined(REASSEMBLY_TEST_FROM_HEAP)
constexpr bool kBlocksPooled = false;  // every block from the heap, so that misuse stays visible
#else
constexpr bool kBlocksPooled = true;
#endif

std::vector<uint8_t> blocksPattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 13 + seed);
    }
    return v;
}

RTPS::GUID_t blocksWriter() {
    RTPS::GUID_t g{};
    g.guidPrefix[0] = 0x5B;
    g.entityId = {{0, 0, 2}, 0x02};
    return g;
}

}  // namespace

// A reassembly's block comes back with the last sample's bytes in it. The next sample, smaller,
// in fragments out of order and some kept as pieces before the block is taken, must read as
// itself alone: its length, not the block's, and none of the old bytes.
TEST(ReassemblyBlocks, AReusedBlockCarriesNoStaleBytesIntoTheNextSample) {
    ReassemblyBlocks::releaseIdle();
    constexpr uint32_t kFragment = 1000;
    constexpr uint32_t kCap = 1u << 20;
    std::vector<uint8_t> const first(61000, 0xAA);
    void const* firstBlock = nullptr;
    {
        CacheChange c(blocksWriter(), nullptr);
        for (uint32_t f = 1; f <= 61; ++f) {
            ASSERT_EQ(c.addFragmentData(61000, kFragment, f, 1, first.data() + (f - 1) * kFragment,
                                        kFragment, kCap),
                      FragmentVerdict::Accepted);
        }
        ASSERT_EQ(c.sampleInfo.length, 61000u);
        firstBlock = c.sampleInfo.data;
    }
    // 58 500 bytes: the last fragment short; the first ones held as pieces until a quarter came.
    std::vector<uint8_t> const second = blocksPattern(58500, 7);
    struct Run {
        uint32_t first, count;
    };
    Run const runs[] = {{59, 1}, {3, 4}, {1, 1}, {30, 29}, {2, 1}, {7, 23}};
    CacheChange c(blocksWriter(), nullptr);
    for (Run r : runs) {
        uint32_t const offset = (r.first - 1) * kFragment;
        uint32_t const length = std::min<uint32_t>(r.count * kFragment, 58500 - offset);
        ASSERT_EQ(c.addFragmentData(58500, kFragment, r.first, r.count, second.data() + offset,
                                    length, kCap),
                  FragmentVerdict::Accepted)
            << r.first;
    }
    ASSERT_TRUE(c.allFragmentPresent());
    if (kBlocksPooled) {
        EXPECT_EQ(c.sampleInfo.data, firstBlock);  // the same block, handed out again
    }
    ASSERT_EQ(c.sampleInfo.length, second.size());
    EXPECT_EQ(std::memcmp(c.sampleInfo.data, second.data(), second.size()), 0);
}

// Which blocks wait to be handed out again, and for which samples.
TEST(ReassemblyBlocks, ABlockIsHandedOutAgainOnlyToASampleItFits) {
    if (!kBlocksPooled) {
        GTEST_SKIP() << "every block comes from the heap under AddressSanitizer";
    }
    struct Case {
        char const* name;
        size_t given;  // a block taken for this size, then given back
        size_t next;   // the size taken next
        bool same;     // the given block is the one handed out
    } const cases[] = {
        {"the same size", 65536, 65536, true},
        {"a little smaller, on the same pages", 70000, 66000, true},
        {"half of it still", 131072, 65536, true},
        {"less than half: not pinned by a small sample", 131072, 65535, false},
        {"larger than the block", 65536, 65537, false},
        {"above the largest kept", ReassemblyBlocks::LARGEST_KEPT + 1,
         ReassemblyBlocks::LARGEST_KEPT + 1, false},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        ReassemblyBlocks::releaseIdle();
        void const* given = nullptr;
        {
            ReassemblyBlocks::Block b = ReassemblyBlocks::Block::take(k.given);
            ASSERT_GE(b.capacity(), k.given);
            given = b.data();
        }
        // One too large to keep went back to the heap, which may hand out its address again.
        bool const kept = k.given <= ReassemblyBlocks::LARGEST_KEPT;
        EXPECT_EQ(ReassemblyBlocks::idleBlocks(), kept ? 1u : 0u);
        ReassemblyBlocks::Block next = ReassemblyBlocks::Block::take(k.next);
        ASSERT_GE(next.capacity(), k.next);
        if (kept) {
            EXPECT_EQ(next.data() == given, k.same);
        }
    }
    ReassemblyBlocks::releaseIdle();
}

// However many blocks come back at once (a history of large samples taken together), what waits
// stays within KEPT_BYTES, and the last ones given back are those kept.
TEST(ReassemblyBlocks, WhatWaitsStaysWithinTheCap) {
    if (!kBlocksPooled) {
        GTEST_SKIP() << "every block comes from the heap under AddressSanitizer";
    }
    ReassemblyBlocks::releaseIdle();
    std::vector<ReassemblyBlocks::Block> held;
    size_t const count = 3 * ReassemblyBlocks::KEPT_BYTES / 65536;
    for (size_t i = 0; i < count; ++i) {
        held.push_back(ReassemblyBlocks::Block::take(i % 2 == 0 ? 65536 : 200000));
    }
    void const* last = held.back().data();
    for (ReassemblyBlocks::Block& b : held) {
        b.reset();
        EXPECT_LE(ReassemblyBlocks::idleBytes(), ReassemblyBlocks::KEPT_BYTES);
    }
    EXPECT_GT(ReassemblyBlocks::idleBytes(), ReassemblyBlocks::KEPT_BYTES / 2);
    ReassemblyBlocks::Block again = ReassemblyBlocks::Block::take(200000);
    EXPECT_EQ(again.data(), last);
    again.reset();
    ReassemblyBlocks::releaseIdle();
    EXPECT_EQ(ReassemblyBlocks::idleBlocks(), 0u);
    EXPECT_EQ(ReassemblyBlocks::idleBytes(), 0u);
}
