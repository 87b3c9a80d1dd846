// The delivery check: writer and reader processes of the dds:: API over the real engine (and
// vexads where the case is TRANSIENT) run through a schedule of cases drawn from seeds, and
// the delivery contract is checked after every case (see ContractCheck.h). Run it inside the
// isolation launcher:
//
//   tools/isolate $PWD/build/tests/delivery_check --seeds 1,2,3 --cases 10
//   tools/isolate $PWD/build/tests/delivery_check --minutes 60 --cores 2 --busy 2
//   tools/isolate $PWD/build/tests/delivery_check --seed 1234 --case 17     # one case again
//
// --skip a,b / --only a,b: families left out / the only ones run (--list-families names
// them); --cores N pins everything to N cores, --busy N adds N busy threads on them;
// --slow-start MS has each writer and reader process wait that long before it starts, as
// processes under a sanitizer start several times slower; --take-kbps N has the reader take
// no faster than N kB/s, as one starved on a loaded host; --verbose prints every line the
// processes printed; --describe prints the cases without running them; --keep DIR copies the
// working directory of each failed case (the sides' logs, stacks of hung ones) into DIR, which
// the isolation launcher does not remove as it does its own; --host-datagram BYTES tries the
// cases across hosts with that TRANSPORT.MAX_TR_DATA_SIZE instead of the shipped one.
// The exit status is 0 when every case kept the contract.
//
// The check's self-test: --misbehave MODE (drop, repeat, swap, corrupt, ack-early, lost-over,
// lost-under, hang, stale, doze, crawl; Misbehaviour.h) has the side processes misbehave as a
// faulty system would, and the exit status is then 0 only when every case run failed, each by
// the rule that catches that misbehaviour.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CaseRun.h"
#include "ContractCheck.h"
#include "DeliveryCase.h"
#include "DeliverySides.h"
#include "HostPlacement.h"
#include "Misbehaviour.h"
#include "RoadRate.h"

namespace {

using namespace delivery;
using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<uint64_t> seeds;
    long long onlyCase = -1;
    uint32_t cases = 10;
    double minutes = 0;
    std::set<std::string> skip;
    std::set<std::string> only;
    int cores = 0;
    int busy = 0;
    int64_t slowStartMs = 0;
    int64_t takeKBps = 0;
    bool verbose = false;
    bool describe = false;
    std::string keep;
    std::string side;
    std::string misbehave;
    std::string hostDatagram;
    std::string road;  // a side's: the rates the driver measured (roadRateWords)
    Misbehaviour mode = Misbehaviour::NONE;
};

std::vector<std::string> split(std::string const& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

// A whole number and nothing after it; stoull alone would take "1-8" as 1.
uint64_t number(std::string const& text) {
    size_t used = 0;
    uint64_t const n = std::stoull(text, &used);
    if (used != text.size()) {
        throw std::invalid_argument(text);
    }
    return n;
}

// "S" or "A-B", both ends included.
void appendSeeds(std::string const& item, std::vector<uint64_t>& seeds) {
    size_t const dash = item.find('-', 1);
    if (dash == std::string::npos) {
        seeds.push_back(number(item));
        return;
    }
    uint64_t const first = number(item.substr(0, dash));
    uint64_t const last = number(item.substr(dash + 1));
    if (last < first || last - first > 100000) {
        throw std::invalid_argument(item);
    }
    for (uint64_t s = first; s <= last; ++s) {
        seeds.push_back(s);
    }
}

int usage(char const* why) {
    std::fprintf(
        stderr,
        "%s\nusage: delivery_check [--seed S | --seeds S,A-B,...] [--case K | --cases N]\n"
        "         [--minutes M] [--skip F,...] [--only F,...] [--cores N] [--busy N]\n"
        "         [--slow-start MS] [--take-kbps N] [--verbose] [--describe] [--keep DIR]\n"
        "         [--list-families] [--host-datagram BYTES]\n"
        "         [--misbehave drop|repeat|swap|corrupt|ack-early|lost-over|lost-under|\n"
        "                      hang|stale|doze|crawl]\n",
        why);
    return 2;
}

bool knownFamilies(std::set<std::string> const& names) {
    for (std::string const& n : names) {
        bool found = false;
        for (std::string const& f : families()) {
            found = found || f == n;
        }
        if (!found) {
            std::fprintf(stderr, "no family named %s\n", n.c_str());
            return false;
        }
    }
    return true;
}

// Pins this process (and so every process it starts) to its first `cores` allowed cores.
bool pinTo(int cores) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return false;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return taken == cores && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

// Threads that keep the pinned cores busy while the cases run.
class BusyLoops {
public:
    explicit BusyLoops(int n) {
        for (int i = 0; i < n; ++i) {
            m_threads.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (m_running.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~BusyLoops() {
        m_running = false;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }

private:
    std::atomic<bool> m_running{true};
    std::vector<std::thread> m_threads;
};

std::string repeatCommand(char const* self, Options const& o, Case const& c) {
    std::ostringstream s;
    s << "tools/isolate " << self << " --seed " << c.seed << " --case " << c.index;
    if (o.cores > 0) {
        s << " --cores " << o.cores;
    }
    if (o.busy > 0) {
        s << " --busy " << o.busy;
    }
    if (o.slowStartMs > 0) {
        s << " --slow-start " << o.slowStartMs;
    }
    if (o.takeKBps > 0) {
        s << " --take-kbps " << o.takeKBps;
    }
    if (!o.misbehave.empty()) {
        s << " --misbehave " << o.misbehave;
    }
    if (!o.hostDatagram.empty()) {
        s << " --host-datagram " << o.hostDatagram;
    }
    return s.str();
}

void printLines(SideOutput const& side, std::vector<std::string> const& lines, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        std::printf("    %s| %s\n", side.name.c_str(), lines[i].c_str());
    }
}

// The sides still running past the case's time: each one's last lines and its threads.
void printHung(CaseOutput const& run) {
    if (!run.pastTime) {
        return;
    }
    std::vector<SideOutput const*> sides{&run.writer};
    for (SideOutput const& r : run.readers) {
        sides.push_back(&r);
    }
    for (SideOutput const* side : sides) {
        if (side->stacks.empty()) {
            continue;
        }
        size_t const tail = 20;
        size_t const from = side->lines.size() > tail ? side->lines.size() - tail : 0;
        std::printf("  %s, its last %zu lines and its threads when it was killed:\n",
                    side->name.c_str(), side->lines.size() - from);
        printLines(*side, side->lines, from);
        printLines(*side, side->stacks);
    }
}

// Whether the run may draw a case across hosts, which needs the launcher's bridge.
bool mayRunAcrossHosts(Options const& o) {
    if (o.onlyCase >= 0 && !o.seeds.empty()) {
        for (uint64_t seed : o.seeds) {
            if (drawCase(seed, static_cast<uint32_t>(o.onlyCase)).acrossHosts) {
                return true;
            }
        }
        return false;
    }
    std::string const across = "across-hosts";
    return o.skip.count(across) == 0 && (o.only.empty() || o.only.count(across) == 1);
}

// Starts this run again inside a launcher of its own that adds the hosts on a bridge, so that
// every command line (and the repeat command a failure prints) stays as on loopback.
void reenterWithHosts(int argc, char** argv) {
    std::string const hosts = std::to_string(HOSTS_ACROSS);
    std::vector<char*> args = {const_cast<char*>(ISOLATE_PATH), const_cast<char*>("--hosts"),
                               const_cast<char*>(hosts.c_str()),
                               const_cast<char*>("/proc/self/exe")};
    char exe[4096];
    ssize_t const n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        args.back() = exe;
    }
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(ISOLATE_PATH, args.data());
    std::fprintf(stderr, "delivery_check: cannot start %s: %s\n", ISOLATE_PATH,
                 std::strerror(errno));
    ::_exit(2);
}

// Runs one case and says how it went; false when it broke the contract (or, misbehaving,
// when it was not caught by the rule for the misbehaviour).
bool runOne(Options const& o, RunSettings const& settings, char const* self, Case const& c) {
    std::printf("case %llu/%u %s ...", static_cast<unsigned long long>(c.seed), c.index,
                c.family.c_str());
    std::fflush(stdout);
    CaseOutput const run = runCase(c, settings);
    std::vector<std::string> const failures = checkContract(c, run);
    if (o.verbose) {
        printLines(run.writer, run.writer.lines);
        for (SideOutput const& r : run.readers) {
            printLines(r, r.lines);
        }
        for (SideOutput const& s : run.services) {
            printLines(s, s.lines);
        }
    }
    if (o.mode != Misbehaviour::NONE) {
        bool caught = false;
        for (std::string const& f : failures) {
            caught = caught || f.find(caughtBy(o.mode)) != std::string::npos;
        }
        std::printf(" %s (%.1f s)\n", caught ? "caught" : "NOT CAUGHT",
                    static_cast<double>(run.elapsedMs) / 1000);
        removeCaseDir(run);
        for (std::string const& f : failures) {
            std::printf("  - %s\n", f.c_str());
        }
        printHung(run);
        if (!caught) {
            std::printf("  seed %llu case %u: %s\n  repeat: %s\n",
                        static_cast<unsigned long long>(c.seed), c.index, c.describe().c_str(),
                        repeatCommand(self, o, c).c_str());
        }
        std::fflush(stdout);
        return caught;
    }
    // The time it may take beside it: how close the slowest sound cases come to it.
    std::printf(" %s (%.1f s of %.1f)\n", failures.empty() ? "ok" : "FAILED",
                static_cast<double>(run.elapsedMs) / 1000, static_cast<double>(run.stallMs) / 1000);
    if (!failures.empty()) {
        std::printf("  seed %llu case %u: %s\n", static_cast<unsigned long long>(c.seed), c.index,
                    c.describe().c_str());
        for (std::string const& f : failures) {
            std::printf("  - %s\n", f.c_str());
        }
        std::printf("  repeat: %s\n", repeatCommand(self, o, c).c_str());
        printHung(run);
        // A failure seen once in thousands of cases may not come again: its sides' logs stay.
        if (!o.keep.empty()) {
            std::printf("  kept: %s\n", keepCaseDir(run, o.keep).c_str());
        }
    }
    removeCaseDir(run);
    std::fflush(stdout);
    return failures.empty();
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        bool const hasValue = i + 1 < argc;
        std::string const value = hasValue ? argv[i + 1] : "";
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--describe") {
            o.describe = true;
            continue;
        }
        if (!hasValue) {
            return false;
        }
        ++i;
        if (a == "--side") {
            o.side = value;
        } else if (a == "--seed") {
            o.seeds = {number(value)};
        } else if (a == "--seeds") {
            o.seeds.clear();
            for (std::string const& s : split(value)) {
                appendSeeds(s, o.seeds);
            }
        } else if (a == "--case") {
            o.onlyCase = std::stoll(value);
        } else if (a == "--cases") {
            o.cases = static_cast<uint32_t>(std::stoul(value));
        } else if (a == "--minutes") {
            o.minutes = std::stod(value);
        } else if (a == "--skip") {
            for (std::string const& f : split(value)) {
                o.skip.insert(f);
            }
        } else if (a == "--only") {
            for (std::string const& f : split(value)) {
                o.only.insert(f);
            }
        } else if (a == "--keep") {
            o.keep = value;
        } else if (a == "--cores") {
            o.cores = std::stoi(value);
        } else if (a == "--busy") {
            o.busy = std::stoi(value);
        } else if (a == "--slow-start") {
            o.slowStartMs = static_cast<int64_t>(number(value));
        } else if (a == "--host-datagram") {
            o.hostDatagram = std::to_string(number(value));
        } else if (a == "--take-kbps") {
            o.takeKBps = static_cast<int64_t>(number(value));
        } else if (a == "--road") {
            o.road = value;
        } else if (a == "--misbehave") {
            o.misbehave = value;
            if (!misbehaviourNamed(value, o.mode)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// The library looks for its texts as it loads, before main runs: without VEXA_HOME even
// --list-families printed a resource error first. The executable's preinit functions run before
// any shared library's initialisers, the C library's included (so only the environment they are
// handed can be read): the program starts again at once with the build's tree named in it.
void presetVexaHome(int, char** argv, char** envp) {
    char** e = envp;
    for (; *e != nullptr; ++e) {
        if (std::strncmp(*e, "VEXA_HOME=", 10) == 0) {
            return;
        }
    }
    std::vector<char*> env(envp, e);
    static char home[] = "VEXA_HOME=" VEXA_STAGE_DIR;
    env.push_back(home);
    env.push_back(nullptr);
    ::execve("/proc/self/exe", argv, env.data());
}
__attribute__((section(".preinit_array"),
               used)) void (*const presetVexaHomeEntry)(int, char**, char**) = presetVexaHome;

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-families") == 0) {
            for (std::string const& f : families()) {
                std::printf("%s\n", f.c_str());
            }
            return 0;
        }
    }
    try {
        if (!parse(argc, argv, o)) {
            return usage("bad arguments");
        }
    } catch (std::exception const&) {
        return usage("bad number");
    }
    if (!o.side.empty()) {
        if (o.seeds.size() != 1 || o.onlyCase < 0) {
            return usage("a side needs --seed and --case");
        }
        if (!o.road.empty() && !adoptRoadRate(o.road)) {
            return usage("bad --road");
        }
        Case const c = drawCase(o.seeds[0], static_cast<uint32_t>(o.onlyCase));
        std::this_thread::sleep_for(std::chrono::milliseconds(o.slowStartMs));
        return o.side == "writer" ? runWriter(c, o.mode) : runReader(c, o.mode, o.takeKBps);
    }
    if (::getenv("VEXA_ISOLATED") == nullptr && !o.describe) {
        std::fprintf(stderr, "delivery_check: run it inside tools/isolate\n");
        return 2;
    }
    if (!knownFamilies(o.skip) || !knownFamilies(o.only)) {
        return 2;
    }
    if (!o.describe && !hostsAvailable() && mayRunAcrossHosts(o)) {
        reenterWithHosts(argc, argv);
    }
    if (o.cores > 0 && !pinTo(o.cores)) {
        std::fprintf(stderr, "delivery_check: cannot pin to %d cores\n", o.cores);
        return 2;
    }
    bool const timed = o.minutes > 0;
    if (o.seeds.empty()) {
        o.seeds = {timed ? static_cast<uint64_t>(::time(nullptr)) : 1};
    }
    RunSettings settings;
    settings.self = "/proc/self/exe";
    char exe[4096];
    ssize_t const n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        settings.self.assign(exe, static_cast<size_t>(n));
    }
    settings.vexads = VEXADS_PATH;
    settings.shim = SEND_LOSS_SHIM_PATH;
    settings.slowStartMs = o.slowStartMs;
    settings.takeKBps = o.takeKBps;
    settings.misbehave = o.mode != Misbehaviour::NONE ? o.misbehave : "";
    settings.hostDatagram = o.hostDatagram;
    BusyLoops busy(o.busy);
    if (!o.describe) {
        // Under the run's own pinning and busy threads, so a busy host's rate is the one judged.
        std::string why;
        if (!measureRoadRate(settings, why)) {
            std::fprintf(stderr, "delivery_check: %s\n", why.c_str());
            return 1;
        }
        std::printf("road: %.0f MB/s, %.0f samples/s\n", roadRate().bytesPerSecond / 1e6,
                    roadRate().samplesPerSecond);
        settings.road = roadRateWords();
        std::fflush(stdout);
    }

    auto const end =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(o.minutes * 60000));
    int ran = 0;
    int failed = 0;
    int skipped = 0;
    std::set<std::string> failedFamilies;
    for (size_t s = 0;; ++s) {
        if (s >= o.seeds.size()) {
            if (!timed || Clock::now() >= end) {
                break;
            }
            o.seeds.push_back(o.seeds.back() + 1);  // an hour goes on to the next seeds
        }
        uint64_t const seed = o.seeds[s];
        uint32_t const first = o.onlyCase >= 0 ? static_cast<uint32_t>(o.onlyCase) : 0;
        uint32_t const last = o.onlyCase >= 0 ? first + 1 : o.cases;
        for (uint32_t k = first; k < last; ++k) {
            if (timed && Clock::now() >= end) {
                break;
            }
            Case const c = drawCase(seed, k);
            bool const wanted =
                o.onlyCase >= 0 ||
                (o.skip.count(c.family) == 0 && (o.only.empty() || o.only.count(c.family) == 1));
            if (!wanted) {
                ++skipped;
                continue;
            }
            if (c.lossPercent > 0 && settings.shim.empty()) {
                ++skipped;
                continue;
            }
            if (o.describe) {
                std::printf("case %llu/%u %s\n", static_cast<unsigned long long>(seed), k,
                            c.describe().c_str());
                ++ran;
                continue;
            }
            ++ran;
            if (!runOne(o, settings, settings.self.c_str(), c)) {
                ++failed;
                failedFamilies.insert(c.family);
            }
        }
    }
    std::printf("%d cases, %d failed, %d skipped", ran, failed, skipped);
    for (std::string const& f : failedFamilies) {
        std::printf("%s%s", f == *failedFamilies.begin() ? "; failed families: " : ",", f.c_str());
    }
    std::printf("\n");
    return failed == 0 && ran > 0 ? 0 : 1;
}
