#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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
// owner destroys at once. A leaving thread and an owner thread live through all the rounds
// (two threads started per round took a run under ThreadSanitizer past its two minutes on two
// busy cores); each round wakes both from one signal and lets them meet before they go on, so
// that the leaving falls around the wait's start.
TEST(BusyCount, AnOwnerNeverMissesTheLastLeavingBesideIt) {
    constexpr int ROUNDS = 8000;
    // Shared with the owner thread, which is left behind if it never returns.
    struct Rounds {
        std::mutex mutex;
        std::condition_variable changed;
        int started = -1;   // the round both sides may run
        int returned = -1;  // the last round whose owner returned and destroyed the count
        BusyCount* count = nullptr;
        int inside = 0;
        std::atomic<int> arrived{0};         // two a round
        std::atomic<bool> abandoned{false};  // the owner missed a round: nobody meets any more
    };
    auto rounds = std::make_shared<Rounds>();
    // Both sides wait for the round, then meet at `arrived` so that they go on together.
    auto roundOf = [](Rounds& r, int round) {
        std::pair<BusyCount*, int> taken;
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.changed.wait(lock, [&] { return r.started >= round; });
            taken = {r.count, r.inside};
        }
        r.arrived.fetch_add(1);
        // A short spin meets a running partner closely; one not running gets the core.
        for (int spins = 0; r.arrived.load() < 2 * (round + 1) && !r.abandoned.load(); ++spins) {
            if (spins > 100000) {
                std::this_thread::yield();
            }
        }
        return taken;
    };
    std::thread leaving([rounds, roundOf] {
        for (int round = 0; round < ROUNDS && !rounds->abandoned.load(); ++round) {
            auto const [count, inside] = roundOf(*rounds, round);
            if (rounds->abandoned.load()) {
                return;
            }
            for (int i = 0; i < inside; ++i) {
                count->leave();
            }
        }
    });
    std::thread owner([rounds, roundOf] {
        for (int round = 0; round < ROUNDS; ++round) {
            BusyCount* const count = roundOf(*rounds, round).first;
            count->waitIdle();
            delete count;
            std::lock_guard<std::mutex> lock(rounds->mutex);
            rounds->returned = round;
            rounds->changed.notify_all();
        }
    });
    for (int round = 0; round < ROUNDS; ++round) {
        std::unique_lock<std::mutex> lock(rounds->mutex);
        rounds->count = new BusyCount;
        rounds->inside = 1 + round % 3;
        for (int i = 0; i < rounds->inside; ++i) {
            rounds->count->enter();
        }
        rounds->started = round;
        rounds->changed.notify_all();
        if (!rounds->changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return rounds->returned == round; })) {
            ADD_FAILURE() << "the owner missed the last leaving in round " << round;
            // The leaving thread stops; the owner stays where it is.
            rounds->abandoned = true;
            rounds->started = ROUNDS;
            rounds->changed.notify_all();
            lock.unlock();
            leaving.join();
            owner.detach();
            return;
        }
    }
    leaving.join();
    owner.join();
}
