#include "common/os/OsWakeWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace vexa {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the word is a futex");

uint32_t* address(std::atomic<uint32_t> const& word) {
    return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

}  // namespace

void OsWakeWord::wait(uint32_t seen) const {
    // EAGAIN (the word moved) and EINTR both send the caller back to its predicate.
    ::syscall(SYS_futex, address(m_word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void OsWakeWord::waitUntil(uint32_t seen, Deadline deadline) const {
    auto const since = deadline.time_since_epoch();
    // steady_clock is CLOCK_MONOTONIC, the clock of a bitset wait's absolute time-out.
    auto const secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(secs.count());
    at.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - secs).count());
    ::syscall(SYS_futex, address(m_word), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void OsWakeWord::wakeAll() {
    ::syscall(SYS_futex, address(m_word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace vexa
