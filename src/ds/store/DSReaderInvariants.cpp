// The store's invariants, checked by tests and the fuzz target: counts, cursors and indexes
// agree with the tables; the text of the first one broken.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include <string>
#include <vector>

namespace vexa::ds {
// Recounts the store from its sample list and compares the result with the kept counters, indexes
// and cursors, stopping at the first mismatch; an empty string means all agree. Positions are
// range-checked before they are used to reach a table, so the order of the tests matters.
std::string DSReader::checkInvariants() const {
    if (m_totalSamples != m_samples.count()) {
        return "totalSamples differs from the list";
    }
    if (m_totalSamples > uint32_t(m_maxSamples)) {
        return "more samples than maxSamples";
    }
    if (m_instanceCount > uint32_t(m_maxInstances)) {
        return "more instances than maxInstances";
    }
    // Removed instances get a slot too, since they may still hold samples.
    std::vector<uint32_t> perInstance(m_instances.size(), 0);
    for (UserListItem* it = m_samples.head(); it != nullptr; it = m_samples.next(it)) {
        auto* s = static_cast<HistorySampleCB*>(it);
        if (s->instance >= m_instances.size()) {
            return "sample names a missing instance";
        }
        // The comparison is signed so that -1, a sample without a writer, passes.
        if (s->writer >= int32_t(m_writers.size())) {
            return "sample names a missing writer";
        }
        ++perInstance[s->instance];
    }
    uint32_t live = 0;
    for (size_t i = 0; i < m_instances.size(); ++i) {
        const InstanceCB& inst = m_instances[i];
        if (inst.sampleCount != perInstance[i]) {
            return "instance sampleCount differs from the list";
        }
        if (inst.sampleCount > uint32_t(m_depth)) {
            return "instance holds more than depth";
        }
        if (inst.owner >= int32_t(m_writers.size())) {
            return "owner names a missing writer";
        }
        // Two slots with the same key fail here, because the index can name only one of them.
        auto k = m_instanceIndex.find(inst.key);
        if (k == m_instanceIndex.end() || k->second != i) {
            return "key index disagrees with the instances";
        }
        live += inst.removed() ? 0 : 1;
    }
    // Removed slots stay in the key index but not in the live count: 5 slots with 2 removed need
    // m_instanceCount 3 and index size 5.
    if (live != m_instanceCount || m_instanceIndex.size() != m_instances.size()) {
        return "instance counts disagree";
    }
    for (const auto& g : m_writerIndex) {
        // Checked from index to table only, as a freed writer slot may have no index entry.
        if (g.second < 0 || size_t(g.second) >= m_writers.size() ||
            m_writers[g.second].guid != g.first) {
            return "writer index disagrees with the writers";
        }
    }
    for (const auto& d : m_writers) {
        for (const auto& m : d.instances) {
            if (m.second >= m_instances.size()) {
                return "writer maps a missing instance";
            }
        }
    }
    for (const auto& a : m_acceptors) {
        if (a.second == nullptr) {
            continue;
        }
        bool found = false;
        for (UserListItem* it = m_samples.head(); it != nullptr && !found;
             it = m_samples.next(it)) {
            // Only addresses are compared, so a cursor to a deleted sample is reported without
            // being read.
            found = it == a.second;
        }
        if (!found) {
            return "acceptor cursor not in the list";
        }
    }
    return {};
}

}  // namespace vexa::ds
