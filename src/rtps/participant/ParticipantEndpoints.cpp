// The participant's endpoints made, re-announced and removed: its writers and readers (the
// built-in ones at construction too), their QoS changes, their matches with what the directory
// knows, and the local matches dropped when remote endpoints go.
//
// The writer-list and reader-list mutexes guard the lists; neither is held while an endpoint,
// discovery or the liveliness tasks are called.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageKind.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/io/RTPSDataTransport.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DiscoveryDirectory.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/participant/ReceiveBatch.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/wire/NAckFragData.h"

namespace RTPS {

namespace {

// removeEndpoint picks the list to search from this test and isReaderKind; a kind that passes
// neither is looked for in no list.
bool isWriterKind(uint8_t kind) {
    return kind == KIND_WRITER_NO_KEY || kind == KIND_WRITER_WITH_KEY ||
           kind == KIND_BUILTIN_WRITER;
}

bool isReaderKind(uint8_t kind) {
    return kind == KIND_READER_NO_KEY || kind == KIND_READER_WITH_KEY ||
           kind == KIND_BUILTIN_READER;
}

// The entity id a description asks for: the first word of its key with the kind byte of the
// topic kind.
EntityId_t entityIdOf(vexa::dds::BuiltinTopicKey_t const& key, TOPIC_KIND kind, uint8_t noKey,
                      uint8_t withKey) {
    // The kind byte that came with the key is overwritten below, so two descriptions with the same
    // key bytes but different topic kinds get different ids.
    EntityId_t id = u32ToEntityId(key.value[0]);
    if (kind == TOPIC_KIND_NO_KEY) {
        id.entityKind = noKey;
    } else if (kind == TOPIC_KIND_WITH_KEY) {
        id.entityKind = withKey;
    } else {
        throw BAD_PARAMETERS("Неверное значение типа топика");
    }
    return id;
}

bool isReliable(vexa::dds::ReliabilityQosPolicy const& reliability) {
    switch (reliability.kind) {
        case vexa::dds::BEST_EFFORT_RELIABILITY_QOS:
            return false;
        case vexa::dds::RELIABLE_RELIABILITY_QOS:
            return true;
    }
    // Reached when the kind holds a value outside the two enumerators, which a caller can produce
    // by a cast; such a description is refused before any endpoint is made.
    throw BAD_PARAMETERS("Неверное значение типа доставки данных топика");
}

// The sample limit; a limit of 0 or less means none, and the history caps what it prepares.
uint32_t historyLimit(int samples) {
    // The sign is checked before the cast: -1 gives 0, 0 gives 0 and 100 gives 100. A direct cast
    // would turn -1 into 4294967295.
    return samples > 0 ? static_cast<uint32_t>(samples) : 0;
}

template <class T>
std::vector<T*> pointersTo(std::vector<T>& records) {
    // The pointers lead into the vector passed in, so it must neither grow nor go away while they
    // are in use.
    std::vector<T*> out;
    out.reserve(records.size());
    for (T& r : records) {
        out.push_back(&r);
    }
    return out;
}

}  // namespace

Locator_t ParticipantImpl::unicastLocator(uint16_t port) const {
    // The address comes from the configuration and the port from the caller: the metatraffic port
    // for built-in endpoints, the user port for the others.
    Locator_t locator{LOCATOR_KIND_UDPv4, port, {}};
    strToLoc(&locator, m_config.defaultUnicastIp());
    return locator;
}

// Base configuration of a built-in endpoint: the participant's prefix with the given id, keyed,
// unicast on the metatraffic port and no multicast. The SPDP pair replaces both locators
// afterwards.
EndpointConfig ParticipantImpl::endpointConfig(EntityId_t const& id, uint32_t reliability) const {
    EndpointConfig config{};
    config.guid = m_guid;
    config.guid.entityId = id;
    config.topicKind = TOPIC_KIND_WITH_KEY;
    config.reliabilityLevel = reliability;
    config.unicastLocator = unicastLocator(m_config.metatrafficUnicastPort());
    config.multicastLocator = _LOCATOR_INVALID;
    config.historyReserve = BUILTIN_HISTORY_RESERVE;
    return config;
}

void ParticipantImpl::createBuiltinEndpoints() {
    {
        std::lock_guard<std::mutex> w(m_writersMutex);
        // The assignment replaces the whole list, so this must run before any user endpoint is
        // added. It also creates the fixed positions that builtinWriter indexes and that the user
        // endpoints are appended after.
        m_writers.assign(BUILTIN_TOPIC_COUNT, nullptr);
    }
    {
        std::lock_guard<std::mutex> r(m_readersMutex);
        m_readers.assign(BUILTIN_TOPIC_COUNT, nullptr);
        forgetMatchesLocked();
    }

    for (size_t i = 0; i < BUILTIN_TOPIC_COUNT; ++i) {
        auto const topic = static_cast<BuiltinTopic>(i);
        // The descriptions are filled in for every topic before the first endpoint is made,
        // because the factory is handed references to them.
        vexa::dds::PublicationBuiltinTopicData& pub = m_builtinPublications[i];
        vexa::dds::SubscriptionBuiltinTopicData& sub = m_builtinSubscriptions[i];
        EntityId_t const writerId = builtinWriterId(topic);
        // Both descriptions take their key from the writer's id, so the publication and the
        // subscription of one built-in topic carry equal keys.
        std::memcpy(pub.key.value, writerId.entityKey, sizeof writerId.entityKey);
        std::memcpy(sub.key.value, writerId.entityKey, sizeof writerId.entityKey);
        std::memcpy(&pub.participant_key, m_guid.guidPrefix, GUID_PREFIX_SIZE);
        std::memcpy(&sub.participant_key, m_guid.guidPrefix, GUID_PREFIX_SIZE);
        pub.topic_name = sub.topic_name = builtinTopicName(topic);
        pub.type_name = sub.type_name = "Builtin";
        sub.durability.kind = vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS;
        pub.liveliness.kind = vexa::dds::AUTOMATIC_LIVELINESS_QOS;
        pub.liveliness.lease_duration = vexa::dds::DURATION_INFINITE;
    }

    // Each endpoint is listed as soon as it exists, so that a failure of the next one leaves
    // it to shutdown.
    auto makeReader = [this](BuiltinTopic topic, EndpointConfig const& config) {
        // The factory is called without the list mutex, which is taken just to store the result in
        // the topic's fixed position.
        LocalReader* reader = m_factory->makeBuiltinReader(
            topic, this, config, m_builtinSubscriptions[positionOf(topic)], m_communicationObject,
            m_mode);
        std::lock_guard<std::mutex> r(m_readersMutex);
        m_readers[positionOf(topic)] = reader;
        forgetMatchesLocked();
    };
    auto makeWriter = [this](BuiltinTopic topic, EndpointConfig const& config) {
        LocalWriter* writer = m_factory->makeBuiltinWriter(
            topic, this, config, m_builtinPublications[positionOf(topic)]);
        std::lock_guard<std::mutex> w(m_writersMutex);
        m_writers[positionOf(topic)] = writer;
        return writer;
    };

    // The four reliable topics come first and the SPDP pair last, so these endpoints are already
    // listed by the time the participant's SPDP writer exists.
    for (BuiltinTopic topic : {BuiltinTopic::SUBSCRIPTION, BuiltinTopic::PUBLICATION,
                               BuiltinTopic::TOPIC, BuiltinTopic::PARTICIPANT_MESSAGE}) {
        makeReader(topic, endpointConfig(builtinReaderId(topic), RELIABILITY_RELIABLE));
        makeWriter(topic, endpointConfig(builtinWriterId(topic), RELIABILITY_RELIABLE));
    }

    // The SPDP group combines the default multicast address with a port computed from the domain
    // id, so participants of different domains can be kept apart by port.
    Locator_t spdpGroup{LOCATOR_KIND_UDPv4, metatrafficMulticastPort(m_domainId), {}};
    strToLoc(&spdpGroup, DEFAULT_MULTICAST_ADDRESS);
    auto spdpConfig = [&](EntityId_t const& id) {
        EndpointConfig config = endpointConfig(id, RELIABILITY_BEST_EFFORT);
        // The SPDP endpoints are best effort and get the multicast group alone; the unicast
        // locator set by endpointConfig is cleared.
        config.unicastLocator = _LOCATOR_INVALID;
        config.multicastLocator = spdpGroup;
        return config;
    };
    makeReader(BuiltinTopic::PARTICIPANT, spdpConfig(_ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER));
    LocalWriter* spdpWriter = makeWriter(BuiltinTopic::PARTICIPANT,
                                         spdpConfig(_ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER));
    // Without the group locator the SPDP writer would have no destination set here, so a refusal
    // ends construction with an exception. The endpoints made so far are listed by then.
    if (spdpWriter != nullptr && !spdpWriter->reader_locator_add(spdpGroup, true)) {
        throw GENERAL_DDSI_ERROR("Ошибка задания Writer'у SPDP мультикаст адреса");
    }
}

void ParticipantImpl::announce(BuiltinTopic via, EntityId_t const& id,
                               vexa::dds::Time_t const& timestamp, void* description,
                               uint64_t length) {
    // A missing built-in writer is not an error: the announcement is dropped and the caller goes
    // on. The handle keeps the writer in use until the change has been added.
    WriterHandle sedp = builtinWriter(via);
    if (!sedp) {
        return;
    }
    SampleInfo sample{};
    // The instance handle is derived from the endpoint's id, so a later announcement of the same
    // endpoint, as modifyWriter makes, concerns the same instance rather than a new one.
    sample.instanceHandle = static_cast<int32_t>(entityIdToU32(id));
    sample.statusFlags = SAMPLE_ALIVE;
    sample.sourceTimestamp = timestamp;
    sample.data = description;
    sample.length = length;
    sedp->addChange(&sample);
}

// Takes back a writer that addWriter listed but could not finish. The order matters: off the list
// first so that no new handle can be taken, then stopped, then a wait for handles already given
// out, and the deletion last. The caller must not hold a handle to the writer itself, or the wait
// would not end.
void ParticipantImpl::discardWriter(LocalWriter* writer) {
    {
        std::lock_guard<std::mutex> lock(m_writersMutex);
        m_writers.erase(
            std::remove(m_writers.begin() + BUILTIN_TOPIC_COUNT, m_writers.end(), writer),
            m_writers.end());
    }
    writer->stop();
    writer->waitUntilUnused();
    delete writer;
}

void ParticipantImpl::discardReader(LocalReader* reader) {
    {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers.erase(
            std::remove(m_readers.begin() + BUILTIN_TOPIC_COUNT, m_readers.end(), reader),
            m_readers.end());
        // Wherever this code changes the reader list it also forgets the remembered matches under
        // the same lock, so that they do not outlast the list they were made from.
        forgetMatchesLocked();
    }
    reader->stop();
    reader->waitUntilUnused();
    delete reader;
}

// Creates, lists, announces, matches and starts a user writer, in that order. Bad input throws
// before anything is created; a failure after listing goes through discardWriter and is thrown on,
// so the caller gets either a started writer or an exception with nothing left in the list.
Writer* ParticipantImpl::addWriter(vexa::dds::PublicationBuiltinTopicData const* data,
                                   RTPS_AdditionalTopicData const& extra, TOPIC_KIND kind,
                                   int samples) {
    if (data == nullptr) {
        throw BAD_PARAMETERS("Неверные данные топика");
    }
    // The description must belong to this participant, since the writer's GUID is built from the
    // participant's own prefix and the key in the description.
    if (!prefixIsOwn(data->participant_key)) {
        throw BAD_PARAMETERS("Participant Key не совпадает с GUID Prefix участника домена");
    }
    EntityId_t const id = entityIdOf(data->key, kind, KIND_WRITER_NO_KEY, KIND_WRITER_WITH_KEY);
    bool const reliable = isReliable(data->reliability);

    EndpointConfig config{};
    config.guid = m_guid;
    config.guid.entityId = id;
    config.topicKind = kind;
    config.reliabilityLevel = reliable ? RELIABILITY_RELIABLE : RELIABILITY_BEST_EFFORT;
    config.unicastLocator = unicastLocator(m_config.userUnicastPort());
    config.multicastLocator = _LOCATOR_INVALID;
    // In per-topic mode the router gives the group address for the topic name and the writer
    // carries it as its multicast locator, which readers then join through addMulticastOfWriters.
    // In other modes the locator stays invalid.
    if (m_config.userMulticastingMode() == Config::MULTICASTING_PER_TOPIC) {
        Locator_t group{LOCATOR_KIND_UDPv4, m_config.userMulticastPort(), {}};
        strToLoc(&group, m_router->getGroupAddress(data->topic_name).c_str());
        config.multicastLocator = group;
    }
    config.historyReserve = historyLimit(samples);

    LocalWriter* writer =
        m_factory->makeWriter(reliable, this, config, *data, extra.transportPriority);
    if (writer == nullptr) {
        throw GENERAL_DDSI_ERROR("Писатель такого вида не может быть создан");
    }
    writer->setTimestamp(extra.timestamp);
    {
        std::lock_guard<std::mutex> lock(m_writersMutex);
        // The writer is listed before it is announced and matched. A remote reader that reacts to
        // the announcement can then be matched through getWriter, and one discovered while the
        // directory is being asked still meets the writer in the checkMatchedReader walk.
        m_writers.push_back(writer);
    }
    try {
        // A local copy is needed because announce takes a non-const pointer, while the caller's
        // data is const.
        vexa::dds::PublicationBuiltinTopicData description = *data;
        announce(BuiltinTopic::PUBLICATION, id, extra.timestamp, &description, sizeof description);
        matchWithDirectory(writer, description);
        writer->start();
    } catch (...) {
        discardWriter(writer);
        throw;
    }
    // Run after each change to the set of writers or their QoS, and with the writer-list mutex
    // already released.
    checkLivelinessPeriod();
    return writer->asWriter();
}

// Follows the same pattern as addWriter with a different order after listing: the reader starts
// first, is then matched, joins the multicast groups of its writers and is announced last. A
// failure in any of these steps removes the reader again through discardReader.
Reader* ParticipantImpl::addReader(vexa::dds::SubscriptionBuiltinTopicData const* data,
                                   RTPS_AdditionalTopicData const& extra, TOPIC_KIND kind,
                                   int samples, void* userData) {
    if (data == nullptr) {
        throw BAD_PARAMETERS("Неверные данные топика");
    }
    if (!prefixIsOwn(data->participant_key)) {
        throw BAD_PARAMETERS("Participant Key не совпадает с GUID Prefix участника домена");
    }
    EntityId_t const id = entityIdOf(data->key, kind, KIND_READER_NO_KEY, KIND_READER_WITH_KEY);
    bool const reliable = isReliable(data->reliability);

    EndpointConfig config{};
    config.guid = m_guid;
    config.guid.entityId = id;
    config.topicKind = kind;
    config.reliabilityLevel = reliable ? RELIABILITY_RELIABLE : RELIABILITY_BEST_EFFORT;
    config.unicastLocator = unicastLocator(m_config.userUnicastPort());
    config.multicastLocator = _LOCATOR_INVALID;
    config.historyReserve = historyLimit(samples);

    LocalReader* reader = m_factory->makeReader(reliable, this, config, *data, userData,
                                                m_communicationObject, m_mode);
    if (reader == nullptr) {
        throw GENERAL_DDSI_ERROR("Читатель такого вида не может быть создан");
    }
    reader->setTimestamp(extra.timestamp);
    {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers.push_back(reader);
        forgetMatchesLocked();
    }
    try {
        // The reader runs before it is matched, so data from a writer matched in the next step
        // meets a started reader.
        reader->start();
        vexa::dds::SubscriptionBuiltinTopicData description = *data;
        std::vector<WriterProxyInfo> const writers = matchWithDirectory(reader, description);
        // This has to come before the announcement, since the groups added here are to be
        // announced for the reader.
        addMulticastOfWriters(reader, writers);
        announce(BuiltinTopic::SUBSCRIPTION, id, extra.timestamp, &description, sizeof description);
    } catch (...) {
        discardReader(reader);
        throw;
    }
    return reader->asReader();
}

// Takes just the first multicast locator of each matched writer; writers without one are passed
// over. The try block sits inside the loop, so a group that is refused does not keep the reader
// from the groups of the remaining writers.
void ParticipantImpl::addMulticastOfWriters(LocalReader* reader,
                                            std::vector<WriterProxyInfo> const& writers) {
    for (WriterProxyInfo const& w : writers) {
        if (w.multicastLocatorList.empty()) {
            continue;
        }
        Locator_t group = w.multicastLocatorList.front();
        // Only a group it listens on is announced for the reader.
        try {
            // A null result is a refusal without an exception: the group is then not added to the
            // reader and nothing is logged.
            if (m_receiver->addReceiver(group) != nullptr) {
                reader->addMulticastLocator(group);
            }
        } catch (DDSIException const& e) {
            // The group came from a remote announcement: the reader goes on with unicast.
            vexalog::Logger::getLogger().logMessage(
                "ParticipantImpl::addReader", vexalog::Logger::SEV_WARNING,
                vexares::RTPS_MSG_PARTICIPANT_RECEIVER_REFUSED, m_name.c_str(),
                unsigned{group.address[12]}, unsigned{group.address[13]},
                unsigned{group.address[14]}, unsigned{group.address[15]}, unsigned{group.port},
                e.what());
        }
    }
}

void ParticipantImpl::setQoS(vexa::dds::ParticipantBuiltinTopicData const&,
                             RTPS_AdditionalTopicData const&) {}

// Publishes a changed writer description: copies it, announces it, matches it again and rechecks
// the liveliness period. The unnamed flag has no effect. With no current description it returns
// early, leaving the timestamp and the matches as they were.
void ParticipantImpl::modifyWriter(LocalWriter* writer, RTPS_AdditionalTopicData const& extra,
                                   bool) {
    if (writer == nullptr) {
        return;
    }
    vexa::dds::PublicationBuiltinTopicData description;
    {
        vexa::dds::PublicationBuiltinTopicData* current = writer->takeDCPSConfig();
        if (current == nullptr) {
            return;
        }
        // The description is copied and given back at once, so announcing and matching, which call
        // other endpoints and the directory, do not run while it is taken.
        description = *current;
        writer->freeDCPSConfig();
    }
    writer->setTimestamp(extra.timestamp);
    announce(BuiltinTopic::PUBLICATION, writer->getGuid().entityId, extra.timestamp, &description,
             sizeof description);
    matchWithDirectory(writer, description);
    checkLivelinessPeriod();
}

void ParticipantImpl::modifyReader(LocalReader* reader, RTPS_AdditionalTopicData const& extra,
                                   bool) {
    if (reader == nullptr) {
        return;
    }
    // The reader's caller has set its new description already.
    forgetMatches();
    vexa::dds::SubscriptionBuiltinTopicData description;
    {
        vexa::dds::SubscriptionBuiltinTopicData* current = reader->takeDCPSConfig();
        if (current == nullptr) {
            return;
        }
        description = *current;
        // As in modifyWriter, the description is given back before the built-in writer and the
        // directory are called.
        reader->freeDCPSConfig();
    }
    reader->setTimestamp(extra.timestamp);
    announce(BuiltinTopic::SUBSCRIPTION, reader->getGuid().entityId, extra.timestamp, &description,
             sizeof description);
    matchWithDirectory(reader, description);
}

void ParticipantImpl::matchWithDirectory(
    LocalWriter* writer, vexa::dds::PublicationBuiltinTopicData const& description) {
    // A departure between the directory's answer and the writer's use of it would leave the
    // writer a proxy of a reader that has gone for good, and an acknowledgement wait waiting on
    // it: the writer is told again until no departure came in between (a bounded number of
    // times, so that a stream of departures cannot hold the caller).
    for (int round = 0; round < kMatchRounds; ++round) {
        // The count is read before the directory is asked, so a departure at any later point shows
        // up in the comparison below. For example, with 5 read here and a reader leaving during
        // the query, the count is 6 at the check and the loop asks again.
        uint64_t const departures = m_departures.load();
        std::vector<ReaderProxyInfo> readers;
        if (m_directory) {
            m_directory->getMatchedReaders(description, readers);
        }
        // The pointers are good for this call alone, because the records belong to this round's
        // vector. Without a directory the list is empty, and the writer is still told so.
        writer->checkMatchedReaders(pointersTo(readers));
        if (m_departures.load() == departures) {
            return;
        }
    }
}

std::vector<WriterProxyInfo> ParticipantImpl::matchWithDirectory(
    LocalReader* reader, vexa::dds::SubscriptionBuiltinTopicData const& description) {
    std::vector<WriterProxyInfo> writers;
    for (int round = 0; round < kMatchRounds; ++round) {
        uint64_t const departures = m_departures.load();
        // Cleared for each round, so that writers from an outdated answer do not stay in the
        // result.
        writers.clear();
        if (m_directory) {
            m_directory->getMatchedWriters(description, writers);
        }
        reader->checkMatchedWriters(pointersTo(writers));
        if (m_departures.load() == departures) {
            break;
        }
    }
    // The last answer is returned so that addReader can join the writers' multicast groups. If
    // departures kept coming through all rounds, this is the final round's answer.
    return writers;
}

bool ParticipantImpl::endpointsMatch(vexa::dds::PublicationBuiltinTopicData const& publication,
                                     vexa::dds::SubscriptionBuiltinTopicData const& subscription) {
    // Without a directory no pair matches.
    return m_directory && m_directory->endpointsMatch(publication, subscription);
}

// Takes an endpoint off its list and returns once nobody uses it any more, which leaves its
// destruction to the caller. The calling thread must not hold a handle to the endpoint, since
// waitUntilUnused would then wait for its own caller. Null is ignored.
void ParticipantImpl::removeEndpoint(Endpoint* endpoint) {
    if (endpoint == nullptr) {
        return;
    }
    uint8_t const kind = endpoint->getGuid().entityId.entityKind;
    // Built-in positions keep their place (emptied); user endpoints leave the list.
    auto takeOut = [endpoint](auto& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (static_cast<Endpoint*>(list[i]) != endpoint) {
                continue;
            }
            // Erasing a built-in entry would move the later ones down by one and make
            // builtinWriter and builtinReader return the wrong topic, so the entry is set to null
            // instead. User endpoints are found by id, so their index may change.
            if (i < BUILTIN_TOPIC_COUNT) {
                list[i] = nullptr;
            } else {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
    };
    if (isWriterKind(kind)) {
        {
            std::lock_guard<std::mutex> lock(m_writersMutex);
            takeOut(m_writers);
        }
        // Called in its own step after the inner block, because the liveliness tasks must not be
        // called with the writer-list mutex held.
        checkLivelinessPeriod();
    } else if (isReaderKind(kind)) {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        takeOut(m_readers);
        forgetMatchesLocked();
    }
    // A handle taken before (a discovery walk holds every listed endpoint at once) may still
    // call it and finds it stopped; the caller destroys it next, so that use ends here.
    endpoint->waitUntilUnused();
    // Comes after the wait, when no handle can be working with the endpoint's contents.
    endpoint->removeGarbage(0);
}

void ParticipantImpl::removeMatchedEndpoints(GUID_t const& remote) {
    // For a remote endpoint that no longer matches but has not departed: no route is kept, and the
    // readers drop its writers through removeMatchedWriters.
    removeEndpointsOf(remote, false);
}

void ParticipantImpl::removeDepartedEndpoints(GUID_t const& remote) {
    removeEndpointsOf(remote, true);
}

// Shared path of both removals. The remote GUID may name a whole participant, a reader or a
// writer: a participant is removed from local writers and readers alike, a remote reader from the
// local writers, and a remote writer from the local readers.
void ParticipantImpl::removeEndpointsOf(GUID_t const& remote, bool departed) {
    bool const participant = remote.entityId == _ENTITYID_PARTICIPANT;
    // Bit 0x04 tells readers from writers: 0xC7 & 0x04 gives 4, a reader, and 0xC2 & 0x04 gives 0,
    // a writer. The participant id is tested first, because it is neither and must not be sorted
    // by this bit.
    bool const reader = !participant && (remote.entityId.entityKind & 0x04) != 0;
    if (departed && !participant && !reader) {
        // Done for a single departing writer, and before its records are removed from the
        // directory below.
        keepDepartedRoute(remote);
    }
    // The records first, then the count, then the endpoints: a match made from an answer the
    // directory gave before the records left is either undone below or made again
    // (matchWithDirectory sees the count move).
    if (m_directory) {
        m_directory->removeRemoteRecords(remote);
    }
    m_departures.fetch_add(1);
    if (participant || reader) {
        // The handles are taken after the count has moved, so an endpoint listed in time is told
        // here, and one still being matched sees the new count and asks the directory again.
        for (WriterHandle& w : writerHandles()) {
            w->removeMatchedReaders(remote);
        }
    }
    if (participant || !reader) {
        for (ReaderHandle& r : readerHandles()) {
            // A reader is told whether the writer has departed or merely stopped matching, and
            // handles the two through different methods.
            if (departed) {
                r->removeDepartedWriters(remote);
            } else {
                r->removeMatchedWriters(remote);
            }
        }
    }
}

}  // namespace RTPS
