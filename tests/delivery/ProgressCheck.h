// Whether a case's stream moved as fast as its road allows, not only whether it arrived: a
// road that waits for a timer where a waker should have run only slows a stream down, and every
// sample still arrives in time for the other rules.
// - a full reader's refill: when an application that takes in bursts (Case::burstPauseMs)
//   drains its history while the writer waits for room, the writer's wait ends within a round
//   of the wake road (the reader's engine hands on what it held and answers, the writer wakes),
//   not at its next HEARTBEAT. Judged by the median of the case's refills, so that one late
//   wake-up on busy cores is no failure and a road that waits for a timer on most of them is.
// Each failure is one line that says which rule broke and how.
#pragma once

#include <string>
#include <vector>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

// The median refill a full reader's writer may see, in microseconds (more under a sanitizer).
long long refillBoundUs();

std::vector<std::string> checkProgress(Case const& c, CaseOutput const& run);

}  // namespace delivery
