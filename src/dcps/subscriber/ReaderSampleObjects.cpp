// The objects a reader unpacks samples into: a slot of its preallocated block, a kept spare
// (small or large, the large ones within a byte budget), or a fresh one from the type support;
// and where each goes when the reader is done with it.
//
// All of it under the subscriber mutex (the reader has no lock of its own).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dcps/subscriber/Reader.h"
#include "rtps/history/SampleInfo.h"
#include "vexa/TypeSupportFactoryImpl.h"

namespace vexa::dcps {

int32_t Reader::allocateSample(RTPS::SampleInfo const& sample, void*& data) {
    data = nullptr;
    // The payload's own length bounds every read of it; one that does not fit the type
    // support's length is refused like a malformed one.
    if (sample.data == nullptr || sample.length > std::numeric_limits<unsigned>::max()) {
        return -1;
    }
    auto const length = static_cast<unsigned>(sample.length);
    if (!freeObjects_.empty()) {
        uint32_t const index = freeObjects_.back();
        void* object = allocBase_ + static_cast<size_t>(index) * stride_;
        if (factory_->unpack(object, sample.data, length) == nullptr) {
            return -1;
        }
        freeObjects_.pop_back();
        data = object;
        return static_cast<int32_t>(index);
    }
    if (sample.length > LARGE_SPARE_MAX_LENGTH) {
        data = factory_->unpack(sample.data, length);
        return HEAP_OBJECT;
    }
    bool const large = sample.length > SPARE_MAX_LENGTH;
    if (large) {
        largestLarge_ = std::max(largestLarge_, sample.length);
    }
    int32_t const kind = large ? LARGE_SPARE_OBJECT : SPARE_OBJECT;
    std::vector<void*>& spares = large ? largeSpares_ : spareObjects_;
    if (!spares.empty()) {
        // Unpacked over the last sample's: a sequence that keeps its length rewrites its storage
        // in place, with no allocation or zero-fill.
        void* object = spares.back();
        spares.pop_back();
        data = factory_->unpack(object, sample.data, length);
        if (data == nullptr) {
            // Half filled by the failed unpack: not kept.
            factory_->deleteObject(object);
        }
        return kind;
    }
    data = factory_->unpack(sample.data, length);
    return kind;
}

size_t Reader::largeSpareRoom() const {
    if (largestLarge_ == 0) {
        return LARGE_SPARES;
    }
    uint64_t const fit = std::min<uint64_t>(maxSamples_, LARGE_SPARE_BYTES / largestLarge_);
    return static_cast<size_t>(std::max<uint64_t>(LARGE_SPARES, fit));
}

void Reader::deallocateSample(void* data, int32_t object) {
    if (object >= 0) {
        freeObjects_.push_back(static_cast<uint32_t>(object));
    } else {
        releaseHeapObject(data, object);
    }
}

void Reader::releaseHeapObject(void* data, int32_t object) {
    if (data == nullptr) {
        return;
    }
    bool const large = object == LARGE_SPARE_OBJECT;
    std::vector<void*>& spares = large ? largeSpares_ : spareObjects_;
    size_t const room = large ? largeSpareRoom() : maxSamples_;
    if ((large || object == SPARE_OBJECT) && spares.size() < room) {
        if (spares.capacity() < room) {
            spares.reserve(room);  // keeping one mostly needs no allocation
        }
        spares.push_back(data);
    } else {
        factory_->deleteObject(data);
    }
}

}  // namespace vexa::dcps
