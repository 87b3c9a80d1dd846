// The writer's remote readers: matching what a reader requests against what the writer offers,
// the re-checks when either side changes its deadline or latency budget, and losing readers.
#include <cstring>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/subscriber/RemoteRecords.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "dcps/types/PartitionMatch.h"

namespace vexa::dcps {

namespace {

char const MODULE_DISCOVER_READER[] = "DCPS::Writer::discoverDR";
char const MODULE_REINDEX[] = "Writer::reindexRDRs";

constexpr size_t COMPACT_FROM = 101;
// Marks, in reindexRDRs, an old slot that has no new place because its reader is gone.
constexpr uint32_t NO_POSITION = 0xFFFFFFFFu;

// The reader's GUID: its participant's prefix, then its entity id.
vexa::dds::KeyHash_t remoteKey(uint32_t const* guidPrefix, uint32_t entityId) {
    // Three 32-bit words fill bytes 0 to 11 and the entity id follows at byte 12, both copied as
    // they lie in memory. Adding, changing and losing a reader all build the key here, so the
    // three agree on which reader is meant.
    vexa::dds::KeyHash_t key;
    std::memcpy(key.hash, guidPrefix, 3 * sizeof(uint32_t));
    std::memcpy(key.hash + 3 * sizeof(uint32_t), &entityId, sizeof entityId);
    return key;
}

// A scope is refused only when it is wider than the offered one: a request for GROUP against an
// offered TOPIC fails, INSTANCE against TOPIC passes. The two flags refuse only when asked for and
// not offered, so a reader that asks for neither is never refused because the publisher offers
// more.
bool presentationRefused(vexa::dds::PresentationQosPolicy const& requested,
                         vexa::dds::PresentationQosPolicy const& offered) {
    return requested.access_scope > offered.access_scope ||
           (requested.coherent_access && !offered.coherent_access) ||
           (requested.ordered_access && !offered.ordered_access);
}

}  // namespace

// Byte-wise order over the whole hash. It only has to be a strict ordering that treats equal GUIDs
// as equivalent; it says nothing about age or numeric size.
bool Writer::KeyHashLess::operator()(vexa::dds::KeyHash_t const& a,
                                     vexa::dds::KeyHash_t const& b) const {
    return std::memcmp(a.hash, b.hash, sizeof a.hash) < 0;
}

// Counts one refused policy. The totals are left to the caller, since one reader can fail several
// policies and still counts as one incompatible reader. A policy without an entry in the list
// changes last_policy_id only; no entry is added for it.
void Writer::countIncompatible(vexa::dds::QosPolicyId_t policy) {
    incompatibleQos_.last_policy_id = policy;
    for (vexa::dds::QosPolicyCount& c : incompatibleQos_.policies) {
        if (c.policy_id == policy) {
            ++c.count;
            return;
        }
    }
}

// Both totals and current counts rise, so a reader that becomes compatible again through
// applyChangeable is a new match in total_count as well.
void Writer::addMatched() {
    ++publicationMatched_.total_count;
    ++publicationMatched_.total_count_change;
    ++publicationMatched_.current_count;
    ++publicationMatched_.current_count_change;
    set_status_changes(PUBLICATION_MATCHED);
}

// Tests the two policies that may change after matching. A request must not be shorter than the
// offer: with 10 s offered, 10 s passes and 5 s is refused. Both are tested even if the first
// fails, so each refusal is counted. The offer is a parameter because setQoS asks about values not
// yet stored in qos_.
bool Writer::checkChangeable(vexa::dds::DeadlineQosPolicy const& deadline,
                             vexa::dds::LatencyBudgetQosPolicy const& latency,
                             vexa::dds::DataWriterQos const& offered) {
    bool compatible = true;
    if (deadline.period < offered.deadline.period) {
        countIncompatible(vexa::dds::DEADLINE_QOS_POLICY_ID);
        compatible = false;
    }
    if (latency.duration < offered.latency_budget.duration) {
        countIncompatible(vexa::dds::LATENCYBUDGET_QOS_POLICY_ID);
        compatible = false;
    }
    return compatible;
}

// Moves the counters only when the reader crosses between compatible and not; a repeated result
// changes nothing here. Example: with total 3 and current 3, a reader that stops fitting gives
// total 3, current 2 and one more incompatible reader; when it fits again the result is total 4,
// current 3.
void Writer::applyChangeable(RemoteReader& entry, bool compatible) {
    bool const wasCompatible = (entry.flags & RemoteReader::INCOMPATIBLE_CHANGEABLE) == 0;
    if (!compatible && wasCompatible) {
        --publicationMatched_.current_count;
        --publicationMatched_.current_count_change;
        set_status_changes(PUBLICATION_MATCHED);
        ++incompatibleQos_.total_count;
        ++incompatibleQos_.total_count_change;
        entry.flags |= RemoteReader::INCOMPATIBLE_CHANGEABLE;
        set_status_changes(INCOMPATIBLE_QOS);
    } else if (compatible && !wasCompatible) {
        addMatched();
        entry.flags &= ~RemoteReader::INCOMPATIBLE_CHANGEABLE;
    }
}

// Returns 1 when the reader was recorded, which includes an incompatible one, and 0 when it was
// ignored. Incompatible readers are kept so that a later deadline or latency change can turn them
// into matches.
int Writer::discoverDR(RemoteDR const* record, uint32_t const* guidPrefix, uint32_t entityId,
                       vexa::dds::SubscriptionBuiltinTopicData const& data) {
    // A reader of another type on this topic name would take our bytes for its own type: not
    // matched at all (the topics' inconsistency is counted where their records meet). Nor is
    // one of other partitions: the engine sends it nothing, so it is not counted matched.
    if (data.topic_name != topic_->getName() || data.type_name != topic_->getTypeName() ||
        !vexa::dds::partitionsMatch(publisher_->qos().partition.name, data.partition.name)) {
        return 0;
    }
    // The index stores the slot that push_back fills at the end, so nothing between the two may
    // return early or add another entry.
    auto const position = static_cast<uint32_t>(remoteReaders_.size());
    if (!remoteReaderIndex_.emplace(remoteKey(guidPrefix, entityId), position).second) {
        return 0;  // known already: nothing changes
    }
    RemoteReader entry;
    entry.record = record;
    // The record may be null. Such a reader is still matched and counted, but recheckRemoteReaders
    // skips it, as it has nowhere to read the requested QoS from.
    entry.firstWord = record != nullptr ? record->id : 0;
    entry.flags = RemoteReader::IN_USE;

    // What the reader requests against what this writer (and its publisher) offers.
    bool fixed = false;
    // Counts a refusal and remembers whether it came from a policy that cannot change later. That
    // memory decides which of the two incompatible flags the entry gets.
    auto rule = [&](bool refused, vexa::dds::QosPolicyId_t policy, bool isFixed) {
        if (refused) {
            countIncompatible(policy);
            fixed = fixed || isFixed;
        }
        return refused;
    };
    bool refused = false;
    // The |= operator evaluates its right side even when refused is already true, so every failing
    // policy is counted. Replacing it with || would stop at the first. The order also decides
    // last_policy_id: it names the last policy refused.
    refused |= rule(data.durability.kind > qos_.durability.kind,
                    vexa::dds::DURABILITY_QOS_POLICY_ID, true);
    // Bypasses the rule helper, so a deadline or latency refusal alone leaves fixed false and the
    // reader can still recover.
    refused |= !checkChangeable(data.deadline, data.latency_budget, qos_);
    // A reader's lease must be at least the writer's: a request of 5 s against an offered 10 s is
    // refused even when the kinds agree.
    refused |= rule(data.liveliness.kind > qos_.liveliness.kind ||
                        data.liveliness.lease_duration < qos_.liveliness.lease_duration,
                    vexa::dds::LIVELINESS_QOS_POLICY_ID, true);
    refused |= rule(data.reliability.kind > qos_.reliability.kind,
                    vexa::dds::RELIABILITY_QOS_POLICY_ID, true);
    // Ownership has no stronger or weaker side: the kinds must be equal.
    refused |=
        rule(data.ownership.kind != qos_.ownership.kind, vexa::dds::OWNERSHIP_QOS_POLICY_ID, true);
    refused |= rule(data.destination_order.kind > qos_.destination_order.kind,
                    vexa::dds::DESTINATIONORDER_QOS_POLICY_ID, true);
    refused |= rule(presentationRefused(data.presentation, publisher_->qos().presentation),
                    vexa::dds::PRESENTATION_QOS_POLICY_ID, true);

    auto& log = vexalog::Logger::getLogger();
    char const* name = topic_->getName().c_str();
    if (!refused) {
        log.logMessage(MODULE_DISCOVER_READER, 4, vexares::DCPS_MSG_REMOTE_READER_MATCHED, name);
        addMatched();
    } else {
        log.logMessage(MODULE_DISCOVER_READER, 4, vexares::DCPS_MSG_REMOTE_READER_INCOMPATIBLE,
                       name);
        // One per reader, however many policies were refused above.
        ++incompatibleQos_.total_count;
        ++incompatibleQos_.total_count_change;
        // A fixed refusal wins when both sorts occur, because a better deadline could not make
        // such a reader compatible.
        entry.flags |= fixed ? RemoteReader::INCOMPATIBLE : RemoteReader::INCOMPATIBLE_CHANGEABLE;
        set_status_changes(INCOMPATIBLE_QOS);
    }
    remoteReaders_.push_back(entry);
    return 1;
}

// Applies a known reader's new deadline and latency budget against the writer's current QoS.
// Unknown readers are ignored.
void Writer::changeDRQoS(uint32_t const* guidPrefix, uint32_t entityId,
                         vexa::dds::DeadlineQosPolicy const& deadline,
                         vexa::dds::LatencyBudgetQosPolicy const& latency) {
    auto it = remoteReaderIndex_.find(remoteKey(guidPrefix, entityId));
    if (it == remoteReaderIndex_.end()) {
        return;
    }
    RemoteReader& entry = remoteReaders_[it->second];
    // Refused for a policy that cannot change, so the new values cannot alter the outcome and are
    // not counted either.
    if ((entry.flags & RemoteReader::INCOMPATIBLE) != 0) {
        return;
    }
    applyChangeable(entry, checkChangeable(deadline, latency, qos_));
}

// Forgets a reader by freeing its slot but not removing it: the other readers' positions in the
// index stay valid, and reindexRDRs drops the free slots later. A second call for the same reader
// finds no key and does nothing.
void Writer::looseDR(uint32_t const* guidPrefix, uint32_t entityId) {
    auto it = remoteReaderIndex_.find(remoteKey(guidPrefix, entityId));
    if (it == remoteReaderIndex_.end()) {
        return;
    }
    RemoteReader& entry = remoteReaders_[it->second];
    // Only a matched reader is part of current_count; an incompatible one was never added or was
    // already taken off by applyChangeable.
    if ((entry.flags & (RemoteReader::INCOMPATIBLE_CHANGEABLE | RemoteReader::INCOMPATIBLE)) == 0) {
        vexalog::Logger::getLogger().logMessage(MODULE_DISCOVER_READER, 4,
                                                vexares::DCPS_MSG_REMOTE_READER_LOST,
                                                topic_->getName().c_str());
        --publicationMatched_.current_count;
        --publicationMatched_.current_count_change;
        set_status_changes(PUBLICATION_MATCHED);
    }
    // Matched or not, the record is the collector's from now on.
    entry.flags &= ~RemoteReader::IN_USE;
    entry.record = nullptr;
    remoteReaderIndex_.erase(it);
}

// Tests each known reader again with the QoS about to take effect, reading its request from the
// built-in subscriber's record. Without a built-in subscriber the match states stay as they are.
void Writer::recheckRemoteReaders(vexa::dds::DataWriterQos const& offered) {
    SubscriberBuiltin* builtin = publisher_->getParticipant()->getBuiltinSubscriber();
    if (builtin == nullptr) {
        return;
    }
    vexa::dds::SubscriptionBuiltinTopicData requested;
    for (RemoteReader& entry : remoteReaders_) {
        // Skipped are free slots, readers without a record and those refused for a policy that
        // cannot change.
        if ((entry.flags & RemoteReader::IN_USE) == 0 || entry.record == nullptr ||
            (entry.flags & RemoteReader::INCOMPATIBLE) != 0) {
            continue;
        }
        builtin->getRemoteSubscriberTopicData(entry.record, requested);
        applyChangeable(entry,
                        checkChangeable(requested.deadline, requested.latency_budget, offered));
    }
}

// Gives each held record back to the built-in subscriber. Setting the pointer to null makes a
// second call harmless and keeps recheckRemoteReaders off the returned record. Counters, flags and
// index are left alone.
void Writer::releaseRemoteReaders() {
    SubscriberBuiltin* builtin = publisher_->getParticipant()->getBuiltinSubscriber();
    if (builtin == nullptr) {
        return;
    }
    for (RemoteReader& entry : remoteReaders_) {
        if (entry.record != nullptr) {
            // The record is the built-in subscriber's and changes only under its mutex.
            builtin->freeRemoteSubscriberByWriter(const_cast<RemoteDR*>(entry.record), this);
            entry.record = nullptr;
        }
    }
}

// Packs the used slots together in their old order and rewrites the index to match. With slots
// used, free, used, moved becomes 0, NO_POSITION, 1, so the key that pointed at 2 now points at 1.
// References and positions taken before the call are invalid afterwards.
void Writer::reindexRDRs() {
    std::vector<uint32_t> moved(remoteReaders_.size(), NO_POSITION);
    std::vector<RemoteReader> kept;
    kept.reserve(remoteReaderIndex_.size());
    for (size_t i = 0; i < remoteReaders_.size(); ++i) {
        if ((remoteReaders_[i].flags & RemoteReader::IN_USE) != 0) {
            moved[i] = static_cast<uint32_t>(kept.size());
            kept.push_back(remoteReaders_[i]);
        }
    }
    remoteReaders_.swap(kept);
    for (auto it = remoteReaderIndex_.begin(); it != remoteReaderIndex_.end();) {
        // A key that leads to a free slot, or past the old table, is dropped and not left pointing
        // at another reader.
        uint32_t const to = it->second < moved.size() ? moved[it->second] : NO_POSITION;
        if (to == NO_POSITION) {
            it = remoteReaderIndex_.erase(it);
        } else {
            it->second = to;
            ++it;
        }
    }
    vexalog::Logger::getLogger().logMessage(
        MODULE_REINDEX, 4, vexares::DCPS_MSG_WRITER_READERS_COMPACTED, topic_->getName().c_str());
}

// Compares the slots with the readers still indexed. At 101 slots, 50 readers give 100 < 101 and
// the table is packed, while 51 give 102 and it is left. Small tables are not worth the copying.
bool Writer::remoteReadersSparse() const {
    return remoteReaders_.size() >= COMPACT_FROM &&
           remoteReaderIndex_.size() * 2 < remoteReaders_.size();
}

}  // namespace vexa::dcps
