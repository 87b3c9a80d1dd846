/*
 * Forwards the writer API to the core. Most calls check writer_, find the publisher of that core
 * writer and pass the writer along; reading the QoS, listener, topic or publisher asks the writer
 * directly. Calls with and without a timestamp share one publisher method and differ only in a
 * pointer, which is null when the caller gave no time.
 */
#include "vexa/DataWriterImpl.h"

#include "dcps/entity/FatalAssertion.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"

namespace vexa {
namespace dcps {
namespace api {

using vexa::dds::ReturnCode_t;

namespace {

// Returns the pointer it has checked, so that each method can check and use writer_ in one
// expression.
Writer* requireWriter(Writer* writer) {
    fatalUnless(writer != nullptr, "DataWriterImpl", "writer_");
    return writer;
}

// Only the writer is checked; the publisher it reports is dereferenced as it comes, so a core
// writer must have one.
Publisher& publisherOf(Writer* writer) {
    return *requireWriter(writer)->getPublisher();
}

}  // namespace

DataWriterImpl::~DataWriterImpl() = default;

ReturnCode_t DataWriterImpl::set_qos(vexa::dds::DataWriterQos const& qos) {
    return publisherOf(writer_).setWriterQoS(qos, writer_);
}

ReturnCode_t DataWriterImpl::get_qos(vexa::dds::DataWriterQos& qos) {
    // Goes to the writer itself and takes no lock in this layer, while set_qos() goes through the
    // publisher.
    return requireWriter(writer_)->getQoS(qos);
}

ReturnCode_t DataWriterImpl::set_listener(DWEventForwarder* listener, vexa::dds::StatusMask mask) {
    return publisherOf(writer_).setWriterListener(listener, mask, writer_);
}

DWEventForwarder* DataWriterImpl::get_listener() {
    return requireWriter(writer_)->getListener();
}

Topic* DataWriterImpl::get_topic() {
    return requireWriter(writer_)->getTopic();
}

Publisher* DataWriterImpl::get_publisher() {
    return requireWriter(writer_)->getPublisher();
}

ReturnCode_t DataWriterImpl::wait_for_acknowledgments(vexa::dds::Duration_t const& maxWait) {
    // Blocks the calling thread for up to maxWait, so it does not belong in a listener callback,
    // which runs on the data-handling thread with the participant mutex held.
    return publisherOf(writer_).waitForWriterAcknowledgements(maxWait, writer_);
}

ReturnCode_t DataWriterImpl::get_liveliness_lost_status(vexa::dds::LivelinessLostStatus& status) {
    return publisherOf(writer_).getLivelinessLostStatus(status, writer_);
}

ReturnCode_t DataWriterImpl::get_offered_deadline_missed_status(
    vexa::dds::DeadlineMissedStatus& status) {
    return publisherOf(writer_).getOfferedDeadlineMissedStatus(status, writer_);
}

ReturnCode_t DataWriterImpl::get_offered_incompatible_qos_status(
    vexa::dds::IncompatibleQosStatus& status) {
    return publisherOf(writer_).getOfferedIncompatibleQosStatus(status, writer_);
}

ReturnCode_t DataWriterImpl::get_publication_matched_status(
    vexa::dds::PublicationMatchedStatus& status) {
    return publisherOf(writer_).getPublicationMatchedStatus(status, writer_);
}

ReturnCode_t DataWriterImpl::assert_liveliness() {
    return publisherOf(writer_).assertLiveliness(writer_);
}

ReturnCode_t DataWriterImpl::write(void const* sample, vexa::dds::InstanceHandle_t handle) {
    // The null timestamp tells the core that the caller gave none. Passing a zero time instead
    // would count as a given time.
    return publisherOf(writer_).write(writer_, sample, handle, nullptr);
}

ReturnCode_t DataWriterImpl::write_w_timestamp(void const* sample,
                                               vexa::dds::InstanceHandle_t handle,
                                               vexa::dds::Time_t const& timestamp) {
    // Points to the caller's own object, so the pointer is good only for the length of this call.
    return publisherOf(writer_).write(writer_, sample, handle, &timestamp);
}

ReturnCode_t DataWriterImpl::dispose(void const* sample, vexa::dds::InstanceHandle_t handle) {
    return publisherOf(writer_).dispose(writer_, sample, handle, nullptr);
}

ReturnCode_t DataWriterImpl::dispose_w_timestamp(void const* sample,
                                                 vexa::dds::InstanceHandle_t handle,
                                                 vexa::dds::Time_t const& timestamp) {
    return publisherOf(writer_).dispose(writer_, sample, handle, &timestamp);
}

vexa::dds::InstanceHandle_t DataWriterImpl::register_instance(void const* sample) {
    // The handle is the whole answer: there is no return code through which a refusal could be
    // reported.
    return publisherOf(writer_).registerInstance(writer_, sample, nullptr);
}

vexa::dds::InstanceHandle_t DataWriterImpl::register_instance_w_timestamp(
    void const* sample, vexa::dds::Time_t const& timestamp) {
    return publisherOf(writer_).registerInstance(writer_, sample, &timestamp);
}

ReturnCode_t DataWriterImpl::unregister_instance(void const* sample,
                                                 vexa::dds::InstanceHandle_t handle) {
    // Here the sample and the handle both go to the publisher, and nothing in this layer checks
    // that they name the same instance.
    return publisherOf(writer_).unregisterInstance(writer_, sample, handle, nullptr);
}

ReturnCode_t DataWriterImpl::unregister_instance_w_timestamp(void const* sample,
                                                             vexa::dds::InstanceHandle_t handle,
                                                             vexa::dds::Time_t const& timestamp) {
    return publisherOf(writer_).unregisterInstance(writer_, sample, handle, &timestamp);
}

ReturnCode_t DataWriterImpl::get_key_value(void* keyHolder, vexa::dds::InstanceHandle_t handle) {
    return publisherOf(writer_).getKeyValue(keyHolder, handle, writer_);
}

vexa::dds::InstanceHandle_t DataWriterImpl::lookup_instance(void const* sample) {
    return publisherOf(writer_).lookupInstance(sample, writer_);
}

void DataWriterImpl::close() {
    // Samples already written get their chance to arrive before the writer is closed. The order
    // matters: after closeDWByApi() the wait would come too late for them.
    publisherOf(writer_).letWrittenArrive(writer_);
    publisherOf(writer_).closeDWByApi(writer_);
}

}  // namespace api
}  // namespace dcps
}  // namespace vexa
