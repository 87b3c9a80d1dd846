// History acceptors: the late readers of the topic and each one's cursor into the stored
// samples, the walk that hands each what it still needs, and whether live writers remain.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include <memory>
#include <vector>

#include "common/res/DsMessages.h"
#include "ds/store/DSReaderShared.h"

namespace vexa::ds {

using dsreader::halves;
using dsreader::logReader;

void DSReader::addHistoryAcceptor(const KeyHash& key) {
    m_acceptors[key] = static_cast<HistorySampleCB*>(m_samples.head());
    uint64_t lo, hi;
    halves(key, lo, hi);
    logReader(6, vexares::DS_MSG_ACCEPTOR_CHANGED, (unsigned long long)lo, (unsigned long long)hi);
}

void DSReader::removeHistoryAcceptor(const KeyHash& key) {
    uint64_t lo, hi;
    halves(key, lo, hi);
    logReader(6, vexares::DS_MSG_ACCEPTOR_CHANGED, (unsigned long long)lo, (unsigned long long)hi);
    m_acceptors.erase(key);
}

bool DSReader::acceptorCursor(const KeyHash& key, const HistorySampleCB*& cursor) const {
    auto it = m_acceptors.find(key);
    cursor = it == m_acceptors.end() ? nullptr : it->second;
    return it != m_acceptors.end();
}

bool DSReader::hasAliveWriters() const {
    for (const auto& d : m_writers) {
        if ((d.flags & DW_KNOWN) && d.usable()) {
            return true;
        }
    }
    return false;
}

bool DSReader::hasAliveWritersBesidesMe(const KeyHash& key) const {
    // A writer whose participant has gone sends nothing more: waiting for it would hold the
    // acceptor, and a reader whose stored history has holes waits for the end of it.
    for (const auto& d : m_writers) {
        if ((d.flags & DW_KNOWN) && d.usable() && std::memcmp(d.guid.data(), key.hash, 12) != 0 &&
            !m_host.participantLapsed(d.guid.data())) {
            return true;
        }
    }
    return false;
}

bool DSReader::fillHistoryAcceptorSamples(
    bool next, KeyHash& key, std::vector<std::shared_ptr<RTPS::HistoricalSampleInfo>>& out,
    bool& finished, bool queued) {
    out.clear();
    finished = false;
    auto it = m_acceptors.end();
    if (!next) {
        deleteOutdatedSamplesDueLifespan();
        it = m_acceptors.begin();
    } else if (!m_walkEnd) {
        // The walk goes on from a key, since acceptors may have gone between calls.
        it = m_acceptors.lower_bound(m_walkNext);
    }
    for (; it != m_acceptors.end(); ++it) {
        if (it->second != nullptr || !hasAliveWritersBesidesMe(it->first)) {
            break;
        }
        uint64_t lo, hi;
        halves(it->first, lo, hi);
        logReader(7, vexares::DS_MSG_ACCEPTOR_WAITING, (unsigned long long)lo,
                  (unsigned long long)hi, m_topicName.c_str());
    }
    if (it == m_acceptors.end()) {
        m_walkEnd = true;
        return false;
    }
    key = it->first;
    for (UserListItem* s = it->second; s != nullptr; s = m_samples.next(s)) {
        const auto& h = static_cast<HistorySampleCB*>(s)->sample;
        if (std::memcmp(h->writerGuidPrefix, key.hash, 12) != 0) {
            out.push_back(h);
        }
    }
    auto following = std::next(it);
    // A queued sample was acknowledged to its writer, which may have lapsed since.
    if (out.empty() && !queued && !hasAliveWritersBesidesMe(key)) {
        uint64_t lo, hi;
        halves(key, lo, hi);
        logReader(6, vexares::DS_MSG_ACCEPTOR_FINISHED, (unsigned long long)lo,
                  (unsigned long long)hi, m_topicName.c_str());
        m_acceptors.erase(it);
        finished = true;
    } else {
        it->second = nullptr;
    }
    m_walkEnd = following == m_acceptors.end();
    if (!m_walkEnd) {
        m_walkNext = following->first;
    }
    return true;
}

}  // namespace vexa::ds
