/*
 * Names, creates and deletes the launchers' working directories. The launcher's pid in the name is
 * the only record of ownership: create writes it, and removeStale parses it back and looks for
 * that process under /proc.
 */
#include "WorkDirectory.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Failure.h"

namespace isolate {

namespace work_directory {

namespace {

constexpr char kPrefix[] = "vexa-run.";

// The launcher pid a name carries, or 0 for a name that is not a run's directory.
long launcherOf(const char* name) {
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) {
        return 0;
    }
    const char* digits = name + sizeof kPrefix - 1;
    long pid = 0;
    const char* p = digits;
    // Reads ten digits at most. "vexa-run.4321.Ab12Cd" gives 4321; an eleventh digit is neither
    // '.' nor the end, so the result is 0.
    for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p) {
        pid = pid * 10 + (*p - '0');
    }
    return p != digits && (*p == '.' || *p == '\0') ? pid : 0;
}

// Returning 0 keeps the walk going when an entry cannot be removed.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}

}  // namespace

void removeStale(const std::string& tmp) {
    DIR* dir = ::opendir(tmp.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = launcherOf(entry->d_name);
        if (pid == 0) {
            continue;
        }
        const std::string path = tmp + "/" + entry->d_name;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        const std::string proc = "/proc/" + std::to_string(pid);
        // A pid since reused by another process makes the directory look in use, so it stays until
        // a later run.
        if (::access(proc.c_str(), F_OK) != 0) {
            remove(path);
        }
    }
    ::closedir(dir);
}

std::string create(const std::string& tmp) {
    std::string path = tmp + "/" + kPrefix + std::to_string(::getpid()) + ".XXXXXX";
    // mkdtemp replaces the X's in place, so path then holds the final name.
    if (::mkdtemp(&path[0]) == nullptr) {
        failCall("mkdtemp", path.c_str());
    }
    return path;
}

// FTW_DEPTH visits a directory after its contents, when it is empty and can be removed.
void remove(const std::string& path) {
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace work_directory

}  // namespace isolate
