// The writing half of a throughput test written as an application would write it: the dds::
// API as the README teaches it, nothing of the benchmarks' harness. Reliable KEEP_ALL on the
// topic "Throughput" of the RoundTrip model (the type bench_api_throughput writes), each sample
// packed to `size` bytes, the instances' keys taken in turn. It waits for `readers` readers,
// writes `count` samples as fast as it may, waits until every reader has them, and prints one
// line of `name=value` pairs:
//
//   user_throughput_writer size count [readers [instances [domain]]]
//
// first_ns is the monotonic clock before the first write (the reader's last_ns on the same
// clock gives first write to last take), cpu_us the process's user and system time from there
// to the last acknowledgement, waits the times its threads gave up the CPU to wait, page_faults
// the page faults it took over the same time. A write that
// finds no room within the blocking time is counted and made again. max_write_ms is the longest
// write (time-outs and their retries included), max_write_at its sample's number.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ProcessTimes.h"
#include "RoundTrip_DCPS.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s size count [readers [instances [domain]]]\n", argv[0]);
        return 2;
    }
    size_t const size = std::strtoull(argv[1], nullptr, 10);
    long long const count = std::atoll(argv[2]);
    int const readers = argc > 3 ? std::atoi(argv[3]) : 1;
    uint32_t const instances = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
    uint32_t const domain = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 0;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Throughput");
        dds::pub::Publisher publisher(participant);

        dds::pub::qos::DataWriterQos qos = publisher.default_datawriter_qos();
        qos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                  dds::core::Duration(1, 0)));
        qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, qos);

        dds::core::cond::StatusCondition matched(writer);
        matched.enabled_statuses(dds::core::status::StatusMask::publication_matched());
        dds::core::cond::WaitSet waitset;
        waitset += matched;
        while (writer.publication_matched_status().current_count() < readers) {
            waitset.wait(dds::core::Duration(30, 0));
        }

        RoundTrip::Echo echo;
        echo.id(0);
        echo.payload(RoundTrip::Payload(size - echo.lenPacked(), 0x5A));
        long long timeouts = 0;
        int64_t const cpuStart = cpuUs();
        long const waitStart = waits();
        long const faultStart = pageFaults();
        int64_t const first = monotonicNs();
        int64_t longest = 0;
        long long longestAt = -1;
        for (long long i = 0; i < count; ++i) {
            echo.id(static_cast<uint32_t>(i % instances));
            echo.number(static_cast<uint32_t>(i));
            int64_t const begun = monotonicNs();
            for (;;) {
                try {
                    writer.write(echo);
                    break;
                } catch (dds::core::TimeoutError const&) {
                    ++timeouts;
                }
            }
            int64_t const took = monotonicNs() - begun;
            if (took > longest) {
                longest = took;
                longestAt = i;
            }
        }
        int64_t const written = monotonicNs();
        writer.wait_for_acknowledgments(dds::core::Duration(300, 0));
        int64_t const acked = monotonicNs();
        int64_t const cpu = cpuUs() - cpuStart;
        long const waited = waits() - waitStart;
        long const faulted = pageFaults() - faultStart;
        std::printf(
            "writer size=%zu count=%lld readers=%d instances=%u first_ns=%lld "
            "write_s=%.3f acked_s=%.3f cpu_us=%lld waits=%ld page_faults=%ld timeouts=%lld "
            "max_write_ms=%.1f max_write_at=%lld\n",
            size, count, readers, instances, static_cast<long long>(first),
            static_cast<double>(written - first) / 1e9, static_cast<double>(acked - first) / 1e9,
            static_cast<long long>(cpu), waited, faulted, timeouts,
            static_cast<double>(longest) / 1e6, longestAt);
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
