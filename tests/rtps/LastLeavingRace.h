#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// Races the last user leaving an object against its owner's wait for it, round after round:
// the owner must neither miss that leaving nor return before the leaving thread is done with
// the object, which the owner destroys at once. Each round `make(inside)` gives a new object
// with `inside` users (1 to 3) in, the leaving thread calls `leave` that many times, and the
// owner thread calls `own`, which waits for the last and destroys the object. A leaving thread
// and an owner thread live through all the rounds (two threads started a round took a run
// under ThreadSanitizer past its two minutes on two busy cores); each round wakes both from
// one signal and lets them meet before they go on, so that the leaving falls around the
// wait's start. A round whose owner has not returned after 10 s fails the test, which then
// leaves the owner where it is.
template <class T, class Make, class Leave, class Own>
void raceLastLeaving(int rounds, Make make, Leave leave, Own own) {
    // Shared with the owner thread, which is left behind if it never returns.
    struct Rounds {
        std::mutex mutex;
        std::condition_variable changed;
        int started = -1;   // the round both sides may run
        int returned = -1;  // the last round whose owner returned and destroyed the object
        T* object = nullptr;
        int inside = 0;
        std::atomic<int> arrived{0};         // two a round
        std::atomic<bool> abandoned{false};  // the owner missed a round: nobody meets any more
    };
    auto state = std::make_shared<Rounds>();
    // Both sides wait for the round, then meet at `arrived` so that they go on together.
    auto roundOf = [](Rounds& r, int round) {
        std::pair<T*, int> taken;
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.changed.wait(lock, [&] { return r.started >= round; });
            taken = {r.object, r.inside};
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
    std::thread leaving([state, roundOf, rounds, leave] {
        for (int round = 0; round < rounds && !state->abandoned.load(); ++round) {
            auto const [object, inside] = roundOf(*state, round);
            if (state->abandoned.load()) {
                return;
            }
            for (int i = 0; i < inside; ++i) {
                leave(object);
            }
        }
    });
    std::thread owner([state, roundOf, rounds, own] {
        for (int round = 0; round < rounds; ++round) {
            own(roundOf(*state, round).first);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->returned = round;
            state->changed.notify_all();
        }
    });
    for (int round = 0; round < rounds; ++round) {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->inside = 1 + round % 3;
        state->object = make(state->inside);
        state->started = round;
        state->changed.notify_all();
        if (!state->changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return state->returned == round; })) {
            ADD_FAILURE() << "the owner missed the last leaving in round " << round;
            // The leaving thread stops; the owner stays where it is.
            state->abandoned = true;
            state->started = rounds;
            state->changed.notify_all();
            lock.unlock();
            leaving.join();
            owner.detach();
            return;
        }
    }
    leaving.join();
    owner.join();
}
