// The remote writers of the topic: discovered, their QoS changed, lost and forgotten; their
// liveliness and the instances' deadlines checked, and instances disposed long enough removed.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include "common/res/DsMessages.h"
#include "ds/service/DSTimeService.h"
#include "ds/store/DSReaderShared.h"

namespace vexa::ds {

using dsreader::logReader;
using vexa::dds::Duration_t;
using vexa::dds::Time_t;

// Flags a writer that offers a longer deadline period or latency budget than this reader requests;
// equal values match. A requested deadline of 100 ms against an offered 200 ms is a mismatch.
uint32_t DSReader::timingFlags(const vexa::dds::DeadlineQosPolicy& d,
                               const vexa::dds::LatencyBudgetQosPolicy& l) const {
    return (d.period > m_qos.deadline.period || l.duration > m_qos.latency_budget.duration)
               ? DW_TIMING_MISMATCH
               : 0;
}

// Returns false for another topic or type and for a writer already known. An incompatible writer
// is still recorded and gives true, so that later QoS changes can find it.
bool DSReader::discoverDW(const vexa::ds::RemoteDW* rdw, const uint32_t prefix[3],
                          uint32_t entityId, const vexa::dds::PublicationBuiltinTopicData& pub) {
    // The engine matches only writers of the topic's type; a writer of another type under the
    // same name is not ours either.
    if (pub.topic_name != m_topicName || pub.type_name != m_subscriptionData.type_name ||
        findWriter(prefix, entityId) >= 0) {
        return false;
    }
    RemoteDW d;
    d.guid = makeGuid(prefix, entityId);
    d.domainRecord = rdw;
    // Strength counts only under exclusive ownership; otherwise every writer gets 0, here and in
    // changeDWQoS.
    d.strength = m_exclusive ? pub.ownership_strength.value : 0;
    d.livelinessKind = pub.liveliness.kind;
    d.lifespan = pub.lifespan.duration;
    // The lease starts to run at discovery, so a writer that has not yet asserted itself gets a
    // full lease before checkLiveliness can drop it.
    d.livelinessTime = m_host.now();

    const auto& sp = m_subscriptionData.presentation;
    // These are the mismatches changeDWQoS never lifts. Kinds are compared by number, the offer
    // having to be at least the request; the lease may be no longer than requested, ownership must
    // be equal, and coherent or ordered access is needed only if requested.
    const bool permanent = pub.durability.kind < m_qos.durability.kind ||
                           pub.liveliness.kind < m_qos.liveliness.kind ||
                           pub.liveliness.lease_duration > m_qos.liveliness.lease_duration ||
                           pub.destination_order.kind < m_qos.destination_order.kind ||
                           pub.reliability.kind < m_qos.reliability.kind ||
                           pub.ownership.kind != m_qos.ownership.kind ||
                           pub.presentation.access_scope < sp.access_scope ||
                           (sp.coherent_access && !pub.presentation.coherent_access) ||
                           (sp.ordered_access && !pub.presentation.ordered_access);
    if (permanent) {
        d.flags = DW_KNOWN | DW_QOS_MISMATCH;
    } else if (timingFlags(pub.deadline, pub.latency_budget) != 0) {
        d.flags = DW_KNOWN | DW_TIMING_MISMATCH;
    } else {
        d.flags = DW_KNOWN | DW_ALIVE;
    }
    if (d.flags == (DW_KNOWN | DW_ALIVE)) {
        logReader(4, vexares::DS_MSG_WRITER_MATCHED, m_topicName.c_str());
    } else {
        logReader(4, vexares::DS_MSG_WRITER_INCOMPATIBLE, m_topicName.c_str());
    }
    m_writers.push_back(std::move(d));
    // The guid is read from the stored entry because d has been moved from. The index holds the
    // entry's position in m_writers.
    m_writerIndex[m_writers.back().guid] = int32_t(m_writers.size() - 1);
    return true;
}

// Takes over a known writer's new lifespan and strength, then decides whether its timing still
// fits. An unknown writer is ignored.
void DSReader::changeDWQoS(const uint32_t prefix[3], uint32_t entityId,
                           const vexa::dds::DeadlineQosPolicy& deadline,
                           const vexa::dds::LatencyBudgetQosPolicy& latency,
                           const vexa::dds::LifespanQosPolicy& lifespan,
                           const vexa::dds::OwnershipStrengthQosPolicy& strength) {
    const int32_t w = findWriter(prefix, entityId);
    if (w < 0) {
        return;
    }
    RemoteDW& d = m_writers[w];
    d.lifespan = lifespan.duration;
    d.strength = m_exclusive ? strength.value : 0;
    // A permanent mismatch keeps its flags whatever the new timing is; only the two values above
    // are updated.
    if (d.flags & DW_QOS_MISMATCH) {
        return;
    }
    const bool bad = timingFlags(deadline, latency) != 0;
    // Only a change in the match acts. If the timing fitted before and still does, the flags stay
    // as they are, so a QoS update does not revive a writer that lost its liveliness.
    if (bad && !(d.flags & DW_TIMING_MISMATCH)) {
        changeRDWliveliness(w, (d.flags | DW_TIMING_MISMATCH) & ~DW_ALIVE);
    } else if (!bad && (d.flags & DW_TIMING_MISMATCH)) {
        changeRDWliveliness(w, (d.flags & ~DW_TIMING_MISMATCH) | DW_ALIVE);
    }
}

// Sets a recorded writer's flags and carries the effect to its instances. Flag changes must pass
// through here, since the instances' writer counts follow only from the step between usable and
// not usable; without such a step they stay untouched.
void DSReader::changeRDWliveliness(int32_t w, uint32_t newFlags) {
    RemoteDW& d = m_writers[w];
    // Read before the flags are overwritten, as usable() is compared before and after.
    const bool was = d.usable();
    d.flags = newFlags;
    const bool is = d.usable();
    if (was && !is) {
        for (const auto& m : d.instances) {
            InstanceCB& inst = m_instances[m.second];
            if (inst.writerCount > 0) {
                --inst.writerCount;
            }
            // An owner of -1 means none. Releasing it lets no instance stay owned by a writer that
            // can no longer be used.
            if (inst.owner == w) {
                inst.owner = -1;
                logReader(7, vexares::DS_MSG_OWNER_RELEASED, m_topicName.c_str());
            }
            // Only the last usable writer's going changes the state; with two writers the count
            // falls from 2 to 1 and the state stays.
            if (inst.writerCount == 0) {
                sampleNoDW(m.second);
            }
        }
    } else if (!was && is) {
        // Coming back restores the counts only. Owner and state are left for other code to set.
        for (const auto& m : d.instances) {
            ++m_instances[m.second].writerCount;
        }
    }
    if (newFlags == 0) {
        logReader(7, vexares::DS_MSG_WRITER_LOST, m_topicName.c_str());
    }
}

// Replaces the whole state by unregistered except for the removed mark, which must survive so that
// a removed entry is not taken for a live one.
void DSReader::sampleNoDW(uint32_t i) {
    InstanceCB& inst = m_instances[i];
    inst.state = (inst.state & INSTANCE_REMOVED) | RTPS::SAMPLE_UNREGISTERED;
}

// Forgets a writer but leaves its entry in m_writers, because samples, owners and m_writerIndex
// refer to writers by position and erasing it would shift those after it.
void DSReader::looseDW(const uint32_t prefix[3], uint32_t entityId) {
    const int32_t w = findWriter(prefix, entityId);
    if (w < 0) {
        return;
    }
    if (m_writers[w].usable()) {
        logReader(4, vexares::DS_MSG_WRITER_GONE, m_topicName.c_str());
    }
    // This must come before the instances are cleared: it walks them to lower their writer counts
    // and release ownership.
    changeRDWliveliness(w, 0);
    logReader(7, vexares::DS_MSG_WRITER_FORGOTTEN, m_topicName.c_str());
    m_writers[w].instances.clear();
    m_writerIndex.erase(m_writers[w].guid);
}

// Renews the lease whatever the writer's liveliness kind, and revives a writer that had lost it.
// Mismatched or forgotten writers are left alone, since setting DW_ALIVE on them would override
// the match result.
void DSReader::assertLiveliness(const uint32_t prefix[3], uint32_t entityId) {
    const int32_t w = findWriter(prefix, entityId);
    if (w < 0) {
        return;
    }
    RemoteDW& d = m_writers[w];
    if ((d.flags & DW_KNOWN) && !(d.flags & (DW_TIMING_MISMATCH | DW_QOS_MISMATCH))) {
        d.livelinessTime = m_host.now();
        changeRDWliveliness(w, d.flags | DW_KNOWN | DW_ALIVE);
    }
}

void DSReader::assertLiveliness(const uint32_t prefix[3], uint32_t entityId, Time_t t,
                                bool writerLevel) {
    const int32_t w = findWriter(prefix, entityId);
    if (w < 0) {
        return;
    }
    RemoteDW& d = m_writers[w];
    // Automatic writers are renewed by every call, manual-by-participant ones only when
    // writerLevel is set, and manual-by-topic ones never by this overload. The time comes from the
    // caller, not from the host clock.
    const bool kindApplies =
        d.livelinessKind == vexa::dds::AUTOMATIC_LIVELINESS_QOS ||
        (writerLevel && d.livelinessKind == vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS);
    if (kindApplies && (d.flags & DW_KNOWN) &&
        !(d.flags & (DW_TIMING_MISMATCH | DW_QOS_MISMATCH))) {
        d.livelinessTime = t;
        changeRDWliveliness(w, d.flags | DW_KNOWN | DW_ALIVE);
    }
}

// Runs at most once per lease, and measures against the lease this reader requests. With a lease
// of 10 s and checks at 10 and 20, a writer last heard at 1 passes the first check, as its lease
// ends at 11, and is dropped at the second.
void DSReader::checkLiveliness() {
    const Duration_t lease = m_qos.liveliness.lease_duration;
    if (lease == vexa::dds::DURATION_INFINITE ||
        !elapsed(DSTimeService::addInterval(m_lastLivelinessCheck, lease))) {
        return;
    }
    m_lastLivelinessCheck = m_host.now();
    for (size_t w = 0; w < m_writers.size(); ++w) {
        RemoteDW& d = m_writers[w];
        // The low four bits must be exactly known and alive, so writers already lost or mismatched
        // are passed over and not reported again.
        if ((d.flags & 0xF) == (DW_KNOWN | DW_ALIVE) &&
            elapsed(DSTimeService::addInterval(d.livelinessTime, lease))) {
            changeRDWliveliness(int32_t(w), d.flags & ~DW_ALIVE);
        }
    }
}

// Runs at most once per deadline period. An alive instance whose owner let the period pass loses
// that owner, so another writer may take it; its state and samples stay.
void DSReader::checkDeadline() {
    const Duration_t period = m_qos.deadline.period;
    if (period == vexa::dds::DURATION_INFINITE ||
        !elapsed(DSTimeService::addInterval(m_lastDeadlineCheck, period))) {
        return;
    }
    m_lastDeadlineCheck = m_host.now();
    for (auto& inst : m_instances) {
        if ((inst.state & RTPS::SAMPLE_ALIVE) && inst.owner >= 0 &&
            elapsed(DSTimeService::addInterval(inst.lastAliveTime, period))) {
            inst.owner = -1;
            logReader(7, vexares::DS_MSG_OWNER_RELEASED, m_topicName.c_str());
        }
    }
}

// Removes instances that are both disposed and unregistered once the cleanup delay since disposal
// has passed. It does nothing until the next planned check is due.
void DSReader::removeOutdatedInstances() {
    if (!m_cleanupEnabled || !elapsed(m_nextCleanupCheck)) {
        return;
    }
    // Cleared before the scan, which then collects the earliest due time among those still
    // waiting. If none waits it stays invalid.
    m_nextCleanupCheck = vexa::dds::TIME_INVALID;
    for (uint32_t i = 0; i < m_instances.size(); ++i) {
        InstanceCB& inst = m_instances[i];
        if (inst.removed() || !(inst.state & RTPS::SAMPLE_DISPOSED) ||
            !(inst.state & RTPS::SAMPLE_UNREGISTERED)) {
            continue;
        }
        // With a delay of 30 and disposal at 100 the instance is due at 130; a scan at 120 keeps
        // it and plans the next check for 130.
        const Time_t due = DSTimeService::addInterval(inst.disposeTime, m_cleanupDelay);
        if (elapsed(due)) {
            // The samples go first, since deleteSample still lowers the count of the instance they
            // point to.
            deleteSamplesForInstance(i);
            removeInstance(i);
        } else if (DSTimeService::isNewTimeLess(due, m_nextCleanupCheck)) {
            // One still waiting keeps the next check due.
            m_nextCleanupCheck = due;
        }
    }
}

}  // namespace vexa::ds
