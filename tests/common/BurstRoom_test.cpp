#include "common/BurstRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A table of remote peers as the proxies' tables are: owning pointers in matching order.
std::vector<std::unique_ptr<int>> tableOf(int count) {
    std::vector<std::unique_ptr<int>> t;
    for (int i = 0; i < count; ++i) {
        t.push_back(std::make_unique<int>(i));
    }
    return t;
}

void expectInOrder(std::vector<std::unique_ptr<int>> const& t, std::vector<int> const& want) {
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) {
        ASSERT_NE(t[i], nullptr) << "element " << i << " was lost in the move";
        EXPECT_EQ(*t[i], want[i]);
    }
}

}  // namespace

// A burst of peers that all leave, one at a time, from either end: after each departure the
// table holds at most four times its elements' room (never less than the floor), and what
// stays is intact and in order. The flood's size leaves from the back: from the front each
// departure moves every element behind it, 20 000 of them took 30 s of an unoptimised build.
TEST(BurstRoom, ATableABurstGrewShrinksAsThePeersLeave) {
    struct Case {
        char const* name;
        int burst;
        bool fromFront;
    };
    Case const cases[] = {{"1000 leaving newest first", 1000, false},
                          {"1000 leaving oldest first", 1000, true},
                          {"20000 leaving newest first", 20000, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = tableOf(c.burst);
        std::vector<int> want(static_cast<size_t>(c.burst));
        for (int i = 0; i < c.burst; ++i) {
            want[static_cast<size_t>(i)] = i;
        }
        while (!table.empty()) {
            if (c.fromFront) {
                table.erase(table.begin());
                want.erase(want.begin());
            } else {
                table.pop_back();
                want.pop_back();
            }
            vexa::giveBackBurstRoom(table);
            ASSERT_LE(table.capacity(), std::max<size_t>(16, 4 * table.size()))
                << "with " << table.size() << " left";
        }
        EXPECT_LE(table.capacity(), 16u);
        expectInOrder(table, want);
    }
}

// What stays after part of a burst left is moved, not copied or dropped.
TEST(BurstRoom, ThePeersThatStayAreKeptInOrder) {
    auto table = tableOf(1024);
    table.erase(table.begin() + 3, table.end());
    vexa::giveBackBurstRoom(table);
    EXPECT_LE(table.capacity(), 16u);
    expectInOrder(table, {0, 1, 2});
}

// A table that goes up and down by one around its size keeps its block: halving waits until
// three quarters of the room are empty, and then leaves room for twice what stays.
TEST(BurstRoom, ATableThatStaysAboutItsSizeKeepsItsBlock) {
    auto table = tableOf(100);
    table.erase(table.begin() + 20, table.end());
    vexa::giveBackBurstRoom(table);
    size_t const room = table.capacity();
    EXPECT_GE(room, 40u);
    auto const* block = table.data();
    for (int round = 0; round < 50; ++round) {
        table.pop_back();
        vexa::giveBackBurstRoom(table);
        table.push_back(std::make_unique<int>(round));
        vexa::giveBackBurstRoom(table);
        ASSERT_EQ(table.data(), block) << "round " << round;
    }
    EXPECT_EQ(table.capacity(), room);
}
