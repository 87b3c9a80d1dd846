#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/os/OsThreadWaits.h"

using vexa::OsThreadWaits;
using vexa::osThreadWaits;

// A sleep counts as a wait of the thread; work that makes no system call does not; another
// thread has its own token.
TEST(OsThreadWaits, CountsOnlyTheThreadsOwnWaits) {
    const OsThreadWaits before = osThreadWaits();
    ASSERT_NE(before.thread, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const OsThreadWaits slept = osThreadWaits();
    EXPECT_EQ(slept.thread, before.thread);
    EXPECT_GT(slept.count, before.count);

    volatile uint64_t sum = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 1000; ++i) {
            sum = sum + static_cast<uint64_t>(i);
        }
    }
    EXPECT_EQ(osThreadWaits().count, slept.count) << "a busy thread never waited";

    OsThreadWaits other;
    std::thread([&other] { other = osThreadWaits(); }).join();
    EXPECT_NE(other.thread, 0u);
    EXPECT_NE(other.thread, before.thread);
}

// Two busy threads on one CPU: the scheduler takes it from each in turn, which counts as lost
// and not as a wait.
TEST(OsThreadWaits, CountsTheCoresTheSchedulerTookFromTheThread) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Pinned before the rival starts: a failed assertion must not leave a thread unjoined.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> run{true};
    std::thread rival([&run] {
        // Started from this thread, it inherits the one CPU.
        while (run.load()) {
        }
    });
    const OsThreadWaits start = osThreadWaits();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
    }
    const OsThreadWaits busy = osThreadWaits();
    run = false;
    rival.join();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_GT(busy.lost, start.lost);
    EXPECT_EQ(busy.count, start.count) << "a busy thread never waited";
}
