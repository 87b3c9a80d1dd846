#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace RTPS {

// Keeps the freed nodes of a history's indexes for the next ones of the same size, so that a
// history that stays about as long as it is allocates nothing per change. At most KEPT_PER_SIZE
// nodes of a size wait (a stream's swing, if keepSwing was told of a larger one), and no more
// than the history holds in use or its swing (KEPT_MIN, or what keepSwing set), whichever is
// more. A user stream's history swings between empty and its sample limit (1 024 by default)
// with every acknowledgement or take, in two indexes whose nodes may be of one size, and must
// not go to the heap on each swing; a discovery history that a burst filled (a flood of
// participants) gives the burst's nodes back as it empties instead of keeping them spread over
// the pages the burst took, and the room it made to keep them with them. Room for kept nodes is
// made as nodes are taken (at least KEPT_MIN), so a history that never grows holds little.
// Everything kept goes back when the arena goes. Not thread-safe: its owner calls it under one
// mutex.
class NodeArena {
public:
    static constexpr size_t KEPT_PER_SIZE = 2048;
    static constexpr size_t KEPT_MIN = 16;
    static constexpr size_t KEPT_SWING = KEPT_PER_SIZE;
    // A sample limit beyond this is kept for only this many changes.
    static constexpr size_t KEPT_SWING_MAX = 1u << 16;

    NodeArena() = default;

    // Keeps up to KEPT_SWING nodes of a size however few are in use, or two for each of
    // `changes` (a stream's sample limit) where that is more: for a user stream.
    void keepSwing(size_t changes = 0) {
        m_swing = std::max(KEPT_SWING, 2 * std::min(changes, KEPT_SWING_MAX));
    }
    ~NodeArena() {
        for (Shelf& shelf : m_shelves) {
            for (void* p : shelf.free) {
                ::operator delete(p);
            }
        }
    }

    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;

    // A block of `size` bytes, aligned as operator new aligns; std::bad_alloc as it throws.
    void* take(size_t size) {
        Shelf& shelf = shelfOf(size);
        // Room for all it may keep once this block is back: giving a block back never needs
        // to allocate.
        size_t const room = std::min(cap(), std::max(KEPT_MIN, shelf.inUse + 1));
        if (shelf.free.capacity() < room) {
            shelf.free.reserve(std::min(cap(), 2 * room));
        }
        ++shelf.inUse;
        if (shelf.free.empty()) {
            return ::operator new(size);
        }
        void* p = shelf.free.back();
        shelf.free.pop_back();
        // Freed on another core as often as not: the next one is fetched while this one is used.
        if (!shelf.free.empty()) {
            __builtin_prefetch(shelf.free.back(), 1);
        }
        return p;
    }

    // Gives back a block take(size) handed out.
    void give(void* p, size_t size) {
        Shelf& shelf = shelfOf(size);
        --shelf.inUse;
        size_t const keep = std::min(cap(), std::max(m_swing, shelf.inUse));
        // Each kept block leaves at most once: the trim costs no more than the takes did.
        while (shelf.free.size() > keep) {
            ::operator delete(shelf.free.back());
            shelf.free.pop_back();
        }
        if (shelf.free.size() >= keep || shelf.free.size() == shelf.free.capacity()) {
            ::operator delete(p);
        } else {
            shelf.free.push_back(p);
        }
        // The room a burst made for kept blocks goes back with them.
        if (shelf.free.capacity() > 4 * keep) {
            shrinkRoom(shelf, 2 * keep);
        }
    }

    // Blocks waiting for reuse, of all sizes.
    size_t kept() const {
        size_t n = 0;
        for (Shelf const& shelf : m_shelves) {
            n += shelf.free.size();
        }
        return n;
    }

    // Blocks the shelves have room to keep, of all sizes: what the arena holds beyond them.
    size_t room() const {
        size_t n = 0;
        for (Shelf const& shelf : m_shelves) {
            n += shelf.free.capacity();
        }
        return n;
    }

private:
    struct Shelf {
        size_t size;
        std::vector<void*> free;
        size_t inUse = 0;
    };

    // One shelf per node size; a history's indexes use a handful.
    Shelf& shelfOf(size_t size) {
        for (Shelf& shelf : m_shelves) {
            if (shelf.size == size) {
                return shelf;
            }
        }
        m_shelves.push_back(Shelf{size, {}});
        return m_shelves.back();
    }

    static void shrinkRoom(Shelf& shelf, size_t room) noexcept {
        try {
            std::vector<void*> smaller;
            smaller.reserve(room);
            smaller.assign(shelf.free.begin(), shelf.free.end());
            shelf.free.swap(smaller);
        } catch (std::bad_alloc const&) {
            // Keeps the larger room: nothing is lost but the memory it holds.
        }
    }

    // Most nodes of a size kept: a stream's swing where keepSwing made it the larger.
    size_t cap() const { return std::max(KEPT_PER_SIZE, m_swing); }

    std::vector<Shelf> m_shelves;
    size_t m_swing = KEPT_MIN;
};

// A container allocator over a NodeArena. A node container's (`Blocks` false: lists, maps,
// hash tables) single nodes come from the arena and its arrays (hash buckets) from the heap. A
// deque's (`Blocks` true) blocks and map all come from the arena: used as a queue, a deque takes
// a block at the back about as often as it frees one at the front, which through the heap is a
// malloc and a free every few entries for as long as a stream runs. Copies share the arena,
// which must outlive every container that uses it and is called under the containers' mutex.
template <class T, bool Blocks = false>
class ArenaAllocator {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = ArenaAllocator<U, Blocks>;
    };

    explicit ArenaAllocator(NodeArena* arena) noexcept : m_arena(arena) {}
    template <class U>
    ArenaAllocator(ArenaAllocator<U, Blocks> const& other) noexcept : m_arena(other.arena()) {}

    T* allocate(size_t n) {
        if (!Blocks && n != 1) {
            return std::allocator<T>().allocate(n);
        }
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(m_arena->take(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (!Blocks && n != 1) {
            std::allocator<T>().deallocate(p, n);
        } else {
            m_arena->give(p, n * sizeof(T));
        }
    }

    NodeArena* arena() const noexcept { return m_arena; }

    template <class U>
    bool operator==(ArenaAllocator<U, Blocks> const& other) const noexcept {
        return m_arena == other.arena();
    }
    template <class U>
    bool operator!=(ArenaAllocator<U, Blocks> const& other) const noexcept {
        return m_arena != other.arena();
    }

private:
    NodeArena* m_arena;
};

// A deque's allocator.
template <class T>
using BlockAllocator = ArenaAllocator<T, true>;

}  // namespace RTPS
