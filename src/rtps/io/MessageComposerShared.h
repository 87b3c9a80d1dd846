#pragma once

#include <cstdint>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/io/RTPSOutSocket.h"

namespace RTPS {

// What the composer's rooms share: the smallest datagram a socket is given or a change is cut
// for, and the warning for what could not be sent. Nothing here decides anything.
namespace composer {

// Bounds of a socket's datagram; the lower one leaves room for every fixed part.
inline constexpr uint32_t MIN_DATAGRAM_SIZE = 1000;

inline void logFailure(RTPSOutSocket const* socket, char const* reason) {
    Locator_t const& l = socket->getLocator();
    vexalog::Logger::getLogger().logMessage(
        "MessageComposer::sendMessage", vexalog::Logger::SEV_WARNING, vexares::RTPS_MSG_SEND_FAILED,
        unsigned{l.address[12]}, unsigned{l.address[13]}, unsigned{l.address[14]},
        unsigned{l.address[15]}, unsigned{l.port}, reason);
}

}  // namespace composer
}  // namespace RTPS
