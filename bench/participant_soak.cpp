// Participants made and deleted beside a long-lived one, past the host's 120 participant
// indices: every sample of every writer must reach the long-lived reader, and no unicast port
// may be bound twice. Two roles, each a process, written against the dds:: API:
//
//   participant_soak reader ROUNDS SAMPLES [domain [LINGER_S]]
//   participant_soak churn ROUNDS SAMPLES [domain]
//
// The reader makes one participant and a reliable KEEP_ALL reader of the topic "Soak"
// (RoundTrip model) and takes until ROUNDS x SAMPLES samples came, or nothing came for 90 s
// (longer than a churning round may take). The churner, ROUNDS times: makes a participant, a
// reliable writer, waits (30 s at most) for the reader, writes SAMPLES samples (the round in
// `id`, the sample in `number`), waits (30 s at most) for their acknowledgement, looks at
// /proc/net/udp for a unicast port of the domain bound by more than one socket, and deletes it
// all. Three rounds in a row without the reader end the churn: the reader is gone. Each prints one
// line of `name=value` pairs; rss_kb figures are VmRSS (first after the first round or match, then
// at the end), hwm_kb VmHWM. With LINGER_S the reader then stays that long beside its idle
// participant, printing every 15 s its VmRSS, the C library's heap in use and held free (its
// arenas), its blocks mapped on their own (as reserved, not as touched) and the samples the reader
// still holds: the deleted participants' leases end and the lost ones are forgotten meanwhile.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTimes.h"
#include "RoundTrip_DCPS.hpp"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM"), in kB.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return -1;
}

// Ports of the domain's unicast range (every participant index) bound by more than one socket.
int sharedUnicastPorts(uint32_t domain, std::string& which) {
    const unsigned low = 7410 + 250 * domain;
    const unsigned high = low + 2 * 119 + 1;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    std::map<unsigned, int> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const size_t colon = local.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const unsigned port =
            static_cast<unsigned>(std::strtoul(local.c_str() + colon + 1, nullptr, 16));
        if (port >= low && port <= high) {
            ++sockets[port];
        }
    }
    int shared = 0;
    for (const auto& entry : sockets) {
        if (entry.second > 1) {
            ++shared;
            which += " " + std::to_string(entry.first) + "x" + std::to_string(entry.second);
        }
    }
    return shared;
}

dds::core::policy::Reliability reliable() {
    return dds::core::policy::Reliability(dds::core::policy::ReliabilityKind::RELIABLE,
                                          dds::core::Duration(1, 0));
}

// Resident size beside what the allocator holds in use and free, every 15 s for `seconds`, and
// what the reader still holds: samples not taken (of them, those that only carry an instance's
// state) and the instances they belong to.
void linger(dds::sub::DataReader<RoundTrip::Echo>& reader, int seconds) {
    const auto start = std::chrono::steady_clock::now();
    for (int t = 15; t <= seconds; t += 15) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        long held = 0;
        long stateOnly = 0;
        std::set<dds::core::InstanceHandle> instances;
        {
            dds::sub::LoanedSamples<RoundTrip::Echo> lent = reader.read();
            for (const auto& sample : lent) {
                ++held;
                stateOnly += sample.info().valid() ? 0 : 1;
                instances.insert(sample.info().instance_handle());
            }
        }
        const struct mallinfo2 heap = mallinfo2();
        std::printf(
            "reader linger_s=%d rss_kb=%ld heap_in_use_kb=%zu heap_free_kb=%zu "
            "mmapped_kb=%zu held=%ld state_only=%ld held_instances=%zu\n",
            t, statusKb("VmRSS"), heap.uordblks / 1024, heap.fordblks / 1024, heap.hblkhd / 1024,
            held, stateOnly, instances.size());
        std::fflush(stdout);
    }
}

int reader(int rounds, int samples, uint32_t domain, int lingerS) {
    dds::domain::DomainParticipant participant(domain);
    dds::topic::Topic<RoundTrip::Echo> topic(participant, "Soak");
    dds::sub::Subscriber subscriber(participant);
    dds::sub::qos::DataReaderQos qos = subscriber.default_datareader_qos();
    qos.policy(reliable());
    qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
    dds::sub::DataReader<RoundTrip::Echo> reader(subscriber, topic, qos);
    dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::new_data());
    dds::core::cond::WaitSet waitset;
    waitset += arrived;
    const long rssReady = statusKb("VmRSS");
    std::printf("reader ready\n");
    std::fflush(stdout);

    std::vector<std::vector<bool>> seen(static_cast<size_t>(rounds),
                                        std::vector<bool>(static_cast<size_t>(samples), false));
    const long long expected = static_cast<long long>(rounds) * samples;
    long long received = 0;
    long long twice = 0;
    long long foreign = 0;
    long rssFirst = -1;
    while (received < expected) {
        try {
            waitset.wait(dds::core::Duration(90, 0));
        } catch (dds::core::TimeoutError const&) {
            std::fprintf(stderr, "reader: nothing within 90 s after %lld samples\n", received);
            break;
        }
        dds::sub::LoanedSamples<RoundTrip::Echo> taken = reader.take();
        for (const auto& sample : taken) {
            if (!sample.info().valid()) {
                continue;
            }
            const uint32_t round = sample.data().id();
            const uint32_t number = sample.data().number();
            if (round >= static_cast<uint32_t>(rounds) ||
                number >= static_cast<uint32_t>(samples)) {
                ++foreign;
                continue;
            }
            if (seen[round][number]) {
                ++twice;
            } else {
                seen[round][number] = true;
                ++received;
            }
        }
        if (rssFirst < 0) {
            rssFirst = statusKb("VmRSS");
        }
    }
    int incompleteRounds = 0;
    for (const auto& round : seen) {
        for (bool got : round) {
            if (!got) {
                ++incompleteRounds;
                break;
            }
        }
    }
    const int matched = reader.subscription_matched_status().total_count();
    std::printf(
        "reader rounds=%d samples=%d received=%lld missing=%lld twice=%lld foreign=%lld "
        "incomplete_rounds=%d writers_matched=%d rss_ready_kb=%ld rss_first_kb=%ld rss_kb=%ld "
        "hwm_kb=%ld\n",
        rounds, samples, received, expected - received, twice, foreign, incompleteRounds, matched,
        rssReady, rssFirst, statusKb("VmRSS"), statusKb("VmHWM"));
    std::fflush(stdout);
    linger(reader, lingerS);
    return received == expected && twice == 0 ? 0 : 1;
}

int churn(int rounds, int samples, uint32_t domain) {
    int unacked = 0;
    int unmatched = 0;
    int unmatchedInARow = 0;
    int ran = 0;
    int sharedRounds = 0;
    long rssFirst = -1;
    std::string rssTrail;
    const int64_t start = monotonicNs();
    for (int round = 0; round < rounds; ++round) {
        ++ran;
        dds::domain::DomainParticipant participant(domain);
        dds::topic::Topic<RoundTrip::Echo> topic(participant, "Soak");
        dds::pub::Publisher publisher(participant);
        dds::pub::qos::DataWriterQos qos = publisher.default_datawriter_qos();
        qos.policy(reliable());
        qos.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_ALL, 1));
        dds::pub::DataWriter<RoundTrip::Echo> writer(publisher, topic, qos);

        dds::core::cond::StatusCondition matched(writer);
        matched.enabled_statuses(dds::core::status::StatusMask::publication_matched());
        dds::core::cond::WaitSet waitset;
        waitset += matched;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (writer.publication_matched_status().current_count() < 1 &&
               std::chrono::steady_clock::now() < deadline) {
            try {
                waitset.wait(dds::core::Duration(1, 0));
            } catch (dds::core::TimeoutError const&) {
            }
        }
        if (writer.publication_matched_status().current_count() < 1) {
            ++unmatched;
            std::fprintf(stderr, "churn: round %d: no reader within 30 s\n", round);
            if (++unmatchedInARow == 3) {
                break;
            }
            continue;
        }
        unmatchedInARow = 0;
        RoundTrip::Echo echo;
        echo.id(static_cast<uint32_t>(round));
        echo.payload(RoundTrip::Payload(64, 0x5A));
        for (int i = 0; i < samples; ++i) {
            echo.number(static_cast<uint32_t>(i));
            writer.write(echo);
        }
        try {
            writer.wait_for_acknowledgments(dds::core::Duration(30, 0));
        } catch (dds::core::TimeoutError const&) {
            ++unacked;
            std::fprintf(stderr, "churn: round %d: not acknowledged within 30 s\n", round);
        }
        std::string which;
        if (sharedUnicastPorts(domain, which) != 0) {
            ++sharedRounds;
            std::fprintf(stderr, "churn: round %d: unicast ports bound twice:%s\n", round,
                         which.c_str());
        }
        if (round == 0) {
            rssFirst = statusKb("VmRSS");
        }
        if ((round + 1) % 50 == 0) {
            rssTrail += (rssTrail.empty() ? "" : ",") + std::to_string(statusKb("VmRSS"));
        }
    }
    std::printf(
        "churn rounds=%d ran=%d samples=%d unmatched=%d unacked=%d rounds_with_shared_ports=%d "
        "seconds=%.1f rss_first_kb=%ld rss_every_50_kb=%s rss_kb=%ld hwm_kb=%ld\n",
        rounds, ran, samples, unmatched, unacked, sharedRounds,
        static_cast<double>(monotonicNs() - start) / 1e9, rssFirst, rssTrail.c_str(),
        statusKb("VmRSS"), statusKb("VmHWM"));
    return ran == rounds && unmatched == 0 && unacked == 0 && sharedRounds == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "reader") != 0 && std::strcmp(argv[1], "churn") != 0)) {
        std::fprintf(stderr, "usage: %s reader|churn ROUNDS SAMPLES [domain [LINGER_S]]\n",
                     argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    const int samples = std::atoi(argv[3]);
    const uint32_t domain = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 0;
    const int lingerS = argc > 5 ? std::atoi(argv[5]) : 0;
    try {
        return std::strcmp(argv[1], "reader") == 0 ? reader(rounds, samples, domain, lingerS)
                                                   : churn(rounds, samples, domain);
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
