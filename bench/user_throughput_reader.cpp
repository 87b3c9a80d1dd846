// The reading half of a throughput test written as an application would write it: the dds::
// API as the README teaches it, nothing of the benchmarks' harness. A reliable KEEP_ALL reader
// of the topic "Throughput" (RoundTrip model) waits on a wait set with a read condition, takes
// what came, and ends once `count` samples have arrived. It prints one line of `name=value`
// pairs:
//
//   user_throughput_reader count [domain]
//
// last_ns is the monotonic clock at the last take (the writer's first_ns on the same clock gives
// first write to last take); own_rate is the reader's own rate, the samples taken after its
// first take over the time from that take to the last; cpu_us the process's user and system
// time from the first take on, waits the times its threads gave up the CPU to wait, page_faults
// the page faults it took, takes the takes that found samples; missing and twice count samples by
// their numbers; max_gap_ms the longest time between two takes after the first.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ProcessTimes.h"
#include "RoundTrip_DCPS.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s count [domain]\n", argv[0]);
        return 2;
    }
    long long const count = std::atoll(argv[1]);
    uint32_t const domain = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    try {
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Throughput");
        dds::sub::Subscriber subscriber(participant);

        dds::sub::qos::DataReaderQos qos = subscriber.default_datareader_qos();
        qos.policy(dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                                  dds::core::Duration(1, 0)));
        qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
        dds::sub::DataReader<RoundTrip::Echo> reader(subscriber, topic, qos);

        dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::new_data());
        dds::core::cond::WaitSet waitset;
        waitset += arrived;

        std::vector<bool> seen(static_cast<size_t>(count), false);
        long long received = 0;
        long long twice = 0;
        long long firstBatch = 0;
        int64_t first = 0;
        int64_t last = 0;
        int64_t cpuStart = 0;
        long waitStart = 0;
        long faultStart = 0;
        long takes = 0;
        int64_t maxGap = 0;
        while (received < count) {
            try {
                waitset.wait(dds::core::Duration(30, 0));
            } catch (dds::core::TimeoutError const&) {
                std::fprintf(stderr, "reader: nothing within 30 s after %lld samples\n", received);
                break;
            }
            for (auto const& sample : reader.take()) {
                if (!sample.info().valid()) {
                    continue;
                }
                uint32_t const number = sample.data().number();
                if (number < seen.size() && !seen[number]) {
                    seen[number] = true;
                    ++received;
                } else {
                    ++twice;
                }
            }
            int64_t const now = monotonicNs();
            if (last != 0 && now - last > maxGap) {
                maxGap = now - last;
            }
            last = now;
            ++takes;
            if (first == 0) {
                first = last;
                firstBatch = received;
                cpuStart = cpuUs();
                waitStart = waits();
                faultStart = pageFaults();
            }
        }
        int64_t const cpu = cpuUs() - cpuStart;
        long const waited = waits() - waitStart;
        long const faulted = pageFaults() - faultStart;
        double const ownSeconds = static_cast<double>(last - first) / 1e9;
        double const ownRate =
            ownSeconds > 0 ? static_cast<double>(received - firstBatch) / ownSeconds : 0;
        std::printf(
            "reader count=%lld last_ns=%lld own_rate=%.0f cpu_us=%lld waits=%ld page_faults=%ld "
            "takes=%ld missing=%lld twice=%lld max_gap_ms=%.1f\n",
            count, static_cast<long long>(last), ownRate, static_cast<long long>(cpu), waited,
            faulted, takes, count - received, twice, static_cast<double>(maxGap) / 1e6);
        return received == count && twice == 0 ? 0 : 1;
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "reader: %s\n", e.what());
        return 1;
    }
}
