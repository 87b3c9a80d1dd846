#include "rtps/participant/CreateParticipant.h"

#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/ParticipantImpl.h"

namespace RTPS {

namespace {

// Races lost to other processes before the last one is reported to the caller.
constexpr unsigned PORT_RACE_ATTEMPTS = 8;

}  // namespace

Participant* createParticipant(void* reserved, CommunicationObject* communicationObject,
                               COMMUNICATION_MODE mode,
                               vexa::dds::ParticipantBuiltinTopicData* data, unsigned int domainId,
                               bool dsvcServer) {
    (void)reserved;
    if (communicationObject == nullptr) {
        throw BAD_PARAMETERS("Невернй коммуникационный объект");
    }
    if (data == nullptr) {
        throw BAD_PARAMETERS("Неверные параметры участника домена");
    }
    if (domainId > MAX_DOMAIN_ID) {
        throw BAD_PARAMETERS("Слишком большой идентификатор домена (> 229)");
    }
    // An exception from the constructor passes to the caller after the participant has undone
    // what it built; `new` releases the memory.
    for (unsigned attempt = 1;; ++attempt) {
        try {
            return new ParticipantImpl(communicationObject, mode, data, domainId, dsvcServer);
        } catch (UNICAST_PORT_IN_USE const& e) {
            // Another process bound the port of the index between its choice and our bind (the
            // choice cannot keep the port). The next choice sees the port taken and skips it.
            if (attempt == PORT_RACE_ATTEMPTS) {
                throw;
            }
            logger().logMessage("RTPS::createParticipant", vexalog::Logger::SEV_WARNING,
                                vexares::RTPS_MSG_HOST_INDEX_LOST, e.what(), attempt);
        }
    }
}

}  // namespace RTPS
