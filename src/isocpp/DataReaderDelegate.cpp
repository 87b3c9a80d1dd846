/*
 * Implements the untyped reader behind the API's data readers by forwarding to a core reader
 * through bridge_. Public operations other than return_loan first check that the reader is open,
 * then translate arguments, call the bridge and turn a failing return code into an exception. A
 * delegate either creates its core reader and deletes it at the end, or adopts one that belongs to
 * the built-in subscriber and leaves it there. The listener's forwarder is owned here too, and
 * must be detached from the core before it is released.
 */
#include "vexa/sub/DataReaderDelegate.hpp"

#include <mutex>
#include <string>

#include "DataReaderEventForwarder.h"
#include "dcps/service/Refusal.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/topic/TopicDescription.h"
#include "vexa/DataReaderImpl.h"
#include "vexa/core/ConvertQos.hpp"
#include "vexa/core/Exception.hpp"
#include "vexa/core/TimeConversion.hpp"
#include "vexa/core/status/ConvertStatus.hpp"

namespace vexa {
namespace sub {

namespace {

// The core's reason for a failure, when it gave one, goes between the operation and the place.
void checkReaderCall(vexa::dds::ReturnCode_t rc, char const* operation, int line) {
    // With a reason the text reads like "read: reason at DataReaderDelegate:165", without one
    // "read at DataReaderDelegate:165". The reason is fetched only on failure.
    if (rc != vexa::dds::RETCODE_OK) {
        std::string const why = vexa::dcps::refusal::take();
        vexa::core::code2exception(rc, std::string(operation) + (why.empty() ? "" : ": " + why) +
                                           " at DataReaderDelegate:" + std::to_string(line));
    }
}

// Sixteen bits fit any unsigned long, so to_ulong can't throw here. Bits 0 and 2 set give 5, the
// form in which the core takes its masks.
uint32_t bits(std::bitset<16> const& b) {
    return static_cast<uint32_t>(b.to_ulong());
}

}  // namespace

DataReaderDelegate::DataReaderDelegate(::dds::sub::Subscriber const& subscriber,
                                       std::shared_ptr<vexa::topic::TopicDelegate> const& topic,
                                       ::dds::sub::qos::DataReaderQos const* q)
    : subscriber_(subscriber), topic_(topic) {
    // The listener comes later (listener()), once the handle can reach this delegate.
    bridge_ = subscriber_->create_datareader(topic_ != nullptr ? topic_->topic() : nullptr, q,
                                             nullptr, nullptr);
    // A throw from a constructor means the destructor won't run, so nothing may need cleaning up
    // through it at this point.
    if (bridge_ == nullptr) {
        throw ::dds::core::NullReferenceError(
            "NullReferenceError : Unable to create DataReader implementation");
    }
    setEntity(bridge_->getEntity());
}

// Wraps a core reader that already exists. No topic delegate is given, which is why topic_name()
// and type_name() have a second source, and adopted_ keeps the destructor from deleting the
// reader.
DataReaderDelegate::DataReaderDelegate(Adopt, ::dds::sub::Subscriber const& subscriber,
                                       vexa::dcps::api::DataReaderImpl* bridge)
    : subscriber_(subscriber), bridge_(bridge), adopted_(true) {
    setEntity(bridge_->getEntity());
}

// Returns the delegate already registered for a reader, or makes one if the reader belongs to the
// built-in subscriber. The result is null when there is no bridge, or when an ordinary reader has
// no live delegate.
std::shared_ptr<DataReaderDelegate> DataReaderDelegate::found(
    ::dds::sub::Subscriber const& subscriber, vexa::dcps::api::DataReaderImpl* bridge,
    std::weak_ptr<vexa::core::EntityBase> const& api) {
    // An expired pointer or an object of another type both come out as null here and fall through.
    if (auto known = std::dynamic_pointer_cast<DataReaderDelegate>(api.lock())) {
        return known;
    }
    if (bridge == nullptr || !subscriber->is_builtin()) {
        return nullptr;
    }
    // Two threads finding one built-in reader at once would otherwise make two delegates.
    static std::mutex adopting;
    std::lock_guard<std::mutex> lock(adopting);
    // Looks again under the lock, and asks the entity instead of api, because another thread may
    // have registered a delegate after api was obtained.
    if (auto known =
            std::dynamic_pointer_cast<DataReaderDelegate>(api_obj(bridge->getEntity()).lock())) {
        return known;
    }
    auto made = std::make_shared<DataReaderDelegate>(Adopt{}, subscriber, bridge);
    // Has to happen before the lock is released, so that the next thread finds this delegate in
    // the check above.
    made->register_api_obj(made);
    return made;
}

// The order matters: first the core is told to drop the listener, then the reader is deleted, and
// only then is the forwarder released, so the core isn't left holding a pointer to a released
// forwarder.
DataReaderDelegate::~DataReaderDelegate() {
    if (bridge_ != nullptr) {
        if (forwarder_ != nullptr) {
            bridge_->set_listener(nullptr, 0);
        }
        // Straight to the core: the subscriber may be closed already. The built-in
        // subscriber keeps its readers (a later find adopts one anew).
        if (!adopted_) {
            subscriber_->subscriber()->deleteDR(bridge_);
        }
    }
    DataReaderEventForwarder::release(forwarder_);
}

vexa::dcps::Reader* DataReaderDelegate::reader() const {
    return bridge_->getEntity();
}

// The number is a fixed label chosen by the caller, not a position in the source: checkOpen(60)
// ends its message with "DataReaderDelegate:60". Callers pass the same label to checkReaderCall.
void DataReaderDelegate::checkOpen(int line) const {
    if (closed_) {
        throw ::dds::core::AlreadyClosedError(
            "DataReader is already closed at DataReaderDelegate:" + std::to_string(line));
    }
}

// Closes the reader without deleting it. bridge_ stays set, and the destructor still gives an
// owned reader back to the core.
void DataReaderDelegate::close() {
    checkOpen(60);
    vexa::core::EntityDelegate::close();
    bridge_->close();
}

::dds::sub::qos::DataReaderQos DataReaderDelegate::qos() {
    checkOpen(70);
    vexa::dds::DataReaderQos core;
    checkReaderCall(bridge_->get_qos(core), "qos", 70);
    ::dds::sub::qos::DataReaderQos q;
    vexa::sub::qos::convertQos(core, q);
    return q;
}

// The whole set is converted before the core is called, so a conversion that throws leaves the
// reader's settings untouched.
void DataReaderDelegate::qos(::dds::sub::qos::DataReaderQos const& q) {
    checkOpen(80);
    vexa::dds::DataReaderQos core;
    vexa::sub::qos::convertQos(q, core);
    checkReaderCall(bridge_->set_qos(core), "qos", 80);
}

::dds::sub::Subscriber const& DataReaderDelegate::subscriber() const {
    checkOpen(90);
    return subscriber_;
}

std::shared_ptr<vexa::topic::TopicDelegate> const& DataReaderDelegate::topic() const {
    checkOpen(95);
    return topic_;
}

// The name comes from the topic delegate if there is one, and otherwise, as for an adopted reader,
// from the core's topic description. The result is a reference into one of those objects, so copy
// it if it must outlive them.
std::string const& DataReaderDelegate::topic_name() const {
    checkOpen(96);
    return topic_ != nullptr ? topic_->name() : bridge_->get_topicdescription()->getName();
}

std::string const& DataReaderDelegate::type_name() const {
    checkOpen(97);
    return topic_ != nullptr ? topic_->type_name() : bridge_->get_topicdescription()->getTypeName();
}

// Installs, replaces or, with a null adapter, removes the listener. Removal also sends a mask of
// 0, whatever mask the caller passed.
void DataReaderDelegate::listener(std::unique_ptr<DataReaderListenerAdapter> adapter,
                                  ::dds::core::status::StatusMask const& mask) {
    checkOpen(100);
    DataReaderEventForwarder* next =
        adapter != nullptr ? new DataReaderEventForwarder(std::move(adapter)) : nullptr;
    vexa::dds::ReturnCode_t rc = bridge_->set_listener(next, next != nullptr ? bits(mask) : 0);
    if (rc != vexa::dds::RETCODE_OK) {
        // The core refused the new forwarder, so it is deleted directly, taking the adapter with
        // it. forwarder_ hasn't been touched and still holds the previous one.
        delete next;
        throw ::dds::core::PreconditionNotMetError(
            "PreconditionNotMetError : Unable to set listener at DataReaderDelegate:100");
    }
    // The previous forwarder is released only after the core has accepted the new one; released
    // any earlier, it could still be called by the core.
    DataReaderEventForwarder* previous = forwarder_;
    forwarder_ = next;
    DataReaderEventForwarder::release(previous);
}

bool DataReaderDelegate::has_listener() const {
    checkOpen(120);
    return forwarder_ != nullptr;
}

// Generates one status getter per use. NAME serves as the method's name and, through #NAME, as the
// operation in the error text, while LINE labels both checks. For example, sample_lost_status
// calls get_sample_lost_status and reports failures with the label 140.
#define VEXA_READER_STATUS(NAME, API, CORE, GETTER, LINE)    \
    API DataReaderDelegate::NAME() {                         \
        checkOpen(LINE);                                     \
        CORE core;                                           \
        checkReaderCall(bridge_->GETTER(core), #NAME, LINE); \
        API s;                                               \
        vexa::core::convertStatus(core, s);                  \
        return s;                                            \
    }

// CORE and API must form a pair that convertStatus has an overload for. The deadline and
// incompatible QoS statuses use core structs shared with the writer's side, so there the API type
// decides.
VEXA_READER_STATUS(subscription_matched_status, ::dds::core::status::SubscriptionMatchedStatus,
                   vexa::dds::SubscriptionMatchedStatus, get_subscription_matched_status, 130)
VEXA_READER_STATUS(liveliness_changed_status, ::dds::core::status::LivelinessChangedStatus,
                   vexa::dds::LivelinessChangedStatus, get_liveliness_changed_status, 135)
VEXA_READER_STATUS(sample_lost_status, ::dds::core::status::SampleLostStatus,
                   vexa::dds::SampleLostStatus, get_sample_lost_status, 140)
VEXA_READER_STATUS(sample_rejected_status, ::dds::core::status::SampleRejectedStatus,
                   vexa::dds::SampleRejectedStatus, get_sample_rejected_status, 145)
VEXA_READER_STATUS(requested_deadline_missed_status,
                   ::dds::core::status::RequestedDeadlineMissedStatus,
                   vexa::dds::DeadlineMissedStatus, get_requested_deadline_missed_status, 150)
VEXA_READER_STATUS(requested_incompatible_qos_status,
                   ::dds::core::status::RequestedIncompatibleQosStatus,
                   vexa::dds::IncompatibleQosStatus, get_requested_incompatible_qos_status, 155)

#undef VEXA_READER_STATUS

void DataReaderDelegate::read(vexa::dcps::api::SampleSeq& seq, int32_t max,
                              ::dds::sub::status::DataState const& state) {
    checkOpen(165);
    vexa::dds::ReturnCode_t rc =
        bridge_->read(seq, max, bits(state.sample_state()), bits(state.view_state()),
                      bits(state.instance_state()));
    // Having no data is a normal outcome and not an error, so the caller learns of it from the
    // sequence and not from an exception.
    if (rc != vexa::dds::RETCODE_NO_DATA) {
        checkReaderCall(rc, "read", 165);
    }
}

// Same masks and same handling of missing data as read(), but the samples are removed from the
// reader.
void DataReaderDelegate::take(vexa::dcps::api::SampleSeq& seq, int32_t max,
                              ::dds::sub::status::DataState const& state) {
    checkOpen(177);
    vexa::dds::ReturnCode_t rc =
        bridge_->take(seq, max, bits(state.sample_state()), bits(state.view_state()),
                      bits(state.instance_state()));
    if (rc != vexa::dds::RETCODE_NO_DATA) {
        checkReaderCall(rc, "take", 177);
    }
}

// One method for two core calls: next false reads the instance named by handle, next true reads
// the one that follows it in the core's order. The operation in the error text follows the same
// choice.
void DataReaderDelegate::read_instance(vexa::dcps::api::SampleSeq& seq, int32_t max,
                                       ::dds::core::InstanceHandle const& handle, bool next,
                                       ::dds::sub::status::DataState const& state) {
    checkOpen(190);
    vexa::dds::InstanceHandle_t const h = handle->handle();
    uint32_t const s = bits(state.sample_state());
    uint32_t const v = bits(state.view_state());
    uint32_t const i = bits(state.instance_state());
    vexa::dds::ReturnCode_t const rc = next ? bridge_->read_next_instance(seq, max, h, s, v, i)
                                            : bridge_->read_instance(seq, max, h, s, v, i);
    if (rc != vexa::dds::RETCODE_NO_DATA) {
        checkReaderCall(rc, next ? "read_next_instance" : "read_instance", 190);
    }
}

// The taking counterpart of read_instance, with the same meaning of next and handle.
void DataReaderDelegate::take_instance(vexa::dcps::api::SampleSeq& seq, int32_t max,
                                       ::dds::core::InstanceHandle const& handle, bool next,
                                       ::dds::sub::status::DataState const& state) {
    checkOpen(205);
    vexa::dds::InstanceHandle_t const h = handle->handle();
    uint32_t const s = bits(state.sample_state());
    uint32_t const v = bits(state.view_state());
    uint32_t const i = bits(state.instance_state());
    vexa::dds::ReturnCode_t const rc = next ? bridge_->take_next_instance(seq, max, h, s, v, i)
                                            : bridge_->take_instance(seq, max, h, s, v, i);
    if (rc != vexa::dds::RETCODE_NO_DATA) {
        checkReaderCall(rc, next ? "take_next_instance" : "take_instance", 205);
    }
}

::dds::core::InstanceHandle DataReaderDelegate::lookup_instance(void const* sample) {
    checkOpen(220);
    return ::dds::core::InstanceHandle(bridge_->lookup_instance(sample));
}

// The key pointer is untyped, so the caller has to make sure that it points to an object of the
// reader's own data type.
void DataReaderDelegate::key_value(void* key, ::dds::core::InstanceHandle const& handle) {
    checkOpen(225);
    checkReaderCall(bridge_->get_key_value(key, handle->handle()), "key_value", 225);
}

void DataReaderDelegate::wait_for_historical_data(::dds::core::Duration const& timeout) {
    checkOpen(230);
    vexa::dds::Duration_t limit;
    vexa::core::convertDuration(timeout, limit);
    // Done before the wait so that a reason left over from an earlier call can't end up in this
    // call's error text.
    vexa::dcps::refusal::clear();
    checkReaderCall(bridge_->wait_for_historical_data(limit), "wait_for_historical_data", 230);
}

// Skips checkOpen, which could throw out of a noexcept function and end the program; loans can
// thus be handed back after close() too. Clearing the sequence makes a second call do nothing.
void DataReaderDelegate::return_loan(vexa::dcps::api::SampleSeq& seq) noexcept {
    if (!seq.empty()) {
        bridge_->return_loan(seq);
        seq.clear();
    }
}

}  // namespace sub
}  // namespace vexa
