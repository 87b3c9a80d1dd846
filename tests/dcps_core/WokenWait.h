#pragma once

#include "dcps/condition/WaitSet.h"

namespace vexatest {

// A wait set's wait that something is to wake. It answers TIMEOUT also when it ran to its
// limit and only then found its conditions triggered: a wake-up that was lost, or came before
// the state change it announced, shows only at the time-out, and a test that took that for a
// wake would pass late (a suite ten times slower) instead of failing.
vexa::dds::ReturnCode_t wokenWait(vexa::dcps::WaitSet& ws, vexa::dcps::WaitSet::ConditionArray& out,
                                  unsigned& count, vexa::dds::Duration_t limit);

}  // namespace vexatest
