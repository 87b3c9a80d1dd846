// What the participant asserts to remote participants and learns from them: its liveliness,
// remote topics, and remote readers and writers offered to its own endpoints.
//
// Guarded by the participant mutex (recursive); the lock order is in DomainParticipant.h.

#include "dcps/domain/DomainParticipant.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "common/res/ResourceManager.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/entity/TwoPassCollection.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/Writer.h"

namespace vexa::dcps {
// Renews the participant's liveliness and matches what remote participants offer against local
// topics and endpoints. The liveliness time is stamped under the mutex, but the RTPS writer is
// called with it released, between beginEngineCall() and endEngineCall(). Discovery keeps the
// mutex throughout: it finds the local topic by name, stops if there is none or it is marked, and
// offers the remote endpoint to each unmarked local one through its Publisher or Subscriber. Those
// that match are appended to the caller's vector.
void DomainParticipant::assert_liveliness() {
    std::unique_lock<CoreRecursiveMutex> lock(mutex_);
    if (!isEnabled() || isMarked()) {
        return;
    }
    // Stamped before the writer is looked at, so the time moves on even when there is no writer or
    // the engine call is refused.
    livelinessTime_ = clock_.now();
    RTPS::Writer* writer = participantWriter_;
    // The null test comes first, so without a writer no engine call is begun and none has to be
    // ended.
    if (writer == nullptr || !beginEngineCall()) {
        return;
    }
    lock.unlock();
    try {
        writer->assertLiveliness();
    } catch (std::exception const&) {
        // The next assertion or the engine's own lease keeps the participant alive.
    }
    endEngineCall();
}

void DomainParticipant::assertLivelinessByDW() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    assertLivelinessByDWLocked();
}

vexa::dds::Time_t DomainParticipant::getLivelinessAssertionTime() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return livelinessTime_;
}

bool DomainParticipant::discoverRemoteTopic(vexa::dds::TopicBuiltinTopicData const& remote) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    Topic* topic = findTopic(remote.name);
    // False has three causes: no local topic of that name, a marked one, or one that fails the
    // consistency check. The result does not tell them apart.
    return topic != nullptr && !topic->isMarked() && topic->checkConsistency(remote);
}

bool DomainParticipant::changeRemoteTopicQoS(vexa::dds::TopicBuiltinTopicData const& remote) {
    // A changed QoS is judged from scratch like a new topic; the mutex is taken inside the call.
    return discoverRemoteTopic(remote);
}

void DomainParticipant::discoverRemoteDR(RemoteDR const* record, unsigned const* guidPrefix,
                                         unsigned entityId,
                                         vexa::dds::SubscriptionBuiltinTopicData const& data,
                                         std::vector<Writer*>& accepted) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    Topic* topic = findTopic(data.topic_name);
    if (topic == nullptr || topic->isMarked()) {
        return;
    }
    accepted.reserve(topic->getWriters().size());
    // discoverDR must leave this topic's writers alone while the loop runs: the mutex is recursive
    // and would not hold back a change made on this same thread.
    for (Writer* w : topic->getWriters()) {
        if (w != nullptr && !w->isMarked() &&
            w->getPublisher()->discoverDR(w, record, guidPrefix, entityId, data) != 0) {
            accepted.push_back(w);
        }
    }
}

void DomainParticipant::discoverRemoteDW(RemoteDW* record, unsigned const* guidPrefix,
                                         unsigned entityId,
                                         vexa::dds::PublicationBuiltinTopicData const& data,
                                         std::vector<Reader*>& accepted) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    Topic* topic = findTopic(data.topic_name);
    if (topic == nullptr || topic->isMarked()) {
        return;
    }
    // A copy: a reader's match files nothing that changes the topic's set, but stay safe.
    std::set<Reader*> const readers = topic->getReaders();
    // Counts the entries already there: with 2 in the vector and 3 readers, room is made for 5, so
    // the loop causes no reallocation.
    accepted.reserve(accepted.size() + readers.size());
    for (Reader* reader : readers) {
        // A marked reader is passed over before its subscriber is asked, so an endpoint being
        // deleted gains no new match.
        if (reader != nullptr && !reader->isMarked() &&
            reader->getSubscriber()->discoverDW(reader, record, guidPrefix, entityId, data)) {
            accepted.push_back(reader);
        }
    }
}

}  // namespace vexa::dcps
