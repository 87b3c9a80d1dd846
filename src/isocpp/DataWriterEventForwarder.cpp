/*
 * Converts the core writer's status events to the C++ API's types and hands them to the listener
 * adapter. In every callback the conversion comes first, then a WriterCall is placed on the stack
 * around the call to the adapter; the entity pointer is not used.
 */
#include "DataWriterEventForwarder.h"

#include "vexa/core/status/ConvertStatus.hpp"

namespace vexa {
namespace pub {

using WriterCall = vexa::core::ForwarderCall<DataWriterEventForwarder>;

DataWriterEventForwarder::~DataWriterEventForwarder() = default;

void DataWriterEventForwarder::release(DataWriterEventForwarder* forwarder) {
    vexa::core::releaseForwarder(forwarder);
}

void DataWriterEventForwarder::on_offered_deadline_missed(
    void*, vexa::dds::DeadlineMissedStatus const& status) {
    ::dds::core::status::OfferedDeadlineMissedStatus s;
    vexa::core::convertStatus(status, s);
    // Has to live until the adapter returns. It marks this forwarder as running, so that a
    // release() from inside the listener puts off the delete and adapter_ is not destroyed during
    // its own call.
    WriterCall call(this);
    adapter_->on_offered_deadline_missed(s);
}

void DataWriterEventForwarder::on_offered_incompatible_qos(
    void*, vexa::dds::IncompatibleQosStatus const& status) {
    ::dds::core::status::OfferedIncompatibleQosStatus s;
    vexa::core::convertStatus(status, s);
    WriterCall call(this);
    adapter_->on_offered_incompatible_qos(s);
}

void DataWriterEventForwarder::on_liveliness_lost(void*,
                                                  vexa::dds::LivelinessLostStatus const& status) {
    ::dds::core::status::LivelinessLostStatus s;
    vexa::core::convertStatus(status, s);
    WriterCall call(this);
    adapter_->on_liveliness_lost(s);
}

void DataWriterEventForwarder::on_publication_matched(
    void*, vexa::dds::PublicationMatchedStatus const& status) {
    ::dds::core::status::PublicationMatchedStatus s;
    vexa::core::convertStatus(status, s);
    WriterCall call(this);
    adapter_->on_publication_matched(s);
}

}  // namespace pub
}  // namespace vexa
