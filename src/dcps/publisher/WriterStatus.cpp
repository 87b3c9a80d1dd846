// The writer's QoS changes, liveliness, offered deadline, statuses with their listener calls,
// and the compaction of its tables.
#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/DPEventForwarder.h"
#include "dcps/api/DWEventForwarder.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/topic/TimeService.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {

// An instance table of up to this many slots is never compacted, however few are live.
constexpr size_t COMPACT_ABOVE = 100;

void resetChanges(vexa::dds::LivelinessLostStatus& s) {
    s.total_count_change = 0;
}
void resetChanges(vexa::dds::DeadlineMissedStatus& s) {
    s.total_count_change = 0;
}
void resetChanges(vexa::dds::IncompatibleQosStatus& s) {
    s.total_count_change = 0;
}
void resetChanges(vexa::dds::PublicationMatchedStatus& s) {
    s.total_count_change = 0;
    s.current_count_change = 0;
}

// Copy out, reset the change counters and the status bit.
template <class Status>
ReturnCode_t takeStatus(Entity& entity, Status& status, uint32_t bit, Status& out) {
    // The copy must come before the reset, or the caller would receive zero changes. Totals are
    // kept; only the change counters restart, so each reading reports what happened since the
    // previous reading or listener delivery.
    out = status;
    resetChanges(status);
    entity.reset_status_changes(bit);
    return vexa::dds::RETCODE_OK;
}

}  // namespace

// Compares with the old qos_ and so must run before the assignment. The recheck is given the new
// values directly, and it is skipped when neither the deadline nor the latency budget differs, as
// no other policy is tested again for known readers.
ReturnCode_t Writer::setQoS(vexa::dds::DataWriterQos const& qos) {
    if (qos.deadline != qos_.deadline || qos.latency_budget != qos_.latency_budget) {
        recheckRemoteReaders(qos);
    }
    qos_ = qos;
    refreshPublicationData();
    return vexa::dds::RETCODE_OK;
}

// Also ends a reported loss: with alive_ true again, checkLiveliness can count the next one.
ReturnCode_t Writer::assertLiveliness() {
    alive_ = true;
    lastAssertion_ = clock().now();
    return vexa::dds::RETCODE_OK;
}

// Looks for a lapsed lease at most once per lease duration, so a loss may be noticed late. With a
// 10 s lease, checks near 0, 10 and 20 s and an assertion at 1 s, the check at 10 s finds 9 s and
// passes; the loss is counted at 20 s. Automatic liveliness is not checked here.
void Writer::checkLiveliness(vexa::dds::Time_t const& participantAssertionTime) {
    vexa::dds::LivelinessQosPolicy const& liveliness = qos_.liveliness;
    if (liveliness.kind == vexa::dds::AUTOMATIC_LIVELINESS_QOS ||
        !clock().isTimeIntervalElapsed(lastLivelinessCheck_, liveliness.lease_duration)) {
        return;
    }
    // By participant, the time handed in by the caller counts; otherwise the writer's own last
    // assertion does.
    vexa::dds::Time_t const& asserted =
        liveliness.kind == vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS
            ? participantAssertionTime
            : lastAssertion_;
    // The alive_ test makes one lapse count once, not again at each later check.
    if (alive_ && clock().isTimeIntervalElapsed(asserted, liveliness.lease_duration)) {
        ++livelinessLost_.total_count;
        ++livelinessLost_.total_count_change;
        alive_ = false;
        set_status_changes(LIVELINESS_LOST);
    }
    lastLivelinessCheck_ = clock().now();
}

// Runs at most once per deadline period and counts each late instance. An instance that stays
// unwritten is counted again at the next check, because lastWrite is not touched here.
void Writer::checkDeadline() {
    vexa::dds::Duration_t const& period = qos_.deadline.period;
    if (!clock().isTimeIntervalElapsed(lastDeadlineCheck_, period)) {
        return;
    }
    bool missed = false;
    // Only instances whose last change was a live sample can be late; after another kind of change
    // no further write is expected. If several are late, last_instance_handle ends on the last of
    // them in table order.
    for (InstanceCB const& instance : instances_) {
        if (instance.inUse() && instance.lastChange() == RTPS::SAMPLE_ALIVE &&
            clock().isTimeIntervalElapsed(instance.lastWrite, period)) {
            ++deadlineMissed_.total_count;
            ++deadlineMissed_.total_count_change;
            deadlineMissed_.last_instance_handle = instance.handle;
            missed = true;
        }
    }
    lastDeadlineCheck_ = clock().now();
    // Raised once per pass: three late instances add 3 to the counters but set the status a single
    // time.
    if (missed) {
        set_status_changes(DEADLINE_MISSED);
    }
}

// Queues the calls in the batch and does not make them here, so the lambdas carry everything they
// need by value.
void Writer::callPlainStatusListeners(api::DPEventForwarder* participantListener,
                                      uint32_t participantMask, ListenerCalls::Batch& batch) {
    // Who takes a status: the writer's listener when its mask has the bit (none: nobody), else
    // the participant's when its mask has it. The publisher's listener is not asked.
    void* const self = this;
    auto deliver = [&](uint32_t bit, auto& status, auto toWriter, auto toParticipant) {
        if ((get_status_changes() & bit) == 0) {
            return;
        }
        // Taken before resetChanges below, so the listener sees the changes and not zeros. It also
        // keeps the queued call independent of what happens to the status afterwards.
        auto const copy = status;
        if ((listenerMask_ & bit) != 0) {
            // The status bit and the change counters stay as they are, so the application can
            // still read them through the getters.
            if (listener_ == nullptr) {
                return;
            }
            // Reset at queueing time: events that arrive before the batch runs set the bit again
            // and go into a later delivery.
            reset_status_changes(bit);
            resetChanges(status);
            api::DWEventForwarder* const l = listener_;
            batch.add("DataWriter", topic_->getName(),
                      [l, self, copy, toWriter] { (l->*toWriter)(self, copy); });
        } else if (participantListener != nullptr && (participantMask & bit) != 0) {
            reset_status_changes(bit);
            resetChanges(status);
            batch.add("DomainParticipant", topic_->getName(),
                      [participantListener, self, copy, toParticipant] {
                          (participantListener->*toParticipant)(self, copy);
                      });
        }
    };
    deliver(DEADLINE_MISSED, deadlineMissed_, &api::DWEventForwarder::on_offered_deadline_missed,
            &api::DPEventForwarder::on_offered_deadline_missed);
    deliver(INCOMPATIBLE_QOS, incompatibleQos_, &api::DWEventForwarder::on_offered_incompatible_qos,
            &api::DPEventForwarder::on_offered_incompatible_qos);
    deliver(LIVELINESS_LOST, livelinessLost_, &api::DWEventForwarder::on_liveliness_lost,
            &api::DPEventForwarder::on_liveliness_lost);
    deliver(PUBLICATION_MATCHED, publicationMatched_,
            &api::DWEventForwarder::on_publication_matched,
            &api::DPEventForwarder::on_publication_matched);
}

void Writer::signalConditions() {
    getStatusCondition().signal();
}

ReturnCode_t Writer::getLivelinessLostStatus(vexa::dds::LivelinessLostStatus& out) {
    return takeStatus(*this, livelinessLost_, LIVELINESS_LOST, out);
}

ReturnCode_t Writer::getOfferedDeadlineMissedStatus(vexa::dds::DeadlineMissedStatus& out) {
    return takeStatus(*this, deadlineMissed_, DEADLINE_MISSED, out);
}

ReturnCode_t Writer::getOfferedIncompatibleQosStatus(vexa::dds::IncompatibleQosStatus& out) {
    return takeStatus(*this, incompatibleQos_, INCOMPATIBLE_QOS, out);
}

ReturnCode_t Writer::getPublicationMatchedStatus(vexa::dds::PublicationMatchedStatus& out) {
    return takeStatus(*this, publicationMatched_, PUBLICATION_MATCHED, out);
}

// Packs each table only when it is large and more than half empty. For instances, 101 slots with
// 50 live qualify (100 < 101), with 51 live they do not.
void Writer::collectGarbage() {
    if (instances_.size() > COMPACT_ABOVE && liveInstances_ * 2 < instances_.size()) {
        reindexInstances();
    }
    if (remoteReadersSparse()) {
        reindexRDRs();
    }
}

// Packs the instance table and rebuilds all lookups into it. Indexes, pointers and references to
// instances held from before are no longer valid.
void Writer::reindexInstances() {
    // Free slots go; the publisher learns each surviving handle's new index and forgets the
    // dropped ones, so their handles no longer resolve.
    std::vector<InstanceCB> kept;
    kept.reserve(liveInstances_ + 10);
    for (InstanceCB& instance : instances_) {
        if (instance.inUse()) {
            if (instance.handle != vexa::dds::HANDLE_NIL) {
                // The size of kept before the push is the index this instance is about to get.
                publisher_->setLocalObjectIndex(instance.handle,
                                                static_cast<uint32_t>(kept.size()));
            }
            kept.push_back(std::move(instance));
        } else {
            if (instance.handle != vexa::dds::HANDLE_NIL) {
                publisher_->setLocalObjectIndex(instance.handle, NO_INDEX);
            }
            sampleCount_ -= instance.samples.size();  // left behind by a refused removal
        }
    }
    // The old indexes all refer to the former layout, so they are emptied and rebuilt. The free
    // list stays empty, because only used slots were kept.
    instances_.swap(kept);
    keyIndex_.clear();
    freeIndex_.clear();
    handleIndex_.clear();
    for (size_t i = 0; i < instances_.size(); ++i) {
        keyIndex_.emplace(instances_[i].hash, static_cast<uint32_t>(i));
        // An instance without a handle can be found by key only.
        if (instances_[i].handle != vexa::dds::HANDLE_NIL) {
            handleIndex_[instances_[i].handle] = static_cast<uint32_t>(i);
        }
    }
    vexalog::Logger::getLogger().logMessage("Writer::reindexInstances", 4,
                                            vexares::DCPS_MSG_WRITER_INSTANCES_COMPACTED,
                                            topic_->getName().c_str());
}

}  // namespace vexa::dcps
