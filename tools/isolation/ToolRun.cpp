/*
 * Forks, executes the tool and waits, returning only when the tool exited with 0. A failed exec
 * ends the child with 127, so the parent reports it like any other failing tool, after the child's
 * own line.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Failure.h"

namespace isolate {

void runTool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::string line;
    for (const std::string& a : argv) {
        // The pointers borrow from argv's strings, which outlive the child's exec.
        args.push_back(const_cast<char*>(a.c_str()));
        line += (line.empty() ? "" : " ") + a;
    }
    args.push_back(nullptr);
    // Leaves the child no copy of pending stdio output.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        failCall("fork", line.c_str());
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
        }
        ::execvp(args[0], args.data());
        const int error = errno;
        std::fprintf(stderr, "isolate: %s: %s%s\n", args[0], std::strerror(error),
                     error == ENOENT ? " (scripts/setup.sh installs it)" : "");
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; the child still has to be collected.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failWith(("failed: " + line).c_str());
    }
}

}  // namespace isolate
