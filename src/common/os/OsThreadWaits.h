#pragma once

#include <cstdint>

namespace vexa {

// The calling thread (a token no other live thread has), how many times it has given up the
// CPU of its own accord, blocked or asleep, and how many times the scheduler took the CPU from
// it, as the kernel counts them. One system call; a thread of 0 when the kernel does not tell.
struct OsThreadWaits {
    uintptr_t thread = 0;
    uint64_t count = 0;
    uint64_t lost = 0;
};

OsThreadWaits osThreadWaits();

}  // namespace vexa
