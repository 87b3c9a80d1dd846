/*
 * Carries the typed writer handle's calls to the core writer through bridge_. An operation first
 * checks that the delegate is open, then converts the C++ API's values to the core's, and finally
 * turns a failed return code into an exception that names the operation and the place. The
 * listener is kept as a forwarder that this delegate owns and the core merely points to, so the
 * core has to let go of it before it is freed. Closing and destroying are separate: close() closes
 * the core writer but keeps bridge_, which the destructor deletes.
 */
#include "vexa/pub/DataWriterDelegate.hpp"

#include <string>

#include "DataWriterEventForwarder.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/Refusal.h"
#include "vexa/DataWriterImpl.h"
#include "vexa/core/ConvertQos.hpp"
#include "vexa/core/Exception.hpp"
#include "vexa/core/TimeConversion.hpp"
#include "vexa/core/status/ConvertStatus.hpp"

namespace vexa {
namespace pub {

namespace {

// Only a failure builds the text, so a write that succeeds allocates nothing here. The core's
// reason for the refusal, when it gave one, goes between the operation and the place.
void checkWriterCall(vexa::dds::ReturnCode_t rc, char const* operation, int line) {
    if (rc != vexa::dds::RETCODE_OK) {
        std::string const why = vexa::dcps::refusal::take();
        vexa::core::code2exception(rc, std::string(operation) + (why.empty() ? "" : ": " + why) +
                                           " at DataWriterDelegate:" + std::to_string(line));
    }
}

}  // namespace

// The publisher is kept because the destructor still needs it to reach the core. A null topic is
// not refused here: null goes on to create_datawriter().
DataWriterDelegate::DataWriterDelegate(::dds::pub::Publisher const& publisher,
                                       std::shared_ptr<vexa::topic::TopicDelegate> const& topic,
                                       ::dds::pub::qos::DataWriterQos const& q)
    : publisher_(publisher), topic_(topic) {
    // The listener comes later (listener()), once the handle can reach this delegate.
    bridge_ = publisher_->create_datawriter(topic_ != nullptr ? topic_->topic() : nullptr, q,
                                            nullptr, ::dds::core::status::StatusMask(0));
    // The destructor does not run after a throw from a constructor. Nothing is lost, as no bridge
    // exists at this point and no forwarder has been made.
    if (bridge_ == nullptr) {
        throw ::dds::core::NullReferenceError(
            "NullReferenceError : Unable to create DataWriter implementation");
    }
    setEntity(bridge_->getEntity());
}

DataWriterDelegate::~DataWriterDelegate() {
    if (bridge_ != nullptr) {
        if (forwarder_ != nullptr) {
            // The listener comes off before the writer is deleted, and the forwarder is released
            // last of all, so the core never keeps a pointer to a freed forwarder.
            bridge_->set_listener(nullptr, 0);
        }
        // Straight to the core: the publisher may be closed already.
        publisher_->publisher()->deleteDW(bridge_);
    }
    DataWriterEventForwarder::release(forwarder_);
}

// Has no open check, so it also works on a closed delegate: bridge_ stays set until the
// destructor.
vexa::dcps::Writer* DataWriterDelegate::writer() const {
    return bridge_->getEntity();
}

// The number is a fixed label chosen by the calling method, and checkWriterCall() gets the same
// one there. Keep the two equal, so that both errors of a method point to one place.
void DataWriterDelegate::checkOpen(int line) const {
    if (closed_) {
        throw ::dds::core::AlreadyClosedError(
            "DataWriter is already closed at DataWriterDelegate:" + std::to_string(line));
    }
}

void DataWriterDelegate::close() {
    checkOpen(60);
    // The base is closed before the core writer, which may still wait for written samples inside
    // bridge_->close(). A second close() does not get this far: checkOpen() throws
    // AlreadyClosedError.
    vexa::core::EntityDelegate::close();
    bridge_->close();
}

::dds::pub::qos::DataWriterQos DataWriterDelegate::qos() {
    checkOpen(70);
    vexa::dds::DataWriterQos core;
    // Asks the core each time. No copy is kept in the delegate, so a QoS that the setter fails to
    // apply cannot show up here.
    checkWriterCall(bridge_->get_qos(core), "qos", 70);
    ::dds::pub::qos::DataWriterQos q;
    vexa::pub::qos::convertQos(core, q);
    return q;
}

void DataWriterDelegate::qos(::dds::pub::qos::DataWriterQos const& q) {
    checkOpen(80);
    vexa::dds::DataWriterQos core;
    vexa::pub::qos::convertQos(q, core);
    checkWriterCall(bridge_->set_qos(core), "qos", 80);
}

::dds::pub::Publisher const& DataWriterDelegate::publisher() const {
    checkOpen(90);
    return publisher_;
}

std::shared_ptr<vexa::topic::TopicDelegate> const& DataWriterDelegate::topic() const {
    checkOpen(95);
    return topic_;
}

void DataWriterDelegate::listener(std::unique_ptr<DataWriterListenerAdapter> adapter,
                                  ::dds::core::status::StatusMask const& mask) {
    checkOpen(100);
    // The adapter moves into the new forwarder, which owns it from here on. A null adapter means
    // no listener: the core then gets a null forwarder and an empty mask, whatever mask was
    // passed.
    DataWriterEventForwarder* next =
        adapter != nullptr ? new DataWriterEventForwarder(std::move(adapter)) : nullptr;
    vexa::dds::ReturnCode_t rc =
        bridge_->set_listener(next, next != nullptr ? static_cast<uint32_t>(mask.to_ulong()) : 0);
    // On refusal the new forwarder goes, and its adapter with it, while forwarder_ still holds the
    // one the core has been using.
    if (rc != vexa::dds::RETCODE_OK) {
        delete next;
        throw ::dds::core::PreconditionNotMetError(
            "PreconditionNotMetError : Unable to set listener at DataWriterDelegate:100");
    }
    // The old forwarder is released only after the core has switched to the new one. It may be the
    // very one whose callback is running now, when a listener replaces itself, so it goes through
    // release() and not a plain delete.
    DataWriterEventForwarder* previous = forwarder_;
    forwarder_ = next;
    DataWriterEventForwarder::release(previous);
}

bool DataWriterDelegate::has_listener() const {
    checkOpen(120);
    return forwarder_ != nullptr;
}

void DataWriterDelegate::wait_for_acknowledgments(::dds::core::Duration const& timeout) {
    checkOpen(125);
    vexa::dds::Duration_t limit;
    vexa::core::convertDuration(timeout, limit);
    // Every code but RETCODE_OK becomes an exception, so a timeout reaches the caller that way and
    // not as a return value.
    checkWriterCall(bridge_->wait_for_acknowledgments(limit), "wait_for_acknowledgments", 125);
}

void DataWriterDelegate::assert_liveliness() {
    checkOpen(132);
    checkWriterCall(bridge_->assert_liveliness(), "assert_liveliness", 132);
}

::dds::core::status::PublicationMatchedStatus DataWriterDelegate::publication_matched_status() {
    checkOpen(137);
    vexa::dds::PublicationMatchedStatus core;
    // The check stands before the conversion so that a struct the core did not fill is not passed
    // on. The other status getters follow the same order.
    checkWriterCall(bridge_->get_publication_matched_status(core), "publication_matched_status",
                    137);
    ::dds::core::status::PublicationMatchedStatus s;
    vexa::core::convertStatus(core, s);
    return s;
}

::dds::core::status::LivelinessLostStatus DataWriterDelegate::liveliness_lost_status() {
    checkOpen(146);
    vexa::dds::LivelinessLostStatus core;
    checkWriterCall(bridge_->get_liveliness_lost_status(core), "liveliness_lost_status", 146);
    ::dds::core::status::LivelinessLostStatus s;
    vexa::core::convertStatus(core, s);
    return s;
}

::dds::core::status::OfferedDeadlineMissedStatus
DataWriterDelegate::offered_deadline_missed_status() {
    checkOpen(156);
    vexa::dds::DeadlineMissedStatus core;
    checkWriterCall(bridge_->get_offered_deadline_missed_status(core),
                    "offered_deadline_missed_status", 156);
    ::dds::core::status::OfferedDeadlineMissedStatus s;
    vexa::core::convertStatus(core, s);
    return s;
}

::dds::core::status::OfferedIncompatibleQosStatus
DataWriterDelegate::offered_incompatible_qos_status() {
    checkOpen(167);
    vexa::dds::IncompatibleQosStatus core;
    checkWriterCall(bridge_->get_offered_incompatible_qos_status(core),
                    "offered_incompatible_qos_status", 167);
    ::dds::core::status::OfferedIncompatibleQosStatus s;
    vexa::core::convertStatus(core, s);
    return s;
}

void DataWriterDelegate::write(void const* sample, ::dds::core::InstanceHandle const& handle) {
    checkOpen(178);
    // Drops a reason left by an earlier refusal; otherwise a failure here that has no reason of
    // its own would report the old one.
    vexa::dcps::refusal::clear();
    checkWriterCall(bridge_->write(sample, handle.delegate().handle()), "write", 178);
}

void DataWriterDelegate::write(void const* sample, ::dds::core::InstanceHandle const& handle,
                               ::dds::core::Time const& timestamp) {
    checkOpen(184);
    vexa::dds::Time_t t;
    vexa::core::convertTime(timestamp, t);
    vexa::dcps::refusal::clear();
    checkWriterCall(bridge_->write_w_timestamp(sample, handle.delegate().handle(), t), "write",
                    184);
}

::dds::core::InstanceHandle DataWriterDelegate::register_instance(void const* sample) {
    checkOpen(192);
    // No return code is available, so nothing is thrown when registering fails; the caller has to
    // look at the handle.
    return ::dds::core::InstanceHandle(bridge_->register_instance(sample));
}

void DataWriterDelegate::unregister_instance(void const* sample,
                                             ::dds::core::InstanceHandle const& handle) {
    checkOpen(198);
    vexa::dcps::refusal::clear();
    checkWriterCall(bridge_->unregister_instance(sample, handle.delegate().handle()),
                    "unregister_instance", 198);
}

void DataWriterDelegate::dispose(void const* sample, ::dds::core::InstanceHandle const& handle) {
    checkOpen(205);
    checkWriterCall(bridge_->dispose(sample, handle.delegate().handle()), "dispose", 205);
}

::dds::core::InstanceHandle DataWriterDelegate::lookup_instance(void const* sample) {
    checkOpen(210);
    return ::dds::core::InstanceHandle(bridge_->lookup_instance(sample));
}

}  // namespace pub
}  // namespace vexa
