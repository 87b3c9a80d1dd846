/*
 * Builds changes, hands them to the fake engine and waits until the core has filed them, so a test
 * can offer, settle and then check. Keyed samples are all packed in heldChange, which offer
 * reaches through offerFrom and which offerDatagram calls once for each value; offerBytes sends a
 * payload as it is given. Offering only queues work for the engine's thread, so a check made
 * before settle races with it. What read and take return is on loan from the reader and goes back
 * through giveBack.
 */
#include "ReaderFixture.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "vexa_pack.h"

namespace vexatest {

using vexa::dcps::Reader;
using vexa::dcps::api::SampleSeq;
namespace dds = vexa::dds;

void ReaderFixture::SetUp() {
    dp_ = factory().createParticipant(testDomain(), nullptr);
    ASSERT_NE(dp_, nullptr);
    // Only after createParticipant is the newest engine participant the one that belongs to dp_.
    engine_ = FakeEngine::instance().newest();
    // Comes before the topics, which refer to the types by name.
    registerFakeTypes(dp_);
    keyed_ = dp_->createTopic("K", "Keyed", nullptr, nullptr, 0);
    keyless_ = dp_->createTopic("L", "Keyless", nullptr, nullptr, 0);
    sub_ = dp_->createSubscriber(nullptr, nullptr, 0);
    ASSERT_TRUE(keyed_ && keyless_ && sub_);
}

void ReaderFixture::TearDown() {
    factory().delete_participant(dp_);
    // Deleted readers go at the second collector pass, hence two calls.
    factory().collectGarbage();
    factory().collectGarbage();
}

dds::DataReaderQos ReaderFixture::qosOf(int32_t depth, int32_t maxSamples, int32_t maxInstances,
                                        int32_t perInstance) {
    // Starts from a copy of the predefined QoS, so a test changes only its own reader's settings.
    dds::DataReaderQos q = vexa::dcps::Subscriber::default_dr_qos_predef_;
    q.history.depth = depth;
    q.resource_limits.max_samples = maxSamples;
    q.resource_limits.max_instances = maxInstances;
    q.resource_limits.max_samples_per_instance = perInstance;
    return q;
}

Reader* ReaderFixture::makeReader(dds::DataReaderQos const& qos, vexa::dcps::Topic* topic,
                                  vexa::dcps::Subscriber* subscriber) {
    subscriber = subscriber != nullptr ? subscriber : sub_;
    Reader* r = subscriber->createDR(topic != nullptr ? topic : keyed_, &qos, nullptr, 0);
    // EXPECT does not stop the test: the caller still gets the null and has to check it before
    // use.
    EXPECT_NE(r, nullptr);
    return r;
}

// Finds the engine's reader by the core reader stored as its user data. The result is null for a
// reader the engine does not list; offerBytes and heldChange dereference it, so they need a reader
// that still exists.
FakeReader* ReaderFixture::engineOf(Reader* reader) const {
    for (FakeReader* r : engine_->userReaders()) {
        if (r->userData() == reader) {
            return r;
        }
    }
    return nullptr;
}

RTPS::SampleInfo* ReaderFixture::offerBytes(Reader* reader, std::vector<uint8_t> const& bytes,
                                            uint32_t flags, dds::Time_t source) {
    RTPS::SampleInfo info{};
    info.statusFlags = flags;
    info.sourceTimestamp = source;
    info.length = bytes.size();
    // Counts across all readers and tests of the process. heldChange counts from 1000001, so the
    // two ranges stay apart although both can use writer 0x102.
    static uint32_t seq = 0;
    info.sequenceNumber.low = ++seq;
    unsigned const prefix[3] = {1, 2, 3};
    FakeReader* engine = engineOf(reader);
    RTPS::SampleInfo* handle =
        engine->addHeldChange(info, bytes.data(), bytes.size(), prefix, 0x102);
    engine_->queueChangeAvailable(engine, reader, handle);
    return handle;
}

RTPS::SampleInfo* ReaderFixture::offer(Reader* reader, int32_t key, int32_t value, uint32_t flags,
                                       dds::Time_t source, bool withHash) {
    unsigned const prefix[3] = {1, 2, 3};
    return offerFrom(reader, prefix, 0x102, key, value, flags, 0, source, withHash);
}

void ReaderFixture::offerDatagram(Reader* reader, int32_t key, std::vector<int32_t> const& values,
                                  std::function<void(size_t)> between) {
    unsigned const prefix[3] = {1, 2, 3};
    std::vector<RTPS::SampleInfo*> handles;
    for (int32_t value : values) {
        // All the changes are in the history before the one call that announces them together.
        handles.push_back(
            heldChange(reader, prefix, 0x102, key, value, RTPS::SAMPLE_ALIVE, 0, {100, 0}, false));
    }
    engine_->queueDatagram(engineOf(reader), reader, handles, std::move(between));
}

RTPS::SampleInfo* ReaderFixture::offerFrom(Reader* reader, unsigned const (&prefix)[3],
                                           unsigned entityId, int32_t key, int32_t value,
                                           uint32_t flags, int32_t instanceHandle,
                                           dds::Time_t source, bool withHash) {
    RTPS::SampleInfo* handle =
        heldChange(reader, prefix, entityId, key, value, flags, instanceHandle, source, withHash);
    // The engine's thread may announce the change, and the core may file it, before the caller
    // sees the returned handle.
    engine_->queueChangeAvailable(engineOf(reader), reader, handle);
    return handle;
}

RTPS::SampleInfo* ReaderFixture::heldChange(Reader* reader, unsigned const (&prefix)[3],
                                            unsigned entityId, int32_t key, int32_t value,
                                            uint32_t flags, int32_t instanceHandle,
                                            dds::Time_t source, bool withHash) {
    KeyedSample s;
    s.key = key;
    s.value = value;
    std::vector<uint8_t> bytes(KeyedTypeSupport::PACKED_SIZE);
    EXPECT_EQ(keyedType().pack(bytes.data(), static_cast<unsigned>(bytes.size()), &s),
              bytes.size());
    // Only lengthens: with payloadBytes_ at 0, or below the packed size, the payload stays as
    // packed. The added bytes are zero.
    if (bytes.size() < payloadBytes_) {
        bytes.resize(payloadBytes_);
    }
    RTPS::SampleInfo info{};
    // Without the hash the field keeps its zeros, and the reader has to find the instance by the
    // key in the payload.
    if (withHash) {
        dds::KeyHash_t const h = keyedType().keyHash(&s);
        std::memcpy(info.keyHash, h.hash, sizeof info.keyHash);
    }
    info.instanceHandle = instanceHandle;
    info.statusFlags = flags;
    info.sourceTimestamp = source;
    // Taken after the padding, so the length covers the added bytes too.
    info.length = bytes.size();
    static uint32_t seq = 1000000;
    info.sequenceNumber.low = ++seq;
    return engineOf(reader)->addHeldChange(info, bytes.data(), bytes.size(), prefix, entityId);
}

void ReaderFixture::settle() {
    // Comes first because a change still in the engine's queue is not counted yet: the counters
    // could agree at 0 and 0 too early.
    engine_->drain();
    // Nothing signals the end of an intake pass; the counters fall inside it, and the pass
    // holds the participant mutex, so once they agree, taking that mutex waits for its end.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Postponed changes count as pending too. If two of three changes are filed and the third has
    // no room, both counters stand at 1 and the wait ends.
    while (comm().pending() != comm().postponed() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fails after the ten seconds, but leaves only this function; the calling test goes on.
    ASSERT_EQ(comm().pending(), comm().postponed());
    {
        std::lock_guard<vexa::dcps::CoreRecursiveMutex> pass(dp_->getMutex());
    }
    // The pass's listener calls come after it let the mutex go.
    dp_->listenerCalls().waitForOpenBatches();
}

// Ends well only if the test has made room for the postponed changes; otherwise it fails after ten
// seconds. Call settle after the last offer first, since changes the engine has not announced are
// missing from the count.
void ReaderFixture::untilNothingPending() {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (comm().pending() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(comm().pending(), 0);
    // The count reaches zero inside the pass, so its end and its listener calls still have to be
    // waited for.
    settle();
}

dds::ReturnCode_t ReaderFixture::read(SampleSeq& seq, Reader* reader, int32_t max) {
    // `true` leaves the samples in the reader, now marked as read; take passes `false` and removes
    // them. While on loan, they cannot be replaced by new ones.
    return reader->getSubscriber()->loanSamples(seq, reader, true, max, dds::ANY_SAMPLE_STATE,
                                                dds::ANY_VIEW_STATE, dds::ANY_INSTANCE_STATE);
}

dds::ReturnCode_t ReaderFixture::take(SampleSeq& seq, Reader* reader, int32_t max) {
    return reader->getSubscriber()->loanSamples(seq, reader, false, max, dds::ANY_SAMPLE_STATE,
                                                dds::ANY_VIEW_STATE, dds::ANY_INSTANCE_STATE);
}

dds::ReturnCode_t ReaderFixture::giveBack(SampleSeq& seq, Reader* reader) {
    // The reader needs the sequence's contents to end the loan, so the clearing follows. It
    // happens even if the return fails, which leaves the sequence ready for the next read.
    dds::ReturnCode_t const rc = reader->getSubscriber()->returnLoan(seq, reader);
    seq.clear();
    return rc;
}

void ReaderFixture::drainReader(Reader* reader) {
    SampleSeq seq;
    // Both results are ignored, so a reader with nothing to take is no failure.
    take(seq, reader);
    giveBack(seq, reader);
}

int32_t ReaderFixture::keyOf(SampleSeq const& seq, size_t i) {
    // The cast holds for readers of the keyed type only, and `i` must be below seq.size().
    return static_cast<KeyedSample const*>(seq.data[i])->key;
}

int32_t ReaderFixture::valueOf(SampleSeq const& seq, size_t i) {
    return static_cast<KeyedSample const*>(seq.data[i])->value;
}

// total_count accumulates and is not reset by reading it, so a test can call this repeatedly: one
// loss gives 1 now and still 1 later if nothing more is lost.
dds::SampleLostStatus ReaderFixture::lost(Reader* reader) {
    dds::SampleLostStatus s;
    reader->getSubscriber()->getSampleLostStatus(s, reader);
    return s;
}

// Besides the running total, it holds the reason and instance of the latest rejection only.
dds::SampleRejectedStatus ReaderFixture::rejected(Reader* reader) {
    dds::SampleRejectedStatus s;
    reader->getSubscriber()->getSampleRejectedStatus(s, reader);
    return s;
}

}  // namespace vexatest
