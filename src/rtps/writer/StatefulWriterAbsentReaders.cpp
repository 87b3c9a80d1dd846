// The memory of readers without a proxy: matched reliable readers no proxy could be made for
// (m_unreached), each owed every change from a first number on and never acknowledging one;
// and reliable user readers that left (m_left), each with the first number it had not
// acknowledged, so that a proxy made again for one does not count earlier changes as
// acknowledged.
//
// Both lists are under the matched-readers mutex. noteUnreached asks the participant first, so
// it is called without the mutex and takes it; the others are called with it held.

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <vector>

#include "rtps/history/CacheChange.h"
#include "rtps/wire/Guid.h"

namespace RTPS {

void StatefulWriter::noteUnreached(GUID_t const& reader, bool reliable) {
    if (!reliable || !isUserWriter()) {
        return;
    }
    const bool load = wantsHistory(reader);
    Lock lock(*this);
    if (!m_active || findProxy(reader) != nullptr ||
        std::any_of(m_unreached.begin(), m_unreached.end(),
                    [&](Unreached const& u) { return u.reader == reader; })) {
        return;
    }
    // Owed what is written from now on, and with its durability what the history holds.
    SequenceNumber_t from = m_history.getNextSequenceNumber();
    if (load && m_history.size() != 0) {
        from = m_history.getSeqNumMin();
        m_allDelivered = false;
    }
    m_unreached.push_back(Unreached{reader, from});
}

bool StatefulWriter::forgetUnreached(GUID_t const& reader) {
    const bool wholeParticipant = reader.entityId == _ENTITYID_PARTICIPANT;
    const size_t before = m_unreached.size();
    m_unreached.erase(
        std::remove_if(m_unreached.begin(), m_unreached.end(),
                       [&](Unreached const& u) {
                           return prefixEq(u.reader.guidPrefix, reader.guidPrefix) &&
                                  (wholeParticipant || u.reader.entityId == reader.entityId);
                       }),
        m_unreached.end());
    return m_unreached.size() != before;
}

void StatefulWriter::rememberLeft(ReaderProxy const& proxy) {
    if (!isUserWriter() || !proxy.isReliable()) {
        return;
    }
    if (m_left.size() >= kLeftKept) {
        m_left.erase(m_left.begin());
    }
    m_left.emplace_back(proxy.getReaderGUID(), proxy.firstOwed(m_history.getNextSequenceNumber()));
}

void StatefulWriter::resumeLeft(ReaderProxy& proxy, bool loaded) {
    auto it = std::find_if(m_left.begin(), m_left.end(),
                           [&](auto const& left) { return left.first == proxy.getReaderGUID(); });
    if (it == m_left.end()) {
        return;
    }
    SequenceNumber_t const from = it->second;
    m_left.erase(it);
    if (loaded || !proxy.isReliable()) {
        return;
    }
    // The reader's acknowledgement tells what it has of these; what the history no longer
    // holds it will never get, and the HEARTBEAT's range tells it so.
    std::vector<CacheChange*> all;
    m_history.upload(all);
    for (CacheChange* c : all) {
        if (c->sampleInfo.sequenceNumber >= from &&
            proxy.addChange(&m_history, c, UNACKNOWLEDGED, !c->removalRequested) != nullptr) {
            m_allDelivered = false;
        }
    }
    // With none of them left, nothing would ever tell it: it hears of the loss all the same.
    if (from < m_history.getNextSequenceNumber()) {
        proxy.goneBelow(from, m_history.getNextSequenceNumber());
        m_allDelivered = false;
    }
}

}  // namespace RTPS
