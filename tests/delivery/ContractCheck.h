// What a case's run must show, from what its processes printed:
// - every sample taken was written, with its own instance, at most once, and within each
//   instance in the writer's order (a take hands samples over instance by instance);
// - what the case promises arrives: everything to a matched KEEP_ALL reader (reliable, or
//   best effort on loopback without loss), each instance's last sample through KEEP_LAST, a
//   late joiner's history as the writer's or the service's history and its own keep it;
// - where a process was stopped or killed, a sample that never came is counted by the
//   reader's sample_lost and the writer's publication_matched shows the reader went away;
// - wait_for_acknowledgments never returns normally over a sample the reader does not have
//   and never times out;
// - no process ends badly, and none grows beyond its limits' worth of samples;
// - the case ended within its time.
// Each failure is one line that says which rule broke and how.
#pragma once

#include <string>
#include <vector>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

std::vector<std::string> checkContract(Case const& c, CaseOutput const& run);

}  // namespace delivery
