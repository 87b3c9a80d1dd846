// Intake: a change from a matched writer taken once and stored in the writer's order (offered
// to its proxy, which holds a change that overtook a missing one and gives the delivery turn),
// the held changes stored when their turn comes, and the losses reported to the user.
//
// The proxy is asked under the proxies mutex; assembling, storing in the history and reporting
// run with no lock of this class held (the history and the pending list have their own).

#include "rtps/reader/StatefulReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "rtps/history/CacheChange.h"
#include "rtps/participant/CommunicationObject.h"

namespace RTPS {

void StatefulReader::reportLost(uint64_t count) {
    if (count != 0 && isUserReader() && m_communicationObject != nullptr) {
        m_communicationObject->samplesLost(this, m_userData, count);
    }
}

bool StatefulReader::checkLast(GUID_t&, SequenceNumber_t) {
    return true;
}

void StatefulReader::setLast(GUID_t&, SequenceNumber_t) {}

CacheChange* StatefulReader::addChange(CacheChange* change) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || change == nullptr) {
        return nullptr;
    }
    GUID_t const writer = change->writerGUID;
    SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
    bool const consumes = consumesOwnChanges();
    // A whole change that finds room needs no assembly: it is offered under the lock that found
    // it missing. Anything else, and a full history (settling calls out), goes the long way.
    bool const direct = !consumes && isWhole(change);
    bool offered = false;
    WriterProxy::Offer offer = WriterProxy::Offer::Refused;
    uint64_t turn = 0;
    uint64_t lost = 0;
    // The receiver dates each datagram: no clock read per change.
    uint64_t const arrived = change->arrivedMks != 0 ? change->arrivedMks : nowMks();
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        WriterProxy* p = findProxy(writer);
        if (p == nullptr || p->received_change_check(sn)) {
            return nullptr;
        }
        p->arrived(sn, arrived);
        if (direct && m_running.load() && !historyFull()) {
            offer = p->offer(change, sn, turn);
            offered = true;
            lost = p->takeLost();
        }
    }
    reportLost(lost);
    if (offered) {
        logReceived(change);
        return settleOffer(change, nullptr, writer, sn, offer, turn);
    }
    if (consumes) {
        // Discovery records go to the directory as they come.
        CacheChange* kept = ReaderImpl::addChange(change);
        if (kept != nullptr) {
            std::lock_guard<std::mutex> lock(m_proxiesMutex);
            if (WriterProxy* p = findProxy(writer)) {
                p->received_change_set(sn);
            }
        }
        return kept;
    }
    std::unique_ptr<CacheChange> made;
    CacheChange* const complete = assemble(change, made);
    if (complete == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        if (WriterProxy* p = findProxy(writer)) {
            offer = p->offer(complete, sn, turn);
            lost = p->takeLost();
        }
    }
    reportLost(lost);
    return settleOffer(complete, std::move(made), writer, sn, offer, turn);
}

CacheChange* StatefulReader::settleOffer(CacheChange* complete, std::unique_ptr<CacheChange> made,
                                         GUID_t const& writer, SequenceNumber_t sn,
                                         WriterProxy::Offer offer, uint64_t turn) {
    switch (offer) {
        case WriterProxy::Offer::Refused:
            return nullptr;  // `made` frees an assembled change
        case WriterProxy::Offer::Held:
            made.release();
            return complete;
        case WriterProxy::Offer::Deliver:
            break;
    }
    // Kept or dropped for good, its number is settled; the history's room was looked at when it
    // arrived.
    bool const kept = keep(complete);
    if (kept) {
        made.release();
    }
    deliverDue(writer, turn, sn, true);
    return kept ? complete : nullptr;
}

void StatefulReader::deliverDue(GUID_t const& writer, uint64_t turn, SequenceNumber_t sn,
                                bool settled) {
    for (;;) {
        CacheChange* next = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_proxiesMutex);
            WriterProxy* p = findProxy(writer);
            if (p == nullptr) {
                return;  // removed: its held changes and the turn went with it
            }
            next = p->delivered(turn, sn, settled, sn);
        }
        if (next == nullptr) {
            return;
        }
        settled = keepHeld(next);
    }
}

bool StatefulReader::keepHeld(CacheChange* change) {
    // The history may have filled while it waited: then it stays missing and is asked for again.
    bool const settled = !historyFullAfterSettling();
    if (!settled || !keep(change)) {
        delete change;
    }
    return settled;
}

void StatefulReader::deliverHeld(GUID_t const& writer, CacheChange* due, uint64_t turn,
                                 SequenceNumber_t sn) {
    if (due != nullptr) {
        deliverDue(writer, turn, sn, keepHeld(due));
    }
}

}  // namespace RTPS
