/*
 * Tests the descriptions of a publication and a subscription for compatibility in one
 * short-circuit chain, and leaves partition names to the DCPS matcher.
 */
#include "rtps/discovery/EndpointsMatch.h"

#include "dcps/types/PartitionMatch.h"

namespace RTPS {

bool isPartitionPattern(std::string const& name) {
    return vexa::dds::isPartitionPattern(name);
}

bool endpointsMatch(vexa::dds::PublicationBuiltinTopicData const* publication,
                    vexa::dds::SubscriptionBuiltinTopicData const* subscription) {
    if (publication == nullptr || subscription == nullptr) {
        return false;
    }
    auto const& p = *publication;
    auto const& s = *subscription;
    // The two sides cannot be swapped: the publication offers and the subscription requests. An
    // offered deadline of 1 s meets a requested 2 s, but 2 s offered fails against 1 s requested.
    return p.topic_name == s.topic_name && p.type_name == s.type_name &&
           p.durability.kind >= s.durability.kind && p.deadline.period <= s.deadline.period &&
           p.latency_budget.duration <= s.latency_budget.duration &&
           p.liveliness.kind >= s.liveliness.kind &&
           p.liveliness.lease_duration <= s.liveliness.lease_duration &&
           p.reliability.kind >= s.reliability.kind &&
           p.destination_order.kind >= s.destination_order.kind &&
           p.ownership.kind == s.ownership.kind &&
           vexa::dds::partitionsMatch(p.partition.name, s.partition.name);
}

}  // namespace RTPS
