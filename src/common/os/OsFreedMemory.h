#pragma once

namespace vexa {

// Hands the pages the C library's allocator holds free back to the system. A purge of many
// small records (the participants of a flood) frees memory the allocator keeps for reuse; the
// thread that purged calls this once after the purge, never per record: it walks every arena.
void osReleaseFreedMemory();

}  // namespace vexa
