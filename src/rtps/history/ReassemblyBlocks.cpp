#include "rtps/history/ReassemblyBlocks.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/os/OsAddressSanitizer.h"

namespace RTPS {

namespace {

constexpr size_t kPage = 4096;

struct Idle {
    uint8_t* data;
    size_t capacity;
};

// Lock order: the shelf's mutex is a leaf. Blocks go back from a change's destructor, under
// whatever lock of a reader or history holds it; nothing is called and nothing freed while the
// mutex is held.
struct Shelf {
    std::mutex mutex;
    std::vector<Idle> idle;  // oldest first
    size_t bytes = 0;
};

// Never destroyed: changes may still be freed by threads that outlive static destruction.
Shelf& shelf() {
    static Shelf* const s = new Shelf;
    return *s;
}

#if !defined(VEXA_UNDER_ADDRESS_SANITIZER)
// A block fits a sample it holds with no more than as much again to spare.
bool fits(size_t capacity, size_t size) {
    return capacity >= size && capacity / 2 <= size;
}
#endif

}  // namespace

ReassemblyBlocks::Block::Block(Block&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ReassemblyBlocks::Block& ReassemblyBlocks::Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

ReassemblyBlocks::Block ReassemblyBlocks::Block::take(size_t size) {
    Block block;
#if !defined(VEXA_UNDER_ADDRESS_SANITIZER)
    if (size <= LARGEST_KEPT) {
        Shelf& s = shelf();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The one given back last first: its pages are the likeliest to be in the cache.
        for (size_t i = s.idle.size(); i-- > 0;) {
            if (fits(s.idle[i].capacity, size)) {
                block.m_data = s.idle[i].data;
                block.m_capacity = s.idle[i].capacity;
                s.bytes -= block.m_capacity;
                s.idle.erase(s.idle.begin() + static_cast<std::ptrdiff_t>(i));
                return block;
            }
        }
    }
#endif
    // Whole pages: samples of nearly the same size then share blocks.
    size_t const capacity = size == 0 ? kPage : (size + kPage - 1) / kPage * kPage;
    block.m_data = new uint8_t[capacity];
    block.m_capacity = capacity;
    return block;
}

void ReassemblyBlocks::Block::reset() noexcept {
    uint8_t* data = std::exchange(m_data, nullptr);
    size_t const capacity = std::exchange(m_capacity, 0);
    if (data == nullptr) {
        return;
    }
#if !defined(VEXA_UNDER_ADDRESS_SANITIZER)
    if (capacity <= LARGEST_KEPT) {
        // Room is made by dropping the oldest, each of at least a page: no more than this many.
        uint8_t* freed[LARGEST_KEPT / kPage];
        size_t drop = 0;
        Shelf& s = shelf();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            bool room = true;
            if (s.idle.capacity() == 0) {
                // Once, for the most blocks the cap can hold: then no allocation here.
                try {
                    s.idle.reserve(KEPT_BYTES / kPage);
                } catch (std::bad_alloc const&) {
                    room = false;
                }
            }
            while (room && s.bytes + capacity > KEPT_BYTES && drop < s.idle.size()) {
                s.bytes -= s.idle[drop].capacity;
                freed[drop] = s.idle[drop].data;
                ++drop;
            }
            s.idle.erase(s.idle.begin(), s.idle.begin() + static_cast<std::ptrdiff_t>(drop));
            if (room) {
                s.idle.push_back(Idle{data, capacity});
                s.bytes += capacity;
                data = nullptr;
            }
        }
        for (size_t i = 0; i < drop; ++i) {
            delete[] freed[i];
        }
    }
#endif
    delete[] data;
}

size_t ReassemblyBlocks::idleBlocks() {
    Shelf& s = shelf();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.idle.size();
}

size_t ReassemblyBlocks::idleBytes() {
    Shelf& s = shelf();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.bytes;
}

void ReassemblyBlocks::releaseIdle() {
    std::vector<Idle> idle;
    {
        Shelf& s = shelf();
        std::lock_guard<std::mutex> lock(s.mutex);
        idle.swap(s.idle);
        s.bytes = 0;
    }
    for (Idle const& block : idle) {
        delete[] block.data;
    }
}

}  // namespace RTPS
