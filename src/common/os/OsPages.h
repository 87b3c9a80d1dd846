#pragma once

#include <cstddef>

namespace vexa {

// Memory of its own mapping, outside the C library's heap: only the pages written become
// resident, and unmapping gives them back at once. For long-lived buffers written only in part,
// which among the heap's pages would keep resident what earlier blocks there had touched.
// Throws std::bad_alloc when the system refuses.
void* osMapPages(size_t bytes);
void osUnmapPages(void* address, size_t bytes);

}  // namespace vexa
