// The built-in subscriber's life and its four readers: made with their topics and engine
// readers, the subscriber calls it refuses, the application's look-ups of its readers, their
// notification, a discovery sample's road (its handler, then the application's reader), and the
// close of the engine readers.
//
// Guarded by its mutex (the subscriber mutex); the engine readers are closed after it is
// released.
#include "dcps/subscriber/SubscriberBuiltin.h"

#include <cassert>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/service/DPFactory.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SubscriberBuiltinShared.h"
#include "dcps/topic/Topic.h"
#include "rtps/participant/Participant.h"
#include "rtps/reader/Reader.h"

namespace vexa::dcps {

using builtin::NAMES;
using vexa::dds::ReturnCode_t;

namespace {

// Entry i of the table adds its index to both bases, so the four topics get 0x300000FC to
// 0x300000FF and the four readers 0x080000FC to 0x080000FF. Four entries just fill the low byte; a
// fifth would carry into 0x30000100.
constexpr uint32_t FIRST_BUILTIN_TOPIC = 0x300000FCu;
constexpr uint32_t FIRST_BUILTIN_READER = 0x080000FCu;

}  // namespace

// Fills the table by position: the names, the handlers and the engine readers must all follow the
// order of the PARTICIPANT to SUBSCRIPTION enumerators, since beginSample picks an entry by
// enumerator.
SubscriberBuiltin::SubscriberBuiltin(DomainParticipant* participant, DPFactory* factory)
    : Subscriber(participant, static_cast<int32_t>(entity_id::BUILTIN_SUBSCRIBER),
                 vexa::dds::predefBuiltinSubscriberQos(), true),
      dp_(participant) {
    // shrinkRemotes relies on this ratio: with 128 buckets and 31 records, 31 is below 32, and
    // rehash(0) may go down to as few as 31 buckets.
    remotes_.max_load_factor(1.0f);
    vexa::dds::TopicQos topicQos;
    participant->getDefaultTopicQos(topicQos);
    Handler const handlers[ENTRIES] = {&SubscriberBuiltin::handleDCPSParticipantReader,
                                       &SubscriberBuiltin::handleDCPSTopicReader,
                                       &SubscriberBuiltin::handleDCPSPublicationReader,
                                       &SubscriberBuiltin::handleDCPSSubscriptionReader};
    RTPS::Participant* rtps = participant->getRTPS();
    for (unsigned i = 0; i < ENTRIES; ++i) {
        BuiltinTopicCB& e = entries_[i];
        e.type = factory != nullptr ? factory->getBuiltinTypeSupport(NAMES[i]) : nullptr;
        e.handler = handlers[i];
        // Without an engine participant both pointers stay null; no report can match such an
        // entry, and closeRTPS finds nothing in it to close.
        if (rtps != nullptr) {
            RTPS::Reader* const engines[ENTRIES] = {
                rtps->getDCPSParticipantReader(), rtps->getDCPSTopicReader(),
                rtps->getDCPSPublicationReader(), rtps->getDCPSSubscriptionReader()};
            // Two copies with different lives: closeRTPS clears `engine`, which makes beginSample
            // stop, while `source` still tells which entry a late report belongs to.
            e.engine = e.source = engines[i];
        }
        if (e.type == nullptr || e.type->factory_ == nullptr) {
            continue;  // no API bound: discovery still works, the application sees nothing
        }
        e.topic = new Topic(participant, e.type, NAMES[i], e.type->typeName,
                            static_cast<int32_t>(FIRST_BUILTIN_TOPIC + i), &topicQos);
        e.reader = new Reader(this, e.topic, static_cast<int32_t>(FIRST_BUILTIN_READER + i),
                              vexa::dds::predefBuiltinReaderQos());
        e.reader->InitResources(e.type->factory_);
        if (e.engine != nullptr) {
            e.reader->setEngine(e.engine);
        }
    }
}

SubscriberBuiltin::~SubscriberBuiltin() {
    // Queued entries name the built-in readers: they leave before the readers go.
    dropQueued();
    for (BuiltinTopicCB& e : entries_) {
        // The reader goes first because it was built on the topic. Entries the constructor skipped
        // hold nulls, which delete accepts.
        delete e.reader;
        delete e.topic;
        e.reader = nullptr;
        e.topic = nullptr;
    }
}

// Only the listener is detached. The readers, the remote records and the engine readers stay, so
// discovery goes on until closeRTPS.
void SubscriberBuiltin::closedByApi() {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    setListener(nullptr, 0);
}

ReturnCode_t SubscriberBuiltin::setQoS(vexa::dds::SubscriberQos const&) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

ReturnCode_t SubscriberBuiltin::setDefaultDRQoS(vexa::dds::DataReaderQos const&) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

// Refused whatever the arguments: the constructor alone makes this subscriber's readers.
Reader* SubscriberBuiltin::createDR(Topic*, vexa::dds::DataReaderQos const*, api::DREventForwarder*,
                                    uint32_t) {
    return nullptr;
}

ReturnCode_t SubscriberBuiltin::deleteDR(api::DataReaderImpl*) {
    return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
}

bool SubscriberBuiltin::isOurs(Reader const* reader) const {
    for (BuiltinTopicCB const& e : entries_) {
        // The null test matters: an entry without a type support has a null reader, and a null
        // argument would otherwise match it.
        if (reader != nullptr && e.reader == reader) {
            return true;
        }
    }
    return false;
}

bool SubscriberBuiltin::closeDRByApi(Reader*) {
    return false;
}

ReturnCode_t SubscriberBuiltin::setReaderQoS(vexa::dds::DataReaderQos const&, Reader*) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

api::DataReaderImpl* SubscriberBuiltin::lookupDR(std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    for (BuiltinTopicCB& e : entries_) {
        // The entry's distance from the start of the table is its index into NAMES: the third
        // entry gives 2, PUBLICATION.
        if (e.reader != nullptr && topicName == NAMES[&e - entries_]) {
            // Needed before the bridge is handed out: ddsisampleHandler queues nothing for a
            // reader that is not enabled.
            e.reader->enable();
            return e.reader->getBridge();
        }
    }
    return nullptr;
}

ReturnCode_t SubscriberBuiltin::getDataReaders(std::vector<api::DataReaderImpl*>& out,
                                               uint32_t sampleMask, uint32_t viewMask,
                                               uint32_t instanceMask) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    // Tested before the clear, so a refused call leaves the caller's vector as it was.
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    out.clear();
    out.reserve(ENTRIES);
    for (BuiltinTopicCB const& e : entries_) {
        if (e.reader != nullptr && e.reader->hasSamples(sampleMask, viewMask, instanceMask)) {
            out.push_back(e.reader->getBridge());
        }
    }
    return vexa::dds::RETCODE_OK;
}

void SubscriberBuiltin::notifyUser(api::DPEventForwarder* listener, uint32_t mask,
                                   ListenerCalls::Batch& batch) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    if ((get_status_changes() & vexa::dds::DATA_ON_READERS_STATUS) != 0) {
        bool called = false;
        for (BuiltinTopicCB const& e : entries_) {
            // Every enabled reader is asked, even after one has returned true; `called` only
            // gathers the answers.
            if (e.reader != nullptr && e.reader->isEnabled() &&
                e.reader->callDataAvailableListener(batch)) {
                called = true;
            }
        }
        // When no reader returned true, the status stays raised for a later notification.
        if (called) {
            reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
        }
    }
    // After the reset above, so that waiters woken here find the status as this pass left it.
    getStatusCondition().signal();
    for (BuiltinTopicCB const& e : entries_) {
        if (e.reader != nullptr && e.reader->isEnabled()) {
            e.reader->callPlainStatusListeners(listener, mask, batch);
            e.reader->signalConditions();
        }
    }
}

// Takes no lock itself: the handler takes the participant mutex and then this one, and holding
// this one already would reverse that order.
bool SubscriberBuiltin::ddsisampleHandler(RTPS::Reader* engine, RTPS::SampleInfo* sample) {
    assert(engine != nullptr && sample != nullptr && "pReader && si");
    if (engine == nullptr || sample == nullptr) {
        return false;
    }
    for (BuiltinTopicCB& e : entries_) {
        // After closeRTPS a report still matches here; beginSample then finds no engine reader and
        // the handler returns true without touching the records.
        if (e.source != engine) {
            continue;
        }
        // A record that cannot be one reaches nobody, the application's reader included.
        if (!(this->*e.handler)(sample)) {
            return false;
        }
        // Announced for each sample the handler accepts, even when no application reader is there
        // to queue it.
        dp_->getCommunicationObject()->statusChanged();
        if (e.reader != nullptr && e.reader->isEnabled() && e.reader->getRTPS() != nullptr) {
            // The qualifier is required: the two-argument overload of this class hides the base
            // one, which takes the application's reader.
            return Subscriber::ddsisampleHandler(e.reader, sample);
        }
        return false;
    }
    return false;
}

// Works in two passes: under the mutex the entries are detached and their engine readers gathered,
// then these are closed with it released. A second call gathers none and so closes none.
void SubscriberBuiltin::closeRTPS() {
    std::vector<RTPS::Reader*> engines;
    {
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        for (BuiltinTopicCB& e : entries_) {
            if (e.reader != nullptr) {
                e.reader->closedByApi();
                if (e.reader->gate()) {
                    e.reader->gate()->release(false);
                }
            }
            if (e.engine != nullptr) {
                engines.push_back(e.engine);
            }
            e.engine = nullptr;
        }
    }
    // No engine call under this mutex; the handlers see no engine reader any more.
    for (RTPS::Reader* engine : engines) {
        // Caught per reader, so that one failed close does not keep the remaining ones from being
        // closed.
        try {
            engine->close();
        } catch (std::exception const&) {
            // The engine participant goes next and takes its readers with it.
        }
    }
}

}  // namespace vexa::dcps
