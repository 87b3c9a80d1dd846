#pragma once

#include <cstddef>
#include <cstdint>

namespace RTPS {

// The whole-sample buffers that readers put fragmented samples together in, and the copies of
// large received datagrams. A stream of large samples needs one per sample (or datagram), made
// on a receive thread and freed wherever the change goes: straight from malloc each was fresh
// memory, faulted in page by page while the fragments were copied into it, and given back to
// the system when freed (a trim of the thread's heap, with its TLB shoot-down), every sample
// again. Blocks given back are kept here instead and handed out again, uninitialised: a
// reassembly writes every byte of its sample, and a datagram's copy all of it, before anyone
// reads it.
//
// What waits here stays within KEPT_BYTES for the whole process, in blocks of at most
// LARGEST_KEPT; a larger block, or one past the cap, goes back to the heap (the oldest first).
// A block is handed out for a sample no smaller than half of it, so a small sample never pins a
// large block. Under AddressSanitizer every block comes from and goes back to the heap, so that
// a use after free stays visible.
class ReassemblyBlocks {
public:
    static constexpr size_t KEPT_BYTES = size_t{1} << 20;
    static constexpr size_t LARGEST_KEPT = KEPT_BYTES / 4;

    // One block, given back when it goes. Moves, never copies.
    class Block {
    public:
        Block() = default;
        ~Block() { reset(); }
        Block(Block&& other) noexcept;
        Block& operator=(Block&& other) noexcept;
        Block(Block const&) = delete;
        Block& operator=(Block const&) = delete;

        // At least `size` bytes of unspecified content; std::bad_alloc as operator new throws.
        static Block take(size_t size);

        uint8_t* data() const { return m_data; }
        size_t capacity() const { return m_capacity; }
        explicit operator bool() const { return m_data != nullptr; }
        void reset() noexcept;

    private:
        uint8_t* m_data = nullptr;
        size_t m_capacity = 0;
    };

    // Blocks and bytes waiting to be handed out again; for tests and benchmarks.
    static size_t idleBlocks();
    static size_t idleBytes();
    // Frees every waiting block.
    static void releaseIdle();
};

}  // namespace RTPS
