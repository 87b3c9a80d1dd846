// Intake: a received change's road into the history. A whole change goes in as it is; a
// fragment or half of a keyed sample goes to the pending list first (ReaderImplPending.cpp).
// A change that finds the history full is refused once the thread's receive batch is settled;
// a durable reader's complete changes pass its DSVC loader; what is stored is announced to the
// communication object.
//
// No lock of the reader is held here but the pending mutex, inside addPending: the history has
// its own mutexes, and changeAvailable is called with none of the reader's locks held.

#include "rtps/reader/ReaderImpl.h"

#include <cstdint>
#include <memory>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/dsvc/DSVCHistoryLoader.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/CommunicationObject.h"
#include "rtps/participant/ReceiveBatch.h"

namespace RTPS {

namespace {

uint32_t lowClock() {
    return static_cast<uint32_t>(vexa::OsGetTimeCountMks());
}

}  // namespace

CacheChange* ReaderImpl::addChange(CacheChange* change) {
    std::unique_ptr<CacheChange> made;
    CacheChange* const complete = assemble(change, made);
    if (complete == nullptr) {
        return nullptr;
    }
    if (!consumesOwnChanges() && !keep(complete)) {
        return nullptr;  // `made` frees an assembled one
    }
    made.release();
    return complete;
}

CacheChange* ReaderImpl::assemble(CacheChange* change, std::unique_ptr<CacheChange>& made) {
    if (!m_running.load() || change == nullptr) {
        return nullptr;
    }
    logReceived(change);
    if (historyFullAfterSettling()) {
        return nullptr;
    }
    if (isWhole(change)) {
        return change;
    }
    made = addPending(change);
    return made.get();
}

bool ReaderImpl::isWhole(CacheChange const* change) const {
    return change->fragmentsInSubmessage == 0 &&
           (m_topicKind == TOPIC_KIND_NO_KEY || change->completeness == 3);
}

void ReaderImpl::logReceived(CacheChange const* change) {
    if (isUserReader()) {
        logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_CHANGE_RECEIVED, m_logName.c_str(),
                            unsigned{change->sampleInfo.sequenceNumber.low});
    }
}

bool ReaderImpl::historyFull() {
    return m_historyReserve != 0 && m_history.size() >= historyRoom();
}

size_t ReaderImpl::historyRoom() const {
    // A reliable reader's answers acknowledge every stored change only while the history holds
    // no more than the quarter on top (StatefulReader::quietSize), and beyond it stop at what
    // the user has not taken: a writer whose limit is the reader's then never sends more than
    // fits. Without the quarter that would be dropped and repaired, and the hole would hold back
    // everything behind it.
    size_t const reserve = m_historyReserve;
    return m_reliabilityLevel == RELIABILITY_RELIABLE ? reserve + reserve / 4 : reserve;
}

bool ReaderImpl::historyFullAfterSettling() {
    if (!historyFull()) {
        return false;
    }
    // The datagram's changes announced before may still be in the history, waiting for the
    // end of their receive batch: settled now, the user may take them out.
    ReceiveBatch::settle();
    return historyFull();
}

bool ReaderImpl::keep(CacheChange* change) {
    // A durable reader's live changes pass its loader even after loading: repeats of what the
    // history handed over are dropped there.
    return addHistoricalChange(change, -1);
}

bool ReaderImpl::storeChange(CacheChange* change) {
    // The DCPS core reads a built-in change as a decoded record: one that came in fragments is
    // decoded here, and one that does not decode is never stored.
    if (isBuiltin() && !decodeIfPacked(change)) {
        return false;
    }
    announceStored(change, m_history.add_change(change));
    return true;
}

void ReaderImpl::announceStored(CacheChange* change, size_t n) {
    unsigned const sequence = change->sampleInfo.sequenceNumber.low;
    if (m_mode != COMMUNICATION_MODE_EVERY_CHANGE && n != 1) {
        return;
    }
    if (m_communicationObject != nullptr) {
        m_communicationObject->changeAvailable(this, m_userData, &change->sampleInfo);
    }
    if (isUserReader() && logger().admits(vexalog::Logger::SEV_DEBUG_2)) {
        logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_CHANGE_STORED, m_logName.c_str(), sequence,
                            static_cast<unsigned>(n), 0u, 0u, lowClock());
    }
}

bool ReaderImpl::addHistoricalChange(CacheChange* change, int) {
    if (!m_loader) {
        return storeChange(change);
    }
    DSVCHistoryLoader::LiveVerdict const verdict = m_loader->addLiveChange(change);
    if (m_loader->state() == DSVCHistoryLoader::NORMAL) {
        lowerHistoricalState(HISTORICAL_NONE);
    }
    switch (verdict) {
        case DSVCHistoryLoader::LiveVerdict::Taken:
            return true;
        case DSVCHistoryLoader::LiveVerdict::Dropped:
            return false;
        case DSVCHistoryLoader::LiveVerdict::Store:
            break;
    }
    return storeChange(change);
}

}  // namespace RTPS
