#include "rtps/wire/GapData.h"

#include <gtest/gtest.h>

#include <initializer_list>

using RTPS::GapData;
using RTPS::SequenceNumber_t;

namespace {

GapData gap(SequenceNumber_t start, SequenceNumber_t base, uint32_t numBits,
            std::initializer_list<uint32_t> set) {
    GapData g;
    g.gapStart = start;
    g.gapList.bitmapBase = base;
    g.gapList.numBits = numBits;
    for (uint32_t i : set) {
        g.gapList.set(i);
    }
    return g;
}

}  // namespace

// The end of what a GAP gives up tells a loading reader how far its servers must go: one short
// and the last number given up is lost to it.
TEST(GapData, LastGivenUpTable) {
    struct Case {
        char const* name;
        GapData gap;
        SequenceNumber_t last;
    } const cases[] = {
        {"a range, no list", gap({0, 1}, {0, 340}, 0, {}), {0, 339}},
        {"a range and an empty list", gap({0, 5}, {0, 9}, 32, {}), {0, 8}},
        {"a range and listed numbers", gap({0, 5}, {0, 9}, 32, {0, 3}), {0, 12}},
        {"listed numbers only", gap({0, 9}, {0, 9}, 8, {2}), {0, 11}},
        {"the list's base alone", gap({0, 9}, {0, 9}, 1, {0}), {0, 9}},
        {"a number in the set's last word", gap({0, 1}, {0, 1}, 256, {255}), {0, 256}},
        {"a range across the high word", gap({0, 0xFFFFFFF0}, {1, 0}, 0, {}), {0, 0xFFFFFFFF}},
        {"nothing", gap({0, 9}, {0, 9}, 8, {}), RTPS::SEQUENCENUMBER_NULL},
        {"a base of 1 and no list", gap({0, 1}, {0, 1}, 0, {}), RTPS::SEQUENCENUMBER_NULL},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastGivenUp(c.gap), c.last);
    }
}
