// A round-trip test written as an application would write it: the dds:: API as the README
// teaches it, nothing of the benchmarks' harness. Two processes of this program, one started as
// "pong" and then one as "ping", each with a reliable KEEP_ALL writer and reader: the ping
// writes a numbered sample of `size` bytes on "Ping", the pong takes it (woken by a wait set
// with a read condition) and writes it back on "Pong", and the ping, woken the same way, writes
// the next once it came back. The ping prints one line of `name=value` pairs:
//
//   user_roundtrip pong [domain]
//   user_roundtrip ping size count [domain]
//
// median_us, p90_us, p99_us, mean_us and max_us are of `count` round trips after `count` / 10
// of warm-up, cpu_us the process's user and system time per round trip, waits the times its
// threads gave up the CPU to wait, per round trip.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "ProcessTimes.h"
#include "RoundTrip_DCPS.hpp"

namespace {

constexpr uint32_t kStop = 0xFFFFFFFFu;

dds::core::Duration const kPatience(30, 0);

// Both sides' writer and reader, reliable and keeping all.
struct Endpoints {
    dds::domain::DomainParticipant participant;
    dds::topic::Topic<RoundTrip::Echo> outTopic;
    dds::topic::Topic<RoundTrip::Echo> inTopic;
    dds::pub::Publisher publisher;
    dds::sub::Subscriber subscriber;
    dds::pub::DataWriter<RoundTrip::Echo> writer;
    dds::sub::DataReader<RoundTrip::Echo> reader;
    dds::sub::cond::ReadCondition arrived;
    dds::core::cond::WaitSet waitset;

    Endpoints(uint32_t domain, char const* out, char const* in)
        : participant(domain),
          outTopic(participant, out),
          inTopic(participant, in),
          publisher(participant),
          subscriber(participant),
          writer(publisher, outTopic, writerQos(publisher)),
          reader(subscriber, inTopic, readerQos(subscriber)),
          arrived(reader, dds::sub::status::DataState::new_data()) {
        waitset += arrived;
    }

    static dds::pub::qos::DataWriterQos writerQos(dds::pub::Publisher& publisher) {
        dds::pub::qos::DataWriterQos qos = publisher.default_datawriter_qos();
        qos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                  dds::core::Duration(1, 0)));
        qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
        return qos;
    }

    static dds::sub::qos::DataReaderQos readerQos(dds::sub::Subscriber& subscriber) {
        dds::sub::qos::DataReaderQos qos = subscriber.default_datareader_qos();
        qos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                  dds::core::Duration(1, 0)));
        qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
        return qos;
    }

    // Waits until the writer has matched a reader.
    void awaitReader() {
        dds::core::cond::StatusCondition matched(writer);
        matched.enabled_statuses(dds::core::status::StatusMask::publication_matched());
        dds::core::cond::WaitSet ws;
        ws += matched;
        while (writer.publication_matched_status().current_count() == 0) {
            ws.wait(kPatience);
        }
    }
};

int pong(uint32_t domain) {
    Endpoints side(domain, "Pong", "Ping");
    side.awaitReader();
    for (;;) {
        side.waitset.wait(kPatience);
        for (auto const& sample : side.reader.take()) {
            if (!sample.info().valid()) {
                continue;
            }
            if (sample.data().number() == kStop) {
                return 0;
            }
            side.writer.write(sample.data());
        }
    }
}

// Waits for the sample numbered `number` to come back; false when the wait timed out.
bool awaitAnswer(Endpoints& side, uint32_t number, dds::core::Duration const& timeout) {
    for (;;) {
        try {
            side.waitset.wait(timeout);
        } catch (dds::core::TimeoutError const&) {
            return false;
        }
        bool back = false;
        for (auto const& sample : side.reader.take()) {
            back = back || (sample.info().valid() && sample.data().number() == number);
        }
        if (back) {
            return true;
        }
    }
}

int ping(size_t size, long count, uint32_t domain) {
    Endpoints side(domain, "Ping", "Pong");
    side.awaitReader();
    RoundTrip::Echo echo;
    echo.id(0);
    echo.payload(RoundTrip::Payload(size - echo.lenPacked(), 0x5A));

    // The pong's writer may match our reader after its reader matched our writer: repeat the
    // first sample until it comes back.
    uint32_t number = 0;
    echo.number(number);
    int tries = 0;
    do {
        if (++tries > 300) {
            std::fprintf(stderr, "ping: no answer within 30 s\n");
            return 1;
        }
        side.writer.write(echo);
    } while (!awaitAnswer(side, number, dds::core::Duration(0, 100000000)));

    long const warmUp = count / 10;
    std::vector<int64_t> times;
    times.reserve(static_cast<size_t>(count));
    int64_t cpuStart = 0;
    long waitStart = 0;
    for (long i = 0; i < warmUp + count; ++i) {
        if (i == warmUp) {
            cpuStart = cpuUs();
            waitStart = waits();
        }
        echo.number(++number);
        int64_t const begin = monotonicNs();
        side.writer.write(echo);
        if (!awaitAnswer(side, number, kPatience)) {
            std::fprintf(stderr, "ping: round trip %u not answered within 30 s\n", number);
            return 1;
        }
        if (i >= warmUp) {
            times.push_back(monotonicNs() - begin);
        }
    }
    int64_t const cpu = cpuUs() - cpuStart;
    long const waited = waits() - waitStart;
    echo.number(kStop);
    side.writer.write(echo);
    side.writer.wait_for_acknowledgments(dds::core::Duration(5, 0));

    double const mean =
        static_cast<double>(std::accumulate(times.begin(), times.end(), int64_t{0})) /
        static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    auto const at = [&times](double q) {
        return static_cast<double>(times[static_cast<size_t>(q * (times.size() - 1))]) / 1e3;
    };
    std::printf(
        "ping size=%zu count=%ld median_us=%.1f p90_us=%.1f p99_us=%.1f mean_us=%.1f "
        "max_us=%.1f cpu_us=%.2f waits=%.2f\n",
        size, count, at(0.5), at(0.9), at(0.99), mean / 1e3, at(1.0),
        static_cast<double>(cpu) / static_cast<double>(count),
        static_cast<double>(waited) / static_cast<double>(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool const isPing = argc >= 4 && std::strcmp(argv[1], "ping") == 0;
    bool const isPong = argc >= 2 && std::strcmp(argv[1], "pong") == 0;
    if (!isPing && !isPong) {
        std::fprintf(stderr, "usage: %s pong [domain]\n       %s ping size count [domain]\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        if (isPong) {
            return pong(argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0);
        }
        size_t const size = std::strtoull(argv[2], nullptr, 10);
        long const count = std::atol(argv[3]);
        if (size < 16 || size > 2048 || count < 10) {
            std::fprintf(stderr, "ping: size must be 16 to 2048 bytes and count at least 10\n");
            return 2;
        }
        return ping(size, count, argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 0);
    } catch (dds::core::TimeoutError const&) {
        std::fprintf(stderr, "%s: no match within 30 s\n", argv[1]);
        return 1;
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
