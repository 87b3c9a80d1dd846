/*
 * Moves the process into new namespaces in an order where each step is checked before the next
 * relies on it. The network namespace is compared with the one noted at the start, then the id
 * maps are written and read back, and only then is the mount tree changed.
 */
#include "Namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "Failure.h"

namespace isolate {

namespace {

std::string netNamespace() {
    char link[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // counts as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
        failCall("readlink", "/proc/self/ns/net");
    }
    return std::string(link, static_cast<size_t>(n));
}

void writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        failCall("open", path);
    }
    // The kernel takes an id map in a single write, so a short write is a failure and is not
    // continued.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        failCall("write", path);
    }
    ::close(fd);
}

// True when /proc/self/uid_map holds one line that maps one id.
bool mapsSingleId() {
    char text[512];
    const int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failCall("open", "/proc/self/uid_map");
    }
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    const char* newline = std::strchr(text, '\n');
    // Text after the first newline means a second mapped range.
    if (newline != nullptr && newline[1] != '\0') {
        return false;
    }
    unsigned long inside = 0;
    unsigned long outside = 0;
    unsigned long count = 0;
    // "0 1000 1" passes; "0 0 4294967295", which maps the whole range, does not.
    return std::sscanf(text, "%lu %lu %lu", &inside, &outside, &count) == 3 && count == 1;
}

}  // namespace

void enterNamespaces() {
    const std::string outer = netNamespace();
    // Read before unshare: in the new user namespace the ids show as the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
        failCall("unshare", "(user, network, mount)");
    }
    if (netNamespace() == outer) {
        failWith("not in a network namespace of its own; nothing changed");
    }
    // Without this, the kernel refuses a gid_map written by an unprivileged process.
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (!mapsSingleId()) {
        failWith("not in a user namespace of its own; nothing changed");
    }
    // Before anything is mounted: a mount under a shared parent would show in the caller's tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failCall("mount", "/ (private)");
    }
}

}  // namespace isolate
