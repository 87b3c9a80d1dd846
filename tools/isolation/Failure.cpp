/*
 * Prints one line to standard error and ends the process with _exit, so no atexit handler or
 * destructor runs on the way out.
 */
#include "Failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace isolate {

void failCall(const char* call, const char* object) {
    // Saved first, since fprintf may change errno.
    const int error = errno;
    std::fprintf(stderr, "isolate: %s %s: %s\n", call, object, std::strerror(error));
    ::_exit(kLauncherFailed);
}

void failWith(const char* message) {
    std::fprintf(stderr, "isolate: %s\n", message);
    ::_exit(kLauncherFailed);
}

}  // namespace isolate
