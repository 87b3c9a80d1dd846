#include "SpuriousWakeups.h"

namespace {

// The signal of the interruptions; its handler only counts them.
constexpr int kSignal = SIGURG;
std::atomic<unsigned> interruptions{0};

void counted(int) {
    interruptions.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace vexatest {

SpuriousWakeups::SpuriousWakeups(std::chrono::milliseconds period, std::chrono::milliseconds span)
    : target_(pthread_self()) {
    interruptions = 0;
    // Without SA_RESTART: an interrupted wait returns to its caller instead of resuming.
    struct sigaction action {};
    action.sa_handler = counted;
    sigemptyset(&action.sa_mask);
    sigaction(kSignal, &action, &previous_);
    auto const until = std::chrono::steady_clock::now() + span;
    kicker_ = std::thread([this, period, until] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_.wait_for(lock, period, [this] { return stopping_; }) &&
               std::chrono::steady_clock::now() < until) {
            pthread_kill(target_, kSignal);
        }
    });
}

SpuriousWakeups::~SpuriousWakeups() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    kicker_.join();
    sigaction(kSignal, &previous_, nullptr);
}

unsigned SpuriousWakeups::given() const {
    return interruptions.load(std::memory_order_relaxed);
}

}  // namespace vexatest
