#pragma once

#include <cstdint>
#include <string>

#include "dcps/entity/Entity.h"

namespace vexa::dcps {

class DomainParticipant;
struct TypeSupportCB;

// What readers and writers name: a topic of the participant with its registered type.
class TopicDescription : public Entity {
public:
    TopicDescription(int32_t id, DomainParticipant* participant, TypeSupportCB* typeSupport,
                     std::string name, std::string typeName);

    // The name the type was registered under for this topic, which may differ from the type
    // support's own name: it is what discovery announces and what matching compares.
    std::string const& getTypeName() const { return typeName_; }
    std::string const& getName() const { return name_; }
    TypeSupportCB* getTypeSupport() const { return typeSupport_; }
    DomainParticipant* getParticipant() const { return participant_; }

private:
    TypeSupportCB* const typeSupport_;
    std::string const name_;
    std::string const typeName_;
    DomainParticipant* const participant_;
};

}  // namespace vexa::dcps
