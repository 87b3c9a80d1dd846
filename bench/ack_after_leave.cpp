// A writer's acknowledgement wait after its reader took the sample and left: per launch a
// reliable writer process and a reader process start together on a domain of their own; the
// writer writes one sample once matched and waits up to 20 s for its acknowledgement, the
// reader takes it and exits. Counted are the waits that ended normally and those that ran to
// their time-out (with the writer's matched count then), and the slowest normal wait. Run it
// inside the isolation launcher, pinned to the cores it is to share with its busy loops:
//
//   VEXA_HOME=$PWD/build/stage tools/isolate taskset -c 2,3 $PWD/build/bench/ack_after_leave 1000 3
//
// The first argument is the launches (default 100), the second the busy loops started beside
// them on the same cores (default 0). Each launch runs in a directory of its own; with
// ACK_KEEP=DIR the directory (the sides' logs) of a launch whose wait did not end normally is
// copied there.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kMatchSeconds = 60;
constexpr int kAckSeconds = 20;

// What the writer reports back.
struct WriterReport {
    int32_t outcome = 0;       // kAcknowledged, kTimedOut, kNoMatch or kFailed
    int32_t matchedAtEnd = 0;  // current_count once the wait ended
    int64_t waitNs = 0;
};
constexpr int32_t kAcknowledged = 1;
constexpr int32_t kTimedOut = 2;
constexpr int32_t kNoMatch = 3;
constexpr int32_t kFailed = 4;

int runWriter(int fd, uint32_t domain) {
    WriterReport report;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "AckAfterLeave");
        dds::pub::Publisher publisher(participant);
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, reliableKeepAll(publisher));
        try {
            waitForReader(writer, kMatchSeconds);
        } catch (dds::core::TimeoutError const&) {
            report.outcome = kNoMatch;
            writeAll(fd, &report, sizeof report);
            return 0;
        }
        writer.write(echoOfSize(64));
        int64_t const started = nowNs();
        try {
            writer.wait_for_acknowledgments(dds::core::Duration(kAckSeconds, 0));
            report.outcome = kAcknowledged;
        } catch (dds::core::TimeoutError const&) {
            report.outcome = kTimedOut;
        }
        report.waitNs = nowNs() - started;
        report.matchedAtEnd = writer.publication_matched_status().current_count();
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        report.outcome = kFailed;
    }
    writeAll(fd, &report, sizeof report);
    return 0;
}

// Takes one sample and returns, its entities closed on the way out.
int runReader(uint32_t domain) {
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "AckAfterLeave");
        dds::sub::Subscriber subscriber(participant);
        dds::sub::DataReader<RoundTrip::Echo> reader(
            subscriber, topic,
            reliableReader(subscriber, dds::core::policy::History(
                                           dds::core::policy::HistoryKind::KEEP_ALL, 1)));
        dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::new_data());
        dds::core::cond::WaitSet waitset;
        waitset += arrived;
        for (;;) {
            waitset.wait(dds::core::Duration(kMatchSeconds, 0));
            for (auto const& sample : reader.take()) {
                if (sample.info().valid()) {
                    return 0;
                }
            }
        }
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "reader: %s\n", e.what());
        return 3;
    }
}

// `others`: the parent's pipe ends the side must not keep open, so that the parent's read
// ends when the writer dies.
pid_t startSide(char const* role, int fd, uint32_t domain, std::string const& dir,
                std::vector<int> const& others) {
    std::fflush(nullptr);
    pid_t const pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    for (int other : others) {
        ::close(other);
    }
    if (::chdir(dir.c_str()) != 0) {
        _exit(126);
    }
    std::string const args[] = {std::to_string(fd), std::to_string(domain)};
    ::execl("/proc/self/exe", "ack_after_leave", "--side", role, args[0].c_str(), args[1].c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
}

WriterReport launchOnce(uint32_t domain, std::string const& dir) {
    WriterReport report;
    report.outcome = kFailed;
    int w[2];
    if (::mkdir(dir.c_str(), 0755) != 0 || ::pipe(w) != 0) {
        return report;
    }
    pid_t const reader = startSide("reader", -1, domain, dir, {w[0], w[1]});
    pid_t const writer = startSide("writer", w[1], domain, dir, {w[0]});
    ::close(w[1]);
    if (!readAll(w[0], &report, sizeof report)) {
        report.outcome = kFailed;
    }
    ::close(w[0]);
    reap(reader);
    reap(writer);
    return report;
}

pid_t startBusyLoop() {
    pid_t const pid = ::fork();
    if (pid == 0) {
        for (volatile uint64_t n = 0;; n = n + 1) {
        }
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--side") == 0) {
        int const fd = std::atoi(argv[3]);
        uint32_t const domain = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
        int const rc =
            std::strcmp(argv[2], "writer") == 0 ? runWriter(fd, domain) : runReader(domain);
        std::fflush(nullptr);
        _exit(rc);
    }
    int const launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    int const busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    std::vector<pid_t> loops;
    for (int i = 0; i < busy; ++i) {
        loops.push_back(startBusyLoop());
    }
    int acknowledged = 0;
    int timedOut = 0;
    int other = 0;
    std::vector<int64_t> waits;
    char const* keep = std::getenv("ACK_KEEP");
    uint32_t domain = 110;
    for (int i = 0; i < launches; ++i) {
        std::string const dir = "launch-" + std::to_string(i);
        WriterReport const r = launchOnce(domain, dir);
        domain = domain >= 200 ? 110 : domain + 1;
        if (r.outcome != kAcknowledged && keep != nullptr) {
            std::string const copy = "cp -r " + dir + " '" + keep + "'/";
            if (std::system(copy.c_str()) != 0) {
                std::fprintf(stderr, "could not keep %s\n", dir.c_str());
            }
        }
        std::string const remove = "rm -rf " + dir;
        if (std::system(remove.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
        if (r.outcome == kAcknowledged) {
            ++acknowledged;
            waits.push_back(r.waitNs);
        } else if (r.outcome == kTimedOut) {
            ++timedOut;
            std::printf("launch %d: the wait ran to its %d s time-out, %d reader(s) matched\n", i,
                        kAckSeconds, r.matchedAtEnd);
        } else {
            ++other;
            std::printf("launch %d: %s\n", i, r.outcome == kNoMatch ? "no match" : "failed");
        }
        std::fflush(stdout);
    }
    for (pid_t pid : loops) {
        ::kill(pid, SIGKILL);
        exitCodeOf(pid);
    }
    std::sort(waits.begin(), waits.end());
    double const medianMs = waits.empty() ? 0 : static_cast<double>(waits[waits.size() / 2]) / 1e6;
    double const maxMs = waits.empty() ? 0 : static_cast<double>(waits.back()) / 1e6;
    std::printf(
        "%d launches, %d busy loops: %d acknowledged (median %.1f ms, max %.1f ms), %d timed out, "
        "%d without a match or failed; loadavg %s\n",
        launches, busy, acknowledged, medianMs, maxMs, timedOut, other, loadLine().c_str());
    return timedOut == 0 && other == 0 ? 0 : 1;
}
