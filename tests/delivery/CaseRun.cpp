#include "CaseRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "ContractCheck.h"
#include "HostPlacement.h"
#include "RoadRate.h"
#include "UnreachedReader.h"
#include "common/Sanitizers.h"
#include "common/ShippedSettings.h"

namespace delivery {

namespace {

using Clock = std::chrono::steady_clock;

// How long a reader may wait for what is still to come once the writer is done.
constexpr int64_t SETTLE_MS = 3000;

// A started process: its output read line by line, its input a pipe until closed.
class Process {
public:
    Process(std::string name, std::vector<std::string> const& argv,
            std::vector<std::string> const& env, std::string const& dir) {
        m_out.name = std::move(name);
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (std::string& a : copy) {
            args.push_back(&a[0]);
        }
        args.push_back(nullptr);
        // A program that died must make send() fail, not end the check.
        ::signal(SIGPIPE, SIG_IGN);
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
            for (std::string const& e : env) {
                size_t const eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (::chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            ::execv(args[0], args.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_outFd = out[0];
        ::fcntl(m_outFd, F_SETFL, O_NONBLOCK);
    }
    ~Process() {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::kill(m_pid, SIGCONT);
            reap(true);
        }
        closeInput();
        if (m_outFd >= 0) {
            ::close(m_outFd);
        }
    }
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    bool running() const { return m_pid > 0 && !m_reaped; }
    void send(std::string const& text) {
        if (m_in >= 0 && ::write(m_in, text.data(), text.size()) < 0) {
            closeInput();
        }
    }
    void closeInput() {
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
    }
    void signal(int sig) {
        if (running()) {
            ::kill(m_pid, sig);
        }
    }
    void kill() {
        m_out.killed = true;
        signal(SIGKILL);
        signal(SIGCONT);
        reap(true);
        drain();
    }
    bool has(std::string const& prefix) const {
        for (std::string const& l : m_out.lines) {
            if (l.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }
    int fd() const { return m_outFd; }
    // Reads what is there; reaps the process once its output has ended.
    void drain() {
        if (m_outFd < 0) {
            return;
        }
        char buffer[65536];
        for (;;) {
            ssize_t const n = ::read(m_outFd, buffer, sizeof buffer);
            if (n > 0) {
                m_partial.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                ::close(m_outFd);
                m_outFd = -1;
            }
            break;
        }
        size_t at;
        while ((at = m_partial.find('\n')) != std::string::npos) {
            m_out.lines.push_back(m_partial.substr(0, at));
            m_partial.erase(0, at + 1);
        }
        if (m_outFd < 0) {
            reap(true);
        } else {
            reap(false);
        }
    }
    SideOutput const& output() const { return m_out; }
    // A hang seen once in hundreds of cases cannot be waited for again: the threads of a
    // process still running past the case's time are kept before it is killed.
    void keepStacks(std::string const& dir) {
        reap(false);
        if (!running()) {
            return;
        }
        std::string const file = dir + "/stacks." + m_out.name;
        std::string const pid = std::to_string(m_pid);
        pid_t const gdb = ::fork();
        if (gdb < 0) {
            return;
        }
        if (gdb == 0) {
            int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                _exit(126);
            }
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex",
                     "set print frame-arguments none", "-ex", "set print address off", "-ex",
                     "thread apply all bt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // A debugger that hangs as well is not waited for long.
        Clock::time_point const until = Clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(gdb, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(gdb, SIGKILL);
                ::waitpid(gdb, &status, 0);
                break;
            }
            ::usleep(50000);
        }
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, 7, "Thread ") == 0 || line.compare(0, 1, "#") == 0) {
                m_out.stacks.push_back(line);
            }
        }
    }

private:
    void reap(bool block) {
        if (m_pid <= 0 || m_reaped) {
            return;
        }
        int status = 0;
        pid_t const got = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (got == m_pid) {
            m_reaped = true;
            m_out.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }

    SideOutput m_out;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_outFd = -1;
    bool m_reaped = false;
    std::string m_partial;
};

// The shipped engine settings with quick announcements and heartbeats: under loss a lost
// announcement would otherwise hold matching up for the shipped period (30 s). With
// `shortLease`, for the cases that stop or kill a process, also a short lease: the others must
// notice within a second or two.
bool writeQuickSettings(std::string const& dir, bool shortLease) {
    std::vector<vexatest::Setting> overrides = {
        {"BUSINESS.SPDP_ANNOUNCE_PERIOD", std::to_string(LEASE_MS / 4)},
        {"BUSINESS.HEARTBEAT_PERIOD", "100"},
    };
    if (shortLease) {
        overrides.push_back({"BUSINESS.PARTICIPANT_LEASE_DURATION", std::to_string(LEASE_MS)});
        overrides.push_back({"BUSINESS.CHECK_INCOMING_PERIOD", "1000"});
    }
    return vexatest::writeShippedSettingsWith(dir + "/rtps.cfg", overrides);
}

class Driver {
public:
    Driver(Case const& c, RunSettings const& s) : m_case(c), m_settings(s) {
        m_start = Clock::now();
        int64_t const sides = 2 + (c.fault == Fault::KILL_READER ? 1 : 0);
        m_out.budgetMs = budgetMsOf(c) + sides * s.slowStartMs;
        m_out.stallMs = stallMsOf(c) + sides * s.slowStartMs;
        if (s.takeKBps > 0) {
            // A reader that takes no faster than that: its bytes at its pace on top.
            m_out.stallMs += int64_t{c.total()} * static_cast<int64_t>(c.payload + 64) / s.takeKBps;
        }
        m_deadline = m_start + std::chrono::milliseconds(m_out.budgetMs);
        m_dir = "case-" + std::to_string(c.seed) + "-" + std::to_string(c.index);
        ::mkdir(m_dir.c_str(), 0755);
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) {
            m_reports = std::string(cwd) + "/" + m_dir + "/sanitizer";
        }
    }

    CaseOutput run() {
        bool const quick = m_case.shortLease || m_case.lossPercent > 0;
        if (quick && !writeQuickSettings(m_dir, m_case.shortLease)) {
            m_out.trouble = "cannot write rtps.cfg (is VEXA_HOME set?)";
            return finish();
        }
        if (!placeHosts(m_case, m_dir, m_settings.hostDatagram, m_out.trouble)) {
            return finish();
        }
        if (m_case.service && !m_case.serviceLate && !startService()) {
            return finish();
        }
        if (!m_case.lateReader || joinsInStandby(m_case)) {
            startReader();
        }
        m_writer = startSide("writer");
        if (!m_case.reader.reliable) {
            if (!pumpUntil([&] {
                    return (m_writer->has("matched") && m_readers.back()->has("matched")) ||
                           !m_writer->running();
                })) {
                return finish();
            }
            m_writer->send("go\n");
        }
        if (m_case.fault != Fault::NONE) {
            if (!pumpUntil([&] { return m_writer->has("mark") || !m_writer->running(); })) {
                return finish();
            }
            applyFault();
        } else if (joinsInStandby(m_case)) {
            if (!pumpUntil([&] { return m_writer->has("mark") || !m_writer->running(); })) {
                return finish();
            }
            m_readers.back()->send("go\n");
        }
        if (m_case.serviceLate) {
            if (!pumpUntil([&] { return m_writer->has("written") || !m_writer->running(); }) ||
                !startService()) {
                return finish();
            }
        }
        if (m_case.lateReader && !m_case.joinsAtMark) {
            // A TRANSIENT writer has gone before its late reader comes, so that what the
            // reader gets comes from the service alone, or stays, acknowledged by the service.
            bool const started = pumpUntil([&] {
                if (!m_writer->running()) {
                    return true;
                }
                if (m_case.liveWriter) {
                    return m_writer->has("acked") || m_writer->has("ack-timeout");
                }
                return !m_case.service && m_writer->has("written");
            });
            if (!started) {
                return finish();
            }
            startReader();
        }
        awaitEnd();
        return finish();
    }

private:
    // Under a sanitizer each process writes its reports into the case's directory, where
    // the driver finds them whatever the process's exit status says.
    std::vector<std::string> sanitizerEnv() const {
        std::vector<std::string> env;
        if (!vexatest::UNDER_SANITIZER || m_reports.empty()) {
            return env;
        }
        for (char const* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            char const* had = ::getenv(name);
            std::string value = had != nullptr && *had != '\0' ? std::string(had) + ":" : "";
            env.push_back(std::string(name) + "=" + value + "log_path=" + m_reports);
        }
        return env;
    }

    std::unique_ptr<Process> startSide(char const* role) {
        std::vector<std::string> env = sanitizerEnv();
        if (m_case.lossPercent > 0) {
            std::vector<std::string> const loss = {
                "LD_PRELOAD=" + m_settings.shim,
                "VEXA_LOSS_PERCENT=" + std::to_string(m_case.lossPercent),
                "VEXA_REORDER_PERCENT=" + std::to_string(m_case.reorderPercent),
                "VEXA_LOSS_SEED=" +
                    std::to_string(m_case.seed * 7919 + m_case.index * 31 + role[0])};
            env.insert(env.end(), loss.begin(), loss.end());
        }
        std::vector<std::string> argv = {m_settings.self,
                                         "--side",
                                         role,
                                         "--seed",
                                         std::to_string(m_case.seed),
                                         "--case",
                                         std::to_string(m_case.index),
                                         "--slow-start",
                                         std::to_string(m_settings.slowStartMs)};
        if (m_settings.takeKBps > 0) {
            argv.push_back("--take-kbps");
            argv.push_back(std::to_string(m_settings.takeKBps));
        }
        if (!m_settings.road.empty()) {
            argv.push_back("--road");
            argv.push_back(m_settings.road);
        }
        if (!m_settings.misbehave.empty()) {
            argv.push_back("--misbehave");
            argv.push_back(m_settings.misbehave);
        }
        std::string const name =
            std::string(role) + (role[0] == 'r' && !m_readers.empty()
                                     ? " " + std::to_string(m_readers.size() + 1)
                                     : "");
        Role const placed = role[0] == 'w' ? Role::WRITER : Role::READER;
        return std::make_unique<Process>(name, placedArgv(m_case, placed, argv), env,
                                         placedDir(m_case, placed, m_dir));
    }

    void startReader() { m_readers.push_back(startSide("reader")); }

    bool startService() {
        m_service = std::make_unique<Process>(
            "vexads",
            placedArgv(m_case, Role::SERVICE, {m_settings.vexads, std::to_string(m_case.domain)}),
            sanitizerEnv(), placedDir(m_case, Role::SERVICE, m_dir));
        // Its console prompt lists "exit" once it serves the domain.
        size_t const before = m_service->output().lines.size();
        bool const up = pumpUntil([&] {
            auto const& lines = m_service->output().lines;
            for (size_t i = before; i < lines.size(); ++i) {
                if (lines[i].find("exit") != std::string::npos) {
                    return true;
                }
            }
            return !m_service->running();
        });
        if (!up || !m_service->running()) {
            m_out.trouble = "vexads did not start";
            return false;
        }
        return true;
    }

    void applyFault() {
        std::chrono::milliseconds const away(m_case.faultMs);
        switch (m_case.fault) {
            case Fault::STOP_WRITER:
            case Fault::STOP_READER: {
                Process& p = m_case.fault == Fault::STOP_WRITER ? *m_writer : *m_readers.back();
                p.signal(SIGSTOP);
                pumpFor(away);
                p.signal(SIGCONT);
                break;
            }
            case Fault::KILL_READER:
                m_readers.back()->kill();
                pumpFor(away);
                startReader();
                break;
            case Fault::STOP_SERVICE:
                m_service->signal(SIGSTOP);
                if (m_case.joinsAtMark) {
                    startReader();
                }
                pumpFor(away);
                m_service->signal(SIGCONT);
                break;
            case Fault::KILL_SERVICE: {
                m_service->kill();
                m_killedService.push_back(std::move(m_service));
                pumpFor(away);
                startService();
                break;
            }
            case Fault::NONE:
                break;
        }
    }

    bool writerDone() const {
        switch (m_case.ending) {
            case Ending::DELETE_WRITER:
            case Ending::CLOSE_PARTICIPANT:
                return m_writer->has("written") || !m_writer->running();
            case Ending::STAY:
            case Ending::EXIT_AFTER_ACK:
                break;
        }
        return m_writer->has("acked") || m_writer->has("ack-timeout") || !m_writer->running();
    }

    // The reader ends once it has the last sample, or when told to once the writer has been
    // done and the reader has had its reader for a while; the writer (when it stays) ends
    // after the reader. A late reader's time runs from its "ready", not from its launch: how
    // long a process takes to start is no part of what the contract promises. A late TRANSIENT
    // reader takes nothing before its wait for the stored history returns, which on a loaded
    // host may be seconds after "ready": its time runs from that return ("historical", or
    // "historical-timeout", which fails the case on its own). A late TRANSIENT_LOCAL reader
    // gets the writer's history only after "ready": its time grows by those bytes at the slow
    // rate stallMsOf allows (1 024 samples of 30 kB took 3.5 to 4 s on two loaded cores).
    void awaitEnd() {
        Process& reader = *m_readers.back();
        bool const waitsForHistory =
            m_case.durability == Durability::TRANSIENT && m_case.lateReader;
        char const* const from = waitsForHistory ? "historical" : "ready";
        bool settling = false;
        Clock::time_point settled{};
        pumpUntil([&] {
            if (!reader.running() || reader.has("end")) {
                return writerDone();
            }
            if (writerDone() && reader.has(from) && !settling) {
                settling = true;
                int64_t ms = SETTLE_MS + (m_case.fault != Fault::NONE ? 2 * LEASE_MS : 0);
                if (m_case.lateReader && !waitsForHistory) {
                    ms += static_cast<int64_t>(servedLate(m_case)) *
                          static_cast<int64_t>(m_case.payload + 64) / 5000;
                }
                settled = Clock::now() + std::chrono::milliseconds(ms);
            }
            if (settling && Clock::now() > settled) {
                reader.closeInput();
            }
            return false;
        });
        for (auto& r : m_readers) {
            r->closeInput();
        }
        if (m_writer) {
            m_writer->closeInput();
        }
        pumpUntil([&] {
            bool any = m_writer && m_writer->running();
            for (auto& r : m_readers) {
                any = any || r->running();
            }
            return !any;
        });
    }

    // Reads every process's output until `done` or the deadline (false).
    bool pumpUntil(std::function<bool()> const& done) {
        for (;;) {
            std::vector<Process*> all = processes();
            for (Process* p : all) {
                p->drain();
            }
            if (done()) {
                return true;
            }
            if (Clock::now() > m_deadline) {
                m_out.pastTime = true;
                return false;
            }
            std::vector<pollfd> fds;
            for (Process* p : all) {
                if (p->fd() >= 0) {
                    fds.push_back(pollfd{p->fd(), POLLIN, 0});
                }
            }
            ::poll(fds.data(), fds.size(), 50);
        }
    }

    void pumpFor(std::chrono::milliseconds ms) {
        Clock::time_point const until = Clock::now() + ms;
        pumpUntil([&] { return Clock::now() >= until; });
    }

    std::vector<Process*> processes() {
        std::vector<Process*> all;
        if (m_service) {
            all.push_back(m_service.get());
        }
        if (m_writer) {
            all.push_back(m_writer.get());
        }
        for (auto& r : m_readers) {
            all.push_back(r.get());
        }
        return all;
    }

    CaseOutput finish() {
        for (Process* p : processes()) {
            if (p != m_service.get() && p->running()) {
                if (Clock::now() > m_deadline) {
                    m_out.pastTime = true;
                    p->keepStacks(m_dir);
                }
                p->kill();
            }
        }
        if (m_service) {
            m_service->closeInput();
            Clock::time_point const until = Clock::now() + std::chrono::seconds(10);
            while (m_service->running() && Clock::now() < until) {
                m_service->drain();
                ::usleep(20000);
            }
            if (m_service->running()) {
                m_service->kill();
            }
            m_service->drain();
        }
        if (m_writer) {
            m_out.writer = m_writer->output();
        }
        for (auto& r : m_readers) {
            m_out.readers.push_back(r->output());
        }
        for (auto& v : m_killedService) {
            m_out.services.push_back(v->output());
        }
        if (m_service) {
            m_out.services.push_back(m_service->output());
        }
        collectReports();
        m_out.elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        m_out.dir = m_dir;
        return m_out;
    }

    void collectReports() {
        DIR* dir = ::opendir(m_dir.c_str());
        if (dir == nullptr) {
            return;
        }
        while (dirent* e = ::readdir(dir)) {
            std::string const name = e->d_name;
            if (name.compare(0, 10, "sanitizer.") != 0) {
                continue;
            }
            std::ifstream in(m_dir + "/" + name);
            std::string line;
            std::string first;
            while (std::getline(in, line)) {
                if (line.find("ERROR") != std::string::npos ||
                    line.find("WARNING") != std::string::npos ||
                    line.find("runtime error") != std::string::npos) {
                    first = line;
                    break;
                }
                if (first.empty() && line.find_first_not_of("= ") != std::string::npos) {
                    first = line;
                }
            }
            m_out.sanitizerReports.push_back(name + ": " + first);
        }
        ::closedir(dir);
    }

    Case const& m_case;
    RunSettings const& m_settings;
    CaseOutput m_out;
    std::string m_dir;
    std::string m_reports;
    Clock::time_point m_start;
    Clock::time_point m_deadline;
    std::unique_ptr<Process> m_service;
    std::vector<std::unique_ptr<Process>> m_killedService;
    std::unique_ptr<Process> m_writer;
    std::vector<std::unique_ptr<Process>> m_readers;
};

// A full reader's pauses between its bursts, one more than its bursts for a short last one.
int64_t burstPausesMs(Case const& c) {
    if (c.burstPauseMs == 0) {
        return 0;
    }
    return int64_t{c.burstPauseMs} * (c.total() / fullReaderBurst(c) + 1);
}

}  // namespace

int64_t budgetMsOf(Case const& c) {
    int64_t const bytes = int64_t{c.total()} * static_cast<int64_t>(c.payload + 64);
    // 10 MB/s; 1 MB/s when every byte packed and copied is checked
    int64_t ms = 25000 + bytes / (vexatest::UNDER_SANITIZER ? 1000 : 10000);
    ms += int64_t{c.total()} * c.periodUs / 1000;
    ms += c.faultMs + (c.fault != Fault::NONE ? 4 * LEASE_MS : 0);
    ms += c.service ? 10000 : 0;
    ms += c.lossPercent > 0 || c.bridgeLossPermille > 0 ? 20000 : 0;
    ms += c.unreachedReader ? UnreachedReader::LEASE_MS + 2000 : 0;
    ms += burstPausesMs(c);
    // A kill is for a hang: well past the time the case is held to, however slow the host.
    return std::max(ms + SETTLE_MS, 2 * stallMsOf(c));
}

int64_t stallMsOf(Case const& c) {
    int64_t const slower = vexatest::UNDER_SANITIZER ? 3 : 1;
    double const bytes = static_cast<double>(c.total()) * static_cast<double>(c.payload + 64);
    // Its bytes and samples at the share of the measured rates a case is held to. Across a
    // bridge that drops frames, a sample of many frames mostly needs a repair round, and a
    // reader of few samples waits for each: at 5 % of frames lost about a sixth of that.
    double const lossy = (10.0 + c.bridgeLossPermille) / 10;
    // Start and match, the acknowledgement and the end.
    int64_t ms = 3000 * slower;
    ms += roadUsOf(bytes * lossy, c.total()) / 1000;
    ms += int64_t{c.total()} * c.periodUs / 1000;
    ms += c.faultMs + (c.fault != Fault::NONE ? 3 * LEASE_MS : 0);
    ms += c.service ? 2000 * slower : 0;
    // A lost tail is asked for again at the writer's next HEARTBEAT (864 samples at 3 % lost
    // took 0.4 to 0.6 s, and once 5.4 s, on two loaded cores).
    ms += c.lossPercent > 0 || c.bridgeLossPermille > 0 ? 8000 * slower : 0;
    // Each datagram the send shim drops waits for a repair round (416 samples at 18 % lost took
    // 7 s on two loaded cores).
    ms += int64_t{c.total()} * c.lossPercent / 100 * 50 * slower;
    // Frames of a bridge's MTU instead of loopback's datagrams, and hosts that match later.
    ms += c.acrossHosts ? 2000 * slower + roadUsOf(bytes, 0) / 1000 : 0;
    // The acknowledgement waits for the unreachable reader's lease to end.
    ms += c.unreachedReader ? UnreachedReader::LEASE_MS + 1000 : 0;
    ms += burstPausesMs(c);
    // A reader that cannot know the end waits for the driver to end it.
    bool const settles =
        (c.lateReader && c.durability == Durability::VOLATILE) || c.fault != Fault::NONE;
    ms += settles ? SETTLE_MS : 0;
    return ms;
}

CaseOutput runCase(Case const& c, RunSettings const& settings) {
    return Driver(c, settings).run();
}

std::string keepCaseDir(CaseOutput const& run, std::string const& into) {
    if (run.dir.empty()) {
        return "(no directory)";
    }
    std::string const target = into + "/" + run.dir;
    std::string const cp = "mkdir -p '" + into + "' && rm -rf '" + target + "' && cp -r '" +
                           run.dir + "' '" + target + "'";
    return std::system(cp.c_str()) == 0 ? target : "(cannot copy " + run.dir + " to " + into + ")";
}

void removeCaseDir(CaseOutput const& run) {
    if (run.dir.empty()) {
        return;
    }
    std::string const rm = "rm -rf '" + run.dir + "'";
    if (std::system(rm.c_str()) != 0) {
        std::fprintf(stderr, "cannot remove %s\n", run.dir.c_str());
    }
}

}  // namespace delivery
