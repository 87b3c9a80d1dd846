#include "transport/StandInSockets.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "common/os/OsTime.h"
#include <vector>

namespace RTPS {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<StandInSocket>> sockets;
    std::atomic<uint32_t> generation{0};
    std::atomic<uint64_t> lastBatchMks{0};  // monotonic
    std::atomic<int> readCpu{-1};           // where a read thread read last (-1: unknown)
};

// A datagram this large carries a batch: a lone sample of up to a few KiB stays below it.
constexpr size_t kBatchBytes = 4096;
// How long after its last batch a stream counts as running.
constexpr uint64_t kStreamMks = 1000;

// Never destroyed: receivers of static objects may stop after the exit handlers ran.
Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

}  // namespace

void addStandInSocket(std::shared_ptr<StandInSocket> socket) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sockets.push_back(std::move(socket));
    r.generation.fetch_add(1, std::memory_order_release);
}

void removeStandInSocket(StandInSocket const* socket) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto const before = r.sockets.size();
    r.sockets.erase(std::remove_if(r.sockets.begin(), r.sockets.end(),
                                   [socket](auto const& s) { return s.get() == socket; }),
                    r.sockets.end());
    if (r.sockets.size() != before) {
        r.generation.fetch_add(1, std::memory_order_release);
    }
}

uint32_t standInSockets(std::vector<std::shared_ptr<StandInSocket>>& out) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    out = r.sockets;
    return r.generation.load(std::memory_order_relaxed);
}

uint32_t standInGeneration() {
    return registry().generation.load(std::memory_order_acquire);
}

void noteDatagram(size_t length) {
    if (length >= kBatchBytes) {
        registry().lastBatchMks.store(vexa::OsGetMonotonicMks(), std::memory_order_relaxed);
    }
}

void noteReadThreadCore() {
    registry().readCpu.store(::sched_getcpu(), std::memory_order_relaxed);
}

bool streamReadOnThisCore() {
    Registry& r = registry();
    const uint64_t last = r.lastBatchMks.load(std::memory_order_relaxed);
    if (last == 0 || vexa::OsGetMonotonicMks() >= last + kStreamMks) {
        return false;
    }
    // Unknown on both sides (no getcpu) compares equal: the stream is left to the read threads.
    return r.readCpu.load(std::memory_order_relaxed) == ::sched_getcpu();
}

}  // namespace RTPS
