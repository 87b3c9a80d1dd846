// The stored samples: one added (its expiry, its instance's count), deleted, the oldest of an
// instance or of the whole store given up for a new one, and those past their lifespan.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include <cstring>
#include <vector>

#include "common/res/DsMessages.h"
#include "ds/service/DSTimeService.h"
#include "ds/store/DSReaderShared.h"

namespace vexa::ds {

using dsreader::isInvalid;
using dsreader::logReader;
using dsreader::millis;
using vexa::dds::Duration_t;
using vexa::dds::Time_t;

// Stores one sample for instance i: room is made first, then the record is built, linked at the
// tail and counted. A negative writer means no known writer, so the store's own lifespan applies
// and the log shows 0 as publisher; any other value must be a valid index into m_writers.
void DSReader::addSample(uint32_t i, RTPS::SampleInfo& si, int32_t writer, const uint32_t prefix[3],
                         uint32_t entityId) {
    // Evicting before adding keeps the count at the depth. With depth 3 and three samples stored,
    // the oldest goes, the count drops to 2, and the increment below brings it back to 3.
    if (m_instances[i].sampleCount >= uint32_t(m_depth)) {
        deleteMostOldInstanceSample(i);
    }
    const Duration_t span = writer >= 0 ? m_writers[writer].lifespan : m_lifespan;
    // The expiry is fixed here, on arrival, so a lifespan the writer changes later affects only
    // samples stored after the change.
    const Time_t expiry = DSTimeService::addInterval(m_host.now(), span);
    si.statusFlags |= STORED_FLAG;

    // The data is copied into a block the shared record owns, so the engine may keep the
    // record after the store let it go.
    struct Owned : RTPS::HistoricalSampleInfo {
        std::vector<uint8_t> bytes;
    };
    auto h = std::make_shared<Owned>();
    std::memcpy(h->keyHash, si.keyHash, sizeof h->keyHash);
    h->instanceHandle = si.instanceHandle;
    h->statusFlags = si.statusFlags;
    h->sourceTimestamp = si.sourceTimestamp;
    if (si.data != nullptr && si.length > 0) {
        h->bytes.assign(static_cast<const uint8_t*>(si.data),
                        static_cast<const uint8_t*>(si.data) + si.length);
    }
    // The pointer is taken only after bytes is filled, because assign may move the buffer. Empty
    // input gives a null pointer with length 0.
    h->data = h->bytes.empty() ? nullptr : h->bytes.data();
    h->dataLength = h->bytes.size();
    h->sequenceNumber = si.sequenceNumber;
    std::memcpy(h->writerGuidPrefix, prefix, sizeof h->writerGuidPrefix);
    h->writerEntityId = entityId;

    auto* s = new HistorySampleCB;
    // Moving the shared pointer leaves the record where it is, so data still points into bytes.
    // The pointer also remembers how to destroy Owned, so bytes is freed with the last reference.
    s->sample = std::move(h);
    s->expiry = expiry;
    s->hasExpiry = !isInvalid(expiry);
    s->instance = i;
    s->writer = writer;
    m_samples.push_back(s);

    // Only an earlier expiry moves this mark. deleteSample does not raise it again, so it may lie
    // before the first real expiry; the lifespan scan then finds nothing to delete and recomputes
    // it.
    if (DSTimeService::isNewTimeLess(expiry, m_earliestExpiry)) {
        m_earliestExpiry = expiry;
    }
    updateState(i, si.statusFlags);
    ++m_totalSamples;
    ++m_instances[i].sampleCount;
    logReader(7, vexares::DS_MSG_SAMPLE_STORED, m_topicName.c_str(), int(si.sourceTimestamp.sec),
              unsigned(millis(si.sourceTimestamp)), (unsigned long long)si.length,
              unsigned(writer >= 0 ? m_writers[writer].remotePubId : 0));
    // A null cursor stands at the end of the list, so the new sample is its next one. Cursors that
    // still point at a sample reach this one by walking on.
    for (auto& a : m_acceptors) {
        if (a.second == nullptr) {
            a.second = s;
        }
    }
}

// Unlinks and destroys s and returns the sample after it, null at the tail. The instance and store
// counts drop with it, so every removal in these rooms goes through here.
UserListItem* DSReader::deleteSample(HistorySampleCB* s) {
    InstanceCB& inst = m_instances[s->instance];
    --inst.sampleCount;
    --m_totalSamples;
    const Time_t ts = s->sample->sourceTimestamp;
    logReader(7, vexares::DS_MSG_SAMPLE_DELETED, int(s->instance), m_topicName.c_str(), int(ts.sec),
              unsigned(millis(ts)));
    auto* following = static_cast<HistorySampleCB*>(m_samples.remove(s));
    // A cursor resting on s must move before s is freed. If s was the tail the cursor becomes
    // null, and addSample sets it to the next arrival.
    for (auto& a : m_acceptors) {
        if (a.second == s) {
            a.second = following;
        }
    }
    delete s;
    return following;
}

// Samples are appended on arrival, so the first match from the head is the oldest of the instance.
// Without a match nothing changes.
void DSReader::deleteMostOldInstanceSample(uint32_t i) {
    for (UserListItem* it = m_samples.head(); it != nullptr; it = m_samples.next(it)) {
        auto* s = static_cast<HistorySampleCB*>(it);
        if (s->instance == i) {
            deleteSample(s);
            return;
        }
    }
}

// Frees one place while trying to leave each instance its last sample. With A1, B1, B2 stored, B1
// goes; with only A1 and B1, no instance has two, so the head A1 goes.
void DSReader::supplantMostOldSample() {
    for (UserListItem* it = m_samples.head(); it != nullptr; it = m_samples.next(it)) {
        auto* s = static_cast<HistorySampleCB*>(it);
        if (m_instances[s->instance].sampleCount >= 2) {
            deleteSample(s);
            return;
        }
    }
    if (m_samples.head() != nullptr) {
        deleteSample(static_cast<HistorySampleCB*>(m_samples.head()));
    }
}

// Returns true if at least one sample was deleted. The mark of the earliest expiry spares the walk
// while nothing can be due.
bool DSReader::deleteOutdatedSamplesDueLifespan() {
    if (!m_hasLifespan || !elapsed(m_earliestExpiry)) {
        return false;
    }
    bool deleted = false;
    Time_t earliest = vexa::dds::TIME_INVALID;
    for (UserListItem* it = m_samples.head(); it != nullptr;) {
        auto* s = static_cast<HistorySampleCB*>(it);
        if (s->hasExpiry && elapsed(s->expiry)) {
            // deleteSample frees s, so the walk continues from its return value. Null must end the
            // loop here, since next(null) would start again at the head.
            it = deleteSample(s);
            deleted = true;
            continue;
        }
        if (s->hasExpiry && DSTimeService::isNewTimeLess(s->expiry, earliest)) {
            earliest = s->expiry;
        }
        it = m_samples.next(it);
    }
    // The mark becomes the minimum over the survivors. With expiries 5, 8 and 12 at time 9, the
    // first two go and the mark is 12.
    m_earliestExpiry = earliest;
    return deleted;
}

// Empties the instance but leaves its entry in place; removeOutdatedInstances calls this before it
// removes the entry.
void DSReader::deleteSamplesForInstance(uint32_t i) {
    for (UserListItem* it = m_samples.head(); it != nullptr;) {
        auto* s = static_cast<HistorySampleCB*>(it);
        it = s->instance == i ? deleteSample(s) : m_samples.next(it);
    }
}

}  // namespace vexa::ds
