/*
 * Sets up a send socket's size limits and counts its queue under its mutex.
 */
#include "rtps/io/RTPSOutSocket.h"

namespace RTPS {

// A largest below maxDataSize is raised to it: 0 with 1400 gives 1400.
RTPSOutSocket::RTPSOutSocket(Locator_t const& locator, RTPSSender* sender, uint32_t maxDataSize,
                             MessageComposer* owner, uint32_t largest)
    : m_locator(locator),
      m_sender(sender),
      m_maxDataSize(maxDataSize),
      m_largestDataSize(largest > maxDataSize ? largest : maxDataSize),
      m_owner(owner) {}

size_t RTPSOutSocket::queued() const {
    // The count may be stale once this lock is released.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

}  // namespace RTPS
