// Whether a case's stream moved as fast as its road allows, not only whether it arrived: a
// road that waits for a timer where a waker should have run only slows a stream down, and every
// sample still arrives in time for the other rules.
// - a full reader's refill: when an application that takes in bursts (Case::burstPauseMs)
//   drains its history while the writer waits for room, the writer's wait ends within a round
//   of the wake road (the reader's engine hands on what it held and answers, the writer wakes),
//   not at its next HEARTBEAT. Judged by the median of the case's refills, so that one late
//   wake-up on busy cores is no failure and a road that waits for a timer on most of them is.
// - room: where the case says when room was there (a reliable KEEP_ALL writer whose limit, not
//   its bytes, bounds what it holds; reliable KEEP_ALL readers; nothing lost, stopped or
//   served late), a write that waited for room ends within roomDwellBoundUs of the moment
//   every reader had taken the sample max_samples before it: that reader had it, and answered
//   the HEARTBEAT the waiting writer asked for, so only a wake-up slept through or an
//   acknowledgement never sent holds the write longer: it waits for the next acknowledgement
//   of something new or the end of its wait's slice (100 ms). A busy host keeps a thread off
//   its core that long now and then, so a case fails when several writes were held so.
// Each failure is one line that says which rule broke and how.
#pragma once

#include <string>
#include <vector>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

// The median refill a full reader's writer may see, in microseconds (more under a sanitizer).
long long refillBoundUs();

// How long a write may still wait once its room was there, in microseconds.
long long roomDwellBoundUs();

std::vector<std::string> checkProgress(Case const& c, CaseOutput const& run);

}  // namespace delivery
