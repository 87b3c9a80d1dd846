// Withdrawn changes: those marked for removal, listed in insertion rank as a run threaded
// through the changes or, once one came out of order, in a tree; the readings of them in list
// order; and the released bytes, the payloads of what the user let go of that the history
// still owns.
//
// All of it under the change mutex (m_mutex).

#include "rtps/history/HistoryCache.h"

#include <vector>

namespace RTPS {

// Listing a change twice does nothing. While ranks arrive ascending, each change is appended to
// the run without allocating; the first lower one moves everything to the tree. With 3 and 7 in
// the run, 5 fails the test 7 < 5, and the tree then holds 3, 5, 7.
void HistoryCache::listWithdrawn(CacheChange* c) {
    if (c->m_listedWithdrawn) {
        return;
    }
    if (!m_withdrawnInTree &&
        (m_withdrawnLast == nullptr || m_withdrawnLast->m_heldOrder < c->m_heldOrder)) {
        c->m_withdrawnPrev = m_withdrawnLast;
        c->m_withdrawnNext = nullptr;
        (m_withdrawnLast != nullptr ? m_withdrawnLast->m_withdrawnNext : m_withdrawnFirst) = c;
        m_withdrawnLast = c;
    } else {
        if (!m_withdrawnInTree) {
            // The run moves whole or not at all.
            try {
                // Only reads the run's links, so if an insertion throws, clearing the tree leaves
                // the run intact and still in use.
                for (CacheChange* w = m_withdrawnFirst; w != nullptr; w = w->m_withdrawnNext) {
                    w->m_heldWithdrawn =
                        m_withdrawn.emplace_hint(m_withdrawn.end(), w->m_heldOrder, w);
                }
            } catch (...) {
                m_withdrawn.clear();
                throw;
            }
            m_withdrawnFirst = nullptr;
            m_withdrawnLast = nullptr;
            m_withdrawnInTree = true;
        }
        // Mostly withdrawn in the order they came: the end is the place.
        c->m_heldWithdrawn = m_withdrawn.emplace_hint(m_withdrawn.end(), c->m_heldOrder, c);
    }
    // Set once the change has its place: an insertion that throws leaves it unlisted and
    // uncounted.
    c->m_listedWithdrawn = true;
    countReleased(c);
}

// The change must be listed: in run mode, one with null links would reset both ends and lose the
// whole run. The released bytes stay counted; uncountReleased takes them off.
void HistoryCache::unlistWithdrawn(CacheChange* c) {
    if (m_withdrawnInTree) {
        m_withdrawn.erase(c->m_heldWithdrawn);
        // An emptied tree hands over to the run, whose ends have been null since the move.
        m_withdrawnInTree = !m_withdrawn.empty();
    } else {
        (c->m_withdrawnPrev != nullptr ? c->m_withdrawnPrev->m_withdrawnNext : m_withdrawnFirst) =
            c->m_withdrawnNext;
        (c->m_withdrawnNext != nullptr ? c->m_withdrawnNext->m_withdrawnPrev : m_withdrawnLast) =
            c->m_withdrawnPrev;
        c->m_withdrawnPrev = nullptr;
        c->m_withdrawnNext = nullptr;
    }
    c->m_listedWithdrawn = false;
}

// A max of 0 means no limit. The step to the next change comes after take returns, so take must
// not unlist the change it is given.
template <class Take>
void HistoryCache::walkWithdrawn(unsigned long max, Take take) {
    unsigned long n = 0;
    if (m_withdrawnInTree) {
        for (auto it = m_withdrawn.begin(); it != m_withdrawn.end() && (max == 0 || n < max);
             ++it, ++n) {
            take(it->second);
        }
        return;
    }
    for (CacheChange* w = m_withdrawnFirst; w != nullptr && (max == 0 || n < max);
         w = w->m_withdrawnNext, ++n) {
        take(w);
    }
}

void HistoryCache::countReleased(CacheChange* c) {
    if (c->m_releasedBytes != 0) {
        return;
    }
    // Zero means not counted, so an empty payload counts as 1 byte.
    c->m_releasedBytes = c->sampleInfo.length != 0 ? c->sampleInfo.length : 1;
    // Load and store are separate steps; the mutex keeps two updates from losing one.
    m_releasedBytes.store(m_releasedBytes.load(std::memory_order_relaxed) + c->m_releasedBytes,
                          std::memory_order_relaxed);
}

// Subtracts the amount recorded at counting, not the present length; for a change never counted
// that is 0.
void HistoryCache::uncountReleased(CacheChange* c) {
    m_releasedBytes.store(m_releasedBytes.load(std::memory_order_relaxed) - c->m_releasedBytes,
                          std::memory_order_relaxed);
    c->m_releasedBytes = 0;
}

bool HistoryCache::removalRequest(SequenceNumber_t const& sn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = findFirst(sn);
    if (it == m_list.end()) {
        return false;
    }
    CacheChange* c = *it;
    c->removalRequested = true;
    listWithdrawn(c);
    return true;
}

bool HistoryCache::removalRequest(SequenceNumber_t const& sn,
                                  std::vector<SequenceNumber_t>& firstMarked, unsigned long max) {
    // Held over both calls, which lock it again, so no other thread changes the list between the
    // mark and the reading. The list is filled even when sn is not held.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool const held = removalRequest(sn);
    getRemovalRequested(firstMarked, max);
    return held;
}

void HistoryCache::getRemovalRequested(std::vector<CacheChange*>* out, unsigned long max) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // No loan is raised on the changes handed out.
    walkWithdrawn(max, [out](CacheChange* c) { out->push_back(c); });
}

void HistoryCache::getRemovalRequested(std::vector<SequenceNumber_t>& out, unsigned long max) {
    out.clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    walkWithdrawn(max, [&out](CacheChange* c) { out.push_back(c->sampleInfo.sequenceNumber); });
}

void HistoryCache::getNotRemovalRequested(std::vector<CacheChange*>* out) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Unmarked changes have no list of their own, so this walks the whole history.
    for (CacheChange* c : m_list) {
        if (!c->removalRequested) {
            out->push_back(c);
        }
    }
}

}  // namespace RTPS
