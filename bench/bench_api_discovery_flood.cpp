// A reader's legitimate stream beside a flood of made-up participants. A writer process sends a
// paced reliable stream (2 000 samples/s) to a reader process through the dds:: API; once its
// undisturbed rate is measured, this process sends the reader, from a socket of its own, what N
// made-up participants would: each one's announcement, its topic, its publication and its
// subscription of the stream's topic, a DATA and a HEARTBEAT of that writer, announced again
// every second for a few seconds and then never again, with a short lease (3 s) or the shipped
// one (45 s). Printed per case: the made-up writers the reader matched and its resident size
// every few seconds from the flood's start; the stream's rate during the flood and in the 10 s
// after the made-up participants were dropped, as ratios to the undisturbed rate; the writer's
// write and acknowledgement time-outs; the reader's resident size (with its anonymous and
// file-backed parts) and descriptors before the flood (once the stream has settled), at their
// peak and 10 s after the drop, and its resident size 60 s past the time lost participants are
// kept, the stream still running (traced every 30 s on the way).
// N = 0 runs the stream alone, for what the reader grows on its own over the same time.
// Run inside tools/isolate:
//
//   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/build/bench/bench_api_discovery_flood
//
// The datagrams are composed with the engine's own record encoders and submessage builder.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ApiBenchProcess.h"
#include "RoundTrip_DCPS.hpp"
#include "rtps/discovery/RecordEncoders.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/wire/EntityId.h"
#include "rtps/wire/KeyOnlyPayload.h"
#include "rtps/wire/MessageHeader.h"
#include "rtps/wire/SubMessage.h"

namespace {

using namespace apibench;

constexpr char const* kTopic = "Flood";
constexpr int kWaitSeconds = 30;
constexpr int64_t kRatePerSecond = 2000;
constexpr int kBaselineSeconds = 4;
// "Before" is taken once the stream has settled: the reader's first minutes map code first run
// by periodic work (announcements, lease checks) and fill its threads' caches and pools, about
// 0.5 MB over two minutes, which is the stream's, not the flood's. Settled: the resident size
// did not grow by more than kSettledKiB over kSettledSeconds, sampled every kSettleStepSeconds,
// after at least kSettleMinSeconds and at most kSettleMaxSeconds of stream.
constexpr int kSettleStepSeconds = 10;
constexpr int kSettledSeconds = 60;
constexpr uint64_t kSettledKiB = 16;
constexpr int kSettleMinSeconds = 90;
constexpr int kSettleMaxSeconds = 300;
// The made-up participants announce themselves every second for this long.
constexpr int kFloodSeconds = 6;
constexpr int kAfterSeconds = 10;
// The shipped lease check period (the announce period): a lease ends at most this much later.
constexpr int kCheckPeriodSeconds = 30;
// Longest wait for the reader to drop the made-up participants after their last announcement,
// beyond lease and check period.
constexpr int kDropSlackSeconds = 40;
// How long the reader keeps what it knew of a lost participant, and the margin past it after
// which the flood's tables must be given back.
constexpr int kKeptSeconds = 300;
constexpr int kKeptSlackSeconds = 60;
// How often the matched writers and the resident size are printed.
constexpr int kTraceSeconds = 5;
constexpr uint16_t kFloodPort = 7000;  // where the made-up participants say they listen

// What the sides share with this process (anonymous shared memory made before the fork).
struct Shared {
    std::atomic<int64_t> taken{0};        // stream samples the reader took
    std::atomic<int64_t> madeUpTaken{0};  // samples of made-up writers it took
    std::atomic<int64_t> matchedWriters{0};
    std::atomic<int64_t> writeTimeouts{0};
    std::atomic<int64_t> ackTimeouts{0};
    std::atomic<int> readerReady{0};
    std::atomic<int> writerMatched{0};
    std::atomic<int> stop{0};
    std::atomic<int> arenaReport{0};  // the reader prints its heap's arenas, then clears it
};

Shared* g_shared = nullptr;

// With VEXA_FLOOD_ARENAS set, the reader prints at each point of the run what its malloc arenas
// hold (in use against taken from the system) and the resident part of each anonymous mapping,
// to tell the heap's live blocks from the pages it keeps around freed ones. The report itself
// maps about 0.3 MB of code in the reader at its first use: sizes are compared without it.
bool arenaReports() {
    return std::getenv("VEXA_FLOOD_ARENAS") != nullptr;
}

void printArenas() {
    std::fprintf(stderr, "---- reader arenas\n");
    ::malloc_stats();
    std::ifstream in("/proc/self/smaps");
    std::string line;
    std::string range;
    bool anonymous = false;
    while (std::getline(in, line)) {
        unsigned long kib = 0;
        if (std::sscanf(line.c_str(), "Rss: %lu kB", &kib) == 1) {
            if (anonymous && kib > 0) {
                std::fprintf(stderr, "anon %s rss %lu KiB\n", range.c_str(), kib);
            }
        } else if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            // A mapping's first line: range, perms, offset, dev, inode[, path].
            char perms[8] = {};
            unsigned long inode = 1;
            char path[256] = {};
            int const n =
                std::sscanf(line.c_str(), "%*s %7s %*s %*s %lu %255s", perms, &inode, path);
            anonymous = n >= 2 && inode == 0 && (n == 2 || path[0] == '[');
            range = line.substr(0, line.find(' ')) + " " + perms +
                    (n == 3 ? std::string(" ") + path : "");
        }
    }
    std::fprintf(stderr, "---- end\n");
}

// Asks the reader for its arena report and waits until it printed it.
void reportArenas(char const* when) {
    if (!arenaReports()) {
        return;
    }
    std::fprintf(stderr, "==== arenas %s\n", when);
    g_shared->arenaReport = 1;
    for (int i = 0; i < 300 && g_shared->arenaReport.load() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

dds::pub::qos::DataWriterQos writerQos(dds::pub::Publisher& publisher) {
    dds::pub::qos::DataWriterQos qos = reliableKeepAll(publisher);
    qos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                              dds::core::Duration(5, 0)));
    qos.policy(dds::core::policy::ResourceLimits(1000, 1, 1000));
    return qos;
}

int runReader(int, size_t, uint32_t domain) {
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, kTopic);
        dds::sub::Subscriber subscriber(participant);
        dds::sub::DataReader<RoundTrip::Echo> reader(
            subscriber, topic,
            reliableReader(subscriber, dds::core::policy::History(
                                           dds::core::policy::HistoryKind::KEEP_ALL, 1)));
        dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::any());
        dds::core::cond::WaitSet waitset;
        waitset += arrived;
        // The loop below throws TimeoutError whenever the stream pauses for 100 ms. The first
        // exception of a process maps the unwinder and the exception tables of every library
        // (0.7 MB of file pages), so one is thrown here, before the figures, and not in
        // whichever phase first pauses the stream (often the flood's first burst).
        try {
            waitset.wait(dds::core::Duration(0, 1000000));
        } catch (dds::core::TimeoutError const&) {
        }
        g_shared->readerReady = 1;
        while (g_shared->stop.load() == 0) {
            try {
                waitset.wait(dds::core::Duration(0, 100000000));
            } catch (dds::core::TimeoutError const&) {
            }
            int64_t stream = 0;
            int64_t madeUp = 0;
            for (auto const& sample : reader.take()) {
                if (sample.info().valid()) {
                    ++(sample.data().id() == 0 ? stream : madeUp);
                }
            }
            g_shared->taken += stream;
            g_shared->madeUpTaken += madeUp;
            g_shared->matchedWriters = reader.subscription_matched_status().current_count();
            if (g_shared->arenaReport.load() != 0) {
                printArenas();
                g_shared->arenaReport = 0;
            }
        }
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "flood reader: %s\n", e.what());
        return 3;
    }
    return 0;
}

// Writes kRatePerSecond samples a second until told to stop; waits for acknowledgements every
// half second, counting the waits and writes that time out.
int runWriter(int, size_t, uint32_t domain) {
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, kTopic);
        dds::pub::Publisher publisher(participant);
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, writerQos(publisher));
        waitForReader(writer, kWaitSeconds);
        g_shared->writerMatched = 1;
        RoundTrip::Echo echo = echoOfSize(64);
        auto const step = std::chrono::nanoseconds(1000000000 / kRatePerSecond);
        auto next = Clock::now();
        for (uint32_t i = 0; g_shared->stop.load() == 0; ++i) {
            std::this_thread::sleep_until(next);
            next += step;
            echo.number(i);
            try {
                writer.write(echo);
            } catch (dds::core::TimeoutError const&) {
                ++g_shared->writeTimeouts;
            }
            if (i % (kRatePerSecond / 2) == 0) {
                try {
                    writer.wait_for_acknowledgments(dds::core::Duration(5, 0));
                } catch (dds::core::TimeoutError const&) {
                    ++g_shared->ackTimeouts;
                }
            }
            // A stall is not made up for by a burst afterwards.
            if (Clock::now() - next > std::chrono::milliseconds(100)) {
                next = Clock::now();
            }
        }
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "flood writer: %s\n", e.what());
        return 3;
    }
    return 0;
}

// ---- the made-up participants' datagrams ----

RTPS::Locator_t loopback(uint16_t port) {
    RTPS::Locator_t l{RTPS::LOCATOR_KIND_UDPv4, port, {}};
    RTPS::strToLoc(&l, "127.0.0.1");
    return l;
}

class Datagram {
public:
    explicit Datagram(uint8_t const* prefix) : m_bytes(RTPS::MESSAGE_HEADER_SIZE) {
        RTPS::writeMessageHeader(m_bytes.data(), prefix);
    }
    void add(RTPS::SubMessage& s) {
        s.finalize();
        m_bytes.insert(m_bytes.end(), s.getData(), s.getData() + s.getLength());
    }
    void timestamp() {
        auto const now = std::chrono::system_clock::now().time_since_epoch();
        auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        uint8_t ts[RTPS::MessageComposer::INFO_TS_SIZE];
        RTPS::MessageComposer::buildTimestamp(
            ts, true,
            vexa::dds::Time_t{static_cast<int32_t>(ns / 1000000000),
                              static_cast<uint32_t>(ns % 1000000000)});
        m_bytes.insert(m_bytes.end(), ts, ts + sizeof ts);
    }
    std::vector<uint8_t> const& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A key-only DATA and the DATA of one change, as a writer sends them.
void addChange(Datagram& d, RTPS::EntityId_t reader, RTPS::EntityId_t writer, uint32_t sn,
               uint32_t instance, std::vector<uint8_t> const& payload) {
    RTPS::SequenceNumber_t const number{0, sn};
    RTPS::SubMessage key;
    key.init(RTPS::DATA, RTPS::TRANSPORT_PRIORITY_LOW);
    key.setFlags(RTPS::FLAG_ENDIANNESS | RTPS::DATA_FLAG_KEY);
    uint8_t keyPayload[RTPS::KEY_ONLY_PAYLOAD_SIZE];
    RTPS::writeKeyOnlyPayload(keyPayload, instance);
    key.addElement(RTPS::ELEMENT_ENTITY_ID, &reader, 4);
    key.addElement(RTPS::ELEMENT_ENTITY_ID, &writer, 4);
    key.addElement(RTPS::ELEMENT_SEQUENCE_NUMBER, &number, 8);
    key.addElement(RTPS::ELEMENT_SERIALIZED_DATA, keyPayload, sizeof keyPayload);
    d.add(key);
    RTPS::SubMessage data;
    data.init(RTPS::DATA, RTPS::TRANSPORT_PRIORITY_LOW);
    data.setFlags(RTPS::FLAG_ENDIANNESS | RTPS::DATA_FLAG_DATA);
    data.addElement(RTPS::ELEMENT_ENTITY_ID, &reader, 4);
    data.addElement(RTPS::ELEMENT_ENTITY_ID, &writer, 4);
    data.addElement(RTPS::ELEMENT_SEQUENCE_NUMBER, &number, 8);
    data.addElement(RTPS::ELEMENT_SERIALIZED_DATA, payload.data(),
                    static_cast<uint16_t>(payload.size()));
    d.add(data);
}

void addHeartbeat(Datagram& d, RTPS::EntityId_t writer, uint32_t last, uint32_t count) {
    RTPS::EntityId_t const reader = RTPS::_ENTITYID_UNKNOWN;
    RTPS::SequenceNumber_t const first{0, 1};
    RTPS::SequenceNumber_t const lastSN{0, last};
    RTPS::SubMessage hb;
    hb.init(RTPS::HEARTBEAT, RTPS::TRANSPORT_PRIORITY_LOW);
    hb.setFlags(RTPS::FLAG_ENDIANNESS);
    hb.addElement(RTPS::ELEMENT_ENTITY_ID, &reader, 4);
    hb.addElement(RTPS::ELEMENT_ENTITY_ID, &writer, 4);
    hb.addElement(RTPS::ELEMENT_SEQUENCE_NUMBER, &first, 8);
    hb.addElement(RTPS::ELEMENT_SEQUENCE_NUMBER, &lastSN, 8);
    hb.addElement(RTPS::ELEMENT_COUNT, &count, 4);
    d.add(hb);
}

vexa::dds::BuiltinTopicKey_t keyOf(RTPS::GUID_t const& guid) {
    vexa::dds::BuiltinTopicKey_t k{};
    std::memcpy(k.value, &guid, sizeof k.value);
    return k;
}

// The made-up participant number `index` of a run: its announcement, its topic and
// publication, its writer's DATA and HEARTBEAT.
struct MadeUp {
    std::vector<uint8_t> announcement;  // to the metatraffic port
    std::vector<uint8_t> endpoints;     // topic, publication, subscription, to the metatraffic port
    std::vector<uint8_t> stream;        // DATA and HEARTBEAT, to the user port
};

MadeUp makeUp(uint32_t index, uint32_t run, int leaseSeconds) {
    using namespace RTPS;
    uint8_t prefix[GUID_PREFIX_SIZE] = {0x01, 0x0F, 'F', 'L'};
    for (int i = 0; i < 4; ++i) {
        prefix[4 + i] = static_cast<uint8_t>(index >> (8 * (3 - i)));
        prefix[8 + i] = static_cast<uint8_t>(run >> (8 * (3 - i)));
    }
    GUID_t participant{};
    std::memcpy(participant.guidPrefix, prefix, GUID_PREFIX_SIZE);
    participant.entityId = _ENTITYID_PARTICIPANT;
    GUID_t writer = participant;
    writer.entityId = EntityId_t{{0x00, 0x00, 0x01}, 0x02};

    MadeUp m;
    SPDPdiscoveredParticipantData p;
    std::memcpy(p.guidPrefix, prefix, GUID_PREFIX_SIZE);
    p.availableBuiltinEndpoints = BUILTIN_ENDPOINTS_OWN;
    p.metatrafficUnicastLocator = loopback(kFloodPort);
    p.defaultUnicastLocator = loopback(kFloodPort);
    p.leaseDuration = {leaseSeconds, 0};
    p.participant.key = keyOf(participant);
    std::vector<uint8_t> packed;
    packPart(p, packed);
    Datagram a(prefix);
    addChange(a, _ENTITYID_UNKNOWN, _ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER, 1, 1, packed);
    m.announcement = a.bytes();

    DiscoveredTopicData t;
    t.topicData.key = keyOf(writer);
    t.topicData.name = kTopic;
    t.topicData.type_name = dds::topic::topic_type_name<RoundTrip::Echo>::value();
    t.topicData.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    Datagram e(prefix);
    packTopic(t, packed);
    addChange(e, _ENTITYID_SEDP_BUILTIN_TOPIC_READER, _ENTITYID_SEDP_BUILTIN_TOPIC_WRITER, 1, 1,
              packed);
    DiscoveredWriterData w;
    auto& pub = w.publicationData;
    pub.key = keyOf(writer);
    pub.participant_key = keyOf(participant);
    pub.topic_name = kTopic;
    pub.type_name = t.topicData.type_name;
    pub.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    pub.reliability.max_blocking_time = {1, 0};
    // As the dds:: API's writers offer it.
    pub.presentation.access_scope = vexa::dds::TOPIC_PRESENTATION_QOS;
    w.writerProxy.remoteWriterGuid = writer;
    w.writerProxy.unicastLocatorList = {loopback(kFloodPort)};
    packPub(w, packed);
    addChange(e, _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER,
              _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER, 1, 1, packed);
    GUID_t reader = participant;
    reader.entityId = EntityId_t{{0x00, 0x00, 0x02}, 0x07};
    DiscoveredReaderData r;
    auto& sub = r.subscriptionData;
    sub.key = keyOf(reader);
    sub.participant_key = keyOf(participant);
    sub.topic_name = kTopic;
    sub.type_name = t.topicData.type_name;
    sub.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    sub.presentation.access_scope = vexa::dds::TOPIC_PRESENTATION_QOS;
    r.readerProxy.remoteReaderGuid = reader;
    r.readerProxy.expectsInlineQos = true;
    r.readerProxy.unicastLocatorList = {loopback(kFloodPort)};
    packSub(r, packed);
    addChange(e, _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_READER,
              _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER, 1, 1, packed);
    addHeartbeat(e, _ENTITYID_SEDP_BUILTIN_TOPIC_WRITER, 1, 1);
    addHeartbeat(e, _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER, 1, 1);
    addHeartbeat(e, _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER, 1, 1);
    m.endpoints = e.bytes();

    RoundTrip::Echo echo = echoOfSize(64);
    echo.id(1);
    packed.assign(echo.lenPacked(), 0);
    echo.pack(packed.data(), static_cast<unsigned>(packed.size()));
    Datagram s(prefix);
    s.timestamp();
    addChange(s, _ENTITYID_UNKNOWN, writer.entityId, 1, 1, packed);
    addHeartbeat(s, writer.entityId, 1, 1);
    m.stream = s.bytes();
    return m;
}

// ---- the reader's process, seen from outside ----

// A line of /proc/<pid>/status in KiB ("VmRSS:", "RssAnon:", "RssFile:"), 0 if missing.
uint64_t statusKiBOf(pid_t pid, std::string const& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stoull(line.substr(key.size()));
        }
    }
    return 0;
}

uint64_t rssKiBOf(pid_t pid) {
    return statusKiBOf(pid, "VmRSS:");
}

// Entries of /proc/<pid>/<what>: "fd" gives the descriptors, "task" the threads.
int entriesOf(pid_t pid, char const* what) {
    std::string const path = "/proc/" + std::to_string(pid) + "/" + what;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int n = 0;
    while (dirent const* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++n;
        }
    }
    ::closedir(dir);
    return n;
}

struct Use {
    uint64_t rssKiB = 0;
    // Of it: the heap and other private memory, and mapped files (code first run in the flood).
    uint64_t anonKiB = 0;
    uint64_t fileKiB = 0;
    int descriptors = 0;
    int threads = 0;
};

Use useOf(pid_t pid) {
    return Use{rssKiBOf(pid), statusKiBOf(pid, "RssAnon:"), statusKiBOf(pid, "RssFile:"),
               entriesOf(pid, "fd"), entriesOf(pid, "task")};
}

// Samples the reader's use every 100 ms until told to stop, keeping the peaks.
class PeakWatch {
public:
    explicit PeakWatch(pid_t pid) : m_pid(pid), m_thread([this] { loop(); }) {}
    ~PeakWatch() {
        m_stop = true;
        m_thread.join();
    }
    Use peak() const { return Use{m_rss.load(), 0, 0, m_fds.load(), m_threads.load()}; }

private:
    void loop() {
        while (!m_stop) {
            Use const u = useOf(m_pid);
            m_rss = std::max<uint64_t>(m_rss.load(), u.rssKiB);
            m_fds = std::max(m_fds.load(), u.descriptors);
            m_threads = std::max(m_threads.load(), u.threads);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    pid_t const m_pid;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_rss{0};
    std::atomic<int> m_fds{0};
    std::atomic<int> m_threads{0};
    std::thread m_thread;
};

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Stream samples a second over the next `seconds`.
double rateOver(double seconds) {
    auto const begin = Clock::now();
    int64_t const before = g_shared->taken.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return static_cast<double>(g_shared->taken.load() - before) / secondsSince(begin);
}

bool waitFor(std::atomic<int> const& flag, int seconds) {
    auto const deadline = Clock::now() + std::chrono::seconds(seconds);
    while (flag.load() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag.load() != 0;
}

// The reader's metatraffic unicast port: the only participant of the namespace so far, it
// holds the only bound port of the domain at an even distance of 10 or more from its base.
uint16_t metatrafficPortOfTheOnlyParticipant(uint32_t domain) {
    uint32_t const base = RTPS::PORT_BASE + RTPS::DOMAIN_ID_GAIN * domain;
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned address = 0;
        unsigned port = 0;
        if (std::sscanf(line.c_str(), " %*d: %x:%x", &address, &port) == 2 &&
            port >= base + RTPS::OFFSET_METATRAFFIC_UNICAST && port < base + RTPS::DOMAIN_ID_GAIN &&
            (port - base - RTPS::OFFSET_METATRAFFIC_UNICAST) % RTPS::PARTICIPANT_ID_GAIN == 0) {
            return static_cast<uint16_t>(port);
        }
    }
    return 0;
}

// One point of the trace: seconds from the flood's start, made-up writers matched, reader KiB.
struct TracePoint {
    int second;
    int64_t matched;
    uint64_t rssKiB;
};

struct Figures {
    std::vector<TracePoint> trace;
    double baseRate = 0;
    double duringRatio = 0;
    double afterRatio = 0;
    double dropSeconds = 0;  // from the last announcement to the reader's drop of them all
    int64_t matchedPeak = 0;
    int64_t madeUpTaken = 0;
    Use baselineStart;  // whether the reader had settled by `before`
    Use streamStart;    // as the stream began, before it settled
    int settleSeconds = 0;
    Use before;
    Use peak;
    Use after;
    Use kept;  // past the keeping time of the lost participants, the stream still running
};

void sendTo(int fd, std::vector<uint8_t> const& bytes, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr const*>(&to),
                   sizeof to);
}

// Lets the stream run until the reader's resident size settled; returns the seconds it took.
int settle(pid_t reader) {
    std::vector<uint64_t> samples{rssKiBOf(reader)};
    size_t const window = kSettledSeconds / kSettleStepSeconds;
    int seconds = 0;
    while (seconds < kSettleMaxSeconds) {
        std::this_thread::sleep_for(std::chrono::seconds(kSettleStepSeconds));
        seconds += kSettleStepSeconds;
        samples.push_back(rssKiBOf(reader));
        if (seconds >= kSettleMinSeconds && samples.size() > window &&
            samples.back() <= samples[samples.size() - 1 - window] + kSettledKiB) {
            break;
        }
    }
    return seconds;
}

bool runFlood(uint32_t count, int leaseSeconds, uint32_t domain, Figures& f) {
    g_shared = new (::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Shared();
    // The reader comes first, so that its ports are the only ones of the domain.
    pid_t const reader = start(runReader, -1, 0, domain);
    if (!waitFor(g_shared->readerReady, kWaitSeconds)) {
        reap(reader);
        return false;
    }
    uint16_t const metaPort = metatrafficPortOfTheOnlyParticipant(domain);
    uint16_t const userPort = static_cast<uint16_t>(metaPort + 1);
    pid_t const writer = start(runWriter, -1, 0, domain);
    bool ok = waitFor(g_shared->writerMatched, kWaitSeconds);
    if (metaPort == 0) {
        std::fprintf(stderr, "the reader's metatraffic port was not found\n");
        ok = false;
    }
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(kFloodPort);
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = ok && fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr const*>(&own), sizeof own) == 0;
    if (ok) {
        std::vector<MadeUp> madeUp;
        madeUp.reserve(count);
        uint32_t const run = static_cast<uint32_t>(::getpid()) ^ domain << 20;
        for (uint32_t i = 0; i < count; ++i) {
            madeUp.push_back(makeUp(i, run, leaseSeconds));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        f.streamStart = useOf(reader);
        f.settleSeconds = settle(reader);
        f.baselineStart = useOf(reader);
        f.baseRate = rateOver(kBaselineSeconds);
        f.before = useOf(reader);
        reportArenas("before");
        PeakWatch watch(reader);

        auto const floodBegin = Clock::now();
        int nextTrace = 0;
        auto trace = [&] {
            int const second = static_cast<int>(secondsSince(floodBegin));
            if (second >= nextTrace) {
                int64_t const matched = g_shared->matchedWriters.load();
                f.trace.push_back({second, matched > 0 ? matched - 1 : 0, rssKiBOf(reader)});
                nextTrace = second / kTraceSeconds * kTraceSeconds + kTraceSeconds;
            }
        };
        int64_t const takenBefore = g_shared->taken.load();
        Clock::time_point lastAnnouncement;
        for (int second = 0; second < kFloodSeconds; ++second) {
            auto const due = floodBegin + std::chrono::seconds(second);
            std::this_thread::sleep_until(due);
            for (MadeUp const& m : madeUp) {
                sendTo(fd, m.announcement, metaPort);
                if (second == 0) {
                    sendTo(fd, m.endpoints, metaPort);
                    sendTo(fd, m.stream, userPort);
                }
            }
            lastAnnouncement = Clock::now();
            f.matchedPeak = std::max(f.matchedPeak, g_shared->matchedWriters.load());
            trace();
        }
        std::this_thread::sleep_until(floodBegin + std::chrono::seconds(kFloodSeconds));
        f.duringRatio = static_cast<double>(g_shared->taken.load() - takenBefore) /
                        secondsSince(floodBegin) / f.baseRate;
        reportArenas("flood's end");
        // The made-up writers go with their participants' leases.
        auto const dropDeadline =
            Clock::now() +
            std::chrono::seconds(leaseSeconds + kCheckPeriodSeconds + kDropSlackSeconds);
        while (Clock::now() < dropDeadline) {
            int64_t const matched = g_shared->matchedWriters.load();
            f.matchedPeak = std::max(f.matchedPeak, matched);
            trace();
            if (matched <= 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        f.trace.push_back({static_cast<int>(secondsSince(floodBegin)),
                           std::max<int64_t>(g_shared->matchedWriters.load() - 1, 0),
                           rssKiBOf(reader)});
        auto const dropped = Clock::now();
        f.dropSeconds = secondsSince(lastAnnouncement);
        f.afterRatio = rateOver(kAfterSeconds) / f.baseRate;
        f.after = useOf(reader);
        reportArenas("10 s after the drop");
        f.peak = watch.peak();
        f.madeUpTaken = g_shared->madeUpTaken.load();
        ok = g_shared->matchedWriters.load() <= 1;
        // Traced every 30 s on the way, to tell a reader still growing from one that settled.
        auto const keptEnd = dropped + std::chrono::seconds(kKeptSeconds + kKeptSlackSeconds);
        for (auto at = dropped + std::chrono::seconds(30); at < keptEnd;
             at += std::chrono::seconds(30)) {
            std::this_thread::sleep_until(at);
            f.trace.push_back({static_cast<int>(secondsSince(floodBegin)),
                               std::max<int64_t>(g_shared->matchedWriters.load() - 1, 0),
                               rssKiBOf(reader)});
        }
        std::this_thread::sleep_until(keptEnd);
        f.trace.push_back({static_cast<int>(secondsSince(floodBegin)),
                           std::max<int64_t>(g_shared->matchedWriters.load() - 1, 0),
                           rssKiBOf(reader)});
        f.kept = useOf(reader);
        reportArenas("past the keeping time");
    }
    if (fd >= 0) {
        ::close(fd);
    }
    g_shared->stop = 1;
    reap(writer);
    reap(reader);
    return ok;
}

uint32_t nextDomain() {
    static uint32_t domain = 60;
    return domain++;
}

void BM_DiscoveryFlood(benchmark::State& state) {
    uint32_t const count = static_cast<uint32_t>(state.range(0));
    int const leaseSeconds = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Figures f;
        bool const ok = runFlood(count, leaseSeconds, nextDomain(), f);
        std::string trace;
        for (TracePoint const& p : f.trace) {
            trace += " +" + std::to_string(p.second) + "s " + std::to_string(p.matched) + "/" +
                     std::to_string(p.rssKiB);
        }
        int64_t const writeTimeouts = g_shared->writeTimeouts.load();
        int64_t const ackTimeouts = g_shared->ackTimeouts.load();
        state.SetIterationTime(kFloodSeconds);
        state.counters["during_ratio"] = f.duringRatio;
        state.counters["after_ratio"] = f.afterRatio;
        state.counters["write_timeouts"] = static_cast<double>(writeTimeouts);
        state.counters["ack_timeouts"] = static_cast<double>(ackTimeouts);
        state.counters["rss_after_before"] =
            f.before.rssKiB > 0 ? static_cast<double>(f.after.rssKiB) / f.before.rssKiB : 0;
        state.counters["rss_kept_before"] =
            f.before.rssKiB > 0 ? static_cast<double>(f.kept.rssKiB) / f.before.rssKiB : 0;
        std::fprintf(stderr, "N=%u, lease %d s: made-up writers matched / reader KiB:%s\n", count,
                     leaseSeconds, trace.c_str());
        std::fprintf(stderr,
                     "N=%u: stream %.0f/s undisturbed; during the flood %.2f, after the drop "
                     "%.2f of it; %lld write and %lld acknowledgement time-outs; %lld made-up "
                     "writers matched at most, %lld of their samples taken, dropped %.1f s after "
                     "their last announcement; reader KiB %llu / %llu / %llu, descriptors %d / %d "
                     "/ %d, threads %d / %d / %d (before / peak / 10 s after the drop), of it "
                     "anonymous %llu / %llu and files %llu / %llu (before / after), %llu as the "
                     "stream began and %llu once it settled after %d s, %llu %d s after the drop "
                     "(anonymous %llu, files %llu)%s; "
                     "loadavg %s\n",
                     count, f.baseRate, f.duringRatio, f.afterRatio,
                     static_cast<long long>(writeTimeouts), static_cast<long long>(ackTimeouts),
                     static_cast<long long>(f.matchedPeak > 0 ? f.matchedPeak - 1 : 0),
                     static_cast<long long>(f.madeUpTaken), f.dropSeconds,
                     static_cast<unsigned long long>(f.before.rssKiB),
                     static_cast<unsigned long long>(f.peak.rssKiB),
                     static_cast<unsigned long long>(f.after.rssKiB), f.before.descriptors,
                     f.peak.descriptors, f.after.descriptors, f.before.threads, f.peak.threads,
                     f.after.threads, static_cast<unsigned long long>(f.before.anonKiB),
                     static_cast<unsigned long long>(f.after.anonKiB),
                     static_cast<unsigned long long>(f.before.fileKiB),
                     static_cast<unsigned long long>(f.after.fileKiB),
                     static_cast<unsigned long long>(f.streamStart.rssKiB),
                     static_cast<unsigned long long>(f.baselineStart.rssKiB), f.settleSeconds,
                     static_cast<unsigned long long>(f.kept.rssKiB),
                     kKeptSeconds + kKeptSlackSeconds,
                     static_cast<unsigned long long>(f.kept.anonKiB),
                     static_cast<unsigned long long>(f.kept.fileKiB),
                     ok ? "" : " [the reader did not drop them all]", loadLine().c_str());
        ::munmap(g_shared, sizeof(Shared));
        g_shared = nullptr;
        if (!ok) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}
BENCHMARK(BM_DiscoveryFlood)
    ->ArgNames({"made_up", "lease_s"})
    ->Args({200, 3})
    ->Args({1000, 3})
    ->Args({20000, 3})
    ->Args({0, 45})  // the stream alone, to tell its own growth over the run from the flood's
    ->Args({1000, 45})
    ->Args({20000, 45})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
