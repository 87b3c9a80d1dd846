// Compaction, the subscriber's periodic pass: the instance and writer tables packed again once
// most of their slots are free, then the instances disposed, unregistered and empty let go.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include <vector>

#include "common/res/DsMessages.h"
#include "ds/store/DSReaderShared.h"

namespace vexa::ds {

using dsreader::INSTANCES_GROWTH;
using dsreader::logReader;

namespace {

// Compaction pays only when fewer than half of more than this many slots are used.
constexpr size_t COMPACTION_SLOTS = 100;

}  // namespace

void DSReader::collectGarbage() {
    if (m_instances.size() > COMPACTION_SLOTS && m_instanceCount < m_instances.size() / 2) {
        reindexInstances();
    }
    removeLostInstances();
    if (m_writers.size() > COMPACTION_SLOTS && m_writerIndex.size() < m_writers.size() / 2) {
        reindexRDWs();
        logReader(4, vexares::DS_MSG_WRITERS_COMPACTED, m_topicName.c_str());
    }
}

void DSReader::reindexInstances() {
    std::vector<int64_t> map(m_instances.size(), -1);
    std::vector<InstanceCB> kept;
    kept.reserve(m_instanceCount + INSTANCES_GROWTH);
    for (size_t i = 0; i < m_instances.size(); ++i) {
        // A removed instance that still holds samples is kept: its samples name it.
        if (!m_instances[i].removed() || m_instances[i].sampleCount > 0) {
            map[i] = int64_t(kept.size());
            kept.push_back(m_instances[i]);
        }
    }
    m_instances.swap(kept);
    m_instanceIndex.clear();
    for (uint32_t i = 0; i < m_instances.size(); ++i) {
        m_instanceIndex[m_instances[i].key] = i;
    }
    for (UserListItem* it = m_samples.head(); it != nullptr; it = m_samples.next(it)) {
        auto* s = static_cast<HistorySampleCB*>(it);
        s->instance = uint32_t(map[s->instance]);
    }
    for (auto& d : m_writers) {
        for (auto it = d.instances.begin(); it != d.instances.end();) {
            if (map[it->second] < 0) {
                it = d.instances.erase(it);
            } else {
                it->second = uint32_t(map[it->second]);
                ++it;
            }
        }
    }
}

void DSReader::reindexRDWs() {
    std::vector<int32_t> map(m_writers.size(), -1);
    std::vector<RemoteDW> kept;
    for (size_t w = 0; w < m_writers.size(); ++w) {
        if (m_writers[w].flags != 0) {
            map[w] = int32_t(kept.size());
            kept.push_back(std::move(m_writers[w]));
        }
    }
    m_writers.swap(kept);
    m_writerIndex.clear();
    for (size_t w = 0; w < m_writers.size(); ++w) {
        m_writerIndex[m_writers[w].guid] = int32_t(w);
    }
    for (UserListItem* it = m_samples.head(); it != nullptr; it = m_samples.next(it)) {
        auto* s = static_cast<HistorySampleCB*>(it);
        if (s->writer >= 0) {
            s->writer = map[s->writer];
        }
    }
    for (auto& inst : m_instances) {
        if (inst.owner >= 0) {
            inst.owner = map[inst.owner];
        }
    }
}

}  // namespace vexa::ds
