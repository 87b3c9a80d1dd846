// The publisher's QoS, its writers' default QoS and its listener; a writer's QoS changed, and
// what of it the engine writer is told.
//
// Guarded by the publisher mutex (recursive); the lock order is in Publisher.h.

#include "dcps/publisher/Publisher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/entity/EntityId.h"
#include "dcps/entity/FatalAssertion.h"
#include "dcps/publisher/BothLocks.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/Refusal.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/Writer.h"
#include "vexa/DataWriterImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {

// Every QoS-derived field of a writer's publication data, from its QoS.
void fillFromQos(vexa::dds::PublicationBuiltinTopicData& data, vexa::dds::DataWriterQos const& q) {
    // Only these fields are overwritten. The partition and group_data come from the publisher's
    // QoS and stay as they are in data, so the caller has to start from a copy of the writer's
    // current publication data and not from an empty one.
    data.durability = q.durability;
    data.durability_service = q.durability_service;
    data.deadline = q.deadline;
    data.latency_budget = q.latency_budget;
    data.liveliness = q.liveliness;
    data.reliability = q.reliability;
    data.lifespan = q.lifespan;
    data.user_data = q.user_data;
    data.ownership = q.ownership;
    data.ownership_strength = q.ownership_strength;
    data.destination_order = q.destination_order;
}

}  // namespace

// Copies under the mutex, so the caller never sees a QoS half changed by setQoS.
ReturnCode_t Publisher::getQoS(vexa::dds::PublisherQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = qos_;
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Publisher::getDefaultDWQoS(vexa::dds::DataWriterQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultDWQos_;
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Publisher::setDefaultDWQoS(vexa::dds::DataWriterQos const& qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    defaultDWQos_ = qos;
    return vexa::dds::RETCODE_OK;
}

// The listener and its mask change under one lock, so a thread holding the mutex never sees the
// new listener with the old mask.
ReturnCode_t Publisher::setListener(api::PubEventForwarder* listener, vexa::dds::StatusMask mask) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    listener_ = listener;
    listenerMask_ = mask;
    return vexa::dds::RETCODE_OK;
}

// Works in two phases. Under both mutexes it stores the QoS, updates the writers' publication data
// and takes a copy for each engine writer; with the mutexes released it hands those copies to the
// engine.
ReturnCode_t Publisher::setQoS(vexa::dds::PublisherQos const& qos) {
    BothLocks locks(participant_->getMutex(), mutex_);
    // Collects what the engine has to be told: 128 for the partition, 4 for the group data, so 132
    // when both changed. It is worked out before qos_ is overwritten, as the comparison needs the
    // old values. The presentation and entity_factory set no bit, so a change in those alone ends
    // at the return below.
    unsigned mask = 0;
    if (qos_.partition != qos.partition) {
        mask |= 128;
    }
    if (qos_.group_data != qos.group_data) {
        mask |= 4;
    }
    qos_.presentation = qos.presentation;
    qos_.partition = qos.partition;
    qos_.group_data = qos.group_data;
    qos_.entity_factory = qos.entity_factory;
    if (mask == 0) {
        return vexa::dds::RETCODE_OK;
    }
    // One engine call still to be made, with everything it needs once the mutexes are gone. The
    // data is held by value, so a later change to the writer's own publication data does not touch
    // it.
    struct Change {
        Writer* writer;
        RTPS::Writer* rtps;
        vexa::dds::PublicationBuiltinTopicData data;
    };
    std::vector<Change> changes;
    for (Writer* w : writers_) {
        if (w == nullptr || w->isMarked()) {
            continue;
        }
        if ((mask & 128) != 0) {
            w->publicationData().partition = qos_.partition;
        }
        if ((mask & 4) != 0) {
            w->publicationData().group_data = qos_.group_data;
        }
        // Begun while both mutexes are held, which keeps the writer and its engine writer in place
        // until the matching end calls. A writer with no engine writer still had its publication
        // data updated above, but gets no engine call.
        if (w->getRTPS() != nullptr && participant_->beginEngineCall()) {
            w->engineCalls().begin();
            changes.push_back({w, w->getRTPS(), w->publicationData()});
        }
    }
    vexa::dds::Time_t const now = getTimeService().now();
    locks.unlock();
    ReturnCode_t rc = vexa::dds::RETCODE_OK;
    // The loop runs to its end even after a failure: the remaining engine calls are skipped, but
    // each entry was counted as begun and still has to be ended.
    for (Change& c : changes) {
        if (rc == vexa::dds::RETCODE_OK) {
            RTPS::RTPS_AdditionalTopicData extra;
            extra.timestamp = now;
            extra.transportPriority = c.writer->qos().transport_priority.value;
            try {
                c.rtps->setQoS(c.data, extra, mask);
            } catch (...) {
                rc = vexa::dds::RETCODE_ERROR;  // the writers after it keep the old values
            }
        }
        // From here on the writer may go, so nothing of it may be used after this call.
        c.writer->engineCalls().end();
        participant_->endEngineCall();
    }
    return rc;
}

ReturnCode_t Publisher::setWriterQoS(vexa::dds::DataWriterQos const& qos, Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::setWriterQoS");
    // Both mutexes: the writer's re-check of its remote readers reaches the built-in
    // subscriber's mutex, which comes after the participant's.
    BothLocks locks(participant_->getMutex(), mutex_);
    vexa::dds::DataWriterQos const& old = writer->qos();
    // Has to be complete before writer->setQoS below, after which old may already show the new
    // values. A changed deadline and lifespan, for example, give 8 | 0x200 = 0x208.
    unsigned mask = 0;
    if (old.deadline != qos.deadline) {
        mask |= 8;
    }
    if (old.latency_budget != qos.latency_budget) {
        mask |= 16;
    }
    if (old.lifespan != qos.lifespan) {
        mask |= 0x200;
    }
    if (old.user_data != qos.user_data) {
        mask |= 1;
    }
    if (old.transport_priority != qos.transport_priority) {
        mask |= 0x100;
    }
    ReturnCode_t rc = writer->setQoS(qos);
    RTPS::Writer* rtps = writer->getRTPS();
    // The order of the tests matters: beginEngineCall comes last, so a call is counted only when
    // one will be made and its end is reached.
    if (mask == 0 || rtps == nullptr || !participant_->beginEngineCall()) {
        return rc;
    }
    vexa::dds::PublicationBuiltinTopicData data = writer->publicationData();
    // Filled from the QoS the writer holds after setQoS, not from the argument, so the engine is
    // told what is really in force.
    fillFromQos(data, writer->qos());
    RTPS::RTPS_AdditionalTopicData extra;
    extra.timestamp = getTimeService().now();
    // The transport priority is not among the fields of fillFromQos; it reaches the engine only
    // through this extra data.
    extra.transportPriority = writer->qos().transport_priority.value;
    writer->engineCalls().begin();
    locks.unlock();
    try {
        rtps->setQoS(data, extra, mask);
    } catch (...) {
        rc = vexa::dds::RETCODE_ERROR;
    }
    writer->engineCalls().end();
    participant_->endEngineCall();
    return rc;
}

}  // namespace vexa::dcps
