#include "ContractCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "HostPlacement.h"
#include "ProgressCheck.h"
#include "ReaderDwell.h"
#include "UnreachedReader.h"
#include "common/Sanitizers.h"

namespace delivery {

namespace {

// What the durability service keeps per topic at most, whatever the topic asks.
constexpr uint32_t SERVICE_LIMIT = 1024;
// What a writer keeps at most, whatever its QoS asks (DCPS.MAX_SAMPLES_PER_DW_LIMIT).
constexpr int32_t WRITER_LIMIT = 1024;

struct Taken {
    uint32_t id;
    uint32_t number;
    long long at;  // monotonic microseconds of the take
    // When the application began to take it: a reader that takes in bursts woke for its burst
    // and waited a while, its history filling meanwhile, before the take.
    long long began;
    // The wait before that take: when it began and when it returned (-1: not said).
    long long waiting = -1;
    long long woke = -1;
};

// What one side printed, parsed.
struct Said {
    std::vector<Taken> got;
    std::vector<std::string> bad;  // "ID NUMBER WHY"
    std::map<uint32_t, long long> wrote;
    // A writer's matches while it wrote: the new publication_matched total, and the first
    // number written once it had seen it.
    std::map<long long, uint32_t> matchedFrom;
    bool matched = false;
    long long createdAt = -1;  // a reader's, from its "ready": when its creation began
    long long matchedAt = -1;
    bool written = false;
    long long writtenAt = -1;
    bool ended = false;
    bool acked = false;
    long long ackedAt = -1;
    bool ackTimedOut = false;
    bool historyTimedOut = false;
    long long ackedThrough = -1;
    long long unreachedAt = -1;  // the unreachable reader's last announcement
    long long timeouts = 0;
    bool oversizedRefused = false;
    bool oversizedTaken = false;
    long long lost = 0;
    long long rejected = 0;
    long long matchTotal = -1;  // the last one printed
    long long matchCurrent = -1;
    unsigned long long idleKiB = 0;
    unsigned long long peakKiB = 0;
};

Said parse(SideOutput const& side) {
    Said s;
    long long burstWoke = -1;
    long long burstTook = -1;
    long long wakeWaiting = -1;
    long long wakeWoke = -1;
    long long wakeTook = -1;
    for (std::string const& line : side.lines) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "got") {
            Taken t{};
            in >> t.id >> t.number >> t.at;
            t.began = t.at == burstTook ? burstWoke : t.at;
            if (t.at == wakeTook) {
                t.waiting = wakeWaiting;
                t.woke = wakeWoke;
            }
            s.got.push_back(t);
        } else if (word == "burst") {
            in >> burstWoke >> burstTook;
        } else if (word == "wake") {
            in >> wakeWaiting >> wakeWoke >> wakeTook;
        } else if (word == "bad") {
            std::string rest;
            std::getline(in, rest);
            s.bad.push_back(rest.empty() ? rest : rest.substr(1));
        } else if (word == "wrote") {
            uint32_t n = 0;
            long long at = -1;
            in >> n >> at;
            s.wrote[n] = at;
        } else if (word == "matched-before") {
            uint32_t n = 0;
            long long total = -1;
            in >> n >> total;
            s.matchedFrom.emplace(total, n);
        } else if (word == "ready") {
            in >> s.createdAt;
        } else if (word == "matched") {
            s.matched = true;
            in >> s.matchedAt;
        } else if (word == "written") {
            s.written = true;
            in >> s.writtenAt;
        } else if (word == "end") {
            s.ended = true;
        } else if (word == "acked") {
            s.acked = true;
            in >> s.ackedThrough >> s.ackedAt;
        } else if (word == "unreached") {
            in >> s.unreachedAt;
        } else if (word == "historical-timeout") {
            s.historyTimedOut = true;
        } else if (word == "ack-timeout") {
            s.ackTimedOut = true;
        } else if (word == "oversized-refused") {
            s.oversizedRefused = true;
        } else if (word == "oversized-taken") {
            s.oversizedTaken = true;
        } else if (word == "timeouts") {
            in >> s.timeouts;
        } else if (word == "lost") {
            in >> s.lost;
        } else if (word == "rejected") {
            in >> s.rejected;
        } else if (word == "pubmatched" || word == "submatched") {
            in >> s.matchTotal >> s.matchCurrent;
        } else if (word == "rss") {
            in >> s.idleKiB >> s.peakKiB;
        }
    }
    return s;
}

// The numbers a side with this QoS holds after `c`'s writes, oldest first.
std::vector<uint32_t> heldBy(Case const& c, SideQos const& q, std::vector<uint32_t> const& of) {
    if (q.keepAll) {
        size_t const keep = std::min<size_t>(of.size(), static_cast<size_t>(q.maxSamples));
        return std::vector<uint32_t>(of.end() - static_cast<std::ptrdiff_t>(keep), of.end());
    }
    std::map<uint32_t, size_t> seen;
    std::vector<uint32_t> held;
    for (auto it = of.rbegin(); it != of.rend(); ++it) {
        if (seen[c.instanceOf(*it)]++ < static_cast<size_t>(q.depth)) {
            held.push_back(*it);
        }
    }
    std::reverse(held.begin(), held.end());
    return held;
}

// The numbers a writer with this QoS holds after `c`'s writes, oldest first. A full KEEP_ALL
// writer of several instances makes room by dropping the oldest sample of the first instance
// (in the order they were first written) that holds more than one, not the oldest overall: a
// late reader is owed old samples of later instances and few of the first ones.
// A KEEP_LAST writer whose max_samples is below depth times its instances does the same when a
// write finds the instance short of its depth and the writer at max_samples.
std::vector<uint32_t> writerHeld(Case const& c, SideQos const& q, std::vector<uint32_t> const& of) {
    bool const tight = !q.keepAll && q.maxSamples > 0 &&
                       static_cast<int64_t>(q.maxSamples) < int64_t{q.depth} * c.instances;
    if (!q.keepAll && !tight) {
        return heldBy(c, q, of);
    }
    int32_t const limit = tight              ? q.maxSamples
                          : q.maxSamples < 0 ? WRITER_LIMIT
                                             : std::min(q.maxSamples, WRITER_LIMIT);
    std::vector<uint32_t> order;
    std::map<uint32_t, std::deque<uint32_t>> lists;
    size_t held = 0;
    for (uint32_t n : of) {
        uint32_t const id = c.instanceOf(n);
        auto const own = lists.find(id);
        if (tight && own != lists.end() && own->second.size() >= static_cast<size_t>(q.depth)) {
            own->second.pop_front();  // replaced within its own instance
            --held;
        } else if (held >= static_cast<size_t>(limit)) {
            bool made = false;
            for (uint32_t other : order) {
                if (lists[other].size() > 1) {
                    lists[other].pop_front();
                    --held;
                    made = true;
                    break;
                }
            }
            // No instance has a newer sample: the written one takes its own oldest's place.
            if (!made && !lists[id].empty()) {
                lists[id].pop_front();
                --held;
            }
        }
        if (lists.find(id) == lists.end()) {
            order.push_back(id);
        }
        lists[id].push_back(n);
        ++held;
    }
    std::vector<uint32_t> numbers;
    for (auto const& l : lists) {
        numbers.insert(numbers.end(), l.second.begin(), l.second.end());
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<uint32_t> everyNumber(Case const& c) {
    std::vector<uint32_t> all;
    for (uint32_t n = 0; n < c.total(); ++n) {
        all.push_back(n);
    }
    return all;
}

// The service's history of the topic after `of`.
std::vector<uint32_t> serviceHeld(Case const& c, std::vector<uint32_t> const& of) {
    SideQos service;
    service.maxSamples = static_cast<int32_t>(SERVICE_LIMIT);
    if (c.serviceDepth > 0) {
        service.keepAll = false;
        service.depth = c.serviceDepth;
    }
    return heldBy(c, service, of);
}

// A side's KEEP_LAST depth; a KEEP_ALL side replaces nothing.
size_t depthOf(SideQos const& q) {
    return q.keepAll ? SIZE_MAX : static_cast<size_t>(q.depth);
}

// What the case promises to a reader that saw the end of the stream. `from`: the first number
// the writer wrote once it had matched this reader, or -1 where it matched none meanwhile.
std::vector<uint32_t> promised(Case const& c, std::vector<Taken> const& got, bool lastOwed,
                               long long from) {
    if (lossNotRepaired(c)) {
        return {};
    }
    std::vector<uint32_t> const all = everyNumber(c);
    auto const fromMatch = [&](uint32_t first) {
        first = std::min(first, c.total());
        return std::vector<uint32_t>(all.begin() + first, all.end());
    };
    if (c.durability == Durability::TRANSIENT) {
        if (c.serviceLate) {
            // The service took over the writer's history, holes and all.
            return serviceHeld(c, writerHeld(c, c.writer, all));
        }
        std::vector<uint32_t> kept = serviceHeld(c, all);
        if (c.fault == Fault::KILL_SERVICE) {
            // A service started again gets the writer's history, which may have dropped
            // numbers meanwhile; what the writer keeps to the end reaches it whenever it came.
            std::vector<uint32_t> const writer = writerHeld(c, c.writer, all);
            std::vector<uint32_t> both;
            std::set_intersection(kept.begin(), kept.end(), writer.begin(), writer.end(),
                                  std::back_inserter(both));
            return both;
        }
        return kept;
    }
    if (c.lateReader) {
        if (c.durability == Durability::VOLATILE) {
            // Joined while the writer wrote: everything written once the writer matched it.
            return from >= 0 ? fromMatch(static_cast<uint32_t>(from)) : std::vector<uint32_t>{};
        }
        return heldBy(c, c.reader, writerHeld(c, c.writer, all));
    }
    if (c.fault == Fault::KILL_READER) {
        // The reader started again is a new volatile reader: from what was written once the
        // writer had matched it (or from its first sample, where that came earlier) on, and the
        // last one whatever it took when it matched well before the last write.
        uint32_t first = from >= 0 ? static_cast<uint32_t>(from) : c.total();
        if (!got.empty()) {
            first = std::min(first, std::min(got.front().number, c.total() - 1));
        }
        if (first >= c.total()) {
            return lastOwed ? std::vector<uint32_t>{c.total() - 1} : std::vector<uint32_t>{};
        }
        return fromMatch(first);
    }
    // The last of each instance that both histories keep: replaced ones may be gone before
    // they were taken.
    size_t const depth = std::min(depthOf(c.writer), depthOf(c.reader));
    if (depth == SIZE_MAX) {
        return all;
    }
    SideQos last;
    last.keepAll = false;
    last.depth = static_cast<int32_t>(std::min<size_t>(depth, c.total()));
    return heldBy(c, last, all);
}

// What a late joiner may get at all: what the histories it is served from held when it came.
// Empty with `any` true when the case cannot say.
std::vector<uint32_t> allowedLate(Case const& c, bool& any) {
    std::vector<uint32_t> const all = everyNumber(c);
    any = false;
    switch (c.durability) {
        case Durability::VOLATILE:
            return {};
        case Durability::TRANSIENT_LOCAL:
            return writerHeld(c, c.writer, all);
        case Durability::TRANSIENT:
            break;
    }
    if (c.fault == Fault::KILL_SERVICE) {
        any = true;
        return all;
    }
    std::vector<uint32_t> const writer = writerHeld(c, c.writer, all);
    if (c.serviceLate) {
        return writer;
    }
    std::vector<uint32_t> allowed = serviceHeld(c, all);
    if (c.liveWriter) {
        std::vector<uint32_t> both;
        std::set_union(allowed.begin(), allowed.end(), writer.begin(), writer.end(),
                       std::back_inserter(both));
        allowed = both;
    }
    return allowed;
}

std::string listed(std::vector<uint32_t> const& numbers) {
    std::ostringstream s;
    size_t const shown = std::min<size_t>(numbers.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        s << (i ? " " : "") << numbers[i];
    }
    if (numbers.size() > shown) {
        s << " ... (" << numbers.size() << " in all)";
    }
    return s.str();
}

class Verdict {
public:
    void fail(std::string text) { m_failures.push_back(std::move(text)); }
    std::vector<std::string> take() { return std::move(m_failures); }

private:
    std::vector<std::string> m_failures;
};

// Per side: the resident size its limits allow above its idle size.
unsigned long long allowedGrowthKiB(Case const& c, SideQos const& q, bool reader) {
    unsigned long long const sample = (c.payload + 1024) / 1024 + 1;
    unsigned long long held = q.keepAll ? static_cast<unsigned long long>(q.maxSamples)
                                        : static_cast<unsigned long long>(q.depth) * c.instances;
    held = std::min<unsigned long long>(held, c.total());
    // Copies on the way (packing, the engine's history, fragments being put together).
    unsigned long long const transit = reader ? 4 : 2;
    // The refused sample, and the writer's packing of it.
    unsigned long long const refused =
        c.oversizedLast && !reader ? 2 * OVERSIZED_PAYLOAD / 1024 : 0;
    return 4 * held * sample + transit * sample + 64 * 1024 + refused;
}

void checkResident(Verdict& v, Case const& c, Said const& s, SideQos const& q, char const* who) {
    // A sanitizer's quarantine and shadow memory hold freed blocks: resident size then says
    // nothing about the limits.
    if (s.peakKiB == 0 || vexatest::UNDER_SANITIZER) {
        return;
    }
    unsigned long long const allowed = allowedGrowthKiB(c, q, who[0] == 'r');
    if (s.peakKiB > s.idleKiB + allowed) {
        std::ostringstream t;
        t << who << " peaked at " << s.peakKiB / 1024 << " MiB resident, idle " << s.idleKiB / 1024
          << " MiB, its limits allow " << allowed / 1024 << " MiB more";
        v.fail(t.str());
    }
}

void checkTaken(Verdict& v, Case const& c, Said const& r, std::string const& who) {
    std::set<uint32_t> seen;
    std::map<uint32_t, long long> lastOfInstance;
    for (Taken const& t : r.got) {
        std::ostringstream at;
        at << who << " took sample " << t.number << " of instance " << t.id;
        if (t.number >= c.total() || c.instanceOf(t.number) != t.id) {
            v.fail(at.str() + ", which was never written");
            continue;
        }
        if (!seen.insert(t.number).second) {
            v.fail(at.str() + " twice");
            continue;
        }
        // Takes come instance by instance: the order holds within each.
        long long& before = lastOfInstance.emplace(t.id, -1).first->second;
        if (static_cast<long long>(t.number) < before) {
            std::ostringstream o;
            o << at.str() << " after sample " << before << " (out of order)";
            v.fail(o.str());
        }
        before = t.number;
    }
}

// How long after the writer's acknowledgement wait returned a reader may still take what the
// wait covered. The engine acknowledges a sample once it is in the reader's history; the take
// follows when the reader's wait set wakes its thread, which on two busy cores may lag by a few
// scheduling periods (tens of milliseconds), and after the reader has checked the samples of
// the take before (about 40 ms a MiB on a loaded host). The processes share no clock but the
// monotonic one, and the reader has no reception time to print, so the take time stands for it
// with this much room; an early return shows as samples taken later still, or never, as the
// writer exits at once after the wait. A reader that takes in bursts sleeps its pause after
// each wake-up before it takes: what it acknowledged meanwhile is taken that much later.
long long ackSlackUs(Case const& c) {
    uint64_t held = c.reader.keepAll ? static_cast<uint64_t>(c.reader.maxSamples)
                                     : static_cast<uint64_t>(c.reader.depth) * c.instances;
    held = std::min<uint64_t>({held, c.total(), 16});
    auto const checking = static_cast<long long>(held * c.payload / 25);
    return (100000 + checking) * (vexatest::UNDER_SANITIZER ? 4 : 1) +
           static_cast<long long>(c.burstPauseMs) * 1000;
}
// How soon after it matched a reader started again takes its first sample: the writer matches
// it a discovery round later (quick announcements in these cases).
constexpr long long RESTART_NEAR_US = 1500000;

int sanitizerScale() {
    return vexatest::UNDER_SANITIZER ? 4 : 1;
}

// What vexads prints on a run without trouble: its banner, the domain it serves, its prompt
// and its orderly end. Any other line (an error, a refused record, a thread not started) fails.
bool usualServiceLine(std::string const& line) {
    static char const* const usual[] = {
        "Служба долговременного хранения данных vexads, версия",
        "Выполняется...",
        "Домен ",
        "Служба запущена.",
        "Введите команду (help - список команд).",
        "Для завершения работы введите exit.",
        "Ввод с консоли завершён.",
        "Служба останавливается...",
        "Служба остановлена.",
    };
    for (char const* u : usual) {
        if (line.compare(0, std::strlen(u), u) == 0) {
            return line.compare(0, 11, "Домен ") != 0 ||
                   line.find("обслуживается.") != std::string::npos;
        }
    }
    return line.find_first_not_of(" \t") == std::string::npos;
}

void checkService(Verdict& v, CaseOutput const& run) {
    for (size_t i = 0; i < run.services.size(); ++i) {
        SideOutput const& s = run.services[i];
        for (std::string const& line : s.lines) {
            if (!usualServiceLine(line)) {
                v.fail("vexads printed: " + line);
                break;
            }
        }
        bool const last = i + 1 == run.services.size();
        if (!last) {
            continue;  // killed by the case
        }
        if (s.killed) {
            v.fail("vexads did not end within 10 s of being told to");
        } else if (s.rc != 0) {
            v.fail("vexads exited with " + std::to_string(s.rc) + " when told to end");
        }
    }
}

}  // namespace

std::vector<std::string> checkContract(Case const& c, CaseOutput const& run) {
    Verdict v;
    if (!run.trouble.empty()) {
        v.fail("driver: " + run.trouble);
    }
    if (run.pastTime) {
        v.fail("past its time: still running after " + std::to_string(run.budgetMs) + " ms");
    } else if (run.elapsedMs > run.stallMs) {
        v.fail("stalled: took " + std::to_string(run.elapsedMs) + " ms, more than the " +
               std::to_string(run.stallMs) + " ms its size allows");
    }
    for (std::string const& r : run.sanitizerReports) {
        v.fail("sanitizer report " + r);
    }
    checkService(v, run);
    for (std::string& f : checkProgress(c, run)) {
        v.fail(std::move(f));
    }
    for (std::string& f : checkReaderDwell(c, run)) {
        v.fail(std::move(f));
    }
    Said const w = parse(run.writer);
    if (run.writer.rc != 0) {
        v.fail("writer exited with " + std::to_string(run.writer.rc) +
               ", its last line: " + (run.writer.lines.empty() ? "none" : run.writer.lines.back()));
    }
    if (!w.written && !run.pastTime) {
        v.fail("writer did not write everything");
    }
    bool const faulty = c.fault == Fault::STOP_WRITER || c.fault == Fault::STOP_READER ||
                        c.fault == Fault::KILL_READER;
    if (w.timeouts > 0 && !faulty) {
        v.fail("writer: " + std::to_string(w.timeouts) +
               " writes found no room within the blocking time");
    }
    if (w.ackTimedOut) {
        v.fail("writer: wait_for_acknowledgments timed out");
    }
    if (w.oversizedTaken) {
        v.fail("writer: a sample larger than any reader takes was written");
    } else if (c.oversizedLast && run.writer.rc == 0 && !w.oversizedRefused) {
        v.fail("writer: the sample too large for any reader was not refused");
    }
    // A matched reliable reader that nothing reached holds every sample back until its
    // participant is lost, a lease after its last announcement at the earliest.
    long long const unreachedLeaseUs = int64_t{UnreachedReader::LEASE_MS} * 1000;
    if (c.unreachedReader && w.acked && w.unreachedAt >= 0 &&
        w.ackedAt < w.unreachedAt + unreachedLeaseUs) {
        std::ostringstream t;
        t << "writer: wait_for_acknowledgments returned normally "
          << (w.ackedAt - w.unreachedAt) / 1000
          << " ms after the last announcement of a matched reliable reader nothing could reach, "
             "within its lease of "
          << UnreachedReader::LEASE_MS << " ms";
        v.fail(t.str());
    }
    checkResident(v, c, w, c.writer, "writer");

    if (run.readers.empty()) {
        v.fail("no reader ran");
        return v.take();
    }
    bool const wentAway = w.matchTotal > 1 || w.matchCurrent == 0;
    long long const ackSlack = ackSlackUs(c);
    for (size_t i = 0; i < run.readers.size(); ++i) {
        SideOutput const& side = run.readers[i];
        Said const r = parse(side);
        std::string const who = side.name;
        checkTaken(v, c, r, who);
        // The first few say what was wrong; the count says how far it went.
        size_t const badShown = std::min<size_t>(r.bad.size(), 3);
        for (size_t k = 0; k < badShown; ++k) {
            std::string const& b = r.bad[k];
            std::istringstream in(b);
            uint32_t id = 0;
            uint32_t n = 0;
            std::string why;
            in >> id >> n;
            std::getline(in, why);
            std::ostringstream t;
            t << who << " took sample " << n << " of instance " << id
              << " with bad content:" << why;
            if (k + 1 == badShown && r.bad.size() > badShown) {
                t << " (" << r.bad.size() << " such samples in all)";
            }
            v.fail(t.str());
        }
        bool const restarted = c.fault == Fault::KILL_READER && i > 0;
        // Nothing older than a VOLATILE reader reaches it.
        if (c.durability == Durability::VOLATILE && r.createdAt >= 0) {
            for (Taken const& t : r.got) {
                auto const at = w.wrote.find(t.number);
                long long const written = at != w.wrote.end() ? at->second : -1;
                bool const before =
                    written >= 0 ? written < r.createdAt
                                 : (c.lateReader && w.writtenAt >= 0 && w.writtenAt < r.createdAt);
                if (before) {
                    v.fail(who + " took sample " + std::to_string(t.number) +
                           ", written before the VOLATILE reader existed");
                    break;
                }
            }
        }
        if (c.lateReader) {
            bool any = false;
            std::vector<uint32_t> const allowed = allowedLate(c, any);
            for (Taken const& t : r.got) {
                if (!any && !std::binary_search(allowed.begin(), allowed.end(), t.number) &&
                    c.durability != Durability::VOLATILE) {
                    v.fail(who + " took sample " + std::to_string(t.number) +
                           ", more history than its QoS gives a late joiner (it may have " +
                           listed(allowed) + ")");
                    break;
                }
            }
        }
        if (restarted && !r.got.empty() && r.matchedAt >= 0) {
            // From the first sample written after it matched on, give or take a discovery
            // round: a writer still blocked by the reader that was killed writes nothing
            // until that reader's lease ends.
            long long from = r.matchedAt;
            for (auto const& wrote : w.wrote) {
                if (wrote.second >= r.matchedAt) {
                    from = wrote.second;
                    break;
                }
            }
            auto const at = w.wrote.find(r.got.front().number);
            if (at != w.wrote.end() && at->second > from + RESTART_NEAR_US * sanitizerScale()) {
                std::ostringstream t;
                t << who << " started with sample " << r.got.front().number << ", written "
                  << (at->second - from) / 1000
                  << " ms after the first one written once it had matched";
                v.fail(t.str());
            }
        }
        if (side.killed) {
            continue;
        }
        if (side.rc != 0) {
            v.fail(who + " exited with " + std::to_string(side.rc));
        }
        if (r.historyTimedOut) {
            v.fail(who + ": wait_for_historical_data timed out");
        }
        if (!r.ended) {
            v.fail(who + " did not end");
            continue;
        }
        checkResident(v, c, r, c.reader, "reader");

        std::set<uint32_t> got;
        for (Taken const& t : r.got) {
            if (t.number < c.total()) {
                got.insert(t.number);
            }
        }
        // A reader started again is owed the last sample when it matched a discovery round
        // before the writer wrote it.
        bool lastOwed = false;
        if (restarted && r.matchedAt >= 0) {
            auto const last = w.wrote.find(c.total() - 1);
            lastOwed = last != w.wrote.end() &&
                       r.matchedAt + RESTART_NEAR_US * sanitizerScale() < last->second;
        }
        // The i-th reader of a case without a service is the writer's i-th match.
        auto const matchedFrom = w.matchedFrom.find(static_cast<long long>(i) + 1);
        long long const from = !c.service && matchedFrom != w.matchedFrom.end()
                                   ? static_cast<long long>(matchedFrom->second)
                                   : -1;
        std::vector<uint32_t> const owed = promised(c, r.got, lastOwed, from);
        // A best-effort reader that was stopped knows of a hole only from a later sample: a tail
        // that never reached it is neither owed nor countable.
        bool const beStopped = faulty && !c.reader.reliable;
        uint32_t const top = got.empty() ? 0 : *got.rbegin();
        std::vector<uint32_t> missing;
        size_t tail = 0;  // beStopped: untaken samples above the last taken one
        for (uint32_t n : owed) {
            if (got.count(n) != 0) {
                continue;
            }
            if (beStopped && n > top) {
                ++tail;
            } else {
                missing.push_back(n);
            }
        }

        // sample_lost: never more than what the reader did not take; exactly that where the
        // case knows it, which is none where nothing explains a loss. A stopped side's lease
        // may end while the reader's history is full: the NOT_ALIVE_NO_WRITERS sample of each
        // instance then finds no room and counts as lost too.
        long long const untaken = static_cast<long long>(c.total() - got.size());
        bool const leaseMayEnd = (c.fault == Fault::STOP_WRITER || c.fault == Fault::STOP_READER) &&
                                 c.shortLease && c.faultMs >= static_cast<uint32_t>(LEASE_MS);
        long long const noWriters = leaseMayEnd ? static_cast<long long>(c.instances) : 0;
        if (r.lost > untaken + noWriters) {
            std::ostringstream t;
            t << who << " reports sample_lost " << r.lost << ", more than the " << untaken
              << " samples it did not take";
            v.fail(t.str());
        }
        // A reader started again counts the samples the writer still held for the one killed
        // when it matched (it is told of them and never gets them): only the bound holds.
        long long known = -1;
        if (lossNotRepaired(c)) {
            // Only the bound above holds: what the bridge dropped is gone unseen or counted.
        } else if (beStopped) {
            known =
                c.reader.keepAll && c.writer.keepAll ? static_cast<long long>(missing.size()) : -1;
        } else if (faulty) {
            known = c.reader.keepAll && c.writer.keepAll && !restarted ? untaken : -1;
        } else if (c.reader.keepAll && c.writer.keepAll) {
            // No fault, no limit and no loss that the protocol does not repair. (A KEEP_LAST
            // writer's replaced samples that the reader was told of count as lost.)
            known = 0;
        } else if (!c.lateReader && c.writer.keepAll && !restarted) {
            known = untaken;  // every sample came; those not taken were replaced unread
        }
        // A best-effort reader says of a sample its history had no room for that it rejected
        // it; nobody sends it again, so it is gone as a lost one is.
        long long const gone = r.lost + (c.reader.reliable ? 0 : r.rejected);
        // What of the tail reached the reader and found its history full counts as rejected;
        // what never reached it counts nowhere.
        long long const knownUpTo =
            beStopped && known >= 0 ? known + static_cast<long long>(tail) : known;
        if (known >= 0 && (gone < known || gone > knownUpTo) && r.lost <= untaken) {
            std::ostringstream t;
            t << who << " reports sample_lost " << r.lost;
            if (!c.reader.reliable) {
                t << " and sample_rejected " << r.rejected;
            }
            t << " where it lost " << known;
            if (knownUpTo > known) {
                t << " (to " << knownUpTo << " with the tail it never took)";
            }
            v.fail(t.str());
        }

        // The acknowledgement: what the wait covered had been taken by then, by every reader
        // matched before it began, unless that reader went away.
        bool const matchedAtCall = c.writer.reliable && c.reader.reliable && !c.lateReader &&
                                   w.acked && w.ackedAt >= 0 && r.matchedAt >= 0 &&
                                   w.writtenAt >= 0 && r.matchedAt < w.writtenAt;
        bool const lostForGood = gone >= static_cast<long long>(missing.size());
        if (matchedAtCall && !(wentAway && faulty)) {
            std::map<uint32_t, Taken const*> takenAt;
            for (Taken const& t : r.got) {
                takenAt.emplace(t.number, &t);
            }
            for (uint32_t n : owed) {
                auto const t = takenAt.find(n);
                if (t != takenAt.end() && t->second->began > w.ackedAt + ackSlack) {
                    Taken const& late = *t->second;
                    std::ostringstream o;
                    o << "writer: wait_for_acknowledgments returned normally "
                      << (late.began - w.ackedAt) / 1000 << " ms before " << who << " took sample "
                      << n;
                    // A wait begun late is a reader busy before it; one that returned late,
                    // a wake-up that came late.
                    if (late.waiting >= 0) {
                        o << " (its wait for that take began at " << std::showpos
                          << (late.waiting - w.ackedAt) / 1000 << " ms and returned at "
                          << (late.woke - w.ackedAt) / 1000 << std::noshowpos
                          << " ms, counted from the acknowledgement)";
                    }
                    v.fail(o.str());
                    break;
                }
            }
            if (!missing.empty() && !(lostForGood && faulty) &&
                static_cast<long long>(missing.front()) <= w.ackedThrough) {
                v.fail("writer: wait_for_acknowledgments returned normally through " +
                       std::to_string(w.ackedThrough) + " while " + who + " never took " +
                       std::to_string(missing.front()));
            }
        }

        if (missing.empty()) {
            continue;
        }
        std::ostringstream t;
        t << who << " never took " << listed(missing) << " (sample_lost " << r.lost
          << ", sample_rejected " << r.rejected;
        t << ", subscription_matched total " << r.matchTotal << " current " << r.matchCurrent;
        t << "; writer publication_matched total " << w.matchTotal << " current " << w.matchCurrent
          << ")";
        // A best-effort reader that stood still a while, within the lease, stays matched: only
        // the count says what it missed.
        bool const goneOrBestEffort = wentAway || !c.reader.reliable;
        if (!faulty) {
            v.fail(t.str());
        } else if (!lostForGood || !goneOrBestEffort) {
            v.fail(t.str() + ": missing without the loss reported");
        }
    }
    return v.take();
}

size_t servedLate(Case const& c) {
    bool any = false;
    size_t const held = allowedLate(c, any).size();
    return any ? c.total() : held;
}

}  // namespace delivery
