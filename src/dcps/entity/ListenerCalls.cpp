/*
 * Makes gathered listener calls and tracks each batch from open until its calls have returned. run
 * links a node on its stack into a thread-local chain, makes the calls, unlinks the node and
 * closes the batch, which wakes the threads in waitForOpenBatches. The chain tells a thread which
 * batches it is inside, so it does not wait for itself and can put tasks off until the outermost
 * one closes.
 */
#include "dcps/entity/ListenerCalls.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "common/log/Logger.h"
#include "common/os/OsHotTls.h"
#include "common/res/DcpsMessages.h"

namespace vexa::dcps {

namespace {

// The batches running on this thread, innermost first.
struct Running {
    ListenerCalls const* calls;
    Running const* outer;
};
VEXA_HOT_TLS thread_local Running const* tlsRunning = nullptr;
// What afterBatchesHere left for the end of this thread's outermost batch.
VEXA_HOT_TLS thread_local std::vector<std::function<void()>> tlsAfterBatches;

bool runsHere(ListenerCalls const* calls) {
    for (Running const* r = tlsRunning; r != nullptr; r = r->outer) {
        if (r->calls == calls) {
            return true;
        }
    }
    return false;
}

void logThrown(char const* entity, std::string const& topic, char const* what) {
    vexalog::Logger::getLogger().logMessage(
        "DCPS::ListenerCalls", 2, vexares::DCPS_MSG_LISTENER_THREW, entity, topic.c_str(), what);
}

}  // namespace

void ListenerCalls::Batch::add(char const* entity, std::string topic, std::function<void()> call) {
    calls_.push_back({entity, std::move(topic), std::move(call)});
}

void ListenerCalls::open(Batch& batch) {
    std::lock_guard<CoreMutex> lock(mutex_);
    batch.ticket_ = nextTicket_++;
    open_.push_back(&batch);
}

void ListenerCalls::run(Batch& batch) {
    Running const running{this, tlsRunning};
    tlsRunning = &running;
    for (Batch::Call& c : batch.calls_) {
        try {
            c.call();
        } catch (std::exception const& e) {
            logThrown(c.entity, c.topic, e.what());
        } catch (...) {
            logThrown(c.entity, c.topic, "?");
        }
    }
    tlsRunning = running.outer;
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        // The batch must have been opened on this object, as erasing the end iterator is
        // undefined.
        open_.erase(std::find(open_.begin(), open_.end(), &batch));
        ran_.notify_all();
    }
    if (tlsRunning == nullptr && !tlsAfterBatches.empty()) {
        // This object may be among what the tasks free: nothing of it is touched after.
        std::vector<std::function<void()>> tasks;
        // Swapped out first, so a task that runs another batch here cannot change the vector being
        // walked.
        tasks.swap(tlsAfterBatches);
        for (auto& task : tasks) {
            task();
        }
    }
}

bool ListenerCalls::runningHere() const {
    return runsHere(this);
}

void ListenerCalls::afterBatchesHere(std::function<void()> task) {
    if (tlsRunning == nullptr) {
        task();
        return;
    }
    tlsAfterBatches.push_back(std::move(task));
}

bool ListenerCalls::busy() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    return std::any_of(open_.begin(), open_.end(), [](Batch const* b) { return !b->empty(); });
}

void ListenerCalls::waitForOpenBatches() {
    // Waiting here would never end: the batch this thread is inside closes only after the current
    // call returns.
    if (runsHere(this)) {
        return;
    }
    std::unique_lock<CoreMutex> lock(mutex_);
    // Tickets rise, so the batches open now are those below the next ticket.
    uint64_t const next = nextTicket_;
    // With tickets 3 and 5 open and 6 next, this waits for both; a batch opened later gets 6 and
    // cannot prolong the wait.
    ran_.wait(lock, [&] {
        return std::none_of(open_.begin(), open_.end(),
                            [next](Batch const* b) { return b->ticket_ < next; });
    });
}

}  // namespace vexa::dcps
