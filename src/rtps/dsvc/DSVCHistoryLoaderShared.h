#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/log/Logger.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCServerProxy.h"
#include "rtps/history/CacheChange.h"
#include "rtps/wire/Guid.h"
#include "rtps/wire/SequenceNumber.h"

namespace RTPS {

// What the history loader's rooms share: the plain readings of a number, a writer's mark and a
// server's progress, and the trace line of a change. Nothing here decides anything.
namespace dsvcloader {

inline bool isNull(SequenceNumber_t const& sn) {
    return sn == SEQUENCENUMBER_NULL;
}

inline SequenceNumber_t* findMark(std::vector<std::pair<GUID_t, SequenceNumber_t>>& marks,
                                  GUID_t const& writer) {
    for (auto& m : marks) {
        if (almost_eq(m.first, writer)) {
            return &m.second;
        }
    }
    return nullptr;
}

inline DSVCWriterProgress* findWriter(DSVCServerProxy& proxy, GUID_t const& writer) {
    for (auto& w : proxy.writers) {
        if (almost_eq(w.writer, writer)) {
            return &w;
        }
    }
    return nullptr;
}

// Whether the server can be let go: every followed writer (at least one) is caught up. `fresh`,
// a record that this very change made followed, does not hold it back unless caught up.
inline bool caughtUp(DSVCServerProxy const& proxy, DSVCWriterProgress const* fresh = nullptr) {
    bool any = false;
    for (DSVCWriterProgress const& w : proxy.writers) {
        if (!w.followed || (&w == fresh && !w.caughtUp)) {
            continue;
        }
        if (!w.caughtUp) {
            return false;
        }
        any = true;
    }
    return any;
}

inline void logChange(unsigned id, char const* module, std::string const& reader,
                      CacheChange const* c) {
    uint32_t prefix[3];
    std::memcpy(prefix, c->writerGUID.guidPrefix, sizeof prefix);
    logger().logMessage(module, vexalog::Logger::SEV_DEBUG_2, id, reader.c_str(),
                        c->sampleInfo.sequenceNumber.low, prefix[0], prefix[1], prefix[2],
                        entityIdToU32(c->writerGUID.entityId));
}

}  // namespace dsvcloader

}  // namespace RTPS
