#include "ProgressCheck.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

#include "common/Sanitizers.h"
#include "rtps/writer/StatefulWriter.h"

namespace delivery {

namespace {

// Lines of `side` that begin with `word`, the rest of each as a stream.
template <typename Each>
void eachLine(SideOutput const& side, char const* word, Each const& each) {
    std::string const w = std::string(word) + " ";
    for (std::string const& line : side.lines) {
        if (line.compare(0, w.size(), w) == 0) {
            std::istringstream in(line.substr(w.size()));
            each(in);
        }
    }
}

// For each write that waited for room across a drain of the reader's history: how long after
// the last such drain the wait ended. A burst drains the history when the loan of its take goes
// back, not when the take returns: the reader looks at every sample first, and 80 samples of
// 30 000 B kept it on loan for several milliseconds of a busy core.
std::vector<long long> refills(SideOutput const& writer, SideOutput const& reader) {
    std::vector<long long> drains;  // when each burst's loan went back
    eachLine(reader, "returned", [&](std::istringstream& in) {
        long long at = 0;
        in >> at;
        drains.push_back(at);
    });
    std::sort(drains.begin(), drains.end());
    std::vector<long long> gaps;
    eachLine(writer, "waited", [&](std::istringstream& in) {
        unsigned n = 0;
        long long from = 0;
        long long to = 0;
        in >> n >> from >> to;
        auto const after = std::upper_bound(drains.begin(), drains.end(), to);
        if (after != drains.begin() && *(after - 1) >= from) {
            gaps.push_back(to - *(after - 1));
        }
    });
    return gaps;
}

// Fewer refills than this say nothing about the road.
constexpr size_t kFewestRefills = 4;

// Whether the case says when a write had room: a write of number n has it once every reader
// has acknowledged n - max_samples, which a reliable KEEP_ALL reader does once it holds it
// (before its take) and the writer asks. Bytes must not bound the writer first, and nothing
// may keep a reader from answering: loss, a stopped process, another reader unseen (vexads,
// the unreachable one) or one that comes late.
bool roomKnown(Case const& c) {
    if (!c.writer.reliable || !c.writer.keepAll || c.writer.maxSamples <= 0 || !c.reader.reliable ||
        !c.reader.keepAll) {
        return false;
    }
    if (c.service || c.lateReader || c.fault != Fault::NONE || c.lossPercent > 0 || c.acrossHosts ||
        c.unreachedReader) {
        return false;
    }
    size_t largest = c.payload;
    for (size_t size : c.sizes) {
        largest = std::max(largest, size);
    }
    return uint64_t{static_cast<uint32_t>(c.writer.maxSamples)} * (largest + 1024) <
           RTPS::StatefulWriter::kAheadBytes;
}

// One write held that long is a thread a loaded host kept off its core (up to 80 ms on two
// cores shared with four busy threads); a wake-up slept through holds one write in every few
// dozen.
constexpr size_t kFewestDwells = 3;

// The writes that waited for room longer than the bound after their room was there: number,
// and how long after.
struct Dwell {
    uint32_t number;
    long long after;
};

std::vector<Dwell> roomDwells(Case const& c, SideOutput const& writer,
                              std::vector<SideOutput> const& readers) {
    // When the last reader had taken each number, and how many readers had.
    std::map<uint32_t, long long> allTook;
    std::map<uint32_t, size_t> tookBy;
    for (SideOutput const& reader : readers) {
        std::map<uint32_t, long long> own;
        eachLine(reader, "got", [&](std::istringstream& in) {
            uint32_t id = 0;
            uint32_t n = 0;
            long long at = 0;
            in >> id >> n >> at;
            own.emplace(n, at);
        });
        for (auto const& t : own) {
            long long& last = allTook.emplace(t.first, t.second).first->second;
            last = std::max(last, t.second);
            ++tookBy[t.first];
        }
    }
    auto const limit = static_cast<uint32_t>(c.writer.maxSamples);
    std::vector<Dwell> dwells;
    eachLine(writer, "waited", [&](std::istringstream& in) {
        uint32_t n = 0;
        long long from = 0;
        long long to = 0;
        in >> n >> from >> to;
        if (n < limit) {
            return;
        }
        uint32_t const freeing = n - limit;
        auto const took = allTook.find(freeing);
        if (took == allTook.end() || tookBy[freeing] != readers.size()) {
            return;
        }
        long long const after = to - std::max(from, took->second);
        if (after > roomDwellBoundUs()) {
            dwells.push_back({n, after});
        }
    });
    return dwells;
}

}  // namespace

long long refillBoundUs() {
    // The reader's own answer wakes the writer within a millisecond of the loan's return
    // (medians of 0.2 to 0.9 ms in 125 cases on two cores shared with two busy threads, any
    // sample size); waiting for the writer's next HEARTBEAT instead gave medians of 9.5 to 78 ms.
    return 5000 * (vexatest::UNDER_SANITIZER ? 4 : 1);
}

long long roomDwellBoundUs() {
    // A write whose room came while it waited ends a round of the wake road later: a few ms,
    // at most 23 ms in a run of the fixed seeds on two cores shared with two busy threads. One
    // that slept through it waits for the next acknowledgement or its slice's end (100 ms).
    return 50000 * (vexatest::UNDER_SANITIZER ? 4 : 1);
}

std::vector<std::string> checkProgress(Case const& c, CaseOutput const& run) {
    std::vector<std::string> failures;
    if (roomKnown(c) && !run.readers.empty()) {
        std::vector<Dwell> const dwells = roomDwells(c, run.writer, run.readers);
        if (dwells.size() >= kFewestDwells) {
            auto const worst =
                std::max_element(dwells.begin(), dwells.end(),
                                 [](Dwell const& a, Dwell const& b) { return a.after < b.after; });
            std::ostringstream t;
            t << "writer: " << dwells.size() << " writes waited for room more than "
              << roomDwellBoundUs() / 1000 << " ms after it was there (sample " << worst->number
              << " " << worst->after / 1000 << " ms after every reader had "
              << "taken sample " << worst->number - static_cast<uint32_t>(c.writer.maxSamples)
              << ")";
            failures.push_back(t.str());
        }
    }
    if (c.burstPauseMs == 0) {
        return failures;
    }
    for (SideOutput const& reader : run.readers) {
        std::vector<long long> gaps = refills(run.writer, reader);
        if (gaps.size() < kFewestRefills) {
            continue;
        }
        std::sort(gaps.begin(), gaps.end());
        long long const median = gaps[gaps.size() / 2];
        if (median > refillBoundUs()) {
            std::ostringstream t;
            t << "writer: waited for room while " << reader.name << " drained its history "
              << gaps.size() << " times, and found it a median " << median / 1000
              << " ms after the drain (from " << gaps.front() / 1000 << " to " << gaps.back() / 1000
              << " ms), more than the " << refillBoundUs() / 1000 << " ms the road needs";
            failures.push_back(t.str());
        }
    }
    return failures;
}

}  // namespace delivery
