#include "rtps/history/ChangeBlocks.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "common/os/OsAddressSanitizer.h"
#include "common/os/OsHotTls.h"
#include "rtps/history/CacheChange.h"

namespace RTPS {

namespace {

constexpr size_t kObjectSize = sizeof(CacheChange);
// Each block begins with a header that says whether it is a stream's, so that its object's
// delete knows where it goes; as large as operator new's alignment, so the object stays aligned.
constexpr size_t kHeader = alignof(std::max_align_t);

// A free block holds the link to the next one.
struct FreeBlock {
    FreeBlock* next;
};

void* objectOf(void* block, bool stream) {
    *static_cast<unsigned char*>(block) = stream ? 1 : 0;
    return static_cast<unsigned char*>(block) + kHeader;
}

void freeChain(FreeBlock* head) noexcept {
    while (head != nullptr) {
        FreeBlock* next = head->next;
        ::operator delete(static_cast<void*>(head));
        head = next;
    }
}

// Batches of kBatch blocks, each a chain. Made once and never destroyed: threads may give
// blocks back while the process ends.
class Shelf {
public:
    Shelf() { m_batches.reserve(ChangeBlocks::kShelved); }

    // Room for at least `batches`; the room never shrinks.
    void widen(size_t batches) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (batches <= m_batches.capacity()) {
            return;
        }
        try {
            m_batches.reserve(batches);
        } catch (std::bad_alloc const&) {
            // Keeps the smaller room: more blocks go back to the heap, nothing else.
        }
    }

    FreeBlock* pop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_batches.empty()) {
            return nullptr;
        }
        FreeBlock* batch = m_batches.back();
        m_batches.pop_back();
        m_lowCount = std::min(m_lowCount, m_batches.size());
        return batch;
    }
    // False when full: the caller frees the batch.
    bool push(FreeBlock* batch) {
        FreeBlock* idle = nullptr;
        bool pushed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            idle = takeIdleLocked(std::chrono::steady_clock::now());
            // Within the room made ahead: a push never allocates.
            if (m_batches.size() < m_batches.capacity()) {
                m_batches.push_back(batch);
                pushed = true;
            }
        }
        freeChain(idle);
        return pushed;
    }
    size_t releaseIdle(std::chrono::steady_clock::time_point now) {
        FreeBlock* idle = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            idle = takeIdleLocked(now);
        }
        size_t blocks = 0;
        for (FreeBlock* b = idle; b != nullptr; b = b->next) {
            ++blocks;
        }
        freeChain(idle);
        return blocks;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches.size();
    }

private:
    // Once a period has passed: the batches that stayed shelved all of it, but kKeptIdle, as
    // one chain for the caller to free without the mutex; a burst's blocks (a reader's backlog
    // behind a flood) would otherwise stay for the process's life.
    FreeBlock* takeIdleLocked(std::chrono::steady_clock::time_point now) noexcept {
        if (now < m_periodEnd) {
            return nullptr;
        }
        // A stack: the bottom m_lowCount were not taken all period.
        size_t const stayed = std::min(m_lowCount, m_batches.size());
        size_t const surplus =
            stayed > ChangeBlocks::kKeptIdle ? stayed - ChangeBlocks::kKeptIdle : 0;
        FreeBlock* chain = nullptr;
        for (size_t i = 0; i < surplus; ++i) {
            FreeBlock* last = m_batches[i];
            while (last->next != nullptr) {
                last = last->next;
            }
            last->next = chain;
            chain = m_batches[i];
        }
        m_batches.erase(m_batches.begin(),
                        m_batches.begin() + static_cast<std::ptrdiff_t>(surplus));
        m_lowCount = m_batches.size();
        m_periodEnd = now + ChangeBlocks::kIdlePeriod;
        return chain;
    }

    std::mutex m_mutex;
    std::vector<FreeBlock*> m_batches;
    size_t m_lowCount = 0;  // fewest batches shelved since the period began
    std::chrono::steady_clock::time_point m_periodEnd;
};

Shelf& shelf() {
    static Shelf* const s = new Shelf;
    return *s;
}

// Set once the calling thread's stack is gone (it ends, or the process does): a change freed
// after that, by another thread-local's destructor say, goes to the heap. Trivially
// destructible, so it is still there then.
VEXA_HOT_TLS thread_local bool t_stackGone = false;

// One thread's stack of free blocks.
struct ThreadStack {
    FreeBlock* head = nullptr;
    size_t count = 0;

    ~ThreadStack() {
        t_stackGone = true;
        freeChain(head);
        head = nullptr;
        count = 0;
    }

    // Splits the top kBatch blocks off as a chain.
    FreeBlock* takeBatch() {
        FreeBlock* batch = head;
        FreeBlock* last = head;
        for (size_t i = 1; i < ChangeBlocks::kBatch; ++i) {
            last = last->next;
        }
        head = last->next;
        last->next = nullptr;
        count -= ChangeBlocks::kBatch;
        return batch;
    }
};

VEXA_HOT_TLS thread_local ThreadStack t_stack;

}  // namespace

void* ChangeBlocks::take(size_t size, bool stream) {
#ifdef VEXA_UNDER_ADDRESS_SANITIZER
    stream = false;
#endif
    if (size != kObjectSize) {
        stream = false;  // not a change: nothing of the pool's
    }
    if (stream && !t_stackGone) {
        ThreadStack& stack = t_stack;
        if (stack.head == nullptr) {
            stack.head = shelf().pop();
            stack.count = stack.head != nullptr ? kBatch : 0;
        }
        if (FreeBlock* block = stack.head) {
            stack.head = block->next;
            --stack.count;
            // A block comes back from the thread that freed it, mostly another core's: the next
            // one is fetched while this change is made.
            if (stack.head != nullptr) {
                __builtin_prefetch(stack.head, 1);
            }
            return objectOf(block, true);
        }
    }
    return objectOf(::operator new(size + kHeader), stream);
}

void ChangeBlocks::give(void* object, size_t size) noexcept {
    if (object == nullptr) {
        return;
    }
    void* const block = static_cast<unsigned char*>(object) - kHeader;
    const bool stream = *static_cast<unsigned char*>(block) == 1;
    if (stream && size == kObjectSize && !t_stackGone) {
        ThreadStack& stack = t_stack;
        auto* free = static_cast<FreeBlock*>(block);
        free->next = stack.head;
        stack.head = free;
        if (++stack.count == 2 * kBatch) {
            FreeBlock* batch = stack.takeBatch();
            if (!shelf().push(batch)) {
                freeChain(batch);
            }
        }
        return;
    }
    ::operator delete(block);
}

void ChangeBlocks::keepForStream(size_t sampleLimit) noexcept {
    size_t const changes = 2 * std::min(sampleLimit, kShelvedMax * kBatch / 2);
    shelf().widen((changes + kBatch - 1) / kBatch);
}

size_t ChangeBlocks::heldByThisThread() {
    return t_stackGone ? 0 : t_stack.count;
}

size_t ChangeBlocks::releaseIdle(std::chrono::steady_clock::time_point now) {
    return shelf().releaseIdle(now);
}

size_t ChangeBlocks::shelved() {
    return shelf().count() * kBatch;
}

}  // namespace RTPS
