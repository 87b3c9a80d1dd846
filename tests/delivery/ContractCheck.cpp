#include "ContractCheck.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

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
};

// What one side printed, parsed.
struct Said {
    std::vector<Taken> got;
    bool matched = false;
    bool written = false;
    bool ended = false;
    bool acked = false;
    bool ackTimedOut = false;
    long long ackedThrough = -1;
    long long timeouts = 0;
    long long lost = 0;
    long long rejected = 0;
    long long matchTotal = -1;  // the last one printed
    long long matchCurrent = -1;
    unsigned long long idleKiB = 0;
    unsigned long long peakKiB = 0;
};

Said parse(SideOutput const& side) {
    Said s;
    for (std::string const& line : side.lines) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "got") {
            Taken t{};
            in >> t.id >> t.number;
            s.got.push_back(t);
        } else if (word == "matched") {
            s.matched = true;
        } else if (word == "written") {
            s.written = true;
        } else if (word == "end") {
            s.ended = true;
        } else if (word == "acked") {
            s.acked = true;
            in >> s.ackedThrough;
        } else if (word == "ack-timeout") {
            s.ackTimedOut = true;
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
std::vector<uint32_t> writerHeld(Case const& c, SideQos const& q, std::vector<uint32_t> const& of) {
    if (!q.keepAll) {
        return heldBy(c, q, of);
    }
    int32_t const limit = q.maxSamples < 0 ? WRITER_LIMIT : std::min(q.maxSamples, WRITER_LIMIT);
    std::vector<uint32_t> order;
    std::map<uint32_t, std::deque<uint32_t>> lists;
    size_t held = 0;
    for (uint32_t n : of) {
        uint32_t const id = c.instanceOf(n);
        if (held >= static_cast<size_t>(limit)) {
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

// What the case promises to the reader that saw the end of the stream.
std::vector<uint32_t> promised(Case const& c, std::vector<Taken> const& got) {
    std::vector<uint32_t> all;
    for (uint32_t n = 0; n < c.total(); ++n) {
        all.push_back(n);
    }
    if (c.durability == Durability::TRANSIENT) {
        SideQos service;
        service.maxSamples = static_cast<int32_t>(SERVICE_LIMIT);
        if (c.serviceDepth > 0) {
            service.keepAll = false;
            service.depth = c.serviceDepth;
        }
        std::vector<uint32_t> kept = heldBy(c, service, all);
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
        return heldBy(c, c.reader, writerHeld(c, c.writer, all));
    }
    if (c.fault == Fault::KILL_READER) {
        // The reader started again is a new volatile reader: from its first sample on.
        uint32_t const first = got.empty() ? c.total() : got.front().number;
        return std::vector<uint32_t>(all.begin() + first, all.end());
    }
    if (!c.writer.keepAll || !c.reader.keepAll) {
        // Replaced before taken: each instance's last sample at least.
        SideQos last;
        last.keepAll = false;
        last.depth = 1;
        return heldBy(c, last, all);
    }
    return all;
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
    return 4 * held * sample + transit * sample + 64 * 1024;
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

}  // namespace

std::vector<std::string> checkContract(Case const& c, CaseOutput const& run) {
    Verdict v;
    if (!run.trouble.empty()) {
        v.fail("driver: " + run.trouble);
    }
    if (run.pastTime) {
        v.fail("past its time: still running after " + std::to_string(run.budgetMs) + " ms");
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
    checkResident(v, c, w, c.writer, "writer");

    if (run.readers.empty()) {
        v.fail("no reader ran");
        return v.take();
    }
    for (size_t i = 0; i < run.readers.size(); ++i) {
        SideOutput const& side = run.readers[i];
        Said const r = parse(side);
        std::string const who = side.name;
        checkTaken(v, c, r, who);
        if (side.killed) {
            continue;
        }
        if (side.rc != 0) {
            v.fail(who + " exited with " + std::to_string(side.rc));
        }
        if (!r.ended) {
            v.fail(who + " did not end");
            continue;
        }
        checkResident(v, c, r, c.reader, "reader");

        std::set<uint32_t> got;
        for (Taken const& t : r.got) {
            got.insert(t.number);
        }
        std::vector<uint32_t> missing;
        for (uint32_t n : promised(c, r.got)) {
            if (got.count(n) == 0) {
                missing.push_back(n);
            }
        }
        if (missing.empty()) {
            continue;
        }
        bool const reported = r.lost >= static_cast<long long>(missing.size());
        std::ostringstream t;
        t << who << " never took " << listed(missing) << " (sample_lost " << r.lost
          << ", sample_rejected " << r.rejected;
        t << ", subscription_matched total " << r.matchTotal << " current " << r.matchCurrent;
        t << "; writer publication_matched total " << w.matchTotal << " current " << w.matchCurrent
          << ")";
        bool const wentAway = w.matchTotal > 1 || w.matchCurrent == 0;
        if (!faulty) {
            v.fail(t.str());
        } else if (!reported || !wentAway) {
            v.fail(t.str() + ": missing without the loss reported");
        }
        bool const matchedReader = c.reader.reliable && !c.lateReader;
        // A sample not counted lost is still the reader's to get: no acknowledgement over it.
        bool const lostForGood = r.lost >= static_cast<long long>(missing.size());
        if (w.acked && matchedReader && !lostForGood && missing.front() <= w.ackedThrough) {
            v.fail("writer: wait_for_acknowledgments returned normally through " +
                   std::to_string(w.ackedThrough) + " while " + who + " never took " +
                   std::to_string(missing.front()));
        }
    }
    return v.take();
}

}  // namespace delivery
