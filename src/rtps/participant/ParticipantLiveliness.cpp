// The participant's liveliness announcements: tasks 10 (automatic) and 11 (manual by
// participant) write a participant message every half of the shortest lease of their kind.

#include "rtps/participant/ParticipantImpl.h"
#include "rtps/sched/RTPSTaskScheduler.h"

namespace RTPS {

namespace {

// Finds the shortest usable lease of each liveliness kind among the local writers and keeps one
// periodic scheduler task per kind in step with it. checkLivelinessPeriod gathers the leases and
// updateLivelinessTask adds, retimes or removes the task under m_livelinessMutex. The two workers
// share livelinessPass, which looks at the writers again and replaces the previous message of its
// kind with a new one.
vexa::dds::Duration_t halfLease(vexa::dds::Duration_t d) {
    // The odd second lost by the division returns as half a second: 3 s 500000000 ns gives 1 s
    // 750000000 ns. The nanoseconds stay below one second, at most 499999999 + 500000000.
    uint32_t const odd = static_cast<uint32_t>(d.sec % 2);
    return vexa::dds::Duration_t{d.sec / 2, d.nanosec / 2 + odd * 500000000u};
}

uint64_t toMks(vexa::dds::Duration_t d) {
    // Widened before multiplying, since a 32-bit product would wrap from 4295 s on. A rest below a
    // microsecond is dropped.
    return uint64_t(d.sec) * 1000000u + d.nanosec / 1000u;
}

bool isFinitePositive(vexa::dds::Duration_t d) {
    return d != vexa::dds::DURATION_INFINITE && d > vexa::dds::DURATION_ZERO;
}

}  // namespace

void ParticipantImpl::checkLivelinessPeriod() {
    // Infinite stands for "no writer needs this task" and stays so when none of the kind has a
    // finite, positive lease. With automatic leases of 10 s and 3 s, the 3 s one wins and the task
    // runs every 1500000 microseconds.
    vexa::dds::Duration_t automatic = vexa::dds::DURATION_INFINITE;
    vexa::dds::Duration_t manual = vexa::dds::DURATION_INFINITE;
    for (WriterHandle& writer : writerHandles()) {
        vexa::dds::LivelinessQosPolicy const policy = writer->getLivelinessQosPolicy();
        if (!isFinitePositive(policy.lease_duration)) {
            continue;
        }
        if (policy.kind == vexa::dds::AUTOMATIC_LIVELINESS_QOS) {
            automatic = std::min(automatic, policy.lease_duration);
        } else if (policy.kind == vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS) {
            manual = std::min(manual, policy.lease_duration);
        }
    }
    updateLivelinessTask(false, automatic);
    updateLivelinessTask(true, manual);
}

void ParticipantImpl::updateLivelinessTask(bool manual, vexa::dds::Duration_t const& lease) {
    std::lock_guard<std::mutex> lock(m_livelinessMutex);
    if (!m_scheduler) {
        return;
    }
    uint32_t& task = manual ? m_manualTask : m_automaticTask;
    vexa::dds::Duration_t& period = manual ? m_manualPeriod : m_automaticPeriod;
    if (lease == vexa::dds::DURATION_INFINITE) {
        if (task != 0) {
            m_scheduler->removeTask(task);
            task = 0;
            period = vexa::dds::DURATION_INFINITE;
        }
        return;
    }
    vexa::dds::Duration_t const wanted = halfLease(lease);
    // An unchanged period leaves the running task alone.
    if (task != 0 && wanted == period) {
        return;
    }
    if (task == 0) {
        task = m_scheduler->addTask(manual ? TASK_MANUAL_LIVELINESS : TASK_AUTOMATIC_LIVELINESS,
                                    this, nullptr, 0, 0, toMks(wanted), false);
    } else {
        m_scheduler->changeTask(task, nullptr, 0, toMks(wanted));
    }
    // Stored only once the scheduler call has returned: if that throws, the next call does not
    // take the new period as already set.
    period = wanted;
}

void ParticipantImpl::automaticLivelinessWorker() {
    livelinessPass(false);
}

void ParticipantImpl::manualByParticipantLivelinessWorker() {
    livelinessPass(true);
}

void ParticipantImpl::livelinessPass(bool manual) {
    bool wanted = false;
    for (WriterHandle& writer : writerHandles()) {
        vexa::dds::LivelinessQosPolicy const policy = writer->getLivelinessQosPolicy();
        if (!manual) {
            // One automatic writer is enough, whatever its lease, so the search stops here.
            if (policy.kind == vexa::dds::AUTOMATIC_LIVELINESS_QOS) {
                wanted = true;
                break;
            }
        } else if (policy.kind == vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS &&
                   writer->livelinessShown()) {
            // Only what a writer wrote or asserted during this period keeps it alive: a
            // writer that once wrote must not be asserted for ever after.
            wanted = true;
            // No break here: a flag left set on a further writer would count as a sign of life in
            // the next period.
            writer->clearLivelinessShown();
        }
    }
    WriterHandle messages = builtinWriter(BuiltinTopic::PARTICIPANT_MESSAGE);
    if (!wanted || !messages) {
        return;
    }
    // Each kind has its own handle, so an automatic message never withdraws a manual one.
    int64_t& handle = manual ? m_manualHandle : m_automaticHandle;
    if (handle != 0) {
        // The new message goes out even when the old one cannot be withdrawn.
        try {
            messages->deleteChange(handle);
            handle = 0;
        } catch (...) {
        }
    }
    handle = messages->addChange(manual ? &m_manualSample : &m_automaticSample);
}

}  // namespace RTPS
