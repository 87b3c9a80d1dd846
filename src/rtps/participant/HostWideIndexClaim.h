#pragma once

#include <cstdint>

#include "rtps/participant/HostWideParticipantIndex.h"

namespace RTPS {

// The host-wide index of one live participant, held from claim() until the claim is destroyed
// (a moved-from claim holds nothing). An index is claimed only while it is free: no other claim
// of this process holds it, and neither of its unicast ports in the domain is bound by any
// socket of the host (an exclusive bind of each, on every address, succeeds). Which free index
// comes from the host's shared counter (takeHostWideParticipantIndex), so new participants
// spread round the range. When all HOST_WIDE_PARTICIPANT_INDICES are in use, claim() logs it
// and throws GENERAL_DDSI_ERROR naming the range and how many are in use, and by whom.
//
// The port check cannot keep a port: another process may bind it between the check and the
// participant's own bind, which then fails as UNICAST_PORT_IN_USE (the receive sockets bind
// their unicast ports exclusively), and createParticipant claims another index.
//
// Lock order: the process's claims mutex, then the counter object's lock; nothing is logged
// under either.
class HostWideIndexClaim {
public:
    // domainId: 0..229, the domain whose unicast ports the index must leave free.
    static HostWideIndexClaim claim(uint32_t domainId,
                                    const char* objectName = HOST_WIDE_PARTICIPANT_ID);

    HostWideIndexClaim(HostWideIndexClaim&& other) noexcept;
    HostWideIndexClaim& operator=(HostWideIndexClaim&& other) noexcept;
    HostWideIndexClaim(HostWideIndexClaim const&) = delete;
    HostWideIndexClaim& operator=(HostWideIndexClaim const&) = delete;
    ~HostWideIndexClaim();

    // 0..HOST_WIDE_PARTICIPANT_INDICES - 1.
    uint8_t index() const { return static_cast<uint8_t>(m_index); }

private:
    explicit HostWideIndexClaim(int index) : m_index(index) {}
    void release();

    int m_index = NO_HOST_WIDE_INDEX;
};

}  // namespace RTPS
