// The writer's sample histories: the per-instance list, packing a sample into a history slot,
// removing samples (through the engine), the room a full writer makes or waits for, and the
// lifespan purge.
#include <algorithm>
#include <utility>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/DcpsMessages.h"
#include "dcps/entity/FatalAssertion.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/topic/TimeService.h"
#include "dcps/topic/Topic.h"
#include "rtps/writer/Writer.h"
#include "vexa/TypeSupportFactoryImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {
char const MODULE_LIST[] = "DCPS::Writer::SampleList";
char const MODULE_PREPARE[] = "Writer::prepareSample";
}  // namespace

// ---- SampleList ----

void Writer::SampleList::reserve(size_t n) {
    // An empty list asked for one slot uses the embedded sample and allocates nothing. Once a
    // sample is held, or the vector is in use, the request falls through to the vector code below.
    if (n == 1 && size_ == 0 && (single_ || samples_.empty())) {
        single_ = true;
        return;
    }
    if (single_) {
        single_ = false;
        if (size_ == 1) {
            // The sample held in single mode becomes element 0, the only member.
            samples_.resize(std::max<size_t>(samples_.size(), 1));
            samples_[0] = singleSample_;
            samples_[0].older = -1;
            samples_[0].newer = -1;
            samples_[0].listed = true;
            singleSample_.listed = false;
            oldest_ = newest_ = 0;
            // Slot 0 is occupied now; left in free_, it would be handed out again and the moved
            // sample overwritten.
            free_.erase(std::remove(free_.begin(), free_.end(), 0), free_.end());
        }
    }
    if (n <= samples_.size()) {
        return;
    }
    size_t const before = samples_.size();
    // Resizing may move the slots, so a SampleCB pointer taken earlier must not be used
    // afterwards. The links survive because they are indices, not pointers.
    samples_.resize(n);
    // Pushed so that the lowest index is popped first.
    for (size_t i = n; i > before; --i) {
        // Growing from 1 to 4 pushes 3, 2, 1, so slot 1 is at the back and goes out next.
        free_.push_back(static_cast<int32_t>(i - 1));
    }
}

// Takes a slot without linking it: the caller sets its timestamp and hands it to addSample or
// addOldest, or the slot is in neither the list nor free_. A vector slot comes back reset, while
// the embedded one keeps its old field values, so callers set changeHandle too.
Writer::SampleCB* Writer::SampleList::getFreeSample() {
    if (single_) {
        return size_ == 0 ? &singleSample_ : nullptr;
    }
    if (free_.empty()) {
        return nullptr;
    }
    int32_t const i = free_.back();
    free_.pop_back();
    SampleCB* scb = &samples_[static_cast<size_t>(i)];
    *scb = SampleCB{};
    return scb;
}

// Links the sample in timestamp order, oldest to newest, so its timestamp must be set before the
// call. The lifespan purge and the choice of the oldest sample rely on this order.
void Writer::SampleList::addSample(SampleCB* scb) {
    if (single_) {
        fatalUnless(scb == &singleSample_ && size_ == 0, MODULE_LIST,
                    "(scb==&singleSample) && !size_");
        scb->older = scb->newer = -1;
        scb->listed = true;
        size_ = 1;
        return;
    }
    int32_t const index = samples_.empty() ? -1 : static_cast<int32_t>(scb - samples_.data());
    fatalUnless(index >= 0 && static_cast<size_t>(index) < samples_.size() && !scb->listed,
                MODULE_LIST, "(my_index >= 0) && ((size_t)my_index < samples.size())");
    // From the newest back past every later timestamp: equal ones stay before it.
    int32_t after = newest_;
    // With timestamps 10, 20, 30 in the list, a new 20 passes only the 30 and lands right after
    // the existing 20. A new 5 passes all three, leaving after at -1, and becomes the oldest.
    while (after >= 0 && samples_[static_cast<size_t>(after)].timestamp > scb->timestamp) {
        after = samples_[static_cast<size_t>(after)].older;
    }
    scb->older = after;
    if (after >= 0) {
        SampleCB& prev = samples_[static_cast<size_t>(after)];
        scb->newer = prev.newer;
        prev.newer = index;
    } else {
        scb->newer = oldest_;
        oldest_ = index;
    }
    if (scb->newer >= 0) {
        samples_[static_cast<size_t>(scb->newer)].older = index;
    } else {
        newest_ = index;
    }
    scb->listed = true;
    ++size_;
}

// Puts the sample at the old end without comparing timestamps. takeBack needs this: addSample
// would place a restored sample behind others with an equal timestamp and so change which one is
// the oldest.
void Writer::SampleList::addOldest(SampleCB* scb) {
    if (single_) {
        addSample(scb);
        return;
    }
    int32_t const index = samples_.empty() ? -1 : static_cast<int32_t>(scb - samples_.data());
    fatalUnless(index >= 0 && static_cast<size_t>(index) < samples_.size() && !scb->listed,
                MODULE_LIST, "(my_index >= 0) && ((size_t)my_index < samples.size())");
    scb->older = -1;
    scb->newer = oldest_;
    if (oldest_ >= 0) {
        samples_[static_cast<size_t>(oldest_)].older = index;
    } else {
        newest_ = index;
    }
    oldest_ = index;
    scb->listed = true;
    ++size_;
}

// In vector mode a pointer outside the slots, or a slot that is not linked, gives false and
// changes nothing. In single mode the same mistake is fatal.
bool Writer::SampleList::removeSample(SampleCB* scb) {
    if (single_) {
        fatalUnless(scb == &singleSample_ && size_ != 0, MODULE_LIST,
                    "(scb==&singleSample) && size_");
        scb->listed = false;
        size_ = 0;
        return true;
    }
    if (samples_.empty() || scb < samples_.data() || scb >= samples_.data() + samples_.size() ||
        !scb->listed) {
        return false;
    }
    int32_t const index = static_cast<int32_t>(scb - samples_.data());
    if (scb->older >= 0) {
        samples_[static_cast<size_t>(scb->older)].newer = scb->newer;
    } else {
        oldest_ = scb->newer;
    }
    if (scb->newer >= 0) {
        samples_[static_cast<size_t>(scb->newer)].older = scb->older;
    } else {
        newest_ = scb->older;
    }
    scb->older = scb->newer = -1;
    scb->listed = false;
    // The freed slot goes on top of the stack, so the next getFreeSample returns this very slot.
    // prepareSample and takeBack count on a slot being there right after a removal.
    free_.push_back(index);
    --size_;
    return true;
}

// Null starts at the oldest sample. Removing a sample resets its links, so a loop that removes has
// to fetch the next one first or start again from the oldest.
Writer::SampleCB* Writer::SampleList::nextSample(SampleCB const* previous) {
    if (single_) {
        return (previous == nullptr && size_ != 0) ? &singleSample_ : nullptr;
    }
    int32_t const next = previous == nullptr ? oldest_ : previous->newer;
    return next >= 0 ? &samples_[static_cast<size_t>(next)] : nullptr;
}

// ---- the writer's histories ----

Writer::SampleCB* Writer::prepareSample(InstanceCB& instance, void const* sample,
                                        vexa::dds::Time_t const* timestamp) {
    unsigned const len = typeSupport_->lenPacked(sample);
    if (len == 0) {
        return nullptr;
    }
    // The payload is packed straight into the engine writer's buffer when it offers one; the
    // writer's own buffer serves when there is no engine writer or it gives none.
    uint8_t* packed = rtps_ != nullptr ? rtps_->stagePayload(len) : nullptr;
    if (packed == nullptr) {
        packBuffer_.resize(len);
        packed = packBuffer_.data();
    }
    if (typeSupport_->pack(packed, len, sample) == 0) {
        return nullptr;  // nothing valid to send
    }
    // send reads these two members, so they describe the sample prepared last, and packBuffer_ is
    // reused by the next call.
    packed_ = packed;
    packedLength_ = len;
    if (isVolatile()) {
        // No history: the embedded sample carries the one change on its way to the engine.
        SampleCB* scb = &instance.samples.embeddedSample();
        scb->timestamp = timestamp != nullptr ? *timestamp : clock().now();
        scb->changeHandle = -1;
        return scb;
    }
    auto& log = vexalog::Logger::getLogger();
    SampleList& list = instance.samples;
    // Cleared so that takeBack and afterSend act on what this call decides, not on leftovers of an
    // earlier one.
    replaced_ = Replaced{};
    evicted_ = Evicted{};
    if (list.size() >= static_cast<uint32_t>(depth_) && list.size() > 0) {
        // A full instance: the new sample takes the oldest one's slot, but the oldest leaves
        // the engine only once the new one was sent (afterSend); a failed send puts it back
        // (takeBack). The count stays, so max_samples needs no room elsewhere.
        SampleCB* oldest = list.oldest();
        // Saved before the slot is reused: the new sample gets the same slot, and takeBack needs
        // the old handle and timestamp to restore the replaced one.
        replaced_ = Replaced{true, oldest->changeHandle, oldest->timestamp};
        list.removeSample(oldest);
        SampleCB* scb = list.getFreeSample();
        scb->timestamp = timestamp != nullptr ? *timestamp : clock().now();
        list.addSample(scb);
        scb->changeHandle = -1;
        return scb;
    }
    // The total needs checking only where the per-instance depth does not already bound it. With
    // 10 instances of depth 10, a limit of 100 is skipped (100 < 100 is false); with depth 20 it
    // applies once 100 samples are held. The product is taken in 64 bits so it cannot overflow an
    // int.
    if (static_cast<uint32_t>(maxSamples_) <= sampleCount_ &&
        static_cast<int64_t>(maxSamples_) < static_cast<int64_t>(maxInstances_) * depth_) {
        // Nothing can make room while the caller holds the publisher mutex: the publisher
        // waits for it after releasing the mutex, when the writer may block. The sample that
        // makes room leaves only once the new one was sent (afterSend): a failed send must
        // leave every instance as it was.
        if (!pickEvicted()) {
            log.logMessage(MODULE_PREPARE, 6, vexares::DCPS_MSG_HISTORY_FULL,
                           topic_->getName().c_str(), sampleCount_,
                           qos_.resource_limits.max_samples);
            uint64_t startMs = 0;
            uint64_t timeoutMs = 0;
            // Only the answer matters here, not the two times: a writer that may not block leaves
            // roomWanted_ alone and simply fails.
            if (calcWriteTimeout(startMs, timeoutMs)) {
                roomWanted_ = Room::History;
            }
            return nullptr;
        }
    }
    SampleCB* scb = list.getFreeSample();
    if (scb == nullptr && list.size() < static_cast<uint32_t>(depth_)) {
        // Grows by the preallocation step, but not past the depth: capacity 8, step 4 and depth 10
        // give min(12, 10) = 10 slots.
        list.reserve(std::min<size_t>(list.capacity() + static_cast<size_t>(preallocation_),
                                      static_cast<size_t>(depth_)));
        scb = list.getFreeSample();
    }
    if (scb == nullptr) {
        log.logMessage(MODULE_PREPARE, 6, vexares::DCPS_MSG_INSTANCE_FULL,
                       topic_->getName().c_str(), list.size(), qos_.history.depth);
        // Nothing will be sent, so the sample picked to make room must not be evicted for it.
        evicted_ = Evicted{};
        return nullptr;
    }
    scb->timestamp = timestamp != nullptr ? *timestamp : clock().now();
    list.addSample(scb);
    // Until evict runs after the send, the count may stand one above the limit, for example 101 of
    // 100. takeBack lowers it again if the send fails.
    ++sampleCount_;
    scb->changeHandle = -1;
    return scb;
}

ReturnCode_t Writer::deleteSample(InstanceCB& instance, SampleCB* sample) {
    if (sample == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    // The engine is asked first: if it refuses, the sample stays listed with its handle, and the
    // removal can be tried again later.
    ReturnCode_t const rc =
        publisher_->deleteRTPSmsg(rtps_, static_cast<long>(sample->changeHandle));
    if (rc != vexa::dds::RETCODE_OK) {
        return rc;
    }
    // The embedded sample of a VOLATILE writer was neither listed nor counted, so there is nothing
    // to unlink and no count to lower.
    if (isVolatile()) {
        return vexa::dds::RETCODE_OK;
    }
    if (!instance.samples.removeSample(sample)) {
        return vexa::dds::RETCODE_ERROR;
    }
    sampleLeft();
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Writer::replaceSample(InstanceCB& instance, SampleCB* sample) {
    // KEEP_LAST uses dropRTPSmsg, which does not wait for acknowledgement; other writers go
    // through deleteSample.
    if (!keepsLast() || sample == nullptr) {
        return deleteSample(instance, sample);
    }
    ReturnCode_t const rc = publisher_->dropRTPSmsg(rtps_, static_cast<long>(sample->changeHandle));
    if (rc != vexa::dds::RETCODE_OK) {
        return rc;
    }
    if (!instance.samples.removeSample(sample)) {
        return vexa::dds::RETCODE_ERROR;
    }
    sampleLeft();
    return vexa::dds::RETCODE_OK;
}

void Writer::sampleLeft() {
    // The count drops before the signal, so a thread woken in waitForWriterResources finds it
    // already lowered. Call this once for each counted sample that leaves.
    --sampleCount_;
    publisher_->signalForWriterResources();
}

void Writer::deleteHistory(InstanceCB& instance) {
    // A sample the engine refuses to remove stays (the refusal is logged by deleteRTPSmsg).
    while (SampleCB* oldest = instance.samples.oldest()) {
        if (deleteSample(instance, oldest) != vexa::dds::RETCODE_OK) {
            return;
        }
    }
}

bool Writer::calcWriteTimeout(uint64_t& startMs, uint64_t& timeoutMs) const {
    startMs = 0;
    timeoutMs = 0;
    if (qos_.reliability.kind != vexa::dds::RELIABLE_RELIABILITY_QOS) {
        return false;
    }
    vexa::dds::Duration_t const& max = qos_.reliability.max_blocking_time;
    if (max == vexa::dds::DURATION_INFINITE) {
        return true;  // no limit
    }
    if (max.sec < 0) {
        return false;
    }
    startMs = vexa::OsGetMonotonicMks() / 1000;
    // 1 s and 500000000 ns give 1500 ms. Fractions of a millisecond are cut off, so 0 s and 999999
    // ns give 0, and the writer does not block.
    timeoutMs = static_cast<uint64_t>(max.sec) * 1000 + max.nanosec / 1000000;
    return timeoutMs != 0;
}

bool Writer::recalcWriteTimeout(uint64_t startMs, uint64_t& timeoutMs) const {
    // The time is measured from the original start, so timeoutMs must be the original total on
    // each call. With a total of 100, 30 ms elapsed leaves 70; at 60 ms the right answer is 40,
    // but passing the reduced 70 would give 10.
    uint64_t const elapsed = vexa::OsGetMonotonicMks() / 1000 - startMs;
    if (elapsed >= timeoutMs) {
        return false;
    }
    timeoutMs -= elapsed;
    return true;
}

bool Writer::pickEvicted() {
    // As tryDeleteHistorySample chooses, but nothing leaves yet.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < instances_.size(); ++i) {
            InstanceCB& instance = instances_[i];
            if ((pass == 0 && instance.inUse()) || instance.samples.size() <= 1) {
                continue;
            }
            evicted_ = Evicted{true, i, instance.samples.oldest()->changeHandle};
            return true;
        }
    }
    return false;
}

void Writer::evict() {
    // Taking the record out and clearing it in one step means one pick is evicted at most once.
    Evicted const evicted = std::exchange(evicted_, Evicted{});
    if (!evicted.pending) {
        return;
    }
    // Found again by its change: the new sample may have moved the list's slots.
    InstanceCB& instance = instances_[evicted.instance];
    SampleCB* sample = instance.samples.oldest();
    while (sample != nullptr && sample->changeHandle != evicted.changeHandle) {
        sample = instance.samples.nextSample(sample);
    }
    if (sample == nullptr || replaceSample(instance, sample) != vexa::dds::RETCODE_OK) {
        tryDeleteHistorySample(false, 0, 0);  // the engine kept it: another makes the room
    }
}

bool Writer::tryDeleteHistorySample(bool mayBlock, uint64_t startMs, uint64_t timeoutMs) {
    // An instance's last sample is never taken here, so the one taken has a newer one.
    auto takeOldest = [this](InstanceCB& instance) {
        return instance.samples.size() > 1 &&
               replaceSample(instance, instance.samples.oldest()) == vexa::dds::RETCODE_OK;
    };
    // Samples of removed instances go first, before any live instance loses history.
    for (InstanceCB& instance : instances_) {
        if (!instance.inUse() && takeOldest(instance)) {
            return true;
        }
    }
    for (;;) {
        for (InstanceCB& instance : instances_) {
            if (takeOldest(instance)) {
                return true;
            }
        }
        if (!mayBlock) {
            return false;
        }
        // A fresh copy each round, because recalcWriteTimeout subtracts from its argument. After a
        // wake-up all instances are scanned again, since the signal does not say where room
        // appeared.
        uint64_t left = timeoutMs;
        if (!recalcWriteTimeout(startMs, left) ||
            !publisher_->waitForWriterResources(static_cast<unsigned long>(left))) {
            return false;
        }
    }
}

bool Writer::deleteOutdatedSamplesDueLifespan() {
    vexa::dds::Duration_t const& lifespan = qos_.lifespan.duration;
    if (isVolatile() || lifespan.sec == 0x7fffffff) {
        return false;
    }
    bool removed = false;
    for (InstanceCB& instance : instances_) {
        // The list is in timestamp order, so the first sample still within its lifespan ends the
        // work on this instance. With a lifespan of 5 s at time 10, samples stamped 1 and 3 go and
        // 9 stays. Unlike eviction, this may remove an instance's last sample. A refusal also ends
        // the loop, which would otherwise retry the same sample forever.
        while (SampleCB* oldest = instance.samples.oldest()) {
            if (!clock().isTimeIntervalElapsed(oldest->timestamp, lifespan) ||
                deleteSample(instance, oldest) != vexa::dds::RETCODE_OK) {
                break;
            }
            removed = true;
        }
    }
    return removed;
}

}  // namespace vexa::dcps
