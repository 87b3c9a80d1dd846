/*
 * Resolves a domain id to a participant handle by going from the DCPSservice singleton to its
 * factory and then to the API object registered for that domain; a missing factory throws, a
 * missing participant does not.
 */
#include <string>

#include "dcps/domain/DomainParticipant.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/service/DPFactory.h"
#include "dds/domain/DomainParticipant.hpp"
#include "vexa/core/Exception.hpp"

namespace dds {
namespace domain {

DomainParticipant find(uint32_t domain_id) {
    vexa::dcps::DCPSservice& service = vexa::dcps::DCPSservice::getInstance();
    vexa::dcps::DPFactory* factory = service.isReady() ? service.getFactory() : nullptr;
    if (factory == nullptr) {
        std::string const& why = service.failure();
        throw ::dds::core::PreconditionNotMetError(
            "Unable to resolve the DomainParticipant Factory" + (why.empty() ? "" : ": " + why) +
            " at DPfind:28");
    }
    // Taken under the factory's mutex: the participant found may be deleted right after.
    auto api = std::dynamic_pointer_cast<vexa::domain::DomainParticipantDelegate>(
        std::static_pointer_cast<vexa::core::EntityBase>(factory->lookupApiObject(domain_id)));
    // Empty when the lookup found nothing or an object of another type, so callers must test the
    // returned handle for null.
    if (!api) {
        return DomainParticipant(::dds::core::null_type());
    }
    return DomainParticipant(api);
}

// Throws on every call, whatever the arguments.
void ignore(DomainParticipant const&, ::dds::core::InstanceHandle const&) {
    throw ::dds::core::UnsupportedError("ignore not implemented currently at DPdiscovery:30");
}

}  // namespace domain
}  // namespace dds
