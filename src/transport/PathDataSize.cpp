/*
 * Asks the kernel for a route's MTU and turns it into a UDP payload size, on a given connected
 * socket or a temporary one.
 */
#include "transport/PathDataSize.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RTPS {

int pathDataSize(int connectedSocket) {
    int mtu = 0;
    socklen_t length = sizeof mtu;
    // IP_MTU is known only for a connected socket; on others the call fails and gives 0.
    if (::getsockopt(connectedSocket, IPPROTO_IP, IP_MTU, &mtu, &length) != 0 ||
        mtu <= IP_UDP_HEADER_SIZE) {
        return 0;
    }
    // An MTU of 1500 gives 1472.
    return mtu - IP_UDP_HEADER_SIZE;
}

int unicastPathDataSize(uint32_t address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = address;
    int size = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == 0) {
        size = pathDataSize(fd);
    }
    ::close(fd);
    return size;
}

}  // namespace RTPS
