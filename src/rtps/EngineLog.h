#pragma once

#include "common/log/Logger.h"

namespace RTPS {

// The engine's files log through the process logger; one shorthand for all of them.
inline vexalog::Logger& logger() {
    return vexalog::Logger::getLogger();
}

}  // namespace RTPS
