/*
 * Lets the reliable protocol of the base class finish a change, then offers it to the
 * participant's directory, which decides whether it is kept.
 */
#include "rtps/discovery/BuiltinStatefulReader.h"

#include "rtps/discovery/BuiltinChangeHandOff.h"
#include "rtps/participant/ParticipantImpl.h"

namespace RTPS {

BuiltinStatefulReader::BuiltinStatefulReader(
    BuiltinTopic topic, ParticipantImpl* participant, EndpointConfig const* config,
    vexa::dds::SubscriptionBuiltinTopicData const* description,
    CommunicationObject* communicationObject, COMMUNICATION_MODE mode)
    : StatefulReader(participant, config, description, nullptr, communicationObject, mode),
      m_topic(topic),
      m_owner(participant) {}

CacheChange* BuiltinStatefulReader::addChange(CacheChange* change) {
    CacheChange* const kept = StatefulReader::addChange(change);
    // The base may return a change it assembled itself instead of the one given. Both pointers go
    // along so that a dropped change is deleted by its right owner.
    return handToDirectory(m_owner->getDirectory(), m_topic, kept, change);
}

unsigned int BuiltinStatefulReader::deleteChange(SampleInfo* handle) {
    // The record stays; the loan its discovery reader handed over with the change ends.
    getHistory().endLoan(handle);
    return 0;
}

}  // namespace RTPS
