#pragma once

#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"

namespace RTPS {

// The participant an endpoint is made in; a missing one is the caller's error, thrown before
// any part of the endpoint is built.
inline Participant* checkedParticipant(Participant* participant) {
    if (participant == nullptr) {
        throw BAD_PARAMETERS("Не задан участник домена");
    }
    return participant;
}

}  // namespace RTPS
