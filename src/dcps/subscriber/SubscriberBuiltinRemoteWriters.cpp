// Remote writers: a writer's announcement, change and removal; its match with the local readers
// of its topic, new ones included; the lists of readers taken out when it is lost; the look-ups
// a reader makes of a writer it got a sample from; and the writers' ids.
//
// The records are guarded by this subscriber's mutex, taken with the participant mutex held;
// the local readers' subscribers are called after it is released, the participant mutex still
// held, on copies of the matched lists.
#include "dcps/subscriber/SubscriberBuiltin.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SubscriberBuiltinShared.h"
#include "dcps/topic/TimeService.h"
#include "rtps/history/SampleInfo.h"

namespace vexa::dcps {

using builtin::REMOTE_ID_MASK;
using builtin::removal;

namespace {

char const MODULE_PUBLICATION[] = "DCPS::SubscriberBuiltin::handleDCPSPublicationReader";

}  // namespace

void SubscriberBuiltin::takeWriters(RemoteDP& r, std::vector<WriterReaders>& out, bool lapsed) {
    for (auto& w : r.writers) {
        if (!w.second->handled) {
            w.second->handled = true;
            w.second->lapsed = lapsed;
            out.push_back(WriterReaders{w.first, {}});
            out.back().readers.swap(w.second->readers);
        }
    }
}

void SubscriberBuiltin::looseWriters(uint32_t const (&prefix)[3],
                                     std::vector<WriterReaders> const& lost) {
    for (WriterReaders const& w : lost) {
        for (Reader* reader : w.readers) {
            reader->getSubscriber()->looseDW(reader, prefix, w.entityId);
        }
    }
}

bool SubscriberBuiltin::handleDCPSPublicationReader(RTPS::SampleInfo* handle) {
    auto& log = vexalog::Logger::getLogger();
    // The participant mutex stays held after this one is released for the calls out.
    std::lock_guard<CoreRecursiveMutex> participant(dp_->getMutex());
    std::unique_lock<CoreRecursiveMutex> lock(getMutex());
    RTPS::SampleInfo s{};
    unsigned entityId = 0;
    bool malformed = false;
    RemoteDP* r = beginSample(PUBLICATION, handle, s, entityId,
                              sizeof(vexa::dds::PublicationBuiltinTopicData), MODULE_PUBLICATION,
                              vexares::DCPS_MSG_REMOTE_PUBLISHER_OF_REMOVED, malformed);
    if (r == nullptr) {
        return !malformed;
    }
    auto const& data = *static_cast<vexa::dds::PublicationBuiltinTopicData const*>(s.data);
    char const* name = data.topic_name.c_str();
    uint32_t const prefix[3] = {r->prefix[0], r->prefix[1], r->prefix[2]};
    std::unique_ptr<RemoteDW>& slot = r->writers[entityId];
    bool const fresh = !slot;
    if (fresh) {
        slot = std::make_unique<RemoteDW>();
    }
    RemoteDW& w = *slot;
    // Lost with its participant's lease and announced again: matched again, under its id.
    bool const revived = w.handled && w.lapsed && !removal(s);
    if (revived) {
        w.handled = false;
        w.lapsed = false;
    }
    if (w.handled) {
        log.logMessage(MODULE_PUBLICATION, 3, vexares::DCPS_MSG_REMOTE_WRITER_HANDLED, name);
        return true;
    }
    w.lastSample = getTimeService().now();
    if (removal(s)) {
        log.logMessage(MODULE_PUBLICATION, 4, vexares::DCPS_MSG_REMOTE_WRITER_REMOVED,
                       w.data.topic_name.c_str());
        w.handled = true;
        std::vector<WriterReaders> lost{WriterReaders{entityId, {}}};
        lost.front().readers.swap(w.readers);
        lock.unlock();
        looseWriters(prefix, lost);
        return true;
    }
    if (w.id == 0 || revived) {
        uint32_t const id = w.id != 0 ? w.id : getNewRemotePubID();
        if (id == 0) {
            log.logMessage(MODULE_PUBLICATION, 3, vexares::DCPS_MSG_REMOTE_NO_ID, name);
            r->writers.erase(entityId);
            return true;
        }
        w.id = id;
        w.data = data;
        w.participant = r;
        log.logMessage(MODULE_PUBLICATION, 4, vexares::DCPS_MSG_REMOTE_WRITER_NEW, name);
        matchNewWriter(w, prefix, entityId, lock);
        return true;
    }
    log.logMessage(MODULE_PUBLICATION, 4, vexares::DCPS_MSG_REMOTE_WRITER_CHANGED, name);
    bool const passOn = w.data.deadline.period != data.deadline.period ||
                        w.data.latency_budget.duration != data.latency_budget.duration ||
                        w.data.lifespan.duration != data.lifespan.duration ||
                        w.data.ownership_strength.value != data.ownership_strength.value;
    w.data.user_data = data.user_data;
    w.data.partition = data.partition;
    w.data.lifespan = data.lifespan;
    w.data.ownership_strength = data.ownership_strength;
    w.data.deadline = data.deadline;
    w.data.latency_budget = data.latency_budget;
    if (passOn) {
        std::vector<Reader*> const readers = w.readers;
        vexa::dds::PublicationBuiltinTopicData const changed = w.data;
        lock.unlock();
        for (Reader* reader : readers) {
            reader->getSubscriber()->changeDWQoS(reader, prefix, entityId, changed.deadline,
                                                 changed.latency_budget, changed.lifespan,
                                                 changed.ownership_strength);
        }
    }
    return true;
}

void SubscriberBuiltin::matchNewWriter(RemoteDW& w, uint32_t const (&prefix)[3], unsigned entityId,
                                       std::unique_lock<CoreRecursiveMutex>& lock) {
    // The readers' subscribers are locked without this mutex: their own paths to it (a new
    // reader, a QoS re-check, a sample of an unknown writer) come from under theirs. The record
    // stays where it is meanwhile: only holders of the participant mutex change the tables.
    vexa::dds::PublicationBuiltinTopicData const data = w.data;
    std::vector<Reader*> accepted;
    lock.unlock();
    dp_->discoverRemoteDW(&w, prefix, entityId, data, accepted);
    lock.lock();
    for (Reader* reader : accepted) {
        if (std::find(w.readers.begin(), w.readers.end(), reader) == w.readers.end()) {
            w.readers.push_back(reader);
        }
    }
}

void SubscriberBuiltin::discoverDWforNewReader(Reader* reader, std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    for (auto& entry : remotes_) {
        RemoteDP& r = entry.second;
        if ((r.flags & RemoteDP::REMOVED) != 0) {
            continue;
        }
        for (auto& w : r.writers) {
            RemoteDW& rdw = *w.second;
            if (rdw.handled || rdw.id == 0 || rdw.data.topic_name != topicName) {
                continue;
            }
            if (reader->discoverDW(&rdw, r.prefix, w.first, rdw.data) &&
                std::find(rdw.readers.begin(), rdw.readers.end(), reader) == rdw.readers.end()) {
                rdw.readers.push_back(reader);
            }
        }
    }
}

bool SubscriberBuiltin::getRemotePublisherTopicData(RemoteDW const* rdw,
                                                    vexa::dds::PublicationBuiltinTopicData& out) {
    assert(rdw != nullptr && "rdw");
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    out = rdw->data;
    return true;
}

void SubscriberBuiltin::freeRemotePublisherByReader(RemoteDW* rdw, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    // A reader marked for deletion missed the loss of its writers, whose records may be
    // collected by now: only a record still in the tables is touched.
    bool known = false;
    for (auto const& entry : remotes_) {
        for (auto const& w : entry.second.writers) {
            known = known || w.second.get() == rdw;
        }
    }
    if (!known) {
        return;
    }
    rdw->readers.erase(std::remove(rdw->readers.begin(), rdw->readers.end(), reader),
                       rdw->readers.end());
}

bool SubscriberBuiltin::getRemotePublisher(unsigned const* guidPrefix, unsigned entityId,
                                           Reader* reader, int32_t& id,
                                           vexa::dds::PublicationBuiltinTopicData& out,
                                           RemoteDW*& record) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    auto it = remotes_.find(BuiltinTopicKey{{guidPrefix[0], guidPrefix[1], guidPrefix[2]}});
    if (it == remotes_.end() || (it->second.flags & RemoteDP::REMOVED) != 0) {
        return false;
    }
    auto w = it->second.writers.find(entityId);
    if (w == it->second.writers.end() || w->second->handled || w->second->id == 0) {
        return false;
    }
    RemoteDW& rdw = *w->second;
    if (reader != nullptr &&
        std::find(rdw.readers.begin(), rdw.readers.end(), reader) == rdw.readers.end()) {
        rdw.readers.push_back(reader);
    }
    id = static_cast<int32_t>(rdw.id);
    out = rdw.data;
    record = &rdw;
    return true;
}

uint32_t SubscriberBuiltin::getNewRemotePubID() {
    if ((nextPubId_ & REMOTE_ID_MASK) == REMOTE_ID_MASK) {
        return 0;
    }
    return nextPubId_++;
}

}  // namespace vexa::dcps
