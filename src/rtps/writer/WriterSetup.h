#pragma once

#include <cstdint>

#include "common/os/OsTime.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"

namespace RTPS {

// What the stateful and the stateless writer take alike from their participant and the clock.

// The priority a liveliness HEARTBEAT is sent with: ahead of everything else queued.
constexpr int kLivelinessPriority = 0x7FFFFFFF;

// The participant's scheduler; throws for a participant without configuration, scheduler or
// composer, which no writer can work without.
inline RTPSTaskScheduler* schedulerOf(Participant* participant) {
    participant->getConfig();  // throws for a participant without one
    if (participant->getScheduler() == nullptr || participant->getComposer() == nullptr) {
        throw GENERAL_DDSI_ERROR("Участник домена не готов к созданию писателя");
    }
    return participant->getScheduler();
}

// A configured period or delay; a negative one counts as none.
inline uint32_t nonNegative(int32_t v) {
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// The low word of the microsecond clock, as the writers' traces carry it.
inline unsigned clockLow() {
    return static_cast<unsigned>(vexa::OsGetTimeCountMks());
}

}  // namespace RTPS
