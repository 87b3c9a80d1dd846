#pragma once

#include <cstdint>

namespace RTPS {

// One datagram's bytes. Send buffers come from RTPSDataTransport::getTransportBuffer (capacity
// 65536 bytes, at least getMaxDataSize); receive buffers are only lent to
// Participant::datagramsRecipient for the duration of the call.
//
// A buffer with `segment` not 0 holds a run of datagrams back to back, each `segment` bytes long
// but the last, which may be shorter: a send buffer's go to one destination (see
// RTPSSender::getRunLimit); a received one is a run the kernel handed over whole.
struct TransportBuffer {
    uint8_t* data;
    uint16_t length;
    uint16_t segment = 0;
};

}  // namespace RTPS
