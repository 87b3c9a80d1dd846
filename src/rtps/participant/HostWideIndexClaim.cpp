#include "rtps/participant/HostWideIndexClaim.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <mutex>
#include <string>

#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/PortMapping.h"

namespace RTPS {

namespace {

// Indices held by the live participants of this process.
struct ProcessClaims {
    std::mutex mutex;
    std::bitset<HOST_WIDE_PARTICIPANT_INDICES> held;  // under mutex
};

ProcessClaims& processClaims() {
    // Never destroyed: a participant may outlive static destruction at process exit.
    static ProcessClaims* claims = new ProcessClaims;
    return *claims;
}

// Whether some socket holds the UDP port on any address. The probe binds the wildcard address
// without SO_REUSEADDR, which the kernel refuses while any socket, shared or not, is bound to
// the port. An error other than EADDRINUSE says nothing about the port: the participant's own
// bind will report it.
bool portTaken(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return false;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool taken =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

}  // namespace

HostWideIndexClaim HostWideIndexClaim::claim(uint32_t domainId, const char* objectName) {
    ProcessClaims& claims = processClaims();
    unsigned heldHere = 0;
    unsigned portsTaken = 0;
    {
        std::lock_guard<std::mutex> lock(claims.mutex);
        const int index = takeHostWideParticipantIndex(objectName, [&](uint8_t candidate) {
            if (claims.held.test(candidate)) {
                ++heldHere;
                return false;
            }
            if (portTaken(static_cast<uint16_t>(metatrafficUnicastPort(domainId, candidate))) ||
                portTaken(static_cast<uint16_t>(userUnicastPort(domainId, candidate)))) {
                ++portsTaken;
                return false;
            }
            return true;
        });
        if (index != NO_HOST_WIDE_INDEX) {
            claims.held.set(static_cast<size_t>(index));
            return HostWideIndexClaim(index);
        }
    }
    // Logged and thrown without the claims mutex.
    const unsigned last = HOST_WIDE_PARTICIPANT_INDICES - 1u;
    const unsigned firstPort = metatrafficUnicastPort(domainId, 0);
    const unsigned lastPort = userUnicastPort(domainId, last);
    logger().logMessage("HostWideIndexClaim::claim", vexalog::Logger::SEV_ERROR,
                        vexares::RTPS_MSG_HOST_INDICES_EXHAUSTED,
                        unsigned{HOST_WIDE_PARTICIPANT_INDICES}, last, heldHere, portsTaken,
                        domainId);
    const std::string text =
        "Нет свободного индекса участника на узле: все " +
        std::to_string(HOST_WIDE_PARTICIPANT_INDICES) + " (0.." + std::to_string(last) +
        ") заняты живыми участниками — " + std::to_string(heldHere) + " в этом процессе, " +
        std::to_string(portsTaken) + " с занятыми одноадресными портами домена " +
        std::to_string(domainId) + " (" + std::to_string(firstPort) + ".." +
        std::to_string(lastPort) + ")";
    throw GENERAL_DDSI_ERROR(text.c_str());
}

HostWideIndexClaim::HostWideIndexClaim(HostWideIndexClaim&& other) noexcept
    : m_index(other.m_index) {
    other.m_index = NO_HOST_WIDE_INDEX;
}

HostWideIndexClaim& HostWideIndexClaim::operator=(HostWideIndexClaim&& other) noexcept {
    if (this != &other) {
        release();
        m_index = other.m_index;
        other.m_index = NO_HOST_WIDE_INDEX;
    }
    return *this;
}

HostWideIndexClaim::~HostWideIndexClaim() {
    release();
}

void HostWideIndexClaim::release() {
    if (m_index == NO_HOST_WIDE_INDEX) {
        return;
    }
    ProcessClaims& claims = processClaims();
    std::lock_guard<std::mutex> lock(claims.mutex);
    claims.held.reset(static_cast<size_t>(m_index));
    m_index = NO_HOST_WIDE_INDEX;
}

}  // namespace RTPS
