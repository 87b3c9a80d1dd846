/*
 * Configures lo through ioctl calls on a datagram socket that carries no traffic and serves only
 * as a handle on the current network namespace. The interface is raised before the route is added,
 * since the route needs a device that is up.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Failure.h"

namespace isolate {

namespace {

void setIPv4(sockaddr* address, uint32_t hostOrder) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(hostOrder);
    std::memcpy(address, &ipv4, sizeof ipv4);
}

}  // namespace

void bringUpLoopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failCall("socket", "AF_INET");
    }
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &lo) != 0) {
        failCall("ioctl SIOCGIFFLAGS", "lo");
    }
    // SIOCSIFFLAGS replaces the whole set of flags, so the current ones are read and kept.
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &lo) != 0) {
        failCall("ioctl SIOCSIFFLAGS", "lo");
    }
    rtentry route{};
    setIPv4(&route.rt_dst, 0xE0000000u);
    setIPv4(&route.rt_genmask, 0xF0000000u);
    setIPv4(&route.rt_gateway, 0);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(fd, SIOCADDRT, &route) != 0) {
        failCall("ioctl SIOCADDRT", "224.0.0.0/4 dev lo");
    }
    ::close(fd);
}

}  // namespace isolate
