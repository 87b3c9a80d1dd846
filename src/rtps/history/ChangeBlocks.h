#pragma once

#include <cstddef>

namespace RTPS {

// The memory of CacheChange objects. A change is made on one thread (the writing thread, a
// receive thread) and mostly freed on another (the one that handles the ACKNACK that frees it,
// the data-handling thread): through malloc, each such free takes the lock of the making
// thread's heap, contended once per sample. Here each thread keeps a short stack of free
// blocks and trades a batch of them with a shared shelf, one lock per batch. The shelf keeps a
// bounded number of batches; more go back to the heap, as do a thread's blocks when it ends.
// Under AddressSanitizer every block comes from the heap and goes back at once, so that a use
// after free stays visible.
class ChangeBlocks {
public:
    // Blocks trade with the shelf this many at a time; a thread holds at most twice this many.
    static constexpr size_t kBatch = 32;
    // Batches the shelf keeps.
    static constexpr size_t kShelved = 16;

    // A block of `size` bytes; the pool's own size (the change's) comes from the pool, any
    // other from the heap. std::bad_alloc as operator new throws.
    static void* take(size_t size);
    // Gives back a block take(size) handed out.
    static void give(void* block, size_t size) noexcept;
    // Blocks of the calling thread's stack, and of the shelf; for tests.
    static size_t heldByThisThread();
    static size_t shelved();
};

}  // namespace RTPS
