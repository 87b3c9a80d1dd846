#include "ReaderDwell.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

#include "RoadRate.h"
#include "common/Sanitizers.h"

namespace delivery {

namespace {

// Fewer late wake-ups than this, none of them far past the bound, are a loaded host's.
constexpr size_t kFewestLate = 3;

// A KEEP_ALL reader whose history holds fewer than it is sent fills: what comes meanwhile waits
// in its engine until the application takes, and its way on from there is the refill rule's
// (ProgressCheck.h), not a road this rule can time from the writer's side.
bool fillsItsHistory(Case const& c) {
    return c.reader.keepAll && c.reader.maxSamples > 0 &&
           static_cast<uint32_t>(c.reader.maxSamples) < c.total();
}

bool judged(Case const& c) {
    return c.fault == Fault::NONE && c.lossPercent == 0 && c.reorderPercent == 0 && !c.lateReader &&
           !c.joinsAtMark && !c.acrossHosts && !fillsItsHistory(c);
}

struct Wake {
    long long waiting = 0;  // the application's wait began
    long long woke = 0;     // ... and returned
    long long latest = -1;  // the latest arrival of the first sample it took to come
    uint32_t number = 0;    // that sample
};

struct Late {
    long long by;  // past the latest arrival
    uint32_t number;
};

std::vector<Late> lateWakes(Case const& c, std::vector<long long> const& put,
                            SideOutput const& reader) {
    std::map<long long, Wake> wakes;                    // by the time their take returned
    std::vector<std::pair<long long, uint32_t>> takes;  // when, which number
    for (std::string const& line : reader.lines) {
        if (line.compare(0, 5, "wake ") == 0) {
            std::istringstream in(line.substr(5));
            Wake w;
            long long at = 0;
            in >> w.waiting >> w.woke >> at;
            wakes[at] = w;
        } else if (line.compare(0, 4, "got ") == 0) {
            std::istringstream in(line.substr(4));
            uint32_t id = 0;
            uint32_t n = 0;
            long long at = 0;
            in >> id >> n >> at;
            if (n < put.size()) {
                takes.emplace_back(at, n);
            }
        }
    }
    // Bytes written up to each number, and taken up to each moment.
    std::vector<double> written(put.size() + 1, 0);
    for (uint32_t n = 0; n < put.size(); ++n) {
        written[n + 1] = written[n] + static_cast<double>(c.payloadOf(n) + 64);
    }
    std::vector<std::pair<long long, uint32_t>> byTime = takes;
    std::sort(byTime.begin(), byTime.end());
    std::vector<double> taken(byTime.size() + 1, 0);
    for (size_t i = 0; i < byTime.size(); ++i) {
        taken[i + 1] = taken[i] + static_cast<double>(c.payloadOf(byTime[i].second) + 64);
    }
    for (auto const& t : takes) {
        uint32_t const n = t.second;
        auto const wake = wakes.find(t.first);
        if (wake == wakes.end() || put[n] == 0) {
            continue;
        }
        // Ahead of n on the road when it was written: everything up to it not taken by then.
        size_t const takenThen = static_cast<size_t>(
            std::upper_bound(byTime.begin(), byTime.end(), std::make_pair(put[n], UINT32_MAX)) -
            byTime.begin());
        double const samples = std::max(1.0, static_cast<double>(n + 1) - takenThen);
        double const bytes = std::max(0.0, written[n + 1] - taken[takenThen]);
        long long const latest = put[n] + roadUsOf(bytes, samples);
        Wake& w = wake->second;
        if (w.latest < 0 || latest < w.latest) {
            w.latest = latest;
            w.number = n;
        }
    }
    std::vector<Late> late;
    for (auto const& each : wakes) {
        Wake const& w = each.second;
        if (w.latest < 0) {
            continue;
        }
        long long const by = w.woke - std::max(w.waiting, w.latest);
        if (by > readerDwellBoundUs()) {
            late.push_back({by, w.number});
        }
    }
    return late;
}

}  // namespace

long long readerDwellBoundUs() {
    // A waiting application wakes within a millisecond of the sample that came; a loaded host
    // keeps a thread off its core up to some tens of ms now and then.
    return 50000 * (vexatest::UNDER_SANITIZER ? 4 : 1);
}

// A wake-up this late is no thread a loaded host kept off its core: the application's own wait
// ends after a second, and only a timer brings it that late.
long long readerDwellFarBoundUs() {
    return 8 * readerDwellBoundUs();
}

std::vector<std::string> checkReaderDwell(Case const& c, CaseOutput const& run) {
    std::vector<std::string> failures;
    if (!judged(c)) {
        return failures;
    }
    std::vector<long long> put(c.total(), 0);
    bool any = false;
    for (std::string const& line : run.writer.lines) {
        if (line.compare(0, 4, "put ") == 0) {
            std::istringstream in(line.substr(4));
            uint32_t n = 0;
            long long at = 0;
            in >> n >> at;
            if (n < put.size()) {
                put[n] = at;
                any = true;
            }
        }
    }
    if (!any) {
        return failures;
    }
    for (SideOutput const& reader : run.readers) {
        std::vector<Late> const late = lateWakes(c, put, reader);
        if (late.empty()) {
            continue;
        }
        auto const worst = std::max_element(
            late.begin(), late.end(), [](Late const& a, Late const& b) { return a.by < b.by; });
        if (late.size() < kFewestLate && worst->by <= readerDwellFarBoundUs()) {
            continue;
        }
        std::ostringstream t;
        t << reader.name << ": woke " << late.size() << " times more than "
          << readerDwellBoundUs() / 1000 << " ms after a sample was due in its engine while it"
          << " waited (sample " << worst->number << " " << worst->by / 1000
          << " ms late; due once its write returned and the road ahead of it crossed at a"
          << " quarter of the measured rates)";
        failures.push_back(t.str());
    }
    return failures;
}

}  // namespace delivery
