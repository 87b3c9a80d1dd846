// One participant of the discovery benchmark, written as an application would write it: a
// participant with a reliable writer and a reliable reader of the topic "Discovery" (RoundTrip
// model), which waits on its entities' status conditions until its writer has matched `expected`
// readers and its reader `expected` writers, prints one line, and then stays until SIGINT or
// SIGTERM, so that the others still find it:
//
//   lan_discovery_participant expected [seconds [domain]]
//
// A writer and a reader of the same participant never match here (README "What it does not do
// yet"), so with N such processes `expected` is N - 1: the endpoints of every other participant.
// The line holds name=value pairs: start_ns (the monotonic clock when main began), writer_ns and
// reader_ns (when each count reached `expected`, 0 if it did not within `seconds`, default 300),
// the counts then, and rss_kib and cpu_us, the process's resident size and its user and system
// time when both had matched.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProcessTimes.h"
#include "RoundTrip_DCPS.hpp"
#include "StopSignal.h"

namespace {

// VmRSS of /proc/self/status, in KiB; 0 when it cannot be read.
long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t const start = monotonicNs();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s expected [seconds [domain]]\n", argv[0]);
        return 2;
    }
    int const expected = std::atoi(argv[1]);
    int const seconds = argc > 2 ? std::atoi(argv[2]) : 300;
    uint32_t const domain = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 0;
    // Before the participant, so that the middleware's threads inherit the blocked signals.
    StopSignal stop;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Discovery");
        dds::pub::Publisher publisher(participant);
        dds::sub::Subscriber subscriber(participant);

        dds::pub::qos::DataWriterQos wqos = publisher.default_datawriter_qos();
        wqos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                   dds::core::Duration(1, 0)));
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, wqos);
        dds::sub::qos::DataReaderQos rqos = subscriber.default_datareader_qos();
        rqos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                   dds::core::Duration(1, 0)));
        dds::sub::DataReader<RoundTrip::Echo> reader(subscriber, topic, rqos);

        dds::core::cond::StatusCondition writerStatus(writer);
        writerStatus.enabled_statuses(dds::core::status::StatusMask::publication_matched());
        dds::core::cond::StatusCondition readerStatus(reader);
        readerStatus.enabled_statuses(dds::core::status::StatusMask::subscription_matched());
        dds::core::cond::WaitSet waitset;
        waitset += writerStatus;
        waitset += readerStatus;
        waitset += stop.condition();

        int64_t const deadline = start + static_cast<int64_t>(seconds) * 1000000000;
        int64_t writerAt = 0;
        int64_t readerAt = 0;
        int readers = 0;
        int writers = 0;
        while ((writerAt == 0 || readerAt == 0) && stop.received() == 0) {
            readers = writer.publication_matched_status().current_count();
            writers = reader.subscription_matched_status().current_count();
            int64_t const now = monotonicNs();
            if (writerAt == 0 && readers >= expected) {
                writerAt = now;
            }
            if (readerAt == 0 && writers >= expected) {
                readerAt = now;
            }
            if ((writerAt != 0 && readerAt != 0) || now >= deadline) {
                break;
            }
            try {
                waitset.wait(dds::core::Duration::from_millisecs((deadline - now) / 1000000 + 1));
            } catch (dds::core::TimeoutError const&) {
            }
        }
        std::printf(
            "participant start_ns=%lld writer_ns=%lld reader_ns=%lld readers=%d "
            "writers=%d rss_kib=%ld cpu_us=%lld\n",
            static_cast<long long>(start), static_cast<long long>(writerAt),
            static_cast<long long>(readerAt), readers, writers, residentKib(),
            static_cast<long long>(cpuUs()));
        std::fflush(stdout);

        dds::core::cond::WaitSet stopping;
        stopping += stop.condition();
        while (stop.received() == 0) {
            stopping.wait(dds::core::Duration::infinite());
        }
        return writerAt != 0 && readerAt != 0 ? 0 : 1;
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "participant: %s\n", e.what());
        return 1;
    }
}
