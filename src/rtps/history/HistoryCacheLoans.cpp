// Loans: one more or one less on a change, held or taken out; the look-ups by sample record
// that a reader's holders use; the writer's removal of acknowledged changes that ends loans;
// and the garbage list of changes taken out that a loan still keeps, freed by their last loan.
//
// All of it under the change mutex (m_mutex), which guards the loan counts and the garbage
// list; what a last loan frees is freed after it is released.

#include "rtps/history/HistoryCache.h"

#include <vector>

#include "common/os/OsHotTls.h"

namespace RTPS {

namespace {

void raiseLoan(CacheChange* c) {
    uint32_t n = c->loanCount.load();
    if (n != 0xFFFFFFFFu) {
        c->loanCount.store(n + 1);
    }
}

void lowerLoan(CacheChange* c) {
    uint32_t n = c->loanCount.load();
    if (n != 0) {
        c->loanCount.store(n - 1);
    }
}

}  // namespace

CacheChange* HistoryCache::get_change(SequenceNumber_t const& sn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = findFirst(sn);
    if (it == m_list.end()) {
        return nullptr;
    }
    raiseLoan(*it);
    return *it;
}

CacheChange* HistoryCache::findByRecord(SampleInfo const* info) {
    // A reader's records are read and removed in the order they came: the oldest held change
    // answers nearly every look-up, and a record that is not held is never dereferenced.
    if (!m_list.empty() && &m_list.front()->sampleInfo == info) {
        return m_list.front();
    }
    if (!m_byRecordKept) {
        // The first look-up the front does not answer builds the index.
        for (CacheChange* c : m_list) {
            m_byRecord.emplace(&c->sampleInfo, c);
        }
        m_byRecordKept = true;
    }
    m_addedSinceRecordMiss = 0;
    auto found = m_byRecord.find(info);
    return found == m_byRecord.end() ? nullptr : found->second;
}

CacheChange* HistoryCache::findLoanedByRecord(SampleInfo const* info) {
    for (CacheChange* c : m_garbage) {
        if (&c->sampleInfo == info && c->loanCount.load() != 0) {
            return c;
        }
    }
    return nullptr;
}

CacheChange* HistoryCache::get_change(SampleInfo const* info) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return findByRecord(info);
}

CacheChange* HistoryCache::getLoaned(SampleInfo const* info) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CacheChange* c = findByRecord(info);
    return c != nullptr ? c : findLoanedByRecord(info);
}

bool HistoryCache::endLoan(SampleInfo const* info) {
    CacheChange* freed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        CacheChange* c = findByRecord(info);
        if (c == nullptr) {
            c = findLoanedByRecord(info);
        }
        if (c == nullptr) {
            return false;
        }
        lowerLoan(c);
        if (c->loanCount.load() == 0 && m_garbage.erase(c) != 0) {
            freed = c;
            uncountReleased(c);
            countOwned();
        }
    }
    freeChange(freed);
    return true;
}

bool HistoryCache::removeByRecord(SampleInfo const* info, bool endLoan) {
    CacheChange* freed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        CacheChange* c = findByRecord(info);
        if (c == nullptr) {
            return false;
        }
        if (endLoan) {
            lowerLoan(c);
        }
        freed = takeOut(c->m_heldAt);
    }
    freeChange(freed);
    return true;
}

uint32_t HistoryCache::get_change(CacheChange* c) {
    if (c == nullptr) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    raiseLoan(c);
    return c->loanCount.load();
}

void HistoryCache::lend(CacheChange* c, uint32_t count) {
    if (c == nullptr || count == 0) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        raiseLoan(c);
    }
}

void HistoryCache::free_change(CacheChange* c) {
    if (c == nullptr) {
        return;
    }
    CacheChange* freed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        lowerLoan(c);
        if (c->loanCount.load() == 0 && m_garbage.erase(c) != 0) {
            freed = c;  // the last loan of a change already taken out
            uncountReleased(c);
            countOwned();
        }
    }
    freeChange(freed);
}

void HistoryCache::removeEndingLoans(SequenceNumber_t const* numbers, size_t count,
                                     std::vector<CacheChange*> const& loaned) {
    VEXA_HOT_TLS thread_local std::vector<CacheChange*> freed;
    freed.clear();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (CacheChange* c : loaned) {
            lowerLoan(c);
            if (c->loanCount.load() == 0 && m_garbage.erase(c) != 0) {
                freed.push_back(c);
                uncountReleased(c);
            }
        }
        for (size_t i = 0; i < count; ++i) {
            auto it = findFirst(numbers[i]);
            if (it != m_list.end()) {
                if (CacheChange* unloaned = takeOut(it)) {
                    freed.push_back(unloaned);
                }
            }
        }
        countOwned();
    }
    freeChanges(freed);
}

void HistoryCache::free_change(SequenceNumber_t const& sn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = findFirst(sn);
    if (it != m_list.end()) {
        lowerLoan(*it);
    }
}

bool HistoryCache::check_change(CacheChange* c) {
    if (c == nullptr) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return c->loanCount.load() != 0;
}

unsigned long HistoryCache::removeGarbage(unsigned long max) {
    std::vector<CacheChange*> freed;
    size_t left;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto it = m_garbage.begin(); it != m_garbage.end();) {
            if (max != 0 && freed.size() >= max) {
                break;
            }
            if ((*it)->loanCount.load() == 0) {
                freed.push_back(*it);
                uncountReleased(*it);
                it = m_garbage.erase(it);
            } else {
                ++it;
            }
        }
        left = m_garbage.size();
        countOwned();
    }
    freeChanges(freed);
    return left;
}

size_t HistoryCache::garbageSize() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_garbage.size();
}

}  // namespace RTPS
