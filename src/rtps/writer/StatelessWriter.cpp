/*
 * Sends a writer's samples to a list of destinations without tracking what arrives; each
 * destination is a ReaderLocator with its own socket and queue of unsent changes. addChange puts a
 * sample in the history and in the queue of each locator, then raises m_pending and wakes the
 * scheduled task, which empties the queues through sendQueued. Matching and unmatching readers
 * only edits the locator list, and a new locator starts with what the history still offers. Code
 * here that needs both locks takes the history's upload mutex before m_locatorMutex. stop() closes
 * the writer to new work and flushes the queues before the task is removed.
 */
#include "rtps/writer/StatelessWriter.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/RTPSOutSocket.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/writer/ChangeForReader.h"
#include "rtps/writer/ChangeHandle.h"
#include "rtps/writer/WriterSetup.h"

namespace RTPS {

namespace {

constexpr char kStatelessAdd[] = "StatelessWriter::addChange";
constexpr char kStatelessDelete[] = "StatelessWriter::deleteChange";
constexpr char kModuleWorker[] = "StatelessWriter::bestEffortWorker";
constexpr char kModuleLocator[] = "StatelessWriter::reader_locator_add";
// The text the group log has always carried, whichever writer takes the group.
constexpr char kModuleGroup[] = "StatefulWriter::matched_reader_add";
// Compared with the entity kind in sendQueued, where it selects sendKeyData over sendData.
constexpr uint8_t kUserWriterWithKey = 0x02;

bool isGroupAddress(Locator_t const& l) {
    return l.address[12] == 239;
}

// A reader is covered by a removal of `remote`: that reader, or any reader of that participant.
bool covers(GUID_t const& remote, GUID_t const& reader) {
    return prefixEq(remote.guidPrefix, reader.guidPrefix) &&
           (remote.entityId == _ENTITYID_PARTICIPANT || remote.entityId == reader.entityId);
}

}  // namespace

StatelessWriter::StatelessWriter(Participant* participant, EndpointConfig const* config,
                                 vexa::dds::PublicationBuiltinTopicData const* data,
                                 int32_t transportPriority)
    : WriterImpl(participant, config, data, transportPriority),
      m_scheduler(schedulerOf(participant)),
      m_composer(participant->getComposer()),
      m_resendPeriod(nonNegative(participant->getConfig().resendPeriod())),
      m_multicastingMode(participant->getConfig().userMulticastingMode()),
      m_userMulticastPort(participant->getConfig().userMulticastPort()) {
    // It receives nothing, so it registers no receive locator (and unregisters none: the
    // participant's sockets are shared by its endpoints).
    m_protocolKind = PROTOCOL_STATELESS;
    EntityId_t const& id = m_guid.entityId;
    char name[32];
    // Host-wide index 7 with key bytes 00 01 02 and kind 02 gives "P00700010202". snprintf cuts
    // the text at the buffer size rather than writing past it.
    std::snprintf(name, sizeof name, "P%03d%02x%02x%02x%02x",
                  participant->getConfig().hostWideIndex(), id.entityKey[0], id.entityKey[1],
                  id.entityKey[2], id.entityKind);
    m_logName = name;
    if (isUserWriter()) {
        logger().logMessage("StatelessWriter::StatelessWriter", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CREATED, m_logName.c_str(),
                            unsigned{entityIdToU32(id)});
    }
}

StatelessWriter::~StatelessWriter() {
    if (m_active) {
        stop();
    }
    // The worker is gone: the queues give their loans back before the history goes.
    Locators gone;
    {
        Lock lock(m_locatorMutex);
        gone.swap(m_locators);
    }
}

// Does nothing for a writer that is not best effort, for one whose task already exists, or after
// stop(). Without a task m_taskId stays 0, which makes wake() do nothing and stop() skip its
// flush.
void StatelessWriter::start() {
    if (getReliabilityLevel() != RELIABILITY_BEST_EFFORT || m_taskId != 0 || !m_active) {
        return;
    }
    // The factor 1000 turns the configured period into the scheduler's microseconds, so 100
    // becomes 100000. The value is widened to 64 bits before multiplying, and a period of 0 is
    // raised to the scheduler's minimum.
    const uint64_t period =
        std::max<uint64_t>(uint64_t{m_resendPeriod} * 1000, RTPSTaskScheduler::MIN_PERIOD_MKS);
    m_taskId =
        m_scheduler->addTask(TASK_STATELESS_BEST_EFFORT, taskObject(), nullptr, 0, 0, period, true);
}

// The order matters. Clearing m_active first turns new calls away, and the two waits let a worker
// run or matching update already under way finish. Only then are the queues flushed and the task
// removed. The exchange lets just one caller see true, so a repeated stop() does not flush again.
void StatelessWriter::stop() {
    const bool wasActive = m_active.exchange(false);
    m_workerBusy.waitIdle();
    m_removalBusy.waitIdle();
    if (wasActive && m_taskId != 0) {
        sendQueued(false);  // what was written before the stop: the task runs no more
    }
    // Waits for a run still in progress.
    m_scheduler->removeTask(taskObject());
    m_taskId = 0;
    WriterImpl::stop();
}

void StatelessWriter::wake() {
    if (m_taskId != 0) {
        m_scheduler->wakeTask(m_taskId);
    }
}

// The returned pointer stays owned by m_locators and is good only while m_locatorMutex is held,
// which the callers see to. Null means that no entry has this address.
ReaderLocator* StatelessWriter::findLocator(Locator_t const& locator) {
    for (auto& l : m_locators) {
        if (l->getLocator() == locator) {
            return l.get();
        }
    }
    return nullptr;
}

// Moves the entry out of the list instead of destroying it. Callers keep it in a variable declared
// outside their lock scope, so the ReaderLocator is destroyed after the locks are released.
// Returns null when nothing matches.
std::unique_ptr<ReaderLocator> StatelessWriter::takeLocator(Locator_t const& locator) {
    auto it = std::find_if(m_locators.begin(), m_locators.end(),
                           [&](auto const& l) { return l->getLocator() == locator; });
    if (it == m_locators.end()) {
        return nullptr;
    }
    std::unique_ptr<ReaderLocator> taken = std::move(*it);
    m_locators.erase(it);
    return taken;
}

// Appends without looking for duplicates, so callers search first. They also hold the upload mutex
// and m_locatorMutex: addChange stores and queues under the same pair, so a concurrent write is
// either in the history copy taken here or queued afterwards, not both and not neither. Returns
// null, with the list unchanged, when the writer is stopped or no socket can be had.
ReaderLocator* StatelessWriter::addLocator(Locator_t const& locator, bool multicast) {
    if (!m_active) {
        return nullptr;
    }
    RTPSOutSocket* socket = nullptr;
    try {
        Locator_t l = locator;
        socket = m_composer->getSocket(l);
    } catch (DDSIException const&) {
        socket = nullptr;
    }
    if (socket == nullptr) {
        logger().logMessage(
            kModuleLocator, vexalog::Logger::SEV_ERROR, vexares::RTPS_MSG_WRITER_NO_SOCKET,
            m_logName.c_str(), unsigned{locator.address[12]}, unsigned{locator.address[13]},
            unsigned{locator.address[14]}, unsigned{locator.address[15]}, unsigned{locator.port});
        return nullptr;
    }
    auto added = std::make_unique<ReaderLocator>(socket, multicast, &m_history);
    std::vector<CacheChange*> changes;
    // A late destination gets the backlog: with changes 1, 2 and 3 in the history and 2 withdrawn,
    // its queue starts with 1 and 3.
    m_history.getNotRemovalRequested(&changes);
    for (CacheChange* c : changes) {
        added->add_unsent_change(c);
    }
    if (added->hasUnsent()) {
        m_pending = true;
    }
    m_locators.push_back(std::move(added));
    return m_locators.back().get();
}

// Frees the history entries whose removal was requested and that no queue still needs. Both
// callers hold the upload mutex, so the history does not gain a change between the listing and the
// deletions.
void StatelessWriter::purgeWithdrawn() {
    std::vector<CacheChange*> withdrawn;
    m_history.getRemovalRequested(&withdrawn, 0);
    // Newest first; one still queued somewhere stays until it has been sent.
    for (auto it = withdrawn.rbegin(); it != withdrawn.rend(); ++it) {
        if (!m_history.check_change(*it)) {
            // The base version takes the change itself. This class's deleteChange takes a handle
            // and calls purgeWithdrawn in turn.
            WriterImpl::deleteChange(*it);
        }
    }
}

// Returns the handle of the stored change, or CHANGE_NOT_TAKEN when the writer is stopped or its
// history stays full. With no locators the change only enters the history, where addLocator can
// pick it up later.
int64_t StatelessWriter::addChange(SampleInfo* sample) {
    const bool user = isUserWriter();
    if (user) {
        logger().logMessage(kStatelessAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CHANGE_OFFERED, m_logName.c_str());
    }
    if (!m_active) {
        return CHANGE_NOT_TAKEN;
    }
    refuseOversized(sample);
    int64_t handle;
    CacheChange* change = nullptr;
    {
        std::lock_guard<std::recursive_mutex> upload(m_history.getUploadMutex());
        const size_t limit = getHistoryReserve();  // 0: no limit
        if (limit != 0 && m_history.size() >= limit) {
            if (user) {
                logger().logMessage(kStatelessAdd, vexalog::Logger::SEV_DEBUG_2,
                                    vexares::RTPS_MSG_WRITER_HISTORY_FULL, m_logName.c_str());
            }
            // A full history may hold withdrawn changes that have been sent since. With a limit of
            // 10 and 10 held, two such changes bring the size to 8 and the sample is taken; with
            // none to free it is refused.
            purgeWithdrawn();
            if (m_history.size() >= limit) {
                return CHANGE_NOT_TAKEN;
            }
        }
        handle = WriterImpl::addChange(sample, &change);
        Lock lock(m_locatorMutex);
        for (auto& l : m_locators) {
            l->add_unsent_change(change);
        }
    }
    // Raised only after the change is queued. sendQueued clears the flag before it reads the
    // queues, so a change added during a run causes another round instead of being missed.
    m_pending = true;
    wake();
    if (user) {
        SequenceNumber_t const sn = handleToSequence(handle);
        logger().logMessage(kStatelessAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_CHANGE_ADDED, m_logName.c_str(),
                            static_cast<unsigned>(sn.high), unsigned{sn.low});
    }
    return handle;
}

// Withdrawal is a request first: a change still waiting in a queue stays in the history, and a
// later deleteChange, or an addChange that meets a full history, frees it. The result tells
// whether the change was held on entry; a stopped writer answers true.
bool StatelessWriter::deleteChange(long handle) {
    if (!m_active) {
        return true;
    }
    const SequenceNumber_t sn = handleToSequence(handle);
    const bool user = isUserWriter();
    if (user) {
        logger().logMessage(kStatelessDelete, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CHANGE_WITHDRAWN, m_logName.c_str(),
                            static_cast<unsigned>(sn.high), unsigned{sn.low}, clockLow());
    }
    // Asked before the purge, which may delete the change and would turn the answer into false.
    const bool held = holdsChange(sn);
    size_t left;
    {
        std::lock_guard<std::recursive_mutex> upload(m_history.getUploadMutex());
        m_history.removalRequest(sn);
        purgeWithdrawn();
        left = m_history.size();
    }
    if (user) {
        logger().logMessage(kStatelessDelete, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CHANGES_LEFT, m_logName.c_str(),
                            unsigned{sn.low}, static_cast<unsigned>(left));
    }
    return held;
}

void StatelessWriter::assertLiveliness() {
    if (!m_active) {
        return;
    }
    m_written = true;
    HeartbeatData hb;
    hb.readerId = _ENTITYID_UNKNOWN;
    hb.writerGUID = m_guid;
    // The final flag tells readers that no ACKNACK is required; this writer registers no receive
    // locator on which one could arrive.
    hb.finalFlag = true;
    hb.livelinessFlag = true;
    hb.firstSN = m_history.getSeqNumMin();
    hb.lastSN = m_history.getSeqNumMax();
    hb.count = 0;
    Lock lock(m_locatorMutex);
    for (auto& l : m_locators) {
        m_composer->sendHEARTBEAT(l->getSocket(), &hb, kLivelinessPriority);
    }
}

// The callback runs with m_locatorMutex held, so the list cannot change under it, but a slow
// callback holds up writes and the worker.
void StatelessWriter::forEachDestination(std::function<void(RTPSOutSocket*)> const& send) {
    Lock lock(m_locatorMutex);
    for (auto& l : m_locators) {
        send(l->getSocket());
    }
}

void StatelessWriter::bestEffortTask(void* object, void*, uint64_t, uint64_t) {
    // A cast from void* is not checked, so the object handed to the scheduler must be a
    // StatelessWriter pointer.
    static_cast<StatelessWriter*>(object)->bestEffortWorker();
}

void StatelessWriter::bestEffortWorker() {
    // Marked busy before m_active is read. Either this run sees the cleared flag and leaves, or
    // stop() sees it busy and waits.
    BusyScope busy(m_workerBusy);
    if (!m_active) {
        return;
    }
    sendQueued(true);
}

// Sends in rounds, one change per locator each time, so a long queue does not hold back the other
// destinations. If A has two changes and B one, the first round sends one to each and raises
// m_pending again for A; the second sends A's last and the loop ends. The worker passes true to
// break off once the writer stops; stop() passes false because m_active is already cleared by
// then.
void StatelessWriter::sendQueued(bool whileActive) {
    Lock lock(m_locatorMutex);
    const bool writerMulticast = hasMulticastLocators();
    if (writerMulticast) {
        m_history.resetMulticasted();
    }
    const bool keyed = m_guid.entityId.entityKind == kUserWriterWithKey;
    const bool user = isUserWriter();
    while ((m_active || !whileActive) && m_pending.exchange(false)) {
        for (auto& l : m_locators) {
            CacheChange* c = l->next_unsent_change();
            if (c == nullptr) {
                continue;
            }
            // When the writer has multicast locators, one send to a multicast destination serves
            // the others, so a change already marked is skipped there. Unicast destinations are
            // sent to regardless of the mark.
            if (!(writerMulticast && l->isMulticast() && c->multicasted)) {
                ChangeForReader entry(c, c->sampleInfo.sequenceNumber, UNDERWAY);
                if (keyed) {
                    m_composer->sendKeyData(l->getSocket(), _ENTITYID_UNKNOWN, &entry,
                                            m_transportPriority);
                } else {
                    m_composer->sendData(l->getSocket(), _ENTITYID_UNKNOWN, &entry,
                                         m_transportPriority, nullptr);
                }
                if (user) {
                    const bool group = isGroupAddress(l->getLocator());
                    char const* how =
                        keyed ? (group ? "KEY + DATA (multicast)" : "KEY + DATA (unicast)")
                              : (group ? "DATA (multicast)" : "DATA (unicast)");
                    SequenceNumber_t const& sn = c->sampleInfo.sequenceNumber;
                    logger().logMessage(kModuleWorker, vexalog::Logger::SEV_DEBUG_2,
                                        vexares::RTPS_MSG_DATA_SENT, m_logName.c_str(), how,
                                        static_cast<unsigned>(sn.high), unsigned{sn.low}, 0u,
                                        clockLow());
                }
                if (l->isMulticast()) {
                    c->multicasted = true;
                }
            }
            // Done for skipped changes too: each change taken from a queue has to be given back,
            // or purgeWithdrawn would go on treating it as in use.
            m_history.free_change(c);
            if (l->hasUnsent()) {
                m_pending = true;
            }
        }
    }
}

// Adds the destination unless it is already listed, and may move the writer to a multicast group.
// True means only that the writer was active: it is also returned for a known locator or one
// without a socket.
bool StatelessWriter::reader_locator_add(Locator_t const& locator, bool multicast) {
    if (!m_active) {
        return false;
    }
    if (isUserWriter()) {
        logger().logMessage(kModuleLocator, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_MATCHING, m_logName.c_str());
    }
    bool takeGroup = false;
    size_t count;
    {
        std::lock_guard<std::recursive_mutex> upload(m_history.getUploadMutex());
        Lock lock(m_locatorMutex);
        if (findLocator(locator) == nullptr) {
            const size_t before = m_locators.size();
            // addLocator must stay first in this chain, since && would otherwise skip the adding
            // itself. The group is taken when the second locator arrives: before is 0 for the
            // first, 1 for the second and 2 for the third, so only the second qualifies, and only
            // in per-writer mode with no group yet.
            takeGroup = addLocator(locator, multicast) != nullptr && before == 1 &&
                        m_multicastingMode == Config::MULTICASTING_PER_WRITER &&
                        !hasMulticastLocators();
        }
        count = m_locators.size();
    }
    wake();
    if (takeGroup) {
        // Runs after both locks are released, since it calls into the router and the participant.
        // Without a router or a free group address the writer keeps its present destinations.
        RTPSRouter* router = m_participant->getRouter();
        std::optional<std::string> address;
        if (router != nullptr) {
            address = router->getGroupAddress();
        }
        if (address) {
            Locator_t group{LOCATOR_KIND_UDPv4, m_userMulticastPort, {}};
            strToLoc(&group, address->c_str());
            addMulticastLocator(group);
            logger().logMessage(kModuleGroup, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_WRITER_GROUP, m_logName.c_str(),
                                unsigned{group.address[12]}, unsigned{group.address[13]},
                                unsigned{group.address[14]}, unsigned{group.address[15]});
            // The group was added after the writer was first described, so the participant is told
            // again.
            reannounce();
        }
    }
    if (isUserWriter()) {
        logger().logMessage(kModuleLocator, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_MATCHED, m_logName.c_str(),
                            unsigned{locator.port}, static_cast<unsigned>(count));
    }
    return true;
}

void StatelessWriter::reannounce() {
    RTPS_AdditionalTopicData extra;
    extra.timestamp = getTimestamp();
    extra.transportPriority = m_transportPriority;
    m_participant->modifyWriter(this, extra, false);
}

// Changes still queued for this destination are dropped with it, unsent. An unknown address is
// ignored.
void StatelessWriter::reader_locator_remove(Locator_t const* locator) {
    if (!m_active || locator == nullptr) {
        return;
    }
    std::unique_ptr<ReaderLocator> gone;
    {
        Lock lock(m_locatorMutex);
        gone = takeLocator(*locator);
    }
}

// Both steps happen under one hold of the locks, so a write cannot fall between them and find
// neither address. The old queue is not carried over: the new locator, added as multicast, starts
// from the history and may repeat changes already sent to the old address. An existing entry for
// the new address is kept.
bool StatelessWriter::reader_locator_replace(Locator_t const& old, Locator_t const& fresh) {
    if (!m_active) {
        return false;
    }
    std::unique_ptr<ReaderLocator> gone;
    {
        std::lock_guard<std::recursive_mutex> upload(m_history.getUploadMutex());
        Lock lock(m_locatorMutex);
        gone = takeLocator(old);
        if (findLocator(fresh) == nullptr) {
            addLocator(fresh, true);
        }
    }
    wake();
    return true;
}

// Takes the full set of matched readers, not a difference: locators that no reader in it names are
// dropped, so an empty set clears the list. With A and B listed and readers naming B and C, B is
// marked, C is added and marked, and A goes. Null entries are skipped.
void StatelessWriter::checkMatchedReaders(std::vector<ReaderProxyInfo*> readers) {
    BusyScope busy(m_removalBusy);
    if (!m_active) {
        return;
    }
    Locators gone;
    {
        std::lock_guard<std::recursive_mutex> upload(m_history.getUploadMutex());
        Lock lock(m_locatorMutex);
        for (ReaderProxyInfo* r : readers) {
            if (r == nullptr) {
                continue;
            }
            Locator_t const* unicast =
                r->unicastLocatorList.empty() ? nullptr : &r->unicastLocatorList.front();
            Locator_t const* group =
                r->multicastLocatorList.empty() ? nullptr : &r->multicastLocatorList.front();
            // Only the first locator of each list counts. An existing unicast entry is preferred
            // to an existing group entry, but when neither exists the group is the one added.
            ReaderLocator* l = unicast != nullptr ? findLocator(*unicast) : nullptr;
            if (l == nullptr && group != nullptr) {
                l = findLocator(*group);
            }
            if (l == nullptr && (group != nullptr || unicast != nullptr)) {
                // A reader that names no destination cannot be reached: skipped.
                l = group != nullptr ? addLocator(*group, true) : addLocator(*unicast, false);
            }
            if (l != nullptr) {
                l->matched = true;
            }
        }
        // Marks are cleared on the survivors so that the next call starts afresh.
        for (auto it = m_locators.begin(); it != m_locators.end();) {
            if ((*it)->matched) {
                (*it)->matched = false;
                ++it;
            } else {
                gone.push_back(std::move(*it));
                it = m_locators.erase(it);
            }
        }
    }
    wake();
}

// The argument is not used: the whole match is worked out again from the writer's own description.
// That description is copied so that the configuration can be given back before the participant is
// called.
void StatelessWriter::checkMatchedReader(DiscoveredReaderData const*) {
    BusyScope busy(m_removalBusy);
    vexa::dds::PublicationBuiltinTopicData const* own = takeDCPSConfig();
    if (own == nullptr) {
        return;  // stopped
    }
    vexa::dds::PublicationBuiltinTopicData const description = *own;
    freeDCPSConfig();
    std::vector<ReaderProxyInfo> readers;
    m_participant->getMatchedRemoteReaders(description, readers);
    std::vector<ReaderProxyInfo*> pointers;
    // Pointers are taken only once the vector is complete, as growing it could move its elements.
    // They stay valid because readers outlives the call below.
    for (ReaderProxyInfo& r : readers) {
        pointers.push_back(&r);
    }
    checkMatchedReaders(pointers);
}

// Accepts the GUID of one reader or of a whole participant. If readers R1 and R2 share a locator,
// removing R1 keeps it because R2 still uses it, while removing their participant covers both and
// lets the locator go.
void StatelessWriter::removeMatchedReaders(GUID_t remote) {
    BusyScope busy(m_removalBusy);
    vexa::dds::PublicationBuiltinTopicData const* own = takeDCPSConfig();
    if (own == nullptr) {
        return;  // stopped
    }
    vexa::dds::PublicationBuiltinTopicData const description = *own;
    freeDCPSConfig();
    std::vector<Locator_t> lost;
    m_participant->getReaderLocators(remote, lost);
    if (lost.empty()) {
        return;
    }
    // Readers of one participant share its locators: what another matched reader still uses
    // stays.
    std::vector<ReaderProxyInfo> matched;
    m_participant->getMatchedRemoteReaders(description, matched);
    for (Locator_t const& l : lost) {
        const bool used = std::any_of(matched.begin(), matched.end(), [&](auto const& r) {
            // Covered readers do not count as users even if the participant still lists them as
            // matched.
            return !covers(remote, r.remoteReaderGuid) &&
                   std::find(r.unicastLocatorList.begin(), r.unicastLocatorList.end(), l) !=
                       r.unicastLocatorList.end();
        });
        if (!used) {
            reader_locator_remove(&l);
        }
    }
}

size_t StatelessWriter::locatorCount() {
    Lock lock(m_locatorMutex);
    return m_locators.size();
}

}  // namespace RTPS
