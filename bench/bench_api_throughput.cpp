// Throughput of one reliable KEEP_ALL writer process to one or four reader processes through
// the dds:: API over the real engine on loopback, in the shipped configuration (default
// resource limits): samples/s and MB/s from the first write to the last sample taken by the
// last reader (summed over the readers), and the readers' own rates (each from its first take to
// its last), every sample checked to arrive once and in order of its instance; one instance or
// 10 000 taken in turn (the sample limits raised to 10 000 in a dcps.cfg of the working
// directory, as an application would); the same under 10 % send loss (the tests' send shim,
// preloaded into both processes); CPU time per sample and waits per 1 000 samples of the writer
// and of the readers; the resident size of the processes when idle after matching and at the
// end. Run inside tools/isolate:
//
//   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/build/bench/bench_api_throughput
//
// VEXA_TPUT_SAMPLES sets the samples of a loss-free run (default 200000),
// VEXA_TPUT_LOSS_SAMPLES those of a run under loss (default 2000000: several seconds, so that
// the repairs of a few unlucky moments do not decide its rate).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ApiBenchProcess.h"
#include "RoundTrip_DCPS.hpp"

namespace {

using namespace apibench;

constexpr int kWaitSeconds = 30;
// A run that has not ended by then counts as failed (a stall, not a slow run).
constexpr int kRunSeconds = 300;

int64_t samplesOfRun(bool lossy) {
    char const* v = std::getenv(lossy ? "VEXA_TPUT_LOSS_SAMPLES" : "VEXA_TPUT_SAMPLES");
    long long const n = v != nullptr ? std::strtoll(v, nullptr, 10) : 0;
    return n > 0 ? n : lossy ? 2000000 : 200000;
}

// What a child process reports to the parent on its pipe when it ends.
struct Report {
    int64_t firstNs = 0;     // writer: before its first write; reader: its first take
    int64_t lastNs = 0;      // reader: when it took the last sample; writer: acknowledged
    int64_t afterFirst = 0;  // reader: samples taken after its first take
    int64_t idleKiB = 0;     // once matched, before the first sample
    int64_t endKiB = 0;
    int64_t faults = 0;    // reader: samples out of order, twice, or missing
    int64_t timeouts = 0;  // writer: writes that timed out (and were written again)
    int64_t cpuUs = 0;     // user and system time from the first write (take) on
    int64_t waits = 0;     // times a thread gave up the CPU to wait, from there on
    int64_t takes = 0;     // reader: takes that found samples
};

struct Usage {
    int64_t cpuUs = 0;
    int64_t waits = 0;
};

Usage usageNow() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return {(static_cast<int64_t>(use.ru_utime.tv_sec) + use.ru_stime.tv_sec) * 1000000 +
                use.ru_utime.tv_usec + use.ru_stime.tv_usec,
            use.ru_nvcsw};
}

void addUsageSince(Report& report, Usage const& start) {
    Usage const end = usageNow();
    report.cpuUs = end.cpuUs - start.cpuUs;
    report.waits = end.waits - start.waits;
}

// More than the shipped 1 024 live instances need the writer's and reader's sample limits
// raised; an application does it in the dcps.cfg of its working directory, which replaces the
// installed one whole, so this is the installed one with those two lines changed.
constexpr uint32_t kShippedInstances = 1024;

bool writeLocalConfig() {
    // Never replace one the user keeps there (outside the launcher's fresh directory).
    if (std::ifstream("dcps.cfg")) {
        std::fprintf(stderr, "./dcps.cfg is there already; run inside tools/isolate\n");
        return false;
    }
    char const* home = std::getenv("VEXA_HOME");
    std::ifstream in(std::string(home != nullptr ? home : ".") + "/conf/dcps.cfg");
    std::ofstream out("dcps.cfg");
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        if (line.rfind("DCPS.MAX_SAMPLES_PER_DW_LIMIT", 0) == 0 ||
            line.rfind("DCPS.MAX_SAMPLES_PER_DR_LIMIT", 0) == 0) {
            line = line.substr(0, line.find('=')) + "= 10000";
            found = true;
        }
        out << line << '\n';
    }
    return found && static_cast<bool>(out);
}

dds::pub::qos::DataWriterQos writerQos(dds::pub::Publisher& publisher) {
    return reliableKeepAll(publisher);
}

dds::sub::qos::DataReaderQos readerQos(dds::sub::Subscriber& subscriber) {
    return reliableReader(subscriber,
                          dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
}

// ---- the two processes -------------------------------------------------------------------

int runWriter(int fd, size_t size, int64_t count, int readers, uint32_t instances,
              uint32_t domain) {
    Report report;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Throughput");
        dds::pub::Publisher publisher(participant);
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, writerQos(publisher));
        waitForReaders(writer, readers, kWaitSeconds);
        RoundTrip::Echo echo = echoOfSize(size);
        report.idleKiB = static_cast<int64_t>(statusKiB("VmRSS:"));
        Usage const start = usageNow();
        report.firstNs = nowNs();
        for (int64_t i = 0; i < count; ++i) {
            echo.id(static_cast<uint32_t>(i % instances));
            echo.number(static_cast<uint32_t>(i));
            for (;;) {
                try {
                    writer.write(echo);
                    break;
                } catch (dds::core::TimeoutError const&) {
                    ++report.timeouts;
                }
            }
        }
        writer.wait_for_acknowledgments(dds::core::Duration(kRunSeconds, 0));
        report.lastNs = nowNs();
        addUsageSince(report, start);
        report.endKiB = static_cast<int64_t>(statusKiB("VmRSS:"));
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        return 3;
    }
    writeAll(fd, &report, sizeof report);
    return 0;
}

int runReader(int fd, int64_t count, uint32_t instances, uint32_t domain) {
    Report report;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Throughput");
        dds::sub::Subscriber subscriber(participant);
        dds::sub::DataReader<RoundTrip::Echo> reader(subscriber, topic, readerQos(subscriber));
        dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::any());
        dds::core::cond::WaitSet waitset;
        waitset += arrived;
        // Each instance's next number: instance k gets k, k + instances, ...
        std::vector<int64_t> next(instances);
        for (uint32_t k = 0; k < instances; ++k) {
            next[k] = k;
        }
        int64_t taken = 0;
        bool idleTaken = false;
        Usage start;
        while (taken < count) {
            try {
                waitset.wait(dds::core::Duration(kWaitSeconds, 0));
            } catch (dds::core::TimeoutError const&) {
                std::fprintf(stderr, "reader: nothing within %d s after %lld samples\n",
                             kWaitSeconds, static_cast<long long>(taken));
                report.faults += count - taken;
                break;
            }
            if (!idleTaken) {
                report.idleKiB = static_cast<int64_t>(statusKiB("VmRSS:"));
                idleTaken = true;
            }
            int64_t found = 0;
            for (auto const& sample : reader.take()) {
                if (!sample.info().valid()) {
                    continue;
                }
                uint32_t const id = sample.data().id();
                int64_t const number = sample.data().number();
                if (id >= instances || number != next[id]) {
                    ++report.faults;  // out of order, twice or after a missing one
                }
                if (id < instances) {
                    next[id] = number + instances;
                }
                ++found;
            }
            if (found == 0) {
                continue;
            }
            taken += found;
            ++report.takes;
            report.lastNs = nowNs();
            if (report.firstNs == 0) {
                report.firstNs = report.lastNs;
                start = usageNow();
            } else {
                report.afterFirst += found;
            }
        }
        addUsageSince(report, start);
        report.endKiB = static_cast<int64_t>(statusKiB("VmRSS:"));
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "reader: %s\n", e.what());
        return 3;
    }
    writeAll(fd, &report, sizeof report);
    return 0;
}

// ---- the parent --------------------------------------------------------------------------

// What a pair runs: the sample's size, how many, to how many readers, over how many instances.
struct Case {
    size_t size = 0;
    int64_t count = 0;
    int readers = 1;
    uint32_t instances = 1;
    uint32_t domain = 0;
    bool lossy = false;
};

// Starts this program again as one side, with the send shim preloaded when `lossy`.
pid_t startSide(char const* role, int fd, Case const& c, int seed) {
    std::fflush(nullptr);
    pid_t const pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (c.lossy) {
        // Each side its own seed, so that they lose different datagrams.
        preloadSendLoss(SEND_LOSS_SHIM_PATH, std::to_string(seed));
    }
    std::string const args[] = {std::to_string(fd),          std::to_string(c.size),
                                std::to_string(c.count),     std::to_string(c.readers),
                                std::to_string(c.instances), std::to_string(c.domain)};
    ::execl("/proc/self/exe", "bench_api_throughput", "--side", role, args[0].c_str(),
            args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(), args[5].c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
}

// Waits for `pid` until the deadline, then ends it.
int reap(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return 128 + SIGKILL;
        }
        ::usleep(10000);
    }
}

struct Run {
    bool ok = false;
    Report writer;
    std::vector<Report> readers;
};

Run runSides(Case const& c) {
    Run run;
    run.readers.resize(static_cast<size_t>(c.readers));
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (int i = 0; i <= c.readers; ++i) {
        int p[2];
        if (::pipe(p) != 0) {
            return run;
        }
        // The readers first, then the writer, which waits for all of them.
        bool const writer = i == c.readers;
        pids.push_back(startSide(writer ? "writer" : "reader", p[1], c, writer ? 4242 : 777 + i));
        ::close(p[1]);
        fds.push_back(p[0]);
    }
    bool got = true;
    for (int i = 0; i <= c.readers; ++i) {
        Report& report = i == c.readers ? run.writer : run.readers[static_cast<size_t>(i)];
        got = readAll(fds[static_cast<size_t>(i)], &report, sizeof report) && got;
        ::close(fds[static_cast<size_t>(i)]);
    }
    auto const deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    int64_t faults = 0;
    bool exited = true;
    for (int i = 0; i <= c.readers; ++i) {
        int const rc = reap(pids[static_cast<size_t>(i)], deadline);
        if (rc != 0) {
            std::fprintf(stderr, "%s %d ended with %d\n", i == c.readers ? "writer" : "reader", i,
                         rc);
            exited = false;
        }
    }
    for (Report const& r : run.readers) {
        faults += r.faults;
    }
    run.ok = got && exited && faults == 0;
    if (!run.ok) {
        std::fprintf(stderr, "run failed: %lld faults\n", static_cast<long long>(faults));
    }
    return run;
}

Run runCase(Case const& c) {
    bool const localConfig = c.instances > kShippedInstances;
    if (localConfig && !writeLocalConfig()) {
        std::fprintf(stderr, "no ./dcps.cfg with 10 000 samples a side, so no %u instances\n",
                     c.instances);
        return Run{};
    }
    Run run = runSides(c);
    if (localConfig) {
        std::remove("dcps.cfg");
    }
    return run;
}

uint32_t nextDomain() {
    static uint32_t domain = 40;
    return domain++;
}

void BM_Throughput(benchmark::State& state) {
    Case c;
    c.size = static_cast<size_t>(state.range(0));
    c.lossy = state.range(1) != 0;
    c.readers = static_cast<int>(state.range(2));
    c.instances = static_cast<uint32_t>(state.range(3));
    c.count = samplesOfRun(c.lossy);
    if (c.lossy && SEND_LOSS_SHIM_PATH[0] == '\0') {
        state.SkipWithError("built without the send shim");
        return;
    }
    for (auto _ : state) {
        std::string const loadBefore = loadLine();
        double const load1Before = load1();
        c.domain = nextDomain();
        Run const run = runCase(c);
        if (!run.ok) {
            state.SkipWithError("the run failed");
            return;
        }
        // First write to the last take of the last reader; the readers' own rates summed.
        int64_t lastNs = 0;
        double ownRate = 0;
        Report all;
        for (Report const& r : run.readers) {
            lastNs = std::max(lastNs, r.lastNs);
            if (r.lastNs > r.firstNs) {  // else it took everything at once
                ownRate += static_cast<double>(r.afterFirst) /
                           (static_cast<double>(r.lastNs - r.firstNs) / 1e9);
            }
            all.cpuUs += r.cpuUs;
            all.waits += r.waits;
            all.takes += r.takes;
            all.idleKiB += r.idleKiB;
            all.endKiB += r.endKiB;
        }
        double const taken = static_cast<double>(c.count) * c.readers;
        double const seconds = static_cast<double>(lastNs - run.writer.firstNs) / 1e9;
        double const rate = taken / seconds;
        double const count = static_cast<double>(c.count);
        double const size = static_cast<double>(c.size);
        state.SetIterationTime(seconds);
        state.counters["samples_per_s"] = rate;
        state.counters["MB_per_s"] = rate * size / 1e6;
        state.counters["own_samples_per_s"] = ownRate;
        state.counters["writer_cpu_us"] = static_cast<double>(run.writer.cpuUs) / count;
        state.counters["readers_cpu_us"] = static_cast<double>(all.cpuUs) / taken;
        state.counters["write_timeouts"] = static_cast<double>(run.writer.timeouts);
        state.counters["writer_idle_KiB"] = static_cast<double>(run.writer.idleKiB);
        state.counters["writer_end_KiB"] = static_cast<double>(run.writer.endKiB);
        state.counters["readers_idle_KiB"] = static_cast<double>(all.idleKiB);
        state.counters["readers_end_KiB"] = static_cast<double>(all.endKiB);
        state.counters["load1"] = (load1Before + load1()) / 2;
        std::fprintf(
            stderr,
            "%zu B%s, %d reader(s), %u instance(s): %lld samples in %.3f s, %.0f "
            "samples/s, %.2f MB/s (first write to last take), own rate %.0f; CPU per "
            "sample writer %.2f us, readers %.2f us; waits per 1 000 samples writer "
            "%.1f, readers %.1f; %.1f samples a take; %lld write time-outs; KiB "
            "writer %lld -> %lld, readers %lld -> %lld; loadavg %s -> %s\n",
            c.size, c.lossy ? " (10 % loss)" : "", c.readers, c.instances,
            static_cast<long long>(c.count), seconds, rate, rate * size / 1e6, ownRate,
            static_cast<double>(run.writer.cpuUs) / count, static_cast<double>(all.cpuUs) / taken,
            1000 * static_cast<double>(run.writer.waits) / count,
            1000 * static_cast<double>(all.waits) / taken, taken / static_cast<double>(all.takes),
            static_cast<long long>(run.writer.timeouts), static_cast<long long>(run.writer.idleKiB),
            static_cast<long long>(run.writer.endKiB), static_cast<long long>(all.idleKiB),
            static_cast<long long>(all.endKiB), loadBefore.c_str(), loadLine().c_str());
    }
}
BENCHMARK(BM_Throughput)
    ->ArgNames({"bytes", "loss", "readers", "instances"})
    ->Args({64, 0, 1, 1})
    ->Args({1024, 0, 1, 1})
    ->Args({64, 0, 4, 1})
    ->Args({64, 0, 1, 10000})
    ->Args({64, 1, 1, 1})
    ->Args({1024, 1, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 9 && std::strcmp(argv[1], "--side") == 0) {
        int const fd = std::atoi(argv[3]);
        size_t const size = std::strtoull(argv[4], nullptr, 10);
        int64_t const count = std::strtoll(argv[5], nullptr, 10);
        int const readers = std::atoi(argv[6]);
        auto const instances = static_cast<uint32_t>(std::strtoul(argv[7], nullptr, 10));
        auto const domain = static_cast<uint32_t>(std::strtoul(argv[8], nullptr, 10));
        int const rc = std::strcmp(argv[2], "writer") == 0
                           ? runWriter(fd, size, count, readers, instances, domain)
                           : runReader(fd, count, instances, domain);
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
