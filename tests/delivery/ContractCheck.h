// What a case's run must show, from what its processes printed:
// - every sample taken was written, with its own instance and content (length and every
//   byte), at most once, and within each instance in the writer's order (a take hands samples
//   over instance by instance);
// - what the case promises arrives: everything to a matched KEEP_ALL reader (reliable, or
//   best effort on loopback without loss), the last min(writer depth, reader depth) of each
//   instance through KEEP_LAST, a late joiner's history as the writer's or the service's
//   history and its own keep it, a reader started again at least the last sample and from near
//   its start on;
// - no VOLATILE reader gets a sample written before it existed, and no late joiner more
//   history than the histories it is served from held;
// - sample_lost never exceeds what the reader did not take (where a stopped side's lease
//   ended, by the NOT_ALIVE_NO_WRITERS sample of each instance at most), equals it where the
//   case knows what was lost (a stopped or killed process, a KEEP_LAST reader's replaced
//   samples) and is 0 where nothing explains a loss; where a process was stopped or killed,
//   a sample that never came is counted by it and the writer's publication_matched shows the
//   reader went away;
// - wait_for_acknowledgments returns normally only once every reader matched before it began
//   has taken what it covered (the take, ackSlackUs after the return at the latest), unless
//   that reader went away, and never times out; with a matched reliable reader nothing can
//   reach, not before that reader's lease has ended;
// - no process ends badly or leaves a sanitizer report, vexads ends with 0 when told to and
//   prints no error, and no process grows beyond its limits' worth of samples;
// - the case ended within the time its size needs (stallMsOf) and its budget.
// Each failure is one line that says which rule broke and how.
#pragma once

#include <string>
#include <vector>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

std::vector<std::string> checkContract(Case const& c, CaseOutput const& run);

// How many samples a late joiner may be served at most: what the histories it is served from
// held when it came (every sample written where the case cannot say).
size_t servedLate(Case const& c);

}  // namespace delivery
