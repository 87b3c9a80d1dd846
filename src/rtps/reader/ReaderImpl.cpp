// The reader's life and the user's side: made (its log name, its receive sockets, the DSVC
// loader of a durable reader), started, closed; what kind of reader it is; the changes the user
// reads and removes (getChange, getEarliestChange, deleteChange; a built-in reader's changes as
// the decoded records the core reads); its description, QoS and timestamp. The rest of its work
// lives in the rooms that ReaderImpl.h lists, a file each.
//
// The description is under the description mutex (takeDCPSConfig .. freeDCPSConfig), the
// timestamp under its own mutex (a leaf), the history's changes under the history's mutexes.
// The participant is called (modifyReader, removeEndpoint) with none of the reader's locks held.

#include "rtps/reader/ReaderImpl.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/dsvc/DSVCHistoryLoader.h"
#include "rtps/dsvc/DSVCServerChannel.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/participant/CheckedParticipant.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"

namespace RTPS {

namespace {

vexa::dds::SubscriptionBuiltinTopicData const& checkedDescription(
    vexa::dds::SubscriptionBuiltinTopicData const* description) {
    if (description == nullptr) {
        throw BAD_PARAMETERS("Неверные данные топика");
    }
    return *description;
}

// Where the data and the identity of a change of a built-in reader are: the decoded record and
// the GUID it names, or the change's own.
struct BuiltinView {
    void* data;
    uint64_t length;
    GUID_t guid;
};

// The decoded records put in the changes of the built-in readers, as getChange hands them on.
static_assert(offsetof(SPDPdiscoveredParticipantData, participant) +
                      sizeof(vexa::dds::ParticipantBuiltinTopicData) <=
                  sizeof(SPDPdiscoveredParticipantData),
              "the participant record lies inside the SPDP record");

static_assert(offsetof(DiscoveredWriterData, publicationData) == 0,
              "the publication description leads the writer record");
static_assert(offsetof(DiscoveredReaderData, subscriptionData) == 0,
              "the subscription description leads the reader record");

BuiltinView builtinView(EntityId_t const& reader, CacheChange const& c) {
    BuiltinView v{c.sampleInfo.data, c.sampleInfo.length, c.writerGUID};
    if (c.sampleInfo.data == nullptr) {
        return v;
    }
    if (reader == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER) {
        auto const* record = static_cast<DiscoveredWriterData const*>(c.sampleInfo.data);
        // The core reads the public description only; the proxy behind it stays the engine's.
        v.length = sizeof(vexa::dds::PublicationBuiltinTopicData);
        v.guid = record->writerProxy.remoteWriterGuid;
    } else if (reader == _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER) {
        auto const* record = static_cast<DiscoveredReaderData const*>(c.sampleInfo.data);
        v.length = sizeof(vexa::dds::SubscriptionBuiltinTopicData);
        v.guid = record->readerProxy.remoteReaderGuid;
    } else if (reader == _ENTITYID_SEDP_BUILTIN_TOPIC_READER) {
        v.length = sizeof(vexa::dds::TopicBuiltinTopicData);
    } else if (reader == _ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER) {
        v.data = static_cast<uint8_t*>(c.sampleInfo.data) +
                 offsetof(SPDPdiscoveredParticipantData, participant);
        v.length = sizeof(vexa::dds::ParticipantBuiltinTopicData);
    }
    return v;
}

}  // namespace

ReaderImpl::ReaderImpl(Participant* participant, EndpointConfig const* config,
                       vexa::dds::SubscriptionBuiltinTopicData const* description, void* userData,
                       CommunicationObject* communicationObject, COMMUNICATION_MODE mode,
                       ReassemblyLimits const* limits)
    : LocalReader(checkedParticipant(participant), config),
      m_communicationObject(communicationObject),
      m_userData(userData),
      m_mode(mode),
      m_scheduler(participant->getScheduler()),
      m_fragmentTimeoutMs(participant->getConfig().fragmentTimeout()),
      m_dcpsConfig(checkedDescription(description)),
      m_limits(limits != nullptr ? *limits
                                 : ReassemblyLimits::fromSampleLimit(config->historyReserve)) {
    m_name = m_dcpsConfig.topic_name;
    char name[16];
    EntityId_t const& id = m_guid.entityId;
    std::snprintf(name, sizeof name, "P%03d%02x%02x%02x%02x",
                  int{participant->getConfig().hostWideIndex()}, unsigned{id.entityKey[0]},
                  unsigned{id.entityKey[1]}, unsigned{id.entityKey[2]}, unsigned{id.entityKind});
    m_logName = name;

    // Receive sockets are shared by the endpoints on the same locator and live as long as the
    // receiver: the reader only asks for them.
    if (MessageReceiver* receiver = participant->getMessageReceiver()) {
        Locator_t unicast = m_unicastLocator;
        if (unicast != _LOCATOR_INVALID) {
            receiver->addReceiver(unicast);
        }
        std::vector<Locator_t> multicast;
        getMulticastLocatorList(multicast);
        if (!multicast.empty()) {
            receiver->addReceiver(multicast.front());
        }
    }
    if (isUserReader()) {
        m_history.keepStreamSwing(getHistoryReserve());
        logger().logMessage("ReaderImpl::ReaderImpl", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_CREATED, m_logName.c_str(),
                            unsigned{entityIdToU32(id)});
    }
    auto const durability = m_dcpsConfig.durability.kind;
    bool const durable = durability == vexa::dds::TRANSIENT_DURABILITY_QOS ||
                         durability == vexa::dds::PERSISTENT_DURABILITY_QOS;
    DsvcLink* link = participant->getDsvcClientLink();
    if (durable && isUserReader() && link != nullptr) {
        std::vector<std::shared_ptr<DSVCServerChannel>> clients;
        link->addDSVCClient(this, m_guid, clients);
        m_historicalState = HISTORICAL_LOADING;
        DSVCHistorySink& sink = *this;
        m_loader = std::make_unique<DSVCHistoryLoader>(sink, m_logName, std::move(clients));
    }
}

ReaderImpl::~ReaderImpl() {
    // The subclass has stopped it already; this only covers a reader that never ran.
    stopHistoryLoading();
}

void ReaderImpl::start() {
    if (m_loader && m_running.load()) {
        m_loader->start();
    }
}

bool ReaderImpl::isUserReader() const {
    uint8_t const kind = m_guid.entityId.entityKind;
    return kind == KIND_READER_NO_KEY || kind == KIND_READER_WITH_KEY;
}

bool ReaderImpl::isBuiltin() const {
    return m_guid.entityId.entityKind == KIND_BUILTIN_READER;
}

bool ReaderImpl::consumesOwnChanges() const {
    EntityId_t const& id = m_guid.entityId;
    return id == _ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER ||
           id == _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER ||
           id == _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER ||
           id == _ENTITYID_P2P_BUILTIN_PARTICIPANT_MESSAGE_READER;
}

uint64_t ReaderImpl::nowMks() {
    return m_scheduler != nullptr ? m_scheduler->clock().nowMks() : vexa::OsGetMonotonicMks();
}

unsigned int ReaderImpl::getChange(SampleInfo* handle, unsigned int (*guidPrefix)[3],
                                   unsigned int* entityId, SampleInfo& sample) {
    if (!m_running.load()) {
        throw GENERAL_DDSI_ERROR("Reader находится в состоянии завершения работы");
    }
    if (handle == nullptr) {
        throw BAD_PARAMETERS("Неверный указатель на исходный сэмпл");
    }
    CacheChange* change = announced(handle);
    if (change == nullptr) {
        throw GENERAL_DDSI_ERROR("Не найден сэмпл по предоставленным данным");
    }
    return report(change, guidPrefix, entityId, sample);
}

unsigned int ReaderImpl::getEarliestChange(unsigned int (*guidPrefix)[3], unsigned int* entityId,
                                           SampleInfo& sample) {
    if (!m_running.load()) {
        throw GENERAL_DDSI_ERROR("Reader находится в состоянии завершения работы");
    }
    CacheChange* change = m_history.getEarliestChange();
    if (change == nullptr) {
        throw GENERAL_DDSI_ERROR("Самый ранний принятый сэмпл не найден");
    }
    report(change, guidPrefix, entityId, sample);
    return static_cast<unsigned int>(m_history.size());
}

unsigned int ReaderImpl::report(CacheChange const* change, unsigned int (*guidPrefix)[3],
                                unsigned int* entityId, SampleInfo& sample) {
    if (guidPrefix == nullptr) {
        throw BAD_PARAMETERS("Неверный указатель на ID участника домена");
    }
    if (entityId == nullptr) {
        throw BAD_PARAMETERS("Неверный указатель на ID точки взаимодействия");
    }
    sample = change->sampleInfo;
    BuiltinView const view = builtinView(m_guid.entityId, *change);
    sample.data = view.data;
    sample.length = view.length;
    if (isUserReader()) {
        logger().logMessage("ReaderImpl::getChange", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_CHANGE_READ, m_logName.c_str(),
                            unsigned{change->sampleInfo.sequenceNumber.low});
    }
    std::memcpy(*guidPrefix, view.guid.guidPrefix, GUID_PREFIX_SIZE);
    EntityId_t id = view.guid.entityId;
    id.entityKind = 0;
    *entityId = entityIdToU32(id);
    return *entityId;
}

unsigned int ReaderImpl::deleteChange(SampleInfo* handle) {
    if (!m_running.load()) {
        throw GENERAL_DDSI_ERROR("Reader находится в состоянии завершения работы");
    }
    if (handle == nullptr) {
        throw BAD_PARAMETERS("Неверный указатель на данные сэмпла");
    }
    // While the loader works the loan is its own; otherwise a user reader's removal ends one.
    bool const endLoan = isUserReader() && m_historicalState.load() < HISTORICAL_LOADING;
    if (!m_history.removeByRecord(handle, endLoan)) {
        throw GENERAL_DDSI_ERROR("Не найден сэмпл по предоставленным данным");
    }
    if (m_loader) {
        m_loader->roomMade();
    }
    size_t const held = m_history.size();
    roomMade(held);
    return static_cast<unsigned int>(held);
}

void ReaderImpl::setQoS(vexa::dds::SubscriptionBuiltinTopicData const& data,
                        RTPS_AdditionalTopicData const& extra, unsigned int) {
    if (!m_running.load()) {
        return;
    }
    setDCPSConfig(data);
    m_participant->modifyReader(this, extra, true);
}

void ReaderImpl::close() {
    if (isBuiltin()) {
        return;
    }
    stop();
    logger().logMessage("ReaderImpl::close", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_READER_CLOSED, m_logName.c_str());
    m_participant->removeEndpoint(this);
    delete this;
}

vexa::dds::SubscriptionBuiltinTopicData* ReaderImpl::takeDCPSConfig() {
    if (!m_running.load()) {
        return nullptr;
    }
    lockDescription();
    return &m_dcpsConfig;
}

void ReaderImpl::setDCPSConfig(vexa::dds::SubscriptionBuiltinTopicData const& data) {
    if (!m_running.load()) {
        return;
    }
    lockDescription();
    m_dcpsConfig = data;
    freeDCPSConfig();
}

void ReaderImpl::setTimestamp(vexa::dds::Time_t const& timestamp) {
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    m_timestamp = timestamp;
}

vexa::dds::Time_t ReaderImpl::getTimestamp() {
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    return m_timestamp;
}

}  // namespace RTPS
