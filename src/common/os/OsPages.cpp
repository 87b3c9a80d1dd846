/*
 * Maps and unmaps private, zero-filled anonymous pages.
 */
#include "common/os/OsPages.h"

#include <sys/mman.h>

#include <new>

namespace vexa {

void* osMapPages(size_t bytes) {
    void* const p =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null, so a null test would miss it.
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return p;
}

void osUnmapPages(void* address, size_t bytes) {
    if (address != nullptr) {
        ::munmap(address, bytes);
    }
}

}  // namespace vexa
