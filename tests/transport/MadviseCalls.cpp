#include "MadviseCalls.h"

#include <dlfcn.h>

#include <cstddef>

namespace vexatest {

std::atomic<unsigned> g_madviseCalls{0};

}  // namespace vexatest

// The program's own definition comes before the C library's for every caller in it, the
// transport library too.
extern "C" int madvise(void* address, size_t length, int advice) {
    using Real = int (*)(void*, size_t, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "madvise"));
    ++vexatest::g_madviseCalls;
    return real(address, length, advice);
}
