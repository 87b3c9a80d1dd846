// The participant's life: made, attached to its engine participant, enabled, departed, closed
// by the API and collected; engine calls counted in flight; which entities are its own.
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
char const MODULE_CLOSE[] = "DCPS::DomainParticipant::close";
}  // namespace

std::atomic<int32_t> DomainParticipant::live_{0};

DomainParticipant::DomainParticipant(unsigned domainId, int32_t participantId,
                                     vexa::dds::DomainParticipantQos const& qos)
    : Entity(participantId, nullptr),
      domainId_(domainId),
      DP_Id_(participantId),
      qos_(qos),
      defaultTopicQos_(vexa::dds::predefTopicQos()),
      defaultPubQos_(vexa::dds::predefPublisherQos()),
      defaultSubQos_(vexa::dds::predefSubscriberQos()),
      livelinessTime_(clock_.now()),
      communication_(std::make_unique<RTPSCommunicationObject>(this)),
      nextTopicId_(entity_id::TOPIC | 1u),
      nextPublisherId_(entity_id::PUBLISHER | 1u),
      nextSubscriberId_(entity_id::SUBSCRIBER | 1u),
      mutex_(LockLevel::Participant, "DomainParticipant") {
    topics_.reserve(100);
    topics_.push_back(nullptr);
    publishers_.push_back(nullptr);
    subscribers_.push_back(nullptr);
    ++live_;
}

DomainParticipant::~DomainParticipant() {
    stopHandlingData();
    destroyRTPS();
    for (Subscriber*& s : subscribers_) {
        delete s;
        s = nullptr;
    }
    for (Publisher*& p : publishers_) {
        delete p;
        p = nullptr;
    }
    for (Topic*& t : topics_) {
        delete t;
        t = nullptr;
    }
    delete builtinSubscriber_;
    --live_;
}

void DomainParticipant::setRTPS(RTPS::Participant* rtps) {
    rtps_ = rtps;
    participantWriter_ = rtps->getDCPSParticipantWriter();
    participantReader_ = rtps->getDCPSParticipantReader();
    publicationWriter_ = rtps->getDCPSPublicationWriter();
    publicationReader_ = rtps->getDCPSPublicationReader();
    subscriptionWriter_ = rtps->getDCPSSubscriptionWriter();
    subscriptionReader_ = rtps->getDCPSSubscriptionReader();
    topicWriter_ = rtps->getDCPSTopicWriter();
    topicReader_ = rtps->getDCPSTopicReader();
}

void DomainParticipant::initBuiltinSubscriber(DPFactory* factory) {
    if (builtinSubscriber_ == nullptr) {
        builtinSubscriber_ = new SubscriberBuiltin(this, factory);
    }
}

bool DomainParticipant::beginEngineCall() {
    if (rtps_ == nullptr) {
        return false;
    }
    engineCalls_.begin();
    return true;
}

void DomainParticipant::endEngineCall() {
    engineCalls_.end();
}

RTPS::Participant* DomainParticipant::detachRTPS() {
    RTPS::Participant* rtps = nullptr;
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        rtps = rtps_;
        rtps_ = nullptr;
        participantWriter_ = publicationWriter_ = subscriptionWriter_ = topicWriter_ = nullptr;
        participantReader_ = publicationReader_ = subscriptionReader_ = topicReader_ = nullptr;
    }
    // No new engine call starts now; the ones in flight finish before the engine goes.
    engineCalls_.drain();
    return rtps;
}

void DomainParticipant::destroyRTPS() {
    delete detachRTPS();
}

ReturnCode_t DomainParticipant::enable_childs() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    ReturnCode_t rc = vexa::dds::RETCODE_OK;
    if (builtinSubscriber_ != nullptr) {
        rc = builtinSubscriber_->enable();
    }
    if (qos_.entity_factory.autoenable_created_entities) {
        for (Publisher* p : publishers_) {
            if (p != nullptr && !p->isMarked()) {
                rc = p->enable();
            }
        }
        for (Subscriber* s : subscribers_) {
            if (s != nullptr && !s->isMarked()) {
                rc = s->enable();
            }
        }
    }
    return rc;
}

bool DomainParticipant::contains_entity(int32_t handle) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    uint32_t const index = entity_id::indexOf(handle);
    switch (entity_id::kindOf(handle)) {
        case entity_id::PUBLISHER:
            return tableEntry(publishers_, index) != nullptr;
        case entity_id::SUBSCRIBER:
            return tableEntry(subscribers_, index) != nullptr;
        case entity_id::TOPIC:
            return tableEntry(topics_, index) != nullptr;
        case entity_id::WRITER:
            for (Publisher* p : publishers_) {
                if (p != nullptr && p->contains_entity(handle)) {
                    return true;
                }
            }
            return false;
        case entity_id::READER:
            for (Subscriber* s : subscribers_) {
                if (s != nullptr && s->contains_entity(handle)) {
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

void DomainParticipant::getParticipantKey(uint32_t (&out)[3]) const {
    for (unsigned i = 0; i < 3; ++i) {
        out[i] = data_.key.value[i];
    }
}

void DomainParticipant::departure() {
    std::unique_lock<CoreRecursiveMutex> lock(mutex_);
    if (participantWriter_ != nullptr) {
        std::string error;
        if (!announce(participantWriter_, DP_Id_, RTPS::SAMPLE_GONE, &data_, sizeof data_,
                      &error)) {
            // The departure goes unannounced; the peers' leases expire instead.
            vexalog::Logger::getLogger().logMessage(MODULE_CLOSE, 3,
                                                    vexares::DCPS_MSG_ANNOUNCE_FAILED,
                                                    "DCPSParticipant", error.c_str());
        }
    }
    vexa::OsYieldCPU();
    if (builtinSubscriber_ != nullptr) {
        builtinSubscriber_->closeRTPS();
    }
    // Writers forget their engine writers before the engine goes; calls in flight on them
    // count on this participant, so destroyRTPS waits for them.
    for (Publisher* p : publishers_) {
        if (p != nullptr) {
            p->forgetRTPS();
        }
    }
    // Readers forget their engine readers; a call still in flight on one (a wait for
    // historical data) ends before the engine participant goes.
    std::vector<std::shared_ptr<Subscriber::ReaderGate>> gates;
    for (Subscriber* s : subscribers_) {
        if (s != nullptr) {
            s->closeRTPS(gates);
        }
    }
    lock.unlock();
    for (auto const& gate : gates) {
        gate->waitIdle();
    }
    destroyRTPS();
}

void DomainParticipant::close() {
    stopHandlingData();
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        listenerMask_ = 0;
        markToDelete();
    }
    departure();
}

void DomainParticipant::closedByApi() {
    // What the writers wrote reaches the readers first, within their blocking times; with no
    // mutex held, and while this participant still files what its own readers receive.
    std::vector<Publisher*> live;
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        for (Publisher* p : publishers_) {
            if (p != nullptr && !p->isMarked()) {
                live.push_back(p);
            }
        }
    }
    for (Publisher* p : live) {
        p->letWrittenArrive(nullptr);
    }
    stopHandlingData();
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        listenerMask_ = 0;
        for (Publisher* p : publishers_) {
            if (p != nullptr && !p->isMarked()) {
                p->closedByApi();
            }
        }
        for (Subscriber* s : subscribers_) {
            if (s != nullptr && !s->isMarked()) {
                s->closedByApi();
            }
        }
    }
    departure();
}

void DomainParticipant::collectGarbage() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (listenerCalls_.busy()) {
        return;  // a listener may still reach what the pass would free: the next pass
    }
    // A deleted publisher or subscriber stays until its last writer or reader has gone, which
    // is only once the calls in flight on it have ended.
    collectTable(
        publishers_, [](Publisher* p) { p->collectGarbage(); },
        [](Publisher* p) { return p->empty(); });
    collectTable(
        subscribers_, [](Subscriber* s) { s->collectGarbage(); },
        [](Subscriber* s) {
            std::vector<Reader*> const left = s->readers();
            return std::all_of(left.begin(), left.end(), [](Reader* r) { return r == nullptr; });
        });
    if (builtinSubscriber_ != nullptr) {
        builtinSubscriber_->collectGarbage();
    }
}

}  // namespace vexa::dcps
