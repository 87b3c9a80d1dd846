// isolate COMMAND [ARG...]: runs a command in a private network namespace (loopback only,
// multicast routed to lo), with a private /dev/shm and a fresh working directory, so that tests
// share no ports, no host-wide counter and no log files, and no datagram can leave the machine.
//
// isolate --hosts N [--loss PERMILLE] [--rate RATE] COMMAND [ARG...]: the same, and N hosts on a
// bridge inside it (LanHosts.h): host k at 10.9.0.k, MTU 1500, PERMILLE frames in a thousand
// dropped at the bridge, each port limited to RATE (tc's notation, e.g. 1gbit). The command
// runs beside the bridge, not in a host; it finds VEXA_HOSTS=N and VEXA_LAN (where the hosts
// are kept) in its environment, and from there:
//   isolate --host K COMMAND [ARG...]   runs COMMAND in host K (its network and /dev/shm; the
//                                       working directory stays), as the same process
//   isolate --bridge-loss PERMILLE      drops PERMILLE frames in a thousand from now on
//
// Every call enters new namespaces, whatever the environment says (an inherited VEXA_ISOLATED
// changes nothing), and changes routes and mounts only where it has seen for itself that it is
// in them. The work directory goes when the command ends or the launcher is signalled; one left
// by a launcher killed outright is removed by the next launcher. Exit status: the command's, or
// 128 + N for a command (or launcher) ended by signal N; 125 when the launcher itself failed.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommandRun.h"
#include "Failure.h"
#include "LanHosts.h"
#include "Loopback.h"
#include "Namespaces.h"
#include "WorkDirectory.h"

namespace {

using namespace isolate;

int usage() {
    std::fprintf(stderr,
                 "usage: isolate [--hosts N [--loss PERMILLE] [--rate RATE]] COMMAND [ARG...]\n"
                 "       isolate --host K COMMAND [ARG...]   (inside a --hosts run)\n"
                 "       isolate --bridge-loss PERMILLE      (inside a --hosts run)\n");
    return kLauncherFailed;
}

// A whole number within lo..hi, or -1.
int numberIn(const char* text, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && n >= lo && n <= hi ? static_cast<int>(n)
                                                                           : -1;
}

// Where the hosts of the --hosts run this process is in are kept, and how many there are.
std::string lanOfThisRun(int* hosts) {
    const char* dir = std::getenv("VEXA_LAN");
    const char* count = std::getenv("VEXA_HOSTS");
    *hosts = count != nullptr ? numberIn(count, 1, lan_hosts::kMaxHosts) : -1;
    if (dir == nullptr || *dir != '/' || *hosts < 0 || std::getenv("VEXA_ISOLATED") == nullptr) {
        failWith("--host and --bridge-loss run inside an isolate --hosts run only");
    }
    return dir;
}

int runInHost(int argc, char* argv[]) {
    int hosts = 0;
    const std::string lan = lanOfThisRun(&hosts);
    const int k = argc >= 4 ? numberIn(argv[2], 1, hosts) : -1;
    if (k < 0) {
        return usage();
    }
    lan_hosts::enterHost(lan, k);
    ::execvp(argv[3], argv + 3);
    failCall("execvp", argv[3]);
}

int setBridgeLoss(int argc, char* argv[]) {
    int hosts = 0;
    lanOfThisRun(&hosts);
    const int permille = argc == 3 ? numberIn(argv[2], 0, 1000) : -1;
    if (permille < 0) {
        return usage();
    }
    lan_hosts::setLoss(permille);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "--host") == 0) {
        return runInHost(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bridge-loss") == 0) {
        return setBridgeLoss(argc, argv);
    }
    int hosts = 0;
    int lossPermille = 0;
    std::string rate;
    int at = 1;
    while (at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0) {
        const std::string option = argv[at];
        const char* value = argv[at + 1];
        if (option == "--hosts") {
            hosts = numberIn(value, 1, lan_hosts::kMaxHosts);
        } else if (option == "--loss") {
            lossPermille = numberIn(value, 0, 1000);
        } else if (option == "--rate") {
            rate = value;
        } else {
            return usage();
        }
        if (hosts < 0 || lossPermille < 0 || (option == "--rate" && rate.empty())) {
            return usage();
        }
        at += 2;
    }
    if (at >= argc || (hosts == 0 && at > 1)) {
        return usage();
    }
    enterNamespaces();
    bringUpLoopback();
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, nullptr) != 0) {
        failCall("mount tmpfs on", "/dev/shm");
    }
    ::setenv("VEXA_ISOLATED", "1", 1);

    const char* tmpdir = std::getenv("TMPDIR");
    const std::string tmp = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    work_directory::removeStale(tmp);
    const std::string work = work_directory::create(tmp);
    if (::chdir(work.c_str()) != 0) {
        const int error = errno;
        work_directory::remove(work);
        errno = error;
        failCall("chdir", work.c_str());
    }
    const std::string lan = work + "/.hosts";
    if (hosts > 0) {
        lan_hosts::build(lan, hosts, lossPermille, rate);
        ::setenv("VEXA_LAN", lan.c_str(), 1);
        ::setenv("VEXA_HOSTS", std::to_string(hosts).c_str(), 1);
    } else {
        ::unsetenv("VEXA_LAN");
        ::unsetenv("VEXA_HOSTS");
    }
    const int status = runCommand(argv + at);
    lan_hosts::release(lan, hosts);
    work_directory::remove(work);
    return status;
}
