/*
 * Forwards the reader API to the core. Nearly every call checks reader_, finds the subscriber of
 * that core reader and hands the work to it with the reader as an argument, so the return code
 * comes straight from the core. Reading the listener or the QoS works differently: it locks the
 * subscriber's mutex here and asks the reader itself. Reads and takes that use a condition are
 * answered in this layer and never reach the core. Samples obtained by the other reads and takes
 * are loans, which go back through return_loan().
 */
#include "vexa/DataReaderImpl.h"

#include <mutex>

#include "dcps/entity/FatalAssertion.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/topic/Topic.h"

namespace vexa {
namespace dcps {
namespace api {

using vexa::dds::ReturnCode_t;

namespace {

// Checks the pointer before anything dereferences it, and returns it so that the check can stand
// inside an expression. The two strings name the class and the field for the failure report.
Reader* requireReader(Reader* reader) {
    fatalUnless(reader != nullptr, "DataReaderImpl", "reader_");
    return reader;
}

// Relies on the core reader having a subscriber: only the reader pointer is checked, and the
// result of getSubscriber() is dereferenced as it comes.
Subscriber& subscriberOf(Reader* reader) {
    return *requireReader(reader)->getSubscriber();
}

}  // namespace

// Does not close the core reader: reader_ is a plain pointer, and close() is a separate call.
DataReaderImpl::~DataReaderImpl() = default;

ReturnCode_t DataReaderImpl::set_listener(DREventForwarder* listener, vexa::dds::StatusMask mask) {
    return subscriberOf(reader_).setReaderListener(listener, mask, reader_);
}

DREventForwarder* DataReaderImpl::get_listener() {
    // Finding the mutex goes through requireReader(), so reader_ has been checked by the time the
    // next line uses it directly. The lock lasts until the pointer has been read; it does not
    // protect the forwarder after the return.
    std::lock_guard<CoreRecursiveMutex> lock(subscriberOf(reader_).getMutex());
    return reader_->getListener();
}

ReturnCode_t DataReaderImpl::set_qos(vexa::dds::DataReaderQos const& qos) {
    return subscriberOf(reader_).setReaderQoS(qos, reader_);
}

ReturnCode_t DataReaderImpl::get_qos(vexa::dds::DataReaderQos& qos) {
    // Held over the whole copy into qos, so that a change made under the same mutex cannot be seen
    // half done.
    std::lock_guard<CoreRecursiveMutex> lock(subscriberOf(reader_).getMutex());
    qos = reader_->getQoS();
    return vexa::dds::RETCODE_OK;
}

ReadCondition* DataReaderImpl::create_readcondition(vexa::dds::SampleStateMask sampleStates,
                                                    vexa::dds::ViewStateMask viewStates,
                                                    vexa::dds::InstanceStateMask instanceStates) {
    // The result is a plain pointer from the core, passed on unchecked. It is given back through
    // delete_readcondition(), or together with the reader's other conditions through
    // delete_contained_entities().
    return subscriberOf(reader_).createReadCondition(sampleStates, viewStates, instanceStates,
                                                     reader_);
}

// Query conditions are not offered: once reader_ has been checked the answer is null whatever the
// arguments, so a caller has to test the result before using it.
ReadCondition* DataReaderImpl::create_querycondition(vexa::dds::SampleStateMask,
                                                     vexa::dds::ViewStateMask,
                                                     vexa::dds::InstanceStateMask, char const*,
                                                     std::vector<std::string> const&) {
    requireReader(reader_);
    return nullptr;
}

ReturnCode_t DataReaderImpl::delete_readcondition(ReadCondition* condition) {
    return subscriberOf(reader_).deleteReadCondition(condition, reader_);
}

// This and the five status getters after it keep nothing in this layer: each call asks the
// subscriber again and lets it fill the caller's struct. The contents count only when the return
// code is RETCODE_OK.
ReturnCode_t DataReaderImpl::get_liveliness_changed_status(
    vexa::dds::LivelinessChangedStatus& status) {
    return subscriberOf(reader_).getLivelinessChangedStatus(status, reader_);
}

ReturnCode_t DataReaderImpl::get_requested_deadline_missed_status(
    vexa::dds::DeadlineMissedStatus& status) {
    return subscriberOf(reader_).getRequestedDeadlineMissedStatus(status, reader_);
}

ReturnCode_t DataReaderImpl::get_requested_incompatible_qos_status(
    vexa::dds::IncompatibleQosStatus& status) {
    return subscriberOf(reader_).getRequestedIncompatibleQosStatus(status, reader_);
}

ReturnCode_t DataReaderImpl::get_sample_lost_status(vexa::dds::SampleLostStatus& status) {
    return subscriberOf(reader_).getSampleLostStatus(status, reader_);
}

ReturnCode_t DataReaderImpl::get_sample_rejected_status(vexa::dds::SampleRejectedStatus& status) {
    return subscriberOf(reader_).getSampleRejectedStatus(status, reader_);
}

ReturnCode_t DataReaderImpl::get_subscription_matched_status(
    vexa::dds::SubscriptionMatchedStatus& status) {
    return subscriberOf(reader_).getSubscriptionMatchedStatus(status, reader_);
}

// Takes no lock, unlike get_qos(): just the pointer is fetched, and the caller does not become its
// owner.
TopicDescription* DataReaderImpl::get_topicdescription() {
    return requireReader(reader_)->getTopic();
}

Subscriber* DataReaderImpl::get_subscriber() {
    return requireReader(reader_)->getSubscriber();
}

// The read conditions are what this call removes from a reader; loans still out are not handled
// here and need return_loan().
ReturnCode_t DataReaderImpl::delete_contained_entities() {
    return subscriberOf(reader_).deleteAllReadConditions(reader_);
}

ReturnCode_t DataReaderImpl::wait_for_historical_data(vexa::dds::Duration_t const& maxWait) {
    return subscriberOf(reader_).waitForHistoricalData(maxWait, reader_);
}

ReturnCode_t DataReaderImpl::read(SampleSeq& seq, int32_t maxSamples,
                                  vexa::dds::SampleStateMask sampleStates,
                                  vexa::dds::ViewStateMask viewStates,
                                  vexa::dds::InstanceStateMask instanceStates) {
    // The third argument is the one difference between read() and take(): true leaves the samples
    // in the reader, false removes them. Swapping it would compile and silently change what the
    // next read sees.
    return subscriberOf(reader_).loanSamples(seq, reader_, true, maxSamples, sampleStates,
                                             viewStates, instanceStates);
}

ReturnCode_t DataReaderImpl::take(SampleSeq& seq, int32_t maxSamples,
                                  vexa::dds::SampleStateMask sampleStates,
                                  vexa::dds::ViewStateMask viewStates,
                                  vexa::dds::InstanceStateMask instanceStates) {
    return subscriberOf(reader_).loanSamples(seq, reader_, false, maxSamples, sampleStates,
                                             viewStates, instanceStates);
}

ReturnCode_t DataReaderImpl::read_instance(SampleSeq& seq, int32_t maxSamples,
                                           vexa::dds::InstanceHandle_t handle,
                                           vexa::dds::SampleStateMask sampleStates,
                                           vexa::dds::ViewStateMask viewStates,
                                           vexa::dds::InstanceStateMask instanceStates) {
    // Two flags select among the four instance calls. The first is true for read and false for
    // take; the one after the handle is false for exactly this instance and true for the next one.
    // So read_instance passes true and false, and take_next_instance passes false and true.
    return subscriberOf(reader_).loanInstanceSamples(seq, reader_, true, handle, false, maxSamples,
                                                     sampleStates, viewStates, instanceStates);
}

ReturnCode_t DataReaderImpl::take_instance(SampleSeq& seq, int32_t maxSamples,
                                           vexa::dds::InstanceHandle_t handle,
                                           vexa::dds::SampleStateMask sampleStates,
                                           vexa::dds::ViewStateMask viewStates,
                                           vexa::dds::InstanceStateMask instanceStates) {
    return subscriberOf(reader_).loanInstanceSamples(seq, reader_, false, handle, false, maxSamples,
                                                     sampleStates, viewStates, instanceStates);
}

ReturnCode_t DataReaderImpl::read_next_instance(SampleSeq& seq, int32_t maxSamples,
                                                vexa::dds::InstanceHandle_t handle,
                                                vexa::dds::SampleStateMask sampleStates,
                                                vexa::dds::ViewStateMask viewStates,
                                                vexa::dds::InstanceStateMask instanceStates) {
    // With the second flag true the handle is the position to go on from, not the instance to
    // read. A caller walks the instances by passing the handle of the instance it received last.
    return subscriberOf(reader_).loanInstanceSamples(seq, reader_, true, handle, true, maxSamples,
                                                     sampleStates, viewStates, instanceStates);
}

ReturnCode_t DataReaderImpl::take_next_instance(SampleSeq& seq, int32_t maxSamples,
                                                vexa::dds::InstanceHandle_t handle,
                                                vexa::dds::SampleStateMask sampleStates,
                                                vexa::dds::ViewStateMask viewStates,
                                                vexa::dds::InstanceStateMask instanceStates) {
    return subscriberOf(reader_).loanInstanceSamples(seq, reader_, false, handle, true, maxSamples,
                                                     sampleStates, viewStates, instanceStates);
}

// This and the three condition variants below return at once, without looking at reader_ or the
// sequence. The sequence stays as the caller passed it, so there is no loan to give back.
ReturnCode_t DataReaderImpl::read_w_condition(SampleSeq&, int32_t, ReadCondition*) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

ReturnCode_t DataReaderImpl::take_w_condition(SampleSeq&, int32_t, ReadCondition*) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

ReturnCode_t DataReaderImpl::read_next_instance_w_condition(SampleSeq&, int32_t,
                                                            vexa::dds::InstanceHandle_t,
                                                            ReadCondition*) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

ReturnCode_t DataReaderImpl::take_next_instance_w_condition(SampleSeq&, int32_t,
                                                            vexa::dds::InstanceHandle_t,
                                                            ReadCondition*) {
    return vexa::dds::RETCODE_UNSUPPORTED;
}

ReturnCode_t DataReaderImpl::return_loan(SampleSeq& seq) {
    // Must go to the reader that made the loan: the subscriber gets the sequence together with
    // this reader_.
    return subscriberOf(reader_).returnLoan(seq, reader_);
}

ReturnCode_t DataReaderImpl::get_key_value(void* keyHolder, vexa::dds::InstanceHandle_t handle) {
    return subscriberOf(reader_).getKeyValue(keyHolder, handle, reader_);
}

// There is no return code here, so a failed lookup can show only in the handle that comes back.
vexa::dds::InstanceHandle_t DataReaderImpl::lookup_instance(void const* sample) {
    return subscriberOf(reader_).lookupInstance(sample, reader_);
}

void DataReaderImpl::close() {
    // This method does not clear reader_ itself, so it gives no sign of its own that the reader is
    // closed; the typed layer above has to keep track of that.
    subscriberOf(reader_).closeDRByApi(reader_);
}

}  // namespace api
}  // namespace dcps
}  // namespace vexa
