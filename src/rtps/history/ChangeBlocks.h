#pragma once

#include <chrono>
#include <cstddef>

namespace RTPS {

// The memory of CacheChange objects. A user stream's change is made on one thread (the writing
// thread, a receive thread) and mostly freed on another (the one that handles the ACKNACK that
// frees it, the data-handling thread): through malloc, each such free takes the lock of the
// making thread's heap, contended once per sample. A change made for a stream
// (`new (ChangeBlocks::stream) CacheChange(...)`) therefore goes, when freed, to a short stack
// of free blocks of the freeing thread, which trades a batch of them with a shared shelf, one
// lock per batch, and the making threads take theirs from there. The shelf keeps a bounded
// number of batches; more go back to the heap, as do a thread's blocks when it ends and batches
// the shelf kept unused for a whole idle period. Every other
// change (discovery's, which may come in a flood whose memory must go back to the heap
// afterwards) comes from the heap and goes back to it. Under AddressSanitizer every block does,
// so that a use after free stays visible.
class ChangeBlocks {
public:
    // The placement tag of a stream's change.
    struct Stream {};
    static constexpr Stream stream{};

    // Blocks trade with the shelf this many at a time; a thread holds at most twice this many.
    static constexpr size_t kBatch = 32;
    // Batches the shelf keeps: a writer's swing at the default limits (1 024 changes freed by
    // one acknowledgement) and a reader's in the same process; more once a stream with a higher
    // sample limit is made (keepForStream), up to kShelvedMax.
    static constexpr size_t kShelved = 64;
    static constexpr size_t kShelvedMax = 4096;
    // Batches that stayed on the shelf a whole period go back to the heap, but this many.
    static constexpr size_t kKeptIdle = 4;
    static constexpr std::chrono::steady_clock::duration kIdlePeriod = std::chrono::seconds(5);

    // A user stream with that sample limit (0: none) is made: the shelf keeps room for its swing
    // and a reader's of the same limit, for as long as the process runs.
    static void keepForStream(size_t sampleLimit) noexcept;

    // Room for an object of `size` bytes; a stream's of the change's size may come from the
    // stacks, and go back to them. std::bad_alloc as operator new throws.
    static void* take(size_t size, bool stream);
    // Gives back what take(size, ...) handed out.
    static void give(void* object, size_t size) noexcept;
    // Gives back to the heap, once a period has passed since the last time, the batches that
    // stayed on the shelf all of it (but kKeptIdle); a return to the shelf does it too. The
    // blocks given back.
    static size_t releaseIdle(std::chrono::steady_clock::time_point now);
    // Blocks of the calling thread's stack, and of the shelf; for tests.
    static size_t heldByThisThread();
    static size_t shelved();
};

}  // namespace RTPS
