#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace RTPS {

class CacheChange;

// Changes a writing thread stored while the reliable writer's matched-readers mutex was held
// elsewhere, not yet in the proxies; in storing order. Any thread lists a change (add); only the
// holder of the matched-readers mutex enters the list (enterAll), so each change is entered
// once and in order. Its mutex is a leaf, taken under the matched-readers mutex or alone; the
// pending flag and the count are read without it.
class StoredChanges {
public:
    void add(CacheChange* change) {
        ++m_count;
        {
            std::lock_guard<std::mutex> stored(m_mutex);
            m_list.push_back(change);
        }
        m_pending = true;
    }

    // Hands every listed change to `enter`, in storing order; under the matched-readers mutex.
    template <class Enter>
    void enterAll(Enter enter) {
        // A plain read first: the list is nearly always empty.
        if (!m_pending.load(std::memory_order_relaxed) || !m_pending.exchange(false)) {
            return;
        }
        m_entering.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entering.swap(m_list);
        }
        for (CacheChange* c : m_entering) {
            enter(c);
        }
        m_count -= m_entering.size();
        m_entering.clear();
    }

    // Listed and not yet entered: such a change is in no proxy, so it is not delivered.
    size_t count() const { return m_count.load(); }

private:
    std::mutex m_mutex;
    std::vector<CacheChange*> m_list;
    std::vector<CacheChange*> m_entering;  // enterAll's scratch list, the mutex holder's
    std::atomic<bool> m_pending{false};
    std::atomic<size_t> m_count{0};
};

}  // namespace RTPS
