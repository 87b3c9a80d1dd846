// A reader's construction and destruction, its statuses and listeners, its QoS and the
// collector's clean-up of its instances.
#include "dcps/subscriber/Reader.h"

#include <algorithm>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/DPEventForwarder.h"
#include "dcps/api/DREventForwarder.h"
#include "dcps/condition/ReadCondition.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/ReaderRemoteDW.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/TimeService.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/reader/Reader.h"
#include "vexa/DataReaderImpl.h"
#include "vexa/TypeSupportFactoryImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {

char const MODULE_GC[] = "DCPS::Reader::collectGarbage";

// Maps a QoS limit to an effective one: a value from 1 up to just below the bound is kept,
// anything else becomes the bound. With a bound of 5000, 100 stays 100, while 9000, 0 and the DDS
// unlimited value -1 all give 5000, so the result is never 0 as long as the bound is at least 1.
uint32_t limitOr(int32_t value, uint32_t bound) {
    return value >= 1 && static_cast<uint32_t>(value) < bound ? static_cast<uint32_t>(value)
                                                              : bound;
}

}  // namespace

// Moves the instance to the state a received change carries. The low 16 bits hold the DDS instance
// state (1 alive, 2 disposed, 4 no writers) and bit 0x40000000 marks a replayed change, which
// follows the narrower rules at the end. For example, live flags of 6 carry both a disposal and an
// unregistration and end as 2.
void Reader::InstanceCB::state(uint32_t flags, TimeService const& clock) {
    uint32_t const s = flags & 0xFFFFu;
    // A disposal wins over an unregistration; a change without a state bit counts as ALIVE.
    uint32_t const next = (s & 2u) != 0 ? 2u : (s & 4u) != 0 ? 4u : 1u;
    // The REMOVED mark is masked out so that the comparisons below see the bare state. The live
    // path then stores the new state without the mark, which puts a removed slot back in use;
    // live_ is the reader's and is not adjusted here.
    uint32_t const current = instance_state & ~REMOVED;
    if ((flags & 0x40000000u) == 0) {
        if (next == 1u) {
            // Renewed by every live ALIVE change, also when the instance is alive already:
            // checkDeadline measures the silence of an instance from this time. The generation
            // counts, in contrast, move only on a return from disposed or from no writers.
            alive_time = clock.now();
            if (current == 2u) {
                ++disposed_generation_count;
            } else if (current == 4u) {
                ++no_writers_generation_count;
            }
        } else if (current != next) {
            (next == 2u ? disposed_time : no_writers_time) = clock.now();
        }
        // A repeated disposal or unregistration arrives here without touching its time, so the
        // autopurge delay keeps running from the first one.
        instance_state = next;
        return;
    }
    // Replayed by the durability service: only a disposal or a return to life changes it.
    if (next == 1u && current == 2u) {
        // A replayed value ends the disposal, and so counts as a new generation, but it leaves the
        // instance at 4 (no writers) and not at 1: a replay does not show that a live writer
        // exists. The match of such a writer is what makes the instance alive.
        ++disposed_generation_count;
        instance_state = 4u;
    } else if (next == 2u) {
        disposed_time = clock.now();
        instance_state = 2u;
    }
}

// The limits form a chain in which each one bounds the next, so their order matters: service
// bound, samples, samples per instance, depth. With a service bound of 10000, unlimited
// max_samples, 100 samples per instance and a KEEP_LAST depth of 500, they become 10000, 100 and
// 100.
Reader::Reader(Subscriber* subscriber, Topic* topic, int32_t id,
               vexa::dds::DataReaderQos const& qos)
    : Entity(id, subscriber), topic_(topic), qos_(qos) {
    // Raised to at least 1 before the cast: a negative setting would otherwise turn into a huge
    // unsigned bound, and 0 would leave a reader that can hold nothing.
    auto const r =
        static_cast<uint32_t>(std::max(1, DCPSservice::getInstance().getMaxSamplesPerReader()));
    maxSamples_ = limitOr(qos.resource_limits.max_samples, r);
    // Unlimited instances stay unlimited, up to the service's bound: cut to max_samples, a
    // reader that has seen max_samples instances would refuse every other one for good, though
    // taking what it holds makes room for their samples.
    maxInstances_ = qos.resource_limits.max_instances >= 1
                        ? limitOr(qos.resource_limits.max_instances, maxSamples_)
                        : r;
    maxPerInstance_ = limitOr(qos.resource_limits.max_samples_per_instance, maxSamples_);
    depth_ = qos.history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS
                 ? limitOr(qos.history.depth, maxPerInstance_)
                 : maxPerInstance_;
    listStep_ = std::min<uint32_t>(depth_, 10);
    // 0x7FFFFFFF seconds is the DDS infinite duration, which switches that purge off.
    // removeOutdatedInstances tests these flags before it adds the delay to a time.
    disposedPurge_ = qos.reader_data_lifecycle.autopurge_disposed_samples_delay.sec != 0x7FFFFFFF;
    noWritersPurge_ = qos.reader_data_lifecycle.autopurge_nowriter_samples_delay.sec != 0x7FFFFFFF;
    exclusive_ = qos.ownership.kind == vexa::dds::EXCLUSIVE_OWNERSHIP_QOS;

    // The eight policies get their entries at construction, so the status handed to the
    // application lists each of them even before a mismatch was counted.
    for (vexa::dds::QosPolicyId_t policy :
         {vexa::dds::DURABILITY_QOS_POLICY_ID, vexa::dds::DEADLINE_QOS_POLICY_ID,
          vexa::dds::LATENCYBUDGET_QOS_POLICY_ID, vexa::dds::LIVELINESS_QOS_POLICY_ID,
          vexa::dds::RELIABILITY_QOS_POLICY_ID, vexa::dds::DESTINATIONORDER_QOS_POLICY_ID,
          vexa::dds::OWNERSHIP_QOS_POLICY_ID, vexa::dds::PRESENTATION_QOS_POLICY_ID}) {
        vexa::dds::QosPolicyCount c;
        c.policy_id = policy;
        incompatible_.policies.push_back(c);
    }

    // The low 24 bits of the id go into the key, so an id of 0x01000005 gives 5. It is set here
    // because refreshSubscriptionData leaves the key alone.
    data_.key.value[0] = static_cast<uint32_t>(id) & 0xFFFFFFu;
    refreshSubscriptionData();
    lastDeadlineCheck_ = lastLivelinessCheck_ = subscriber->getTimeService().now();
}

Reader::~Reader() {
    // The built-in subscriber forgets this reader in the lists of the writers it still knows.
    SubscriberBuiltin* builtin = getSubscriber()->getBuiltinSubscriber();
    // A record is null for a writer that the reader knows from its samples but not from discovery;
    // there is nothing to release for it. The built-in subscriber's own readers skip the call as
    // well.
    for (RemoteDW const& w : rdws_) {
        if (w.record != nullptr && builtin != nullptr && builtin != getSubscriber()) {
            builtin->freeRemotePublisherByReader(w.record, this);
        }
    }
    // ~Condition leaves the wait sets a condition is still attached to.
    for (ReadCondition* c : conditions_) {
        // The set is walked while its conditions are destroyed and is cleared afterwards, so a
        // condition's destructor must not erase itself from conditions_: that would invalidate the
        // iterator of this loop.
        delete c;
    }
    conditions_.clear();
    for (InstanceCB& instance : instances_) {
        // first() is negative once the list is empty, and each deleteSample takes the first entry
        // off, which ends the loop. This runs before the spares and the block are freed, because
        // deleting a sample can hand its object back to either of them.
        while (instance.samples.first() >= 0) {
            deleteSample(instance,
                         instance.samples.findSample(instance.samples.first()).sample_handle);
        }
    }
    for (void* object : spareObjects_) {
        factory_->deleteObject(object);
    }
    for (void* object : largeSpares_) {
        factory_->deleteObject(object);
    }
    if (factory_ != nullptr && allocBlock_ != nullptr) {
        factory_->deleteAllocatedObjects(allocBlock_);
    }
    delete bridge_;
}

Subscriber* Reader::getSubscriber() const {
    return static_cast<Subscriber*>(getParent());
}

// Copies values and keeps no link to their sources: after a QoS change of the reader, the
// subscriber or the topic, data_ shows the old values until this runs again. Presentation,
// partition and group data come from the subscriber, topic data from the topic.
void Reader::refreshSubscriptionData() {
    Subscriber* s = getSubscriber();
    data_.topic_name = topic_->getName();
    data_.type_name = topic_->getTypeName();
    data_.durability = qos_.durability;
    data_.deadline = qos_.deadline;
    data_.latency_budget = qos_.latency_budget;
    data_.liveliness = qos_.liveliness;
    data_.reliability = qos_.reliability;
    data_.ownership = qos_.ownership;
    data_.destination_order = qos_.destination_order;
    data_.user_data = qos_.user_data;
    data_.time_based_filter = qos_.time_based_filter;
    data_.presentation = s->qos().presentation;
    data_.partition = s->qos().partition;
    data_.group_data = s->qos().group_data;
    vexa::dds::TopicQos topicQos;
    topic_->getQoS(topicQos);
    data_.topic_data = topicQos.topic_data;
}

void Reader::InitResources(api::TypeSupportFactoryImpl* factory) {
    factory_ = factory;
    bridge_ = factory->create_datareader(this);
    bool const keyed = factory->hasKey();
    instances_.reserve(keyed ? 10 : 1);
    // Buckets for the full instance limit are made up front, so filling the reader up to that
    // limit does not rehash the index while samples arrive.
    index_.reserve(maxInstances_);
    // Multiplied in 64 bits, since 100000 instances at depth 50000 already exceed 32 bits. The
    // block gets the smaller of this and the service's setting: with a setting of 256, 10
    // instances at depth 5 give 50 objects, and a topic without a key at depth 5 gives 5.
    uint64_t const wanted = keyed ? static_cast<uint64_t>(maxInstances_) * depth_ : depth_;
    auto const preallocation = static_cast<uint64_t>(
        std::max(0, DCPSservice::getInstance().getPreallocatedSamplesPerReader()));
    allocCount_ = static_cast<uint32_t>(std::min(preallocation, wanted));
    if (allocCount_ == 0) {
        return;
    }
    allocBase_ = static_cast<char*>(factory->allocate(allocCount_, allocBlock_, stride_));
    // A failed allocation is not an error for the reader: with a count of 0 it has no free block
    // objects and its samples come from the heap, as when preallocation is set to 0.
    if (allocBase_ == nullptr) {
        allocCount_ = 0;
        return;
    }
    freeObjects_.reserve(allocCount_);
    // The index counts down from the count to 1 because it is unsigned and could not go below 0 to
    // end the loop. A count of 3 pushes 2, 1, 0.
    for (uint32_t i = allocCount_; i > 0; --i) {
        freeObjects_.push_back(i - 1);  // index 0 on top: used first
    }
}

// The gate is shared, so code that copied it from gate() can outlive this reader and still ask it
// for the engine reader. Until this call there is no gate, and getRTPS returns null.
void Reader::setEngine(RTPS::Reader* engine) {
    gate_ = std::make_shared<Gate>(engine);
}

RTPS::Reader* Reader::getRTPS() const {
    return gate_ ? gate_->get() : nullptr;
}

// The listener pointer stays, but with an empty mask no plain status selects it any more. In
// dispatch such a status then falls to the participant's listener if that one's mask has the bit.
void Reader::closedByApi() {
    listenerMask_ = 0;
}

ReturnCode_t Reader::setListener(api::DREventForwarder* listener, uint32_t mask) {
    listener_ = listener;
    listenerMask_ = mask;
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::setQoS(vexa::dds::DataReaderQos const& qos) {
    // Compared before qos_ is overwritten below; afterwards the old periods are gone. Other
    // changed policies are stored without another look at the writers.
    bool const recheck = qos.deadline.period != qos_.deadline.period ||
                         qos.latency_budget.duration != qos_.latency_budget.duration;
    qos_ = qos;
    SubscriberBuiltin* builtin = getSubscriber()->getBuiltinSubscriber();
    if (!recheck || builtin == nullptr) {
        return vexa::dds::RETCODE_OK;
    }
    // The caller holds the participant mutex: the built-in subscriber's comes after ours.
    for (size_t i = 0; i < rdws_.size(); ++i) {
        RemoteDW const& w = rdws_[i];
        // Covers matched writers that have a discovery record, whose announced deadline and
        // latency budget can be looked up. A writer that is not matched is passed over, even if
        // the new values would suit it.
        if (w.record == nullptr || (w.flags & RemoteDW::RDW_MATCHED) == 0) {
            continue;
        }
        vexa::dds::PublicationBuiltinTopicData data;
        if (builtin->getRemotePublisherTopicData(w.record, data)) {
            recheckChangeable(static_cast<int32_t>(i), data.deadline.period,
                              data.latency_budget.duration);
        }
    }
    return vexa::dds::RETCODE_OK;
}

// A getter hands out the record and starts counting changes afresh.
ReturnCode_t Reader::getLivelinessChangedStatus(vexa::dds::LivelinessChangedStatus& out) {
    // The copy comes before the reset so that the caller receives the changes: with a total of 5
    // and a change of 2, this call reports 5 and 2 and the next one 5 and 0. Clearing the status
    // bit also means that dispatch no longer calls a listener for changes read here. The other
    // getters follow the same order.
    out = liveliness_;
    liveliness_.alive_count_change = 0;
    liveliness_.not_alive_count_change = 0;
    reset_status_changes(vexa::dds::LIVELINESS_CHANGED_STATUS);
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::getRequestedDeadlineMissedStatus(vexa::dds::DeadlineMissedStatus& out) {
    out = deadlineMissed_;
    deadlineMissed_.total_count_change = 0;
    reset_status_changes(vexa::dds::REQUESTED_DEADLINE_MISSED_STATUS);
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::getRequestedIncompatibleQosStatus(vexa::dds::IncompatibleQosStatus& out) {
    out = incompatible_;
    incompatible_.total_count_change = 0;
    reset_status_changes(vexa::dds::REQUESTED_INCOMPATIBLE_QOS_STATUS);
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::getSampleLostStatus(vexa::dds::SampleLostStatus& out) {
    out = lost_;
    lost_.total_count_change = 0;
    reset_status_changes(vexa::dds::SAMPLE_LOST_STATUS);
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::getSampleRejectedStatus(vexa::dds::SampleRejectedStatus& out) {
    out = rejected_;
    rejected_.total_count_change = 0;
    reset_status_changes(vexa::dds::SAMPLE_REJECTED_STATUS);
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Reader::getSubscriptionMatchedStatus(vexa::dds::SubscriptionMatchedStatus& out) {
    out = matched_;
    matched_.total_count_change = 0;
    matched_.current_count_change = 0;
    reset_status_changes(vexa::dds::SUBSCRIPTION_MATCHED_STATUS);
    return vexa::dds::RETCODE_OK;
}

namespace {

// One plain status: the reader's listener when its mask selects the status, else the
// participant's; the status's change counters are cleared only when someone was called.
template <class Status, class Clear, class ReaderCall, class ParticipantCall>
void dispatch(Reader& reader, uint32_t bit, Status& status, Clear clear,
              api::DREventForwarder* listener, uint32_t mask,
              api::DPEventForwarder* participantListener, uint32_t participantMask,
              ListenerCalls::Batch& batch, ReaderCall readerCall, ParticipantCall participantCall) {
    if ((reader.get_status_changes() & bit) == 0) {
        return;
    }
    // Taken before clear() so that the listener sees the change counts. The queued call owns this
    // copy, since the reader's record may move on before the batch runs; the listener is captured
    // as a bare pointer and has to live until then.
    Status const copy = status;
    if ((mask & bit) != 0) {
        // A selected status with a null listener ends here: it is not passed on to the
        // participant's listener, and its bit and change counts stay for a later getter.
        if (listener == nullptr) {
            return;
        }
        reader.reset_status_changes(bit);
        clear(status);
        batch.add("DataReader", reader.getTopic()->getName(),
                  [readerCall, listener, copy] { readerCall(listener, copy); });
    } else if (participantListener != nullptr && (participantMask & bit) != 0) {
        reader.reset_status_changes(bit);
        clear(status);
        batch.add("DomainParticipant", reader.getTopic()->getName(),
                  [participantCall, participantListener, copy] {
                      participantCall(participantListener, copy);
                  });
    }
}

}  // namespace

// Offers each plain status to dispatch in a fixed order, which is also the order of the calls in
// the batch. Data-available is not among them; callDataAvailableListener handles it. The reader
// goes to the forwarders as an untyped pointer.
void Reader::callPlainStatusListeners(api::DPEventForwarder* participantListener,
                                      uint32_t participantMask, ListenerCalls::Batch& batch) {
    void* const self = this;
    api::DREventForwarder* const l = listener_;
    uint32_t const m = listenerMask_;
    using namespace vexa::dds;
    dispatch(
        *this, REQUESTED_DEADLINE_MISSED_STATUS, deadlineMissed_,
        [](DeadlineMissedStatus& s) { s.total_count_change = 0; }, l, m, participantListener,
        participantMask, batch,
        [self](api::DREventForwarder* f, DeadlineMissedStatus const& s) {
            f->on_requested_deadline_missed(self, s);
        },
        [self](api::DPEventForwarder* f, DeadlineMissedStatus const& s) {
            f->on_requested_deadline_missed(self, s);
        });
    dispatch(
        *this, REQUESTED_INCOMPATIBLE_QOS_STATUS, incompatible_,
        [](IncompatibleQosStatus& s) { s.total_count_change = 0; }, l, m, participantListener,
        participantMask, batch,
        [self](api::DREventForwarder* f, IncompatibleQosStatus const& s) {
            f->on_requested_incompatible_qos(self, s);
        },
        [self](api::DPEventForwarder* f, IncompatibleQosStatus const& s) {
            f->on_requested_incompatible_qos(self, s);
        });
    dispatch(
        *this, SAMPLE_LOST_STATUS, lost_, [](SampleLostStatus& s) { s.total_count_change = 0; }, l,
        m, participantListener, participantMask, batch,
        [self](api::DREventForwarder* f, SampleLostStatus const& s) { f->on_sample_lost(self, s); },
        [self](api::DPEventForwarder* f, SampleLostStatus const& s) {
            f->on_sample_lost(self, s);
        });
    dispatch(
        *this, SAMPLE_REJECTED_STATUS, rejected_,
        [](SampleRejectedStatus& s) { s.total_count_change = 0; }, l, m, participantListener,
        participantMask, batch,
        [self](api::DREventForwarder* f, SampleRejectedStatus const& s) {
            f->on_sample_rejected(self, s);
        },
        [self](api::DPEventForwarder* f, SampleRejectedStatus const& s) {
            f->on_sample_rejected(self, s);
        });
    // Two change counters belong to this status, and both are reset together, as in its getter;
    // the same holds for the matched status below.
    dispatch(
        *this, LIVELINESS_CHANGED_STATUS, liveliness_,
        [](LivelinessChangedStatus& s) {
            s.alive_count_change = 0;
            s.not_alive_count_change = 0;
        },
        l, m, participantListener, participantMask, batch,
        [self](api::DREventForwarder* f, LivelinessChangedStatus const& s) {
            f->on_liveliness_changed(self, s);
        },
        [self](api::DPEventForwarder* f, LivelinessChangedStatus const& s) {
            f->on_liveliness_changed(self, s);
        });
    dispatch(
        *this, SUBSCRIPTION_MATCHED_STATUS, matched_,
        [](SubscriptionMatchedStatus& s) {
            s.total_count_change = 0;
            s.current_count_change = 0;
        },
        l, m, participantListener, participantMask, batch,
        [self](api::DREventForwarder* f, SubscriptionMatchedStatus const& s) {
            f->on_subscription_matched(self, s);
        },
        [self](api::DPEventForwarder* f, SubscriptionMatchedStatus const& s) {
            f->on_subscription_matched(self, s);
        });
}

void Reader::checkDeadline() {
    TimeService const& clock = getSubscriber()->getTimeService();
    vexa::dds::Duration_t const period = qos_.deadline.period;
    // Instances are looked at once per period, so a miss can be reported almost two periods after
    // the last sample. With checks at 10 and 20 seconds and a period of 10, an instance last heard
    // at 3 passes the first check and is reported by the second.
    if (!clock.isTimeIntervalElapsed(lastDeadlineCheck_, period)) {
        return;
    }
    bool missed = false;
    for (InstanceCB& instance : instances_) {
        // A removed slot carries an extra bit in its state and so fails this comparison too.
        // alive_time is not renewed by a miss, so an instance that stays silent is counted again
        // at each later check.
        if (instance.instance_state != vexa::dds::ALIVE_INSTANCE_STATE ||
            !clock.isTimeIntervalElapsed(instance.alive_time, period)) {
            continue;
        }
        ++deadlineMissed_.total_count;
        ++deadlineMissed_.total_count_change;
        deadlineMissed_.last_instance_handle = instance.handle;
        missed = true;
        if (instance.owner >= 0) {
            // The writer that let the deadline pass gives up the instance, -1 meaning no owner, so
            // that it does not block others under exclusive ownership.
            instance.owner = -1;
            vexalog::Logger::getLogger().logMessage(
                "DCPS::Reader::checkDeadline", 7, vexares::DCPS_MSG_INSTANCE_OWNER_LOST,
                topic_->getName().c_str(), static_cast<uint32_t>(instance.handle));
        }
    }
    lastDeadlineCheck_ = clock.now();
    if (missed) {
        set_status_changes(vexa::dds::REQUESTED_DEADLINE_MISSED_STATUS);
    }
}

// Compacts a table of more than 100 slots when fewer than half are in use: 300 instance slots go
// at 149 live ones but stay at 150. The instance table is compacted before outdated instances are
// removed, so slots emptied in this pass wait for a later one.
void Reader::collectGarbage() {
    if (instances_.size() > 100 && live_ < instances_.size() / 2) {
        reindexInstances();
    }
    removeOutdatedInstances();
    if (rdws_.size() >= 101 && rdwInUse_ < rdws_.size() / 2) {
        reindexRDWs();
    }
}

// Closes the gaps that removed instances left. Instances are named by index in the subscriber's
// handle table, in the writers' maps and in index_, so all three must be changed along with the
// table. Nobody may hold an instance index or reference across this call.
void Reader::reindexInstances() {
    Subscriber* s = getSubscriber();
    auto const before = static_cast<uint32_t>(instances_.size());
    std::vector<InstanceCB> kept;
    kept.reserve(instances_.size());
    // Old index to new one, with -1 for a dropped slot: a live, a removed and a live instance give
    // 0, -1, 1.
    std::vector<int64_t> moved(instances_.size(), -1);
    for (size_t i = 0; i < instances_.size(); ++i) {
        InstanceCB& instance = instances_[i];
        if (instance.removed()) {
            s->setLocalObjectIndex(instance.handle, -1);
            continue;
        }
        moved[i] = static_cast<int64_t>(kept.size());
        s->setLocalObjectIndex(instance.handle, static_cast<int32_t>(kept.size()));
        kept.push_back(std::move(instance));
    }
    instances_ = std::move(kept);
    // The writers' maps follow; entries of dropped instances go.
    for (RemoteDW& w : rdws_) {
        for (auto it = w.instances.begin(); it != w.instances.end();) {
            // An index beyond the old table counts as dropped as well, so the lookup stays within
            // the vector.
            int64_t const to = it->second < moved.size() ? moved[it->second] : -1;
            if (to < 0) {
                it = w.instances.erase(it);
            } else {
                it->second = static_cast<uint32_t>(to);
                ++it;
            }
        }
    }
    // Rebuilt from scratch, as nearly every stored index may have shifted and the entries of
    // removed instances have to go.
    index_.clear();
    for (size_t i = 0; i < instances_.size(); ++i) {
        index_.emplace(instances_[i].hash, static_cast<int32_t>(i));
    }
    vexalog::Logger::getLogger().logMessage(MODULE_GC, 4, vexares::DCPS_MSG_INSTANCES_REINDEXED,
                                            topic_->getName().c_str(), before,
                                            static_cast<uint32_t>(instances_.size()));
}

bool Reader::removeOutdatedInstances() {
    TimeService const& clock = getSubscriber()->getTimeService();
    int64_t const now = clock.now().sec;
    auto const& lifecycle = qos_.reader_data_lifecycle;
    bool removed = false;
    for (size_t i = 0; i < instances_.size(); ++i) {
        InstanceCB const& instance = instances_[i];
        // Bits 2 and 4 are disposed and no writers, so an alive instance stays even when it is
        // empty. One of the others goes at once when it holds no samples; with samples it waits
        // for its purge delay. Disposed at second 100 with a delay of 30, it goes from second 130
        // on.
        if (instance.removed() || (instance.instance_state & 6u) == 0) {
            continue;
        }
        // Whole seconds, summed in 64 bits: a delay up to 0x7FFFFFFE never wraps.
        bool const outdated =
            instance.samples.count() == 0 ||
            (instance.instance_state == 2u && disposedPurge_ &&
             int64_t{instance.disposed_time.sec} + lifecycle.autopurge_disposed_samples_delay.sec <=
                 now) ||
            (instance.instance_state == 4u && noWritersPurge_ &&
             int64_t{instance.no_writers_time.sec} +
                     lifecycle.autopurge_nowriter_samples_delay.sec <=
                 now);
        // A refusal because of a loan is no failure: the instance still qualifies and is tried
        // again on the next call.
        if (outdated && removeInstance(static_cast<int32_t>(i))) {
            removed = true;
        }
    }
    return removed;
}

// Empties an instance and marks its slot; the table does not shrink, so the indices of other
// instances stay valid. Returns false for a slot already removed, which keeps live_ from being
// decremented twice, and when a sample is on loan.
bool Reader::removeInstance(int32_t index) {
    InstanceCB& instance = instances_[index];
    if (instance.removed()) {
        return false;
    }
    Subscriber::SampleList& pool = getSubscriber()->pool();
    while (instance.samples.first() >= 0) {
        int32_t const slot = instance.samples.findSample(instance.samples.first()).sample_handle;
        Subscriber::SampleCB* cb = nullptr;
        vexa::dds::SampleInfo* info = nullptr;
        pool.findSample(slot, cb, info);
        // The application still reads this sample's memory, so it cannot be freed. The mark and
        // the counters below are left untouched, and the instance remains a live one with a
        // shorter history.
        if (cb->loans > 0) {
            return false;  // the samples before it are gone; the instance stays
        }
        deleteSample(instance, slot);
    }
    // The slot waits for a compaction, at the collector's next pass or later; the list grown
    // for its history goes now: a churn of keys otherwise held it a whole period after removal.
    instance.samples = SampleRefList{};
    // The mark is added to the state instead of replacing it. The handle and the entry in index_
    // also remain until reindexInstances drops them.
    instance.instance_state |= InstanceCB::REMOVED;
    --live_;
    instance.owner = -1;
    instance.writers = 0;
    // A live change can clear the mark through state(), so the generation counts go back to 0 for
    // that new life, and the two seen values to -1, below any count.
    instance.disposed_generation_count = 0;
    instance.no_writers_generation_count = 0;
    instance.seen_disposed = -1;
    instance.seen_no_writers = -1;
    vexalog::Logger::getLogger().logMessage(
        "DCPS::Reader::removeInstance", 7, vexares::DCPS_MSG_INSTANCE_REMOVED,
        topic_->getName().c_str(), static_cast<uint32_t>(instance.handle));
    return true;
}

}  // namespace vexa::dcps
