#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "common/log/Logger.h"
#include "vexa/dds/BasicTypes.h"

namespace vexa::ds {

// What the stored history's rooms share: their log line and the plain readings of a time and a
// key. Nothing here decides anything.
namespace dsreader {

inline constexpr const char* MODULE = "DS::DSReader::ddsisampleHandler";
inline constexpr uint32_t INSTANCES_GROWTH = 10;

inline void logReader(int severity, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    vexalog::Logger::getLogger().vlogMessage(MODULE, severity, id, args);
    va_end(args);
}

inline bool isInvalid(vexa::dds::Time_t t) {
    return t == vexa::dds::TIME_INVALID;
}

inline uint32_t millis(vexa::dds::Time_t t) {
    return isInvalid(t) ? 0 : t.nanosec / 1000000;
}

inline void halves(const vexa::dds::KeyHash_t& k, uint64_t& lo, uint64_t& hi) {
    std::memcpy(&lo, k.hash, 8);
    std::memcpy(&hi, k.hash + 8, 8);
}

}  // namespace dsreader
}  // namespace vexa::ds
