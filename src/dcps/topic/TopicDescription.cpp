/*
 * Stores a topic's name, registered type name, type support and participant, all fixed at
 * construction. The two pointers are kept as given, and nothing here deletes them.
 */
#include "dcps/topic/TopicDescription.h"

#include "dcps/domain/DomainParticipant.h"
#include "dcps/service/TypeSupportCB.h"

namespace vexa::dcps {

TopicDescription::TopicDescription(int32_t id, DomainParticipant* participant,
                                   TypeSupportCB* typeSupport, std::string name,
                                   std::string typeName)
    : Entity(id, participant),
      typeSupport_(typeSupport),
      name_(std::move(name)),
      typeName_(std::move(typeName)),
      participant_(participant) {}

}  // namespace vexa::dcps
