// The history's life and its list: changes added (their numbers, their places in the
// indexes), found by number, taken out and freed, and the readings of its ends. Every change is
// freed here, after the change mutex is released.
//
// All of it under the change mutex (m_mutex); upload also holds the upload mutex, taken first.

#include "rtps/history/HistoryCache.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "rtps/history/ChangeBlocks.h"

namespace RTPS {

namespace {

// Below this many buckets the record index is not worth rehashing smaller.
constexpr size_t RECORD_INDEX_MIN_BUCKETS = 64;

bool isNumber(SequenceNumber_t const& sn) {
    return sn != SEQUENCENUMBER_NULL && sn != SEQUENCENUMBER_UNKNOWN;
}

}  // namespace

HistoryCache::HistoryCache(uint32_t reserveHint) {
    reserve(reserveHint);
}

HistoryCache::~HistoryCache() {
    std::vector<CacheChange*> all(m_list.begin(), m_list.end());
    all.insert(all.end(), m_garbage.begin(), m_garbage.end());
    m_list.clear();
    m_withdrawn.clear();
    m_withdrawnFirst = nullptr;
    m_withdrawnLast = nullptr;
    m_garbage.clear();
    countOwned();
    m_releasedBytes.store(0, std::memory_order_relaxed);
    freeChanges(all);
}

void HistoryCache::setUserBufferReleaser(std::function<void(UserInputBuffer*)> releaser) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_releaser = std::move(releaser);
}

void HistoryCache::freeChange(CacheChange* c) {
    if (c == nullptr) {
        return;
    }
    // Set before the first change was added, and every change to free has been under the
    // mutex since: read without it.
    UserInputBuffer* buffer = c->userBuffer;
    delete c;
    if (buffer != nullptr && m_releaser) {
        m_releaser(buffer);
    }
}

void HistoryCache::freeChanges(std::vector<CacheChange*>& changes) {
    for (CacheChange* c : changes) {
        freeChange(c);
    }
    changes.clear();
}

void HistoryCache::keepStreamSwing(uint32_t sampleLimit) {
    ChangeBlocks::keepForStream(sampleLimit);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_arena.keepSwing(sampleLimit);
}

void HistoryCache::reserve(uint32_t) {
    // Nothing is sized ahead: the indexes are trees and the list, all of them node by node.
}

size_t HistoryCache::add_change(CacheChange* c) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (c == nullptr || c->m_heldBy != nullptr) {
        return m_list.size();
    }
    if (c->sampleInfo.sequenceNumber != SEQUENCENUMBER_UNKNOWN) {
        m_ownNumbersOnly = false;
    } else {
        c->sampleInfo.sequenceNumber = m_nextSequenceNumber;
        m_seqNumMax = m_nextSequenceNumber;
        ++m_nextSequenceNumber;
        if (m_seqNumMin == SEQUENCENUMBER_NULL) {
            m_seqNumMin = m_seqNumMax;
        }
    }
    auto it = m_list.insert(m_list.end(), c);
    m_heldCount.store(m_list.size());
    const uint64_t order = m_nextOrder++;
    if (m_bySequenceKept) {
        // Let go once as many changes came as the history holds, and more than a few, without
        // a look-up in the middle: the repairs it was built for are over. The removal costs no
        // more than those additions did.
        if (++m_addedSinceLookup > std::max<size_t>(kSequenceIndexIdle, m_list.size())) {
            letSequenceIndexGo();
        } else {
            indexNumber(c, it);
        }
    }
    c->m_heldBy = this;
    c->m_heldAt = it;
    c->m_heldOrder = order;
    if (m_byRecordKept) {
        // Let go like the sequence index: the look-ups the front did not answer are over.
        if (++m_addedSinceRecordMiss > std::max<size_t>(kRecordIndexIdle, m_list.size())) {
            letRecordIndexGo();
        } else {
            m_byRecord.emplace(&c->sampleInfo, c);
        }
    }
    c->m_listedWithdrawn = false;
    c->m_releasedBytes = 0;
    if (c->removalRequested) {
        listWithdrawn(c);
    }
    countOwned();
    return m_list.size();
}

void HistoryCache::indexNumber(CacheChange* c, List::iterator at) {
    // Numbers mostly grow: the end is the place, and equal numbers stay in list order.
    c->m_heldNumber =
        m_bySequence.emplace_hint(m_bySequence.end(), c->sampleInfo.sequenceNumber, at);
}

void HistoryCache::letRecordIndexGo() {
    m_byRecord.clear();
    if (m_byRecord.bucket_count() > RECORD_INDEX_MIN_BUCKETS) {
        m_byRecord.rehash(0);
    }
    m_byRecordKept = false;
}

void HistoryCache::letSequenceIndexGo() {
    // The changes keep their stale places in it; the next build gives every one a new place.
    m_bySequence.clear();
    m_bySequenceKept = false;
}

HistoryCache::List::iterator HistoryCache::findFirst(SequenceNumber_t const& sn) {
    if (!isNumber(sn) || m_list.empty()) {
        return m_list.end();
    }
    // A writer removes its oldest change and withdraws its newest: both ends first. The front
    // is the first of its number; the back only where every number is this history's own, and
    // so unique.
    if (m_list.front()->sampleInfo.sequenceNumber == sn) {
        return m_list.begin();
    }
    if (m_ownNumbersOnly) {
        SequenceNumber_t const& back = m_list.back()->sampleInfo.sequenceNumber;
        if (back == sn) {
            return std::prev(m_list.end());
        }
        // Unique numbers that grow along the list: one outside its ends is not held. A number
        // listed before another thread removed it is asked for so, and needs no index.
        if (sn < m_list.front()->sampleInfo.sequenceNumber || back < sn) {
            return m_list.end();
        }
    }
    if (!m_bySequenceKept) {
        // Built in list order, as additions would have built it; whole or not at all.
        try {
            for (auto at = m_list.begin(); at != m_list.end(); ++at) {
                indexNumber(*at, at);
            }
        } catch (...) {
            m_bySequence.clear();
            throw;
        }
        m_bySequenceKept = true;
    }
    m_addedSinceLookup = 0;
    auto it = m_bySequence.find(sn);  // the first of equal numbers, in insertion order
    return it == m_bySequence.end() ? m_list.end() : it->second;
}

CacheChange* HistoryCache::takeOut(List::iterator it) {
    CacheChange* c = *it;
    if (m_list.size() == 1) {
        m_seqNumMin = SEQUENCENUMBER_NULL;
        m_seqNumMax = SEQUENCENUMBER_NULL;
        m_minIsFront = false;
    } else if (it == m_list.begin()) {
        // Read when asked: the next change is rarely in the cache, and the front changes only
        // by another such removal or by emptying.
        m_minIsFront = true;
    } else if (std::next(it) == m_list.end()) {
        m_seqNumMax = (*std::prev(it))->sampleInfo.sequenceNumber;
    }
    if (m_bySequenceKept) {
        m_bySequence.erase(c->m_heldNumber);
    }
    if (c->m_listedWithdrawn) {
        unlistWithdrawn(c);
    }
    c->m_heldBy = nullptr;
    if (m_byRecordKept) {
        m_byRecord.erase(&c->sampleInfo);
        // A history a burst filled gives the buckets it grew back as it empties.
        if (m_byRecord.bucket_count() > RECORD_INDEX_MIN_BUCKETS &&
            m_byRecord.size() * 4 < m_byRecord.bucket_count()) {
            m_byRecord.rehash(m_byRecord.size() * 2);
        }
    }
    m_list.erase(it);
    m_heldCount.store(m_list.size());
    if (m_list.empty()) {
        letSequenceIndexGo();
        if (m_byRecordKept) {
            letRecordIndexGo();
        }
    }
    CacheChange* unloaned = nullptr;
    if (c->loanCount.load() == 0) {
        unloaned = c;
        uncountReleased(c);
    } else {
        m_garbage.insert(c);
        countReleased(c);
    }
    countOwned();
    return unloaned;
}

uint32_t HistoryCache::remove_change(CacheChange* c) {
    if (c == nullptr) {
        return 0xFFFFFFFFu;
    }
    CacheChange* freed = nullptr;
    uint32_t loans;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        loans = c->loanCount.load();
        if (c->m_heldBy == this) {
            freed = takeOut(c->m_heldAt);
        }
    }
    freeChange(freed);
    return loans;
}

UserInputBuffer* HistoryCache::remove_change(SequenceNumber_t const& sn) {
    CacheChange* freed;
    UserInputBuffer* buffer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = findFirst(sn);
        if (it == m_list.end()) {
            return nullptr;
        }
        buffer = (*it)->userBuffer;
        freed = takeOut(it);
    }
    freeChange(freed);
    return buffer;
}

size_t HistoryCache::removeUnloanedOf(uint8_t const* guidPrefix) {
    std::vector<CacheChange*> freed;
    size_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto it = m_list.begin(); it != m_list.end();) {
            auto const next = std::next(it);
            CacheChange* c = *it;
            if (c->loanCount.load() == 0 &&
                std::memcmp(c->writerGUID.guidPrefix, guidPrefix, GUID_PREFIX_SIZE) == 0) {
                if (CacheChange* unloaned = takeOut(it)) {
                    freed.push_back(unloaned);
                }
                ++n;
            }
            it = next;
        }
    }
    freeChanges(freed);
    return n;
}

CacheChange* HistoryCache::getEarliestChange() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_list.empty() ? nullptr : m_list.front();
}

SequenceNumber_t HistoryCache::getEarliestChangeNum() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_list.empty() ? SEQUENCENUMBER_UNKNOWN : m_list.front()->sampleInfo.sequenceNumber;
}

SequenceNumber_t HistoryCache::firstHeldOf(GUID_t const& writer) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CacheChange const* c : m_list) {
        if (c->writerGUID == writer) {
            return c->sampleInfo.sequenceNumber;
        }
    }
    return SEQUENCENUMBER_UNKNOWN;
}

void HistoryCache::upload(std::vector<CacheChange*>& out) {
    std::lock_guard<std::recursive_mutex> upload(m_uploadMutex);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Callers copy into a fresh vector a list that grows or shrinks by one between calls. A
    // block of the exact size each time would leave one freed block of every size in the
    // allocator's per-thread cache, pinning pages all over the heap a flood of participants
    // grew; powers of two reuse a handful of sizes.
    size_t const n = m_list.size();
    if (out.capacity() < n) {
        size_t room = 4;
        while (room < n) {
            room *= 2;
        }
        out.reserve(room);
    }
    out.assign(m_list.begin(), m_list.end());
}

void HistoryCache::resetMulticasted() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CacheChange* c : m_list) {
        c->multicasted = false;
    }
}

SequenceNumber_t HistoryCache::getSeqNumMin() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_minIsFront ? m_list.front()->sampleInfo.sequenceNumber : m_seqNumMin;
}

SequenceNumber_t HistoryCache::getSeqNumMax() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_seqNumMax;
}

SequenceNumber_t HistoryCache::getNextSequenceNumber() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nextSequenceNumber;
}

}  // namespace RTPS
