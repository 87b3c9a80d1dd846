// A process that makes and deletes one participant at a time, as a long-running application
// that reconnects does: each round makes a participant, a topic, a publisher and a reliable
// writer, writes 100 samples, waits for their acknowledgement and lets everything go out of
// scope. Resident size and heap in use after the first 100 rounds and after all 1 000 (the
// counters, in KiB, and their ratio): a deleted participant that is not given back shows as a
// ratio far above 1. Run inside tools/isolate:
//
//   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/build/bench/bench_api_participant_churn
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>

#include "ApiBenchProcess.h"
#include "RoundTrip_DCPS.hpp"

namespace {

using namespace apibench;

constexpr int kRounds = 1000;
constexpr int kFirst = 100;
constexpr uint32_t kSamples = 100;

uint64_t heapInUseKiB() {
    return mallinfo2().uordblks / 1024;
}

void oneRound() {
    dds::domain::DomainParticipant participant(0);
    dds::topic::Topic<RoundTrip::Echo> topic(participant, "Churn");
    dds::pub::Publisher publisher(participant);
    dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, reliableKeepAll(publisher));
    RoundTrip::Echo sample = echoOfSize(64);
    for (uint32_t n = 0; n < kSamples; ++n) {
        sample.number(n);
        writer.write(sample);
    }
    writer.wait_for_acknowledgments(dds::core::Duration(10, 0));
}

void BM_ParticipantChurn(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t rssFirst = 0;
        uint64_t heapFirst = 0;
        for (int round = 1; round <= kRounds; ++round) {
            oneRound();
            if (round == kFirst) {
                rssFirst = statusKiB("VmRSS:");
                heapFirst = heapInUseKiB();
            }
        }
        uint64_t const rssLast = statusKiB("VmRSS:");
        uint64_t const heapLast = heapInUseKiB();
        state.counters["rss_100_KiB"] = static_cast<double>(rssFirst);
        state.counters["rss_1000_KiB"] = static_cast<double>(rssLast);
        state.counters["rss_ratio"] = static_cast<double>(rssLast) / static_cast<double>(rssFirst);
        state.counters["heap_100_KiB"] = static_cast<double>(heapFirst);
        state.counters["heap_1000_KiB"] = static_cast<double>(heapLast);
        state.counters["heap_ratio"] =
            static_cast<double>(heapLast) / static_cast<double>(heapFirst);
        std::printf(
            "resident after %d rounds: %llu KiB, after %d: %llu KiB (%.2fx); heap in use "
            "%llu KiB, %llu KiB (%.2fx); load %s\n",
            kFirst, static_cast<unsigned long long>(rssFirst), kRounds,
            static_cast<unsigned long long>(rssLast),
            static_cast<double>(rssLast) / static_cast<double>(rssFirst),
            static_cast<unsigned long long>(heapFirst), static_cast<unsigned long long>(heapLast),
            static_cast<double>(heapLast) / static_cast<double>(heapFirst), loadLine().c_str());
    }
}

BENCHMARK(BM_ParticipantChurn)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
