// The participant's publishers and subscribers: made and deleted.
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

using vexa::dds::ReturnCode_t;

namespace {
// Gives out ids for publishers and subscribers, builds them and retires them. Creation checks the
// id counter, constructs the object, attaches the listener, files the object in its table, and
// then enables it if the participant's policy asks for that. Deletion finds the table slot from
// the id inside the object and goes on only if that slot holds the same pointer and the object is
// not in use. It then marks the object and leaves its table entry in place.
char const MODULE_CREATE_SUBSCRIBER[] = "DCPS::DomainParticipant::createSubscriber";
}  // namespace

Publisher* DomainParticipant::createPublisher(vexa::dds::PublisherQos const* qos,
                                              api::PubEventForwarder* listener, uint32_t mask) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The counter holds more than the index, so only the masked part is compared. An index equal
    // to LAST_PUBLISHER_INDEX is still used; the next call returns null and leaves the counter
    // alone, so later calls fail too.
    if ((nextPublisherId_ & entity_id::INDEX_MASK) > entity_id::LAST_PUBLISHER_INDEX) {
        return nullptr;
    }
    auto* publisher = new Publisher(this, static_cast<int32_t>(nextPublisherId_++), qos);
    // The listener goes in before enable(), so it is already there for whatever enabling sets off.
    // With a null listener the mask is ignored.
    if (listener != nullptr) {
        publisher->setListener(listener, mask);
    }
    // deletePublisher finds the entry by the index in the id, so ids and table entries must
    // advance together.
    publishers_.push_back(publisher);
    if (qos_.entity_factory.autoenable_created_entities) {
        publisher->enable();
    }
    vexalog::Logger::getLogger().logMessage("DCPS::DomainParticipant::createPublisher", 4,
                                            vexares::DCPS_MSG_PUBLISHER_CREATED,
                                            static_cast<uint32_t>(publisher->getId()));
    return publisher;
}

ReturnCode_t DomainParticipant::deletePublisher(Publisher* publisher) {
    if (publisher == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The id is read from the object, so the pointer must refer to an existing Publisher.
    // Comparing pointers turns away another participant's publisher that happens to have the same
    // index.
    if (tableEntry(publishers_, entity_id::indexOf(publisher->getId())) != publisher ||
        publisher->inUse()) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    publisher->markToDelete();
    return vexa::dds::RETCODE_OK;
}

Subscriber* DomainParticipant::createSubscriber(vexa::dds::SubscriberQos const* qos,
                                                api::SubEventForwarder* listener, uint32_t mask) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if ((nextSubscriberId_ & entity_id::INDEX_MASK) > entity_id::LAST_SUBSCRIBER_INDEX) {
        return nullptr;
    }
    uint32_t const id = nextSubscriberId_++;
    // A null qos takes the defaults last stored by setDefaultSubQos, read under the same lock.
    auto* subscriber =
        new Subscriber(this, static_cast<int32_t>(id), qos != nullptr ? *qos : defaultSubQos_);
    if (listener != nullptr) {
        subscriber->setListener(listener, mask);
    }
    subscribers_.push_back(subscriber);
    if (qos_.entity_factory.autoenable_created_entities) {
        subscriber->enable();
    }
    vexalog::Logger::getLogger().logMessage(MODULE_CREATE_SUBSCRIBER, 4,
                                            vexares::DCPS_MSG_SUBSCRIBER_CREATED, id);
    return subscriber;
}

ReturnCode_t DomainParticipant::deleteSubscriber(Subscriber* subscriber) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The null test must come first, because the later tests call methods on the subscriber.
    if (subscriber == nullptr ||
        tableEntry(subscribers_, entity_id::indexOf(subscriber->getId())) != subscriber ||
        subscriber->inUse()) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    // A repeated delete still returns OK, but marks nothing and drops no queue a second time.
    if (!subscriber->isMarked()) {
        subscriber->markToDelete();
        // Its queue is no longer drained: what its readers left there leaves now.
        subscriber->dropQueued();
    }
    return vexa::dds::RETCODE_OK;
}

}  // namespace vexa::dcps
