// The endpoint lists looked up: every listed writer or reader, the built-in ones, one by its
// entity id or key, each handed out held by a handle; and a use given back.
//
// The writer-list and reader-list mutexes guard the lists and the raising of use counts; the
// two are never held together, and each is released before the endpoint is called.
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
bool ParticipantImpl::prefixIsOwn(vexa::dds::BuiltinTopicKey_t const& participantKey) const {
    // This is a raw byte comparison, so the key must hold the prefix in memory order, the way
    // createBuiltinEndpoints copies it into the built-in descriptions.
    return std::memcmp(&participantKey, m_guid.guidPrefix, GUID_PREFIX_SIZE) == 0;
}

std::vector<WriterHandle> ParticipantImpl::writerHandles() {
    std::vector<WriterHandle> out;
    std::lock_guard<std::mutex> lock(m_writersMutex);
    // Reserving for the whole list up front means emplace_back does not have to allocate between
    // raising a use count and handing it to its handle.
    out.reserve(m_writers.size());
    for (LocalWriter* w : m_writers) {
        if (w != nullptr) {
            // The count goes up while the mutex is held. A removal takes the writer off the list
            // under the same mutex and then waits until it is unused, so a listed writer cannot be
            // destroyed before its handle exists.
            w->raiseUseCount();
            out.emplace_back(w);
        }
    }
    return out;
}

std::vector<ReaderHandle> ParticipantImpl::readerHandles() {
    std::vector<ReaderHandle> out;
    std::lock_guard<std::mutex> lock(m_readersMutex);
    out.reserve(m_readers.size());
    for (LocalReader* r : m_readers) {
        // Built-in positions may be empty, either not yet filled or cleared by removeEndpoint, so
        // a null entry is normal here.
        if (r != nullptr) {
            r->raiseUseCount();
            out.emplace_back(r);
        }
    }
    return out;
}

WriterHandle ParticipantImpl::builtinWriter(BuiltinTopic topic) {
    std::lock_guard<std::mutex> lock(m_writersMutex);
    size_t const pos = positionOf(topic);
    // Built-in endpoints are found by position rather than by id. The size check covers a list
    // that createBuiltinEndpoints has not yet set up, and the null check covers a position that is
    // still empty or was emptied; both give an empty handle that callers must test.
    if (pos >= m_writers.size() || m_writers[pos] == nullptr) {
        return WriterHandle();
    }
    m_writers[pos]->raiseUseCount();
    return WriterHandle(m_writers[pos]);
}

ReaderHandle ParticipantImpl::builtinReader(BuiltinTopic topic) {
    std::lock_guard<std::mutex> lock(m_readersMutex);
    size_t const pos = positionOf(topic);
    if (pos >= m_readers.size() || m_readers[pos] == nullptr) {
        return ReaderHandle();
    }
    m_readers[pos]->raiseUseCount();
    return ReaderHandle(m_readers[pos]);
}

WriterHandle ParticipantImpl::getWriter(EntityId_t const& id) {
    std::lock_guard<std::mutex> lock(m_writersMutex);
    for (LocalWriter* w : m_writers) {
        // The whole entity id is compared, kind byte included, unlike the lookup by integer key
        // below.
        if (w != nullptr && w->getGuid().entityId == id) {
            w->raiseUseCount();
            return WriterHandle(w);
        }
    }
    return WriterHandle();
}

ReaderHandle ParticipantImpl::getReader(EntityId_t const& id) {
    std::lock_guard<std::mutex> lock(m_readersMutex);
    for (LocalReader* r : m_readers) {
        if (r != nullptr && r->getGuid().entityId == id) {
            r->raiseUseCount();
            return ReaderHandle(r);
        }
    }
    return ReaderHandle();
}

WriterHandle ParticipantImpl::getWriter(int entityKey) {
    EntityId_t const id = u32ToEntityId(static_cast<uint32_t>(entityKey));
    std::lock_guard<std::mutex> lock(m_writersMutex);
    for (LocalWriter* w : m_writers) {
        // Just the key bytes are compared and the kind byte is ignored, so the caller need not
        // know the topic kind. If two listed writers differ in kind alone, the one listed first is
        // returned, and the built-in positions come first.
        if (w != nullptr &&
            std::memcmp(w->getGuid().entityId.entityKey, id.entityKey, sizeof id.entityKey) == 0) {
            w->raiseUseCount();
            return WriterHandle(w);
        }
    }
    return WriterHandle();
}

ReaderHandle ParticipantImpl::getReader(int entityKey) {
    EntityId_t const id = u32ToEntityId(static_cast<uint32_t>(entityKey));
    std::lock_guard<std::mutex> lock(m_readersMutex);
    for (LocalReader* r : m_readers) {
        // As for writers, the kind byte plays no part and the first reader in list order with
        // these key bytes is taken.
        if (r != nullptr &&
            std::memcmp(r->getGuid().entityId.entityKey, id.entityKey, sizeof id.entityKey) == 0) {
            r->raiseUseCount();
            return ReaderHandle(r);
        }
    }
    return ReaderHandle();
}

void ParticipantImpl::freeEndpoint(Endpoint* endpoint) {
    // Null is accepted and ignored; otherwise one call must pair with one raised use, because
    // removal waits for the uses to end.
    if (endpoint != nullptr) {
        endpoint->lowerUseCount();
    }
}

Writer* ParticipantImpl::getDCPSParticipantWriter() {
    // The handle ends with this method, so the plain pointer returned carries no use of its own.
    // The same holds for the other getDCPS methods; null means that the built-in position is
    // empty.
    WriterHandle w = builtinWriter(BuiltinTopic::PARTICIPANT);
    return w ? w->asWriter() : nullptr;
}

Writer* ParticipantImpl::getDCPSSubscriptionWriter() {
    WriterHandle w = builtinWriter(BuiltinTopic::SUBSCRIPTION);
    return w ? w->asWriter() : nullptr;
}

Writer* ParticipantImpl::getDCPSPublicationWriter() {
    WriterHandle w = builtinWriter(BuiltinTopic::PUBLICATION);
    return w ? w->asWriter() : nullptr;
}

Writer* ParticipantImpl::getDCPSTopicWriter() {
    WriterHandle w = builtinWriter(BuiltinTopic::TOPIC);
    return w ? w->asWriter() : nullptr;
}

Reader* ParticipantImpl::getDCPSParticipantReader() {
    ReaderHandle r = builtinReader(BuiltinTopic::PARTICIPANT);
    return r ? r->asReader() : nullptr;
}

Reader* ParticipantImpl::getDCPSSubscriptionReader() {
    ReaderHandle r = builtinReader(BuiltinTopic::SUBSCRIPTION);
    return r ? r->asReader() : nullptr;
}

Reader* ParticipantImpl::getDCPSPublicationReader() {
    ReaderHandle r = builtinReader(BuiltinTopic::PUBLICATION);
    return r ? r->asReader() : nullptr;
}

Reader* ParticipantImpl::getDCPSTopicReader() {
    ReaderHandle r = builtinReader(BuiltinTopic::TOPIC);
    return r ? r->asReader() : nullptr;
}

}  // namespace RTPS
