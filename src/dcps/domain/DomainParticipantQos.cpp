// The participant's QoS and listener, and the defaults it gives its topics, publishers and
// subscribers.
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

// Stores the participant's listener, its own QoS and the default QoS for its children, with each
// read and write made under the mutex. Getters hand out copies, so later changes do not reach a
// caller's earlier result. Passing null to a default setter brings back the predefined set. Two
// setters go on after letting go of the mutex: setListener reports the exchange to listenerCalls_,
// and setQos passes changed user data to the RTPS engine.
ReturnCode_t DomainParticipant::setListener(api::DPEventForwarder* listener, uint32_t mask) {
    api::DPEventForwarder* old;
    {
        // Listener and mask change under one lock, so nobody holding the mutex can pair the new
        // listener with the old mask.
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        old = listener_;
        listener_ = listener;
        listenerMask_ = mask;
    }
    listenerCalls_.replaced(old, listener);
    return vexa::dds::RETCODE_OK;
}

void DomainParticipant::setQos(vexa::dds::DomainParticipantQos const& qos) {
    std::unique_lock<CoreRecursiveMutex> lock(mutex_);
    // Compared before the assignment below, which would make both sides equal. If only
    // autoenable_created_entities differs, the new policy is stored and the engine is not called.
    bool const changed = qos_.user_data.value != qos.user_data.value;
    qos_.user_data = qos.user_data;
    qos_.entity_factory = qos.entity_factory;
    if (!changed) {
        return;
    }
    data_.user_data = qos.user_data;
    // The engine gets a snapshot, since another thread may change data_ once the mutex is
    // released.
    vexa::dds::ParticipantBuiltinTopicData const copy = data_;
    RTPS::RTPS_AdditionalTopicData extra;
    extra.timestamp = clock_.now();
    RTPS::Participant* rtps = rtps_;
    // Asked while the mutex is still held. On refusal the new QoS stays stored locally, and no
    // endEngineCall() is owed.
    if (!beginEngineCall()) {
        return;
    }
    lock.unlock();
    try {
        rtps->setQoS(copy, extra);
    } catch (std::exception const&) {
        // The engine keeps announcing the old user data; nothing the caller can do.
    }
    // Pairs with the successful beginEngineCall(), and is also reached after a caught
    // std::exception.
    endEngineCall();
}

vexa::dds::DomainParticipantQos DomainParticipant::getQos() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return qos_;
}

void DomainParticipant::getDefaultTopicQos(vexa::dds::TopicQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultTopicQos_;
}

ReturnCode_t DomainParticipant::setDefaultTopicQos(vexa::dds::TopicQos const* qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    defaultTopicQos_ = qos != nullptr ? *qos : vexa::dds::predefTopicQos();
    return vexa::dds::RETCODE_OK;
}

void DomainParticipant::getDefaultPubQos(vexa::dds::PublisherQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultPubQos_;
}

ReturnCode_t DomainParticipant::setDefaultPubQos(vexa::dds::PublisherQos const* qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    defaultPubQos_ = qos != nullptr ? *qos : vexa::dds::predefPublisherQos();
    return vexa::dds::RETCODE_OK;
}

void DomainParticipant::getDefaultSubQos(vexa::dds::SubscriberQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultSubQos_;
}

ReturnCode_t DomainParticipant::setDefaultSubQos(vexa::dds::SubscriberQos const* qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // createSubscriber reads this when its caller passes no QoS; subscribers that already exist
    // are not touched here.
    defaultSubQos_ = qos != nullptr ? *qos : vexa::dds::predefSubscriberQos();
    return vexa::dds::RETCODE_OK;
}

}  // namespace vexa::dcps
