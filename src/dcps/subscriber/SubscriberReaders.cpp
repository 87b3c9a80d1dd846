// The subscriber's readers: made (engine reader and all), departed, deleted, closed by the
// API, looked up, their QoS changed; and the remote writers and liveliness discovery reports.
//
// Guarded by the subscriber mutex (recursive); the lock order is in Subscriber.h.

#include "dcps/subscriber/Subscriber.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/SubEventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/dsvc/HistoryRefusal.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/reader/Reader.h"
#include "rtps/writer/Writer.h"
#include "vexa/DataReaderImpl.h"

namespace vexa::dcps {
using vexa::dds::ReturnCode_t;
using Joint = JointLock<CoreRecursiveMutex, CoreRecursiveMutex>;

namespace {

char const MODULE_CREATE_READER[] = "DCPS::Subscriber::createDR";
// departReader logs under this name, so a failed announcement carries it whether the reader was
// deleted through deleteDR or closed through closeDRByApi.
char const MODULE_DELETE_READER[] = "DCPS::Subscriber::deleteDR";

}  // namespace

// Builds the reader in stages: check the QoS, take an id, register with the topic, fill the
// announced record, take a slot, make the engine reader, enable. A null return means that no
// reader was created; once the slot is taken, a failure is undone in the catch block.
Reader* Subscriber::createDR(Topic* topic, vexa::dds::DataReaderQos const* qos,
                             api::DREventForwarder* listener, uint32_t mask) {
    if (topic == nullptr) {
        return nullptr;
    }
    auto& log = vexalog::Logger::getLogger();
    Joint lock(participant_->getMutex(), mutex_);
    RTPS::Participant* rtps = participant_->getRTPS();
    if (rtps == nullptr) {
        return nullptr;  // the participant is closed
    }
    char const* const name = topic->getName().c_str();
    // A null qos selects the subscriber's default reader QoS, and that default is checked too.
    // Only KEEP_LAST needs a depth: KEEP_LAST with depth 0 is refused here, before an id is used
    // up, while KEEP_ALL passes with the same depth.
    vexa::dds::HistoryQosPolicy const& history = (qos != nullptr ? *qos : defaultDrQos_).history;
    if (history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS && history.depth < 1) {
        log.logMessage(MODULE_CREATE_READER, 2, vexares::DCPS_MSG_ENDPOINT_DEPTH_BELOW_ONE, name,
                       history.depth);
        return nullptr;
    }
    // Zero is the answer for no id available, so it can never be a reader's id.
    uint32_t const id = getNewReaderID();
    if (id == 0) {
        log.logMessage(MODULE_CREATE_READER, 3, vexares::DCPS_MSG_READER_NO_ID, name);
        return nullptr;
    }
    auto* reader =
        new Reader(this, topic, static_cast<int32_t>(id), qos != nullptr ? *qos : defaultDrQos_);
    TypeSupportCB* type = participant_->addTopicReader(topic, reader);
    if (type == nullptr) {
        log.logMessage(MODULE_CREATE_READER, 2, vexares::DCPS_MSG_READER_NO_TYPE, name);
        delete reader;
        return nullptr;
    }
    // The factory comes from the type support that registration returned, so this cannot move
    // above addTopicReader.
    reader->InitResources(type->factory_);
    uint32_t key[3];
    // The participant's key has to be in the record before addReader receives it below, as it ties
    // the reader to its participant.
    participant_->getParticipantKey(key);
    for (unsigned i = 0; i < 3; ++i) {
        reader->subscriptionData().participant_key.value[i] = key[i];
    }
    if (SubscriberBuiltin* builtin = getBuiltinSubscriber()) {
        builtin->discoverDWforNewReader(reader, topic->getName());
    }
    // The listener is set before the engine reader exists, so the first samples already find it in
    // place.
    if (listener != nullptr) {
        reader->setListener(listener, mask);
    }
    // The slot index is derived from the id. The slot is filled before addReader, so a walk over
    // readers_ during that call already meets the new reader; the catch block empties it again.
    uint32_t const k = entity_id::endpointIndexOf(static_cast<int32_t>(id));
    readers_[k] = reader;
    try {
        RTPS::RTPS_AdditionalTopicData extra{};
        extra.timestamp = clock_.now();
        RTPS::Reader* engine = rtps->addReader(
            &reader->subscriptionData(), extra,
            type->factory_->hasKey() ? RTPS::TOPIC_KIND_WITH_KEY : RTPS::TOPIC_KIND_NO_KEY,
            static_cast<int>(reader->maxSamples()), reader);
        // A null result is turned into an exception so that both ways of failing share the one
        // cleanup path below.
        if (engine == nullptr) {
            throw std::runtime_error("no engine reader");
        }
        reader->setEngine(engine);
    } catch (std::exception const& e) {
        log.logMessage(MODULE_CREATE_READER, 2, vexares::DCPS_MSG_ANNOUNCE_FAILED, name, e.what());
        readers_[k] = nullptr;
        // Out of the topic's set before it goes: the topic is not left in use by a dead reader.
        participant_->removeTopicReader(topic, reader);
        delete reader;
        return nullptr;
    }
    // Enabling waits until the engine reader is attached. With autoenable off, the reader is
    // returned disabled and the application has to enable it.
    if (qos_.entity_factory.autoenable_created_entities) {
        reader->enable();
    }
    // The service answers a refused request with an empty history, which the reader cannot
    // tell from an empty store.
    if (reader->subscriptionData().durability.kind >= vexa::dds::TRANSIENT_DURABILITY_QOS) {
        // A null answer means that no refusal is expected. Otherwise the reason is only logged,
        // and the reader is still returned.
        if (char const* why =
                RTPS::historyRefusal(topic->getAnnouncedData(), reader->subscriptionData())) {
            log.logMessage(MODULE_CREATE_READER, 3, vexares::DCPS_MSG_HISTORY_WILL_BE_REFUSED, name,
                           why);
        }
    }
    log.logMessage(MODULE_CREATE_READER, 6, vexares::DCPS_MSG_READER_CREATED, name);
    return reader;
}

// Announces the reader as gone and releases its gate. The topic's set, the slot and the deletion
// mark are left to the callers, which hold both mutexes. A reader with no engine reader is
// skipped.
void Subscriber::departReader(Reader* reader) {
    if (reader->getRTPS() == nullptr) {
        return;
    }
    // The writer is null once closedByApi or closeRTPS has run; the reader then leaves without an
    // announcement, but its gate is still released.
    if (subscriptionWriter_ != nullptr) {
        RTPS::SampleInfo info{};
        info.instanceHandle = reader->getId();
        info.statusFlags = RTPS::SAMPLE_GONE;
        info.sourceTimestamp = clock_.now();
        info.data = &reader->subscriptionData();
        info.length = sizeof(vexa::dds::SubscriptionBuiltinTopicData);
        try {
            subscriptionWriter_->addChange(&info);
        } catch (std::exception const& e) {
            // Unannounced, the peers drop the reader when its participant goes.
            vexalog::Logger::getLogger().logMessage(
                MODULE_DELETE_READER, 3, vexares::DCPS_MSG_ANNOUNCE_FAILED,
                reader->getTopic()->getName().c_str(), e.what());
        }
    }
    vexa::OsYieldCPU();
    // Reached after a failed announcement as well, because the exception is caught above: a peer
    // problem must not keep the gate open.
    reader->gate()->release(true);
}

// Finds marked readers too, unlike lookupDR, so callers that must not act twice have to test
// isMarked themselves. The caller holds the subscriber mutex, since the table is walked without
// locking here.
Reader* Subscriber::readerOfBridge(api::DataReaderImpl const* bridge) const {
    if (bridge == nullptr) {
        return nullptr;
    }
    for (Reader* r : readers_) {
        if (r != nullptr && r->getBridge() == bridge) {
            return r;
        }
    }
    return nullptr;
}

// A null bridge, one that belongs to no reader of this subscriber and one whose reader is already
// marked all give PRECONDITION_NOT_MET, so a second delete has no effect.
ReturnCode_t Subscriber::deleteDR(api::DataReaderImpl* bridge) {
    Joint lock(participant_->getMutex(), mutex_);
    Reader* reader = readerOfBridge(bridge);
    if (reader == nullptr || reader->isMarked()) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    departReader(reader);
    participant_->removeTopicReader(reader->getTopic(), reader);
    // The reader is only marked: neither the object nor its slot is freed here, so loops over
    // readers_ still meet it and have to filter with live or isMarked.
    reader->markToDelete();
    return vexa::dds::RETCODE_OK;
}

// Takes the reader out of use without marking it for deletion. False means that the reader is not
// this subscriber's, is already marked, or was no longer in its topic's set.
bool Subscriber::closeDRByApi(Reader* reader) {
    Joint lock(participant_->getMutex(), mutex_);
    if (!isOurs(reader) || reader->isMarked()) {
        return false;
    }
    reader->closedByApi();
    departReader(reader);
    return participant_->removeTopicReader(reader->getTopic(), reader);
}

void Subscriber::closedByApi() {
    // Each reader's close takes the participant's mutex: take it first, as the order says.
    Joint lock(participant_->getMutex(), mutex_);
    // With the mask cleared first, notifyUser can no longer choose the subscriber's own listener
    // for data-on-readers.
    listenerMask_ = 0;
    for (Reader* r : readers_) {
        if (live(r)) {
            // Takes both mutexes a second time on this thread, which works only because they are
            // recursive.
            closeDRByApi(r);
        }
    }
    // Dropped only after the loop, because departReader needs the writer to announce each reader's
    // departure.
    subscriptionWriter_ = nullptr;
}

// Releases the gates of all readers that have one, marked ones included, and announces nothing.
// The gates are handed out as shared pointers, so the caller can go on using them after the mutex
// is released, whatever becomes of the readers.
void Subscriber::closeRTPS(std::vector<std::shared_ptr<ReaderGate>>& gates) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Reader* r : readers_) {
        if (r != nullptr && r->gate()) {
            r->gate()->release(false);
            gates.push_back(r->gate());
        }
    }
    subscriptionWriter_ = nullptr;
}

// With several readers on one topic, the first in table order is returned. Null means that no live
// reader has that topic name.
api::DataReaderImpl* Subscriber::lookupDR(std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Marked readers are skipped: their bridges go with them two collector passes later.
    for (Reader* r : readers_) {
        if (live(r) && r->getTopic()->getName() == topicName) {
            return r->getBridge();
        }
    }
    return nullptr;
}

ReturnCode_t Subscriber::getDataReaders(std::vector<api::DataReaderImpl*>& out, uint32_t sampleMask,
                                        uint32_t viewMask, uint32_t instanceMask) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    // Cleared only once the subscriber is known to be enabled: on NOT_ENABLED the caller's list is
    // untouched, while OK with an empty list means that no reader matched.
    out.clear();
    for (Reader* r : readers_) {
        if (live(r) && r->hasSamples(sampleMask, viewMask, instanceMask)) {
            out.push_back(r->getBridge());
        }
    }
    return vexa::dds::RETCODE_OK;
}

// Finds which policies differ, stores the new QoS in the reader, then passes the refreshed record
// and a change mask to the engine. A new deadline together with new user data gives 8 | 1 = 9.
ReturnCode_t Subscriber::setReaderQoS(vexa::dds::DataReaderQos const& qos, Reader* reader) {
    // With the participant mutex: the re-check of remote writers reaches the built-in
    // subscriber's mutex, which is taken only after the participant's.
    Joint lock(participant_->getMutex(), mutex_);
    if (!isOurs(reader)) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    RTPS::Reader* engine = reader->getRTPS();
    if (engine == nullptr) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    // The comparison has to come before reader->setQoS, since afterwards old and new would no
    // longer differ and the mask would stay 0.
    vexa::dds::DataReaderQos const& old = reader->getQoS();
    unsigned mask = 0;
    if (qos.deadline.period != old.deadline.period) {
        mask |= 8;
    }
    if (qos.latency_budget.duration != old.latency_budget.duration) {
        mask |= 16;
    }
    if (qos.user_data.value != old.user_data.value) {
        mask |= 1;
    }
    if (qos.time_based_filter.minimum_separation != old.time_based_filter.minimum_separation) {
        mask |= 64;
    }
    ReturnCode_t result = reader->setQoS(qos);
    // Only the four policies tested above reach the engine. A change to any other leaves the mask
    // at 0, and the engine is not called.
    if (mask != 0) {
        reader->refreshSubscriptionData();
        RTPS::RTPS_AdditionalTopicData extra{};
        extra.timestamp = clock_.now();
        try {
            engine->setQoS(reader->subscriptionData(), extra, mask);
        } catch (std::exception const&) {
            // An engine failure replaces whatever setQoS returned.
            result = vexa::dds::RETCODE_ERROR;
        }
    }
    return result;
}

void Subscriber::assertLiveliness(Reader* reader, unsigned const* guidPrefix, unsigned entityId) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Reports for a marked subscriber or reader are dropped silently. The order of the tests
    // matters: isOurs comes before live, so a pointer that is not one of this subscriber's readers
    // never gets as far as live.
    if (!isMarked() && isOurs(reader) && live(reader)) {
        reader->assertLiveliness(guidPrefix, entityId);
    }
}

// Same filter as the shorter overload, but the report carries its own time and whether the
// assertion was manual.
void Subscriber::assertLiveliness(Reader* reader, unsigned const* guidPrefix, unsigned entityId,
                                  vexa::dds::Time_t const& time, bool manual) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isMarked() && isOurs(reader) && live(reader)) {
        reader->assertLiveliness(guidPrefix, entityId, time, manual);
    }
}

// False can mean that the report was dropped here or that the reader itself turned the writer
// down; the caller cannot tell which.
bool Subscriber::discoverDW(Reader* reader, RemoteDW* record, unsigned const* guidPrefix,
                            unsigned entityId, vexa::dds::PublicationBuiltinTopicData const& data) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (isMarked() || !isOurs(reader) || !live(reader)) {
        return false;
    }
    return reader->discoverDW(record, guidPrefix, entityId, data);
}

// Passes on just these four policies of a remote writer, and drops the report if the reader or the
// subscriber is on its way out.
void Subscriber::changeDWQoS(Reader* reader, unsigned const* guidPrefix, unsigned entityId,
                             vexa::dds::DeadlineQosPolicy const& deadline,
                             vexa::dds::LatencyBudgetQosPolicy const& latency,
                             vexa::dds::LifespanQosPolicy const& lifespan,
                             vexa::dds::OwnershipStrengthQosPolicy const& strength) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isMarked() && isOurs(reader) && live(reader)) {
        reader->changeDWQoS(guidPrefix, entityId, deadline, latency, lifespan, strength);
    }
}

// Nothing is returned, so a caller does not learn that a report for a departing reader was
// ignored.
void Subscriber::looseDW(Reader* reader, unsigned const* guidPrefix, unsigned entityId) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isMarked() && isOurs(reader) && live(reader)) {
        reader->looseDW(guidPrefix, entityId);
    }
}

}  // namespace vexa::dcps
