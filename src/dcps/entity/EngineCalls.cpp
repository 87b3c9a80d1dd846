#include "dcps/entity/EngineCalls.h"

#include <mutex>

namespace vexa::dcps {

void EngineCalls::begin() {
    word_.fetch_add(kOneCall, std::memory_order_relaxed);
}

void EngineCalls::end() {
    unsigned word = word_.load();
    unsigned next = 0;
    bool last = false;
    do {
        // An end already on its way out finds this zero under the mutex and does the work.
        last = callsOf(word) == 1 && (word & kWatched) != 0 && (word & kEnding) == 0;
        next = (word - kOneCall) | (last ? kEnding : 0);
    } while (!word_.compare_exchange_weak(word, next));
    if (!last) {
        return;  // this object may be gone already
    }
    std::function<void()> release;
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        word_.fetch_and(~kEnding);
        if (callsOf(word_.load()) != 0) {
            return;  // a call began again: its end takes over
        }
        release.swap(release_);
        watchLocked();
        done_.notify_all();
    }
    if (release) {
        release();
    }
}

void EngineCalls::drain() {
    std::unique_lock<CoreMutex> lock(mutex_);
    ++drainers_;
    watchLocked();
    done_.wait(lock, [this] { return word_.load() / kEnding == 0; });
    --drainers_;
    watchLocked();
}

void EngineCalls::releaseWhenIdle(std::function<void()> release) {
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        release_ = std::move(release);
        watchLocked();
        if (word_.load() / kEnding != 0) {
            return;  // the last end, or one on its way out, runs it
        }
        release.swap(release_);
        watchLocked();
    }
    release();
}

bool EngineCalls::idle() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    return word_.load() / kEnding == 0 && !release_;
}

void EngineCalls::watchLocked() {
    if (drainers_ > 0 || static_cast<bool>(release_)) {
        word_.fetch_or(kWatched);
    } else {
        word_.fetch_and(~kWatched);
    }
}

}  // namespace vexa::dcps
