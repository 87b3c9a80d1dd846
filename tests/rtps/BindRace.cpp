/*
 * Interposes bind so that a test can have a port taken just before the caller binds it: one atomic
 * arms the port, the other hands back the rival socket.
 */
#include "BindRace.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vexatest {

std::atomic<unsigned> g_bindRacePort{0};
std::atomic<int> g_bindRaceSocket{-1};

}  // namespace vexatest

// The program's own definition comes before the C library's for every caller in it, libtrellis
// too.
extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "bind"));
    const unsigned racePort = vexatest::g_bindRacePort.load();
    if (racePort != 0 && address != nullptr && address->sa_family == AF_INET &&
        length >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        // The exchange disarms the port, so when several threads bind at once just one of them
        // stages the race.
        if (ntohs(in->sin_port) == racePort && in->sin_addr.s_addr != htonl(INADDR_ANY) &&
            vexatest::g_bindRacePort.exchange(0) == racePort) {
            const int rival = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            ::setsockopt(rival, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // Goes through real because a plain bind would re-enter this function; a failed
            // attempt leaves g_bindRaceSocket unchanged.
            if (real(rival, address, length) == 0) {
                vexatest::g_bindRaceSocket.store(rival);
            }
        }
    }
    return real(fd, address, length);
}
