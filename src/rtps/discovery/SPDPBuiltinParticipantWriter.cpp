/*
 * Keeps one packed announcement in the writer's history and sends it from a scheduler task.
 * addChange merges a sample into m_record, stores the packed result, drops what came before it and
 * asks for a burst; announceWorker later takes the stored change and sends it to each destination.
 * The two sides meet in the history and in m_burstAsked, so sending never needs the record mutex.
 * Wakes have an effect only between start and stop, while m_announceTask is not 0.
 */
#include "rtps/discovery/SPDPBuiltinParticipantWriter.h"

#include <algorithm>
#include <cstring>

#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/RecordEncoders.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/ParticipantImpl.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/writer/ChangeForReader.h"
#include "rtps/writer/ChangeHandle.h"

namespace RTPS {

// The inner max comes before the cast, since a negative period would turn into a huge unsigned
// one: -5 becomes 1 ms, so 1000 microseconds, which the outer max then raises to the scheduler's
// minimum if that is larger.
SPDPBuiltinParticipantWriter::SPDPBuiltinParticipantWriter(
    ParticipantImpl* participant, EndpointConfig const* config,
    vexa::dds::PublicationBuiltinTopicData const* description)
    : StatelessWriter(participant, config, description, TRANSPORT_PRIORITY),
      m_scheduler(participant->getScheduler()),
      m_composer(participant->getComposer()),
      m_periodMks(std::max<uint64_t>(
          uint64_t(std::max(participant->getConfig().spdpAnnouncePeriod(), 1)) * 1000,
          RTPSTaskScheduler::MIN_PERIOD_MKS)),
      m_record(participant->getOwnAnnouncement()) {
    // The changes pack the record through these.
    registerDiscoveryRecordOps();
}

// The task row holds a plain pointer to this object, so the row must be gone before the members
// are destroyed.
SPDPBuiltinParticipantWriter::~SPDPBuiltinParticipantWriter() {
    if (m_active) {
        stop();
    }
}

// A second start finds the task id set and adds no second row.
void SPDPBuiltinParticipantWriter::start() {
    if (!m_active || m_announceTask != 0) {
        return;
    }
    m_announceTask =
        m_scheduler->addTask(TASK_SPDP_BEST_EFFORT, this, nullptr, 0, 0, m_periodMks, false);
}

void SPDPBuiltinParticipantWriter::stop() {
    // The base removes every task row of this writer, waiting for a run in progress.
    StatelessWriter::stop();
    m_announceBusy.waitIdle();
    // Zero means no task to manualResend, which then wakes nothing.
    m_announceTask = 0;
}

int64_t SPDPBuiltinParticipantWriter::addChange(SampleInfo* sample) {
    if (!m_active) {
        return CHANGE_NOT_TAKEN;
    }
    m_written = true;
    // The exact size is required because the data pointer is cast to that type just below.
    if (sample == nullptr || sample->data == nullptr ||
        sample->length != sizeof(vexa::dds::ParticipantBuiltinTopicData)) {
        throw BAD_PARAMETERS("Неверные данные сэмпла");
    }
    auto const& given = *static_cast<vexa::dds::ParticipantBuiltinTopicData const*>(sample->data);
    int64_t handle;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        // The changes go into a copy first, so a record that turns out too large throws with
        // m_record untouched.
        SPDPdiscoveredParticipantData refreshed = m_record;
        refreshed.participant.key = given.key;
        refreshed.participant.user_data = given.user_data;
        if (!fitsOneData(packedSize(refreshed))) {
            throw BAD_PARAMETERS("Описание не помещается в одно сообщение DATA");
        }
        m_record = std::move(refreshed);

        // A new SampleInfo carries the caller's key hash, handle, flags and timestamp but points
        // at the whole record, not at the caller's topic data.
        SampleInfo s{};
        std::memcpy(s.keyHash, sample->keyHash, sizeof s.keyHash);
        s.instanceHandle = sample->instanceHandle;
        s.statusFlags = sample->statusFlags;
        s.sourceTimestamp = sample->sourceTimestamp;
        s.data = &m_record;
        s.length = sizeof m_record;
        // Packed now: the change sends its packed copy, never the record itself.
        handle = WriterImpl::addChange(&s);
        SequenceNumber_t const latest = handleToSequence(handle);
        // Drops everything older than the change just added: with 6 and 7 stored and 7 the latest,
        // 6 goes and the loop stops at 7.
        for (;;) {
            CacheChange* earliest = m_history.getEarliestChange();
            if (earliest == nullptr || !(earliest->sampleInfo.sequenceNumber < latest)) {
                break;
            }
            m_history.remove_change(earliest);
        }
    }
    m_history.removeGarbage(0);
    manualResend();
    return handle;
}

void SPDPBuiltinParticipantWriter::manualResend() {
    uint32_t const task = m_announceTask.load();
    if (m_active && task != 0) {
        // Raised before the wake, so the run it causes finds the request and starts a burst.
        m_burstAsked = true;
        m_scheduler->wakeTask(task);
    }
}

void SPDPBuiltinParticipantWriter::checkMatchedReaders(std::vector<ReaderProxyInfo*>) {}

void SPDPBuiltinParticipantWriter::checkMatchedReader(DiscoveredReaderData const*) {}

void SPDPBuiltinParticipantWriter::removeMatchedReaders(GUID_t) {}

void SPDPBuiltinParticipantWriter::announceTask(void* object, void*, uint64_t, uint64_t) {
    static_cast<SPDPBuiltinParticipantWriter*>(object)->announceWorker();
}

void SPDPBuiltinParticipantWriter::announceWorker() {
    // Given back on every way out, so stop never waits for a run that has ended.
    BusyScope busy(m_announceBusy);
    if (!m_active) {
        return;
    }
    // The earliest change is normally the only one. A run that falls between adding and dropping
    // may still get the older one; the wake at the end of addChange then brings the new one. The
    // change is handed back by free_change below.
    CacheChange* const latest = m_history.get_change(m_history.getEarliestChangeNum());
    if (latest == nullptr) {
        return;  // nothing announced yet
    }
    // Reading and clearing in one step merges several wakes into one burst, and a wake during a
    // burst starts the count and the delay afresh.
    if (m_burstAsked.exchange(false)) {
        m_burstLeft = BURST_REPEATS;
        m_burstDelayMks = BURST_FIRST_DELAY_MKS;
    }
    if (m_burstLeft > 0) {
        // Sets this task's next run; the period takes over after the last repeat.
        m_scheduler->runWithin(m_announceTask.load(), m_burstDelayMks);
        --m_burstLeft;
        m_burstDelayMks *= 2;
    }
    forEachDestination([&](RTPSOutSocket* socket) {
        ChangeForReader entry(latest, latest->sampleInfo.sequenceNumber, UNDERWAY);
        m_composer->sendKeyData(socket, _ENTITYID_UNKNOWN, &entry, m_transportPriority);
    });
    m_history.free_change(latest);
}

SPDPdiscoveredParticipantData SPDPBuiltinParticipantWriter::announced() {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_record;
}

}  // namespace RTPS
