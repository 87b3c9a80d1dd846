#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "LastLeavingRace.h"
#include "rtps/writer/BusyCount.h"

using RTPS::BusyCount;
using RTPS::BusyScope;

TEST(BusyCount, WaitingReturnsOnceTheLastThreadLeavesAndAgainAfterNewWork) {
    BusyCount count;
    EXPECT_FALSE(count.busy());
    count.waitIdle();  // nobody inside: at once
    for (int pass = 0; pass < 2; ++pass) {
        auto scope = std::make_unique<BusyScope>(count);
        count.enter();
        EXPECT_TRUE(count.busy());
        auto waiter = std::async(std::launch::async, [&] { count.waitIdle(); });
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout)
            << "pass " << pass;
        count.leave();
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout)
            << "pass " << pass;
        scope.reset();
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "pass " << pass;
        EXPECT_FALSE(count.busy());
    }
}

// The last thread may leave just as the owner starts to wait, or while it waits: the owner must
// neither miss that nor return before the leaving thread is done with the count, which the
// owner destroys at once.
TEST(BusyCount, AnOwnerNeverMissesTheLastLeavingBesideIt) {
    raceLastLeaving<BusyCount>(
        8000,
        [](int inside) {
            auto* count = new BusyCount;
            for (int i = 0; i < inside; ++i) {
                count->enter();
            }
            return count;
        },
        [](BusyCount* count) { count->leave(); },
        [](BusyCount* count) {
            count->waitIdle();
            delete count;
        });
}
