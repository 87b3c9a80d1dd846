/*
 * Builds a LAN inside one machine from system calls and ip, tc and nft commands, and lets later
 * processes join one of its hosts. While building, the process steps into a host's network
 * namespace to create or configure it and returns through a descriptor of its own namespace taken
 * at the start. Nothing about the hosts is held in memory: entering and releasing derive the same
 * file names again from the directory and host number, which is why another process can do either.
 * The loss rule can be changed at any time once the nft table and chain exist.
 */
#include "LanHosts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"
#include "ToolRun.h"

namespace isolate {

namespace lan_hosts {

namespace {

constexpr char kMtu[] = "1500";

std::string netFile(const std::string& dir, int k) {
    return dir + "/host" + std::to_string(k) + ".net";
}

std::string shmDir(const std::string& dir, int k) {
    return dir + "/host" + std::to_string(k) + ".shm";
}

std::string port(int k) {
    return "lan" + std::to_string(k);
}

void enterNet(int fd, const char* what) {
    if (::setns(fd, CLONE_NEWNET) != 0) {
        failCall("setns", what);
    }
}

// A new network namespace kept in `file`; the caller stays in the one it was in.
void makeNamespace(const std::string& file, int home) {
    // The bind mount below needs an existing file as its target; O_EXCL makes a leftover of the
    // same name a failure.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        failCall("create", file.c_str());
    }
    ::close(fd);
    if (::unshare(CLONE_NEWNET) != 0) {
        failCall("unshare", "(network) for a host");
    }
    // After unshare, /proc/self/ns/net names the new namespace. The mount keeps that namespace
    // alive once this process has gone back home.
    if (::mount("/proc/self/ns/net", file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        failCall("mount --bind /proc/self/ns/net", file.c_str());
    }
    enterNet(home, "(the launcher's network namespace)");
}

// Inside host k: lo and eth0 up, its address, multicast to eth0.
void configureHost(const std::string& file, int k, int home) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failCall("open", file.c_str());
    }
    // The tools are forked from this process and inherit its namespace, so the process itself
    // moves into the host and back.
    enterNet(fd, file.c_str());
    ::close(fd);
    runTool({"ip", "link", "set", "lo", "up"});
    runTool({"ip", "link", "set", "eth0", "mtu", kMtu, "up"});
    runTool({"ip", "addr", "add", addressOf(k) + "/24", "dev", "eth0"});
    // Comes after eth0 is up, as a route through a device that is down is refused.
    runTool({"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"});
    enterNet(home, "(the launcher's network namespace)");
}

}  // namespace

std::string addressOf(int k) {
    return "10.9.0." + std::to_string(k);
}

void build(const std::string& dir, int hosts, int lossPermille, const std::string& rate) {
    if (::mkdir(dir.c_str(), 0700) != 0) {
        failCall("mkdir", dir.c_str());
    }
    // Opened before the first unshare: the path follows the process, so later it would name a
    // host's namespace instead.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) {
        failCall("open", "/proc/self/ns/net");
    }
    runTool({"ip", "link", "add", "br0", "type", "bridge", "mcast_snooping", "0"});
    runTool({"ip", "link", "set", "br0", "mtu", kMtu, "up"});
    for (int k = 1; k <= hosts; ++k) {
        const std::string file = netFile(dir, k);
        makeNamespace(file, home);
        // The peer is created directly inside the host's namespace, so every host can call its end
        // eth0 without a clash.
        runTool({"ip", "link", "add", port(k), "mtu", kMtu, "type", "veth", "peer", "name", "eth0",
                 "mtu", kMtu, "netns", file});
        runTool({"ip", "link", "set", port(k), "master", "br0", "up"});
        if (!rate.empty()) {
            // A switch port's buffer: 20 ms of the rate queue before frames are dropped.
            runTool({"tc", "qdisc", "add", "dev", port(k), "root", "tbf", "rate", rate, "burst",
                     "256kb", "latency", "20ms"});
        }
        configureHost(file, k, home);
        const std::string shm = shmDir(dir, k);
        // The umask can narrow the mode given to mkdir; mode=1777 sets that of the tmpfs root,
        // which is what processes in the host see.
        if (::mkdir(shm.c_str(), 01777) != 0 ||
            ::mount("tmpfs", shm.c_str(), "tmpfs", 0, "mode=1777") != 0) {
            failCall("mount tmpfs on", shm.c_str());
        }
    }
    ::close(home);
    runTool({"nft",
             "add table bridge lan; add chain bridge lan forward { type filter hook forward "
             "priority 0; policy accept; }"});
    // Last, because setLoss flushes the chain just added and fails without it.
    setLoss(lossPermille);
}

void setLoss(int lossPermille) {
    std::string rules = "flush chain bridge lan forward";
    if (lossPermille >= 1000) {
        rules += "; add rule bridge lan forward drop";
    } else if (lossPermille > 0) {
        // numgen yields 0..999, so a loss of 25 drops the frames that draw 0..24. With 0 no rule
        // is added and the chain's accept policy passes everything.
        rules += "; add rule bridge lan forward numgen random mod 1000 < " +
                 std::to_string(lossPermille) + " drop";
    }
    // Flush and new rule go in one nft call, which applies them together, so no frame meets a
    // half-changed chain.
    runTool({"nft", rules});
}

void enterHost(const std::string& dir, int k) {
    const std::string file = netFile(dir, k);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failCall("open", file.c_str());
    }
    enterNet(fd, file.c_str());
    ::close(fd);
    // Each caller gets a mount namespace of its own, yet all callers for host k bind the same
    // tmpfs and so share its contents.
    if (::unshare(CLONE_NEWNS) != 0) {
        failCall("unshare", "(mount) for a host");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failCall("mount", "/ (private)");
    }
    const std::string shm = shmDir(dir, k);
    if (::mount(shm.c_str(), "/dev/shm", nullptr, MS_BIND, nullptr) != 0) {
        failCall("mount --bind on /dev/shm", shm.c_str());
    }
}

// Does nothing when hosts is 0. MNT_DETACH takes a mount out of the tree even while it is in use,
// and failures are ignored.
void release(const std::string& dir, int hosts) {
    for (int k = 1; k <= hosts; ++k) {
        ::umount2(netFile(dir, k).c_str(), MNT_DETACH);
        ::umount2(shmDir(dir, k).c_str(), MNT_DETACH);
    }
}

}  // namespace lan_hosts

}  // namespace isolate
