/*
 * Creates, finds and deletes domain participants, and owns them together with the type support
 * blocks. Participants sit in a table per domain, at the position given by their id, guarded by
 * mutex_; creation takes that mutex first and the participant's own mutex second. While there are
 * participants, a collector thread can walk the tables at a fixed period, and its start and stop
 * are governed by a participant count under collectorControl_, a separate lock. Deletion runs in
 * stages: close, leave the table, stop an idle collector, then free the object once its listener
 * calls have ended.
 */
#include "dcps/service/DPFactory.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/log/Logger.h"
#include "common/os/OsGuidPrefix.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EntityId.h"
#include "dcps/entity/ListenerCalls.h"
#include "dcps/service/Refusal.h"
#include "dcps/service/TypeSupportCB.h"
#include "rtps/participant/CreateParticipant.h"
#include "rtps/participant/Participant.h"

namespace vexa::dcps {

using vexa::dds::DomainParticipantQos;

namespace {

char const MODULE_CREATE_PARTICIPANT[] = "DCPS::DPFactory::createParticipant";
char const MODULE_COLLECTOR[] = "DCPS::DPFactory::startGarbageCollector";
char const MODULE_COLLECT[] = "DPFactory::collectGarbage";

constexpr size_t FACTORY_ERROR_TEXT = 2048;
constexpr uint64_t RT_HEAP_BYTES = 0x10000000;
constexpr uint32_t COLLECTOR_STACK = 0x20000;

}  // namespace

// One collector thread with its own stop flag: a stop never reaches a later run.
struct DPFactory::CollectorRun {
    explicit CollectorRun(DPFactory* f) : factory(f), mutex(LockLevel::Leaf, "collector run") {}
    DPFactory* factory;
    CoreMutex mutex;
    // The _any variant is needed because CoreMutex is not std::mutex.
    std::condition_variable_any wake;
    bool stop = false;  // guarded by mutex
    pthread_t thread = 0;
};

DPFactory::DPFactory(int32_t collectPeriod)
    : defaultQos_(vexa::dds::predefParticipantQos()),
      collectPeriod_(collectPeriod),
      collectorControl_(LockLevel::Leaf, "DPFactory collector control"),
      mutex_(LockLevel::Factory, "DPFactory") {
    // The four built-in topics have their blocks from the start, so getBuiltinTypeSupport finds
    // them at once; initAPI supplies their factories later.
    for (char const* name :
         {vexa::dds::DCPS_PARTICIPANT_TOPIC_NAME, vexa::dds::DCPS_TOPIC_TOPIC_NAME,
          vexa::dds::DCPS_PUBLICATION_TOPIC_NAME, vexa::dds::DCPS_SUBSCRIPTION_TOPIC_NAME}) {
        cbBuiltinTypeSupport[name] = new TypeSupportCB("", nullptr);
    }
    ready_ = true;
}

// The collector is stopped first and without mutex_ held, because a pass in progress needs that
// mutex to finish and walks the tables emptied below.
DPFactory::~DPFactory() {
    stopGarbageCollector();
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (DomainCB& slot : domains_) {
        for (DomainParticipant*& dp : slot.localDPs) {
            if (dp == nullptr) {
                continue;
            }
            // Engine threads may still call into a live participant: close it first.
            if (!dp->isMarked()) {
                dp->close();
            }
            delete dp;
            dp = nullptr;
        }
    }
    for (TypeSupportCB* cb : userTypeSupports_) {
        delete cb;
    }
    for (auto& entry : cbBuiltinTypeSupport) {
        delete entry.second;
    }
}

// Guards the public operations against calls from a data-handling thread. delete_participant holds
// mutex_ while close joins such threads, so one of them waiting for mutex_ would never end. The
// refusal is logged and the caller returns its empty result.
bool DPFactory::refusedOnDataThread(char const* operation) const {
    if (!DomainParticipant::onDataHandlingThread()) {
        return false;
    }
    vexalog::Logger::getLogger().logMessage("DCPS::DPFactory", 3,
                                            vexares::DCPS_MSG_FACTORY_ON_DATA_THREAD, operation);
    return true;
}

// Finds a slot already in use for the domain and never claims one. It takes no lock: callers hold
// mutex_.
DPFactory::DomainCB* DPFactory::findDomain(unsigned domainId) {
    if (domainId > MAX_DOMAIN_ID) {
        return nullptr;
    }
    for (DomainCB& slot : domains_) {
        if (slot.domainId == static_cast<int32_t>(domainId)) {
            return &slot;
        }
    }
    return nullptr;
}

// Finds the domain's slot or claims a free one, marked by a negative domainId. Null means that the
// id is out of range or that other domains hold all slots. Removing participants leaves the slot
// assigned to its domain.
DPFactory::DomainCB* DPFactory::getDomain(unsigned domainId) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (DomainCB* found = findDomain(domainId)) {
        return found;
    }
    if (domainId > MAX_DOMAIN_ID) {
        return nullptr;
    }
    for (DomainCB& slot : domains_) {
        if (slot.domainId < 0) {
            slot.domainId = static_cast<int32_t>(domainId);
            slot.nextId = 1;
            // Position 0 is a filler: ids start at 1, so that 0 can mean failure in getNewDPID and
            // an id can serve directly as the table position.
            slot.localDPs.assign(1, nullptr);
            return &slot;
        }
    }
    return nullptr;
}

// Hands out the next id and adds its empty table entry, which keeps the table size equal to
// nextId. Ids are not reused: if participant 1 is deleted, the next one is still 2 and entry 1
// stays null. Returns 0 when the range is used up.
int32_t DPFactory::getNewDPID(DomainCB* slot) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if ((static_cast<uint32_t>(slot->nextId) & entity_id::INDEX_MASK) >
        entity_id::LAST_PARTICIPANT) {
        return 0;
    }
    slot->localDPs.push_back(nullptr);
    return slot->nextId++;
}

// The entry must exist already, made by getNewDPID, and be empty.
void DPFactory::addParticipant(DomainCB* slot, DomainParticipant* dp) {
    assert(slot && !slot->localDPs[dp->DP_Id_] && "dcb && !dcb->localDPs[dp.DP_Id_]");
    slot->localDPs[dp->DP_Id_] = dp;
}

// Empties the entry without shrinking the table, as the other participants' ids are positions in
// it. The object itself is not freed. A participant that is no longer there is left alone.
void DPFactory::removeParticipant(DomainCB* slot, DomainParticipant* dp) {
    if (slot->localDPs[dp->DP_Id_] == dp) {
        slot->localDPs[dp->DP_Id_] = nullptr;
    }
}

// Builds a participant in steps and returns null if one fails, undoing the earlier steps. mutex_
// is held throughout, so other threads cannot look up or delete the half-built participant. A null
// qos selects the default.
DomainParticipant* DPFactory::createParticipant(unsigned domainId,
                                                DomainParticipantQos const* qos) {
    if (refusedOnDataThread("createParticipant")) {
        return nullptr;
    }
    if (domainId > MAX_DOMAIN_ID) {
        // As a signed number: -1 from an application reads better than 4294967295.
        refusal::note(MODULE_CREATE_PARTICIPANT, 3, vexares::DCPS_MSG_DOMAIN_OUT_OF_RANGE,
                      static_cast<long long>(static_cast<int32_t>(domainId)), MAX_DOMAIN_ID);
        return nullptr;
    }
    std::unique_lock<CoreRecursiveMutex> factoryLock(mutex_);
    DomainCB* slot = getDomain(domainId);
    if (slot == nullptr) {
        refusal::note(MODULE_CREATE_PARTICIPANT, 3, vexares::DCPS_MSG_DOMAIN_SLOTS_TAKEN, domainId,
                      DOMAIN_SLOTS);
        return nullptr;
    }

    char errorText[FACTORY_ERROR_TEXT] = {};
    // Neither outcome stops the creation. Non-zero means real-time scheduling was refused; zero
    // with a text means it was only partly granted. Passing one byte less than the zeroed buffer
    // holds keeps the text terminated.
    if (vexa::OsSetRTScheduling(RT_HEAP_BYTES, errorText, FACTORY_ERROR_TEXT - 1) != 0) {
        vexalog::Logger::getLogger().logMessage(MODULE_CREATE_PARTICIPANT, 3,
                                                vexares::DCPS_MSG_RT_REFUSED, errorText);
    } else if (errorText[0] != '\0') {
        vexalog::Logger::getLogger().logMessage(MODULE_CREATE_PARTICIPANT, 3,
                                                vexares::DCPS_MSG_RT_PARTIAL, errorText);
    }

    int32_t const id = getNewDPID(slot);
    if (id == 0) {
        return nullptr;
    }
    auto* dp = new DomainParticipant(domainId, id, qos != nullptr ? *qos : defaultQos_);
    addParticipant(slot, dp);

    std::unique_lock<CoreRecursiveMutex> dpLock(dp->getMutex());
    // The fresh GUID prefix and the user data must be in place before the engine participant is
    // created, since it is given this data.
    getGUID12(dp->participantData().key.value);
    dp->participantData().user_data = dp->getQos().user_data;

    RTPS::Participant* rtps = nullptr;
    try {
        rtps = RTPS::createParticipant(nullptr, dp->getCommunicationObject(), 0,
                                       &dp->participantData(), domainId, false);
    } catch (std::exception const& e) {
        refusal::note(MODULE_CREATE_PARTICIPANT, 3, vexares::DCPS_MSG_PARTICIPANT_NOT_CREATED,
                      domainId, e.what());
        // Unlocked before the delete because the mutex belongs to the participant; otherwise
        // dpLock would release a destroyed mutex on return. Leaving the table first keeps a freed
        // pointer out of it.
        dpLock.unlock();
        removeParticipant(slot, dp);
        delete dp;
        return nullptr;
    } catch (...) {
        dpLock.unlock();
        removeParticipant(slot, dp);
        delete dp;
        return nullptr;
    }

    dp->setRTPS(rtps);
    dp->initBuiltinSubscriber(this);
    if (autoenable_) {
        dp->enable();
    }
    // The engine participant exists by now and is destroyed before its owner. The count has not
    // been raised yet and needs no correction.
    if (!dp->startHandlingData()) {
        dpLock.unlock();
        dp->destroyRTPS();
        removeParticipant(slot, dp);
        delete dp;
        return nullptr;
    }
    // Remembered for the undo below, which stops the collector only if this call may have started
    // it.
    bool const collectorWasRunning = collectorRunning();
    // Counted before the start. A concurrent stopGarbageCollectorIfIdle then either sees the count
    // and leaves the collector alone, or has already detached the old run, and the next line
    // starts a new one. A collector that fails to start does not fail the creation.
    countParticipants(1);
    startGarbageCollector();

    // The engine's callbacks waited for this participant until here.
    dp->setCreated();
    dpLock.unlock();
    try {
        rtps->start();
    } catch (...) {
        // Undone like a failed thread start: nothing of it stays, the count and the collector
        // are as before.
        dp->stopHandlingData();
        dp->destroyRTPS();
        removeParticipant(slot, dp);
        delete dp;
        countParticipants(-1);
        if (!collectorWasRunning) {
            stopGarbageCollectorIfIdle();
        }
        return nullptr;
    }
    return dp;
}

// Returns the open participant with the lowest id. If entry 1 is empty, 2 is marked and 3 is open,
// the answer is 3. An unknown domain gives null and does not take up a slot.
DomainParticipant* DPFactory::lookup_participant(unsigned domainId) {
    if (refusedOnDataThread("lookup_participant")) {
        return nullptr;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    DomainCB* slot = findDomain(domainId);
    if (slot == nullptr) {
        return nullptr;
    }
    for (DomainParticipant* dp : slot->localDPs) {
        if (dp != nullptr && !dp->isMarked()) {
            return dp;
        }
    }
    return nullptr;
}

std::shared_ptr<void> DPFactory::lookupApiObject(unsigned domainId) {
    if (refusedOnDataThread("lookup_participant")) {
        return nullptr;
    }
    // Held across both steps, so the participant cannot be deleted between being found and giving
    // out its object. The inner lookup locks again, which the recursive mutex allows.
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    DomainParticipant* dp = lookup_participant(domainId);
    return dp != nullptr ? dp->getApiObject() : nullptr;
}

// Compares pointers only and reads nothing through dp. It must not be null: the tables contain
// null entries, which would match.
DPFactory::DomainCB* DPFactory::slotHolding(DomainParticipant const* dp) {
    for (DomainCB& slot : domains_) {
        if (std::find(slot.localDPs.begin(), slot.localDPs.end(), dp) != slot.localDPs.end()) {
            return &slot;
        }
    }
    return nullptr;
}

// Null, unknown and already deleted participants are ignored.
void DPFactory::delete_participant(DomainParticipant* participant) {
    if (participant == nullptr || refusedOnDataThread("delete_participant")) {
        return;
    }
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        // Found by its address alone: a participant deleted before is freed, so nothing of it
        // is read until it is known to be in a table.
        DomainCB* slot = slotHolding(participant);
        if (slot == nullptr) {
            return;
        }
        // Its threads are joined and its engine participant gone once close returns; out of the
        // table, the collector and lookups no longer reach it.
        if (!participant->isMarked()) {
            participant->close();
        }
        removeParticipant(slot, participant);
        countParticipants(-1);
    }
    // Done after mutex_ is released, as a collection pass under way needs it to finish. The wait
    // for listener batches below is outside it too, since a listener may itself call the factory.
    stopGarbageCollectorIfIdle();
    destroyClosed(participant);
}

// Frees a participant that is closed and out of the table, once no listener batch uses it. The
// deferred path calls this function again after the batch, when runningHere no longer holds.
void DPFactory::destroyClosed(DomainParticipant* participant) {
    ListenerCalls& calls = participant->listenerCalls();
    if (calls.runningHere()) {
        // Deleted from one of its own listeners, on a thread that is not its data-handling
        // thread: the batch that called it still needs it, so it goes when the batch has run.
        ListenerCalls::afterBatchesHere([participant] { destroyClosed(participant); });
        return;
    }
    // A batch running on another thread (notify_datareaders) may still call its listeners.
    calls.waitForOpenBatches();
    delete participant;
}

// Takes over only these two policies. The new defaults serve later createParticipant calls without
// a qos; existing participants are unaffected.
void DPFactory::setDefaultQos(DomainParticipantQos const& qos) {
    if (refusedOnDataThread("setDefaultQos")) {
        return;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    defaultQos_.user_data = qos.user_data;
    defaultQos_.entity_factory = qos.entity_factory;
}

void DPFactory::getDefaultQos(DomainParticipantQos& out) {
    if (refusedOnDataThread("getDefaultQos")) {
        return;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultQos_;
}

// Registers a factory under one type name. Repeating the call with the same name returns the
// existing block, while another name for the same factory gives null. The block stays owned by
// DPFactory until its destructor.
TypeSupportCB* DPFactory::addTypeSupport(char const* typeName,
                                         api::TypeSupportFactoryImpl* factory) {
    if (typeName == nullptr || factory == nullptr || refusedOnDataThread("addTypeSupport")) {
        return nullptr;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (TypeSupportCB* own = factory->typeSupportCB()) {
        return own->typeName == typeName ? own : nullptr;
    }
    // Growing beforehand, by 100 entries at a time, means that push_back has room and cannot fail
    // after the block is allocated.
    if (userTypeSupports_.size() == userTypeSupports_.capacity()) {
        userTypeSupports_.reserve(userTypeSupports_.capacity() + 100);
    }
    auto* cb = new TypeSupportCB(typeName, factory);
    userTypeSupports_.push_back(cb);
    factory->setTypeSupportCB(cb);
    return cb;
}

// Connects the application side's factories to the built-in blocks made in the constructor. A
// factory that already has a block is passed over, so a repeated call with the same rows changes
// nothing. The result is true even when rows were passed over.
bool DPFactory::initAPI(std::vector<BuiltinTopicApiSupport_> const& rows) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (BuiltinTopicApiSupport_ const& bts : rows) {
        assert(!bts.topic_name.empty() && !bts.topic_type.empty() && bts.type_factory);
        if (bts.type_factory == nullptr || bts.type_factory->typeSupportCB() != nullptr) {
            continue;
        }
        auto it = cbBuiltinTypeSupport.find(bts.topic_name);
        assert(it != cbBuiltinTypeSupport.end());
        assert(!it->second->factory_);
        // Repeats the asserted conditions, because asserts vanish in builds with NDEBUG; such a
        // row is then skipped.
        if (it == cbBuiltinTypeSupport.end() || it->second->factory_ != nullptr) {
            continue;
        }
        it->second->factory_ = bts.type_factory;
        it->second->typeName = bts.topic_type;
        bts.type_factory->setTypeSupportCB(it->second);
    }
    return true;
}

TypeSupportCB* DPFactory::getBuiltinTypeSupport(std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    auto it = cbBuiltinTypeSupport.find(topicName);
    return it == cbBuiltinTypeSupport.end() ? nullptr : it->second;
}

void DPFactory::getGUID12(uint32_t (&out)[3]) {
    vexa::OsNewGuidPrefix(out);
}

// The count has the collector's lock and not mutex_, so reading it does not wait for a creation,
// deletion or collection pass.
int32_t DPFactory::participantCount() const {
    std::lock_guard<CoreMutex> lock(const_cast<CoreMutex&>(collectorControl_));
    return participantCount_;
}

void DPFactory::countParticipants(int32_t delta) {
    std::lock_guard<CoreMutex> lock(collectorControl_);
    participantCount_ += delta;
}

bool DPFactory::collectorRunning() const {
    std::lock_guard<CoreMutex> lock(const_cast<CoreMutex&>(collectorControl_));
    return collector_ != nullptr;
}

// Returns true when a collector runs afterwards, be it new or already there. A period of zero or
// less means none is wanted.
bool DPFactory::startGarbageCollector() {
    if (collectPeriod_ <= 0) {
        return false;
    }
    std::lock_guard<CoreMutex> lock(collectorControl_);
    if (collector_ != nullptr) {
        return true;
    }
    auto* run = new CollectorRun(this);
    char errorText[FACTORY_ERROR_TEXT] = {};
    run->thread = vexa::OsStartMinPrioThread(&DPFactory::GarbageCollectorThread, run,
                                             COLLECTOR_STACK, errorText, FACTORY_ERROR_TEXT);
    // The thread never ran, so the run is still owned here and can be freed at once.
    if (run->thread == 0) {
        delete run;
        vexalog::Logger::getLogger().logMessage(MODULE_COLLECTOR, 2,
                                                vexares::DCPS_MSG_THREAD_NOT_STARTED, errorText);
        return false;
    }
    collector_ = run;
    return true;
}

// Detaches the run under the lock and joins it outside. Of two simultaneous stops only one gets
// the run; the other passes null on, which joinCollector ignores.
void DPFactory::stopGarbageCollector() {
    CollectorRun* run = nullptr;
    {
        std::lock_guard<CoreMutex> lock(collectorControl_);
        run = collector_;
        collector_ = nullptr;
    }
    joinCollector(run);
}

// Tests the count and detaches the run under one lock, so a participant counted in between cannot
// lose its collector.
void DPFactory::stopGarbageCollectorIfIdle() {
    CollectorRun* run = nullptr;
    {
        std::lock_guard<CoreMutex> lock(collectorControl_);
        if (participantCount_ >= 1) {
            return;
        }
        run = collector_;
        collector_ = nullptr;
    }
    joinCollector(run);
}

void DPFactory::joinCollector(CollectorRun* run) {
    if (run == nullptr) {
        return;
    }
    {
        // The flag is set under the mutex the thread waits with. Otherwise the change could fall
        // between its test of the flag and its sleep, and the wake-up would be lost until the next
        // period.
        std::lock_guard<CoreMutex> lock(run->mutex);
        run->stop = true;
    }
    run->wake.notify_all();
    vexa::OsKillThread(run->thread);
    // Freed only after OsKillThread has returned, because the thread uses the run's mutex and flag
    // until it ends.
    delete run;
}

// Waits for the next due time or the stop flag, whichever comes first. The first pass comes one
// full period after the start, not at once.
void DPFactory::GarbageCollectorThread(void* arg) {
    auto* run = static_cast<CollectorRun*>(arg);
    auto const period = std::chrono::seconds(run->factory->collectPeriod_);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<CoreMutex> lock(run->mutex);
    for (;;) {
        if (run->wake.wait_until(lock, next, [run] { return run->stop; })) {
            return;
        }
        // Released during the pass, so that joinCollector can set the flag without waiting for it;
        // the flag is seen at the next wait.
        lock.unlock();
        run->factory->collectGarbage();
        lock.lock();
        // Due times keep a fixed rhythm, and missed ones are not made up. With a 120 s period, a
        // pass due at 120 s that takes 5 s is followed by one at 240 s. If it takes 300 s, the
        // later of 240 and 420 is used: one pass follows at once and the rhythm restarts from
        // there.
        next = std::max(next + period, std::chrono::steady_clock::now());
    }
}

// Holds mutex_ for the whole pass, so participants cannot be deleted under it, while creation and
// lookup wait until it ends. The log call comes after the release.
void DPFactory::collectGarbage() {
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        // A deleted participant left its table at once: every entry is live.
        for (DomainCB& slot : domains_) {
            for (DomainParticipant* dp : slot.localDPs) {
                if (dp != nullptr) {
                    dp->collectGarbage();
                }
            }
        }
    }
    vexalog::Logger::getLogger().logMessage(MODULE_COLLECT, 6, vexares::DCPS_MSG_COLLECTOR_PASS);
}

}  // namespace vexa::dcps
