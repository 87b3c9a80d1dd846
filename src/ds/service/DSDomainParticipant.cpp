/*
 * Runs one DDS domain for the durability service: it records discovered topics, creates readers
 * for them and sends stored history to late readers, called acceptors here. Discovery calls only
 * register topics and acceptors; a data thread then creates the readers, takes in samples and
 * sends history, one round after another. The recursive m_lock guards the topics, acceptors and
 * subscriber shared by the two sides. Shutdown has a fixed order: stop input, join the data
 * thread, delete the engine, then release the rest.
 */
#include "ds/service/DSDomainParticipant.h"

#include <algorithm>
#include <cstring>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DsMessages.h"
#include "ds/service/DSSubscriberBuiltin.h"
#include "ds/service/DSTopic.h"
#include "ds/service/DomainSubscriber.h"
#include "ds/service/DurabilityService.h"
#include "rtps/dsvc/HistoricalSampleInfo.h"
#include "rtps/dsvc/HistoryRefusal.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/Writer.h"

namespace vexa::ds {

namespace {

constexpr uint64_t TICK_US = 100000;
constexpr int64_t MAX_WAIT_MS = 101;
constexpr uint32_t DATA_THREAD_STACK = 0x100000;
constexpr size_t PARTICIPANT_ERROR_TEXT_SIZE = 2048;
constexpr uint32_t DEPARTURE_FLAGS = 6;  // disposed and unregistered
constexpr size_t TOPICS_GROWTH = 100;

static_assert(sizeof(vexa::dds::ParticipantBuiltinTopicData) == 40,
              "peers read the departure announcement with this length");

void logAcceptorGone(const char* module, const vexa::dds::KeyHash_t& key) {
    // The 16-byte key is logged as two 64-bit halves; memcpy avoids reading the byte array through
    // a pointer of another type.
    uint64_t lo, hi;
    std::memcpy(&lo, key.hash, 8);
    std::memcpy(&hi, key.hash + 8, 8);
    vexalog::Logger::getLogger().logMessage(module, 6, vexares::DS_MSG_ACCEPTOR_FINISHED,
                                            (unsigned long long)lo, (unsigned long long)hi, "");
}

}  // namespace

DSDomainParticipant::DSDomainParticipant(const DurabilityService& service, unsigned domainId,
                                         const DomainEngine& engine)
    : m_service(service),
      m_domainId(domainId),
      m_engine(engine),
      m_comm(std::make_unique<DSRTPSCommunicationObject>(*this)) {
    m_topicsById.reserve(TOPICS_GROWTH);
    // Index 0 is taken by an empty entry, so the first topic's slot lands at index 1 and id 0 is
    // free to mean failure in getNewTopicID.
    m_topicsById.emplace_back();
    m_newTopics.reserve(TOPICS_GROWTH);
}

DSDomainParticipant::~DSDomainParticipant() {
    m_comm->stopHandlingInput();
    stopHandlingData();
    deleteEngine();
    // The engine's threads are joined: nothing reaches the members below any more.
    m_subscriberPtr.store(nullptr);
    // The subscriber goes before the topics, since createDR was given references to them. The
    // acceptors, new topics and name map hold plain pointers to topics, so m_topicsById, which
    // owns them, is cleared after those.
    m_subscriber.reset();
    m_acceptors.clear();
    m_newTopics.clear();
    m_topicsByName.clear();
    m_topicsById.clear();
    m_builtinPtr.store(nullptr);
    m_builtin.reset();
}

void DSDomainParticipant::getParticipantKey(unsigned (&key)[3]) const {
    for (int i = 0; i < 3; ++i)
        key[i] = m_participantData.key.value[i];
}

int DSDomainParticipant::maxSamplesPerReader() const {
    return m_service.getMaxSamplesPerReader();
}

// The endpoint pointers belong to the participant and are valid only as long as it lives;
// forgetEngine drops them together. With a null participant they are left as they were, but the
// built-in subscriber is still created, once.
void DSDomainParticipant::setRTPS(RTPS::Participant* participant) {
    m_rtps = participant;
    if (participant) {
        m_participantWriter = participant->getDCPSParticipantWriter();
        m_participantReader = participant->getDCPSParticipantReader();
        m_publicationWriter = participant->getDCPSPublicationWriter();
        m_publicationReader = participant->getDCPSPublicationReader();
        m_subscriptionWriter = participant->getDCPSSubscriptionWriter();
        m_subscriptionReader = participant->getDCPSSubscriptionReader();
        m_topicWriter = participant->getDCPSTopicWriter();
        m_topicReader = participant->getDCPSTopicReader();
    }
    if (!m_builtin) {
        m_builtin = std::make_unique<DSSubscriberBuiltin>(*this);
        m_builtinPtr.store(m_builtin.get());
    }
}

// Takes ownership of the subscriber; m_subscriberPtr is a plain view of it that the other methods
// load and test for null.
void DSDomainParticipant::setSubscriber(std::unique_ptr<DomainSubscriber> subscriber) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_subscriber = std::move(subscriber);
    m_subscriberPtr.store(m_subscriber.get());
}

void DSDomainParticipant::waitUntilBuilt() {
    if (m_built.load())
        return;
    // Taking the lock is the whole wait: the call returns once the thread holding m_lock lets go.
    // A thread that already holds it passes straight through, because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
}

bool DSDomainParticipant::startHandlingData() {
    if (m_dataThread != 0)
        return true;
    // Set before the start, so that a stop coming first still finds the thread to join.
    m_running.store(true);
    // The buffer starts zeroed and one byte is held back from the length passed on, so the error
    // text stays terminated.
    char error[PARTICIPANT_ERROR_TEXT_SIZE] = {};
    m_dataThread =
        OsStartNewThread(&DataHandlingThread, this, 0, DATA_THREAD_STACK, error, sizeof(error) - 1);
    if (m_dataThread == 0) {
        m_running.store(false);
        vexalog::Logger::getLogger().logMessage("DS::DSDomainParticipant::startHandlingData", 2,
                                                vexares::DS_MSG_THREAD_NOT_STARTED, error);
        return false;
    }
    return true;
}

// Must not be called with m_lock held: the data thread takes that lock in every round, so the join
// would wait forever. A second call finds no thread and returns.
void DSDomainParticipant::stopHandlingData() {
    m_running.store(false);
    if (m_dataThread == 0)
        return;
    // The flag is cleared before the wake, so the woken loop sees it and leaves instead of going
    // back to sleep.
    m_comm->wake(true);
    OsWaitThreadTermination(m_dataThread);
    m_dataThread = 0;
}

void DSDomainParticipant::DataHandlingThread(void* self) {
    static_cast<DSDomainParticipant*>(self)->dataLoop();
}

// One round creates pending readers, advances the clock if a tick is due, sleeps until the next
// tick or until work arrives, then handles samples and history. m_running is tested again after
// each longer step, so a stop does not have to wait for a full round.
void DSDomainParticipant::dataLoop() {
    m_clock.setInitial();
    uint64_t tick = m_engine.tickClock();
    while (m_running.load()) {
        OsYieldCPU();
        // Readers come first, so that samples handled later in the round find them in place.
        createDRs();
        if (!m_running.load())
            break;
        const uint64_t now = m_engine.tickClock();
        // True once a full 100000 us has passed since the last tick.
        if (now > tick + TICK_US - 1) {
            // One step per round: a late thread catches up over the following rounds.
            m_clock.advance(TICK_US);
            tick += TICK_US;
            periodicStatusCheck();
        }
        // Time left to the next tick, rounded to milliseconds. At 30 ms into a tick it is (-30000
        // + 100000 + 500) / 1000 = 70 ms. A thread still 150 ms behind gets -49, clamped to 0, and
        // goes on without sleeping until it has caught up.
        const int64_t wait = std::clamp<int64_t>(
            (int64_t(tick) - int64_t(now) + int64_t(TICK_US) + 500) / 1000, 0, MAX_WAIT_MS);
        // Samples already queued skip the sleep, so they are not held back until the next tick.
        if (wait > 0 && m_comm->pending() < 1)
            m_comm->waitForWork(wait);
        if (!m_running.load())
            break;
        handleSubscriptions();
    }
}

void DSDomainParticipant::periodicStatusCheck() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (DomainSubscriber* subscriber = m_subscriberPtr.load())
        subscriber->periodicStatusCheck();
}

void DSDomainParticipant::createDRs() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_newTopics.empty())
        return;
    DomainSubscriber* subscriber = m_subscriberPtr.load();
    for (DSTopic* topic : m_newTopics) {
        DSReader* reader = subscriber ? subscriber->createDR(*topic) : nullptr;
        if (reader == nullptr)
            continue;
        // From here on requestHistory can find the reader through its topic and register acceptors
        // for it.
        topic->setReader(reader);
        for (const auto& [key, acceptorTopic] : m_acceptors)
            if (acceptorTopic == topic)
                subscriber->addHistoryAcceptor(reader, key);
    }
    // The list is emptied whatever createDR returned, so a topic that got no reader is not tried
    // again in the next round.
    m_newTopics.clear();
}

void DSDomainParticipant::handleSubscriptions() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DomainSubscriber* subscriber = m_subscriberPtr.load();
    if (subscriber == nullptr)
        return;
    // Queued samples are taken in before history goes out, so an acceptor's history includes what
    // had arrived by this round.
    subscriber->ddsicashHandler();
    if (m_acceptors.empty())
        return;
    // sendHistory reports here the acceptors it is done with; they are erased afterwards, so
    // isAcceptor stays true while their history is being sent.
    m_finished.clear();
    subscriber->sendHistory(m_finished);
    for (const KeyHash& key : m_finished) {
        logAcceptorGone("DS::DSDomainParticipant::handleSubscriptions", key);
        m_acceptors.erase(key);
    }
    m_finished.clear();
}

void DSDomainParticipant::collectGarbage() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (DomainSubscriber* subscriber = m_subscriberPtr.load())
        subscriber->collectGarbage();
    if (DSSubscriberBuiltin* builtin = m_builtinPtr.load())
        builtin->collectGarbage();
}

// The low 24 bits of an id are its index in m_topicsById, so each new id must append exactly one
// slot. Ids are not reused. Returns 0 once the index passes MAX_TOPICS. The caller must hold
// m_lock.
uint32_t DSDomainParticipant::getNewTopicID() {
    if ((m_nextTopicId & 0xFFFFFF) > MAX_TOPICS)
        return 0;
    // Grows by 100 slots at a time. Moving the slots is harmless to the plain topic pointers kept
    // elsewhere, because the slots own the topics through pointers and the topics themselves stay
    // put.
    if (m_topicsById.size() == m_topicsById.capacity())
        m_topicsById.reserve(m_topicsById.capacity() + TOPICS_GROWTH);
    m_topicsById.emplace_back();
    return m_nextTopicId++;
}

// Registers a topic under a new id and by name, and queues it for the data thread, which creates
// its reader in createDRs. Returns null when the ids have run out. The caller checks first that
// the name is new: a repeated name would redirect the name map to the newer topic.
DSTopic* DSDomainParticipant::createTopic(const vexa::dds::TopicBuiltinTopicData& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t id = getNewTopicID();
    if (id == 0)
        return nullptr;
    vexa::dds::TopicQos qos;
    qos.topic_data = data.topic_data;
    qos.durability = data.durability;
    qos.durability_service = data.durability_service;
    qos.deadline = data.deadline;
    qos.latency_budget = data.latency_budget;
    qos.liveliness = data.liveliness;
    qos.reliability = data.reliability;
    qos.destination_order = data.destination_order;
    qos.history = data.history;
    qos.resource_limits = data.resource_limits;
    qos.transport_priority = data.transport_priority;
    qos.lifespan = data.lifespan;
    qos.ownership = data.ownership;
    // The key flag sits in the first two bytes as they lie in memory, so the key is copied to
    // bytes instead of being compared as integers, whose byte order depends on the machine. Both
    // bytes must fit.
    uint8_t keyBytes[sizeof(data.key.value)];
    std::memcpy(keyBytes, data.key.value, sizeof(keyBytes));
    const bool hasKey = keyBytes[0] == DSTopic::KEYED && keyBytes[1] == 0xAA;
    auto& slot = m_topicsById[id & 0xFFFFFF];
    slot = std::make_unique<DSTopic>(this, data.type_name, data.name, id, qos, hasKey);
    DSTopic* topic = slot.get();
    // A plain pointer; the slot in m_topicsById owns the topic.
    m_topicsByName[data.name] = topic;
    m_newTopics.push_back(topic);
    const vexa::dds::DurabilityServiceQosPolicy& ds = data.durability_service;
    vexalog::Logger::getLogger().logMessage("DS::DSDomainParticipant::createTopic", 6,
                                            vexares::DS_MSG_TOPIC_CREATED, data.name.c_str(),
                                            int(ds.history_depth), int(ds.max_instances),
                                            int(ds.max_samples), int(ds.max_samples_per_instance));
    return topic;
}

// False means just one thing: a topic of that name is known and the new data is inconsistent with
// it. A topic that is not kept, or for which no id was left, still gives true.
bool DSDomainParticipant::discoverRemoteTopic(const vexa::dds::TopicBuiltinTopicData& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (DSTopic* known = findTopic(data.name))
        return known->isConsistent(data);
    // Only TRANSIENT and PERSISTENT topics are kept.
    if (data.durability.kind > vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS)
        createTopic(data);
    return true;
}

// Checks the new data against the known topic and stores nothing. Unlike discoverRemoteTopic, it
// returns false for an unknown name.
bool DSDomainParticipant::changeRemoteTopicQoS(const vexa::dds::TopicBuiltinTopicData& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DSTopic* known = findTopic(data.name);
    return known != nullptr && known->isConsistent(data);
}

// Callers here often hold m_lock already; the recursive mutex allows the second locking. The
// pointer returned is not owned by the caller.
DSTopic* DSDomainParticipant::findTopic(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_topicsByName.find(name);
    return it == m_topicsByName.end() ? nullptr : it->second;
}

DSReader* DSDomainParticipant::discoverRemoteDW(
    const RemoteDW* rdw, const uint32_t prefix[3], uint32_t entityId,
    const vexa::dds::PublicationBuiltinTopicData& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DomainSubscriber* subscriber = m_subscriberPtr.load();
    return subscriber ? subscriber->discoverDW(rdw, prefix, entityId, data) : nullptr;
}

// Packs the 12-byte prefix and the 4-byte entity id into one 16-byte key, in the machine's own
// byte order. splitAcceptorKey is the exact reverse, so the two layouts must change together.
DSDomainParticipant::KeyHash DSDomainParticipant::acceptorKey(const uint32_t prefix[3],
                                                              uint32_t entityId) {
    KeyHash key;
    std::memcpy(key.hash, prefix, 12);
    std::memcpy(key.hash + 12, &entityId, 4);
    return key;
}

void DSDomainParticipant::splitAcceptorKey(const KeyHash& key, uint32_t (&prefix)[3],
                                           uint32_t& entityId) {
    std::memcpy(prefix, key.hash, 12);
    std::memcpy(&entityId, key.hash + 12, 4);
}

// Orders keys by raw bytes, not by numeric value; the map needs no more than a consistent order.
bool DSDomainParticipant::KeyLess::operator()(const KeyHash& a, const KeyHash& b) const {
    return std::memcmp(a.hash, b.hash, sizeof(a.hash)) < 0;
}

// Either answers at once with an empty history or registers the reader as an acceptor, which the
// data thread serves in handleSubscriptions. The empty answer covers a refusal, a topic whose
// reader does not exist yet, and a reader with no history writers while no input is queued.
void DSDomainParticipant::requestHistory(const uint32_t prefix[3], uint32_t entityId,
                                         const vexa::dds::SubscriptionBuiltinTopicData& sub) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_comm->isStopped())
        return;
    DSTopic* topic = findTopic(sub.topic_name);
    DSReader* reader = topic ? topic->reader() : nullptr;
    DomainSubscriber* subscriber = m_subscriberPtr.load();
    // A refusal looks to the reader like an empty store: say why, where the default level
    // shows it.
    char const* refusal =
        topic == nullptr ? "тема не хранится службой" : RTPS::historyRefusal(topic->data(), sub);
    if (refusal != nullptr) {
        vexalog::Logger::getLogger().logMessage(
            "DS::DSDomainParticipant::requestHistory", 3, vexares::DS_MSG_HISTORY_REFUSED,
            prefix[0], prefix[1], prefix[2], entityId, sub.topic_name.c_str(), refusal);
    }
    // Queued samples were acknowledged already, maybe to a writer that has left since: the data
    // thread stores them and then answers.
    if (refusal != nullptr || reader == nullptr || subscriber == nullptr ||
        (!subscriber->hasHistoryWriters(reader) && m_comm->pending() == 0)) {
        // Nothing to wait for: the reader gets its (empty) history at once.
        if (m_rtps) {
            std::vector<std::shared_ptr<RTPS::HistoricalSampleInfo>> none;
            try {
                m_rtps->historicalData(prefix, entityId, none);
            } catch (const RTPS::DDSIException&) {
                // The connection is gone; there is nobody to tell.
            }
        }
        return;
    }
    const KeyHash key = acceptorKey(prefix, entityId);
    // A repeated request with the same key leaves the first entry in place.
    m_acceptors.emplace(key, topic);
    subscriber->addHistoryAcceptor(reader, key);
}

void DSDomainParticipant::stopSendingHistory(const uint32_t prefix[3], uint32_t entityId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_comm->isStopped())
        return;
    const KeyHash key = acceptorKey(prefix, entityId);
    auto it = m_acceptors.find(key);
    if (it == m_acceptors.end())
        return;
    DomainSubscriber* subscriber = m_subscriberPtr.load();
    // The subscriber is told before the entry is erased, because the reader is reached through the
    // topic stored in it.
    if (subscriber && it->second->reader())
        subscriber->removeHistoryAcceptor(it->second->reader(), key);
    logAcceptorGone("DS::DSDomainParticipant::stopSendingHistory", key);
    m_acceptors.erase(it);
}

bool DSDomainParticipant::isAcceptor(const KeyHash& key) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_acceptors.count(key) != 0;
}

size_t DSDomainParticipant::acceptorCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_acceptors.size();
}

// Announces the departure and then removes the engine. Call it without m_lock, since it joins the
// data thread. The destructor may follow: it finds no thread to join and a null engine to delete.
void DSDomainParticipant::close() {
    m_comm->stopHandlingInput();
    stopHandlingData();
    RTPS::Participant* engine = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_participantWriter) {
            // The announcement points at m_participantData without copying it, so the member must
            // stay unchanged during addChange; its length is the 40 bytes asserted above.
            RTPS::SampleInfo departure{};
            departure.instanceHandle = INSTANCE_HANDLE;
            departure.statusFlags = DEPARTURE_FLAGS;
            departure.sourceTimestamp = m_clock.now();
            departure.data = &m_participantData;
            departure.length = sizeof(m_participantData);
            try {
                m_participantWriter->addChange(&departure);
            } catch (const RTPS::DDSIException&) {
                // The engine is going away with the domain; nobody is left to tell.
            }
        }
        OsYieldCPU();
        engine = m_rtps;
        // Cleared under the lock, so a requestHistory that gets the lock afterwards sees a null
        // m_rtps and does not touch the dying engine.
        forgetEngine();
    }
    // Deleted outside the lock: the engine joins its threads as it goes, and one of them waiting
    // for m_lock would otherwise block this forever.
    delete engine;
}

void DSDomainParticipant::forgetEngine() {
    m_rtps = nullptr;
    m_participantWriter = nullptr;
    m_participantReader = nullptr;
    m_publicationWriter = nullptr;
    m_publicationReader = nullptr;
    m_subscriptionWriter = nullptr;
    m_subscriptionReader = nullptr;
    m_topicWriter = nullptr;
    m_topicReader = nullptr;
}

// The pointers are cleared before the delete, so nothing called during the engine's destruction
// finds a half-destroyed engine through them. After close the pointer is null and the delete does
// nothing.
void DSDomainParticipant::deleteEngine() {
    RTPS::Participant* engine = m_rtps;
    forgetEngine();
    delete engine;
}

}  // namespace vexa::ds
