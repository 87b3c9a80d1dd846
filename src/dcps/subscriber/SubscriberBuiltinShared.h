#pragma once

#include <cstdint>

#include "dcps/subscriber/SubscriberBuiltin.h"
#include "rtps/history/SampleInfo.h"
#include "vexa/dds/BuiltinTopicData.h"

namespace vexa::dcps {

// What the built-in subscriber's rooms share: the built-in topics' names by entry, the bound of
// the ids given to remote endpoints, and how a discovery record says its endpoint left. Nothing
// here decides anything.
namespace builtin {

inline char const* const NAMES[SubscriberBuiltin::ENTRIES] = {
    vexa::dds::DCPS_PARTICIPANT_TOPIC_NAME, vexa::dds::DCPS_TOPIC_TOPIC_NAME,
    vexa::dds::DCPS_PUBLICATION_TOPIC_NAME, vexa::dds::DCPS_SUBSCRIPTION_TOPIC_NAME};

inline constexpr uint32_t REMOTE_ID_MASK = 0xFFFFFFu;

inline bool removal(RTPS::SampleInfo const& s) {
    return (s.statusFlags & 6u) != 0;
}

}  // namespace builtin
}  // namespace vexa::dcps
