// The room of a full reader: the limit its instances' histories add up to, samples whose
// lifespan ran out, a read sample given up for a new one, the search's answer kept for the rest
// of a filing pass, and whether a change that finds no room waits in the engine.
//
// All of it under the subscriber mutex (the reader has no lock of its own).
#include <cstddef>
#include <cstdint>

#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/ReaderRemoteDW.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/topic/TimeService.h"

namespace vexa::dcps {

using vexa::dds::SampleInfo;
using SampleCB = Subscriber::SampleCB;

uint64_t Reader::historyCapacity() const {
    return static_cast<uint64_t>(maxInstances_) * depth_;
}

bool Reader::postponesInPass() const {
    uint64_t const pass = getSubscriber()->intakePass();
    return pass != 0 && noRoomInPass_ == pass && maxSamples_ <= held_ && postponeSample();
}

bool Reader::postponeSample() const {
    return qos_.reliability.kind == vexa::dds::RELIABLE_RELIABILITY_QOS;
}

bool Reader::isSampleOutdatedDueLifespan(vexa::dds::Time_t source, int32_t writer) const {
    // Only a known writer's samples expire (its lifespan comes with its record).
    if (writer < 0 || static_cast<size_t>(writer) >= rdws_.size() ||
        source == vexa::dds::TIME_INVALID) {
        return false;
    }
    return getSubscriber()->getTimeService().isTimeIntervalElapsed(source, rdws_[writer].lifespan);
}

bool Reader::removeExpiredSamples(InstanceCB& instance) {
    Subscriber::SampleList& pool = getSubscriber()->pool();
    bool deleted = false;
    int32_t ref = instance.samples.first();
    while (ref >= 0) {
        SampleRefList::Ref const& r = instance.samples.findSample(ref);
        int32_t const next = r.next;
        SampleCB* cb = nullptr;
        SampleInfo* info = nullptr;
        pool.findSample(r.sample_handle, cb, info);
        if (r.writer >= 0 && cb->loans == 0 &&
            isSampleOutdatedDueLifespan(info->source_timestamp, r.writer)) {
            deleteSample(instance, r.sample_handle);
            deleted = true;
        }
        ref = next;
    }
    return deleted;
}

bool Reader::removeExpiredSamples() {
    bool deleted = false;
    for (InstanceCB& instance : instances_) {
        if (!instance.removed() && instance.samples.count() > 0 && removeExpiredSamples(instance)) {
            deleted = true;
        }
    }
    return deleted;
}

bool Reader::makeRoom() {
    uint64_t const pass = getSubscriber()->intakePass();
    if (pass != 0 && noRoomInPass_ == pass) {
        return false;
    }
    if (removeExpiredSamples() || maxSamples_ >= historyCapacity() || tryDeleteHistorySample()) {
        return true;
    }
    noRoomInPass_ = pass;
    return false;
}

bool Reader::tryDeleteHistorySample() {
    Subscriber* const subscriber = getSubscriber();
    Subscriber::SampleList& pool = subscriber->pool();
    bool const reliable = qos_.reliability.kind == vexa::dds::RELIABLE_RELIABILITY_QOS;
    SampleCB* cb = nullptr;
    SampleInfo* info = nullptr;
    for (int32_t slot = pool.nextSampleAvailableForRead(-1, this, cb, info); slot >= 0;
         slot = pool.nextSampleAvailableForRead(slot, this, cb, info)) {
        if (cb->loans > 0 || (reliable && info->sample_state != vexa::dds::READ_SAMPLE_STATE)) {
            continue;
        }
        int32_t const index = resolveHandle(info->instance_handle);
        if (index < 0) {
            continue;
        }
        deleteSample(instances_[index], slot);
        return true;
    }
    return false;
}

}  // namespace vexa::dcps
