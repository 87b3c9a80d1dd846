// The writer's side of its memory of readers without a proxy (AbsentReaders, m_absent): what
// an unreached reliable reader is owed from, and what a reliable user reader that left had not
// acknowledged, so that a proxy made again for one does not count earlier changes as
// acknowledged.
//
// The memory is under the matched-readers mutex. noteUnreached asks the participant first, so
// it is called without the mutex and takes it; the others are called with it held.

#include "rtps/writer/StatefulWriter.h"

#include <optional>
#include <vector>

#include "rtps/history/CacheChange.h"

namespace RTPS {

void StatefulWriter::noteUnreached(GUID_t const& reader, bool reliable) {
    if (!reliable || !isUserWriter()) {
        return;
    }
    const bool load = wantsHistory(reader);
    Lock lock(*this);
    if (!m_active || findProxy(reader) != nullptr || m_absent.isUnreached(reader)) {
        return;
    }
    // Owed what is written from now on, and with its durability what the history holds.
    SequenceNumber_t from = m_history.getNextSequenceNumber();
    if (load && m_history.size() != 0) {
        from = m_history.getSeqNumMin();
        m_allDelivered = false;
    }
    m_absent.addUnreached(reader, from);
}

void StatefulWriter::rememberLeft(ReaderProxy const& proxy) {
    if (!isUserWriter() || !proxy.isReliable()) {
        return;
    }
    m_absent.rememberLeft(proxy.getReaderGUID(),
                          proxy.firstOwed(m_history.getNextSequenceNumber()));
}

bool StatefulWriter::resumeLeft(ReaderProxy& proxy, bool loaded) {
    std::optional<SequenceNumber_t> const left = m_absent.takeLeft(proxy.getReaderGUID());
    if (!left) {
        return false;
    }
    SequenceNumber_t const from = *left;
    if (loaded || !proxy.isReliable()) {
        return true;
    }
    // The reader's acknowledgement tells what it has of these; what the history no longer
    // holds it will never get, and the HEARTBEAT's range tells it so. What it still holds is
    // due as data, withdrawn or not: a VOLATILE writer withdraws every change at once and
    // keeps it only for readers that lack it, as this one does.
    std::vector<CacheChange*> all;
    m_history.upload(all);
    for (CacheChange* c : all) {
        if (c->sampleInfo.sequenceNumber >= from &&
            proxy.addChange(&m_history, c, UNACKNOWLEDGED, true) != nullptr) {
            m_allDelivered = false;
        }
    }
    // With none of them left, nothing would ever tell it: it hears of the loss all the same.
    if (from < m_history.getNextSequenceNumber()) {
        proxy.goneBelow(from, m_history.getNextSequenceNumber());
        m_allDelivered = false;
    }
    return true;
}

}  // namespace RTPS
