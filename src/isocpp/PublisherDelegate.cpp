/*
 * Implements the API publisher on top of a core publisher that it obtains from the participant and
 * hands back in its destructor. Public operations first pass checkOpen, then check and convert
 * their arguments, call the core and turn failures into exceptions. Publisher QoS, default writer
 * QoS and the listener are also held here, and setters update these copies only after the core has
 * accepted the change. Closing and destruction are separate steps: close() bars further use, while
 * the core publisher lives until the destructor runs.
 */
#include "vexa/pub/PublisherDelegate.hpp"

#include <string>

#include "PublisherEventForwarder.h"
#include "QosConsistency.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/topic/Topic.h"
#include "vexa/DataWriterImpl.h"
#include "vexa/core/ConvertQos.hpp"
#include "vexa/core/Exception.hpp"

namespace vexa {
namespace pub {

namespace {

char const PUBLISHER_DELEGATE[] = "PublisherDelegate";

// Builds the location text for code2exception, for example "qos at PublisherDelegate:95".
std::string publisherWhere(char const* operation, int line) {
    return std::string(operation) + " at " + PUBLISHER_DELEGATE + ":" + std::to_string(line);
}

bool isInstanceScope(::dds::core::policy::Presentation const& p) {
    return p.access_scope() == ::dds::core::policy::PresentationAccessScopeKind::INSTANCE;
}

}  // namespace

PublisherDelegate::PublisherDelegate(::dds::domain::DomainParticipant const& participant,
                                     ::dds::pub::qos::PublisherQos const& q,
                                     ::dds::pub::PublisherListener* listener,
                                     ::dds::core::status::StatusMask const& mask)
    : participant_(participant), qos_(q) {
    // Tested before anything is created, so a refused presentation leaves no core publisher
    // behind. As qos() forbids changing the access scope, it stays INSTANCE for the life of the
    // object.
    if (!isInstanceScope(q->presentation())) {
        throw ::dds::core::UnsupportedError(
            "UnsupportedError : QoS PRESENTATION has unsupported value at PublisherDelegate:42");
    }
    publisher_ = participant_->create_publisher(q);
    if (publisher_ == nullptr) {
        throw ::dds::core::NullReferenceError(
            "Unable to create Publisher implementation at PublisherDelegate:47");
    }
    // The cached writer defaults start from what the core actually uses, not from the API type's
    // own defaults.
    vexa::dds::DataWriterQos dw;
    publisher_->getDefaultDWQoS(dw);
    vexa::pub::qos::convertQos(dw, default_dw_qos_);
    setEntity(publisher_);
    // Without a listener no forwarder is made and forwarder_ keeps no object to free. With one,
    // the core calls the forwarder, which this object owns, while the application keeps ownership
    // of the listener.
    if (listener != nullptr) {
        forwarder_ = new PublisherEventForwarder(listener);
        publisher_->setListener(forwarder_, static_cast<uint32_t>(mask.to_ulong()));
        listener_ = listener;
    }
}

// The order matters: the listener is detached and the core publisher deleted before the forwarder
// is freed, because the core holds a raw pointer to it. This also runs after close(), which does
// not delete the publisher.
PublisherDelegate::~PublisherDelegate() {
    if (publisher_ != nullptr) {
        if (listener_ != nullptr) {
            publisher_->setListener(nullptr, 0);
        }
        participant_->delete_publisher(publisher_);
    }
    delete forwarder_;
}

// The number passed in only ends the message: checkOpen(82) on a closed publisher reports
// "PublisherDelegate:82".
void PublisherDelegate::checkOpen(int line) const {
    if (closed_) {
        throw ::dds::core::AlreadyClosedError("Publisher is already closed at PublisherDelegate:" +
                                              std::to_string(line));
    }
}

::dds::pub::qos::PublisherQos const& PublisherDelegate::qos() const {
    checkOpen(82);
    return qos_;
}

void PublisherDelegate::qos(::dds::pub::qos::PublisherQos const& q) {
    checkOpen(95);
    auto const& now = qos_->presentation();
    auto const& next = q->presentation();
    // Any change to the three presentation settings is refused before the core is touched, so a
    // rejected call leaves both the core and qos_ as they were.
    if (next.access_scope() != now.access_scope() ||
        next.coherent_access() != now.coherent_access() ||
        next.ordered_access() != now.ordered_access()) {
        throw ::dds::core::ImmutablePolicyError(
            "Immutable policy: Presentation at PublisherDelegate:102");
    }
    vexa::dds::PublisherQos core;
    vexa::pub::qos::convertQos(q, core);
    vexa::core::code2exception(publisher_->setQoS(core), publisherWhere("qos", 95));
    // Reached only if code2exception did not throw, which keeps the cached QoS from getting ahead
    // of the core.
    qos_ = q;
}

void PublisherDelegate::default_datawriter_qos(::dds::pub::qos::DataWriterQos const& q) {
    checkOpen(121);
    // Only a bounded max_samples_per_instance is checked here; create_datawriter checks all.
    int32_t const depth = q->history().depth();
    int32_t const ms = q->resource_limits().max_samples();
    int32_t const mspi = q->resource_limits().max_samples_per_instance();
    // A limit of -1 means unbounded and is skipped. With max_samples_per_instance 5, a depth of 10
    // is inconsistent; with -1 the same depth passes.
    if (mspi != -1 && depth > mspi) {
        vexa::core::throwHistoryInconsistent(depth, "max_samples_per_instance", mspi,
                                             PUBLISHER_DELEGATE, 130);
    }
    // The total may not be smaller than the share of one instance: max_samples 3 with
    // max_samples_per_instance 5 is refused, while either one at -1 skips the test.
    if (mspi != -1 && ms != -1 && ms < mspi) {
        vexa::core::throwLimitsInconsistent(ms, mspi, PUBLISHER_DELEGATE, 134);
    }
    vexa::dds::DataWriterQos core;
    vexa::pub::qos::convertQos(q, core);
    vexa::core::code2exception(publisher_->setDefaultDWQoS(core),
                               publisherWhere("default_datawriter_qos", 121));
    default_dw_qos_ = q;
}

::dds::pub::qos::DataWriterQos PublisherDelegate::default_datawriter_qos() {
    checkOpen(165);
    vexa::dds::DataWriterQos core;
    // Asks the core again and refreshes the cached copy, so the answer follows the core even if
    // its defaults changed by another route.
    publisher_->getDefaultDWQoS(core);
    vexa::pub::qos::convertQos(core, default_dw_qos_);
    return default_dw_qos_;
}

void PublisherDelegate::listener(::dds::pub::PublisherListener* l,
                                 ::dds::core::status::StatusMask const& mask) {
    checkOpen(183);
    // A null listener yields a null forwarder, and passing that to the core removes the current
    // one.
    PublisherEventForwarder* forwarder = l != nullptr ? new PublisherEventForwarder(l) : nullptr;
    if (publisher_->setListener(forwarder, static_cast<uint32_t>(mask.to_ulong())) !=
        vexa::dds::RETCODE_OK) {
        // The core keeps the old forwarder: it stays.
        delete forwarder;
        throw ::dds::core::PreconditionNotMetError(
            "PreconditionNotMetError : Unable to set listener at PublisherDelegate:183");
    }
    // The old forwarder may be freed only now that the core has switched to the new one; freeing
    // it earlier would leave the core with a dangling pointer if the switch failed.
    delete forwarder_;
    forwarder_ = forwarder;
    listener_ = l;
}

::dds::pub::PublisherListener* PublisherDelegate::listener() const {
    checkOpen(197);
    return listener_;
}

// The two fields are copied unchanged, so an infinite Duration reaches the core as 0x7fffffff in
// both. If the core returns RETCODE_TIMEOUT, the caller gets a TimeoutError.
void PublisherDelegate::wait_for_acknowledgments(::dds::core::Duration const& timeout) {
    checkOpen(206);
    vexa::dds::Duration_t d;
    d.sec = timeout.sec();
    d.nanosec = timeout.nanosec();
    vexa::dds::ReturnCode_t const rc = publisher_->waitForAcknowledgements(d);
    if (rc != vexa::dds::RETCODE_OK) {
        vexa::core::code2exception(rc, "wait_for_acknowledgments at PublisherDelegate:210");
    }
}

::dds::domain::DomainParticipant const& PublisherDelegate::participant() const {
    checkOpen(220);
    return participant_;
}

void PublisherDelegate::close() {
    checkOpen(232);
    // The qualified name selects the base version; a plain close() would call this function again.
    // From here on closed_ is set, so a second close() throws in checkOpen.
    vexa::core::EntityDelegate::close();
    publisher_->letWrittenArrive(nullptr);
    publisher_->closedByApi();
}

vexa::dcps::api::DataWriterImpl* PublisherDelegate::create_datawriter(
    vexa::dcps::Topic const* topic, ::dds::pub::qos::DataWriterQos const& q,
    vexa::dcps::api::DWEventForwarder* forwarder, ::dds::core::status::StatusMask const& mask) {
    checkOpen(274);
    if (topic == nullptr) {
        throw ::dds::core::NullReferenceError("Topic does not exist at PublisherDelegate:279");
    }
    // Topic and publisher must share the same core participant; the pointers are compared, so a
    // topic of the same name from another participant is refused.
    if (topic->getParticipant() != participant_->participant()) {
        throw ::dds::core::PreconditionNotMetError(
            "Topic was not created by the Domain Participant at PublisherDelegate:279");
    }
    vexa::dds::DataWriterQos core;
    vexa::pub::qos::convertQos(q, core);
    // The checks read the converted values, the very ones handed to createDW, and run before it so
    // that inconsistent limits never get that far.
    vexa::core::checkKeepLastDepth(core.history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS,
                                   core.history.depth, PUBLISHER_DELEGATE, 291);
    vexa::core::checkHistoryLimits(core.history.depth, core.resource_limits.max_samples,
                                   core.resource_limits.max_samples_per_instance,
                                   PUBLISHER_DELEGATE, 291, 295);
    return publisher_->createDW(topic, &core, forwarder, static_cast<uint32_t>(mask.to_ulong()));
}

void PublisherDelegate::delete_datawriter(vexa::dcps::api::DataWriterImpl* writer) {
    // Writers can be deleted through here only while the publisher is open; after close() this
    // throws.
    checkOpen(307);
    publisher_->deleteDW(writer);
}

std::weak_ptr<vexa::core::EntityBase> PublisherDelegate::lookup_data_writer(
    std::string const& topic_name) {
    checkOpen(321);
    vexa::dcps::api::DataWriterImpl* bridge = publisher_->lookupDW(topic_name);
    // An unknown topic name gives an empty weak pointer, not an exception. Callers must lock the
    // result and test it, as the API object may also have expired.
    return bridge == nullptr ? std::weak_ptr<vexa::core::EntityBase>()
                             : api_obj(bridge->getEntity());
}

}  // namespace pub
}  // namespace vexa
