/*
 * Plays the engine's side of one participant: it records what the core asks for, answers as
 * scripted, and calls the core back from a thread of its own. Requests such as addWriter, setQoS
 * and checkDelivery work on state under mutex_. Callbacks go through a separate queue under
 * queueMutex_: the queue methods append a function, deliveryLoop runs them one at a time in order,
 * and drain waits until none is left or running. The destructor lets the thread finish the queue
 * before it passes the endpoints on to FakeEngine.
 */
#include "fake/FakeParticipant.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

#include "fake/FakeEngine.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/ReceiveBatch.h"

namespace vexatest {

using vexa::dcps::CoreMutex;
using vexa::dcps::LockLevel;

FakeParticipant::FakeParticipant(unsigned id, RTPS::CommunicationObject* communicationObject,
                                 RTPS::COMMUNICATION_MODE mode,
                                 vexa::dds::ParticipantBuiltinTopicData const& data,
                                 unsigned domainId, bool dsvcServer, Failure startFailure,
                                 unsigned nullEndpoints, bool cheapWriters)
    : id_(id),
      comm_(communicationObject),
      mode_(mode),
      data_(data),
      domainId_(domainId),
      dsvc_(dsvcServer),
      startFailure_(startFailure),
      nullEndpoints_(nullEndpoints),
      cheapWriters_(cheapWriters),
      mutex_(LockLevel::Engine, "fake engine participant") {
    // The getters below rely on this order: index 0 is the participant, 1 the subscription, 2 the
    // publication and 3 the topic, for writers and readers alike.
    RecordKind const kinds[4] = {RecordKind::Participant, RecordKind::Subscription,
                                 RecordKind::Publication, RecordKind::Topic};
    for (unsigned i = 0; i < 4; ++i) {
        builtinWriters_[i] = std::make_unique<FakeWriter>(kinds[i], false);
        builtinReaders_[i] = std::make_unique<FakeReader>(kinds[i], nullptr);
    }
    // Started last, when the built-in endpoints exist.
    delivery_ = std::thread([this] { deliveryLoop(); });
}

FakeParticipant::~FakeParticipant() {
    expectNoMarkedMutex("~Participant");
    {
        // Set under the queue's mutex, so the thread cannot check its condition, miss the change
        // and then sleep through the notification.
        std::lock_guard<std::mutex> lock(queueMutex_);
        stop_ = true;
    }
    queueChanged_.notify_all();
    // Calls still queued run before the thread ends, so the communication object and all they
    // point to must be alive until here. The delivery thread itself must not destroy the
    // participant, as it cannot join itself.
    delivery_.join();
    FakeEngine& engine = FakeEngine::instance();
    // Moved only after the join, when no callback can be using the endpoints any more.
    for (auto& w : builtinWriters_) {
        engine.keep(std::move(w));
    }
    for (auto& r : builtinReaders_) {
        engine.keep(std::move(r));
    }
    for (auto& w : userWriters_) {
        engine.keep(std::move(w));
    }
    for (auto& r : userReaders_) {
        r->participantGone();
        engine.keep(std::move(r));
    }
    engine.forget(this);
}

void FakeParticipant::start() {
    expectNoMarkedMutex("Participant::start");
    // startFailure_ is not reset, so a participant scripted to fail throws from every start and
    // started_ stays false.
    throwAs(startFailure_, "start refused by the test");
    started_ = true;
}

RTPS::Writer* FakeParticipant::addWriter(vexa::dds::PublicationBuiltinTopicData const* data,
                                         RTPS::RTPS_AdditionalTopicData const& extra,
                                         RTPS::TOPIC_KIND kind, int samples) {
    expectNoMarkedMutex("Participant::addWriter");
    std::lock_guard<CoreMutex> lock(mutex_);
    Failure const how = addWriterFailure_;
    // Reset before the throw, so the next addWriter succeeds.
    addWriterFailure_ = Failure::None;
    throwAs(how, "addWriter refused by the test");
    if (data == nullptr) {
        throw RTPS::BAD_PARAMETERS("addWriter without a description");
    }
    // Record and writer are appended together, so entry i of writers() describes entry i of
    // userWriters(). The returned pointer survives later additions, because growing the vector
    // moves only the unique_ptr and not the writer.
    writerRecords_.push_back({*data, extra, kind, samples, nullptr});
    userWriters_.push_back(std::make_unique<FakeWriter>(RecordKind::User, cheapWriters_));
    return userWriters_.back().get();
}

RTPS::Reader* FakeParticipant::addReader(vexa::dds::SubscriptionBuiltinTopicData const* data,
                                         RTPS::RTPS_AdditionalTopicData const& extra,
                                         RTPS::TOPIC_KIND kind, int samples, void* userData) {
    expectNoMarkedMutex("Participant::addReader");
    FakeReader* made = nullptr;
    std::function<void(FakeReader*)> hook;
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        Failure const how = addReaderFailure_;
        addReaderFailure_ = Failure::None;
        throwAs(how, "addReader refused by the test");
        if (data == nullptr) {
            throw RTPS::BAD_PARAMETERS("addReader without a description");
        }
        readerRecords_.push_back({*data, extra, kind, samples, userData});
        userReaders_.push_back(std::make_unique<FakeReader>(RecordKind::User, userData));
        made = userReaders_.back().get();
        // Taken out under the mutex and run after its release, so it fires once and may call
        // methods that lock the participant, such as readers().
        hook.swap(addReaderHook_);
    }
    if (hook) {
        hook(made);
    }
    return made;
}

void FakeParticipant::setQoS(vexa::dds::ParticipantBuiltinTopicData const& data,
                             RTPS::RTPS_AdditionalTopicData const& extra) {
    (void)extra;
    expectNoMarkedMutex("Participant::setQoS");
    // Passed before the mutex is taken: while a test holds this call at the gate, the other
    // methods stay usable and qosChanges() does not show the change yet.
    setQosGate_.pass();
    std::lock_guard<CoreMutex> lock(mutex_);
    qos_.push_back(data);
}

// Returns 1 when the samples count as delivered and 0 on a timeout. Only WaitForAck really waits;
// the other results answer at once and ignore the timeout.
int FakeParticipant::checkDelivery(std::vector<RTPS::Writer*>& writers,
                                   vexa::dds::Duration_t timeout) {
    expectNoMarkedMutex("Participant::checkDelivery");
    ++deliveryChecks_;
    std::unique_lock<CoreMutex> lock(mutex_);
    if (writers.empty()) {
        throw RTPS::BAD_PARAMETERS("checkDelivery without writers");
    }
    switch (deliveryResult_) {
        case DeliveryResult::Delivered:
            return 1;
        case DeliveryResult::TimedOut:
            return 0;
        case DeliveryResult::Throw:
            throwAs(deliveryFailure_, "checkDelivery refused by the test");
            // Reached when Throw is set with Failure::None, which throws nothing; the answer is
            // then the same as a timeout.
            return 0;
        case DeliveryResult::WaitForAck:
            break;
    }
    // A timeout of 1 s and 500000000 ns ends 1.5 s from now, on a clock that does not jump when
    // the system time is set.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout.sec) +
                          std::chrono::nanoseconds(timeout.nanosec);
    // The wait releases the mutex, which lets acknowledge() in. An acknowledgement given before
    // this call counts too and ends the wait at once.
    bool const acked = changed_.wait_until(lock, deadline, [this] { return acknowledged_; });
    // Used up by this check, so the next one needs a new acknowledge().
    acknowledged_ = false;
    // The engine reads the writers' histories until it returns: none may have been closed.
    for (RTPS::Writer* w : writers) {
        auto* fake = dynamic_cast<FakeWriter*>(w);
        if (fake != nullptr && fake->closed()) {
            ADD_FAILURE() << "checkDelivery on an engine writer closed while it waited";
        }
    }
    return acked ? 1 : 0;
}

namespace {
// Each index owns one bit of the mask: with mask 5, which is binary 101, indexes 0 and 2 come back
// as null and index 1 as the endpoint.
template <class T>
T* unlessHidden(std::unique_ptr<T> const& endpoint, unsigned mask, unsigned index) {
    return (mask & (1u << index)) != 0 ? nullptr : endpoint.get();
}
}  // namespace

RTPS::Writer* FakeParticipant::getDCPSParticipantWriter() {
    return unlessHidden(builtinWriters_[0], nullEndpoints_, PARTICIPANT_WRITER);
}
RTPS::Writer* FakeParticipant::getDCPSSubscriptionWriter() {
    return unlessHidden(builtinWriters_[1], nullEndpoints_, SUBSCRIPTION_WRITER);
}
RTPS::Writer* FakeParticipant::getDCPSPublicationWriter() {
    return unlessHidden(builtinWriters_[2], nullEndpoints_, PUBLICATION_WRITER);
}
RTPS::Writer* FakeParticipant::getDCPSTopicWriter() {
    return unlessHidden(builtinWriters_[3], nullEndpoints_, TOPIC_WRITER);
}
RTPS::Reader* FakeParticipant::getDCPSParticipantReader() {
    return unlessHidden(builtinReaders_[0], nullEndpoints_, PARTICIPANT_READER);
}
RTPS::Reader* FakeParticipant::getDCPSSubscriptionReader() {
    return unlessHidden(builtinReaders_[1], nullEndpoints_, SUBSCRIPTION_READER);
}
RTPS::Reader* FakeParticipant::getDCPSPublicationReader() {
    return unlessHidden(builtinReaders_[2], nullEndpoints_, PUBLICATION_READER);
}
RTPS::Reader* FakeParticipant::getDCPSTopicReader() {
    return unlessHidden(builtinReaders_[3], nullEndpoints_, TOPIC_READER);
}

void FakeParticipant::dataRecipient(void*, unsigned short) {}

// Ignores the null mask, so a test can still inspect an endpoint that the getters above hide from
// the core.
FakeWriter* FakeParticipant::builtinWriter(BuiltinIndex i) const {
    return builtinWriters_[i].get();
}

FakeReader* FakeParticipant::builtinReader(BuiltinIndex i) const {
    // The readers have their own array starting at 0, while their BuiltinIndex values start at
    // PARTICIPANT_READER. A writer's index must not be passed here.
    return builtinReaders_[i - PARTICIPANT_READER].get();
}

void FakeParticipant::failNextAddWriter(Failure how) {
    std::lock_guard<CoreMutex> lock(mutex_);
    addWriterFailure_ = how;
}

void FakeParticipant::failNextAddReader(Failure how) {
    std::lock_guard<CoreMutex> lock(mutex_);
    addReaderFailure_ = how;
}

void FakeParticipant::onNextAddReader(std::function<void(FakeReader*)> hook) {
    std::lock_guard<CoreMutex> lock(mutex_);
    addReaderHook_ = std::move(hook);
}

void FakeParticipant::setDeliveryResult(DeliveryResult r, Failure how) {
    std::lock_guard<CoreMutex> lock(mutex_);
    deliveryResult_ = r;
    deliveryFailure_ = how;
}

void FakeParticipant::acknowledge() {
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        acknowledged_ = true;
    }
    changed_.notify_all();
}

std::vector<FakeParticipant::Endpoint<vexa::dds::PublicationBuiltinTopicData>>
FakeParticipant::writers() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    return writerRecords_;
}

std::vector<FakeParticipant::Endpoint<vexa::dds::SubscriptionBuiltinTopicData>>
FakeParticipant::readers() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    return readerRecords_;
}

// The pointers outlive the participant, whose destructor hands the writers to FakeEngine instead
// of deleting them.
std::vector<FakeWriter*> FakeParticipant::userWriters() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    std::vector<FakeWriter*> out;
    for (auto const& w : userWriters_) {
        out.push_back(w.get());
    }
    return out;
}

std::vector<FakeReader*> FakeParticipant::userReaders() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    std::vector<FakeReader*> out;
    for (auto const& r : userReaders_) {
        out.push_back(r.get());
    }
    return out;
}

std::vector<vexa::dds::ParticipantBuiltinTopicData> FakeParticipant::qosChanges() const {
    std::lock_guard<CoreMutex> lock(mutex_);
    return qos_;
}

void FakeParticipant::queue(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        calls_.push_back(std::move(call));
    }
    queueChanged_.notify_all();
}

// Only the pointers are stored, so reader, userData and sample must stay valid until the call has
// run, which drain() confirms.
void FakeParticipant::queueChangeAvailable(RTPS::Reader* reader, void* userData,
                                           RTPS::SampleInfo* sample) {
    queue([this, reader, userData, sample] {
        bool const r = comm_->changeAvailable(reader, userData, sample);
        // Locked only after the callback has returned, so the core may queue further calls from
        // inside it.
        std::lock_guard<std::mutex> lock(queueMutex_);
        results_.push_back(r);
    });
}

// Delivers all samples in a single queued call, so no other queued callback can come between them.
// The vector is copied but the samples are not. With three samples, between gets 1, 2 and 3, each
// after that many have been delivered; it runs on the delivery thread and must not call drain(),
// which would wait for the very call it is in.
void FakeParticipant::queueDatagram(RTPS::Reader* reader, void* userData,
                                    std::vector<RTPS::SampleInfo*> const& samples,
                                    std::function<void(size_t)> between) {
    queue([this, reader, userData, samples, between] {
        // Lives across the whole loop, so its destructor runs after the last sample and the last
        // call of between.
        RTPS::ReceiveBatch batch;
        for (size_t i = 0; i < samples.size(); ++i) {
            bool const r = comm_->changeAvailable(reader, userData, samples[i]);
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                results_.push_back(r);
            }
            if (between) {
                between(i + 1);
            }
        }
    });
}

void FakeParticipant::queueAssertLiveliness(RTPS::Reader* reader, void* userData,
                                            unsigned const (&prefix)[3], unsigned entityId) {
    // Copied because the caller's array may be gone when the call runs; the lambda is mutable so
    // that the callback gets a writable pointer to the copy.
    std::array<unsigned, 3> p{prefix[0], prefix[1], prefix[2]};
    queue([this, reader, userData, p, entityId]() mutable {
        comm_->assertLiveliness(reader, userData, p.data(), entityId);
    });
}

void FakeParticipant::queueParticipantLost(unsigned const (&prefix)[3]) {
    std::array<unsigned, 4> guid{prefix[0], prefix[1], prefix[2], 0xC1010000u};
    queue([this, guid]() mutable { comm_->participantLost(guid.data()); });
}

// Repeats three callbacks until the participant is destroyed, since nothing clears repeating_.
// Calls queued meanwhile go first. The results are not recorded, so changeAvailableResults() does
// not grow from these.
void FakeParticipant::callBackContinuously(RTPS::Reader* builtinReader,
                                           unsigned const (&prefix)[3]) {
    std::array<unsigned, 4> guid{prefix[0], prefix[1], prefix[2], 0xC1010000u};
    // Shared because deliveryLoop copies the function for every round: all rounds pass the same
    // sample, and it lives as long as any copy does.
    auto sample = std::make_shared<RTPS::SampleInfo>();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        repeating_ = [this, builtinReader, guid, sample]() mutable {
            comm_->changeAvailable(builtinReader, nullptr, sample.get());
            comm_->assertLiveliness(builtinReader, nullptr, guid.data(), 0);
            comm_->participantLost(guid.data());
        };
    }
    queueChanged_.notify_all();
}

// Waits without a limit, so it must not be used from a queued call or after callBackContinuously,
// where the loop sets busy_ again before it lets go of the mutex.
void FakeParticipant::drain() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return calls_.empty() && !busy_; });
}

// False when a call is still queued or running at the limit, for example one that the core is
// blocking.
bool FakeParticipant::drainFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    return queueChanged_.wait_for(lock, limit, [this] { return calls_.empty() && !busy_; });
}

std::vector<bool> FakeParticipant::changeAvailableResults() const {
    // The mutex is not declared mutable, so this const method has to cast the const away to lock
    // it.
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(queueMutex_));
    return results_;
}

void FakeParticipant::deliveryLoop() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock,
                           [this] { return stop_ || !calls_.empty() || repeating_ != nullptr; });
        std::function<void()> call;
        // The order of the three cases matters: queued calls go first, so none is lost when stop_
        // is set, and stop_ goes before repeating_, or a repeating call would keep the
        // destructor's join waiting forever.
        if (!calls_.empty()) {
            call = std::move(calls_.front());
            calls_.pop_front();
        } else if (stop_) {
            return;
        } else {
            // Copied, not moved, as it is needed again in the next round.
            call = repeating_;
        }
        // Set before the mutex is released: the queue may already be empty while its last call
        // runs, and drain() must not take that for finished.
        busy_ = true;
        lock.unlock();
        // The engine's half of the lock rule: nothing of the engine is held here.
        call();
        lock.lock();
        busy_ = false;
        queueChanged_.notify_all();
    }
}

}  // namespace vexatest
