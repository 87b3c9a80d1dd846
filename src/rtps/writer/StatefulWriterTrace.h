#pragma once

#include <chrono>
#include <cstdint>

#include "common/log/Logger.h"
#include "rtps/EngineLog.h"
#include "rtps/io/RTPSOutSocket.h"
#include "rtps/wire/EntityId.h"
#include "rtps/wire/Guid.h"

namespace RTPS {

// What the reliable writer's rooms share for their trace lines; nothing here decides anything.
namespace writertrace {

inline constexpr char kModuleReliable[] = "StatefulWriter::reliableWorker";

inline unsigned portOf(RTPSOutSocket* socket) {
    return socket != nullptr ? socket->getLocator().port : 0;
}

inline void guidWireWords(GUID_t const& g, unsigned (&w)[4]) {
    uint8_t const* b = reinterpret_cast<uint8_t const*>(&g);
    for (int i = 0; i < 4; ++i) {
        w[i] = (unsigned{b[4 * i]} << 24) | (unsigned{b[4 * i + 1]} << 16) |
               (unsigned{b[4 * i + 2]} << 8) | unsigned{b[4 * i + 3]};
    }
}

// Whether per-sample traces are written at all: their arguments (a clock read each) are not
// worked out for nothing on every write.
inline bool tracesSamples() {
    vexalog::Logger& log = logger();
    return log.getLogLevelReadable() >= vexalog::Logger::SEV_DEBUG_2 ||
           log.getLogLevelBinary() >= vexalog::Logger::SEV_DEBUG_2;
}

inline uint64_t mksSince(std::chrono::steady_clock::time_point t0) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
}

// The trace id of a writer of that kind: a user writer, the SEDP publications writer, the SEDP
// subscriptions writer; 0 (no trace) for the others.
inline unsigned traceId(bool user, EntityId_t const& id, unsigned forUser, unsigned forPublications,
                        unsigned forSubscriptions) {
    if (user) {
        return forUser;
    }
    if (id == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER) {
        return forPublications;
    }
    if (id == _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER) {
        return forSubscriptions;
    }
    return 0;
}

}  // namespace writertrace

}  // namespace RTPS
