/*
 * Reads the calling thread's context-switch counts and tags them with a thread-local address.
 */
#include "common/os/OsThreadWaits.h"

#include <sys/resource.h>

namespace vexa {

OsThreadWaits osThreadWaits() {
    // Only its address matters: each live thread has its own copy.
    thread_local char token;
    OsThreadWaits waits;
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        waits.thread = reinterpret_cast<uintptr_t>(&token);
        waits.count = static_cast<uint64_t>(usage.ru_nvcsw);
        waits.lost = static_cast<uint64_t>(usage.ru_nivcsw);
    }
    return waits;
}

}  // namespace vexa
