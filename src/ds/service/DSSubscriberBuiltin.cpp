/*
 * Turns samples from the four built-in discovery readers into a table of remote participants, each
 * holding its writers and topics, and tells the stored readers what changed. A sample enters
 * through ddsisampleHandler, which takes the domain lock, then the built-in lock, and passes it to
 * the handler for its reader. Leaving takes two steps: an entry is first flagged lost or removed,
 * and a later collectGarbage pass erases it. Since the subscriber lock comes before the built-in
 * lock, calls to the subscriber work from copies gathered under the built-in lock and made after
 * its release.
 */
#include "ds/service/DSSubscriberBuiltin.h"

#include <set>

#include "common/log/Logger.h"
#include "common/res/DsMessages.h"
#include "ds/service/DSDomainParticipant.h"
#include "ds/service/DomainSubscriber.h"
#include "ds/store/DSReader.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"

namespace vexa::ds {

using vexa::dds::PublicationBuiltinTopicData;
using vexa::dds::Time_t;
using vexa::dds::TopicBuiltinTopicData;

namespace {

constexpr const char* TOPIC_MODULE = "DS::DSSubscriberBuiltin::handleDCPSTopicReader";
// The topic disposal logs under the class's other name.
constexpr const char* TOPIC_DISPOSED_MODULE = "DS::SubscriberBuiltin::handleDCPSTopicReader";
constexpr const char* PUBLICATION_MODULE = "DS::DSSubscriberBuiltin::handleDCPSPublicationReader";
// Tested with a bitwise and against nonzero, so either flag alone counts as gone.
constexpr uint32_t GONE = RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED;

vexalog::Logger& logger() {
    return vexalog::Logger::getLogger();
}

// {0, 0} is the "never set" mark, so a time counts as set when either part is nonzero: {0, 5} is
// set.
bool isSet(Time_t t) {
    return t.sec != 0 || t.nanosec != 0;
}

// The record a peer sent, or null when it is not the record the reader delivers: the length
// comes from the wire decoder, and a record of another size must never be read as this one.
template <typename Record>
const Record* recordOf(const RTPS::SampleInfo& si, const char* module, const char* topic,
                       const uint32_t prefix[3]) {
    // Both conditions must hold before the cast: a null pointer or any length other than the exact
    // record size is logged and answered with null, and the callers then return before touching
    // the table.
    if (si.data != nullptr && si.length == sizeof(Record))
        return static_cast<const Record*>(si.data);
    logger().logMessage(module, 3, vexares::DS_MSG_DISCOVERY_RECORD_SIZE, topic,
                        (unsigned long long)si.length, unsigned(prefix[0]), unsigned(prefix[1]),
                        unsigned(prefix[2]));
    return nullptr;
}

}  // namespace

// Peers read these records with these lengths; a layout change must not pass unnoticed.
static_assert(sizeof(TopicBuiltinTopicData) == 216, "topic records are 216 bytes");
static_assert(sizeof(PublicationBuiltinTopicData) == 288, "publication records are 288 bytes");

// Multiplying before mixing in the next word makes a word's position count, so the same three
// words in another order normally hash differently. The closing shift folds high bits into the low
// ones, which matter when a bucket is picked from the low end of the hash.
size_t DSSubscriberBuiltin::KeyHasher::operator()(const vexa::dds::BuiltinTopicKey_t& k) const {
    uint64_t h = k.value[0];
    h = h * 0x9E3779B97F4A7C15ull ^ k.value[1];
    h = h * 0x9E3779B97F4A7C15ull ^ k.value[2];
    return size_t(h ^ (h >> 29));
}

// The four reader pointers are fetched once, here, and later only compared, so the participant
// must already have its built-in readers when this object is made.
DSSubscriberBuiltin::DSSubscriberBuiltin(DSDomainParticipant& participant)
    : m_participant(participant),
      m_handlers{
          {participant.participantReader(), &DSSubscriberBuiltin::handleDCPSParticipantReader},
          {participant.topicReader(), &DSSubscriberBuiltin::handleDCPSTopicReader},
          {participant.publicationReader(), &DSSubscriberBuiltin::handleDCPSPublicationReader},
          {participant.subscriptionReader(), &DSSubscriberBuiltin::handleDCPSSubscriptionReader}} {}

DSSubscriberBuiltin::~DSSubscriberBuiltin() = default;

// Word order must be kept: the stored key's value array is later passed back as a prefix when
// writers are offered to a new reader or reported lost.
vexa::dds::BuiltinTopicKey_t DSSubscriberBuiltin::keyOf(const uint32_t prefix[3]) {
    vexa::dds::BuiltinTopicKey_t key;
    for (int i = 0; i < 3; ++i)
        key.value[i] = prefix[i];
    return key;
}

// Matches the reader by pointer; a null argument, an unlisted reader or a failed readMsg ends
// without touching the table. The result is false even after a handled sample, because the work is
// finished here and nothing is left for the data thread.
bool DSSubscriberBuiltin::ddsisampleHandler(RTPS::Reader* reader, RTPS::SampleInfo* sample) {
    if (reader == nullptr || sample == nullptr)
        return false;
    for (const Entry& entry : m_handlers) {
        if (entry.reader != reader)
            continue;
        std::lock_guard<std::recursive_mutex> domainGuard(m_participant.lock());
        // A unique_lock rather than a lock_guard, because a handler may release it early to call
        // the subscriber; on return it unlocks only if still held. It is declared after the domain
        // guard and so goes first.
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        RTPS::SampleInfo si{};
        unsigned prefix[3] = {0, 0, 0};
        unsigned entityId = 0;
        if (!m_participant.comm().readMsg(reader, sample, &prefix, &entityId, si))
            return false;
        (this->*entry.handler)(si, prefix, entityId, guard);
        return false;
    }
    return false;
}

// Runs under the built-in lock and only edits the table; the caller passes `pending` to looseAll
// after releasing that lock. Writers already lost are skipped, so a reader is not told twice about
// the same one. The entries stay in the map, so lookups can still tell a lost writer from an
// unknown one until garbage collection.
void DSSubscriberBuiltin::looseWriters(RemoteDP& dp, Pending& pending) {
    for (auto& [entityId, rdw] : dp.writers) {
        if (rdw.lost)
            continue;
        rdw.lost = true;
        if (rdw.reader)
            pending.emplace_back(entityId, rdw.reader);
        rdw.reader = nullptr;
    }
}

// Call with the built-in lock released: looseDW takes the subscriber lock, which must come before
// it. The list holds copied ids and reader pointers, so no table entry is read here.
void DSSubscriberBuiltin::looseAll(const uint32_t prefix[3], const Pending& pending) {
    DomainSubscriber* subscriber = m_participant.subscriber();
    if (subscriber == nullptr)
        return;
    for (const auto& [entityId, reader] : pending)
        subscriber->looseDW(reader, prefix, entityId);
}

void DSSubscriberBuiltin::handleDCPSParticipantReader(
    RTPS::SampleInfo& si, const uint32_t prefix[3], uint32_t,
    std::unique_lock<std::recursive_mutex>& guard) {
    // Indexing creates the entry for a prefix not seen before. If that first sample is already a
    // disposal, the entry is flagged REMOVED at once and swept by the next collectGarbage.
    RemoteDP& dp = m_remoteParticipants[keyOf(prefix)];
    if (dp.flags & RemoteDP::REMOVED)
        return;
    // A record from the participant shows it is back, so a pending loss is cancelled before its
    // keeping period ends. participantTime is filled only when never set; refreshing it is left to
    // assertLiveliness and participantLostByRTPS.
    dp.flags &= ~RemoteDP::LOST;
    if (!isSet(dp.participantTime))
        dp.participantTime = m_participant.clock().now();
    if ((si.statusFlags & GONE) == 0)
        return;
    dp.flags |= RemoteDP::REMOVED;
    Pending pending;
    looseWriters(dp, pending);
    guard.unlock();
    looseAll(prefix, pending);
}

void DSSubscriberBuiltin::handleDCPSTopicReader(RTPS::SampleInfo& si, const uint32_t prefix[3],
                                                uint32_t, std::unique_lock<std::recursive_mutex>&) {
    // The record names the topic, so even a disposal must carry a whole one.
    const TopicBuiltinTopicData* record =
        recordOf<TopicBuiltinTopicData>(si, TOPIC_MODULE, vexa::dds::DCPS_TOPIC_TOPIC_NAME, prefix);
    if (record == nullptr)
        return;
    // An empty name must not get into the table: further down, an empty stored name means that no
    // record has been kept for the topic yet.
    if (record->name.empty()) {
        logger().logMessage(TOPIC_MODULE, 3, vexares::DS_MSG_TOPIC_WITHOUT_NAME,
                            unsigned(prefix[0]), unsigned(prefix[1]), unsigned(prefix[2]));
        return;
    }
    RemoteDP& dp = m_remoteParticipants[keyOf(prefix)];
    // REMOVED is final for this entry. Records from the same prefix are dropped until
    // collectGarbage erases it; the next one then starts a fresh entry.
    if (dp.flags & RemoteDP::REMOVED) {
        logger().logMessage(TOPIC_MODULE, 3, vexares::DS_MSG_PARTICIPANT_REMOVED,
                            unsigned(prefix[0]), unsigned(prefix[1]), unsigned(prefix[2]));
        return;
    }
    dp.flags &= ~RemoteDP::LOST;
    if (!isSet(dp.participantTime))
        dp.participantTime = m_participant.clock().now();

    const char* name = record->name.c_str();
    RemoteTopic& rt = dp.topics[record->name];
    if (rt.flags & RemoteTopic::REMOVED) {
        logger().logMessage(TOPIC_MODULE, 3, vexares::DS_MSG_RECORD_RETIRED, name);
        return;
    }
    // The received record is passed on, not rt.data: when the disposal is the first thing heard of
    // the topic, the entry was only just created and its data is still empty.
    if (si.statusFlags & GONE) {
        logger().logMessage(TOPIC_DISPOSED_MODULE, 4, vexares::DS_MSG_RECORD_DISPOSED, name);
        rt.flags |= RemoteTopic::REMOVED;
        m_participant.looseRemoteTopic(*record);
        return;
    }
    // The first record is stored whole. Later ones update only the user-changeable policies below,
    // so the remaining fields keep their first values.
    if (rt.data.name.empty()) {
        rt.data = *record;
        logger().logMessage(TOPIC_MODULE, 4, vexares::DS_MSG_RECORD_DISCOVERED, name);
        if (!m_participant.discoverRemoteTopic(rt.data))
            rt.flags |= RemoteTopic::INCONSISTENT;
        return;
    }
    logger().logMessage(TOPIC_MODULE, 4, vexares::DS_MSG_RECORD_CHANGED, name);
    // Each comparison must run before its assignment, or the old value would be gone and no change
    // would be seen. A repeated record with equal values therefore stops at the `changed` test and
    // does not reach the participant.
    bool changed = rt.data.topic_data.value != record->topic_data.value;
    rt.data.topic_data = record->topic_data;
    changed |= rt.data.lifespan.duration != record->lifespan.duration ||
               rt.data.deadline.period != record->deadline.period ||
               rt.data.latency_budget.duration != record->latency_budget.duration ||
               rt.data.transport_priority.value != record->transport_priority.value;
    rt.data.lifespan = record->lifespan;
    rt.data.deadline = record->deadline;
    rt.data.latency_budget = record->latency_budget;
    rt.data.transport_priority = record->transport_priority;
    if (!changed)
        return;
    // The flag follows the latest answer, so a topic first found inconsistent can become
    // consistent again through a QoS change, and the reverse.
    if (m_participant.changeRemoteTopicQoS(rt.data))
        rt.flags &= ~RemoteTopic::INCONSISTENT;
    else
        rt.flags |= RemoteTopic::INCONSISTENT;
}

void DSSubscriberBuiltin::handleDCPSPublicationReader(
    RTPS::SampleInfo& si, const uint32_t prefix[3], uint32_t entityId,
    std::unique_lock<std::recursive_mutex>& guard) {
    // For a disposal `record` stays null; the `gone` branch below must therefore return before
    // anything dereferences it.
    const bool gone = (si.statusFlags & GONE) != 0;
    // A disposal may come as a bare key; anything else must be a whole record.
    const PublicationBuiltinTopicData* record = nullptr;
    if (!gone) {
        record = recordOf<PublicationBuiltinTopicData>(
            si, PUBLICATION_MODULE, vexa::dds::DCPS_PUBLICATION_TOPIC_NAME, prefix);
        if (record == nullptr)
            return;
    }
    RemoteDP& dp = m_remoteParticipants[keyOf(prefix)];
    if (dp.flags & RemoteDP::REMOVED) {
        logger().logMessage(PUBLICATION_MODULE, 3, vexares::DS_MSG_PARTICIPANT_REMOVED,
                            unsigned(prefix[0]), unsigned(prefix[1]), unsigned(prefix[2]));
        return;
    }
    dp.flags &= ~RemoteDP::LOST;
    const Time_t now = m_participant.clock().now();
    if (!isSet(dp.participantTime))
        dp.participantTime = now;

    // Creates an empty entry when the entity id is new, even for a disposal. A writer first heard
    // of that way ends up lost with publication id 0, a state checkInvariants accepts.
    auto [it, isNew] = dp.writers.try_emplace(entityId);
    RemoteDW& rdw = it->second;
    // A lost writer is not revived. Its records are dropped until collectGarbage erases the entry,
    // after which the same entity id counts as a new writer and gets a new publication id.
    if (rdw.lost) {
        logger().logMessage(PUBLICATION_MODULE, 3, vexares::DS_MSG_RECORD_RETIRED,
                            rdw.data.topic_name.c_str());
        return;
    }
    rdw.livelinessTime = now;

    if (gone) {
        logger().logMessage(PUBLICATION_MODULE, 4, vexares::DS_MSG_RECORD_DISPOSED,
                            rdw.data.topic_name.c_str());
        rdw.lost = true;
        // The pointer is copied and cleared under the lock, so the table never shows a lost writer
        // with a reader while looseDW runs.
        DSReader* reader = rdw.reader;
        rdw.reader = nullptr;
        guard.unlock();
        DomainSubscriber* subscriber = m_participant.subscriber();
        if (reader && subscriber)
            subscriber->looseDW(reader, prefix, entityId);
        return;
    }

    if (isNew || rdw.remotePubId == 0) {
        const uint32_t id = getNewRemotePubID();
        if (id == 0) {
            // Ids exhausted: the writer stays unknown, and its samples are stored without it.
            dp.writers.erase(it);
            return;
        }
        // Storing this address is sound because both map types keep their elements in place when
        // others are added or erased, so it holds until the participant itself is erased.
        rdw.participant = &dp;
        rdw.remotePubId = id;
        rdw.data = *record;
        logger().logMessage(PUBLICATION_MODULE, 4, vexares::DS_MSG_RECORD_DISCOVERED,
                            rdw.data.topic_name.c_str());
        // The subscriber lock may not be taken while the built-in lock is held, so it is dropped
        // for the offer. `rdw` stays valid meanwhile because erasing needs the domain lock, which
        // ddsisampleHandler still holds.
        guard.unlock();
        DSReader* reader = m_participant.discoverRemoteDW(&rdw, prefix, entityId, rdw.data);
        guard.lock();
        // A null answer is not written back: with the lock released, getRemotePublisher may have
        // set a reader in the meantime, and that one must stay.
        if (reader)
            rdw.reader = reader;
        return;
    }

    logger().logMessage(PUBLICATION_MODULE, 4, vexares::DS_MSG_RECORD_CHANGED,
                        rdw.data.topic_name.c_str());
    // User data and partition are stored but do not count as a change; only the four policies that
    // changeDWQoS receives do.
    rdw.data.user_data = record->user_data;
    rdw.data.partition = record->partition;
    const bool changed = rdw.data.lifespan.duration != record->lifespan.duration ||
                         rdw.data.ownership_strength.value != record->ownership_strength.value ||
                         rdw.data.deadline.period != record->deadline.period ||
                         rdw.data.latency_budget.duration != record->latency_budget.duration;
    rdw.data.lifespan = record->lifespan;
    rdw.data.ownership_strength = record->ownership_strength;
    rdw.data.deadline = record->deadline;
    rdw.data.latency_budget = record->latency_budget;
    // Without a reader the new values are still kept in the table, so a stored reader made later
    // is offered the writer with its current policies.
    if (!changed || rdw.reader == nullptr)
        return;
    DSReader* reader = rdw.reader;
    // Copied while the lock is held, so the call below does not read the table entry after the
    // release.
    const PublicationBuiltinTopicData data = rdw.data;
    guard.unlock();
    if (DomainSubscriber* subscriber = m_participant.subscriber())
        subscriber->changeDWQoS(reader, prefix, entityId, data.deadline, data.latency_budget,
                                data.lifespan, data.ownership_strength);
}

// Remote readers make themselves known over the DSVC link instead.
void DSSubscriberBuiltin::handleDCPSSubscriptionReader(RTPS::SampleInfo&, const uint32_t[3],
                                                       uint32_t,
                                                       std::unique_lock<std::recursive_mutex>&) {}

// Takes no lock itself; the publication handler calls it under the built-in lock. Ids run from
// 0x10000001 to 0x10FFFFFE. Once the counter reaches 0x10FFFFFF it no longer moves and each call
// returns 0, so an id is never given out twice.
uint32_t DSSubscriberBuiltin::getNewRemotePubID() {
    if ((m_nextRemotePubId & 0xFFFFFF) == 0xFFFFFF)
        return 0;
    return m_nextRemotePubId++;
}

void DSSubscriberBuiltin::participantLostByRTPS(const uint32_t prefix[3]) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_remoteParticipants.find(keyOf(prefix));
    if (it == m_remoteParticipants.end() || (it->second.flags & RemoteDP::REMOVED))
        return;
    // Only starts the keeping period. The writers stay attached to their readers, though
    // participantLapsed answers true from now on, and a new report for the same participant
    // restarts the period.
    it->second.flags |= RemoteDP::LOST;
    it->second.participantTime = m_participant.clock().now();
}

void DSSubscriberBuiltin::assertLiveliness(const uint32_t prefix[3], bool writerLevel) {
    Pending pending;
    Time_t now;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Only the sample handlers make participants: a late assertion after erasure would
        // otherwise leave an entry nothing ever removes.
        auto it = m_remoteParticipants.find(keyOf(prefix));
        if (it == m_remoteParticipants.end())
            return;
        RemoteDP& dp = it->second;
        // One time is taken for the table and for the readers called below, so they agree on when
        // the assertion happened.
        now = m_participant.clock().now();
        // Only a participant-level assertion moves participantTime, and with it the end of a lost
        // participant's keeping period; the LOST flag itself stays set. A writer-level one is
        // recorded apart and does not prolong it.
        if (writerLevel)
            dp.writerLivelinessTime = now;
        else
            dp.participantTime = now;
        for (const auto& [entityId, rdw] : dp.writers)
            if (rdw.reader)
                pending.emplace_back(entityId, rdw.reader);
    }
    DomainSubscriber* subscriber = m_participant.subscriber();
    if (subscriber == nullptr)
        return;
    for (const auto& [entityId, reader] : pending)
        subscriber->assertLiveliness(reader, prefix, entityId, now, writerLevel);
}

// Calls the reader directly with the built-in lock held, which fits the lock order because the
// caller already holds the subscriber lock. Writers that are lost or have no publication id are
// passed over, and a refused offer leaves the writer's current reader unchanged.
void DSSubscriberBuiltin::discoverDWforNewReader(DSReader* reader, const std::string& topicName) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& [key, dp] : m_remoteParticipants) {
        if (dp.flags & RemoteDP::REMOVED)
            continue;
        for (auto& [entityId, rdw] : dp.writers) {
            if (rdw.lost || rdw.remotePubId == 0 || rdw.data.topic_name != topicName)
                continue;
            if (reader->discoverDW(&rdw, key.value, entityId, rdw.data))
                rdw.reader = reader;
        }
    }
}

void DSSubscriberBuiltin::forgetReader(DSReader* reader) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& [key, dp] : m_remoteParticipants)
        for (auto& [entityId, rdw] : dp.writers)
            if (rdw.reader == reader)
                rdw.reader = nullptr;
}

DSReaderHost::Lookup DSSubscriberBuiltin::getRemotePublisher(const uint32_t prefix[3],
                                                             uint32_t entityId, DSReader* reader,
                                                             DSReaderHost::Publication& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Cleared first, so any answer but Found leaves `out` without pointers from an earlier lookup.
    out = DSReaderHost::Publication{};
    auto dp = m_remoteParticipants.find(keyOf(prefix));
    if (dp == m_remoteParticipants.end())
        return DSReaderHost::Lookup::Unknown;
    if (dp->second.flags & RemoteDP::REMOVED)
        return DSReaderHost::Lookup::Lost;
    auto w = dp->second.writers.find(entityId);
    // Publication id 0 is tested before `lost`, so a writer known only from its disposal is
    // reported as Unknown, not Lost.
    if (w == dp->second.writers.end() || w->second.remotePubId == 0)
        return DSReaderHost::Lookup::Unknown;
    RemoteDW& rdw = w->second;
    if (rdw.lost)
        return DSReaderHost::Lookup::Lost;
    if (reader)
        rdw.reader = reader;
    out.rdw = &rdw;
    out.remotePubId = rdw.remotePubId;
    out.data = &rdw.data;
    return DSReaderHost::Lookup::Found;
}

// Sweeps before it marks: what this pass flags REMOVED survives until the next one, and until then
// lookups answer Lost rather than Unknown. Swapping the two loops would erase those entries
// immediately. The domain lock is held throughout because erasing ends the validity of pointers to
// the entries.
void DSSubscriberBuiltin::collectGarbage() {
    std::lock_guard<std::recursive_mutex> domainGuard(m_participant.lock());
    std::vector<std::pair<vexa::dds::BuiltinTopicKey_t, Pending>> retired;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (auto it = m_remoteParticipants.begin(); it != m_remoteParticipants.end();) {
            if (it->second.flags & RemoteDP::REMOVED) {
                it = m_remoteParticipants.erase(it);
                continue;
            }
            auto& writers = it->second.writers;
            for (auto w = writers.begin(); w != writers.end();)
                w = w->second.lost ? writers.erase(w) : std::next(w);
            ++it;
        }
        // Seconds only: a participant is kept from its last loss report or participant-level
        // assertion until more than the whole period has passed.
        const Time_t now = m_participant.clock().now();
        for (auto& [key, dp] : m_remoteParticipants) {
            // With a loss at second 1000, the participant is kept while 1300 >= now and removed
            // from second 1301 on. The sum is widened to 64 bits so that a large `sec` cannot
            // overflow.
            if (!(dp.flags & RemoteDP::LOST) ||
                int64_t(dp.participantTime.sec) + LOST_PARTICIPANT_KEPT_S >= int64_t(now.sec))
                continue;
            dp.flags |= RemoteDP::REMOVED;
            Pending pending;
            looseWriters(dp, pending);
            if (!pending.empty())
                retired.emplace_back(key, std::move(pending));
        }
    }
    // Runs after the built-in lock is released but still under the domain lock, so the subscriber
    // can take its own lock in order.
    for (const auto& [key, pending] : retired)
        looseAll(key.value, pending);
}

// The built-in lock ends with this call, so the returned pointer is protected only by the domain
// lock the caller holds.
const RemoteDP* DSSubscriberBuiltin::findParticipant(const uint32_t prefix[3]) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_remoteParticipants.find(keyOf(prefix));
    return it == m_remoteParticipants.end() ? nullptr : &it->second;
}

// A participant not in the table is not lapsed: the answer is false, as for a live one.
bool DSSubscriberBuiltin::participantLapsed(const uint32_t prefix[3]) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_remoteParticipants.find(keyOf(prefix));
    return it != m_remoteParticipants.end() &&
           (it->second.flags & (RemoteDP::LOST | RemoteDP::REMOVED)) != 0;
}

std::string DSSubscriberBuiltin::checkInvariants() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Shared by all participants, since publication ids must be unique across the whole domain and
    // not just within one participant.
    std::set<uint32_t> ids;
    for (const auto& [key, dp] : m_remoteParticipants) {
        for (const auto& [entityId, rdw] : dp.writers) {
            // Id 0 is allowed only for a lost writer, one whose disposal came before any full
            // record. Such an entry also has no participant pointer, which is why the next check
            // skips id 0.
            if (rdw.remotePubId == 0 && !rdw.lost)
                return "a known writer without a publication id";
            if (rdw.remotePubId != 0 && rdw.participant != &dp)
                return "a writer names another participant";
            if (rdw.lost && rdw.reader)
                return "a lost writer still has a reader";
            if ((dp.flags & RemoteDP::REMOVED) && !rdw.lost)
                return "a removed participant has a live writer";
            if (rdw.remotePubId != 0 && !ids.insert(rdw.remotePubId).second)
                return "two writers share a publication id";
            if (rdw.remotePubId >= m_nextRemotePubId)
                return "a publication id not yet given out";
        }
        // An empty stored name is accepted because a topic disposed before it was described is
        // filed under its name with no data.
        for (const auto& [name, rt] : dp.topics)
            if (!rt.data.name.empty() && rt.data.name != name)
                return "a topic filed under another name";
    }
    return {};
}

}  // namespace vexa::ds
