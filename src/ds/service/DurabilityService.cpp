/*
 * Runs the table of served domains and the background thread that collects their garbage. The
 * constructor reads the settings, addDomain builds a domain in a free slot and starts its engine
 * participant, and closeDomain takes it down again. The table and its count are shared under the
 * recursive service lock, while the collector sleeps under a mutex of its own. The first domain
 * added starts the collector if a period is set, and closing the last one stops it.
 */
#include "ds/service/DurabilityService.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "common/conf/ConfigurationManager.h"
#include "common/conf/ConfigurationSource.h"
#include "common/log/Logger.h"
#include "common/os/OsGuidPrefix.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/DsMessages.h"
#include "ds/service/DSDomainParticipant.h"
#include "ds/service/DSSubscriber.h"
#include "rtps/participant/Participant.h"

namespace vexa::ds {

DurabilityService* pds = nullptr;

namespace {

constexpr uint32_t COLLECTOR_STACK = 131072;
constexpr size_t SERVICE_ERROR_TEXT_SIZE = 2048;

}  // namespace

DurabilityService* DurabilityService::start(const DomainEngine& engine) {
    return new DurabilityService(engine);
}

DurabilityService::DurabilityService(const DomainEngine& engine) : m_engine(engine) {
    using vexaconf::ConfigurationManager;
    m_config = std::make_unique<ConfigurationManager>(ConfigurationManager::SET_DS);
    const unsigned result = m_config->read(true);
    vexaconf::logConfigurationSource(*m_config, "DurabilityService", vexares::DS_MSG_CONFIG_SOURCE,
                                     vexares::DS_MSG_CONFIG_SHADOWS_INSTALLED);
    // A missing file is not an error: the defaults of 1024 samples and 120 seconds stay and the
    // service starts. Other read failures are logged, printed to the console and leave m_started
    // false.
    if (result == ConfigurationManager::CONF_OK) {
        m_config->getIntParameter(ConfigurationManager::DS_MAX_SAMPLES_PER_DR_LIMIT,
                                  &m_maxSamplesPerReader);
        m_config->getIntParameter(ConfigurationManager::DS_COLLECT_GARBAGE_PERIOD,
                                  &m_collectGarbagePeriod);
    } else if (result != ConfigurationManager::CONF_FILE_NOT_FOUND) {
        vexalog::Logger::getLogger().logMessage(
            "DurabilityService", 2, vexares::DS_MSG_CONFIG_UNREADABLE, m_config->getFilePath(),
            m_config->readFailure().c_str());
        vexalog::Logger::printf(vexares::DS_MSG_CONFIG_UNREADABLE_CONSOLE, m_config->getFilePath(),
                                m_config->readFailure().c_str());
        return;
    }
    vexalog::Logger::getLogger().logMessage("DurabilityService", 5, vexares::DS_MSG_SERVICE_STARTED,
                                            1, 0, 1928, "RT:release");
    m_started = true;
}

DurabilityService::~DurabilityService() {
    // The collector is joined before the domains go, because its pass walks m_domains and calls
    // into them.
    stopGarbageCollector();
    // No departure announcement here, unlike closeDomain.
    for (DSDomainParticipant*& domain : m_domains) {
        delete domain;
        domain = nullptr;
    }
    m_domainCount = 0;
}

int DurabilityService::getDomainIndex(unsigned domainId) const {
    if (domainId > MAX_DOMAIN_ID)
        return -1;
    // addDomain and closeDomain call this with the lock already held, which is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Every slot is looked at before a free one is taken: after "add 3, add 1, close 3" the
    // first free slot lies before the one serving domain 1.
    for (unsigned i = 0; i < MAX_DOMAINS; ++i)
        if (m_domains[i] && m_domains[i]->getDomainId() == domainId)
            return int(i);
    // The index returned here names an empty slot, so callers must look at m_domains[index] to
    // tell a served id from a free place.
    for (unsigned i = 0; i < MAX_DOMAINS; ++i)
        if (!m_domains[i])
            return int(i);
    return -1;
}

void DurabilityService::freeSlot(int index) {
    DSDomainParticipant* domain = m_domains[index];
    // The slot is emptied before the delete, so a table lookup made while the destructor runs does
    // not find the dying domain.
    m_domains[index] = nullptr;
    delete domain;
}

bool DurabilityService::addDomain(unsigned domainId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int index = getDomainIndex(domainId);
    if (index < 0)
        return false;
    // Adding a domain that is already served succeeds and changes nothing.
    if (m_domains[index])
        return true;
    // Also serves as a marker for the failure path: once it is non-null, m_domainCount includes
    // this domain and must be lowered again.
    RTPS::Participant* engine = nullptr;
    try {
        m_domains[index] = new DSDomainParticipant(*this, domainId, m_engine);
        DSDomainParticipant& domain = *m_domains[index];
        {
            std::lock_guard<std::recursive_mutex> domainGuard(domain.lock());
            vexa::dds::ParticipantBuiltinTopicData& data = domain.participantData();
            // The key and user data must be filled in before createParticipant, which receives
            // this structure.
            getGUID12(data.key.value);
            data.user_data.value.assign(DSDomainParticipant::DURABILITY_SERVICE_ID,
                                        DSDomainParticipant::DURABILITY_SERVICE_ID + 2);
            domain.setRTPS(m_engine.createParticipant(&domain.comm(), &data, domainId));
            domain.setSubscriber(std::make_unique<DSSubscriber>(domain));
            domain.setBuilt();
            if (!domain.startHandlingData()) {
                freeSlot(index);
                return false;
            }
            // The result is ignored on purpose of the flow: a collector that cannot start is
            // logged, and the domain is served without it.
            if (m_collectGarbagePeriod != 0)
                startGarbageCollector();
            ++m_domainCount;
            engine = domain.rtps();
        }
        // Outside the domain lock: engine callbacks that need it can run during the start.
        if (engine)
            engine->start();
        return true;
    } catch (const std::exception& e) {
        vexalog::Logger::getLogger().logMessage("DS::DurabilityService::addDomain", 3,
                                                vexares::DS_MSG_PARTICIPANT_REFUSED, e.what());
    } catch (...) {
        vexalog::Logger::getLogger().logMessage("DS::DurabilityService::addDomain", 3,
                                                vexares::DS_MSG_PARTICIPANT_REFUSED, "?");
    }
    // The domain counted only once its data thread ran; the engine's start may fail after.
    if (engine && m_domainCount > 0)
        --m_domainCount;
    // The slot is still null when the DSDomainParticipant constructor itself threw, as the
    // assignment then did not happen.
    if (m_domains[index])
        freeSlot(index);
    return false;
}

bool DurabilityService::closeDomain(unsigned domainId) {
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const int index = getDomainIndex(domainId);
        // For an id that is not served, getDomainIndex can answer with a free slot, hence the
        // second test.
        if (index < 0 || !m_domains[index])
            return false;
        // close comes before the delete because the destructor path alone does not announce the
        // departure.
        m_domains[index]->close();
        freeSlot(index);
        --m_domainCount;
        last = m_domainCount == 0;
    }
    // Done after the service lock is released: the collector may be waiting for that lock in
    // collectGarbage, and joining it while holding the lock would deadlock.
    if (last)
        stopGarbageCollector();
    return true;
}

void DurabilityService::listDomains(std::vector<unsigned>& out) const {
    out.clear();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (DSDomainParticipant* domain : m_domains)
        if (domain)
            out.push_back(domain->getDomainId());
}

unsigned DurabilityService::countDomains() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_domainCount;
}

void DurabilityService::getGUID12(unsigned (&prefix)[3]) {
    vexa::OsNewGuidPrefix(prefix);
}

void DurabilityService::collectGarbage() {
    {
        // Held for the whole pass, so closeDomain cannot delete a domain in the middle of it;
        // adding and closing domains wait until the pass ends.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (DSDomainParticipant* domain : m_domains)
            if (domain)
                domain->collectGarbage();
    }
    vexalog::Logger::getLogger().logMessage("DurabilityService::collectGarbage", 6,
                                            vexares::DS_MSG_GARBAGE_COLLECTED);
}

bool DurabilityService::startGarbageCollector() {
    if (m_collectGarbagePeriod == 0)
        return true;
    // A non-zero handle means the thread exists, so further domains share the one collector.
    if (m_gcThread != 0)
        return true;
    // Set before the start, so that a stop coming first still finds the thread to join.
    m_gcRunning.store(true);
    // Zero-filled and passed one byte short, which leaves a terminator after the longest error
    // text.
    char error[SERVICE_ERROR_TEXT_SIZE] = {};
    m_gcThread = OsStartMinPrioThread(&GarbageCollectorThread, this, COLLECTOR_STACK, error,
                                      sizeof(error) - 1);
    if (m_gcThread == 0) {
        m_gcRunning.store(false);
        vexalog::Logger::getLogger().logMessage("DS::DurabilityService::startGarbageCollector", 2,
                                                vexares::DS_MSG_THREAD_NOT_STARTED, error);
        return false;
    }
    return true;
}

void DurabilityService::stopGarbageCollector() {
    {
        // The flag changes under the mutex the collector waits with. Otherwise the change and the
        // notify could fall between its check of the flag and its going to sleep, and the stop
        // would wait out the full period.
        std::lock_guard<std::mutex> lock(m_gcMutex);
        m_gcRunning.store(false);
    }
    m_gcWake.notify_all();
    if (m_gcThread == 0)
        return;
    // A pass already running is finished first, so this can block for its length. The collector
    // thread must not call this itself, as it would wait for its own end.
    OsWaitThreadTermination(m_gcThread);
    // Cleared so that a later addDomain can start a new collector.
    m_gcThread = 0;
}

void DurabilityService::GarbageCollectorThread(void* self) {
    static_cast<DurabilityService*>(self)->collectorLoop();
}

void DurabilityService::collectorLoop() {
    // At least one sleep between passes, so a period of 1 does not run them back to back.
    const int sleeps = std::max(m_collectGarbagePeriod - 1, 1);
    std::unique_lock<std::mutex> lock(m_gcMutex);
    while (m_gcRunning.load()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sleeps);
        // The wait returns true when a stop was asked for, and false when the deadline passed and
        // a pass is due. Early wake-ups go back to waiting for the same deadline.
        if (m_gcWake.wait_until(lock, deadline, [this] { return !m_gcRunning.load(); }))
            break;
        // Released during the pass, so a stop can clear the flag meanwhile; the loop condition
        // sees it after the lock is taken back.
        lock.unlock();
        collectGarbage();
        lock.lock();
    }
}

}  // namespace vexa::ds
