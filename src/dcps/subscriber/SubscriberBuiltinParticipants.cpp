// Remote participants: their records found, made, revived from the lost table and kept there
// once lost; the common start of every discovery handler; a participant's own announcement and
// removal; its liveliness and the end of its lease; the collector's pass and the sweeps of the
// lost table; and the tests' look-ins.
//
// The tables are guarded by this subscriber's mutex, taken with the participant mutex held;
// local readers and writers are told of losses after it is released, the participant mutex
// still held. The due time of the next sweep is an atomic the tick reads without the mutex.
#include "dcps/subscriber/SubscriberBuiltin.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsFreedMemory.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SubscriberBuiltinShared.h"
#include "dcps/topic/TimeService.h"
#include "rtps/history/SampleInfo.h"

namespace vexa::dcps {

using builtin::NAMES;
using builtin::removal;

namespace {

char const MODULE_PARTICIPANT[] = "DCPS::SubscriberBuiltin::handleDCPSParticipantReader";

constexpr int32_t LOST_KEPT_SEC = 300;
// A sweep that gave back this many slots of the lost tables (a flood's) freed blocks among pages
// the allocator keeps: worth asking it to let them go.
constexpr size_t LOST_RELEASE_MIN_SLOTS = 512;

bool unset(vexa::dds::Time_t const& t) {
    return t.sec == 0 && t.nanosec == 0;
}

}  // namespace

RemoteDP& SubscriberBuiltin::findOrCreate(unsigned const* guidPrefix) {
    BuiltinTopicKey key{{guidPrefix[0], guidPrefix[1], guidPrefix[2]}};
    RemoteDP& r = remotes_[key];
    std::copy(guidPrefix, guidPrefix + 3, r.prefix);
    return r;
}

RemoteDP* SubscriberBuiltin::beginSample(unsigned entry, RTPS::SampleInfo* handle,
                                         RTPS::SampleInfo& out, unsigned& entityId, size_t size,
                                         char const* module, unsigned removedMsg, bool& malformed) {
    malformed = false;
    RTPS::Reader* engine = entries_[entry].engine;
    if (engine == nullptr) {
        return nullptr;
    }
    unsigned prefix[3] = {0, 0, 0};
    if (!dp_->getCommunicationObject()->readMsg(engine, handle, prefix, entityId, out,
                                                handle->sequenceNumber)) {
        return nullptr;
    }
    auto& log = vexalog::Logger::getLogger();
    // Network input: a record that cannot be one is dropped, never trusted.
    if (out.data == nullptr || out.length != size) {
        log.logMessage(module, 3, vexares::DCPS_MSG_BUILTIN_SAMPLE_MALFORMED, NAMES[entry]);
        malformed = true;
        return nullptr;
    }
    // Only the participant's own announcement brings a lost one back: a record of its
    // endpoints the engine handed over as it lost the lease must not outlive the loss.
    RemoteDP* r = findOrRevive(prefix, entry == PARTICIPANT);
    if (r == nullptr || (r->flags & RemoteDP::REMOVED) != 0) {
        if (removedMsg != 0) {
            log.logMessage(module, 3, removedMsg, prefix[0], prefix[1], prefix[2]);
        }
        return nullptr;
    }
    r->flags &= ~RemoteDP::LOST;
    if (unset(r->activity)) {
        r->activity = getTimeService().now();
    }
    return r;
}

RemoteDP* SubscriberBuiltin::findOrRevive(unsigned const* guidPrefix, bool revive) {
    auto it = remotes_.find(BuiltinTopicKey{{guidPrefix[0], guidPrefix[1], guidPrefix[2]}});
    if (it != remotes_.end()) {
        return &it->second;
    }
    LostParticipants::Participant* lost = lost_.find(guidPrefix);
    if (lost != nullptr && !revive) {
        return nullptr;
    }
    RemoteDP& r = findOrCreate(guidPrefix);
    if (lost == nullptr) {
        return &r;
    }
    r.activity = lost->activity;
    r.writerLiveliness = lost->writerLiveliness;
    for (uint32_t i = 0; i < lost->writers; ++i) {
        LostParticipants::Endpoint const& e = lost_.writersOf(*lost)[i];
        auto w = std::make_unique<RemoteDW>();
        w->id = e.id;
        w->handled = w->lapsed = true;
        w->participant = &r;
        r.writers.emplace(e.entityId, std::move(w));
    }
    for (uint32_t i = 0; i < lost->readers; ++i) {
        LostParticipants::Endpoint const& e = lost_.readersOf(*lost)[i];
        auto d = std::make_unique<RemoteDR>();
        d->id = e.id;
        d->handled = d->lapsed = true;
        d->participant = &r;
        r.readers.emplace(e.entityId, std::move(d));
    }
    lost_.forget(*lost);
    return &r;
}

void SubscriberBuiltin::keepLost(uint32_t const (&prefix)[3]) {
    auto it = remotes_.find(BuiltinTopicKey{{prefix[0], prefix[1], prefix[2]}});
    if (it == remotes_.end() || (it->second.flags & RemoteDP::LOST) == 0) {
        return;
    }
    RemoteDP const& r = it->second;
    // Only what was lost with the lease comes back with the participant; endpoints removed
    // before are forgotten, as the collector would have.
    std::vector<LostParticipants::Endpoint> writers;
    std::vector<LostParticipants::Endpoint> readers;
    for (auto const& w : r.writers) {
        if (w.second->lapsed && w.second->id != 0) {
            writers.push_back({w.first, w.second->id});
        }
    }
    for (auto const& d : r.readers) {
        if (d.second->lapsed && d.second->id != 0) {
            readers.push_back({d.first, d.second->id});
        }
    }
    lost_.add(prefix, r.activity, r.writerLiveliness, writers, readers);
    int64_t const due = static_cast<int64_t>(r.activity.sec) + LOST_KEPT_SEC + 1;
    if (due < lostDue_.load()) {
        lostDue_.store(due);
    }
    remotes_.erase(it);
    shrinkRemotes();
}

void SubscriberBuiltin::shrinkRemotes() {
    // Rehashing at a quarter keeps the cost linear over a run of erasures.
    if (remotes_.bucket_count() > 64 && remotes_.size() < remotes_.bucket_count() / 4) {
        remotes_.rehash(0);
    }
}

bool SubscriberBuiltin::handleDCPSParticipantReader(RTPS::SampleInfo* handle) {
    // The participant mutex stays held after this one is released for the calls out.
    std::lock_guard<CoreRecursiveMutex> participant(dp_->getMutex());
    std::unique_lock<CoreRecursiveMutex> lock(getMutex());
    RTPS::SampleInfo s{};
    unsigned entityId = 0;
    bool malformed = false;
    RemoteDP* r = beginSample(PARTICIPANT, handle, s, entityId,
                              sizeof(vexa::dds::ParticipantBuiltinTopicData), MODULE_PARTICIPANT, 0,
                              malformed);
    if (r == nullptr || !removal(s)) {
        return !malformed;
    }
    r->flags |= RemoteDP::REMOVED;
    std::vector<WriterReaders> lostWriters;
    std::vector<LostDR> lostReaders;
    takeWriters(*r, lostWriters, false);
    takeReaders(*r, lostReaders, false);
    uint32_t const prefix[3] = {r->prefix[0], r->prefix[1], r->prefix[2]};
    lock.unlock();
    looseWriters(prefix, lostWriters);
    looseReaders(lostReaders);
    return true;
}

void SubscriberBuiltin::assertLiveliness(unsigned const* guidPrefix, bool manual) {
    std::vector<WriterReaders> writers;
    vexa::dds::Time_t t;
    {
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        t = getTimeService().now();
        // A lost participant stays lost (its writers are lost already); its times move on.
        if (remotes_.count(BuiltinTopicKey{{guidPrefix[0], guidPrefix[1], guidPrefix[2]}}) == 0) {
            if (LostParticipants::Participant* lost = lost_.find(guidPrefix)) {
                (manual ? lost->writerLiveliness : lost->activity) = t;
                return;
            }
        }
        RemoteDP& r = findOrCreate(guidPrefix);
        if (manual) {
            r.writerLiveliness = t;
        } else {
            r.activity = t;
        }
        for (auto& w : r.writers) {
            if (!w.second->readers.empty()) {
                writers.push_back(WriterReaders{w.first, w.second->readers});
            }
        }
    }
    // The caller holds the participant mutex; the readers' subscribers lock on their own.
    for (WriterReaders const& w : writers) {
        for (Reader* reader : w.readers) {
            reader->getSubscriber()->assertLiveliness(reader, guidPrefix, w.entityId, t, manual);
        }
    }
}

void SubscriberBuiltin::participantLostByRTPS(unsigned const* guidPrefix) {
    uint32_t const prefix[3] = {guidPrefix[0], guidPrefix[1], guidPrefix[2]};
    std::vector<WriterReaders> lostWriters;
    std::vector<LostDR> lostReaders;
    {
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        auto it = remotes_.find(BuiltinTopicKey{{prefix[0], prefix[1], prefix[2]}});
        if (it == remotes_.end() || (it->second.flags & RemoteDP::REMOVED) != 0) {
            return;
        }
        RemoteDP& r = it->second;
        r.flags |= RemoteDP::LOST;
        r.activity = getTimeService().now();
        // The engine forgets the participant's endpoints with its lease: a match kept here
        // would promise deliveries that no longer happen.
        takeWriters(r, lostWriters, true);
        takeReaders(r, lostReaders, true);
    }
    looseWriters(prefix, lostWriters);
    looseReaders(lostReaders);
    {
        // Only now: until the local side lost them, its endpoints may read their records.
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        keepLost(prefix);
    }
    if (!lostWriters.empty() || !lostReaders.empty()) {
        dp_->getCommunicationObject()->statusChanged();
    }
}

void SubscriberBuiltin::collectGarbage() {
    std::lock_guard<CoreRecursiveMutex> participant(dp_->getMutex());
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    for (BuiltinTopicCB& e : entries_) {
        if (e.reader != nullptr) {
            e.reader->collectGarbage();
        }
    }
    for (auto it = remotes_.begin(); it != remotes_.end();) {
        RemoteDP& r = it->second;
        if ((r.flags & RemoteDP::REMOVED) != 0) {
            it = remotes_.erase(it);
            continue;
        }
        for (auto w = r.writers.begin(); w != r.writers.end();) {
            w = w->second->handled ? r.writers.erase(w) : std::next(w);
        }
        for (auto d = r.readers.begin(); d != r.readers.end();) {
            d = d->second->handled ? r.readers.erase(d) : std::next(d);
        }
        ++it;
    }
    shrinkRemotes();
    // Their endpoints were lost with their leases: what is left to do is forgetting them.
    sweepLost();
}

void SubscriberBuiltin::sweepLostWhenDue() {
    // Read without the mutex on every tick; a due time stored meanwhile is seen next tick.
    if (getTimeService().now().sec < lostDue_.load()) {
        return;
    }
    size_t freed = 0;
    {
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        freed = sweepLost();
    }
    // Without the mutex: the allocator walks every arena.
    if (freed >= LOST_RELEASE_MIN_SLOTS) {
        vexa::osReleaseFreedMemory();
    }
}

size_t SubscriberBuiltin::sweepLost() {
    size_t const slots = lost_.slots();
    lost_.sweep(getTimeService().now().sec, LOST_KEPT_SEC);
    lostDue_.store(lost_.due(LOST_KEPT_SEC));
    return slots - lost_.slots();
}

RemoteDP const* SubscriberBuiltin::findRemote(unsigned const* guidPrefix) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    auto it = remotes_.find(BuiltinTopicKey{{guidPrefix[0], guidPrefix[1], guidPrefix[2]}});
    return it == remotes_.end() ? nullptr : &it->second;
}

LostParticipants::Participant const* SubscriberBuiltin::findLost(unsigned const* guidPrefix) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    return lost_.find(guidPrefix);
}

size_t SubscriberBuiltin::lostSlots() {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    return lost_.slots();
}

size_t SubscriberBuiltin::remoteParticipants() {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    return remotes_.size();
}

void SubscriberBuiltin::setNextRemoteIds(uint32_t pub, uint32_t sub) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    nextPubId_ = pub;
    nextSubId_ = sub;
}

}  // namespace vexa::dcps
