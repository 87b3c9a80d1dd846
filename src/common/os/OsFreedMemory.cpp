/*
 * Trims with a pad of 0, keeping no spare heap top.
 */
#include "common/os/OsFreedMemory.h"

#include <malloc.h>

namespace vexa {

void osReleaseFreedMemory() {
    ::malloc_trim(0);
}

}  // namespace vexa
