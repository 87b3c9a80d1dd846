// The writers' life cycle: made (engine writer and all), enabled, looked up, deleted, closed
// by the API, and collected once nothing refers to them.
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
#include "dcps/publisher/PublisherUntilTaken.h"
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

char const MODULE_CREATE_WRITER[] = "DCPS::Publisher::createDW";

}  // namespace

api::DataWriterImpl* Publisher::createDW(Topic const* constTopic,
                                         vexa::dds::DataWriterQos const* qos,
                                         api::DWEventForwarder* listener,
                                         vexa::dds::StatusMask mask) {
    auto& log = vexalog::Logger::getLogger();
    // The topic's writer set is the participant's to change.
    auto* topic = const_cast<Topic*>(constTopic);
    if (topic == nullptr) {
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_WRITER_NO_TYPE, "");
        return nullptr;
    }
    BothLocks locks(participant_->getMutex(), mutex_);
    vexa::dds::HistoryQosPolicy const& history = (qos != nullptr ? *qos : defaultDWQos_).history;
    if (history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS && history.depth < 1) {
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_ENDPOINT_DEPTH_BELOW_ONE,
                       topic->getName().c_str(), history.depth);
        return nullptr;
    }
    RTPS::Participant* rtps = participant_->getRTPS();
    if (rtps == nullptr) {
        // The participant has closed: no engine to give the writer to.
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_WRITER_ENGINE_REFUSED,
                       topic->getName().c_str(), "нет участника RTPS");
        return nullptr;
    }
    uint32_t const id = getNewWriterID();
    if (id == 0) {
        log.logMessage(MODULE_CREATE_WRITER, 3, vexares::DCPS_MSG_WRITER_NO_ID,
                       topic->getName().c_str());
        return nullptr;
    }
    auto* writer = new Writer(this, topic, id, qos != nullptr ? qos : &defaultDWQos_);
    TypeSupportCB* type = participant_->addTopicWriter(topic, writer);
    api::DataWriterImpl* bridge = nullptr;
    if (type != nullptr && type->factory_ != nullptr) {
        bridge = writer->InitResources(*type->factory_);
    }
    if (bridge == nullptr) {
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_WRITER_NO_TYPE,
                       topic->getName().c_str());
        if (type != nullptr) {
            participant_->removeTopicWriter(topic, writer);
        }
        delete writer;
        return nullptr;
    }
    uint32_t key[3];
    participant_->getParticipantKey(key);
    for (unsigned i = 0; i < 3; ++i) {
        writer->publicationData().participant_key.value[i] = key[i];
    }
    if (SubscriberBuiltin* builtin = participant_->getBuiltinSubscriber()) {
        builtin->discoverDRforNewWriter(writer, topic->getName());
    }
    if (listener != nullptr) {
        writer->setListener(listener, mask);
    }
    uint32_t const index = entity_id::endpointIndexOf(writer->getId());
    writers_[index] = writer;

    RTPS::RTPS_AdditionalTopicData extra;
    extra.timestamp = getTimeService().now();
    extra.transportPriority = writer->qos().transport_priority.value;
    RTPS::TOPIC_KIND const kind =
        type->factory_->hasKey() ? RTPS::TOPIC_KIND_WITH_KEY : RTPS::TOPIC_KIND_NO_KEY;
    // One change more than the history holds: a KEEP_LAST write sends its change before the
    // one it replaces leaves the engine.
    int const engineSamples = writer->maxSamples() > 0 ? writer->maxSamples() + 1 : 0;
    try {
        writer->setRTPS(rtps->addWriter(&writer->publicationData(), extra, kind, engineSamples));
    } catch (std::exception const& e) {
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_WRITER_ENGINE_REFUSED,
                       topic->getName().c_str(), e.what());
    } catch (...) {
        log.logMessage(MODULE_CREATE_WRITER, 2, vexares::DCPS_MSG_WRITER_ENGINE_REFUSED,
                       topic->getName().c_str(), "?");
    }
    if (writer->getRTPS() == nullptr) {
        // Half made: it leaves the topic's writer set before it goes.
        writers_[index] = nullptr;
        participant_->removeTopicWriter(topic, writer);
        delete writer;
        return nullptr;
    }
    if (qos_.entity_factory.autoenable_created_entities) {
        writer->enable();
    }
    log.logMessage(MODULE_CREATE_WRITER, 6, vexares::DCPS_MSG_WRITER_CREATED,
                   topic->getName().c_str());
    return bridge;
}

void Publisher::retireEngineWriter(Writer* writer) {
    RTPS::Writer* rtps = writer->detachRTPS();
    if (rtps == nullptr) {
        return;
    }
    // A call still in flight on the engine writer closes it when it ends. Closed before the
    // disposal is announced: the engine writer sends what is left of its stream as it stops,
    // and a reader that has heard of the disposal drops what comes after.
    writer->engineCalls().releaseWhenIdle([rtps] {
        try {
            rtps->close();
        } catch (...) {
            // The engine participant releases the writer when it goes.
        }
    });
    vexa::OsYieldCPU();
    if (publicationWriter_ != nullptr) {
        participant_->announce(
            publicationWriter_, writer->getId(), RTPS::SAMPLE_UNREGISTERED | RTPS::SAMPLE_DISPOSED,
            &writer->publicationData(), sizeof(vexa::dds::PublicationBuiltinTopicData), nullptr);
    }
}

void Publisher::letWrittenArrive(Writer* only) {
    // The longest finite max_blocking_time of the reliable writers concerned: an infinite one
    // waits for nothing, a deletion must end.
    vexa::dds::Duration_t longest{0, 0};
    {
        BothLocks locks(participant_->getMutex(), mutex_);
        if (isMarked() || !isEnabled()) {
            return;
        }
        for (Writer* w : writers_) {
            if (w == nullptr || w->isMarked() || !w->isEnabled() || w->getRTPS() == nullptr ||
                (only != nullptr && w != only) ||
                w->qos().reliability.kind != vexa::dds::RELIABLE_RELIABILITY_QOS) {
                continue;
            }
            vexa::dds::Duration_t const& max = w->qos().reliability.max_blocking_time;
            if (max != vexa::dds::DURATION_INFINITE && max.sec >= 0 &&
                (max.sec > longest.sec ||
                 (max.sec == longest.sec && max.nanosec > longest.nanosec))) {
                longest = max;
            }
        }
    }
    if (longest.sec == 0 && longest.nanosec == 0) {
        return;
    }
    // A reader that has not acknowledged by then counts what it misses as lost when the
    // writer's removal reaches it.
    if (only != nullptr) {
        (void)waitForWriterAcknowledgements(longest, only);
    } else {
        (void)waitForAcknowledgements(longest);
    }
}

ReturnCode_t Publisher::deleteDW(api::DataWriterImpl* bridge) {
    Writer* writer = bridge != nullptr ? bridge->getEntity() : nullptr;
    if (writer == nullptr) {
        return vexa::dds::RETCODE_OK;
    }
    auto live = [this, writer] {
        return writerAt(entity_id::endpointIndexOf(writer->getId())) == writer &&
               !writer->isMarked();
    };
    {
        BothLocks locks(participant_->getMutex(), mutex_);
        if (!live()) {
            return vexa::dds::RETCODE_OK;
        }
    }
    // The unregistrations go out as writes do: when the engine has no room, the publisher
    // waits for it with no mutex held, within the writer's max_blocking_time.
    ReturnCode_t const sent = untilTaken(
        writer, false, [writer] { return writer->unregisterAllInstances(); }, true);
    letWrittenArrive(writer);
    BothLocks locks(participant_->getMutex(), mutex_);
    if (!live()) {
        return sent;  // another thread deleted it meanwhile
    }
    if (sent != vexa::dds::RETCODE_OK) {
        vexalog::Logger::getLogger().logMessage(
            "DCPS::Publisher::deleteDW", 2, vexares::DCPS_MSG_WRITER_UNREGISTRATIONS_LOST,
            writer->getTopic()->getName().c_str(), writer->registeredInstances(),
            static_cast<int32_t>(sent));
    }
    retireEngineWriter(writer);
    participant_->removeTopicWriter(writer->getTopic(), writer);
    writer->markToDelete();
    return sent;
}

void Publisher::closeDWByApi(Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::closeDWByApi");
    BothLocks locks(participant_->getMutex(), mutex_);
    writer->closedByApi();
    retireEngineWriter(writer);
    participant_->removeTopicWriter(writer->getTopic(), writer);
}

void Publisher::closedByApi() {
    BothLocks locks(participant_->getMutex(), mutex_);
    listenerMask_ = 0;
    for (Writer* w : writers_) {
        if (w != nullptr && !w->isMarked()) {
            closeDWByApi(w);
        }
    }
    publicationWriter_ = nullptr;
}

ReturnCode_t Publisher::enable_childs() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (qos_.entity_factory.autoenable_created_entities) {
        for (Writer* w : writers_) {
            if (w != nullptr && !w->isMarked()) {
                w->enable();
            }
        }
    }
    return vexa::dds::RETCODE_OK;
}

api::DataWriterImpl* Publisher::lookupDW(std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Writer* w : writers_) {
        // A deleted writer's bridge is freed with it.
        if (w != nullptr && !w->isMarked() && w->getTopic()->getName() == topicName) {
            return w->getBridge();
        }
    }
    return nullptr;
}

bool Publisher::inUse() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return std::any_of(writers_.begin(), writers_.end(),
                       [](Writer* w) { return w != nullptr && !w->isMarked(); });
}

bool Publisher::empty() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return std::all_of(writers_.begin(), writers_.end(), [](Writer* w) { return w == nullptr; });
}

bool Publisher::contains_entity(int32_t handle) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    Writer* w = writerAt(entity_id::endpointIndexOf(handle));
    return w != nullptr && !w->isMarked() && w->getId() == handle;
}

void Publisher::collectGarbage() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The two-pass rule, except that a marked writer with an engine call still in flight (the
    // caller touches it until the call ends) waits for a later pass.
    for (Writer*& w : writers_) {
        if (w == nullptr) {
            continue;
        }
        if (w->isReady()) {
            delete w;
            w = nullptr;
        } else if (!w->isMarked()) {
            w->collectGarbage();
        } else if (w->engineCalls().idle()) {
            w->setReady();
        }
    }
}

void Publisher::forgetRTPS() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Writer* w : writers_) {
        if (w != nullptr) {
            w->detachRTPS();
        }
    }
    publicationWriter_ = nullptr;
}

}  // namespace vexa::dcps
