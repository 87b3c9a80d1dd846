#pragma once

#include <atomic>

namespace vexatest {

// Calls of madvise in this process since it started (MadviseCalls.cpp replaces it).
extern std::atomic<unsigned> g_madviseCalls;

}  // namespace vexatest
