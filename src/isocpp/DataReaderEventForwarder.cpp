/*
 * Receives the core's reader events and passes them to the listener adapter. A status event is
 * first converted to its API type; then a ReaderCall marks this forwarder as running while the
 * adapter is called. The delegate gives forwarders up through release(), not by deleting one that
 * was installed.
 */
#include "DataReaderEventForwarder.h"

#include "vexa/core/status/ConvertStatus.hpp"

namespace vexa {
namespace core {
// The one definition of the static member. Being thread_local, it starts as null on each thread,
// so a callback running on one thread doesn't show up on another.
thread_local RunningForwarder* RunningForwarder::current_ = nullptr;
}  // namespace core

namespace sub {

using ReaderCall = vexa::core::ForwarderCall<DataReaderEventForwarder>;

DataReaderEventForwarder::~DataReaderEventForwarder() = default;

void DataReaderEventForwarder::release(DataReaderEventForwarder* forwarder) {
    vexa::core::releaseForwarder(forwarder);
}

void DataReaderEventForwarder::on_requested_deadline_missed(
    void*, vexa::dds::DeadlineMissedStatus const& status) {
    ::dds::core::status::RequestedDeadlineMissedStatus s;
    vexa::core::convertStatus(status, s);
    // Must be a named local: it then lives until the method returns and spans the adapter call,
    // also when that call throws. A temporary would be gone before the adapter ran.
    ReaderCall call(this);
    adapter_->on_requested_deadline_missed(s);
}

void DataReaderEventForwarder::on_requested_incompatible_qos(
    void*, vexa::dds::IncompatibleQosStatus const& status) {
    ::dds::core::status::RequestedIncompatibleQosStatus s;
    vexa::core::convertStatus(status, s);
    ReaderCall call(this);
    adapter_->on_requested_incompatible_qos(s);
}

void DataReaderEventForwarder::on_sample_rejected(void*,
                                                  vexa::dds::SampleRejectedStatus const& status) {
    ::dds::core::status::SampleRejectedStatus s;
    vexa::core::convertStatus(status, s);
    ReaderCall call(this);
    adapter_->on_sample_rejected(s);
}

void DataReaderEventForwarder::on_liveliness_changed(
    void*, vexa::dds::LivelinessChangedStatus const& status) {
    ::dds::core::status::LivelinessChangedStatus s;
    vexa::core::convertStatus(status, s);
    ReaderCall call(this);
    adapter_->on_liveliness_changed(s);
}

// The only event without a status. It is also the only one that uses the core's pointer, which
// goes to the adapter unchanged.
void DataReaderEventForwarder::on_data_available(void* entity) {
    ReaderCall call(this);
    adapter_->on_data_available(entity);
}

void DataReaderEventForwarder::on_subscription_matched(
    void*, vexa::dds::SubscriptionMatchedStatus const& status) {
    ::dds::core::status::SubscriptionMatchedStatus s;
    vexa::core::convertStatus(status, s);
    ReaderCall call(this);
    adapter_->on_subscription_matched(s);
}

void DataReaderEventForwarder::on_sample_lost(void*, vexa::dds::SampleLostStatus const& status) {
    ::dds::core::status::SampleLostStatus s;
    vexa::core::convertStatus(status, s);
    ReaderCall call(this);
    adapter_->on_sample_lost(s);
}

}  // namespace sub
}  // namespace vexa
