// The stored history's life (built from the topic's durability service, torn down with its
// samples), the order and hash of its keys, and a sample's intake: which writer sent it, which
// instance it belongs to, and that instance's state.
//
// The store has no lock of its own: the subscriber calls every room under the subscriber lock.

#include "ds/store/DSReader.h"

#include <cstring>

#include "common/res/DsMessages.h"
#include "ds/service/DSTimeService.h"
#include "ds/store/DSReaderShared.h"

namespace vexa::ds {

using dsreader::halves;
using dsreader::INSTANCES_GROWTH;
using dsreader::isInvalid;
using dsreader::logReader;
using vexa::dds::Time_t;

namespace {

// Lowered to `v` only when 1 <= v < limit.
int32_t lowered(int32_t limit, int32_t v) {
    // An unlimited setting, -1 in DDS, fails the first test and keeps the limit: 1024 with -1 or
    // 5000 stays 1024, and with 100 becomes 100.
    return (v >= 1 && v < limit) ? v : limit;
}

}  // namespace

size_t DSReader::KeyHasher::operator()(const KeyHash& k) const {
    uint64_t lo, hi;
    halves(k, lo, hi);
    // Doubling one half keeps keys with two equal halves apart; a plain XOR would send each of
    // them to 0.
    return size_t(lo ^ (hi * 2));
}

bool DSReader::KeyLess::operator()(const KeyHash& a, const KeyHash& b) const {
    uint64_t alo, ahi, blo, bhi;
    halves(a, alo, ahi);
    halves(b, blo, bhi);
    // Compares the halves as numbers, low half first: (lo 1, hi 9) comes before (lo 2, hi 0).
    return alo < blo || (alo == blo && ahi < bhi);
}

bool DSReader::RemoteDW::isStrongerThan(const RemoteDW& o) const {
    // Equal strengths are settled by the GUID, so two different writers never both win. The final
    // >= makes a writer stronger than itself, so this is not a strict order fit for sorting.
    if (strength != o.strength) {
        return strength > o.strength;
    }
    uint64_t a[2], b[2];
    std::memcpy(a, guid.data(), 16);
    std::memcpy(b, o.guid.data(), 16);
    if (a[0] != b[0]) {
        return a[0] > b[0];
    }
    return a[1] >= b[1];
}

DSReader::DSReader(DSReaderHost& host, const vexa::dds::TopicBuiltinTopicData& topic, uint32_t id)
    : m_host(host), m_id(id), m_topicName(topic.name) {
    // The store's history and resource limits come from the topic's durability service policy, not
    // from the topic's own history and resource limits.
    const auto& ds = topic.durability_service;
    m_qos.durability = topic.durability;
    m_qos.deadline = topic.deadline;
    m_qos.latency_budget = topic.latency_budget;
    m_qos.liveliness = topic.liveliness;
    m_qos.reliability = topic.reliability;
    m_qos.destination_order = topic.destination_order;
    m_qos.ownership = topic.ownership;
    m_qos.history.kind = ds.history_kind;
    m_qos.history.depth = ds.history_depth;
    m_qos.resource_limits.max_samples = ds.max_samples;
    m_qos.resource_limits.max_instances = ds.max_instances;
    m_qos.resource_limits.max_samples_per_instance = ds.max_samples_per_instance;
    m_qos.user_data.value.assign({'D', 'S'});
    m_qos.time_based_filter.minimum_separation = vexa::dds::DURATION_ZERO;
    m_qos.reader_data_lifecycle.autopurge_nowriter_samples_delay = vexa::dds::DURATION_INFINITE;
    m_qos.reader_data_lifecycle.autopurge_disposed_samples_delay = vexa::dds::DURATION_INFINITE;

    m_maxSamples = host.maxSamplesPerReader();
    // m_maxSamples must be settled first, as the other limits start from it. With a host limit of
    // 1024, max_samples 500, unlimited instances, 50 samples per instance and KEEP_LAST depth 10,
    // the results are 500, 500, 50 and 10. Under KEEP_ALL the depth would stay 50.
    m_maxSamples = lowered(m_maxSamples, ds.max_samples);
    m_maxInstances = lowered(m_maxSamples, ds.max_instances);
    m_maxSamplesPerInstance = lowered(m_maxSamples, ds.max_samples_per_instance);
    m_depth = m_maxSamplesPerInstance;
    if (ds.history_kind == vexa::dds::KEEP_LAST_HISTORY_QOS) {
        m_depth = lowered(m_depth, ds.history_depth);
    }
    m_exclusive = topic.ownership.kind == vexa::dds::EXCLUSIVE_OWNERSHIP_QOS;
    m_lifespan = topic.lifespan.duration;
    m_hasLifespan = m_lifespan.sec != 0x7FFFFFFF;
    m_cleanupDelay = ds.service_cleanup_delay;
    // A zero delay turns off the scheduled cleanup; intake then deletes an instance as soon as it
    // is both disposed and unregistered.
    m_cleanupEnabled = m_cleanupDelay != vexa::dds::DURATION_ZERO;

    m_lastLivelinessCheck = host.now();
    m_lastDeadlineCheck = m_lastLivelinessCheck;
    m_instances.reserve(topic.type_name.empty() ? 1 : INSTANCES_GROWTH);

    auto& sd = m_subscriptionData;
    // Keeps the low 24 bits of the id: 0x12345678 gives 0x345678.
    sd.key.value[0] = id & 0xFFFFFF;
    sd.topic_name = topic.name;
    sd.type_name = topic.type_name;
    sd.durability = m_qos.durability;
    sd.deadline = m_qos.deadline;
    sd.latency_budget = m_qos.latency_budget;
    sd.liveliness = m_qos.liveliness;
    sd.reliability = m_qos.reliability;
    sd.ownership = m_qos.ownership;
    sd.destination_order = m_qos.destination_order;
    sd.user_data = m_qos.user_data;
    sd.time_based_filter = m_qos.time_based_filter;
    // Presentation, partition and group data belong to the subscriber in DDS, so they come from
    // the host rather than from the topic.
    const auto& sq = host.subscriberQos();
    sd.presentation = sq.presentation;
    sd.partition = sq.partition;
    sd.group_data = sq.group_data;
    sd.topic_data = topic.topic_data;
}

DSReader::~DSReader() {
    m_acceptors.clear();
    m_samples.deleteAll();
}

bool DSReader::elapsed(Time_t t) const {
    // A time equal to now counts as elapsed, an invalid one does not.
    return !isInvalid(t) && !(m_host.now() < t);
}

DSReader::Guid DSReader::makeGuid(const uint32_t prefix[3], uint32_t entityId) {
    return Guid{prefix[0], prefix[1], prefix[2], entityId};
}

int32_t DSReader::findWriter(const uint32_t prefix[3], uint32_t entityId) const {
    auto it = m_writerIndex.find(makeGuid(prefix, entityId));
    // Yields an index into m_writers, or -1 for a writer this store has not recorded.
    return it == m_writerIndex.end() ? -1 : it->second;
}

// ---- intake ----------------------------------------------------------------------------------

int DSReader::ddsisampleHandler(RTPS::SampleInfo& si, const uint32_t prefix[3], uint32_t entityId) {
    // Room is made only once the sample is known to be stored (step 6 below), so a sample
    // that is then dropped never evicts history.
    const int32_t w = locateRDWforReceivedSample(prefix, entityId);
    // Mismatched writers are turned away before the instance lookup, so they cannot create
    // instances. An unknown writer, -1, passes.
    if (w >= 0 && (m_writers[w].flags & (DW_TIMING_MISMATCH | DW_QOS_MISMATCH)) != 0) {
        return SAMPLE_DROPPED;
    }
    const int32_t i = locateInstanceforReceivedSample(si, w);
    if (i < 0) {
        logReader(3, vexares::DS_MSG_INSTANCE_REFUSED, m_topicName.c_str(),
                  (long long)((int64_t(si.sequenceNumber.high) << 32) | si.sequenceNumber.low));
        return SAMPLE_DROPPED;
    }
    // Taken after the lookup, since adding an instance can reallocate m_instances and leave an
    // earlier reference dangling.
    InstanceCB& inst = m_instances[i];
    // Under exclusive ownership a stronger writer takes the instance over and a weaker one is
    // dropped. With an owner of strength 5, a writer of strength 4 loses, and one of strength 5
    // wins if its GUID is greater. An unknown writer cannot displace an owner, but its sample is
    // accepted while there is none, without making it the owner.
    if (m_exclusive) {
        if (inst.owner >= 0) {
            if (w < 0) {
                return SAMPLE_DROPPED;
            }
            if (w != inst.owner && !m_writers[w].isStrongerThan(m_writers[inst.owner])) {
                logReader(7, vexares::DS_MSG_NOT_OWNER, m_topicName.c_str(), int(w));
                // The sample is refused, yet its writer really has left the instance, so the link
                // goes and writerCount stays right.
                if ((si.statusFlags & RTPS::SAMPLE_UNREGISTERED) && si.instanceHandle != 0) {
                    removeInstanceForDW(w, si.instanceHandle);
                }
                return SAMPLE_DROPPED;
            }
            if (w != inst.owner) {
                inst.owner = w;
                logReader(6, vexares::DS_MSG_OWNER_CHANGED, int(w), m_topicName.c_str());
            }
        } else if (w >= 0) {
            inst.owner = w;
            logReader(6, vexares::DS_MSG_OWNER_CHANGED, int(w), m_topicName.c_str());
        }
    }
    if (si.statusFlags & RTPS::SAMPLE_UNREGISTERED) {
        // With the owner gone, the next known writer to send takes the instance whatever its
        // strength.
        m_instances[i].owner = -1;
        logReader(7, vexares::DS_MSG_OWNER_RELEASED, m_topicName.c_str());
        if (w >= 0 && si.instanceHandle != 0) {
            removeInstanceForDW(w, si.instanceHandle);
        }
        // The instance becomes unregistered here only if no living writer is still linked to it.
        if (m_instances[i].writerCount == 0) {
            updateState(i, si.statusFlags);
        }
        // A plain unregistration ends here with a state change; one that also disposes goes on to
        // be stored as a sample.
        if ((si.statusFlags & RTPS::SAMPLE_DISPOSED) == 0) {
            return SAMPLE_STATE_ONLY;
        }
    }
    // Expired samples are given up first, and the oldest sample is supplanted only when that call
    // returns false.
    if (m_totalSamples >= uint32_t(m_maxSamples) && !deleteOutdatedSamplesDueLifespan()) {
        // Said once per topic, where the default level shows it: a late reader gets only the
        // newest samples from here on although every one was acknowledged.
        if (!m_storeFullReported) {
            m_storeFullReported = true;
            vexalog::Logger::getLogger().logMessage("DS::DSReader::supplantMostOldSample", 3,
                                                    vexares::DS_MSG_STORE_FULL, m_topicName.c_str(),
                                                    int(m_maxSamples));
        }
        supplantMostOldSample();
    }
    addSample(i, si, w, prefix, entityId);
    const int32_t st = m_instances[i].state;
    if ((st & RTPS::SAMPLE_DISPOSED) && (st & RTPS::SAMPLE_UNREGISTERED)) {
        // The next check moves only to an earlier time: at 100 s with a delay of 10 s, a check due
        // at 130 s moves to 110 s, and one due at 105 s stays. An infinite delay gives INVALID,
        // which is less than nothing, so the check does not move.
        if (m_cleanupEnabled) {
            const Time_t t = DSTimeService::addInterval(m_host.now(), m_cleanupDelay);
            if (DSTimeService::isNewTimeLess(t, m_nextCleanupCheck)) {
                m_nextCleanupCheck = t;
            }
        } else {
            // Samples go before the instance, because removeInstance does not touch them. The
            // caller is still told that the sample was stored.
            deleteSamplesForInstance(i);
            removeInstance(i);
        }
    }
    return SAMPLE_STORED;
}

int32_t DSReader::locateRDWforReceivedSample(const uint32_t prefix[3], uint32_t entityId) {
    int32_t w = findWriter(prefix, entityId);
    // The host is asked only about writers not recorded yet, and a successful lookup also makes
    // this reader the writer's storing reader.
    if (w < 0) {
        DSReaderHost::Publication pub;
        const auto r = m_host.getRemotePublisher(prefix, entityId, this, pub);
        // An unknown writer's samples are stored with writer -1, since discovery can lag behind
        // the data; so are a lost writer's, since the engine took and acknowledged them
        // before its departure reached the store.
        if (r != DSReaderHost::Lookup::Found || pub.data == nullptr || pub.remotePubId == 0) {
            return -1;
        }
        RemoteDW d;
        d.guid = makeGuid(prefix, entityId);
        d.domainRecord = pub.rdw;
        d.remotePubId = pub.remotePubId;
        // Strength counts only under exclusive ownership; otherwise it is held at 0.
        d.strength = m_exclusive ? pub.data->ownership_strength.value : 0;
        d.livelinessKind = pub.data->liveliness.kind;
        d.lifespan = pub.data->lifespan.duration;
        d.flags = DW_KNOWN;
        // The size before the push is the index the new record will get.
        w = int32_t(m_writers.size());
        m_writers.push_back(std::move(d));
        m_writerIndex[m_writers.back().guid] = w;
    }
    // A sample from a known writer is also a sign of life. The flags already set, mismatches
    // included, are passed along with the new ones.
    m_writers[w].livelinessTime = m_host.now();
    changeRDWliveliness(w, m_writers[w].flags | DW_KNOWN | DW_ALIVE);
    return w;
}

int32_t DSReader::locateInstanceforReceivedSample(const RTPS::SampleInfo& si, int32_t writer) {
    int32_t i = -1;
    // The writer's own handle map gives the instance without hashing the key. Handle 0 stands for
    // no handle and falls through to the key lookup.
    if (writer >= 0 && si.instanceHandle != 0) {
        auto& map = m_writers[writer].instances;
        auto it = map.find(si.instanceHandle);
        if (it != map.end()) {
            i = int32_t(it->second);
        }
    }
    if (i < 0) {
        KeyHash key;
        std::memcpy(key.hash, si.keyHash, sizeof key.hash);
        auto it = m_instanceIndex.find(key);
        if (it != m_instanceIndex.end()) {
            i = int32_t(it->second);
        } else {
            i = addInstance(key);
            if (i < 0) {
                return -1;
            }
        }
        // Remembers the handle, so this writer's next sample for the instance takes the short
        // path.
        if (writer >= 0 && si.instanceHandle != 0) {
            addInstanceForDW(writer, si.instanceHandle, uint32_t(i));
        }
    }
    InstanceCB& inst = m_instances[i];
    // A removed instance keeps its slot and its entry in m_instanceIndex, so the same key returns
    // to the same slot. Reviving it counts against the limit like a new instance, and may first
    // need lost ones cleared out.
    if (inst.removed()) {
        if (m_instanceCount >= uint32_t(m_maxInstances)) {
            removeLostInstances();
            if (m_instanceCount >= uint32_t(m_maxInstances)) {
                return -1;
            }
        }
        inst.state = 0;
        ++m_instanceCount;
    }
    return i;
}

int32_t DSReader::addInstance(const KeyHash& key) {
    // The limit applies to instances not removed, so m_instances itself can grow longer than
    // m_maxInstances. The sample is refused if clearing lost instances makes no room.
    if (m_instanceCount >= uint32_t(m_maxInstances)) {
        removeLostInstances();
        if (m_instanceCount >= uint32_t(m_maxInstances)) {
            return -1;
        }
    }
    // Grows by a fixed step instead of the vector's own growth policy.
    if (m_instances.size() == m_instances.capacity()) {
        m_instances.reserve(m_instances.size() + INSTANCES_GROWTH);
    }
    InstanceCB inst;
    inst.key = key;
    m_instances.push_back(inst);
    // Slots are appended and not handed to another key here, so the indices held in
    // m_instanceIndex and in the writers' maps stay valid.
    const uint32_t i = uint32_t(m_instances.size() - 1);
    m_instanceIndex[key] = i;
    ++m_instanceCount;
    return int32_t(i);
}

void DSReader::addInstanceForDW(int32_t writer, int32_t handle, uint32_t instance) {
    RemoteDW& d = m_writers[writer];
    auto r = d.instances.emplace(handle, instance);
    // Counted once per new handle and only for a living writer; removeInstanceForDW applies the
    // same test when it takes the count back.
    if (r.second && (d.flags & DW_ALIVE)) {
        ++m_instances[instance].writerCount;
    }
}

bool DSReader::removeInstanceForDW(int32_t writer, int32_t handle) {
    RemoteDW& d = m_writers[writer];
    auto it = d.instances.find(handle);
    // False means this writer had no link under the handle, and nothing changes.
    if (it == d.instances.end()) {
        return false;
    }
    InstanceCB& inst = m_instances[it->second];
    if ((d.flags & DW_ALIVE) && inst.writerCount > 0) {
        --inst.writerCount;
    }
    d.instances.erase(it);
    return true;
}

void DSReader::updateState(uint32_t i, uint32_t statusFlags) {
    InstanceCB& inst = m_instances[i];
    // The low 16 status bits replace the old state, but the removed mark is carried over, since
    // only a revival may clear it.
    const int32_t st = int32_t(statusFlags & 0xFFFF) | (inst.state & INSTANCE_REMOVED);
    if (statusFlags & RTPS::SAMPLE_ALIVE) {
        inst.lastAliveTime = m_host.now();
    }
    // The time is set when the state changes, so repeating the same disposed and unregistered
    // status does not put off the cleanup.
    if (st != inst.state && (st & RTPS::SAMPLE_DISPOSED) && (st & RTPS::SAMPLE_UNREGISTERED)) {
        inst.disposeTime = m_host.now();
    }
    inst.state = st;
}

void DSReader::removeInstance(uint32_t i) {
    InstanceCB& inst = m_instances[i];
    // A second removal must not lower the count again.
    if (!inst.removed()) {
        --m_instanceCount;
    }
    // The slot is only marked, not erased, as erasing would shift the indices of later instances.
    // The samples must already be gone.
    inst.state |= INSTANCE_REMOVED;
    inst.owner = -1;
    inst.writerCount = 0;
    for (auto& d : m_writers) {
        // The links go together with writerCount, so no handle leads to the removed slot. erase
        // returns the next element, as the erased iterator cannot be advanced.
        for (auto it = d.instances.begin(); it != d.instances.end();) {
            it = it->second == i ? d.instances.erase(it) : std::next(it);
        }
    }
    logReader(7, vexares::DS_MSG_INSTANCE_REMOVED, int(i), m_topicName.c_str());
}

void DSReader::removeLostInstances() {
    for (uint32_t i = 0; i < m_instances.size(); ++i) {
        const InstanceCB& inst = m_instances[i];
        // An instance that still holds samples is kept even when room is short, because a late
        // reader may yet be served from it.
        if (!inst.removed() && (inst.state & RTPS::SAMPLE_DISPOSED) &&
            (inst.state & RTPS::SAMPLE_UNREGISTERED) && inst.sampleCount == 0) {
            removeInstance(i);
        }
    }
}

}  // namespace vexa::ds
