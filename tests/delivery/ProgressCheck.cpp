#include "ProgressCheck.h"

#include <algorithm>
#include <sstream>

#include "common/Sanitizers.h"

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
// the last such drain the wait ended.
std::vector<long long> refills(SideOutput const& writer, SideOutput const& reader) {
    std::vector<long long> drains;  // when each burst's take returned
    eachLine(reader, "burst", [&](std::istringstream& in) {
        long long woke = 0;
        long long took = 0;
        in >> woke >> took;
        drains.push_back(took);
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

}  // namespace

long long refillBoundUs() {
    // The reader's own answer wakes the writer within a few milliseconds (medians of 0.8 to
    // 3.3 ms on two cores shared with four busy threads); waiting for the writer's next HEARTBEAT
    // instead gave medians of 12 to 43 ms, which a bound of 20 ms let through half the time.
    return 10000 * (vexatest::UNDER_SANITIZER ? 4 : 1);
}

std::vector<std::string> checkProgress(Case const& c, CaseOutput const& run) {
    std::vector<std::string> failures;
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
