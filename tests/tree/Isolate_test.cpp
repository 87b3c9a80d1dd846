// The isolation launcher as the test suite uses it: always new namespaces, and a work
// directory that does not outlive the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

std::string ownNamespace(const char* kind) {
    std::error_code error;
    return fs::read_symlink(std::string("/proc/self/ns/") + kind, error).string();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> workDirectories(const std::string& tmp) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        found.push_back(entry.path().filename().string());
    }
    return found;
}

bool writeAll(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return written;
}

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags & IFF_UP);
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

bool multicastRouted() {
    std::ifstream routes("/proc/self/net/route");
    const std::string text((std::istreambuf_iterator<char>(routes)),
                           std::istreambuf_iterator<char>());
    return text.find("\t000000E0\t") != std::string::npos;
}

// Runs the launcher (with TMPDIR=tmp) on `/bin/echo command-ran` in a forked child that has
// namespaces of its own, where seccomp answers every unshare with `answer` (an errno, or 0: a
// call that reports success and does nothing). The output ends with a line saying the
// launcher's status and what it changed in the child's namespaces.
vexatest::ProgramRun runWhereUnshareAnswers(int answer, const std::string& tmp) {
    return vexatest::runInChild([&] {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0 ||
            !writeAll("/proc/self/setgroups", "deny") ||
            !writeAll("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeAll("/proc/self/gid_map", "0 " + gid + " 1") ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("namespaces of the test's own");
            ::_exit(1);
        }
        struct stat shm;
        ::stat("/dev/shm", &shm);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<unsigned>(answer) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            std::perror("seccomp");
            ::_exit(1);
        }
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::execl(VEXA_ISOLATE_PATH, VEXA_ISOLATE_PATH, "/bin/echo", "command-ran", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(launcher, &status, 0);
        struct stat shmAfter;
        ::stat("/dev/shm", &shmAfter);
        std::string changed;
        changed += loopbackUp() ? " lo up" : "";
        changed += multicastRouted() ? " multicast route" : "";
        changed += shmAfter.st_dev != shm.st_dev ? " /dev/shm mounted" : "";
        std::printf("\nlauncher status %d, changed:%s\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                    changed.empty() ? " nothing" : changed.c_str());
        std::fflush(stdout);
        ::_exit(0);
    });
}

}  // namespace

// A VEXA_ISOLATED inherited from the caller must not make the launcher skip the namespaces and
// then change the caller's routes and /dev/shm.
TEST(Isolate, InheritedVariableStillGetsNamespacesOfItsOwn) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const std::string probe = "vexa-isolate-probe-" + std::to_string(::getpid());
    const vexatest::ProgramRun run = vexatest::runProgram(
        {VEXA_ISOLATE_PATH, "/bin/sh", "-c",
         "readlink /proc/self/ns/net /proc/self/ns/mnt; : > /dev/shm/" + probe + "; pwd"},
        {"VEXA_ISOLATED=1", "TMPDIR=" + tmp.path()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> out = lines(run.output);
    ASSERT_EQ(out.size(), 3u) << run.output;
    EXPECT_NE(out[0], ownNamespace("net"));
    EXPECT_NE(out[1], ownNamespace("mnt"));
    EXPECT_FALSE(fs::exists("/dev/shm/" + probe))
        << "the launcher wrote into the caller's /dev/shm";
    EXPECT_EQ(out[2].rfind(tmp.path() + "/vexa-run.", 0), 0u) << out[2];
    EXPECT_TRUE(workDirectories(tmp.path()).empty());
}

// Where unshare does not do what the launcher asks (seccomp answers it: refused, or "done"
// with nothing done), the launcher sees that it is not in namespaces of its own and changes
// nothing: no command, no work directory, lo, routes and /dev/shm as they were. It runs in
// namespaces of the test's own, so a launcher that did go on harms nothing outside.
TEST(Isolate, WithoutNamespacesOfItsOwnChangesNothing) {
    const struct {
        const char* unshare;
        int answer;
    } cases[] = {{"refused", EPERM}, {"reports success and does nothing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unshare);
        vexatest::TempDir tmp("vexa-isolate-test");
        const vexatest::ProgramRun run = runWhereUnshareAnswers(c.answer, tmp.path());
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("launcher status 125, changed: nothing"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("command-ran"), std::string::npos) << run.output;
        EXPECT_TRUE(workDirectories(tmp.path()).empty());
    }
}

// A process the command starts while the launcher's stop is on its way (a shell blocks every
// signal around a fork, so the stop reaches the shell alone) is stopped as well, and does not
// keep the run going. The command here takes the stop, then starts the late process.
TEST(Isolate, AProcessStartedAsTheStopArrivesIsStoppedToo) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const auto start = std::chrono::steady_clock::now();
    const vexatest::ProgramRun run = vexatest::runProgram(
        {VEXA_ISOLATE_PATH, "/usr/bin/perl", "-e",
         "$SIG{TERM} = sub { $told = 1 }; kill 'TERM', getppid(); sleep 1 until $told;"
         "$SIG{TERM} = 'DEFAULT';"
         "exec '/bin/sh', '-c', 'sleep 30; echo survived' if fork() == 0; exit 0"},
        {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
    EXPECT_EQ(run.output.find("survived"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "the late process was not stopped";
    EXPECT_TRUE(workDirectories(tmp.path()).empty());
}

// A launcher that is signalled stops its command and removes its work directory; one killed
// outright cannot, and the next launcher removes what it left (and nothing of a running one).
TEST(Isolate, WorkDirectoriesDoNotOutliveTheirRun) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const std::string tmpdir = "TMPDIR=" + tmp.path();
    const auto start = std::chrono::steady_clock::now();
    vexatest::ProgramRun run = vexatest::runProgram(
        {VEXA_ISOLATE_PATH, "/bin/sh", "-c", "kill -TERM $PPID; sleep 30; echo survived"},
        {tmpdir});
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
    EXPECT_EQ(run.output.find("survived"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "the command was not stopped";
    EXPECT_TRUE(workDirectories(tmp.path()).empty());

    run = vexatest::runProgram({VEXA_ISOLATE_PATH, "/bin/sh", "-c", "kill -KILL $PPID"}, {tmpdir});
    EXPECT_EQ(run.status, 128 + SIGKILL) << run.output;
    ASSERT_EQ(workDirectories(tmp.path()).size(), 1u);
    run = vexatest::runProgram({VEXA_ISOLATE_PATH, "/bin/true"}, {tmpdir});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(workDirectories(tmp.path()).empty());

    // A launcher still running keeps its directory while another one starts.
    run = vexatest::runProgram(
        {VEXA_ISOLATE_PATH, "/bin/sh", "-c",
         std::string(VEXA_ISOLATE_PATH) + " /bin/true && test -d \"$PWD\" && echo kept"},
        {tmpdir});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("kept"), std::string::npos) << run.output;
    EXPECT_TRUE(workDirectories(tmp.path()).empty());
}
