#include "rtps/wire/RTPSMessage.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "common/log/Logger.h"
#include "common/os/OsAddressSanitizer.h"
#include "common/res/RtpsMessages.h"

namespace RTPS {

namespace {

// Each block begins with a header that says whether it is of the shelf's size, so that the
// message's delete knows where it goes; as large as operator new's alignment, so the message
// stays aligned.
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr size_t kShelfBlock = kHeader + sizeof(RTPSMessage) + std::numeric_limits<uint16_t>::max();

// Made once and never destroyed: threads may delete messages while the process ends. Under
// AddressSanitizer every block goes back to the heap, so that a use after free stays visible.
class BlockShelf {
public:
    void* take() noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count == 0 ? nullptr : m_blocks[--m_count];
    }
    bool give(void* block) noexcept {
#if defined(VEXA_UNDER_ADDRESS_SANITIZER)
        (void)block;
        return false;
#else
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count == RTPSMessage::kShelved) {
            return false;
        }
        m_blocks[m_count++] = block;
        return true;
#endif
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    void* m_blocks[RTPSMessage::kShelved] = {};
    size_t m_count = 0;
};

BlockShelf& shelf() {
    static BlockShelf* const instance = new BlockShelf;
    return *instance;
}

void* objectOf(void* block, bool shelfSized) {
    *static_cast<unsigned char*>(block) = shelfSized ? 1 : 0;
    return static_cast<unsigned char*>(block) + kHeader;
}

}  // namespace

RTPSMessage* RTPSMessage::create(void const* data, uint16_t length) {
    return new (Inline{}, length) RTPSMessage(Inline{}, data, length);
}

void* RTPSMessage::operator new(size_t size) {
    return objectOf(::operator new(kHeader + size), false);
}

void* RTPSMessage::operator new(size_t size, Inline, uint16_t length) {
    if (length >= kShelvedFrom) {
        void* block = shelf().take();
        return objectOf(block != nullptr ? block : ::operator new(kShelfBlock), true);
    }
    // At least one byte, so the data pointer is never past the block.
    return objectOf(::operator new(kHeader + size + (length != 0 ? length : 1)), false);
}

void RTPSMessage::operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<unsigned char*>(p) - kHeader;
    if (*static_cast<unsigned char*>(block) == 1 && shelf().give(block)) {
        return;
    }
    ::operator delete(block);
}

size_t RTPSMessage::shelved() {
    return shelf().count();
}

RTPSMessage::RTPSMessage(void const* data, uint16_t length)
    : m_owned(new uint8_t[length != 0 ? length : 1]),
      m_data(m_owned.get()),
      m_length(data != nullptr ? length : 0) {
    if (m_length != 0) {
        std::memcpy(m_data, data, m_length);
    }
}

RTPSMessage::RTPSMessage(Inline, void const* data, uint16_t length) noexcept
    : m_data(reinterpret_cast<uint8_t*>(this) + sizeof(RTPSMessage)),
      m_length(data != nullptr ? length : 0) {
    static_assert(sizeof(RTPSMessage) % alignof(uint64_t) == 0, "the inline copy is aligned");
    if (m_length != 0) {
        std::memcpy(m_data, data, m_length);
    }
}

void RTPSMessage::addReference() {
    m_freeAfterParsing.store(false, std::memory_order_relaxed);
    m_references.fetch_add(1, std::memory_order_relaxed);
}

bool RTPSMessage::removeReference() {
    unsigned int count = m_references.load(std::memory_order_relaxed);
    do {
        if (count == 0) {
            // Unbalanced release: deleting here would free the message twice.
            vexalog::Logger::getLogger().logMessage(
                "RTPSMessage::removeReference", vexalog::Logger::SEV_ERROR,
                vexares::RTPS_MSG_MESSAGE_OVER_RELEASED, unsigned{m_length});
            return false;
        }
    } while (!m_references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed));
    if (count == 1) {
        vexalog::Logger::getLogger().logMessage(
            "RTPSMessage::removeReference", vexalog::Logger::SEV_DEBUG_2,
            vexares::RTPS_MSG_MESSAGE_RELEASED, unsigned{m_length});
        delete this;
    }
    return true;
}

bool RTPSMessage::isFreeAfterParsing() const {
    return m_freeAfterParsing.load(std::memory_order_relaxed);
}

unsigned int RTPSMessage::getReferenceCount() const {
    return m_references.load(std::memory_order_acquire);
}

}  // namespace RTPS
