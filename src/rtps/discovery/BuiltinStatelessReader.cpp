/*
 * Offers each change the stateless base class accepts to the participant's directory, under the
 * participant topic, and reports back only what the directory kept.
 */
#include "rtps/discovery/BuiltinStatelessReader.h"

#include "rtps/discovery/BuiltinChangeHandOff.h"
#include "rtps/participant/ParticipantImpl.h"

namespace RTPS {

BuiltinStatelessReader::BuiltinStatelessReader(
    ParticipantImpl* participant, EndpointConfig const* config,
    vexa::dds::SubscriptionBuiltinTopicData const* description,
    CommunicationObject* communicationObject, COMMUNICATION_MODE mode)
    : StatelessReader(participant, config, description, nullptr, communicationObject, mode),
      m_owner(participant) {}

CacheChange* BuiltinStatelessReader::addChange(CacheChange* change) {
    CacheChange* const kept = StatelessReader::addChange(change);
    // The directory is fetched anew for each change and may be null; the change then counts as
    // dropped and the caller gets null.
    return handToDirectory(m_owner->getDirectory(), BuiltinTopic::PARTICIPANT, kept, change);
}

unsigned int BuiltinStatelessReader::deleteChange(SampleInfo* handle) {
    // The record stays; the loan its discovery reader handed over with the change ends.
    getHistory().endLoan(handle);
    return 0;
}

}  // namespace RTPS
