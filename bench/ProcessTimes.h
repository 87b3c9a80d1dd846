// What the user-like throughput programs measure of their own process: the monotonic clock
// both sides share, the CPU time spent, how often its threads gave up the CPU to wait, and the
// page faults it took.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdint>

inline int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// User and system time, microseconds.
inline int64_t cpuUs() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (static_cast<int64_t>(use.ru_utime.tv_sec) + use.ru_stime.tv_sec) * 1000000 +
           use.ru_utime.tv_usec + use.ru_stime.tv_usec;
}

// Times the process's threads gave up the CPU to wait.
inline long waits() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_nvcsw;
}

// Page faults, minor and major: memory freed to the system and touched again shows here.
inline long pageFaults() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt + use.ru_majflt;
}
