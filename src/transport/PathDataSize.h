#pragma once

#include <cstdint>

namespace RTPS {

// Bytes of IPv4 and UDP header in front of a datagram's payload.
constexpr int IP_UDP_HEADER_SIZE = 28;

// The largest UDP payload the route of a connected socket carries without IP fragmentation:
// the MTU of the interface it leaves through less the headers; 0 when the kernel cannot tell.
int pathDataSize(int connectedSocket);

// The same for a unicast destination (address in network order): a scratch socket is connected
// to it, which sends nothing, and asked. 0 when that fails.
int unicastPathDataSize(uint32_t address, uint16_t port);

}  // namespace RTPS
