// The participant's life: construction (every component, each step undone when a later one
// fails), the data it announces about itself, start, the shutdown in its fixed order with the
// endpoints' destruction, the collector and DSVC sender threads, and what the DSVC link gets.
//
// The collector mutex and the DSVC mutex are leaves that guard their threads' wake-ups; the
// writer-list and reader-list mutexes are taken here only to take endpoints out of the lists.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageKind.h"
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

namespace RTPS {

namespace {

constexpr char PARTICIPANT_MODULE[] = "ParticipantImpl::ParticipantImpl";
constexpr int COLLECTOR_PRIORITY_OFFSET = -2;
constexpr int DSVC_SENDER_PRIORITY_OFFSET = 0;
// A DSVC sender with nothing to send looks again this often.
constexpr auto DSVC_SENDER_IDLE = std::chrono::seconds(5);

// Turns a null pointer into BAD_PARAMETERS, so that construct can work on a reference and needs no
// test of its own.
vexa::dds::ParticipantBuiltinTopicData const& checkedParticipantData(
    vexa::dds::ParticipantBuiltinTopicData const* data) {
    if (data == nullptr) {
        throw BAD_PARAMETERS("Неверные параметры участника домена");
    }
    return *data;
}

}  // namespace

ParticipantImpl::ParticipantImpl(CommunicationObject* communicationObject, COMMUNICATION_MODE mode,
                                 vexa::dds::ParticipantBuiltinTopicData* data,
                                 unsigned int domainId, bool dsvcServer,
                                 std::shared_ptr<ComponentFactory> factory)
    : Entity(GUID_UNKNOWN),
      m_factory(factory ? std::move(factory) : std::make_shared<ComponentFactory>()),
      m_config(domainId),
      m_domainId(domainId),
      m_communicationObject(communicationObject),
      m_mode(mode),
      m_dsvcRole(dsvcServer ? DSVC_SERVER : DSVC_CLIENT) {
    // Stands outside the try block: nothing has been built or started yet, so a bad argument
    // leaves nothing for shutdown to undo.
    vexa::dds::ParticipantBuiltinTopicData const& given = checkedParticipantData(data);
    try {
        construct(given);
    } catch (...) {
        // C++ does not run the destructor of an object whose constructor threw, so the threads and
        // endpoints made so far have to be ended here. The bare throw then passes on the original
        // exception, whatever its type.
        shutdown();
        throw;
    }
}

ParticipantImpl::~ParticipantImpl() {
    shutdown();
}

// Builds the parts in order of dependence: the GUID first, because the composer, the receiver and
// the announced data copy or take its prefix; then the transport, whose raw pointer the composer
// and receiver are given; then the announced data, the built-in endpoints and the directory. The
// threads started here come last, so the collector finds the built-in endpoints already made. A
// throw at any step ends in the constructor's catch.
void ParticipantImpl::construct(vexa::dds::ParticipantBuiltinTopicData const& data) {
    GUID_t guid{};
    // The prefix is the first GUID_PREFIX_SIZE bytes of the caller's key, so participants given
    // different prefix bytes there get different GUIDs.
    std::memcpy(guid.guidPrefix, &data.key, GUID_PREFIX_SIZE);
    guid.entityId = _ENTITYID_PARTICIPANT;
    setGuid(guid);

    // Announcements are packed and received ones decoded through these.
    registerDiscoveryRecordOps();

    // A missing resource file only leaves the log texts out.
    vexares::ResourceManager::getInstance().initialise("rtps_strings_ru.res");

    // Pads the index to three digits: 7 gives PART007 and 1234 gives PART1234. Even a ten-digit
    // 32-bit index takes 4 + 10 + 1 = 15 bytes, so the buffer holds it. A name that is still empty
    // tells shutdown that construction ended before this point, and it logs nothing.
    char name[16];
    std::snprintf(name, sizeof name, "PART%03u", unsigned{m_config.hostWideIndex()});
    m_name = name;
    logger().logMessage(PARTICIPANT_MODULE, vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_PARTICIPANT_CREATED, m_name.c_str(),
                        prefixWord(m_guid.guidPrefix, 0), prefixWord(m_guid.guidPrefix, 1),
                        prefixWord(m_guid.guidPrefix, 2), m_domainId);
    logger().logMessage(PARTICIPANT_MODULE, vexalog::Logger::SEV_CONFIG,
                        vexares::RTPS_MSG_PARTICIPANT_UNICAST_ADDRESS, m_config.defaultUnicastIp());

    m_transport.reset(m_factory->makeTransport(this));
    if (!m_transport) {
        throw GENERAL_DDSI_ERROR("Ошибка получения транспорта");
    }
    if (!m_transport->init()) {
        throw GENERAL_DDSI_ERROR("Ошибка инициализации транспорта");
    }

    m_router.reset(new RTPSRouter(m_config.defaultUnicastIp(), m_config.hostWideIndex()));
    // The liveliness entries are set after the factory's table is fetched, so these two bodies are
    // the ones used whatever the factory put there. Their first argument comes back through a void
    // pointer and must have been a ParticipantImpl* when it was handed over: with several base
    // classes, a base pointer may hold another address.
    TaskFunctions tasks = m_factory->endpointTaskFunctions();
    tasks[TASK_AUTOMATIC_LIVELINESS] = [](void* self, void*, uint64_t, uint64_t) {
        static_cast<ParticipantImpl*>(self)->automaticLivelinessWorker();
    };
    tasks[TASK_MANUAL_LIVELINESS] = [](void* self, void*, uint64_t, uint64_t) {
        static_cast<ParticipantImpl*>(self)->manualByParticipantLivelinessWorker();
    };
    m_scheduler.reset(new RTPSTaskScheduler(std::move(tasks), m_factory->makeSchedulerClock()));
    m_composer.reset(new MessageComposer(m_transport.get(), m_guid.guidPrefix));
    m_receiver.reset(new MessageReceiver(this, m_transport.get(), m_guid.guidPrefix, 10000,
                                         m_config.maxSampleSize()));
    // The pool is given the participant's own mutex, the one shutdown holds while it destroys the
    // pool.
    m_userPool.reset(new UserInputBufferPool(USER_BUFFER_COUNT, USER_BUFFER_SIZE, m_poolMutex));

    prepareOwnData(data);
    createBuiltinEndpoints();
    m_directory = m_factory->makeDirectory(this);

    // From here on a second thread takes handles from the endpoint lists, so later code must reach
    // those lists under their mutexes.
    startCollector();
    setUpDsvc();
}

// Fills the two liveliness messages, the participant's own data and its SPDP record, with a
// SampleInfo for each of the first three. The GUID must already be set, since all of them carry
// its prefix.
void ParticipantImpl::prepareOwnData(vexa::dds::ParticipantBuiltinTopicData const& data) {
    auto prepareMessage = [this](ParticipantMessageData& message, SampleInfo& sample,
                                 uint8_t const* kind, int32_t instance) {
        std::memcpy(message.guidPrefix, m_guid.guidPrefix, GUID_PREFIX_SIZE);
        std::memcpy(message.kind, kind, sizeof message.kind);
        message.data.clear();
        sample = SampleInfo{};
        sample.instanceHandle = instance;
        sample.statusFlags = SAMPLE_ALIVE;
        sample.sourceTimestamp = vexa::dds::Time_t{0, 0};
        // The sample points at the message and does not copy it, which is why both are members:
        // the message must live, at the same address, as long as the sample may be written. The
        // length is the size of the structure in memory.
        sample.data = &message;
        sample.length = sizeof message;
    };
    // Instance handles 1 and 2 keep the automatic and the manual message apart as two instances.
    prepareMessage(m_automaticMessage, m_automaticSample,
                   PARTICIPANT_MESSAGE_DATA_KIND_AUTOMATIC_LIVELINESS_UPDATE, 1);
    prepareMessage(m_manualMessage, m_manualSample,
                   PARTICIPANT_MESSAGE_DATA_KIND_MANUAL_LIVELINESS_UPDATE, 2);

    std::memcpy(&m_ownData.key, m_guid.guidPrefix, GUID_PREFIX_SIZE);
    m_ownData.user_data = data.user_data;

    SPDPdiscoveredParticipantData& spdp = m_spdpData;
    std::memcpy(spdp.guidPrefix, m_guid.guidPrefix, GUID_PREFIX_SIZE);
    spdp.expectsInlineQos = true;
    spdp.availableBuiltinEndpoints = AVAILABLE_BUILTIN_ENDPOINTS;
    spdp.metatrafficUnicastLocator = unicastLocator(m_config.metatrafficUnicastPort());
    // The kind and the port, which follows from the domain id, are set first with a zeroed
    // address; strToLoc is then given the same locator to put the multicast address in.
    spdp.metatrafficMulticastLocator =
        Locator_t{LOCATOR_KIND_UDPv4, metatrafficMulticastPort(m_domainId), {}};
    strToLoc(&spdp.metatrafficMulticastLocator, DEFAULT_MULTICAST_ADDRESS);
    // No multicast address is announced for user data, only the unicast one below.
    spdp.defaultMulticastLocator = _LOCATOR_INVALID;
    spdp.defaultUnicastLocator = unicastLocator(m_config.userUnicastPort());
    spdp.manualLivelinessCount = 0;
    int32_t const leaseMs = m_config.participantLeaseDuration();
    // Splits milliseconds into seconds and nanoseconds: 12500 ms gives 12 s and 500 * 1000000 =
    // 500000000 ns. The remainder is at most 999, so the product fits in 32 bits.
    spdp.leaseDuration =
        vexa::dds::Duration_t{leaseMs / 1000, static_cast<uint32_t>(leaseMs % 1000) * 1000000u};
    // Taken after the key and user data were filled in above; a later change to m_ownData has to
    // be made here as well.
    spdp.participant = m_ownData;

    m_ownSample = SampleInfo{};
    // The handle is the key's first word as a signed number, so it can be negative.
    m_ownSample.instanceHandle = static_cast<int32_t>(data.key.value[0]);
    m_ownSample.statusFlags = SAMPLE_ALIVE;
    m_ownSample.sourceTimestamp = vexa::dds::Time_t{0, 0};
    m_ownSample.data = &m_ownData;
    m_ownSample.length = sizeof m_ownData;
}

void ParticipantImpl::startCollector() {
    // Written without the mutex because the thread that reads it does not exist yet.
    m_collectorStop = false;
    char error[256] = {};
    m_collectorThread = vexa::OsStartNewThread(&ParticipantImpl::collectorEntry, this,
                                               COLLECTOR_PRIORITY_OFFSET, 0, error, sizeof error);
    // A thread id of 0 stands for "no thread" throughout this class, and stopCollector relies on
    // it. Unlike a failed DSVC sender, a missing collector fails the whole construction.
    if (m_collectorThread == 0) {
        logger().logMessage(PARTICIPANT_MODULE, vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARTICIPANT_THREAD_NOT_STARTED, m_name.c_str(),
                            "сборщика мусора", error);
        throw GENERAL_DDSI_ERROR(
            (std::string("Не удалось запустить поток сборщика мусора участника: ") + error)
                .c_str());
    }
}

// Link and role change together: wherever the link is dropped, the role becomes DSVC_NONE. A
// client keeps its link only if it is configured and gets no sender thread; a server gets both or
// neither.
void ParticipantImpl::setUpDsvc() {
    m_dsvc = m_factory->makeDsvcLink(this, m_dsvcRole);
    if (m_dsvcRole == DSVC_CLIENT) {
        if (!m_dsvc || !m_dsvc->isConfigured()) {
            m_dsvc.reset();
            m_dsvcRole = DSVC_NONE;
        }
        return;
    }
    // Server side: a server that cannot open, or a sender that cannot start, leaves the
    // participant without DSVC rather than without a participant.
    if (!m_dsvc || !m_dsvc->addDSVCServer()) {
        m_dsvc.reset();
        m_dsvcRole = DSVC_NONE;
        return;
    }
    // Set before the thread starts: the worker tests it first and would end at once if it still
    // read false.
    m_dsvcRunning = true;
    char error[256] = {};
    m_dsvcThread = vexa::OsStartNewThread(&ParticipantImpl::dsvcSenderEntry, this,
                                          DSVC_SENDER_PRIORITY_OFFSET, 0, error, sizeof error);
    if (m_dsvcThread == 0) {
        m_dsvcRunning = false;
        logger().logMessage(PARTICIPANT_MODULE, vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARTICIPANT_THREAD_NOT_STARTED, m_name.c_str(),
                            "отправки DSVC", error);
        m_dsvc.reset();
        m_dsvcRole = DSVC_NONE;
    }
}

// The parser runs before the gate opens, so the first datagram let in finds it working, and the
// announcement goes out last, when answers to it can be received. A repeated call does nothing; if
// the receiver fails to start, m_started stays false.
void ParticipantImpl::start() {
    if (m_started.load() || !m_receiver) {
        return;
    }
    if (!m_receiver->start()) {
        throw GENERAL_DDSI_ERROR("Не удалось запустить поток разбора сообщений участника");
    }
    // Each start returns with its writer running: nothing is left to wait for before the
    // first announcement.
    for (size_t i = 0; i < BUILTIN_TOPIC_COUNT; ++i) {
        // The handle is empty for a built-in writer that is absent; otherwise it keeps the writer
        // from being destroyed during the call.
        if (WriterHandle writer = builtinWriter(static_cast<BuiltinTopic>(i))) {
            writer->start();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateOpen = true;
    }
    m_started = true;
    if (WriterHandle spdp = builtinWriter(BuiltinTopic::PARTICIPANT)) {
        spdp->addChange(&m_ownSample);
    }
}

// Runs from the destructor and from a failed construction, so every step copes with a part that
// was never made. Threads that can call the participant end before the objects they would reach
// are destroyed.
void ParticipantImpl::shutdown() noexcept {
    // Read before the gate closes, so the wait further down depends on the state in which shutdown
    // began.
    bool const wasStarted = m_started.load();
    closeGate();

    // The link's threads call the participant: they end first. The link itself stays until
    // the receiver's lanes, which may still parse a discovery datagram that reaches it, have
    // ended (below).
    if (m_dsvc) {
        m_dsvc->stop();
    }
    stopDsvcSender();

    if (!m_name.empty()) {
        logger().logMessage("ParticipantImpl::~ParticipantImpl", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_PARTICIPANT_SHUTDOWN, m_name.c_str());
    }

    // Stopped here but destroyed only after the endpoints, which reach the scheduler through
    // getScheduler and may still do so while they stop.
    if (m_scheduler) {
        m_scheduler->stop();
    }
    if (m_receiver) {
        m_receiver->stop();
        m_receiver.reset();
    }
    m_dsvc.reset();
    // Nothing may walk the lists once the endpoints go.
    stopCollector();
    // Its lease thread may still call the participant: ended before the pointer goes.
    if (m_directory) {
        m_directory->stop();
    }
    m_directory.reset();

    // The temporary vector of handles lives until the loop ends and then gives back its uses. Were
    // the handles kept longer, destroyEndpoints would wait on this very thread for ever.
    for (WriterHandle& writer : writerHandles()) {
        writer->stop();
    }
    for (ReaderHandle& reader : readerHandles()) {
        reader->stop();
    }
    // Lets the transport send what the stopped endpoints queued last. A participant that never
    // started has sent nothing.
    if (wasStarted && m_config.heartbeatResponseDelay() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_config.heartbeatResponseDelay()));
    }
    destroyEndpoints();

    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_userPool.reset();
    }
    // The composer goes before the transport because it was given the transport's raw pointer.
    m_composer.reset();
    m_scheduler.reset();
    m_router.reset();
    m_transport.reset();
}

// Works from the back of each list, so user endpoints go before the built-in ones at the front,
// and all writers before the readers. With a list of A, null, B, it ends B, skips the null and
// then ends A.
void ParticipantImpl::destroyEndpoints() {
    for (;;) {
        LocalWriter* writer = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_writersMutex);
            while (!m_writers.empty() && m_writers.back() == nullptr) {
                m_writers.pop_back();
            }
            if (m_writers.empty()) {
                break;
            }
            writer = m_writers.back();
            m_writers.pop_back();
        }
        // Once the writer is off the list no lookup can hand out a new handle, so its use count
        // can only fall. The mutex is already released, because a holder may need it before
        // letting go.
        writer->waitUntilUnused();
        delete writer;
    }
    for (;;) {
        LocalReader* reader = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_readersMutex);
            while (!m_readers.empty() && m_readers.back() == nullptr) {
                m_readers.pop_back();
            }
            if (m_readers.empty()) {
                break;
            }
            reader = m_readers.back();
            m_readers.pop_back();
            // The cache holds bare reader pointers. Emptying it in the same hold as the removal
            // keeps a lookup from finding a reader that is about to be deleted.
            forgetMatchesLocked();
        }
        reader->waitUntilUnused();
        delete reader;
    }
}

void ParticipantImpl::collectorEntry(void* self) {
    static_cast<ParticipantImpl*>(self)->collectorWorker();
}

void ParticipantImpl::collectorWorker() {
    std::unique_lock<std::mutex> lock(m_collectorMutex);
    for (;;) {
        // Ends early only for a stop; a spurious wake-up goes back to waiting, and a full period
        // leads to a cleaning pass.
        m_collectorWake.wait_for(lock, std::chrono::milliseconds(COLLECTOR_PERIOD_MS),
                                 [this] { return m_collectorStop; });
        if (m_collectorStop) {
            return;
        }
        // Released for the pass so that stopCollector can set its flag meanwhile. The predicate is
        // tested before the next wait begins, so such a stop is seen right after the current pass,
        // not a period later.
        lock.unlock();
        for (WriterHandle& writer : writerHandles()) {
            writer->removeGarbage(0);
        }
        for (ReaderHandle& reader : readerHandles()) {
            reader->removeGarbage(0);
        }
        lock.lock();
    }
}

void ParticipantImpl::stopCollector() {
    if (m_collectorThread == 0) {
        return;
    }
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // collector's test of the flag and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(m_collectorMutex);
        m_collectorStop = true;
    }
    m_collectorWake.notify_all();
    vexa::OsWaitThreadTermination(m_collectorThread);
    // Makes a second call return at the top instead of waiting for a thread that has already
    // ended.
    m_collectorThread = 0;
}

void ParticipantImpl::dsvcSenderEntry(void* self) {
    static_cast<ParticipantImpl*>(self)->dsvcSenderWorker();
}

void ParticipantImpl::dsvcSenderWorker() {
    while (m_dsvcRunning.load()) {
        {
            std::unique_lock<std::mutex> lock(m_dsvcMutex);
            m_dsvcWake.wait_for(lock, DSVC_SENDER_IDLE,
                                [this] { return m_dsvcWorkPending || !m_dsvcRunning.load(); });
            // Cleared before sending, not after: work reported while sendPending runs sets the
            // flag again and brings another pass. An idle timeout also leads to a send, even with
            // no work reported.
            m_dsvcWorkPending = false;
        }
        // A stop also ends the wait; without this test it would cause one more send.
        if (!m_dsvcRunning.load()) {
            return;
        }
        m_dsvc->sendPending(m_dsvcRunning);
    }
}

void ParticipantImpl::stopDsvcSender() {
    if (m_dsvcThread == 0) {
        return;
    }
    {
        // The flag is atomic, yet it is set under the mutex because the worker's wait tests it
        // there. Otherwise the wake-up could be missed and the join below held up for as long as
        // DSVC_SENDER_IDLE.
        std::lock_guard<std::mutex> lock(m_dsvcMutex);
        m_dsvcRunning = false;
    }
    m_dsvcWake.notify_all();
    vexa::OsWaitThreadTermination(m_dsvcThread);
    m_dsvcThread = 0;
}

// Wakes the sender only when the link returns true. The flag is a single bool, so several calls
// before the sender wakes lead to one pass, and sendPending has to deal with all that has
// gathered.
void ParticipantImpl::dsvcDataRecipient(int socket, unsigned long tag, void* body) {
    DsvcLink* link = m_dsvc.get();
    if (link != nullptr && m_dsvcRole == DSVC_SERVER && link->dataRecipient(socket, tag, body)) {
        {
            std::lock_guard<std::mutex> lock(m_dsvcMutex);
            m_dsvcWorkPending = true;
        }
        m_dsvcWake.notify_all();
    }
}

void ParticipantImpl::historicalData(unsigned int const* guidPrefix, unsigned int entityId,
                                     std::vector<std::shared_ptr<HistoricalSampleInfo>>& samples) {
    // On a client, or without a link, the samples are left untouched and the sender is not woken.
    DsvcLink* link = m_dsvc.get();
    if (link != nullptr && m_dsvcRole == DSVC_SERVER &&
        link->historicalData(guidPrefix, entityId, samples)) {
        {
            std::lock_guard<std::mutex> lock(m_dsvcMutex);
            m_dsvcWorkPending = true;
        }
        m_dsvcWake.notify_all();
    }
}

}  // namespace RTPS
