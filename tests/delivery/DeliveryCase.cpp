#include "DeliveryCase.h"

#include <algorithm>
#include <sstream>

#include "RoadRate.h"
#include "SizeEdges.h"
#include "common/Sanitizers.h"

namespace delivery {

namespace {

// splitmix64: a case's draws depend on (seed, index) only.
class Draw {
public:
    Draw(uint64_t seed, uint32_t index) : m_state(seed * 0x9E3779B97F4A7C15ull + index + 1) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    uint32_t in(uint32_t lo, uint32_t hi) {
        return lo + static_cast<uint32_t>(next() % (uint64_t{hi} - lo + 1));
    }
    bool chance(uint32_t percent) { return in(0, 99) < percent; }
    template <typename T, size_t N>
    T const& pick(T const (&table)[N]) {
        return table[in(0, N - 1)];
    }

private:
    uint64_t m_state;
};

// Payload sizes around what a single datagram carries (a sample above about 65 400 bytes goes
// in fragments) and far beyond it.
size_t const SMALL_SIZES[] = {0, 1, 100, 1000, 8000, 30000};
size_t const ANY_SIZES[] = {0,     1,     100,   1000,  8000,   64000,
                            65300, 65450, 65536, 66000, 130000, 300000};
size_t const LARGE_SIZES[] = {1u << 20, 1u << 20, 3u << 20, 8u << 20};
// Sizes a long case takes: enough of them still make a case of a few seconds.
size_t const LONG_SIZES[] = {8000, 30000, 64000, 65300, 130000, 300000};

template <size_t N>
size_t largestOf(size_t const (&table)[N]) {
    return *std::max_element(table, table + N);
}

// A payload from `table`, or, one draw in four, one at an engine threshold within its range.
template <size_t N>
size_t pickSize(Draw& d, size_t const (&table)[N], bool acrossHosts = false) {
    std::vector<size_t> const edges = edgeSizes(largestOf(table), acrossHosts);
    bool const edge = d.chance(25) && !edges.empty();
    return edge ? edges[d.in(0, static_cast<uint32_t>(edges.size() - 1))] : d.pick(table);
}

// Samples going through every threshold's sizes from `smallest` to `largest`, `rounds` times.
void sweepEdges(Case& c, size_t smallest, size_t largest, uint32_t rounds, bool acrossHosts) {
    for (size_t size : edgeSizes(largest, acrossHosts)) {
        if (size >= smallest) {
            c.sizes.push_back(size);
        }
    }
    c.payload = c.sizes.empty() ? 0 : c.sizes.back();
    c.count = static_cast<uint32_t>(c.sizes.size()) * rounds;
}

SideQos keepAll(bool reliable, int32_t limit) {
    SideQos q;
    q.reliable = reliable;
    q.keepAll = true;
    q.maxSamples = limit;
    return q;
}

SideQos keepLast(bool reliable, int32_t depth) {
    SideQos q;
    q.reliable = reliable;
    q.keepAll = false;
    q.depth = depth;
    return q;
}

// Samples of `size` bytes that a case moves in a few seconds on loopback.
uint32_t countFor(Draw& d, size_t size, uint32_t lo, uint32_t hi) {
    uint32_t cap = size <= 10000 ? hi : static_cast<uint32_t>(40000000 / size);
    cap = cap < lo ? lo : (cap > hi ? hi : cap);
    return d.in(lo, cap);
}

char const* name(Durability d) {
    switch (d) {
        case Durability::VOLATILE:
            return "VOLATILE";
        case Durability::TRANSIENT_LOCAL:
            return "TRANSIENT_LOCAL";
        case Durability::TRANSIENT:
            return "TRANSIENT";
    }
    return "?";
}

char const* name(Ending e) {
    switch (e) {
        case Ending::STAY:
            return "stays";
        case Ending::EXIT_AFTER_ACK:
            return "exits after acknowledgement";
        case Ending::DELETE_WRITER:
            return "deleted right after the last write";
        case Ending::CLOSE_PARTICIPANT:
            return "participant closed right after the last write";
    }
    return "?";
}

char const* name(Fault f) {
    switch (f) {
        case Fault::NONE:
            return "none";
        case Fault::STOP_WRITER:
            return "writer stopped (SIGSTOP)";
        case Fault::STOP_READER:
            return "reader stopped (SIGSTOP)";
        case Fault::KILL_READER:
            return "reader killed and started again";
        case Fault::KILL_SERVICE:
            return "vexads killed and started again";
        case Fault::STOP_SERVICE:
            return "vexads stopped (SIGSTOP)";
    }
    return "?";
}

std::string qosText(SideQos const& q) {
    std::ostringstream s;
    s << (q.reliable ? "RELIABLE " : "BEST_EFFORT ");
    if (q.keepAll) {
        s << "KEEP_ALL max_samples " << q.maxSamples
          << (q.limitInstances ? "" : " (max_instances unlimited)");
    } else {
        s << "KEEP_LAST " << q.depth;
        if (q.maxSamples > 0) {
            s << " max_samples " << q.maxSamples;
        }
    }
    return s.str();
}

// A stream that goes on for a second or more after the mark, where the reader is started.
void joinMidStream(Draw& d, Case& c) {
    c.payload = d.pick(SMALL_SIZES);
    c.instances = d.in(1, 4);
    c.count = d.in(600, 1000);
    c.periodUs = d.in(2000, 4000);
    c.markAt = d.in(c.count / 5, c.count / 4);
    c.reader = keepAll(true, 5000);
}

}  // namespace

uint32_t fullReaderBurst(Case const& c) {
    // Its answers stop at what the application has not taken while the history holds more than
    // a quarter of its limit, and what is sent on until then fills the limit.
    return static_cast<uint32_t>(std::max<int32_t>(1, c.reader.maxSamples));
}

std::vector<std::string> const& families() {
    static std::vector<std::string> const all = {
        "first-sample",
        "rel-burst",
        "stream",
        "keep-last",
        "be-reader-burst",
        "be-burst",
        "large",
        "delete-after-write",
        "close-after-write",
        "late-join",
        "late-join-hole",
        "transient",
        "transient-hole",
        "send-loss",
        "lease-stop",
        "reader-restart",
        "vexads-restart",
        "instance-limit",
        "vexads-restart-hole",
        "late-volatile",
        "be-delete",
        "rel-delete-to-be",
        "transient-live",
        "transient-late-service",
        "reader-exits",
        "keep-last-full",
        "unreached-reader",
        "across-hosts",
        "full-reader",
    };
    return all;
}

Case drawCase(uint64_t seed, uint32_t index) {
    if (isCalibration(index)) {
        return calibrationCase(seed, index);
    }
    Draw d(seed, index);
    Case c;
    c.seed = seed;
    c.index = index;
    auto const kinds = static_cast<uint32_t>(families().size());
    uint32_t kind = d.in(0, kinds - 1);
    bool const inTurn = index < kinds;
    if (inTurn) {
        kind = static_cast<uint32_t>((index + seed * 20) % kinds);
    }
    c.family = families()[kind];
    c.domain = 1 + index % 200;
    std::string const& f = c.family;
    // Limits below what is written, so that KEEP_ALL sides block and hand over room.
    int32_t const limits[] = {2, 4, 16, 64};
    c.writer = keepAll(true, d.pick(limits));
    c.reader = keepAll(true, d.pick(limits));

    if (f == "first-sample") {
        c.payload = pickSize(d, SMALL_SIZES);
        c.count = 1;
        c.ending = Ending::EXIT_AFTER_ACK;
    } else if (f == "rel-burst" || f == "stream") {
        c.payload = pickSize(d, ANY_SIZES);
        c.count = countFor(d, c.payload, 10, 2000);
        c.instances = d.in(1, 4);
        c.periodUs = f == "stream" ? d.in(100, 2000) : 0;
        if (f == "stream") {
            c.count = c.count > 500 ? 500 : c.count;
        }
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
        uint32_t const shape = d.in(0, 99);
        if ((inTurn && f == "rel-burst" && seed % 2 == 1) || (!inTurn && shape < 20)) {
            // Every threshold's sizes in one case, each sample the next of them: half the
            // seeds' turns reach them all (the other half keep a burst of one size).
            sweepEdges(c, 0, largestOf(ANY_SIZES), d.in(2, 6), false);
        } else if ((inTurn && f == "stream") || (!inTurn && shape < 35)) {
            // Long by bytes: a leak of the writer's room, a history index or a pool that
            // loses a little with each sample runs out within the case.
            c.payload = d.pick(LONG_SIZES);
            c.count = longCount(c.payload);
        }
    } else if (f == "keep-last") {
        c.payload = pickSize(d, ANY_SIZES);
        c.count = countFor(d, c.payload, 10, 2000);
        c.instances = d.in(1, 4);
        int const which = d.in(0, 2);  // the writer, the reader, or both keep the last few
        if (which != 1) {
            c.writer = keepLast(true, d.in(1, 8));
        }
        if (which != 0) {
            c.reader = keepLast(true, d.in(1, 8));
        }
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "be-reader-burst" || f == "be-burst") {
        c.payload = pickSize(d, SMALL_SIZES);
        c.count = d.in(5, 200);
        c.writer.reliable = f == "be-reader-burst";
        c.reader = d.chance(50) ? keepAll(false, 1000) : keepLast(false, 1000);
        c.writer.maxSamples = 1000;
    } else if (f == "large") {
        c.payload = pickSize(d, LARGE_SIZES);
        c.count =
            c.payload <= (1u << 20) ? d.in(50, 1000) : d.in(3, c.payload >= (8u << 20) ? 12 : 40);
        bool const deep = inTurn && seed % 2 == 0;
        if (inTurn && !deep) {
            // The other half go through the thresholds of large samples: a receive call's
            // worth of fragments, and the writer's byte room.
            sweepEdges(c, largestOf(ANY_SIZES), largestOf(LARGE_SIZES), 2, false);
        }
        if (deep) {
            // Half the seeds' turns reach the largest, many of them in flight at once and a
            // few of their fragments lost: later samples fill the reassembly budget while the
            // earliest waits for its repair.
            c.payload = 8u << 20;
            c.count = d.in(8, 14);
            c.lossPercent = 2;
        }
        if (vexatest::UNDER_SANITIZER) {
            // Every byte packed and copied is checked: a few samples of the size say as much.
            c.count = std::min<uint32_t>(c.count, c.sizes.empty() ? 4 : c.sizes.size());
        }
        int32_t const few[] = {2, 4, 16};
        c.writer.maxSamples = deep ? 16 : d.pick(few);
        c.reader.maxSamples = d.pick(few);
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "delete-after-write" || f == "close-after-write") {
        c.payload = pickSize(d, ANY_SIZES);
        c.count = d.in(1, 50);
        c.periodUs = d.chance(50) ? 0 : d.in(100, 1000);
        c.writer.maxSamples = 64;
        c.ending = f == "delete-after-write" ? Ending::DELETE_WRITER : Ending::CLOSE_PARTICIPANT;
    } else if (f == "late-join" && d.chance(40)) {
        // A TRANSIENT_LOCAL reader that joins while the writer writes, whose history holds
        // every sample: the history and the live stream after it meet without a hole.
        c.durability = Durability::TRANSIENT_LOCAL;
        c.lateReader = true;
        c.joinsAtMark = true;
        joinMidStream(d, c);
        c.writer = keepAll(true, 1024);
    } else if (f == "late-join" || f == "late-join-hole") {
        c.durability = Durability::TRANSIENT_LOCAL;
        c.lateReader = true;
        c.payload = d.pick(SMALL_SIZES);
        if (f == "late-join") {
            c.instances = 1;
            c.count = d.in(1, 300);
            c.writer = d.chance(50) ? keepLast(true, d.in(1, 64)) : keepAll(true, d.in(1, 64));
        } else if (d.chance(30)) {
            // A KEEP_LAST writer of a few instances whose max_samples holds all but one of
            // their last samples: each write makes room from another instance. Its last write
            // is refused as too large, and must not have made room all the same.
            c.instances = d.in(2, 4);
            c.writer = keepLast(true, d.in(2, 4));
            c.writer.maxSamples = c.writer.depth * static_cast<int32_t>(c.instances) - 1;
            c.count = d.in(c.instances * static_cast<uint32_t>(c.writer.depth), 200);
            c.oversizedLast = true;
        } else {
            // A KEEP_LAST 1 writer of many instances, one of them written again; or a KEEP_ALL
            // writer that wrote past its limit over many instances.
            c.instances = d.in(10, 100);
            if (d.chance(60)) {
                c.count = c.instances;
                c.rewrite = static_cast<int32_t>(d.in(0, c.instances - 2));
                c.writer = keepLast(true, 1);
            } else {
                c.count = d.in(c.instances * 2, 3000);
                c.writer = keepAll(true, 1024);
            }
        }
        c.reader = d.chance(70) || inTurn ? keepAll(true, 5000) : keepLast(true, d.in(1, 8));
        if (c.writer.reliable && !c.reader.keepAll && c.instances > 1) {
            c.reader = keepAll(true, 5000);
        }
    } else if (f == "transient" || f == "transient-hole" || f == "vexads-restart" ||
               f == "vexads-restart-hole") {
        c.durability = Durability::TRANSIENT;
        c.service = true;
        c.lateReader = true;
        c.ending = Ending::EXIT_AFTER_ACK;
        c.payload = d.pick(SMALL_SIZES);
        c.writer = keepAll(true, 5000);
        c.reader = keepAll(true, 5000);
        c.instances = d.in(1, 10);
        // Past the service's 1024 samples the writer holds more than the service keeps.
        bool const hole = f == "transient-hole" || f == "vexads-restart-hole";
        c.count = hole ? d.in(1100, 3000) : d.in(1, 1000);
        if (d.chance(30)) {
            c.serviceDepth = static_cast<int32_t>(d.in(1, 8));
        }
        if (f == "vexads-restart" || f == "vexads-restart-hole") {
            c.shortLease = true;
            c.fault = Fault::KILL_SERVICE;
            c.markAt = d.in(1, c.count);
            c.faultMs = d.in(0, 1000);
        }
    } else if (f == "transient-live" || f == "transient-late-service") {
        // A late reader while the writer lives: what it gets is the service's history, not the
        // writer's shorter one, or the writer's history with holes that a service started
        // after them took over.
        c.durability = Durability::TRANSIENT;
        c.service = true;
        c.lateReader = true;
        c.liveWriter = true;
        c.payload = d.pick(SMALL_SIZES);
        c.reader = keepAll(true, 5000);
        if (f == "transient-live" && d.chance(40)) {
            // The reader joins mid-stream while the service stands still: the service stores
            // the samples written just before the match only after it has sent the reader its
            // history, and the live ones come after them. The stored and the live part must
            // meet without a hole.
            c.joinsAtMark = true;
            c.instances = d.in(1, 5);
            c.count = d.in(100, 600);
            c.periodUs = d.in(300, 2000);
            c.writer = keepAll(true, -1);
            c.writer.limitInstances = false;
            c.fault = Fault::STOP_SERVICE;
            c.markAt = d.in(c.count / 4, c.count / 2);
            c.faultMs = d.in(20, 300);
        } else if (f == "transient-live") {
            // A KEEP_ALL writer of ten samples waits for the service's acknowledgement before
            // it lets one go, so the service holds every sample: a KEEP_LAST writer written
            // back to back may replace samples before the service has them, and then nobody
            // holds them.
            c.instances = d.in(1, 5);
            c.count = d.in(10, 200);
            c.writer = keepAll(true, 10);
        } else {
            c.serviceLate = true;
            c.instances = d.in(1, 6);
            c.count = d.in(1030, 2000);
            c.writer = keepAll(true, -1);
            c.writer.limitInstances = false;
        }
    } else if (f == "late-volatile" && d.chance(50)) {
        // A VOLATILE reader that joins while the writer writes is owed everything written once
        // the writer has matched it, the very first of those too.
        c.lateReader = true;
        c.joinsAtMark = true;
        joinMidStream(d, c);
    } else if (f == "late-volatile") {
        // A VOLATILE reader that comes once everything is written is owed nothing of it.
        c.lateReader = true;
        c.payload = d.pick(SMALL_SIZES);
        c.count = d.in(1, 300);
        c.instances = d.in(1, 4);
        c.writer = d.chance(50) ? keepLast(true, d.in(1, 64)) : keepAll(true, 1024);
        c.reader = d.chance(50) ? keepAll(true, 5000) : keepLast(true, d.in(1, 8));
    } else if (f == "be-delete" || f == "rel-delete-to-be") {
        // Deleted right after writing with best-effort readers only: the stream's tail still
        // goes out, from a best-effort writer or a reliable one.
        c.payload = d.pick(SMALL_SIZES);
        c.count = d.in(5, 200);
        c.instances = d.in(1, 4);
        c.writer = keepAll(f == "rel-delete-to-be", 1000);
        c.reader = d.chance(50) ? keepAll(false, 1000) : keepLast(false, 1000);
        c.ending = Ending::DELETE_WRITER;
    } else if (f == "reader-exits") {
        // The reader leaves at once with the last sample, maybe before its acknowledgement: the
        // writer's wait still returns normally.
        c.payload = d.pick(SMALL_SIZES);
        c.count = d.in(1, 5);
        c.readerExits = true;
        c.ending = Ending::EXIT_AFTER_ACK;
    } else if (f == "unreached-reader") {
        // Beside the reader, a reliable one matched before the first write that the writer's
        // transport cannot reach: nothing written is delivered to it, so the acknowledgement
        // wait lasts until its participant's lease ends. The writer's limit holds every
        // sample, so that no write waits for it.
        c.payload = d.pick(SMALL_SIZES);
        c.count = d.in(1, 50);
        c.instances = d.in(1, 3);
        c.writer = keepAll(true, 64);
        c.unreachedReader = true;
        c.shortLease = true;
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "keep-last-full") {
        // A KEEP_LAST writer of several instances at max_samples, whose reader stops
        // acknowledging near the end for longer than the writer may block: its last writes
        // fail and are tried again, and each instance's last samples still arrive.
        c.payload = d.pick(SMALL_SIZES);
        c.instances = d.in(2, 4);
        c.writer = keepLast(true, static_cast<int32_t>(d.in(2, 3)));
        c.writer.maxSamples = c.writer.depth * static_cast<int32_t>(c.instances) - 1;
        c.reader = keepAll(true, 5000);
        c.count = d.in(60, 200);
        c.periodUs = d.in(3000, 5000);
        c.markAt = c.count - 3 * static_cast<uint32_t>(c.writer.maxSamples);
        c.fault = Fault::STOP_READER;
        c.faultMs = 5000 + d.in(500, 1000);  // beyond the writer's 5 s blocking time
    } else if (f == "full-reader") {
        // A KEEP_ALL reader whose application takes in bursts, far apart: between them its
        // history fills, its answers stop and the writer waits for room; each burst drains it,
        // and the writer must hear so at once, not at its next HEARTBEAT.
        c.payload = d.pick(SMALL_SIZES);
        int32_t const rooms[] = {4, 16, 64};
        c.reader = keepAll(true, d.pick(rooms));
        int32_t const small[] = {2, 4, 16};  // so that the writer waits for room
        c.writer = keepAll(true, d.pick(small));
        c.instances = d.in(1, 3);
        c.burstPauseMs = d.in(150, 250);
        c.count = d.in(12, 20) * fullReaderBurst(c);
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "instance-limit") {
        // A reader whose max_samples, with max_instances left unlimited, is below the
        // instances written: it still gets every instance's samples.
        c.payload = d.pick(SMALL_SIZES);
        c.instances = d.in(3, 8);
        c.count = c.instances * d.in(2, 10);
        c.reader = keepAll(true, static_cast<int32_t>(d.in(1, c.instances - 1)));
        c.reader.limitInstances = false;
        c.writer.maxSamples = 64;
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "send-loss") {
        c.payload = pickSize(d, ANY_SIZES);
        c.count = countFor(d, c.payload, 10, 2000) / 2 + 5;
        c.instances = d.in(1, 4);
        c.periodUs = d.chance(50) ? 0 : d.in(100, 1000);
        c.lossPercent = d.in(2, 20);
        c.reorderPercent = d.in(0, 5);
        c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
    } else if (f == "across-hosts") {
        // Hosts on a LAN that loses frames: a datagram larger than a frame goes in several,
        // and is lost when any of them is.
        c.acrossHosts = true;
        c.bridgeLossPermille = d.in(1, 50);
        c.instances = d.in(1, 4);
        uint32_t const kind = d.in(0, 99);
        // Half the seeds' turns send samples of a datagram each, dozens of frames long.
        bool const filling = inTurn && seed % 2 == 0;
        if (kind < 50 || filling) {
            size_t const FILLING[] = {64000, 65300, 65450, 65536};
            c.payload = filling ? d.pick(FILLING) : pickSize(d, ANY_SIZES, true);
            c.count = countFor(d, c.payload, 10, 400);
            c.periodUs = d.chance(50) ? 0 : d.in(100, 2000);
            c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
        } else if (kind < 65) {
            c.payload = 1u << 20;
            c.count = d.in(5, 30);
            int32_t const few[] = {2, 4, 16};
            c.writer.maxSamples = d.pick(few);
            c.reader.maxSamples = d.pick(few);
            c.ending = d.chance(40) ? Ending::EXIT_AFTER_ACK : Ending::STAY;
        } else if (kind < 80) {
            // Best effort loses what the bridge drops: no promise of completeness.
            c.payload = d.pick(ANY_SIZES);
            c.count = d.in(5, 200);
            c.writer = keepAll(d.chance(50), 1000);
            c.reader = keepAll(false, 1000);
        } else {
            // vexads in a third host, the late reader's history from across the bridge.
            c.durability = Durability::TRANSIENT;
            c.service = true;
            c.lateReader = true;
            c.ending = Ending::EXIT_AFTER_ACK;
            c.payload = d.pick(SMALL_SIZES);
            c.count = d.in(1, 500);
            c.writer = keepAll(true, 5000);
            c.reader = keepAll(true, 5000);
        }
    } else if (f == "lease-stop" && d.chance(25)) {
        // A best-effort reader stopped mid-stream for a while, well within the lease: what
        // passed it by while it stood is gone, and its sample_lost (or sample_rejected, for
        // what its history had no room for once it ran again) counts every sample of it.
        // The stream goes on well past the stop, so that later samples show the reader its
        // holes: a best-effort reader cannot know of a tail that never reached it.
        // Samples of 30 000 B, a datagram each, so that a short stop overflows the reader's
        // socket buffer (4 MiB on these hosts).
        c.payload = 30000;
        c.count = d.in(1500, 2500);
        c.periodUs = d.in(300, 600);
        c.writer = keepAll(true, 1000);
        c.reader = keepAll(false, 5000);
        c.markAt = d.in(50, c.count / 5);
        c.fault = Fault::STOP_READER;
        c.faultMs = d.in(100, 200);
        if (vexatest::UNDER_SANITIZER) {
            // A reader several times slower would lose the stream's tail behind it, which no
            // later sample can show it: fewer samples, far apart.
            c.count /= 4;
            c.periodUs *= 8;
        }
        if (d.chance(30)) {
            c.holdLoanMs = d.in(300, 700);
        }
    } else if (f == "lease-stop" || f == "reader-restart") {
        c.shortLease = true;
        c.payload = d.pick(SMALL_SIZES);
        c.count = d.in(500, 3000);
        c.periodUs = d.in(500, 2000);
        c.markAt = d.in(10, c.count / 2);
        if (f == "lease-stop") {
            c.fault = d.chance(50) ? Fault::STOP_WRITER : Fault::STOP_READER;
            c.faultMs = LEASE_MS * 2 + d.in(0, 2000);
        } else {
            c.fault = Fault::KILL_READER;
            c.faultMs = d.in(0, 1000);
        }
    }
    // Instances are bounded by max_samples: a KEEP_ALL limit holds one sample of each.
    for (SideQos* q : {&c.writer, &c.reader}) {
        if (q->keepAll && q->limitInstances && q->maxSamples < static_cast<int32_t>(c.instances)) {
            q->maxSamples = static_cast<int32_t>(c.instances);
        }
    }
    return c;
}

uint32_t Case::perInstance(uint32_t id) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < total(); ++i) {
        n += instanceOf(i) == id ? 1 : 0;
    }
    return n;
}

std::string Case::describe() const {
    std::ostringstream s;
    s << family << ": writer " << qosText(writer) << ", reader " << qosText(reader) << ", "
      << name(durability);
    if (service) {
        s << " (vexads, service history "
          << (serviceDepth > 0 ? "KEEP_LAST " + std::to_string(serviceDepth) : "KEEP_ALL") << ")";
    }
    s << "; " << count << " samples of ";
    if (sizes.empty()) {
        s << payload;
    } else {
        s << sizes.size() << " sizes in turn (";
        for (size_t i = 0; i < sizes.size(); ++i) {
            s << (i == 0 ? "" : " ") << sizes[i];
        }
        s << ")";
    }
    s << " B over " << instances << " instance(s)";
    if (rewrite >= 0) {
        s << ", then instance " << rewrite << " again";
    }
    if (oversizedLast) {
        s << ", then one too large for any reader";
    }
    s << (periodUs == 0 ? ", back to back" : ", one every " + std::to_string(periodUs) + " us");
    s << "; writer " << name(ending);
    if (serviceLate) {
        s << "; vexads starts once everything is written";
    }
    if (lateReader) {
        s << (joinsAtMark && fault != Fault::NONE
                  ? "; the reader joins at the fault, the writer writing"
              : joinsAtMark ? "; the reader joins after " + std::to_string(markAt) +
                                  " samples, the writer writing"
              : liveWriter ? "; the reader joins late, the writer alive"
                           : "; the reader joins late");
    }
    if (readerExits) {
        s << "; the reader exits at once with the last sample";
    }
    if (unreachedReader) {
        s << "; a reliable reader the transport cannot reach is matched too";
    }
    if (lossPercent > 0) {
        s << "; send loss " << lossPercent << " %, reorder " << reorderPercent << " %";
    }
    if (fault != Fault::NONE) {
        s << "; " << name(fault) << " after " << markAt << " samples for " << faultMs << " ms";
    }
    if (holdLoanMs > 0) {
        s << "; the reader keeps each take on loan for " << holdLoanMs << " ms";
    }
    if (acrossHosts) {
        s << "; writer, reader" << (service ? " and vexads" : "")
          << " in hosts of their own, MTU 1500, bridge dropping " << bridgeLossPermille / 10 << "."
          << bridgeLossPermille % 10 << " % of frames";
    }
    if (burstPauseMs > 0) {
        s << "; the reader takes everything " << burstPauseMs << " ms after something came";
    }
    return s.str();
}

}  // namespace delivery
