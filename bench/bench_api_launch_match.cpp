// Launch-to-match: a writer process and a reader process of one topic are started together, and
// the time from their launch until both count the other as matched is taken, for a number of
// launches in a row (each on a domain of its own); printed are the median, the slowest, and how
// many took longer than 2 s. The same with 10 % of the datagrams each side sends lost (the tests'
// send shim, preloaded, each launch its own seeds). Run inside tools/isolate:
//
//   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/build/bench/bench_api_launch_match
//
// VEXA_LAUNCHES sets the launches of a run (default 50).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ApiBenchProcess.h"
#include "RoundTrip_DCPS.hpp"

namespace {

using namespace apibench;

// A launch that has not matched by then counts as failed.
constexpr int kMatchSeconds = 60;
constexpr int64_t kSlowNs = 2000000000;

int launchesOfRun() {
    char const* v = std::getenv("VEXA_LAUNCHES");
    long const n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<int>(n) : 50;
}

// ---- the two processes -------------------------------------------------------------------

// Reports when it matched (0 when it did not), then stays until the parent closes `hold`, so
// that the other side can still match with it.
int runSide(bool writerSide, int fd, int hold, uint32_t domain) {
    int64_t matchedNs = 0;
    int rc = 0;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "LaunchToMatch");
        if (writerSide) {
            dds::pub::Publisher publisher(participant);
            dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic,
                                                         reliableKeepAll(publisher));
            waitForReader(writer, kMatchSeconds);
            matchedNs = nowNs();
            writeAll(fd, &matchedNs, sizeof matchedNs);
            char c;
            while (::read(hold, &c, 1) > 0) {
            }
        } else {
            dds::sub::Subscriber subscriber(participant);
            dds::sub::DataReader<RoundTrip::Echo> reader(
                subscriber, topic,
                reliableReader(subscriber, dds::core::policy::History(
                                               dds::core::policy::HistoryKind::KEEP_ALL, 1)));
            waitForWriter(reader, kMatchSeconds);
            matchedNs = nowNs();
            writeAll(fd, &matchedNs, sizeof matchedNs);
            char c;
            while (::read(hold, &c, 1) > 0) {
            }
        }
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "%s: %s\n", writerSide ? "writer" : "reader", e.what());
        rc = 3;
    }
    return rc;
}

// ---- the parent --------------------------------------------------------------------------

// `others` are the parent's pipe ends the side must not keep open: a side that dies must end
// the parent's read, and the parent's close of `hold` must reach the side.
pid_t startSide(char const* role, int fd, int hold, uint32_t domain, bool lossy, int launch,
                std::vector<int> const& others) {
    std::fflush(nullptr);
    pid_t const pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    for (int other : others) {
        ::close(other);
    }
    if (lossy) {
        // Each side and each launch its own seed: every launch loses other datagrams.
        preloadSendLoss(SEND_LOSS_SHIM_PATH,
                        std::to_string((role[0] == 'w' ? 1000 : 5000) + launch));
    }
    std::string const args[] = {std::to_string(fd), std::to_string(hold), std::to_string(domain)};
    ::execl("/proc/self/exe", "bench_api_launch_match", "--side", role, args[0].c_str(),
            args[1].c_str(), args[2].c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Nanoseconds from launch until both sides matched; -1 when one did not.
int64_t launchOnce(uint32_t domain, bool lossy, int launch) {
    int w[2];
    int r[2];
    int hold[2];
    if (::pipe(w) != 0 || ::pipe(r) != 0 || ::pipe(hold) != 0) {
        return -1;
    }
    int64_t const launchedNs = nowNs();
    pid_t const reader =
        startSide("reader", r[1], hold[0], domain, lossy, launch, {w[0], w[1], r[0], hold[1]});
    pid_t const writer =
        startSide("writer", w[1], hold[0], domain, lossy, launch, {w[0], r[0], r[1], hold[1]});
    ::close(w[1]);
    ::close(r[1]);
    ::close(hold[0]);
    int64_t readerNs = 0;
    int64_t writerNs = 0;
    bool const matched =
        readAll(r[0], &readerNs, sizeof readerNs) && readAll(w[0], &writerNs, sizeof writerNs);
    ::close(hold[1]);
    ::close(w[0]);
    ::close(r[0]);
    reap(reader);
    reap(writer);
    return matched ? std::max(readerNs, writerNs) - launchedNs : -1;
}

void BM_LaunchToMatch(benchmark::State& state) {
    bool const lossy = state.range(0) != 0;
    if (lossy && SEND_LOSS_SHIM_PATH[0] == '\0') {
        state.SkipWithError("built without the send shim");
        return;
    }
    static uint32_t domain = 110;
    int const launches = launchesOfRun();
    for (auto _ : state) {
        double const loadBefore = load1();
        std::vector<int64_t> times;
        int failed = 0;
        for (int i = 0; i < launches; ++i) {
            int64_t const ns = launchOnce(domain, lossy, i);
            domain = domain >= 200 ? 110 : domain + 1;
            if (ns < 0) {
                ++failed;
            } else {
                times.push_back(ns);
            }
        }
        if (times.empty()) {
            state.SkipWithError("no launch matched");
            return;
        }
        std::sort(times.begin(), times.end());
        double const medianMs = static_cast<double>(times[times.size() / 2]) / 1e6;
        double const maxMs = static_cast<double>(times.back()) / 1e6;
        auto const slow =
            std::count_if(times.begin(), times.end(), [](int64_t t) { return t > kSlowNs; });
        state.SetIterationTime(medianMs / 1e3);
        state.counters["median_ms"] = medianMs;
        state.counters["max_ms"] = maxMs;
        state.counters["over_2s"] = static_cast<double>(slow);
        state.counters["failed"] = failed;
        state.counters["load1"] = (loadBefore + load1()) / 2;
        std::fprintf(stderr,
                     "launch-to-match%s: %d launches, median %.1f ms, max %.1f ms, %ld over 2 s, "
                     "%d failed; loadavg %s\n",
                     lossy ? " (10 % loss)" : "", launches, medianMs, maxMs, long(slow), failed,
                     loadLine().c_str());
    }
}
BENCHMARK(BM_LaunchToMatch)
    ->ArgNames({"loss"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--side") == 0) {
        int const fd = std::atoi(argv[3]);
        int const hold = std::atoi(argv[4]);
        uint32_t const domain = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
        int const rc = runSide(std::strcmp(argv[2], "writer") == 0, fd, hold, domain);
        std::fflush(nullptr);
        _exit(rc);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
