// The pack() and unpack() tessgen writes, on two keyless topics of the broad test model: a
// fixed one (KeylessFixed: structures, arrays of primitives, of structures and of bit sets,
// read inline) and a variable one (Containers: sequences, strings, maps, arrays of strings),
// and the write path of the example model's keyed Reading (lenPacked() then pack), its unpack
// and its keyHash(), each against a memcpy of the same number of bytes in the same run. The
// ratios of the medians to the copy are printed after the runs:
//   bench_generated_pack --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "Broad.model.h"
#include "Sensors.h"

namespace {

ModelTOPICS::KeylessFixed fixedSample() {
    ModelTOPICS::KeylessFixed t;
    t.m_pair.m_x = 1;
    t.m_inner.m_grid[1][2] = 2.5;
    t.m_inner.m_truth[0][1] = true;
    t.m_point.m_y = -1.0;
    return t;
}

ModelTOPICS::Containers variableSample() {
    ModelTOPICS::Containers t;
    for (int i = 0; i < 100; ++i) {
        t.m_ints.push_back(i);
        t.m_longs.push_back(i * 1000003LL);
        t.m_huges.push_back(i * 0.5L);
    }
    for (int i = 0; i < 20; ++i) {
        Shapes::Point p;
        p.m_x = i;
        p.m_y = -i;
        t.m_points.push_back(p);
        t.m_strings.push_back("string " + std::to_string(i));
        t.m_intToText[i] = "text " + std::to_string(i);
        t.m_byText["key " + std::to_string(i)] = p;
    }
    t.m_textRow = {"a", "bb", "ccc", "dddd"};
    t.m_choiceAA.count(3);
    t.m_sequences.m_choice.count(4);
    return t;
}

Sensors::Reading readingSample() {
    Sensors::Reading r;
    r.m_id = 17;
    r.m_source = "boiler-room/sensor-17";
    r.m_status = Common::Status::OK;
    r.m_value.celsius(21.5f);
    for (int i = 0; i < 16; ++i) {
        r.m_history.push_back(20.0 + i * 0.125);
    }
    r.m_label = "temperature";
    return r;
}

template <class Topic>
unsigned packedLength(const Topic& value) {
    std::vector<uint8_t> buffer(1 << 20);
    return value.pack(buffer.data(), static_cast<unsigned>(buffer.size()));
}

// Every run packs and copies into one destination, and the fixed topic, the copy's source and
// the sample unpack reads into sit at set distances from it: where the heap or the stack
// happened to put a buffer or a sample (across a page boundary, or off a cache line) moved a
// ratio by 2x from one build to the next. The argument is the destination's offset from a
// cache line: 0, or 16, as most heap buffers lie (16-byte aligned; a writer packs into one),
// where the copy's wide stores split across lines.
constexpr std::size_t kPage = 4096;
struct Arena {
    uint8_t* base = static_cast<uint8_t*>(std::aligned_alloc(kPage, 8 * kPage));
    uint8_t* to(const benchmark::State& state) const { return base + state.range(0); }
    uint8_t* from() const { return base + 3 * kPage + 1024; }
    uint8_t* sample() const { return base + 5 * kPage + 2048; }
    uint8_t* object() const { return base + 6 * kPage + 2048; }
};
const Arena kArena;

const ModelTOPICS::KeylessFixed& kFixed =
    *new (kArena.object()) ModelTOPICS::KeylessFixed(fixedSample());
const ModelTOPICS::Containers kVariable = variableSample();
const unsigned kFixedBytes = packedLength(kFixed);
const unsigned kVariableBytes = packedLength(kVariable);
const Sensors::Reading kReading = readingSample();
const unsigned kReadingBytes = packedLength(kReading);

void copy(benchmark::State& state, unsigned bytes) {
    uint8_t* const to = kArena.to(state);
    std::memset(kArena.from(), 1, bytes);
    for (auto _ : state) {
        std::memcpy(to, kArena.from(), bytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

template <class Topic>
void pack(benchmark::State& state, const Topic& value, unsigned bytes) {
    uint8_t* const to = kArena.to(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(value.pack(to, bytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Reads the packed bytes where pack wrote them into a sample at its set place.
template <class Topic>
void unpack(benchmark::State& state, const Topic& value, unsigned bytes) {
    uint8_t* const from = kArena.to(state);
    value.pack(from, bytes);
    static_assert(sizeof(Topic) <= kPage, "the sample fits its place in the arena");
    Topic& out = *new (kArena.sample()) Topic;
    for (auto _ : state) {
        benchmark::DoNotOptimize(out.unpack(from, bytes));
        benchmark::ClobberMemory();
    }
    out.~Topic();
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_FixedMemcpy(benchmark::State& state) {
    copy(state, kFixedBytes);
}
void BM_FixedPack(benchmark::State& state) {
    pack(state, kFixed, kFixedBytes);
}
void BM_FixedUnpack(benchmark::State& state) {
    unpack(state, kFixed, kFixedBytes);
}
void BM_VariableMemcpy(benchmark::State& state) {
    copy(state, kVariableBytes);
}
void BM_VariablePack(benchmark::State& state) {
    pack(state, kVariable, kVariableBytes);
}
void BM_VariableUnpack(benchmark::State& state) {
    unpack(state, kVariable, kVariableBytes);
}

void BM_ReadingMemcpy(benchmark::State& state) {
    copy(state, kReadingBytes);
}
// What a writer does per sample: ask the length, then pack into a buffer of that size.
void BM_ReadingWrite(benchmark::State& state) {
    uint8_t* const to = kArena.to(state);
    for (auto _ : state) {
        const unsigned length = kReading.lenPacked();
        benchmark::DoNotOptimize(kReading.pack(to, length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kReadingBytes);
}
void BM_ReadingUnpack(benchmark::State& state) {
    unpack(state, kReading, kReadingBytes);
}
void BM_ReadingKeyHash(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kReading.keyHash());
    }
}

BENCHMARK(BM_FixedMemcpy)->Arg(0)->Arg(16);
BENCHMARK(BM_FixedPack)->Arg(0)->Arg(16);
BENCHMARK(BM_FixedUnpack)->Arg(0)->Arg(16);
BENCHMARK(BM_VariableMemcpy)->Arg(0)->Arg(16);
BENCHMARK(BM_VariablePack)->Arg(0)->Arg(16);
BENCHMARK(BM_VariableUnpack)->Arg(0)->Arg(16);
BENCHMARK(BM_ReadingMemcpy)->Arg(0)->Arg(16);
BENCHMARK(BM_ReadingWrite)->Arg(0)->Arg(16);
BENCHMARK(BM_ReadingUnpack)->Arg(0)->Arg(16);
BENCHMARK(BM_ReadingKeyHash)->Arg(0)->Arg(16);

// Keeps the time per iteration of every run so that main can print the ratios of the medians
// (run with --benchmark_repetitions and --benchmark_enable_random_interleaving: single runs on
// a shared host spread by 2x).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* what, const char* baseline, const char* offset) const {
        const double a = median(std::string(what) + offset);
        const double b = median(std::string(baseline) + offset);
        if (a > 0 && b > 0) {
            std::printf("%-18s %6.2f x %s\n", what, a / b, baseline);
        }
    }

private:
    double median(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end()) {
            return 0;
        }
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* offset : {"/0", "/16"}) {
        std::printf("\nDestination at line offset %s; fixed topic %u bytes, variable %u bytes:\n",
                    offset + 1, kFixedBytes, kVariableBytes);
        reporter.printRatio("BM_FixedPack", "BM_FixedMemcpy", offset);
        reporter.printRatio("BM_FixedUnpack", "BM_FixedMemcpy", offset);
        reporter.printRatio("BM_VariablePack", "BM_VariableMemcpy", offset);
        reporter.printRatio("BM_VariableUnpack", "BM_VariableMemcpy", offset);
        std::printf("Reading %u bytes:\n", kReadingBytes);
        reporter.printRatio("BM_ReadingWrite", "BM_ReadingMemcpy", offset);
        reporter.printRatio("BM_ReadingUnpack", "BM_ReadingMemcpy", offset);
        reporter.printRatio("BM_ReadingKeyHash", "BM_ReadingMemcpy", offset);
    }
    benchmark::Shutdown();
    return 0;
}
