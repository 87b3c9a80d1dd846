#pragma once

// The remote participant that discovery tests announce to the core, and the status flags of
// an announcement: there, or gone (disposed and unregistered).

#include <cstdint>

#include "rtps/history/SampleInfo.h"

namespace vexatest {

inline constexpr unsigned PEER[3] = {0xAAAA0001u, 2u, 3u};
inline constexpr uint32_t ALIVE = RTPS::SAMPLE_ALIVE;
inline constexpr uint32_t GONE = RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED;

}  // namespace vexatest
