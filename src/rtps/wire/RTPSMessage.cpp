/*
 * Copies a received datagram into memory the message owns and counts the references that keep it
 * alive. create() picks one of two layouts by length; both set m_data, so readers see no
 * difference. A new message has no references and is the parser's to delete. The first
 * addReference() ends that for good, and from then on removeReference() decides when the message
 * goes.
 */
#include "rtps/wire/RTPSMessage.h"

#include <cstring>
#include <new>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"

namespace RTPS {

RTPSMessage* RTPSMessage::create(void const* data, uint16_t length) {
    // 32767 bytes still go inline; 32768 take a block.
    if (length >= kPooledFrom) {
        return new RTPSMessage(data, length);
    }
    return new (Inline{}, length) RTPSMessage(Inline{}, data, length);
}

void* RTPSMessage::operator new(size_t size, Inline, uint16_t length) {
    // At least one byte, so the data pointer is never past the block.
    return ::operator new(size + (length != 0 ? length : 1));
}

// m_owned is declared before m_data, so the block exists when its data() is read.
RTPSMessage::RTPSMessage(void const* data, uint16_t length)
    : m_owned(ReassemblyBlocks::Block::take(length)),
      m_data(m_owned.data()),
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
    // A compare-exchange loop instead of a plain subtraction, so that a release at 0 cannot wrap
    // the count to its maximum. Its acquire-release order makes what earlier holders wrote visible
    // to the thread that deletes.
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
        // Logged before the delete, because m_length goes with the object.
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
