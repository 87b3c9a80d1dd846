// Whether what reached the reader's engine while its application waited was handed on at once.
// The API tells no reception time (a sample's source time stamp is the writer's clock, in steps
// of 100 ms), so a sample's arrival is bounded from what the sides print: it cannot come before
// its write returned, and it is there at the latest once everything written before it and
// itself has crossed the road at the share of the measured rates a case is held to (RoadRate.h).
// A take whose wait began before that moment and returned more than readerDwellBoundUs after
// it kept a sample in the engine while the application waited: a wake-up skipped, slept through
// or left to the next datagram or a timer. A busy host keeps a thread off its core that long now
// and then, so a case fails when several wake-ups were late so, or one by far.
// Only where every sample comes on the first try, to a reader that was there from the start:
// no loss, reordering, stopped or killed side, late joiner or bridge, and a history the
// reader's limit does not fill.
#pragma once

#include <string>
#include <vector>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

// How long past its arrival a sample may wait for the application's wake-up, in microseconds.
long long readerDwellBoundUs();
// One wake-up this late fails a case on its own.
long long readerDwellFarBoundUs();

std::vector<std::string> checkReaderDwell(Case const& c, CaseOutput const& run);

}  // namespace delivery
