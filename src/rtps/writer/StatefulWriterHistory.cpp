// The history and its room: storing a change and entering it in every proxy, waiting for room
// while the history is full, withdrawing changes, and removing them once every reader has them.
//
// Entering a change in the proxies and every removal from the history run under the
// matched-readers mutex; the history's own mutexes come after it. Removal under that mutex is
// what keeps a listed change alive without a loan, and lets no proxy load a change meanwhile.
//
// A writing thread never waits for the matched-readers mutex while another thread holds it (a
// pass, an answer, an ACKNACK): it leaves the change it stored in the stored-changes list
// (m_stored, its own leaf mutex, taken under the matched-readers mutex or alone) and the task's
// pass sends it; whoever takes the matched-readers mutex next enters the listed changes in every
// proxy before anything else (MatchedLock), so a holder never sees a change in the history that a
// proxy lacks, save one stored after it took the mutex (as before, while store waited for it). A
// deletion from the writing thread that finds the mutex taken leaves the change marked and the
// task due to free it, if a later write, an acknowledgement or a full history has not done so
// by then.
//
// A writer waiting for room waits on the acknowledgement mutex (a leaf), never holding the
// matched-readers mutex; acknowledgements, removed readers and stop wake it
// (notifyAcknowledged).

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsHotTls.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/writer/ChangeHandle.h"
#include "rtps/writer/StatefulWriterTrace.h"
#include "rtps/writer/WriterSetup.h"

namespace RTPS {

using writertrace::mksSince;
using writertrace::tracesSamples;

namespace {

constexpr char kStatefulAdd[] = "StatefulWriter::addChange";
constexpr char kStatefulDelete[] = "StatefulWriter::deleteChange";
// Withdrawn changes looked at together when a full history makes room.
constexpr unsigned long kRoomBatch = 32;
// What the writing thread (after its send) or the task frees of what an ACKNACK left, per turn.
constexpr unsigned long kReleaseBatch = 32;

}  // namespace

void StatefulWriter::notifyAcknowledged() {
    bool sleepers = false;
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        m_ackWake.bump();
        sleepers = m_ackSleepers != 0;
    }
    if (sleepers) {
        m_ackWake.wakeAll();
    }
}

std::unique_lock<std::recursive_mutex> StatefulWriter::tryMatched() {
    std::unique_lock<std::recursive_mutex> lock(m_matchedMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        enterStored();
    }
    return lock;
}

void StatefulWriter::enter(CacheChange* change) {
    if (m_absent.anyUnreached()) {
        m_allDelivered = false;
    }
    // Every proxy's loan in one hold of the history's mutex, not one a reader: a proxy that
    // already has the change gives its loan back.
    m_history.lend(change, static_cast<uint32_t>(m_matched.size()));
    for (auto& p : m_matched) {
        const bool push = pushesTo(*p);
        if (p->addChange(&m_history, change, push ? UNSENT : UNACKNOWLEDGED, true, true) !=
            nullptr) {
            if (p->isReliable()) {
                m_allDelivered = false;  // a best-effort reader never acknowledges
            }
            if (push) {
                m_unsentPending = true;
            }
        } else {
            m_history.free_change(change);
        }
    }
}

void StatefulWriter::enterStored() {
    m_stored.enterAll([this](CacheChange* c) { enter(c); });
}

bool StatefulWriter::removeIfDelivered(SequenceNumber_t const& sn) {
    Lock lock(*this);
    return removeIfDeliveredLocked(sn);
}

bool StatefulWriter::deliveredLocked(SequenceNumber_t const& sn) {
    if (!checkDeliveredLocked(sn)) {
        return false;
    }
    // A best-effort reader acknowledges nothing, but it is to get what was written: the change
    // stays until it has gone out to it (its entry then counts as acknowledged).
    for (auto& p : m_matched) {
        if (!p->isReliable() && !p->checkAcknowledged(sn)) {
            m_bestEffortOwed = true;
            return false;
        }
    }
    return true;
}

bool StatefulWriter::removeIfDeliveredLocked(SequenceNumber_t const& sn) {
    if (!deliveredLocked(sn)) {
        return false;
    }
    takeOutLocked(&sn, 1);
    return true;
}

void StatefulWriter::takeOutLocked(SequenceNumber_t const* numbers, size_t count) {
    // The entries hand their loans over, and the history ends them as it takes the changes
    // out: one hold of each proxy's mutex and one of the history's for all of them.
    VEXA_HOT_TLS thread_local std::vector<CacheChange*> loaned;
    loaned.clear();
    for (auto& p : m_matched) {
        p->removeChanges(numbers, count, &m_history, loaned);
    }
    m_history.removeEndingLoans(numbers, count, loaned);
}

bool StatefulWriter::releaseDelivered(unsigned long max) {
    // Withdrawn changes come in number order and every reader acknowledges a prefix of them:
    // the first one still owed ends the walk. The first batch is short and each next one
    // longer: listing a change costs a miss on it, and behind a slow reader the first is mostly
    // owed.
    constexpr unsigned long kFirstBatch = 4;
    constexpr unsigned long kBatch = 64;
    VEXA_HOT_TLS thread_local std::vector<SequenceNumber_t> numbers;
    unsigned long freed = 0;
    for (unsigned long batch = kFirstBatch;; batch = std::min(2 * batch, kBatch)) {
        const unsigned long want = max == 0 ? batch : std::min(batch, max - freed);
        m_history.getRemovalRequested(numbers, want);
        size_t delivered = 0;
        if (!numbers.empty()) {
            // Once per batch, which is short: writing threads never wait for it. The batch's
            // delivered prefix leaves at once.
            Lock lock(*this);
            while (delivered < numbers.size() && deliveredLocked(numbers[delivered])) {
                ++delivered;
            }
            if (delivered != 0) {
                takeOutLocked(numbers.data(), delivered);
            }
        }
        if (delivered < numbers.size()) {
            return false;
        }
        freed += numbers.size();
        if (numbers.size() < want) {
            return false;
        }
        if (max != 0 && freed >= max) {
            return true;
        }
    }
}

void StatefulWriter::releaseLeftOver() {
    // A plain read first: on nearly every write there is nothing to free.
    if (!m_releasePending.load(std::memory_order_relaxed) || !m_releasePending.exchange(false)) {
        return;
    }
    const size_t before = m_history.ownedCount();
    if (releaseDelivered(kReleaseBatch)) {
        m_releasePending = true;
    }
    // Nothing but a send may have made this room (best-effort readers): a writer waiting for it
    // hears of it here.
    if (m_history.ownedCount() < before) {
        notifyAcknowledged();
    }
}

bool StatefulWriter::hasRoom() {
    const size_t limit = getHistoryReserve();  // 0: no limit
    // Changes taken out but still loaned hold their memory too. The bytes bound what runs
    // ahead of the slowest reader when samples are large: a sample limit alone let a writer
    // of 1 MiB samples run a gigabyte ahead, overrun the reader's socket and repair the loss.
    return (limit == 0 || m_history.ownedCount() < limit) &&
           m_history.releasedBytes() < kAheadBytes;
}

bool StatefulWriter::makeRoom(std::chrono::steady_clock::time_point since, uint64_t waitMks,
                              bool firstPass) {
    if (hasRoom()) {
        return true;
    }
    const bool user = isUserWriter();
    if (user && firstPass) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_FULL_WAIT, m_logName.c_str(),
                            static_cast<unsigned long long>(waitMks));
    }
    // Changes the core withdrew may go once every reader has acknowledged them. Readers
    // acknowledge in order, so the oldest go first and the first one still unacknowledged
    // ends the pass: its cost follows what leaves, not the history's length.
    VEXA_HOT_TLS thread_local std::vector<SequenceNumber_t> numbers;
    size_t looked = 0;
    for (bool sent = false;;) {
        m_history.getRemovalRequested(numbers, kRoomBatch);
        looked += numbers.size();
        size_t removed = 0;
        while (removed < numbers.size() && removeIfDelivered(numbers[removed])) {
            ++removed;
        }
        if (removed < numbers.size() && user) {
            logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_WRITER_CHANGE_KEPT, m_logName.c_str(),
                                unsigned{numbers[removed].low});
        }
        if (removed < numbers.size() && !sent && m_bestEffortOwed.load()) {
            // Held only for a best-effort reader it has not gone out to yet (a stream's batch):
            // it goes now, and then makes room.
            sent = true;
            sendFromWriter();
            continue;
        }
        if (removed == 0 || removed < numbers.size() || hasRoom()) {
            break;
        }
    }
    if (user) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_REMOVAL_PASS, m_logName.c_str(),
                            static_cast<unsigned>(looked));
    }
    const size_t held = m_history.ownedCount();
    if (user) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_REMOVAL_DONE, m_logName.c_str(),
                            static_cast<unsigned>(held),
                            static_cast<unsigned long long>(mksSince(since)));
    }
    return hasRoom();
}

bool StatefulWriter::waitForRoom(std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t waitMks =
        deadline == std::chrono::steady_clock::time_point::max()
            ? UINT64_MAX
            : (deadline > now
                   ? static_cast<uint64_t>(
                         std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)
                             .count())
                   : 0);
    return waitForRoomSince(deadline, now, waitMks);
}

bool StatefulWriter::waitForRoomSince(std::chrono::steady_clock::time_point deadline,
                                      std::chrono::steady_clock::time_point since,
                                      uint64_t waitMks) {
    // Only a stream's batch cares how long the writing thread was away.
    const bool batches = m_taskId != 0 && m_pushMode && isUserWriter();
    const uint64_t waitStartMks = batches ? m_scheduler->clock().nowMks() : 0;
    for (bool first = true;; first = false) {
        uint32_t generation;
        {
            std::lock_guard<std::mutex> lock(m_ackMutex);
            generation = m_ackWake.value();
        }
        if (makeRoom(since, waitMks, first)) {
            if (batches && !first) {
                m_batch.waitedForRoom(waitStartMks, m_scheduler->clock().nowMks());
            }
            return true;
        }
        // The readers are told at once that the writer waits for their acknowledgements, and
        // again after each wake-up: only an acknowledgement of something new wakes it, so a
        // full reader's answers bring no more HEARTBEATs than the pace.
        if (!m_heartbeatWanted.exchange(true) && m_taskId != 0) {
            m_scheduler->wakeTask(m_taskId);
        }
        bool const forever = deadline == std::chrono::steady_clock::time_point::max();
        std::unique_lock<std::mutex> lock(m_ackMutex);
        while (m_ackWake.value() == generation && m_active) {
            if (!forever && std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            ++m_ackSleepers;
            m_ackWake.sleep(lock, deadline);
            --m_ackSleepers;
        }
        if (!m_active) {
            return false;
        }
    }
}

int64_t StatefulWriter::notTaken() {
    if (isUserWriter()) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_CHANGE_NOT_TAKEN, m_logName.c_str(), 0u, 0xFFFFFFFFu);
    }
    return CHANGE_NOT_TAKEN;
}

int64_t StatefulWriter::addNow(SampleInfo* sample) {
    m_written = true;
    if (sample == nullptr) {
        throw BAD_PARAMETERS("Неверные данные сэмпла");
    }
    refuseOversized(sample);
    // Nearly every write finds room: the clock is read only for a full history's trace.
    if (!hasRoom() && !makeRoom(std::chrono::steady_clock::now(), 0, true)) {
        return notTaken();
    }
    return store(sample);
}

int64_t StatefulWriter::addChange(SampleInfo* sample) {
    using Clock = std::chrono::steady_clock;
    m_written = true;
    if (sample == nullptr) {
        throw BAD_PARAMETERS("Неверные данные сэмпла");
    }
    refuseOversized(sample);
    // A history with room needs no deadline, no clock read and no look at the acknowledgements.
    if (hasRoom()) {
        return store(sample);
    }
    const Clock::time_point t0 = Clock::now();
    const vexa::dds::Duration_t blocking = getReliabilityQosPolicy().max_blocking_time;
    const Clock::time_point deadline =
        blocking == vexa::dds::DURATION_INFINITE
            ? Clock::time_point::max()
            : t0 + std::chrono::microseconds(blocking.sec < 0 ? 0
                                                              : int64_t{blocking.sec} * 1000000 +
                                                                    blocking.nanosec / 1000);
    const uint64_t waitMks =
        deadline == Clock::time_point::max()
            ? UINT64_MAX
            : static_cast<uint64_t>(
                  std::chrono::duration_cast<std::chrono::microseconds>(deadline - t0).count());
    if (!waitForRoomSince(deadline, t0, waitMks)) {
        return notTaken();
    }
    return store(sample);
}

int64_t StatefulWriter::store(SampleInfo* sample) {
    // Where a fan-out's stream is told apart from lone writes, it is by the time between writes,
    // not the writer's own work for each.
    const bool fanOut = m_taskId != 0 && m_fanOut.load(std::memory_order_relaxed);
    const uint64_t begun = fanOut ? m_scheduler->clock().nowMks() : 0;
    const bool user = isUserWriter() && tracesSamples();
    if (user) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_STORING, m_logName.c_str());
    }
    CacheChange* change = nullptr;
    const int64_t handle = WriterImpl::addChange(sample, &change);
    if (!m_active) {
        return handle;  // stopped: its last pass does not wait for writes that go on
    }
    const SequenceNumber_t sn = change->sampleInfo.sequenceNumber;
    if (std::unique_lock<std::recursive_mutex> lock = tryMatched()) {
        enter(change);
    } else {
        // Held elsewhere: the next holder enters it; a pass under way looks once more.
        m_stored.add(change);
        m_unsentPending = true;
    }
    if (m_taskId != 0) {
        sendOrBatch(begun);
    }
    // After the send, so the change is on its way first; left to the task while the mutex is
    // taken.
    if (m_releasePending.load(std::memory_order_relaxed)) {
        if (std::unique_lock<std::recursive_mutex> lock = tryMatched()) {
            releaseLeftOver();
        }
    }
    if (user) {
        logger().logMessage(kStatefulAdd, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_CHANGE_ADDED, m_logName.c_str(),
                            static_cast<unsigned>(sn.high), unsigned{sn.low});
    }
    if (fanOut) {
        m_batch.returned(m_scheduler->clock().nowMks());
    }
    return handle;
}

bool StatefulWriter::deleteChange(long handle) {
    const SequenceNumber_t sn = handleToSequence(handle);
    if (handle == 0 || sn.high < 0) {
        throw BAD_PARAMETERS("Неверный порядковый номер сэмпла");
    }
    const bool user = isUserWriter() && tracesSamples();
    if (user) {
        logger().logMessage(kStatefulDelete, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_CHANGE_WITHDRAWN, m_logName.c_str(),
                            static_cast<unsigned>(sn.high), unsigned{sn.low}, clockLow());
    }
    // One look-up marks it and says whether it is held; a few of the earlier withdrawn changes
    // that waited for acknowledgements come with it. The list keeps its room from one write to
    // the next.
    VEXA_HOT_TLS thread_local std::vector<SequenceNumber_t> numbers;
    const bool held = m_history.removalRequest(sn, numbers, 3);
    if (user) {
        logger().logMessage(kStatefulDelete, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_REMOVAL_ASKED, m_logName.c_str(),
                            static_cast<unsigned>(sn.high), unsigned{sn.low}, clockLow());
    }
    SequenceNumber_t last = sn;
    // Not while another thread holds the matched-readers mutex: the change stays marked.
    if (std::unique_lock<std::recursive_mutex> lock = tryMatched()) {
        if (removeIfDeliveredLocked(sn) && user) {
            logger().logMessage(kStatefulDelete, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_WRITER_CHANGE_REMOVED, m_logName.c_str());
        }
        for (SequenceNumber_t const& n : numbers) {
            if (n != sn) {
                removeIfDeliveredLocked(n);
                last = n;
            }
        }
    } else if (!m_releasePending.exchange(true) && m_taskId != 0) {
        // Left marked: a later write or acknowledgement frees it, else the task, so that it
        // does not outlast a stream that stops here.
        m_scheduler->runWithin(m_taskId, kReleaseDelayMks);
    }
    if (user) {
        logger().logMessage(kStatefulDelete, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_DELETION_DONE, m_logName.c_str(),
                            static_cast<unsigned>(last.high), unsigned{last.low}, clockLow());
    }
    return held;
}

bool StatefulWriter::dropChange(long handle) {
    const SequenceNumber_t sn = handleToSequence(handle);
    if (handle == 0 || sn.high < 0) {
        throw BAD_PARAMETERS("Неверный порядковый номер сэмпла");
    }
    const bool held = withdrawChange(sn);
    // A writer waiting for room may take it now.
    notifyAcknowledged();
    return held;
}

bool StatefulWriter::withdrawChange(SequenceNumber_t const& sn) {
    // Under the matched-readers mutex, so that no proxy loads the change meanwhile and keeps a
    // loan on it after it has gone.
    Lock lock(*this);
    const bool held = m_history.removalRequest(sn);
    takeOutLocked(&sn, 1);
    return held;
}

}  // namespace RTPS
