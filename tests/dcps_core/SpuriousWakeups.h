#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexatest {

// While alive, the thread that made it is interrupted by a signal at least every `period`, for
// at most `span` from its construction: a blocking wait of that thread returns early without
// a notification (as the platform may), and callers must treat that like any other wake-up.
// One at a time in a process.
class SpuriousWakeups {
public:
    SpuriousWakeups(std::chrono::milliseconds period, std::chrono::milliseconds span);
    ~SpuriousWakeups();
    SpuriousWakeups(SpuriousWakeups const&) = delete;
    SpuriousWakeups& operator=(SpuriousWakeups const&) = delete;

    // Interruptions given so far.
    unsigned given() const;

private:
    pthread_t target_;
    struct sigaction previous_ {};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread kicker_;
};

}  // namespace vexatest
