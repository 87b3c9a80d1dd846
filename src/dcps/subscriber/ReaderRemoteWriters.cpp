// A reader's remote writers: their records, the requested/offered match, the liveliness
// state machine with its counts, and the compaction of the table.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/ReaderRemoteDW.h"
#include "dcps/subscriber/RemoteRecords.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/TimeService.h"
#include "dcps/topic/Topic.h"
#include "dcps/types/PartitionMatch.h"

namespace vexa::dcps {

namespace {

char const MODULE_DISCOVER_WRITER[] = "DCPS::Reader::discoverDW";
char const MODULE_LOOSE[] = "DCPS::Reader::looseDW";
char const MODULE_LIVELINESS[] = "DCPS::Reader::changeRDWliveliness";
char const MODULE_GC_WRITERS[] = "DCPS::Reader::collectGarbage";

using RDW = Reader::RemoteDW;

// The key of both rdwIndex_ and replayedUnknown_. The intake builds the same array by hand for
// replayedUnknown_, so the order here (three prefix words, then the entity id) must stay equal to
// that one, or reviveReplayed finds nothing.
std::array<uint32_t, 4> guidOf(unsigned const* prefix, unsigned entityId) {
    return {prefix[0], prefix[1], prefix[2], entityId};
}

// Copies the 16 GUID bytes into two integers in the host's byte order. On a little-endian host the
// second word of each half therefore weighs more: prefix {1, 2, ..} gives 0x0000000200000001 and
// beats {2, 1, ..}, which gives 0x0000000100000002.
void guidHalves(RDW const& w, uint64_t& first, uint64_t& second) {
    uint32_t const guid[4] = {w.guidPrefix[0], w.guidPrefix[1], w.guidPrefix[2], w.entityId};
    std::memcpy(&first, guid, 8);
    std::memcpy(&second, guid + 2, 8);
}

}  // namespace

// The GUID settles equal strengths, so of two different writers exactly one is the stronger and an
// instance cannot pass back and forth between them. When the reader is not exclusive, enterDW
// stores strength 0 for each writer.
bool Reader::RemoteDW::isStrongerThan(RemoteDW const& other) const {
    if (strength != other.strength) {
        return strength > other.strength;
    }
    uint64_t a1 = 0;
    uint64_t a2 = 0;
    uint64_t b1 = 0;
    uint64_t b2 = 0;
    guidHalves(*this, a1, a2);
    guidHalves(other, b1, b2);
    if (a1 != b1) {
        return a1 > b1;
    }
    return a2 >= b2;
}

// Also finds a lost writer whose slot is still in the table, so a caller that needs a live record
// must test record for null. The index holds only until reindexRDWs renumbers the table.
int32_t Reader::findRDW(unsigned const* guidPrefix, unsigned entityId) const {
    auto it = rdwIndex_.find(guidOf(guidPrefix, entityId));
    return it == rdwIndex_.end() ? -1 : it->second;
}

// Counts one failed policy and leaves total_count to the caller, because a writer may fail several
// at once: one that misses both deadline and latency budget adds 1 to each policy's count but only
// 1 to total_count. A policy absent from the list changes last_policy_id alone.
void Reader::countIncompatible(vexa::dds::QosPolicyId_t policy) {
    incompatible_.last_policy_id = policy;
    for (vexa::dds::QosPolicyCount& c : incompatible_.policies) {
        if (c.policy_id == policy) {
            ++c.count;
        }
    }
}

// True means that the writer was entered, not that it matched: enterDW also returns an index for a
// writer with incompatible QoS.
bool Reader::discoverDW(vexa::dcps::RemoteDW* record, unsigned const* guidPrefix, unsigned entityId,
                        vexa::dds::PublicationBuiltinTopicData const& data) {
    if (record == nullptr) {
        return false;
    }
    return enterDW(record, static_cast<int32_t>(record->id), guidPrefix, entityId, data) >= 0;
}

// Returns the writer's index, or -1 when the topic, type or partitions differ or the writer is
// already known. An incompatible writer still gets a slot: the intake needs it to refuse that
// writer's samples, and recheckChangeable needs it to match the writer later.
int32_t Reader::enterDW(vexa::dcps::RemoteDW* record, int32_t handle, unsigned const* guidPrefix,
                        unsigned entityId, vexa::dds::PublicationBuiltinTopicData const& data) {
    using namespace vexa::dds;
    // A writer of another type on this topic name: its bytes are not ours to unpack. One of
    // other partitions is not matched by the engine either: it sends this reader nothing.
    if (data.topic_name != topic_->getName() || data.type_name != topic_->getTypeName() ||
        !partitionsMatch(data.partition.name, getSubscriber()->qos().partition.name)) {
        return -1;
    }
    auto const guid = guidOf(guidPrefix, entityId);
    int32_t index = -1;
    auto it = rdwIndex_.find(guid);
    if (it != rdwIndex_.end()) {
        if (rdws_[it->second].record != nullptr) {
            return -1;  // known and not lost: the same writer told twice
        }
        index = it->second;  // lost before: its slot is taken again
    } else {
        index = static_cast<int32_t>(rdws_.size());
        rdws_.emplace_back();
        rdwIndex_.emplace(guid, index);
    }
    // Taken only after emplace_back, which may move the whole table. A RemoteDW reference that a
    // caller took before this call may dangle for the same reason.
    RDW& w = rdws_[index];
    std::copy(guidPrefix, guidPrefix + 3, w.guidPrefix);
    w.entityId = entityId;
    w.record = record;
    w.handle = handle;
    // A reused slot must start from 0, so that changeRDWliveliness below sees a step from
    // uncounted to counted and adds the writer to the liveliness counts.
    w.flags = 0;
    w.strength = exclusive_ ? data.ownership_strength.value : 0;
    w.livelinessKind = static_cast<uint32_t>(data.liveliness.kind);
    w.aliveTime = getSubscriber()->getTimeService().now();
    w.lifespan = data.lifespan.duration;
    w.instances.clear();
    // Counts the slots whose record is not null. looseDW takes one off again, and the compaction
    // uses the number both as its threshold and as the size to reserve.
    ++rdwInUse_;

    // Requested (this reader) against offered (the writer).
    bool fixed = false;
    bool changeable = false;
    auto fail = [&](QosPolicyId_t policy, bool canChange) {
        countIncompatible(policy);
        (canChange ? changeable : fixed) = true;
    };
    // The kinds are compared as ordered numbers, a higher one promising more, so the offer must
    // reach at least the request. For periods it is the reverse: a reader asking for a deadline of
    // 100 ms refuses a writer that offers 200 ms.
    if (data.durability.kind < qos_.durability.kind) {
        fail(DURABILITY_QOS_POLICY_ID, false);
    }
    if (data.deadline.period > qos_.deadline.period) {
        fail(DEADLINE_QOS_POLICY_ID, true);
    }
    if (data.latency_budget.duration > qos_.latency_budget.duration) {
        fail(LATENCYBUDGET_QOS_POLICY_ID, true);
    }
    if (data.liveliness.kind < qos_.liveliness.kind ||
        data.liveliness.lease_duration > qos_.liveliness.lease_duration) {
        fail(LIVELINESS_QOS_POLICY_ID, false);
    }
    if (data.reliability.kind < qos_.reliability.kind) {
        fail(RELIABILITY_QOS_POLICY_ID, false);
    }
    if (data.destination_order.kind < qos_.destination_order.kind) {
        fail(DESTINATIONORDER_QOS_POLICY_ID, false);
    }
    if (data.ownership.kind != qos_.ownership.kind) {
        fail(OWNERSHIP_QOS_POLICY_ID, false);
    }
    // Presentation is looked at only when all the policies above agree, so a writer that failed
    // one of them adds nothing to the presentation count.
    if (!fixed && !changeable) {
        PresentationQosPolicy const& mine = getSubscriber()->qos().presentation;
        if (data.presentation.access_scope < mine.access_scope ||
            (mine.coherent_access && !data.presentation.coherent_access) ||
            (mine.ordered_access && !data.presentation.ordered_access)) {
            fail(PRESENTATION_QOS_POLICY_ID, false);
        }
    }

    auto& log = vexalog::Logger::getLogger();
    char const* const name = topic_->getName().c_str();
    if (!fixed && !changeable) {
        log.logMessage(MODULE_DISCOVER_WRITER, 4, vexares::DCPS_MSG_REMOTE_WRITER_MATCHED, name,
                       static_cast<uint32_t>(handle));
        ++matched_.total_count;
        ++matched_.total_count_change;
        ++matched_.current_count;
        ++matched_.current_count_change;
        matched_.last_publication_handle = handle;
        set_status_changes(SUBSCRIPTION_MATCHED_STATUS);
        changeRDWliveliness(index, RDW::RDW_MATCHED | RDW::RDW_ALIVE);
        // Comes after the writer is marked alive. It wakes the instances whose replayed samples
        // arrived before this match and were noted under the writer's GUID.
        reviveReplayed(index);
    } else {
        log.logMessage(MODULE_DISCOVER_WRITER, 4, vexares::DCPS_MSG_REMOTE_WRITER_INCOMPATIBLE,
                       name, static_cast<uint32_t>(handle), incompatible_.last_policy_id);
        ++incompatible_.total_count;
        ++incompatible_.total_count_change;
        set_status_changes(REQUESTED_INCOMPATIBLE_QOS_STATUS);
        // A fixed mismatch hides a changeable one: with both, only RDW_INCOMPATIBLE is set, and
        // recheckChangeable then leaves the writer alone, since a new deadline or latency budget
        // could not make it match.
        changeRDWliveliness(index, RDW::RDW_MATCHED | (fixed ? RDW::RDW_INCOMPATIBLE
                                                             : RDW::RDW_INCOMPATIBLE_CHANGEABLE));
    }
    return index;
}

// Uses up the note that the intake left for this GUID, so a second match of the same writer does
// not revive the instances again unless a new replay is noted.
void Reader::reviveReplayed(int32_t index) {
    RDW const& w = rdws_[index];
    auto it = replayedUnknown_.find(guidOf(w.guidPrefix, w.entityId));
    if (it == replayedUnknown_.end()) {
        return;
    }
    // Moved out before the erase, which destroys the set inside the map.
    std::set<int32_t> const handles = std::move(it->second);
    replayedUnknown_.erase(it);
    for (InstanceCB& instance : instances_) {
        // Only instances still without writers are revived. One that has since been disposed,
        // removed or made alive by another sample keeps its state.
        if (!instance.removed() &&
            instance.instance_state == vexa::dds::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE &&
            handles.count(instance.handle) != 0) {
            instance.state(vexa::dds::ALIVE_INSTANCE_STATE, getSubscriber()->getTimeService());
        }
    }
}

// Moves a writer between matched and incompatible after a change of the two policies that may
// change. Say the reader asks for a deadline of 1 s and the writer, with flags 3 (matched, alive),
// goes to 2 s: base is 1 and the new flags are 5. Back at 1 s, base is 1 again and the flags
// return to 3. If the verdict stays the same, nothing is counted or reported.
void Reader::recheckChangeable(int32_t index, vexa::dds::Duration_t deadline,
                               vexa::dds::Duration_t latency) {
    using namespace vexa::dds;
    RDW& w = rdws_[index];
    if ((w.flags & RDW::RDW_MATCHED) == 0 || (w.flags & RDW::RDW_INCOMPATIBLE) != 0) {
        return;
    }
    bool const lateDeadline = deadline > qos_.deadline.period;
    bool const lateLatency = latency > qos_.latency_budget.duration;
    bool const wasIncompatible = (w.flags & RDW::RDW_INCOMPATIBLE_CHANGEABLE) != 0;
    uint32_t const base = w.flags & ~(RDW::RDW_ALIVE | RDW::RDW_INCOMPATIBLE_CHANGEABLE);
    if (!lateDeadline && !lateLatency && wasIncompatible) {
        ++matched_.total_count;
        ++matched_.total_count_change;
        ++matched_.current_count;
        ++matched_.current_count_change;
        matched_.last_publication_handle = w.handle;
        set_status_changes(SUBSCRIPTION_MATCHED_STATUS);
        // The time is not renewed while a writer is incompatible, as both assertLiveliness methods
        // skip it. With the old value, the next checkLiveliness could declare the writer dead
        // right after its match.
        w.aliveTime = getSubscriber()->getTimeService().now();
        changeRDWliveliness(index, base | RDW::RDW_ALIVE);
    } else if ((lateDeadline || lateLatency) && !wasIncompatible) {
        --matched_.current_count;
        --matched_.current_count_change;
        set_status_changes(SUBSCRIPTION_MATCHED_STATUS);
        if (lateDeadline) {
            countIncompatible(DEADLINE_QOS_POLICY_ID);
        }
        if (lateLatency) {
            countIncompatible(LATENCYBUDGET_QOS_POLICY_ID);
        }
        ++incompatible_.total_count;
        ++incompatible_.total_count_change;
        changeRDWliveliness(index, base | RDW::RDW_INCOMPATIBLE_CHANGEABLE);
        set_status_changes(REQUESTED_INCOMPATIBLE_QOS_STATUS);
    }
}

// A new strength moves no instance by itself: the intake compares strengths when the next sample
// of a writer other than the owner arrives. The lifespan likewise applies to samples received from
// now on.
void Reader::changeDWQoS(unsigned const* guidPrefix, unsigned entityId,
                         vexa::dds::DeadlineQosPolicy const& deadline,
                         vexa::dds::LatencyBudgetQosPolicy const& latency,
                         vexa::dds::LifespanQosPolicy const& lifespan,
                         vexa::dds::OwnershipStrengthQosPolicy const& strength) {
    int32_t const index = findRDW(guidPrefix, entityId);
    if (index < 0 || rdws_[index].record == nullptr) {
        return;
    }
    RDW& w = rdws_[index];
    w.lifespan = lifespan.duration;
    if (exclusive_) {
        w.strength = strength.value;
    }
    recheckChangeable(index, deadline.period, latency.duration);
}

void Reader::looseDW(unsigned const* guidPrefix, unsigned entityId) {
    int32_t const index = findRDW(guidPrefix, entityId);
    if (index < 0 || rdws_[index].record == nullptr) {
        return;  // unknown, or lost already
    }
    auto& log = vexalog::Logger::getLogger();
    char const* const name = topic_->getName().c_str();
    RDW& w = rdws_[index];
    // Must be asked before the flags go to 0 below, since counted() reads them. An incompatible
    // writer was never in current_count, or was taken out by recheckChangeable, and is not
    // subtracted here.
    if (w.counted()) {
        log.logMessage(MODULE_LOOSE, 4, vexares::DCPS_MSG_REMOTE_WRITER_UNMATCHED, name,
                       static_cast<uint32_t>(w.handle));
        --matched_.current_count;
        --matched_.current_count_change;
        matched_.last_publication_handle = w.handle;
        set_status_changes(vexa::dds::SUBSCRIPTION_MATCHED_STATUS);
    }
    // Has to run before instances is cleared: releaseInstances walks that map to give up ownership
    // and lower the writer counts.
    changeRDWliveliness(index, 0);
    log.logMessage(MODULE_LOOSE, 7, vexares::DCPS_MSG_REMOTE_WRITER_GONE, name,
                   static_cast<uint32_t>(w.handle));
    // The slot and its GUID entry stay behind as a lost writer, and enterDW takes them again if
    // the writer returns before a compaction.
    w.record = nullptr;
    w.instances.clear();
    --rdwInUse_;
    // Writers lost together (a flood's leases) leave the table mostly dead: compacted now, not
    // at the collector's pass minutes later, so that its entries go with the writers. A table
    // half dead waits for the collector as before.
    if (rdws_.size() >= 101 && rdwInUse_ < rdws_.size() / 4) {
        // With 120 slots the quarter is 30, so 29 writers left compact the table and 30 do not. It
        // stands last because it makes index and w stale.
        reindexRDWs();
    }
}

// Renews a writer of whatever liveliness kind with the current time, and brings back one that had
// been declared not alive. Incompatible and unmatched writers are passed over.
void Reader::assertLiveliness(unsigned const* guidPrefix, unsigned entityId) {
    int32_t const index = findRDW(guidPrefix, entityId);
    if (index < 0 || !rdws_[index].counted()) {
        return;
    }
    RDW& w = rdws_[index];
    w.aliveTime = getSubscriber()->getTimeService().now();
    changeRDWliveliness(index, w.flags | RDW::RDW_MATCHED | RDW::RDW_ALIVE);
}

// Renews by kind: an automatic writer on each call, a manual-by-participant one only when manual
// is set, and a manual-by-topic one not at all. The time stored is the caller's, not the clock's.
void Reader::assertLiveliness(unsigned const* guidPrefix, unsigned entityId,
                              vexa::dds::Time_t const& time, bool manual) {
    int32_t const index = findRDW(guidPrefix, entityId);
    if (index < 0 || !rdws_[index].counted()) {
        return;
    }
    RDW& w = rdws_[index];
    bool const renewed =
        w.livelinessKind == vexa::dds::AUTOMATIC_LIVELINESS_QOS ||
        (manual && w.livelinessKind == vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS);
    if (!renewed) {
        return;
    }
    w.aliveTime = time;
    changeRDWliveliness(index, w.flags | RDW::RDW_MATCHED | RDW::RDW_ALIVE);
}

// Returns -1 for an unknown writer, but may also return the index of an incompatible one, so the
// caller must check compatible(). It can grow rdws_, so references into the table must be taken
// after it.
int32_t Reader::locateRDWforReceivedSample(unsigned const* guidPrefix, unsigned entityId) {
    if (getSubscriber()->isBuiltin()) {
        return -1;  // discovery's own readers match no remote writers
    }
    int32_t index = findRDW(guidPrefix, entityId);
    if (index < 0 || rdws_[index].record == nullptr) {
        // Not known here, or lost for discovery: only the built-in subscriber's knowledge
        // (re)creates the record; a writer it does not know stays unknown.
        SubscriberBuiltin* builtin = getSubscriber()->getBuiltinSubscriber();
        if (builtin == nullptr) {
            return -1;
        }
        vexa::dcps::RemoteDW* record = nullptr;
        int32_t handle = 0;
        vexa::dds::PublicationBuiltinTopicData data;
        if (!builtin->getRemotePublisher(guidPrefix, entityId, this, handle, data, record)) {
            return -1;
        }
        index = enterDW(record, handle, guidPrefix, entityId, data);
        if (index < 0) {
            // enterDW refused the writer and kept no pointer to the record, so this reader's hold
            // on it is given back to the built-in subscriber.
            builtin->freeRemotePublisherByReader(record, this);
            return -1;
        }
    }
    RDW& w = rdws_[index];
    // A received sample proves the writer alive, so one that had missed its lease becomes alive
    // again here and its instances count it once more.
    if (w.counted()) {
        w.aliveTime = getSubscriber()->getTimeService().now();
        changeRDWliveliness(index, w.flags | RDW::RDW_MATCHED | RDW::RDW_ALIVE);
    }
    return index;
}

// Takes a writer that stopped being alive out of the writer count of each of its instances. Its
// handle map is left as it is, so that acquireInstances can add the same entries back if the
// writer returns.
void Reader::releaseInstances(int32_t index) {
    auto& log = vexalog::Logger::getLogger();
    // Walks a copy, which filing a no-writers sample cannot disturb, in the writer's handle
    // order: the no-writers samples come in an order that does not hang on hashing.
    std::vector<std::pair<int32_t, uint32_t>> entries(rdws_[index].instances.begin(),
                                                      rdws_[index].instances.end());
    std::sort(entries.begin(), entries.end());
    for (auto const& e : entries) {
        if (e.second >= instances_.size()) {
            continue;
        }
        InstanceCB& instance = instances_[e.second];
        if (instance.removed()) {
            continue;
        }
        // Ownership is dropped even when other writers remain. The next live sample from any
        // compatible known writer, however weak, then takes the instance.
        if (instance.owner == index) {
            instance.owner = -1;
            log.logMessage(MODULE_LIVELINESS, 7, vexares::DCPS_MSG_INSTANCE_OWNER_LOST,
                           topic_->getName().c_str(), static_cast<uint32_t>(instance.handle));
        }
        // Only the step from 1 to 0 files a no-writers sample: with two alive writers, losing the
        // first leaves 1 and files nothing. The test for zero keeps the count from going below it.
        if (instance.writers > 0 && --instance.writers == 0) {
            sampleNoDW(static_cast<int32_t>(e.second));
        }
    }
}

// Restores the writer counts only. Ownership and the instance's state stay as they are until a
// sample arrives.
void Reader::acquireInstances(int32_t index) {
    for (auto const& e : rdws_[index].instances) {
        if (e.second < instances_.size() && !instances_[e.second].removed()) {
            ++instances_[e.second].writers;
        }
    }
}

// Except for the reset in enterDW, each change of a writer's flags goes through here, which keeps
// the liveliness counts and the instances' writer counts in step with them. From flags 3, going to
// 1 moves one writer from alive to not alive and releases its instances; going to 0 takes it out
// of the alive count and releases them too. From 1 to 0 only the not-alive count drops, as the
// instances were released earlier.
void Reader::changeRDWliveliness(int32_t index, uint32_t flags) {
    RDW& w = rdws_[index];
    uint32_t const old = w.flags;
    if ((flags & RDW::RDW_INCOMPATIBLE_ANY) != 0) {
        flags &= ~RDW::RDW_ALIVE;  // an incompatible writer is never alive here
    }
    if (flags == old) {
        return;
    }
    bool const wasCounted = (old & RDW::RDW_MATCHED) != 0 && (old & RDW::RDW_INCOMPATIBLE_ANY) == 0;
    bool const wasAlive = wasCounted && (old & RDW::RDW_ALIVE) != 0;
    bool const counted =
        (flags & RDW::RDW_MATCHED) != 0 && (flags & RDW::RDW_INCOMPATIBLE_ANY) == 0;
    bool const alive = counted && (flags & RDW::RDW_ALIVE) != 0;
    vexa::dds::LivelinessChangedStatus& s = liveliness_;
    auto aliveBy = [&s](int d) {
        s.alive_count += d;
        s.alive_count_change += d;
    };
    auto notAliveBy = [&s](int d) {
        s.not_alive_count += d;
        s.not_alive_count_change += d;
    };
    auto countBy = [&](bool aliveOne, int d) { aliveOne ? aliveBy(d) : notAliveBy(d); };
    char const* state = nullptr;
    bool release = false;
    bool acquire = false;
    if (wasCounted && !counted) {
        countBy(wasAlive, -1);
        release = wasAlive;
        state = (flags & RDW::RDW_MATCHED) == 0 ? "NOT EXIST" : "NOT MATCHED";
    } else if (wasCounted && counted && wasAlive != alive) {
        aliveBy(alive ? 1 : -1);
        notAliveBy(alive ? -1 : 1);
        acquire = alive;
        release = !alive;
        state = alive ? "ALIVE" : "NOT ALIVE";
    } else if (!wasCounted && counted) {
        countBy(alive, 1);
        acquire = alive;
        state = alive ? "MATCHED & ALIVE" : "MATCHED";
    }
    w.flags = flags;
    // Reached with no state when the writer counted neither before nor after, such as a new
    // incompatible one going from 0 to 9. Its flags are stored, but no liveliness change is
    // reported.
    if (state == nullptr) {
        return;
    }
    // Flags first: the sample that a release files sees the writer gone.
    if (release) {
        releaseInstances(index);
    }
    if (acquire) {
        acquireInstances(index);
    }
    vexalog::Logger::getLogger().logMessage(
        MODULE_LIVELINESS, 7, vexares::DCPS_MSG_REMOTE_WRITER_LIVELINESS,
        static_cast<uint32_t>(rdws_[index].handle), topic_->getName().c_str(), state);
    liveliness_.last_publication_handle = rdws_[index].handle;
    set_status_changes(vexa::dds::LIVELINESS_CHANGED_STATUS);
}

// Runs at most one pass per lease, so a silent writer may be noticed later than one lease. With a
// lease of 10 s and passes at 10 and 20, a writer last heard at 1 is only 9 s old at the first and
// is declared not alive at the second.
void Reader::checkLiveliness() {
    TimeService const& clock = getSubscriber()->getTimeService();
    vexa::dds::Duration_t const lease = qos_.liveliness.lease_duration;
    if (!clock.isTimeIntervalElapsed(lastLivelinessCheck_, lease)) {
        return;
    }
    for (size_t i = 0; i < rdws_.size(); ++i) {
        RDW const& w = rdws_[i];
        // The mask covers all four flags, so equality means matched, alive and free of either
        // incompatibility.
        if ((w.flags & 15u) == (RDW::RDW_MATCHED | RDW::RDW_ALIVE) &&
            clock.isTimeIntervalElapsed(w.aliveTime, lease)) {
            changeRDWliveliness(static_cast<int32_t>(i), w.flags & ~RDW::RDW_ALIVE);
        }
    }
    lastLivelinessCheck_ = clock.now();
}

// Handle 0 stands for no handle and is not entered. A handle already present is not counted again,
// so repeated samples leave the count alone. For a writer that is not alive the entry is made
// without counting, and acquireInstances counts it when the writer comes back.
bool Reader::addInstanceForDW(RemoteDW& writer, int32_t writerHandle, uint32_t index) {
    if (writerHandle == 0) {
        return false;
    }
    bool const added = writer.instances.emplace(writerHandle, index).second;
    if (added && (writer.flags & RDW::RDW_ALIVE) != 0 && index < instances_.size()) {
        ++instances_[index].writers;
    }
    return added;
}

// The reverse of addInstanceForDW. It lowers the count only for an alive writer, because
// releaseInstances has already done so for one that is not. Reaching zero files no sample here:
// the intake decides what becomes of the unregistration.
bool Reader::removeInstanceForDW(RemoteDW& writer, int32_t writerHandle) {
    auto it = writer.instances.find(writerHandle);
    if (writerHandle == 0 || it == writer.instances.end()) {
        return false;
    }
    uint32_t const index = it->second;
    writer.instances.erase(it);
    if ((writer.flags & RDW::RDW_ALIVE) != 0 && index < instances_.size() &&
        instances_[index].writers > 0) {
        --instances_[index].writers;
    }
    return true;
}

// Drops the lost writers and renumbers the rest in their old order. With four slots and slot 1
// lost, moved is {0, -1, 1, 2}: an owner of 3 becomes 2 and an owner of 1 becomes -1. Any index or
// reference that a caller still holds is stale afterwards.
void Reader::reindexRDWs() {
    auto const before = static_cast<uint32_t>(rdws_.size());
    std::vector<int32_t> moved(rdws_.size(), -1);
    std::vector<RDW> kept;
    kept.reserve(rdwInUse_);
    for (size_t i = 0; i < rdws_.size(); ++i) {
        if (rdws_[i].record != nullptr) {
            moved[i] = static_cast<int32_t>(kept.size());
            kept.push_back(std::move(rdws_[i]));
        }
    }
    rdws_ = std::move(kept);
    rdwIndex_.clear();
    for (size_t i = 0; i < rdws_.size(); ++i) {
        rdwIndex_.emplace(guidOf(rdws_[i].guidPrefix, rdws_[i].entityId), static_cast<int32_t>(i));
    }
    auto renumber = [&moved](int32_t& writer) {
        if (writer >= 0) {
            writer = static_cast<size_t>(writer) < moved.size() ? moved[writer] : -1;
        }
    };
    // Owners and sample references store writer indexes, so both must follow the move, or they
    // would name another writer. A sample of a dropped writer ends with -1, for which
    // publicationHandle gives the nil handle.
    for (InstanceCB& instance : instances_) {
        renumber(instance.owner);
        for (int32_t ref = instance.samples.first(); ref >= 0;
             ref = instance.samples.nextSample(ref)) {
            renumber(instance.samples.findSample(ref).writer);
        }
    }
    vexalog::Logger::getLogger().logMessage(
        MODULE_GC_WRITERS, 4, vexares::DCPS_MSG_REMOTE_WRITERS_REINDEXED, topic_->getName().c_str(),
        before, static_cast<uint32_t>(rdws_.size()));
}

}  // namespace vexa::dcps
