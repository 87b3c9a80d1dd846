// Historical data of a durable reader of a DSVC client: the end of its loading, the historical
// state (an atomic that only goes down: loading, loaded, none), the loader's calls into the
// reader (DSVCHistorySink, on the loader's upload thread) and the DSVC data handed on to it.
//
// The loader keeps its own locks; none of the reader's is held here, and the history has its
// own mutexes.

#include "rtps/reader/ReaderImpl.h"

#include <cstdint>

#include "rtps/dsvc/DSVCHistoryLoader.h"
#include "rtps/history/CacheChange.h"

namespace RTPS {

void ReaderImpl::stopHistoryLoading() {
    if (m_loader) {
        m_loader->stop();
    }
}

void ReaderImpl::liveGaveUp(GUID_t const& writer, SequenceNumber_t const& last) {
    if (m_loader) {
        m_loader->liveGaveUp(writer, last);
    }
}

void ReaderImpl::historicalLoadingEnded() {
    lowerHistoricalState(HISTORICAL_LOADED);
}

void ReaderImpl::lowerHistoricalState(uint32_t state) {
    uint32_t current = m_historicalState.load();
    while (current > state && !m_historicalState.compare_exchange_weak(current, state)) {
    }
}

bool ReaderImpl::hasRoom() {
    return m_historyReserve == 0 || m_history.size() < m_historyReserve;
}

void ReaderImpl::storeHistorical(CacheChange* change) {
    size_t const n = m_history.add_change(change);
    // The loader's loan: the user may delete the change as soon as it is announced, but it
    // stays in the assembly until the loading ends.
    m_history.get_change(change);
    announceStored(change, n);
}

void ReaderImpl::releaseHistorical(CacheChange* change) {
    m_history.free_change(change);
}

void ReaderImpl::loadingEnded() {
    historicalLoadingEnded();
}

void ReaderImpl::historyArrived() {
    historicalProgress();
}

bool ReaderImpl::historyArrivedFromServers() {
    return m_historicalState.load() != HISTORICAL_LOADING || !m_loader ||
           m_loader->historyArrived();
}

void ReaderImpl::dsvcDataRecipient(int socket, unsigned long tag, void* body, unsigned int length) {
    if (m_loader) {
        m_loader->dsvcDataRecipient(socket, tag, body, length);
    }
}

}  // namespace RTPS
