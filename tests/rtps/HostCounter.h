#pragma once

#include <sys/mman.h>

#include <cstdint>

#include "common/os/Os.h"

namespace participant_test {

// Sets the byte of a host-wide participant counter as another process would; false when the
// object cannot be made or mapped.
inline bool setHostCounter(const char* objectName, uint8_t value) {
    vexa::SHMOBJECT_HANDLE h = vexa::OsCreateSharedMemoryObject(objectName, 1);
    if (h.sem == nullptr) {
        return false;
    }
    void* p = vexa::OsMapSharedMemoryObject(h, 1);
    const bool mapped = p != MAP_FAILED;
    if (mapped) {
        *static_cast<uint8_t*>(p) = value;
        vexa::OsUnmapSharedMemoryObject(p, 1);
    }
    vexa::OsCloseSharedMemoryObject(h);
    return mapped;
}

}  // namespace participant_test
