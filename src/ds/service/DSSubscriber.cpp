/*
 * Keeps the stored readers of one domain and moves samples from the engine into them. Engine
 * threads append handles to an input list under a small lock of its own; the data thread swaps
 * that list for its empty work list and then reads, stores and deletes each change under the
 * subscriber lock. The same lock covers writer discovery, the periodic checks and sendHistory,
 * which hands stored samples to late readers. A reader's address doubles as the engine's user
 * data, so it must stay fixed while the engine knows it.
 */
#include "ds/service/DSSubscriber.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <string>

#include "common/log/Logger.h"
#include "common/res/DsMessages.h"
#include "ds/service/DSDomainParticipant.h"
#include "ds/service/DSRTPSCommunicationObject.h"
#include "ds/service/DSSubscriberBuiltin.h"
#include "ds/service/DSTopic.h"
#include "rtps/history/EndpointConfig.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/participant/RTPS_AdditionalTopicData.h"

namespace vexa::ds {

namespace {

constexpr size_t READERS_GROWTH = 100;
constexpr size_t INPUT_GROWTH = 1000;
// The low 16 bits of a reader id are its index in m_readers, so an id ending in 0x0003 lives in
// slot 3.
constexpr uint32_t READER_SLOT_MASK = 0xFFFF;

// The variable arguments are not type-checked, so callers must pass what the message expects,
// hence the casts to int and the c_str() calls.
void logAs(const char* module, int severity, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    vexalog::Logger::getLogger().vlogMessage(module, severity, id, args);
    va_end(args);
}

// Splits the 16-byte key into two numbers for logging, in the machine's byte order. Copying with
// memcpy avoids any demand on the alignment of the hash bytes.
void keyHalves(const vexa::dds::KeyHash_t& key, unsigned long long& lo, unsigned long long& hi) {
    uint64_t a, b;
    std::memcpy(&a, key.hash, 8);
    std::memcpy(&b, key.hash + 8, 8);
    lo = a;
    hi = b;
}

}  // namespace

DSSubscriber::DSSubscriber(DSDomainParticipant& participant) : m_participant(participant), m_qos() {
    m_readers.reserve(READERS_GROWTH);
    m_readers.emplace_back();  // slot 0: no reader has id 0
    m_input.reserve(INPUT_GROWTH);
    m_work.reserve(INPUT_GROWTH);
}

// Queued handles belong to the engine, which is gone or going; they are only forgotten.
DSSubscriber::~DSSubscriber() = default;

// Can be null while the domain has no discovery bookkeeping yet, so callers test the result.
DSSubscriberBuiltin* DSSubscriber::getBuiltinSubscriber() const {
    return m_participant.builtinSubscriber();
}

// Appends an empty slot and hands out the id whose low bits are that slot's index; the two must
// advance together or lookups by id would miss. Returns 0 when the ids are used up. The caller
// holds m_lock.
uint32_t DSSubscriber::getNewReaderID() {
    if ((m_nextReaderId & READER_SLOT_MASK) > MAX_READERS)
        return 0;
    // Grows by a fixed step: 100 full slots become room for 200. Only the owning pointers move, so
    // DSReader addresses held elsewhere stay valid.
    if (m_readers.size() == m_readers.capacity())
        m_readers.reserve(m_readers.size() + READERS_GROWTH);
    m_readers.emplace_back();
    return m_nextReaderId++;
}

// Returns the topic's existing reader, a new one, or null when ids run out or the engine refuses.
// The domain lock is taken before the subscriber lock, as the lock order demands.
DSReader* DSSubscriber::createDR(const DSTopic& t) {
    const vexa::dds::TopicBuiltinTopicData& topic = t.data();
    DSSubscriberBuiltin* builtin = getBuiltinSubscriber();
    std::lock_guard<std::recursive_mutex> domainGuard(m_participant.lock());
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // One reader per topic: a second one would store every sample twice.
    for (const auto& r : m_readers) {
        if (r && r->topicName() == topic.name)
            return r.get();
    }
    const uint32_t id = getNewReaderID();
    if (id == 0) {
        logAs("DS::Subscriber::createDR", 3, vexares::DS_MSG_READERS_EXHAUSTED, topic.name.c_str());
        return nullptr;
    }
    // This reference stays good only while m_readers does not grow, so no further id may be drawn
    // before the method is done with it.
    auto& slot = m_readers[id & READER_SLOT_MASK];
    slot = std::make_unique<DSReader>(*this, topic, id);
    DSReader* reader = slot.get();
    // Must be set before addReader, which is given this subscription data.
    reader->subscriptionData().participant_key = m_participant.participantData().key;

    std::string failure;
    try {
        // Known writers are looked up before the engine reader exists, and so before any sample
        // can arrive for it.
        if (builtin)
            builtin->discoverDWforNewReader(reader, topic.name);
        RTPS::RTPS_AdditionalTopicData extra{};
        extra.timestamp = now();
        RTPS::Participant* engine = m_participant.rtps();
        RTPS::Reader* engineReader = engine
                                         ? engine->addReader(&reader->subscriptionData(), extra,
                                                             t.hasKey() ? RTPS::TOPIC_KIND_WITH_KEY
                                                                        : RTPS::TOPIC_KIND_NO_KEY,
                                                             reader->maxSamples(), reader)
                                         : nullptr;
        if (engineReader != nullptr) {
            // The engine may announce samples as soon as addReader has made the reader. They are
            // merely queued until then: processWork needs m_lock, held here, so it cannot see the
            // reader without its engine counterpart.
            reader->setRtpsReader(engineReader);
            const auto& q = reader->qos();
            logAs("DS::DSSubscriber::createDR", 6, vexares::DS_MSG_READER_CREATED,
                  topic.name.c_str(), int(q.history.depth), int(q.resource_limits.max_instances),
                  int(q.resource_limits.max_samples),
                  int(q.resource_limits.max_samples_per_instance));
            return reader;
        }
        // A reader the engine did not make never receives a sample.
        failure = "ядро RTPS не создало читателя";
    } catch (const std::exception& e) {
        // An exception joins the path of a missing engine reader, so both are logged and undone in
        // one place below.
        failure = e.what();
    }
    logAs("DS::Subscriber::createDR", 2, vexares::DS_MSG_READER_REFUSED, topic.name.c_str(),
          failure.c_str());
    // The bookkeeping may already name the reader as a writer's storing reader.
    if (builtin)
        builtin->forgetReader(reader);
    // The slot stays empty and its id is not handed out again; a later attempt for the topic draws
    // a new one. This is why loops over m_readers skip null entries.
    slot.reset();
    return nullptr;
}

// Runs on engine threads and takes only the input lock, so it does not wait for a round that is
// storing samples. True means the handle is queued and the caller must count it as pending.
bool DSSubscriber::ddsisampleHandler(DSReader* reader, RTPS::SampleInfo* handle) {
    if (reader == nullptr || handle == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(m_inputLock);
    if (m_participant.comm().isStopped())
        return false;
    // Room is added 1000 entries at a time: a full list of 1000 gets space for 2000.
    if (m_input.size() == m_input.capacity())
        m_input.reserve(m_input.capacity() + INPUT_GROWTH);
    m_input.push_back({handle, reader});
    return true;
}

// One round of storing: first what is left of the old work list, then everything queued since.
// Samples arriving during the round wait for the next one.
void DSSubscriber::ddsicashHandler() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_participant.comm().isStopped())
        return;
    // Left over when a previous round was cut short.
    processWork();
    {
        // m_work has to be empty by now, because the swap turns it into the new input list;
        // leftovers would be queued again behind newer samples.
        std::lock_guard<std::mutex> inputGuard(m_inputLock);
        if (m_input.empty())
            return;
        // The engine's threads go on appending to the emptied buffer, whose capacity stays.
        m_input.swap(m_work);
    }
    // Runs after the input lock is released, so engine threads can keep queueing while samples are
    // read and stored.
    processWork();
}

// Takes each entry through three steps: read the change from the engine, store it in the reader,
// delete it from the engine. The caller holds m_lock.
void DSSubscriber::processWork() {
    if (m_work.empty())
        return;
    DSRTPSCommunicationObject& comm = m_participant.comm();
    // Entries leave the list as they are taken, so a round cut short by a throw goes on with
    // the rest; each is counted off once, whatever the engine answers for it.
    struct Taken {
        std::vector<DDSISample>& work;
        size_t n = 0;
        // Runs on a normal end and on a throw alike. With 5 entries and a throw while handling the
        // third, n is 3, so the first three are erased and two remain for the next round.
        ~Taken() {
            if (n == work.size())
                work.clear();
            else
                work.erase(work.begin(), work.begin() + std::ptrdiff_t(n));
        }
    } taken{m_work};
    while (taken.n < m_work.size()) {
        // The index moves on before any work is done, so an entry that throws is not tried again.
        // The entry is copied out of the list.
        const DDSISample e = m_work[taken.n++];
        // Counted off ahead of the calls that may fail or throw; otherwise the pending count would
        // stay above 0 and the data thread would no longer sleep.
        comm.entryDone();
        RTPS::Reader* engineReader = e.reader->rtpsReader();
        RTPS::SampleInfo sample{};
        unsigned prefix[3] = {};
        unsigned entityId = 0;
        // A change the engine would not give is left to it.
        if (!comm.readMsg(engineReader, e.handle, &prefix, &entityId, sample))
            continue;
        // Storing comes before deleting, so the engine still has the change while the reader
        // handles it.
        e.reader->ddsisampleHandler(sample, prefix, entityId);
        comm.deleteMsg(engineReader, e.handle);
    }
}

// Holding m_lock for the whole pass keeps these checks from interleaving with a round that is
// storing samples.
void DSSubscriber::periodicStatusCheck() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& r : m_readers) {
        if (!r)
            continue;
        r->checkLiveliness();
        r->checkDeadline();
        r->removeOutdatedInstances();
    }
}

void DSSubscriber::collectGarbage() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& r : m_readers) {
        if (r)
            r->collectGarbage();
    }
}

// Offers the writer to the readers in slot order and stops at the first that accepts it; null
// means none did.
DSReader* DSSubscriber::discoverDW(const RemoteDW* rdw, const uint32_t prefix[3], uint32_t entityId,
                                   const vexa::dds::PublicationBuiltinTopicData& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& r : m_readers) {
        if (r && r->discoverDW(rdw, prefix, entityId, data))
            return r.get();
    }
    return nullptr;
}

// Compares the address with the one in the slot its id points to, so a reader belonging elsewhere
// is turned away. The reader must still be alive, since its id is read first, and the caller holds
// m_lock.
bool DSSubscriber::owns(const DSReader* reader) const {
    if (reader == nullptr)
        return false;
    const size_t slot = reader->getId() & READER_SLOT_MASK;
    return slot < m_readers.size() && m_readers[slot].get() == reader;
}

DSReader* DSSubscriber::getReader(uint32_t id) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const size_t slot = id & READER_SLOT_MASK;
    // The full id is compared because the mask drops the upper bits: 0x00010003 and 0x00020003
    // both lead to slot 3.
    if (slot >= m_readers.size() || !m_readers[slot] || m_readers[slot]->getId() != id)
        return nullptr;
    return m_readers[slot].get();
}

// Replaces the contents of out with a snapshot of the present readers; ones created later are not
// in it.
void DSSubscriber::getReaders(std::vector<DSReader*>& out) const {
    out.clear();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& r : m_readers) {
        if (r)
            out.push_back(r.get());
    }
}

// Like the forwarding methods below, does nothing when the reader is null or not one of this
// subscriber's.
void DSSubscriber::changeDWQoS(DSReader* reader, const uint32_t prefix[3], uint32_t entityId,
                               const vexa::dds::DeadlineQosPolicy& deadline,
                               const vexa::dds::LatencyBudgetQosPolicy& latency,
                               const vexa::dds::LifespanQosPolicy& lifespan,
                               const vexa::dds::OwnershipStrengthQosPolicy& strength) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->changeDWQoS(prefix, entityId, deadline, latency, lifespan, strength);
}

void DSSubscriber::looseDW(DSReader* reader, const uint32_t prefix[3], uint32_t entityId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->looseDW(prefix, entityId);
}

void DSSubscriber::assertLiveliness(DSReader* reader, const uint32_t prefix[3], uint32_t entityId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->assertLiveliness(prefix, entityId);
}

void DSSubscriber::assertLiveliness(DSReader* reader, const uint32_t prefix[3], uint32_t entityId,
                                    vexa::dds::Time_t t, bool writerLevel) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->assertLiveliness(prefix, entityId, t, writerLevel);
}

// Only registers the late reader's key; its samples go out when sendHistory next walks this
// reader's acceptors.
void DSSubscriber::addHistoryAcceptor(DSReader* reader, const vexa::dds::KeyHash_t& key) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->addHistoryAcceptor(key);
}

void DSSubscriber::removeHistoryAcceptor(DSReader* reader, const vexa::dds::KeyHash_t& key) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (owns(reader))
        reader->removeHistoryAcceptor(key);
}

// False also for a reader that is not owned here, so it does not by itself prove that the history
// is complete.
bool DSSubscriber::hasHistoryWriters(DSReader* reader) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return owns(reader) && reader->hasHistoryWriters();
}

// Visits every acceptor of every reader once and appends to finished the keys that need no more
// calls. The list is not cleared here, so earlier entries stay.
void DSSubscriber::sendHistory(std::vector<vexa::dds::KeyHash_t>& finished) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    RTPS::Participant* engine = m_participant.rtps();
    for (const auto& r : m_readers) {
        if (!r)
            continue;
        bool next = false;
        // Tells the fill call whether samples for this reader still wait to be stored. The scan of
        // both lists is skipped when there are no acceptors.
        const bool queued = r->acceptorCount() != 0 && hasQueued(r.get());
        vexa::dds::KeyHash_t key{};
        for (;;) {
            bool done = false;
            // The key serves as a cursor: with next false the walk starts at the first acceptor,
            // afterwards it goes on from the key last returned.
            if (!r->fillHistoryAcceptorSamples(next, key, m_history, done, queued))
                break;
            // Has to be set before the continue below, or the walk would start over at the first
            // acceptor.
            next = true;
            // Nothing new and a foreign writer still alive: the acceptor waits, uncalled.
            if (!done && m_history.empty())
                continue;
            uint32_t prefix[3];
            uint32_t entityId;
            // Undoes acceptorKey: bytes 0 to 11 are the GUID prefix, bytes 12 to 15 the entity id.
            std::memcpy(prefix, key.hash, sizeof prefix);
            std::memcpy(&entityId, key.hash + sizeof prefix, sizeof entityId);
            // A refusal is logged and the walk goes on, so one late reader cannot keep the others
            // from being served.
            try {
                if (engine)
                    engine->historicalData(prefix, entityId, m_history);
            } catch (const RTPS::DDSIException& e) {
                logAs("DS::DSSubscriber::sendHistory", 2, vexares::DS_MSG_PARTICIPANT_REFUSED,
                      e.what());
            }
            unsigned long long lo, hi;
            keyHalves(key, lo, hi);
            logAs("DS::DSSubscriber::sendHistory", 6, vexares::DS_MSG_HISTORY_SENT, lo, hi,
                  r->topicName().c_str(), unsigned(m_history.size()));
            // Reported only after its last call, empty or not.
            if (done)
                finished.push_back(key);
        }
    }
    // The list keeps its capacity for the next round; the stored samples keep their own
    // references.
    m_history.clear();
}

// The caller holds m_lock, which the swap in ddsicashHandler also needs, so an entry cannot move
// from one list to the other between the two scans.
bool DSSubscriber::hasQueued(const DSReader* reader) {
    const auto mine = [reader](const DDSISample& e) { return e.reader == reader; };
    if (std::any_of(m_work.begin(), m_work.end(), mine))
        return true;
    std::lock_guard<std::mutex> inputGuard(m_inputLock);
    return std::any_of(m_input.begin(), m_input.end(), mine);
}

vexa::dds::Time_t DSSubscriber::now() const {
    return m_participant.clock().now();
}

int32_t DSSubscriber::maxSamplesPerReader() const {
    return m_participant.maxSamplesPerReader();
}

// Without the discovery bookkeeping no participant counts as lapsed.
bool DSSubscriber::participantLapsed(const uint32_t prefix[3]) const {
    DSSubscriberBuiltin* builtin = getBuiltinSubscriber();
    return builtin != nullptr && builtin->participantLapsed(prefix);
}

DSReaderHost::Lookup DSSubscriber::getRemotePublisher(const uint32_t prefix[3], uint32_t entityId,
                                                      DSReader* reader, Publication& out) {
    DSSubscriberBuiltin* builtin = getBuiltinSubscriber();
    // With no bookkeeping the answer is Unknown and out is left as it was.
    return builtin ? builtin->getRemotePublisher(prefix, entityId, reader, out) : Lookup::Unknown;
}

}  // namespace vexa::ds
