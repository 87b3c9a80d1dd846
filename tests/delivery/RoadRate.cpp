#include "RoadRate.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/Sanitizers.h"

namespace delivery {

namespace {

constexpr uint32_t kBytesStream = 1000000;
constexpr uint32_t kSamplesStream = 1000001;

RoadRate& kept() {
    // 5 MB/s and 2 000 samples/s until measured: what a loaded host reaches at worst.
    static RoadRate rate{5e6, 2e3, false};
    return rate;
}

// The stream's time from the first write's return to the reader's last take, in seconds.
double streamSeconds(CaseOutput const& run) {
    long long first = -1;
    for (std::string const& line : run.writer.lines) {
        if (line.compare(0, 6, "put 0 ") == 0) {
            first = std::stoll(line.substr(6));
        }
    }
    if (first < 0 || run.readers.empty()) {
        return 0;
    }
    long long last = -1;
    for (std::string const& line : run.readers.front().lines) {
        if (line.compare(0, 4, "got ") == 0) {
            std::istringstream in(line.substr(4));
            uint32_t id = 0;
            uint32_t n = 0;
            long long at = 0;
            in >> id >> n >> at;
            last = std::max(last, at);
        }
    }
    return last > first ? static_cast<double>(last - first) / 1e6 : 0;
}

}  // namespace

bool isCalibration(uint32_t index) {
    return index == kBytesStream || index == kSamplesStream;
}

Case calibrationCase(uint64_t seed, uint32_t index) {
    Case c;
    c.seed = seed;
    c.index = index;
    c.family = "calibration";
    c.domain = 220;  // no case of a seed draws it (1 + index % 200)
    c.writer.maxSamples = 64;
    c.reader.maxSamples = 64;
    c.instances = 1;
    c.ending = Ending::STAY;
    if (index == kBytesStream) {
        c.payload = 64 * 1024;
        c.count = 64;  // 4 MiB
    } else {
        c.payload = 16;
        c.count = 4000;
    }
    return c;
}

bool measureRoadRate(RunSettings const& settings, std::string& why) {
    RunSettings plain = settings;
    plain.misbehave.clear();
    plain.takeKBps = 0;
    plain.slowStartMs = 0;  // the stream is timed from its first write; no need to wait
    // A sound road on two cores shared with four busy threads moved 15 to 45 MB/s and 22 000 to
    // 40 000 samples a second; one whose waiting application woke only at a timer 760 to 1 100
    // samples a second. Below these the cases would be held to a broken road's pace.
    double const slower = vexatest::UNDER_SANITIZER ? 10 : 1;
    double const floorBytes = 5e6 / slower;
    double const floorSamples = 3000 / slower;
    // A stream below its floor runs again: another process of a busy host can take both cores
    // for a second or two (64 KiB samples moved 2.3 MB/s beside a test that starts a hundred
    // participants), while a broken road stays below it every time.
    constexpr int kTries = 3;
    RoadRate rate{0, 0, false};
    for (uint32_t index : {kBytesStream, kSamplesStream}) {
        Case const c = calibrationCase(0, index);
        bool const bytes = index == kBytesStream;
        for (int t = 0; t < kTries; ++t) {
            CaseOutput const run = runCase(c, plain);
            double const seconds = streamSeconds(run);
            removeCaseDir(run);
            if (seconds <= 0 || run.pastTime) {
                why = "the calibration stream of " + std::to_string(c.count) + " samples of " +
                      std::to_string(c.payload) + " B did not go through";
                return false;
            }
            if (bytes) {
                rate.bytesPerSecond = std::max(
                    rate.bytesPerSecond, static_cast<double>(c.count) * (c.payload + 64) / seconds);
            } else {
                rate.samplesPerSecond = std::max(rate.samplesPerSecond, c.count / seconds);
            }
            if ((bytes ? rate.bytesPerSecond >= floorBytes
                       : rate.samplesPerSecond >= floorSamples)) {
                break;
            }
            std::fprintf(stderr, "delivery_check: the calibration stream of %lu B took %.2f s\n",
                         static_cast<unsigned long>(c.payload), seconds);
        }
    }
    if (rate.bytesPerSecond < floorBytes || rate.samplesPerSecond < floorSamples) {
        std::ostringstream t;
        t << "the calibration streams moved " << rate.bytesPerSecond / 1e6 << " MB/s and "
          << rate.samplesPerSecond << " samples/s at best of " << kTries << " tries, less than "
          << floorBytes / 1e6 << " MB/s and " << floorSamples << " samples/s";
        why = t.str();
        return false;
    }
    rate.measured = true;
    kept() = rate;
    return true;
}

RoadRate const& roadRate() {
    return kept();
}

std::string roadRateWords() {
    std::ostringstream t;
    t << static_cast<long long>(kept().bytesPerSecond) << ","
      << static_cast<long long>(kept().samplesPerSecond);
    return t.str();
}

bool adoptRoadRate(std::string const& words) {
    std::istringstream in(words);
    RoadRate rate;
    char comma = 0;
    if (!(in >> rate.bytesPerSecond >> comma >> rate.samplesPerSecond) || comma != ',' ||
        rate.bytesPerSecond <= 0 || rate.samplesPerSecond <= 0) {
        return false;
    }
    rate.measured = true;
    kept() = rate;
    return true;
}

int64_t roadUsOf(double bytes, double samples) {
    // A case is held to a quarter of the measured rates (a twelfth under a sanitizer, whose
    // cost grows with what the road copies and checks): the load a busy host puts on a run
    // changes within it, and a case's own processes start and match meanwhile.
    double const share = vexatest::UNDER_SANITIZER ? 12 : 4;
    RoadRate const& r = kept();
    return static_cast<int64_t>(1e6 * share *
                                (bytes / r.bytesPerSecond + samples / r.samplesPerSecond));
}

}  // namespace delivery
