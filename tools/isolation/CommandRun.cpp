#include "CommandRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Failure.h"

namespace isolate {

namespace {

int statusOf(int waitStatus) {
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

void waitFor(pid_t child, int* waitStatus) {
    while (::waitpid(child, waitStatus, 0) < 0 && errno == EINTR) {
    }
}

// Waits until the child has ended but leaves it unreaped, so that its pid (and the group named
// after it) cannot be taken by another process meanwhile.
void waitUntilEnded(pid_t child) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

}  // namespace

int runCommand(char* const argv[]) {
    // A signal ignored when the launcher was started (nohup) stays ignored, for the command too;
    // SIGCHLD is taken whatever it was, as an inherited SIG_IGN would reap the command unseen.
    // They are blocked from before the fork, so that one that comes while the command starts is
    // still taken below and stops it; the command gets the mask the launcher was given.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGCHLD);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&taken, signal);
        }
    }
    sigset_t given;
    if (::sigprocmask(SIG_BLOCK, &taken, &given) != 0) {
        failCall("sigprocmask", "SIG_BLOCK");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        failCall("fork", argv[0]);
    }
    if (child == 0) {
        ::setsid();
        ::sigprocmask(SIG_SETMASK, &given, nullptr);
        ::execvp(argv[0], argv);
        const int error = errno;
        std::fprintf(stderr, "isolate: execvp %s: %s\n", argv[0], std::strerror(error));
        ::_exit(error == ENOENT ? 127 : 126);
    }
    int waitStatus = 0;
    for (;;) {
        const int signal = ::sigwaitinfo(&taken, nullptr);
        if (signal == SIGCHLD) {
            const pid_t done = ::waitpid(child, &waitStatus, WNOHANG);
            if (done == child) {
                return statusOf(waitStatus);
            }
        } else if (signal > 0) {
            // Until the command has made its own group, the group does not exist yet: the
            // command itself is told, and takes it once it unblocks.
            if (::kill(-child, SIGTERM) != 0) {
                ::kill(child, SIGTERM);
            }
            // A process the command was making when it was told (shells block every signal
            // around a fork) joined the group too late to be told, and outlives it: the group
            // is told again once the command has ended.
            waitUntilEnded(child);
            ::kill(-child, SIGTERM);
            waitFor(child, &waitStatus);
            return 128 + signal;
        }
    }
}

}  // namespace isolate
