// Received changes and protocol messages routed to the local endpoints: the delivery cache of
// the readers matched with each known writer, the routes of writers that announced their
// departure, and a change handed to one reader or to every matched one (copies for the rest).
//
// The delivery cache and the departed routes live under the reader-list mutex, released
// before any reader is called; the cache is filled with no mutex held and stored only when
// its generation did not move meanwhile.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/log/Logger.h"
#include "common/os/OsHotTls.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageKind.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/io/RTPSDataTransport.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DiscoveryDirectory.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/participant/ReceiveBatch.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/wire/NAckFragData.h"

namespace RTPS {

namespace {
// The receive threads look up the readers of every sample's writer: each thread reuses one
// list for it instead of allocating one per sample. A nested look-up on the same thread finds
// the list taken and makes its own. The handles are let go when the scratch goes.
class ReceiveScratch {
public:
    ReceiveScratch() : m_readers(std::move(spare())) { m_readers.clear(); }
    ~ReceiveScratch() {
        m_readers.clear();
        spare() = std::move(m_readers);
    }
    ReceiveScratch(ReceiveScratch const&) = delete;
    ReceiveScratch& operator=(ReceiveScratch const&) = delete;

    std::vector<ReaderHandle>& readers() { return m_readers; }

private:
    static std::vector<ReaderHandle>& spare() {
        VEXA_HOT_TLS thread_local std::vector<ReaderHandle> list;
        return list;
    }
    std::vector<ReaderHandle> m_readers;
};

// A further reader's own copy of a received change: the same record and position, its own
// reference on the message that holds the data. Null when the change's data is not the
// message's (a decoded record or a buffer the change owns), which a copy cannot share.
std::unique_ptr<CacheChange> copyReceivedChange(CacheChange const& c) {
    if (c.ownsRecord || !c.packedData.empty() ||
        (c.sampleInfo.data != nullptr && c.message == nullptr)) {
        return nullptr;
    }
    std::unique_ptr<CacheChange> copy(new CacheChange(c.writerGUID, &c.sampleInfo));
    copy->setSequenceNumber(c.sampleInfo.sequenceNumber);
    copy->payloadKind = c.payloadKind;
    copy->completeness = c.completeness;
    copy->readerId = c.readerId;
    copy->leaseExempt = c.leaseExempt;
    copy->expiryTime = c.expiryTime;
    copy->fragmentsInSubmessage = c.fragmentsInSubmessage;
    copy->fragmentSize = c.fragmentSize;
    copy->fragmentStartingNum = c.fragmentStartingNum;
    copy->sampleSize = c.sampleSize;
    copy->attachMessage(c.message);
    return copy;
}

}  // namespace

size_t ParticipantImpl::GuidHash::operator()(GUID_t const& g) const {
    static_assert(sizeof(GUID_t) == 16, "a GUID is two words");
    uint64_t words[2] = {};
    std::memcpy(words, &g, sizeof g);
    return std::hash<uint64_t>()(words[0] * 0x9E3779B97F4A7C15ull ^ words[1]);
}

void ParticipantImpl::forgetMatchesLocked() {
    m_matchedReaders.clear();
    ++m_matchGeneration;
    // Every change of the reader list comes here before a reader that left can be destroyed.
    if (!m_departedRoutes.empty()) {
        pruneDepartedRoutesLocked(vexa::OsGetMonotonicMks());
    }
}

void ParticipantImpl::forgetMatches() {
    std::lock_guard<std::mutex> lock(m_readersMutex);
    forgetMatchesLocked();
}

void ParticipantImpl::remoteWritersChanged() {
    forgetMatches();
}

void ParticipantImpl::readersMatchedWith(GUID_t const& writer, std::vector<ReaderHandle>& readers) {
    readers.clear();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        auto const hit = m_matchedReaders.find(writer);
        if (hit != m_matchedReaders.end()) {
            // Still listed: a reader leaving the list empties the cache under this mutex.
            readers.reserve(hit->second.size());
            for (LocalReader* r : hit->second) {
                r->raiseUseCount();
                readers.emplace_back(r);
            }
            return;
        }
        generation = m_matchGeneration;
    }
    vexa::dds::PublicationBuiltinTopicData description;
    if (!m_directory || !m_directory->getWriterDCPSConfig(writer, description)) {
        departedRoute(writer, readers);
        return;
    }
    getMatchedReaders(&description, readers);
    std::vector<LocalReader*> matched;
    matched.reserve(readers.size());
    for (ReaderHandle& r : readers) {
        matched.push_back(r.get());
    }
    std::lock_guard<std::mutex> lock(m_readersMutex);
    // A change since the generation was read may have made this answer stale: it is used
    // once, not kept.
    if (m_matchGeneration == generation) {
        m_matchedReaders[writer] = std::move(matched);
    }
}

void ParticipantImpl::keepDepartedRoute(GUID_t const& writer) {
    std::vector<ReaderHandle> readers;
    readersMatchedWith(writer, readers);
    if (readers.empty()) {
        return;
    }
    uint64_t const now = vexa::OsGetMonotonicMks();
    std::lock_guard<std::mutex> lock(m_readersMutex);
    pruneDepartedRoutesLocked(now);
    DepartedRoute route{writer, {}, now + LocalReader::DEPARTURE_LINGER_MKS};
    for (ReaderHandle const& r : readers) {
        // Only a reader still listed: one that left meanwhile could not leave the route.
        if (std::find(m_readers.begin(), m_readers.end(), r.get()) != m_readers.end()) {
            route.readers.push_back(r.get());
        }
    }
    m_departedRoutes.erase(
        std::remove_if(m_departedRoutes.begin(), m_departedRoutes.end(),
                       [&](DepartedRoute const& d) { return d.writer == writer; }),
        m_departedRoutes.end());
    if (m_departedRoutes.size() >= MAX_DEPARTED_ROUTES) {
        m_departedRoutes.erase(m_departedRoutes.begin());
    }
    m_departedRoutes.push_back(std::move(route));
}

void ParticipantImpl::departedRoute(GUID_t const& writer, std::vector<ReaderHandle>& readers) {
    readers.clear();
    std::lock_guard<std::mutex> lock(m_readersMutex);
    if (m_departedRoutes.empty()) {
        return;
    }
    pruneDepartedRoutesLocked(vexa::OsGetMonotonicMks());
    for (DepartedRoute const& d : m_departedRoutes) {
        if (d.writer == writer) {
            for (LocalReader* r : d.readers) {
                r->raiseUseCount();
                readers.emplace_back(r);
            }
            break;
        }
    }
}

void ParticipantImpl::pruneDepartedRoutesLocked(uint64_t nowMks) {
    for (DepartedRoute& d : m_departedRoutes) {
        d.readers.erase(std::remove_if(d.readers.begin(), d.readers.end(),
                                       [&](LocalReader* r) {
                                           return std::find(m_readers.begin(), m_readers.end(),
                                                            r) == m_readers.end();
                                       }),
                        d.readers.end());
    }
    m_departedRoutes.erase(std::remove_if(m_departedRoutes.begin(), m_departedRoutes.end(),
                                          [&](DepartedRoute const& d) {
                                              return d.readers.empty() || nowMks >= d.untilMks;
                                          }),
                           m_departedRoutes.end());
}

CacheChange* ParticipantImpl::addChange(EntityId_t& readerId, CacheChange* change) {
    if (readerId == _ENTITYID_UNKNOWN || change == nullptr) {
        return nullptr;
    }
    ReaderHandle reader = getReader(readerId);
    return reader ? reader->addChange(change) : nullptr;
}

bool ParticipantImpl::addChange(CacheChange* change) {
    if (change == nullptr) {
        return false;
    }
    ReceiveScratch scratch;
    std::vector<ReaderHandle>& readers = scratch.readers();
    readersMatchedWith(change->writerGUID, readers);
    return addChangeTo(change, readers);
}

void ParticipantImpl::addChanges(CacheChange** changes, size_t count) {
    if (count == 0) {
        return;
    }
    // A datagram of a stream carries a hundred samples of one writer: one look-up (a mutex, a
    // hash and a use count a reader) for all of them, not one a sample.
    ReceiveScratch scratch;
    std::vector<ReaderHandle>& readers = scratch.readers();
    readersMatchedWith(changes[0]->writerGUID, readers);
    for (size_t i = 0; i < count; ++i) {
        CacheChange* change = changes[i];
        changes[i] = nullptr;
        if (!addChangeTo(change, readers)) {
            changes[i] = change;
        }
    }
}

bool ParticipantImpl::addChangeTo(CacheChange* change, std::vector<ReaderHandle> const& readers) {
    if (readers.empty()) {
        return false;
    }
    // The copies are made before any reader sees the change: a reader may take over parts of
    // the change it is given (its message reference, its data) even when it keeps nothing.
    std::vector<std::unique_ptr<CacheChange>> copies;
    if (readers.size() > 1) {
        copies.resize(readers.size());
    }
    for (size_t i = 1; i < readers.size(); ++i) {
        copies[i] = copyReceivedChange(*change);
        if (!copies[i]) {
            vexalog::Logger::getLogger().logMessage(
                "ParticipantImpl::addChange", vexalog::Logger::SEV_WARNING,
                vexares::RTPS_MSG_CHANGE_NOT_COPIED, m_name.c_str(),
                unsigned{change->sampleInfo.sequenceNumber.low}, readers[i]->getName().c_str());
        }
    }
    bool const keptOriginal = readers[0]->addChange(change) == change;
    for (size_t i = 1; i < readers.size(); ++i) {
        if (copies[i] && readers[i]->addChange(copies[i].get()) == copies[i].get()) {
            copies[i].release();
        }
    }
    return keptOriginal;
}

void ParticipantImpl::participantAlive(uint8_t const* guidPrefix, uint64_t arrivedMks) {
    if (m_directory && guidPrefix != nullptr) {
        m_directory->alive(guidPrefix, arrivedMks);
    }
}

bool ParticipantImpl::hasReader(EntityId_t const& readerId) {
    return static_cast<bool>(getReader(readerId));
}

unsigned int ParticipantImpl::heartbeatToReaders(HeartbeatData* heartbeat) {
    if (heartbeat == nullptr) {
        return 0;
    }
    if (heartbeat->readerId != _ENTITYID_UNKNOWN) {
        ReaderHandle reader = getReader(heartbeat->readerId);
        if (!reader) {
            return 0;
        }
        reader->heatrbeat(heartbeat);
        return 1;
    }
    ReceiveScratch scratch;
    std::vector<ReaderHandle>& readers = scratch.readers();
    readersMatchedWith(heartbeat->writerGUID, readers);
    for (ReaderHandle& r : readers) {
        r->heatrbeat(heartbeat);
    }
    return static_cast<unsigned>(readers.size());
}

bool ParticipantImpl::gapToReader(GapData* gap) {
    if (gap == nullptr) {
        return false;
    }
    ReaderHandle reader = getReader(gap->readerId);
    return reader && reader->gap(gap);
}

bool ParticipantImpl::acknackToWriter(AckNAckData* acknack) {
    if (acknack == nullptr) {
        return false;
    }
    WriterHandle writer = getWriter(acknack->writerGUID.entityId);
    return writer && writer->acknack(acknack);
}

bool ParticipantImpl::nackfragToWriter(NAckFragData* nackfrag) {
    if (nackfrag == nullptr) {
        return false;
    }
    WriterHandle writer = getWriter(nackfrag->writerGUID.entityId);
    return writer && writer->nackfrag(nackfrag);
}

bool ParticipantImpl::decodeBuiltinData(EntityId_t const& writerId, uint8_t const* payload,
                                        uint32_t length, CacheChange* change) {
    return m_directory && m_directory->decodeBuiltinData(writerId, payload, length, change);
}

}  // namespace RTPS
