#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/os/OsWakeWord.h"

using vexa::OsWakeWord;
using namespace std::chrono_literals;

namespace {

// Long enough for any wake-up, short enough that a lost one fails instead of hanging.
constexpr auto kLong = 5s;

}  // namespace

// A waker that bumps between the waiter's read and its sleep must not be lost.
TEST(OsWakeWord, AWordThatMovedDoesNotSleep) {
    OsWakeWord word;
    uint32_t const seen = word.value();
    word.bump();
    auto slept = std::async(std::launch::async, [&] { word.wait(seen); });
    bool const returned = slept.wait_for(kLong) == std::future_status::ready;
    EXPECT_TRUE(returned) << "slept on a word that had moved";
    if (!returned) {
        word.bump();
        word.wakeAll();
    }
}

// The deadline is on the monotonic clock: neither at once nor never.
TEST(OsWakeWord, WaitUntilSleepsToItsDeadline) {
    OsWakeWord word;
    auto const start = std::chrono::steady_clock::now();
    word.waitUntil(word.value(), start + 100ms);
    auto const slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, 100ms);
    EXPECT_LT(slept, kLong);
}

// Every sleeper wakes, and each finds the predicate its waker set.
TEST(OsWakeWord, WakeAllWakesEverySleeper) {
    OsWakeWord word;
    std::mutex mutex;
    bool ready = false;
    std::vector<std::future<bool>> sleepers;
    for (int i = 0; i < 3; ++i) {
        sleepers.push_back(std::async(std::launch::async, [&] {
            auto const deadline = std::chrono::steady_clock::now() + kLong;
            std::unique_lock<std::mutex> lock(mutex);
            while (!ready && std::chrono::steady_clock::now() < deadline) {
                word.sleep(lock, deadline);
            }
            return ready;
        }));
    }
    std::this_thread::sleep_for(20ms);  // most of them asleep; the others see the bump
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
        word.bump();
    }
    word.wakeAll();
    auto const start = std::chrono::steady_clock::now();
    for (auto& s : sleepers) {
        EXPECT_TRUE(s.get());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLong / 2)
        << "a sleeper waited out its time";
}
