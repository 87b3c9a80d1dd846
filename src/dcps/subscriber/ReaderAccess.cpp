// The application's side of a reader: loans of pool slots by read and take and their return,
// read conditions, key access and the data-available listener.
#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/DREventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/condition/ReadCondition.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/topic/Topic.h"
#include "vexa/SampleSeq.h"
#include "vexa/TypeSupportFactoryImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;
using vexa::dds::SampleInfo;
using SampleCB = Subscriber::SampleCB;

namespace {

char const MODULE_LOAN[] = "DCPS::Reader::loanSamples";

// What loanAndFillSample reports about one slot. LENT alone counts towards the caller's maximum,
// EXPIRED asks the caller to delete the sample if it is off loan, and NO_MATCH and TAKEN both
// leave the slot as it is.
enum Lend { LENT = 0, NO_MATCH = 1, EXPIRED = 2, TAKEN = 3 };

// The two counters add up to one generation number, so ranks are plain differences of these sums.
// A sample with one disposal and two losses of all writers before it is in generation 3.
int32_t generations(SampleInfo const* info) {
    return info->disposed_generation_count + info->no_writers_generation_count;
}

}  // namespace

// Turns a handle into an index that is valid in instances_, or -1. The bound is checked against
// the table here, so callers need to test only for a negative result before they index.
int32_t Reader::resolveHandle(vexa::dds::InstanceHandle_t handle) const {
    int32_t const index = getSubscriber()->getLocalObjectIndex(handle, this);
    return index >= 0 && static_cast<size_t>(index) < instances_.size() ? index : -1;
}

// A negative maximum stands for the reader's own limit maxSamples_. Zero is kept as zero and lends
// nothing.
uint32_t Reader::effectiveMax(int32_t maxSamples) const {
    return maxSamples < 0 ? maxSamples_ : static_cast<uint32_t>(maxSamples);
}

// Takes a snapshot of the seen counters at most once per value of walk_. The arrival-order walk
// calls this before each sample, and the repeated calls must do nothing: seen_disposed and
// seen_no_writers move while samples are lent, and a fresh snapshot would turn the later samples
// of the same walk to NOT_NEW.
void Reader::beginWalk(InstanceCB& instance) {
    // Every sample of an instance lent in one walk gets the view state the instance had
    // when the walk reached it.
    if (instance.walk != walk_) {
        instance.walk = walk_;
        instance.walk_seen_disposed = instance.seen_disposed;
        instance.walk_seen_no_writers = instance.seen_no_writers;
    }
}

// Tries to lend one slot and appends it to seq on success. beginWalk must have run for the
// instance in the current walk, because the view state is computed from the walk_seen counters.
// The sample state is not changed here but in returnLoan, so a sample that was read and not yet
// returned can be lent again.
int Reader::loanAndFillSample(InstanceCB& instance, int32_t slot, bool read, uint32_t sampleMask,
                              uint32_t viewMask, uint32_t instanceMask, api::SampleSeq& seq) {
    SampleCB* cb = nullptr;
    SampleInfo* info = nullptr;
    getSubscriber()->pool().findSample(slot, cb, info);
    // Tested before the lifespan, so a taken sample is never reported as EXPIRED. Its removal
    // belongs to returnLoan, once the last loan is back.
    if ((cb->flags & SampleCB::SAMPLE_TAKEN) != 0) {
        return TAKEN;
    }
    // The writer is kept in the instance's reference list, not in the slot, and ref_index leads
    // back to that entry. A negative writer skips the lifespan check. The check comes before the
    // masks, so an expired sample is reported even when the caller's masks would not select it.
    int32_t const writer = instance.samples.findSample(cb->ref_index).writer;
    if (writer >= 0 && isSampleOutdatedDueLifespan(info->source_timestamp, writer)) {
        return EXPIRED;
    }
    if ((instance.instance_state & instanceMask) == 0 ||
        (static_cast<uint32_t>(info->sample_state) & sampleMask) == 0) {
        return NO_MATCH;
    }
    // The view is new when the instance has gone through a generation that was not yet seen when
    // the walk began. With walk_seen_disposed at 0 and the instance's disposed count at 1 it is
    // NEW. Once seen_disposed has risen to 1, the next walk copies 1 and the same instance is
    // NOT_NEW.
    info->view_state = instance.disposed_generation_count > instance.walk_seen_disposed ||
                               instance.no_writers_generation_count > instance.walk_seen_no_writers
                           ? vexa::dds::NEW_VIEW_STATE
                           : vexa::dds::NOT_NEW_VIEW_STATE;
    if ((static_cast<uint32_t>(info->view_state) & viewMask) == 0) {
        return NO_MATCH;
    }
    seq.push_back(cb->data, info);
    // Both ranks depend on which samples follow in the finished sequence, so they start at zero
    // and rank() fills them in afterwards. Where rank() is not run, zero stays.
    info->sample_rank = 0;
    info->generation_rank = 0;
    info->instance_state = static_cast<int32_t>(instance.instance_state);
    // Counts the generations between this sample and the instance's present state, whether or not
    // newer samples are lent. For an instance with counts 2 and 1 and a sample from generation 1,
    // the result is 3 - 1 = 2.
    info->absolute_generation_rank = instance.disposed_generation_count +
                                     instance.no_writers_generation_count - generations(info);
    // The seen counters rise only to the generation of a sample that was really lent, and never
    // fall. If an instance is at disposal 1 but only a sample from disposal 0 was lent,
    // seen_disposed stays at 0 and the next walk still reports the instance as NEW.
    if (info->disposed_generation_count > instance.seen_disposed) {
        instance.seen_disposed = info->disposed_generation_count;
    }
    if (info->no_writers_generation_count > instance.seen_no_writers) {
        instance.seen_no_writers = info->no_writers_generation_count;
    }
    // A count and not a flag, since overlapping reads can lend the same slot more than once. The
    // slot must stay until each of these loans is returned.
    ++cb->loans;
    if (!read) {
        // The flag hides the sample from later loans and from hasSamples at once, while the slot
        // itself lives on until returnLoan brings the loan count to zero.
        cb->flags |= SampleCB::SAMPLE_TAKEN;
    }
    return LENT;
}

// Walks one instance's list from its first entry and returns how many samples were lent, at most
// max. Samples that do not match are passed over without counting.
uint32_t Reader::lendInstance(InstanceCB& instance, bool read, uint32_t max, uint32_t sampleMask,
                              uint32_t viewMask, uint32_t instanceMask, api::SampleSeq& seq) {
    beginWalk(instance);
    Subscriber::SampleList& pool = getSubscriber()->pool();
    uint32_t lent = 0;
    for (int32_t ref = instance.samples.first(); ref >= 0 && lent < max;) {
        SampleRefList::Ref const& r = instance.samples.findSample(ref);
        // The link and the slot are copied before the sample is tried, because deleteSample below
        // may remove the very entry that r refers to.
        int32_t const next = r.next;
        int32_t const slot = r.sample_handle;
        int const result =
            loanAndFillSample(instance, slot, read, sampleMask, viewMask, instanceMask, seq);
        if (result == LENT) {
            ++lent;
        } else if (result == EXPIRED) {
            SampleCB* cb = nullptr;
            SampleInfo* info = nullptr;
            pool.findSample(slot, cb, info);
            // An expired sample that an earlier read still has on loan is left alone, since the
            // application holds pointers to its data and info. As it is not marked taken,
            // returnLoan does not delete it either; a later walk that reaches it off loan will.
            if (cb->loans == 0) {
                deleteSample(instance, slot);
            }
        }
        ref = next;
    }
    return lent;
}

// Fills in sample_rank and generation_rank for the elements from index from onwards; whatever the
// sequence held before stays untouched. The unordered form relies on the samples of one instance
// lying side by side, as lendInstance appends them.
void Reader::rank(api::SampleSeq& seq, size_t from, bool ordered) const {
    size_t const n = seq.size();
    if (!ordered) {
        // Runs of one instance: ranked from the run's last element backwards.
        for (size_t i = from; i < n;) {
            size_t last = i;
            while (last + 1 < n &&
                   seq.info[last + 1]->instance_handle == seq.info[i]->instance_handle) {
                ++last;
            }
            // The last element of the run is the reference. Three samples with generations 0, 0
            // and 1 get sample ranks 2, 1, 0 and generation ranks 1, 1, 0.
            int32_t const newest = generations(seq.info[last]);
            for (size_t k = i; k <= last; ++k) {
                seq.info[k]->sample_rank = static_cast<int32_t>(last - k);
                seq.info[k]->generation_rank = newest - generations(seq.info[k]);
            }
            i = last + 1;
        }
        return;
    }
    // Arrival order: each instance's elements are ranked from its last one, wherever they lie.
    for (size_t k = from; k < n; ++k) {
        int32_t later = 0;
        size_t last = k;
        for (size_t j = k + 1; j < n; ++j) {
            if (seq.info[j]->instance_handle == seq.info[k]->instance_handle) {
                ++later;
                last = j;
            }
        }
        seq.info[k]->sample_rank = later;
        seq.info[k]->generation_rank = generations(seq.info[last]) - generations(seq.info[k]);
    }
}

// Lends across instances, either in arrival order or instance by instance. It returns no code:
// when nothing matches, seq simply does not grow. The data-available status is cleared first, also
// when there is nothing to lend.
void Reader::loanSamples(api::SampleSeq& seq, bool read, int32_t maxSamples, uint32_t sampleMask,
                         uint32_t viewMask, uint32_t instanceMask) {
    reset_status_changes(vexa::dds::DATA_AVAILABLE_STATUS);
    if (held_ == 0) {
        return;
    }
    Subscriber::SampleList& pool = getSubscriber()->pool();
    SampleCB* cb = nullptr;
    SampleInfo* info = nullptr;
    int32_t start = -1;
    int32_t startInstance = -1;
    for (int32_t slot = pool.nextSampleAvailableForRead(-1, this, cb, info); slot >= 0;
         slot = pool.nextSampleAvailableForRead(slot, this, cb, info)) {
        // The walk needs a sample whose instance is still in the table and not removed. That
        // sample gives the start slot for arrival order and the start instance for the walk by
        // instance.
        int32_t const index = resolveHandle(info->instance_handle);
        if (index >= 0 && !instances_[index].removed()) {
            start = slot;
            startInstance = index;
            break;
        }
    }
    if (start < 0) {
        return;
    }
    // A new number makes the snapshots of all instances stale at once, without visiting them.
    ++walk_;
    uint32_t const max = effectiveMax(maxSamples);
    vexa::dds::PresentationQosPolicy const& presentation = getSubscriber()->qos().presentation;
    // Arrival order across instances is needed only when ordered access reaches beyond a single
    // instance. With instance scope, each instance's own list order is enough.
    bool const ordered = presentation.ordered_access &&
                         presentation.access_scope != vexa::dds::INSTANCE_PRESENTATION_QOS;
    size_t const from = seq.size();
    seq.reserve(from + std::min(max, held_));
    uint32_t lent = 0;
    if (ordered) {
        for (int32_t slot = start; slot >= 0 && lent < max;) {
            pool.findSample(slot, cb, info);
            int32_t const index = resolveHandle(info->instance_handle);
            SampleCB* nextCb = nullptr;
            SampleInfo* nextInfo = nullptr;
            // The successor is looked up before the slot can be deleted. It goes into separate
            // variables, so that cb still describes the current slot when its loan count is tested
            // below.
            int32_t const next = pool.nextSampleAvailableForRead(slot, this, nextCb, nextInfo);
            if (index >= 0) {
                InstanceCB& instance = instances_[index];
                beginWalk(instance);
                int const result = loanAndFillSample(instance, slot, read, sampleMask, viewMask,
                                                     instanceMask, seq);
                if (result == LENT) {
                    ++lent;
                } else if (result == EXPIRED && cb->loans == 0) {
                    deleteSample(instance, slot);
                }
            }
            slot = next;
        }
    } else {
        // Every held sample is in some instance's list: once the instances passed hold them
        // all, the rest are empty, and a reader of many instances does not walk them per take.
        auto const size = static_cast<int32_t>(instances_.size());
        // Both held and each instance's count are read before samples are lent from it, so expired
        // samples deleted on the way do not shift the comparison. With 5 samples held and
        // instances of 3, 0 and 2, passed reaches 5 at the third and the walk ends there.
        uint32_t const held = held_;
        uint32_t passed = 0;
        for (int32_t i = startInstance;;) {
            InstanceCB& instance = instances_[i];
            uint32_t const count = instance.samples.count();
            passed += count;
            if (!instance.removed() && count > 0) {
                // The subtraction cannot wrap below zero, because the loop ends as soon as lent
                // reaches max.
                lent += lendInstance(instance, read, max - lent, sampleMask, viewMask, instanceMask,
                                     seq);
            }
            if (lent >= max || passed >= held) {
                break;
            }
            // The walk goes round the table once. Starting at 3 in a table of 5, it visits 3, 4,
            // 0, 1, 2 and stops when it meets 3 again; a start at 0 has nothing to wrap to.
            if (++i == size) {
                if (startInstance == 0) {
                    break;
                }
                i = 0;
            }
            if (i == startInstance) {
                break;
            }
        }
    }
    if (lent > 0 && depth_ >= 2) {
        rank(seq, from, ordered);
    }
    vexalog::Logger::getLogger().logMessage(MODULE_LOAN, 7, vexares::DCPS_MSG_SAMPLES_LENT,
                                            topic_->getName().c_str(), lent);
}

// Lends from the one instance named by the handle. A nil handle is refused before the status is
// cleared, so such a call leaves data-available pending. An unknown handle gives BAD_PARAMETER
// only if the reader holds samples; with none held the answer is NO_DATA.
ReturnCode_t Reader::loanInstanceSamples(api::SampleSeq& seq, bool read,
                                         vexa::dds::InstanceHandle_t handle, int32_t maxSamples,
                                         uint32_t sampleMask, uint32_t viewMask,
                                         uint32_t instanceMask) {
    if (handle == vexa::dds::HANDLE_NIL) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    reset_status_changes(vexa::dds::DATA_AVAILABLE_STATUS);
    if (held_ == 0) {
        return vexa::dds::RETCODE_NO_DATA;
    }
    int32_t const index = resolveHandle(handle);
    if (index < 0) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    InstanceCB& instance = instances_[index];
    if (instance.removed() || instance.samples.count() == 0) {
        return vexa::dds::RETCODE_NO_DATA;
    }
    ++walk_;
    uint32_t const lent = lendInstance(instance, read, effectiveMax(maxSamples), sampleMask,
                                       viewMask, instanceMask, seq);
    if (lent == 0) {
        return vexa::dds::RETCODE_NO_DATA;
    }
    vexalog::Logger::getLogger().logMessage(MODULE_LOAN, 7, vexares::DCPS_MSG_SAMPLES_LENT,
                                            topic_->getName().c_str(), lent);
    return vexa::dds::RETCODE_OK;
}

// Lends from the first instance after the handle that yields a sample, so one call never mixes
// instances. A nil handle starts at the table's beginning. Instances whose samples all fail the
// masks are passed over, and NO_DATA means the end of the table was reached.
ReturnCode_t Reader::loanNextInstanceSamples(api::SampleSeq& seq, bool read,
                                             vexa::dds::InstanceHandle_t handle, int32_t maxSamples,
                                             uint32_t sampleMask, uint32_t viewMask,
                                             uint32_t instanceMask) {
    reset_status_changes(vexa::dds::DATA_AVAILABLE_STATUS);
    if (held_ == 0) {
        return vexa::dds::RETCODE_NO_DATA;
    }
    // Handles rise with the table index, so the next instance is the next higher handle, also
    // after the given one was compacted away.
    size_t start = 0;
    if (handle != vexa::dds::HANDLE_NIL) {
        int32_t const index = resolveHandle(handle);
        if (index >= 0) {
            // A handle that still resolves gives its successor directly: index 4 starts the search
            // at 5. Otherwise the loop below looks for the first handle greater than the given
            // one.
            start = static_cast<size_t>(index) + 1;
        } else {
            while (start < instances_.size() && instances_[start].handle <= handle) {
                ++start;
            }
        }
    }
    uint32_t const max = effectiveMax(maxSamples);
    for (size_t i = start; i < instances_.size(); ++i) {
        InstanceCB& instance = instances_[i];
        if (instance.removed() || instance.samples.count() == 0) {
            continue;
        }
        ++walk_;
        uint32_t const lent =
            lendInstance(instance, read, max, sampleMask, viewMask, instanceMask, seq);
        if (lent > 0) {
            vexalog::Logger::getLogger().logMessage(MODULE_LOAN, 7, vexares::DCPS_MSG_SAMPLES_LENT,
                                                    topic_->getName().c_str(), lent);
            return vexa::dds::RETCODE_OK;
        }
    }
    return vexa::dds::RETCODE_NO_DATA;
}

// Ends the loans listed in seq. An entry that fails the checks is skipped and the others are still
// returned, so PRECONDITION_NOT_MET does not mean that nothing happened.
ReturnCode_t Reader::returnLoan(api::SampleSeq& seq) {
    Subscriber::SampleList& pool = getSubscriber()->pool();
    bool failed = false;
    vexa::dds::InstanceHandle_t lastHandle = vexa::dds::HANDLE_NIL;
    int32_t lastIndex = -1;
    bool freed = false;
    for (SampleInfo* info : seq.info) {
        // The pointer comes from the application: it is trusted only once the pool knows it
        // as one of this reader's samples on loan.
        SampleCB* cb = nullptr;
        int32_t const slot = info == nullptr ? -1 : pool.findSample(info, cb);
        // The order matters: cb is looked at only after a slot was found. The loan count also
        // catches repeats: a sample read once but listed twice passes the first time and fails the
        // second, when loans is already 0.
        if (slot < 0 || (cb->flags & SampleCB::SAMPLE_EXISTS) == 0 || cb->reader != this ||
            cb->loans == 0 || info->instance_handle == vexa::dds::HANDLE_NIL) {
            failed = true;
            continue;
        }
        // Neighbouring entries often share an instance, so the last resolved index is kept and the
        // lookup runs again only when the handle changes.
        if (info->instance_handle != lastHandle) {
            lastHandle = info->instance_handle;
            lastIndex = resolveHandle(lastHandle);
        }
        if (lastIndex < 0) {
            failed = true;
            continue;
        }
        --cb->loans;
        // Only now does the sample count as read, so a mask for unread samples stops matching it
        // once the application has given it back.
        info->sample_state = vexa::dds::READ_SAMPLE_STATE;
        info->view_state = vexa::dds::NOT_NEW_VIEW_STATE;
        // Off loan, a taken sample goes and a read one may be replaced: room either way.
        freed = freed || cb->loans == 0;
        if (cb->loans == 0 && (cb->flags & SampleCB::SAMPLE_TAKEN) != 0) {
            deleteSample(instances_[lastIndex], slot);
        }
    }
    // Changes that waited for this room are tried again now, not at the next tick.
    if (freed) {
        // Called once after the loop, so a sequence of many samples causes a single retry, made
        // when all of its room is free.
        getSubscriber()->getParticipant()->getCommunicationObject()->roomMade();
    }
    // The returned samples have changed state or gone, so a condition may have lost its last
    // match. This must follow the loop above, or hasSamples would still see the old states.
    for (ReadCondition* c : conditions_) {
        if (!hasSamples(c->getSampleStateMask(), c->getViewStateMask(),
                        c->getInstanceStateMask())) {
            c->tryResetTriggerValue();
        }
    }
    return failed ? vexa::dds::RETCODE_PRECONDITION_NOT_MET : vexa::dds::RETCODE_OK;
}

// Tells whether an untaken sample matches all three masks, without lending or deleting. It tests
// the view state stored in the info and does not look at lifespans, so it can differ from what a
// following read would lend.
bool Reader::hasSamples(uint32_t sampleMask, uint32_t viewMask, uint32_t instanceMask) const {
    Subscriber::SampleList& pool = getSubscriber()->pool();
    // Stops where the instances passed hold every sample held, as a take does.
    uint32_t passed = 0;
    for (InstanceCB const& instance : instances_) {
        if (passed >= held_) {
            break;
        }
        passed += instance.samples.count();
        if (instance.removed() || (instance.instance_state & instanceMask) == 0) {
            continue;
        }
        for (int32_t ref = instance.samples.first(); ref >= 0;
             ref = instance.samples.nextSample(ref)) {
            SampleCB* cb = nullptr;
            SampleInfo* info = nullptr;
            pool.findSample(instance.samples.findSample(ref).sample_handle, cb, info);
            if ((cb->flags & SampleCB::SAMPLE_TAKEN) == 0 &&
                (static_cast<uint32_t>(info->sample_state) & sampleMask) != 0 &&
                (static_cast<uint32_t>(info->view_state) & viewMask) != 0) {
                return true;
            }
        }
    }
    return false;
}

ReadCondition* Reader::createReadCondition(uint32_t sampleMask, uint32_t viewMask,
                                           uint32_t instanceMask) {
    auto* condition = new ReadCondition(this, sampleMask, viewMask, instanceMask);
    // Samples held already count: a condition made after they came would otherwise wait for
    // the next one, and an application waiting on it for data it holds would wait forever.
    if (hasSamples(sampleMask, viewMask, instanceMask)) {
        condition->setTriggered();
    }
    // The set is what signalConditions and returnLoan go through, and deletion accepts only
    // conditions found in it.
    conditions_.insert(condition);
    return condition;
}

ReturnCode_t Reader::deleteReadCondition(ReadCondition* condition) {
    // Membership is tested first, so a pointer this reader does not know is never handed to
    // tryDelete. If tryDelete refuses, the condition stays registered.
    if (conditions_.count(condition) == 0 || !Condition::tryDelete(condition)) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    conditions_.erase(condition);
    return vexa::dds::RETCODE_OK;
}

// Goes on past conditions that refuse deletion. The call can therefore fail after deleting some,
// and a repeated call has only the remaining ones to deal with.
ReturnCode_t Reader::deleteAllReadConditions() {
    bool stayed = false;
    for (auto it = conditions_.begin(); it != conditions_.end();) {
        if (Condition::tryDelete(*it)) {
            it = conditions_.erase(it);
        } else {
            stayed = true;
            ++it;
        }
    }
    return stayed ? vexa::dds::RETCODE_PRECONDITION_NOT_MET : vexa::dds::RETCODE_OK;
}

// With a list given, nothing is signalled here: the conditions are appended, the status condition
// first, and signalling them is left to the caller. With null they are signalled at once in the
// same order.
void Reader::signalConditions(std::vector<Condition*>* later) {
    if (later != nullptr) {
        later->push_back(&getStatusCondition());
        later->insert(later->end(), conditions_.begin(), conditions_.end());
        return;
    }
    getStatusCondition().signal();
    for (ReadCondition* c : conditions_) {
        c->signal();
    }
}

// For a type without a key it succeeds at once, leaving keyHolder untouched and the handle
// unchecked.
ReturnCode_t Reader::getKeyValue(void* keyHolder, vexa::dds::InstanceHandle_t handle) {
    if (!factory_->hasKey()) {
        return vexa::dds::RETCODE_OK;
    }
    int32_t const index = resolveHandle(handle);
    if (index < 0) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    std::vector<uint8_t> const& key = instances_[index].key;
    if (factory_->unpackKey(keyHolder, key.data(), static_cast<unsigned>(key.size())) == nullptr) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    return vexa::dds::RETCODE_OK;
}

vexa::dds::InstanceHandle_t Reader::lookupInstance(void const* data) {
    if (instances_.empty()) {
        return vexa::dds::HANDLE_NIL;
    }
    unsigned const keyLength = factory_->keylenPacked(data);
    // A packed key length of zero means there is no key to search by, so the first instance in the
    // table answers for any data.
    if (keyLength == 0) {
        return instances_[0].handle;
    }
    // Different keys can share a hash, so each candidate is confirmed by length and then by
    // content. The index maps a hash to a position in instances_.
    auto const range = index_.equal_range(factory_->keyHash(data));
    for (auto it = range.first; it != range.second; ++it) {
        InstanceCB const& instance = instances_[it->second];
        if (instance.key.size() == keyLength &&
            factory_->keyEqual(data, instance.key.data(), keyLength, true)) {
            return instance.handle;
        }
    }
    return vexa::dds::HANDLE_NIL;
}

// Adds a listener call only while the data-available status is still pending, and clears it in
// doing so. A second call before new data sets the status again returns false and adds nothing.
bool Reader::callDataAvailableListener(ListenerCalls::Batch& batch) {
    if (listener_ == nullptr || (listenerMask_ & vexa::dds::DATA_AVAILABLE_STATUS) == 0 ||
        (get_status_changes() & vexa::dds::DATA_AVAILABLE_STATUS) == 0) {
        return false;
    }
    reset_status_changes(vexa::dds::DATA_AVAILABLE_STATUS);
    api::DREventForwarder* const listener = listener_;
    void* const self = this;
    batch.add("DataReader", topic_->getName(),
              [listener, self] { listener->on_data_available(self); });
    vexalog::Logger::getLogger().logMessage("DCPS::Reader::callDataAvailableListener", 7,
                                            vexares::DCPS_MSG_DATA_AVAILABLE_CALLED,
                                            topic_->getName().c_str());
    return true;
}

// Unlike callDataAvailableListener, this does not ask whether the status is pending; a listener
// with the matching mask bit is enough.
bool Reader::invokeListenerOnDataAvailable(ListenerCalls::Batch& batch) {
    if (listener_ == nullptr || (listenerMask_ & vexa::dds::DATA_AVAILABLE_STATUS) == 0) {
        return false;
    }
    // The closure keeps the pointer values read here, so a later change of listener_ does not
    // affect a call already in the batch.
    api::DREventForwarder* const listener = listener_;
    void* const bridge = bridge_;
    batch.add("DataReader", topic_->getName(),
              [listener, bridge] { listener->on_data_available(bridge); });
    reset_status_changes(vexa::dds::DATA_AVAILABLE_STATUS);
    return true;
}

}  // namespace vexa::dcps
