// isolate COMMAND [ARG...]: runs a command in a private network namespace (loopback only,
// multicast routed to lo), with a private /dev/shm and a fresh working directory, so that tests
// share no ports, no host-wide counter and no log files, and no datagram can leave the machine.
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
#include <string>

#include "CommandRun.h"
#include "Failure.h"
#include "Loopback.h"
#include "Namespaces.h"
#include "WorkDirectory.h"

int main(int argc, char* argv[]) {
    using namespace isolate;
    if (argc < 2) {
        std::fprintf(stderr, "usage: isolate COMMAND [ARG...]\n");
        return kLauncherFailed;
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
    const int status = runCommand(argv + 1);
    work_directory::remove(work);
    return status;
}
