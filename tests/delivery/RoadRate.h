// How fast the road moves on this host, measured once at the start of a run: two short
// reliable KEEP_ALL streams on loopback under the run's own pinning and busy threads, one of
// large samples (bytes per second) and one of small ones (samples per second). A case's time
// and a sample's way to the reader are judged against a fraction of these rates, so a busy
// host's rates are already the ones a case meets, and a road that waits for a timer where a
// waker should run falls behind them.
#pragma once

#include <cstdint>
#include <string>

#include "CaseRun.h"
#include "DeliveryCase.h"

namespace delivery {

struct RoadRate {
    double bytesPerSecond = 0;
    double samplesPerSecond = 0;
    bool measured = false;
};

// The calibration streams are drawn like any case, so that the side processes draw them too,
// from case numbers no seed's schedule reaches.
bool isCalibration(uint32_t index);
Case calibrationCase(uint64_t seed, uint32_t index);

// Runs the calibration streams (one below its floor up to three times) and keeps the best each
// showed for roadRate(); false, and a line that says why in `why`, when a stream did not go
// through or stayed below its floor.
bool measureRoadRate(RunSettings const& settings, std::string& why);

// What was measured (a slow fixed rate where nothing was).
RoadRate const& roadRate();

// The measured rates as a side process's argument, and taken from it there, so that a side
// holds itself to the same time as the driver; false when `words` are no rates.
std::string roadRateWords();
bool adoptRoadRate(std::string const& words);

// How long `bytes` in `samples` may take on the road at the fraction of the measured rates a
// case is held to, in microseconds.
int64_t roadUsOf(double bytes, double samples);

}  // namespace delivery
