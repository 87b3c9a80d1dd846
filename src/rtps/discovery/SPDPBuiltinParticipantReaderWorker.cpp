// The participant reader's lease worker: when its passes come, giving back what removed
// participants freed once enough of them went or removals stop, and its stop. The lease pass
// itself and the table are in SPDPBuiltinParticipantReader.cpp; the locks are the class's (its
// header gives their order).
#include <pthread.h>

#include <algorithm>
#include <mutex>

#include "common/os/OsThread.h"
#include "rtps/discovery/SPDPBuiltinParticipantReader.h"

namespace RTPS {

void SPDPBuiltinParticipantReader::noteRemovedLocked(size_t removed) {
    if (removed == 0) {
        return;
    }
    // What the participants held lies freed among the pages their arrival took: given back, not
    // kept by the allocator for arrivals that may not come again. Counted across passes, as a
    // churn's participants expire a few a pass and no single pass would reach the count.
    m_removedSinceRelease += removed;
    if (m_removedSinceRelease >= PURGE_RELEASE_MIN) {
        m_removedSinceRelease = 0;
        m_releaseFreedMemory();
    }
    m_releaseAgainMks = m_clock->nowMks() + RELEASE_AGAIN_MKS;
}

uint64_t SPDPBuiltinParticipantReader::releaseWhenQuiet() {
    std::lock_guard<std::mutex> pass(m_passMutex);
    if (m_releaseAgainMks == 0) {
        return UINT64_MAX;
    }
    uint64_t const now = m_clock->nowMks();
    if (now < m_releaseAgainMks) {
        return m_releaseAgainMks - now;
    }
    m_releaseAgainMks = 0;
    m_removedSinceRelease = 0;
    m_releaseFreedMemory();
    return UINT64_MAX;
}

void SPDPBuiltinParticipantReader::workerEntry(void* self) {
    static_cast<SPDPBuiltinParticipantReader*>(self)->worker();
}

void SPDPBuiltinParticipantReader::worker() {
    for (;;) {
        // The next pass comes when the first lease may end, so that what a silent
        // participant holds goes with its lease, not up to a period later. Datagrams heard
        // meanwhile may have moved that end: the pass then finds nothing to do.
        uint64_t wait = m_checkPeriodMks;
        if (m_active.load()) {
            wait = std::min(wait, std::max(checkLeases(), MIN_PASS_GAP_MKS));
        }
        wait = std::min(wait, releaseWhenQuiet());
        std::unique_lock<std::mutex> lock(m_waitMutex);
        uint64_t const deadline = m_clock->nowMks() + wait;
        m_nextPassMks = deadline;
        while (!m_stopRequested && !m_passSooner && m_clock->nowMks() < deadline) {
            m_clock->wait(m_wake, lock, deadline,
                          [this] { return m_stopRequested || m_passSooner; });
        }
        if (m_stopRequested) {
            return;
        }
        m_passSooner = false;
    }
}

void SPDPBuiltinParticipantReader::passBefore(uint64_t leaseEndMks) {
    // Only a lease that ends before the pass in view moves it, so a flood of newcomers wakes
    // the worker once, not once each.
    if (leaseEndMks >= m_nextPassMks.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_nextPassMks = leaseEndMks;
        m_passSooner = true;
    }
    m_wake.notify_all();
}

void SPDPBuiltinParticipantReader::stop() {
    m_active = false;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    // From the worker itself (a host call made during a removal) the thread is left to the
    // destructor, which runs on another thread.
    if (m_joinable.load() && pthread_equal(pthread_self(), m_thread) == 0 &&
        m_joinable.exchange(false)) {
        vexa::OsWaitThreadTermination(m_thread);
    }
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (Slot& s : m_slots) {
        emptySlotLocked(s);
    }
}

}  // namespace RTPS
