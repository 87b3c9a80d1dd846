#include "DeliverySides.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Delivery_DCPS.hpp"
#include "CaseRun.h"
#include "PayloadContent.h"
#include "ReaderDwell.h"
#include "UnreachedReader.h"
#include "common/ProcessStatus.h"

namespace delivery {

namespace {

using namespace dds::core::policy;

constexpr int WAIT_SECONDS = 30;
constexpr int ACK_SECONDS = 15;
// A write that took longer waited for room.
constexpr long long WAITED_US = 1000;
// How long a write may wait for room: samples of a MiB and more take longer to make room for
// on busy cores than a sample's worth of time, and a stall shows in the case's time anyway.
int blockSecondsOf(Case const& c) {
    return c.payload >= (size_t{1} << 20) ? 20 : 5;
}

using vexatest::statusKiB;

long long nowUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void say(char const* format, ...) __attribute__((format(printf, 1, 2)));
void say(char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// Blocks until the driver writes a line (true) or closes standard input (false).
bool waitForLine() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1) {
        if (byte == '\n') {
            return true;
        }
    }
    return false;
}

// Blocks until the driver closes standard input.
void waitForEndOfInput() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

DurabilityKind::Type kindOf(Durability d) {
    switch (d) {
        case Durability::TRANSIENT_LOCAL:
            return DurabilityKind::TRANSIENT_LOCAL;
        case Durability::TRANSIENT:
            return DurabilityKind::TRANSIENT;
        case Durability::VOLATILE:
            break;
    }
    return DurabilityKind::VOLATILE;
}

template <typename Qos>
void applySide(Qos& qos, Case const& c, SideQos const& side) {
    qos.policy(Reliability(side.reliable ? ReliabilityKind::RELIABLE : ReliabilityKind::BEST_EFFORT,
                           dds::core::Duration(blockSecondsOf(c), 0)));
    qos.policy(dds::core::policy::Durability(kindOf(c.durability)));
    if (side.keepAll) {
        qos.policy(History(HistoryKind::KEEP_ALL, 1));
        int32_t const instances = side.limitInstances ? static_cast<int32_t>(c.instances) : -1;
        qos.policy(ResourceLimits(side.maxSamples, instances, side.maxSamples));
    } else {
        qos.policy(History(HistoryKind::KEEP_LAST, side.depth));
        if (side.maxSamples > 0) {
            qos.policy(
                ResourceLimits(side.maxSamples, static_cast<int32_t>(c.instances), side.depth));
        }
    }
}

template <typename Qos>
void applyService(Qos& qos, Case const& c) {
    if (c.durability != Durability::TRANSIENT) {
        return;
    }
    qos.policy(
        DurabilityService()
            .service_cleanup_delay(dds::core::Duration(0, 0))
            .history_kind(c.serviceDepth > 0 ? HistoryKind::KEEP_LAST : HistoryKind::KEEP_ALL)
            .history_depth(c.serviceDepth > 0 ? c.serviceDepth : 1)
            .max_samples(-1)
            .max_instances(-1)
            .max_samples_per_instance(-1));
}

// The topic carries the writer's policies: the durability service keeps it with them and
// refuses a reader that asks more.
dds::topic::Topic<Delivery::Numbered> topicOf(dds::domain::DomainParticipant& dp, Case const& c) {
    dds::topic::qos::TopicQos qos = dp.default_topic_qos();
    applySide(qos, c, c.writer);
    applyService(qos, c);
    return dds::topic::Topic<Delivery::Numbered>(dp, "Delivery", qos);
}

template <typename Entity, typename Ready>
bool waitFor(Entity& entity, dds::core::status::StatusMask const& mask, Ready const& ready) {
    dds::core::cond::StatusCondition status(entity);
    status.enabled_statuses(mask);
    dds::core::cond::WaitSet waitset;
    waitset += status;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        try {
            waitset.wait(dds::core::Duration(1, 0));
        } catch (dds::core::TimeoutError const&) {
        }
    }
    return true;
}

void sayPublicationMatched(dds::pub::DataWriter<Delivery::Numbered>& writer) {
    auto const s = writer.publication_matched_status();
    say("pubmatched %d %d", s.total_count(), s.current_count());
}

int writeAll(Case const& c, Misbehaviour m) {
    dds::domain::DomainParticipant participant(c.domain);
    auto topic = topicOf(participant, c);
    dds::pub::Publisher publisher(participant);
    dds::pub::qos::DataWriterQos qos = publisher.default_datawriter_qos();
    applySide(qos, c, c.writer);
    applyService(qos, c);
    // A writer that goes must leave its instances to the service's late readers.
    qos.policy(WriterDataLifecycle(c.durability != Durability::TRANSIENT));
    dds::pub::DataWriter<Delivery::Numbered> writer(publisher, topic, qos);

    // A late joiner's writer writes before anyone is there, except to the service when it runs.
    int32_t const needed = c.service && !c.serviceLate ? 1 : (c.lateReader ? 0 : 1);
    if (!waitFor(writer, dds::core::status::StatusMask::publication_matched(),
                 [&] { return writer.publication_matched_status().current_count() >= needed; })) {
        std::fprintf(stderr, "writer: no reader matched within %d s\n", WAIT_SECONDS);
        return SIDE_NO_MATCH;
    }
    say("matched");
    if (c.unreachedReader) {
        // Announced until the writer has matched it, then never again: its lease runs from
        // the last announcement.
        UnreachedReader unreached(c.domain, topic.name(),
                                  dds::topic::topic_type_name<Delivery::Numbered>::value());
        dds::core::cond::StatusCondition status(writer);
        status.enabled_statuses(dds::core::status::StatusMask::publication_matched());
        dds::core::cond::WaitSet waitset;
        waitset += status;
        long long last = -1;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
        while (writer.publication_matched_status().current_count() < 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "writer: the unreachable reader did not match within %d s\n",
                             WAIT_SECONDS);
                return SIDE_NO_MATCH;
            }
            last = nowUs();
            unreached.announce();
            try {
                waitset.wait(dds::core::Duration(0, 100000000));
            } catch (dds::core::TimeoutError const&) {
            }
        }
        say("unreached %lld", last);
    }
    // Best effort promises nothing before the reader has seen the writer too: the driver
    // says when it has.
    if (!c.reader.reliable && !waitForLine()) {
        return 0;
    }
    uint64_t const idle = statusKiB("VmRSS:");

    Delivery::Numbered sample;
    int64_t timeouts = 0;
    // Where a reader matches while the writer writes, it is owed what is written once the
    // writer has matched it: each write's time, and before which write the writer saw a match.
    bool const midStream = c.fault == Fault::KILL_READER || (c.joinsAtMark && !c.service);
    bool const sayWrites = midStream;
    int32_t matchesSeen = writer.publication_matched_status().total_count();
    auto next = std::chrono::steady_clock::now();
    // A crawling writer's last write returns a quarter past the whole time its case may take.
    auto const crawlFrom = next;
    int64_t const crawlUs = m == Misbehaviour::CRAWL ? stallMsOf(c) * 1250 : 0;
    // When each write returned, said once the writes are done: a line at each write would
    // slow the writes the case is about.
    std::vector<long long> put(c.total(), 0);
    for (uint32_t n = 0; n < c.total(); ++n) {
        sample.id(c.instanceOf(n));
        sample.number(n);
        fillPayload(sample.payload(), n, c.payloadOf(n));
        if (crawlUs > 0) {
            std::this_thread::sleep_until(crawlFrom +
                                          std::chrono::microseconds(crawlUs * (n + 1) / c.total()));
        }
        // Looked at after the pause, just before the write: a reader matched during the pause
        // is owed this write, not only the next one.
        if (midStream) {
            int32_t const total = writer.publication_matched_status().total_count();
            if (total != matchesSeen) {
                matchesSeen = total;
                say("matched-before %u %d %lld", n, total, nowUs());
            }
        }
        long long const began = nowUs();
        for (;;) {
            try {
                writer.write(sample);
                put[n] = nowUs();
                if (put[n] - began > WAITED_US) {
                    say("waited %u %lld %lld", n, began, put[n]);
                }
                break;
            } catch (dds::core::TimeoutError const&) {
                // No room within the blocking time: the same sample again. What the writer
                // still matches is said at every further timeout, for a writer that never
                // gets room again.
                if (timeouts++ == 0) {
                    say("write-timeout %u", n);
                } else {
                    auto const m = writer.publication_matched_status();
                    say("waiting %u pubmatched %d %d", n, m.total_count(), m.current_count());
                }
            }
        }
        if (sayWrites) {
            say("wrote %u %lld", n, nowUs());
        }
        if (c.markAt != 0 && n + 1 == c.markAt) {
            say("mark");
        }
        if (c.periodUs != 0) {
            next += std::chrono::microseconds(c.periodUs);
            std::this_thread::sleep_until(next);
        }
    }
    for (uint32_t n = 0; n < c.total(); ++n) {
        std::printf("put %u %lld\n", n, put[n]);
    }
    std::fflush(stdout);
    if (c.oversizedLast) {
        // Larger than any reader takes: the write must fail, and nothing else with it.
        sample.id(0);
        sample.number(c.total());
        sample.payload().assign(OVERSIZED_PAYLOAD, 0);
        try {
            writer.write(sample);
            say("oversized-taken");
        } catch (dds::core::Exception const&) {
            say("oversized-refused");
        }
        std::vector<uint8_t>().swap(sample.payload());
    }
    switch (c.ending) {
        case Ending::DELETE_WRITER:
            writer.close();
            say("written %lld", nowUs());
            say("timeouts %lld", static_cast<long long>(timeouts));
            say("rss %llu %llu", static_cast<unsigned long long>(idle),
                static_cast<unsigned long long>(statusKiB("VmHWM:")));
            waitForEndOfInput();
            return 0;
        case Ending::CLOSE_PARTICIPANT:
            participant.close();
            say("written %lld", nowUs());
            say("timeouts %lld", static_cast<long long>(timeouts));
            say("rss %llu %llu", static_cast<unsigned long long>(idle),
                static_cast<unsigned long long>(statusKiB("VmHWM:")));
            return 0;
        case Ending::STAY:
        case Ending::EXIT_AFTER_ACK:
            break;
    }
    say("written %lld", nowUs());
    say("timeouts %lld", static_cast<long long>(timeouts));
    if (c.serviceLate &&
        !waitFor(writer, dds::core::status::StatusMask::publication_matched(),
                 [&] { return writer.publication_matched_status().current_count() >= 1; })) {
        std::fprintf(stderr, "writer: the service did not match within %d s\n", WAIT_SECONDS);
    }
    if (c.fault == Fault::KILL_SERVICE) {
        // The service killed along the way must be back (a second match) before the history
        // can be in it.
        if (!waitFor(writer, dds::core::status::StatusMask::publication_matched(), [&] {
                auto const s = writer.publication_matched_status();
                return s.total_count() >= 2 && s.current_count() >= 1;
            })) {
            std::fprintf(stderr, "writer: the service did not come back within %d s\n",
                         WAIT_SECONDS);
        }
    }
    try {
        if (m == Misbehaviour::ACK_EARLY) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            writer.wait_for_acknowledgments(dds::core::Duration(ACK_SECONDS, 0));
        }
        say("acked %u %lld", c.total() - 1, nowUs());
    } catch (dds::core::TimeoutError const&) {
        say("ack-timeout");
    }
    sayPublicationMatched(writer);
    say("rss %llu %llu", static_cast<unsigned long long>(idle),
        static_cast<unsigned long long>(statusKiB("VmHWM:")));
    if (c.ending == Ending::EXIT_AFTER_ACK) {
        // No deletion, whose own wait for acknowledgements would hide an early return.
        std::fflush(nullptr);
        _exit(0);
    }
    if (c.ending == Ending::STAY) {
        waitForEndOfInput();
        sayPublicationMatched(writer);
    }
    return 0;
}

// What the reader reports of the samples it takes, and how a misbehaving one changes that: on
// the first sample it takes.
class TakeReport {
public:
    TakeReport(Case const& c, Misbehaviour m) : m_case(c), m_mode(m) {}

    void took(Delivery::Numbered const& sample, long long at) {
        uint32_t const id = sample.id();
        uint32_t const n = sample.number();
        if (!m_first) {
            m_first = true;
            switch (m_mode) {
                case Misbehaviour::DROP:
                    return;
                case Misbehaviour::REPEAT:
                    report(id, n, at, sample.payload());
                    break;
                case Misbehaviour::SWAP:
                    m_held = true;
                    m_heldSample = sample;
                    m_heldAt = at;
                    return;
                case Misbehaviour::CORRUPT: {
                    Delivery::Payload changed = sample.payload();
                    if (changed.empty()) {
                        changed.push_back(0);
                    } else {
                        changed[changed.size() / 2] ^= 0x01;
                    }
                    report(id, n, at, changed);
                    return;
                }
                default:
                    break;
            }
        }
        report(id, n, at, sample.payload());
        if (m_held && m_heldSample.id() == id) {
            flush();
        }
    }
    // A held sample whose instance had no later one.
    void flush() {
        if (m_held) {
            m_held = false;
            report(m_heldSample.id(), m_heldSample.number(), m_heldAt, m_heldSample.payload());
        }
    }
    int lost(int reported) const {
        switch (m_mode) {
            case Misbehaviour::LOST_OVER:
                // More than the case writes: a reader that fell far behind leaves more untaken
                // than a fixed excess, and the count must still be past what it could have lost.
                return reported + static_cast<int>(m_case.total()) + 1000;
            case Misbehaviour::LOST_UNDER:
                return reported - 1;
            default:
                return reported;
        }
    }

private:
    void report(uint32_t id, uint32_t n, long long at, Delivery::Payload const& payload) {
        say("got %u %u %lld", id, n, at);
        std::string const fault = payloadFault(payload, n, m_case.payloadOf(n));
        if (!fault.empty()) {
            say("bad %u %u %s", id, n, fault.c_str());
        }
    }

    Case const& m_case;
    Misbehaviour const m_mode;
    bool m_first = false;
    bool m_held = false;
    Delivery::Numbered m_heldSample;
    long long m_heldAt = 0;
};

int readAll(Case const& c, Misbehaviour m, int64_t takeKBps) {
    dds::domain::DomainParticipant participant(c.domain);
    auto topic = topicOf(participant, c);
    dds::sub::Subscriber subscriber(participant);
    dds::sub::qos::DataReaderQos qos = subscriber.default_datareader_qos();
    applySide(qos, c, c.reader);
    if (joinsInStandby(c)) {
        // Its participant has been up a while and knows the writer when the reader is made, at
        // the driver's word: the reader then matches the writer before the writer matches it.
        say("standby");
        if (!waitForLine()) {
            return 0;
        }
    }
    // The reader exists, and a writer may match it and write, before its constructor returns:
    // the check holds a VOLATILE reader to samples written from here on.
    long long const creating = nowUs();
    dds::sub::DataReader<Delivery::Numbered> reader(subscriber, topic, qos);
    long long const hourUs = 3600LL * 1000 * 1000;
    say("ready %lld", m == Misbehaviour::STALE ? creating + hourUs : creating);
    uint64_t const idle = statusKiB("VmRSS:");

    // The driver closes standard input when the reader is to stop waiting.
    dds::core::cond::GuardCondition told;
    std::atomic<bool> ended{false};
    std::thread input([&] {
        waitForEndOfInput();
        ended = true;
        told.trigger_value(true);
    });
    dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::any());
    dds::core::cond::WaitSet waitset;
    waitset += arrived;
    waitset += told;
    dds::core::cond::StatusCondition matching(reader);
    matching.enabled_statuses(dds::core::status::StatusMask::subscription_matched());
    waitset += matching;
    bool matched = false;
    // Done once the last sample of every instance is taken, not the last number alone: each
    // instance's samples come in order, but not the instances' among them (a sample held back
    // while its instance's history is on loan to the application comes after later numbers of
    // other instances). A lost one ends the wait when the driver says so. Marked in lastOwed:
    // an instance's last number not taken yet.
    std::vector<bool> lastOwed(c.total(), false);
    size_t lastsOwed = 0;
    {
        std::vector<bool> seen;
        for (uint32_t n = c.total(); n-- > 0;) {
            uint32_t const id = c.instanceOf(n);
            if (id >= seen.size()) {
                seen.resize(id + 1, false);
            }
            if (!seen[id]) {
                seen[id] = true;
                lastOwed[n] = true;
                ++lastsOwed;
            }
        }
    }
    TakeReport report(c, m);
    if (c.durability == Durability::TRANSIENT && c.lateReader) {
        // The history is readable once this returns: the last sample taken before the rest
        // of it (from a live writer) does not end the reader early.
        try {
            reader.wait_for_historical_data(dds::core::Duration(WAIT_SECONDS, 0));
            say("historical %lld", nowUs());
        } catch (dds::core::TimeoutError const&) {
            say("historical-timeout");
        }
    }
    bool done = false;
    bool dozed = false;
    while (!done && !ended) {
        long long const waiting = nowUs();
        try {
            waitset.wait(dds::core::Duration(1, 0));
        } catch (dds::core::TimeoutError const&) {
        }
        if (!matched && reader.subscription_matched_status().current_count() > 0) {
            matched = true;
            say("matched %lld", nowUs());
            waitset -= matching;  // read no more, it would stay triggered
        }
        if (m == Misbehaviour::DOZE && !dozed) {
            if (!arrived.trigger_value()) {
                // Nothing is taken before the doze: samples that came after this look would be
                // taken at once, and the doze would never be seen.
                continue;
            }
            // Woken, and back to sleep: from outside, as a wake-up that waited for a timer.
            dozed = true;
            std::this_thread::sleep_for(std::chrono::microseconds(2 * readerDwellFarBoundUs()));
        }
        long long const woke = nowUs();
        bool const burst = c.burstPauseMs > 0 && arrived.trigger_value();
        if (burst) {
            // The history fills meanwhile, and the writer waits for room.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.burstPauseMs));
        }
        // The loan of what a burst took goes back at the end of this block: only then is the
        // history drained and the writer answered, after the samples were looked at.
        bool tookBurst = false;
        {
            // A paced reader takes one sample at a time, so that the driver's end can come between.
            auto const taken = takeKBps > 0 ? reader.select().max_samples(1).take() : reader.take();
            long long const at = nowUs();
            if (taken.empty() && matched) {
                // Said at every empty wake-up: a reader waiting for good shows what it matches.
                auto const m = reader.subscription_matched_status();
                say("idle submatched %d %d lost %d rejected %d", m.total_count(), m.current_count(),
                    reader.sample_lost_status().total_count(),
                    reader.sample_rejected_status().total_count());
            }
            if (!taken.empty()) {
                // How long the application waited before this take: what came meanwhile waited
                // in the reader's engine for its wake-up.
                say("wake %lld %lld %lld", waiting, woke, at);
            }
            if (burst && !taken.empty()) {
                say("burst %lld %lld %zu", woke, at, taken.length());
                tookBurst = true;
            }
            for (auto const& s : taken) {
                if (!s.info().valid()) {
                    continue;
                }
                report.took(s.data(), at);
                uint32_t const n = s.data().number();
                if (n < lastOwed.size() && lastOwed[n]) {
                    lastOwed[n] = false;
                    done = --lastsOwed == 0;
                }
            }
            if (takeKBps > 0 && !taken.empty()) {
                int64_t const bytes = static_cast<int64_t>(taken.length()) * (c.payload + 64);
                std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1000 / takeKBps));
            }
            if (c.holdLoanMs > 0 && !taken.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.holdLoanMs));  // on loan
            }
            if (m == Misbehaviour::HANG && !taken.empty()) {
                // A stalled reader: its history fills, its acknowledgements stop, and the writer
                // waits for room; it is still there when the case's time is up.
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            }
            if (m == Misbehaviour::ACK_EARLY && !taken.empty()) {
                // A reader that takes its time, so that a writer's early return is seen however
                // fast the host moves the burst.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (tookBurst) {
            say("returned %lld", nowUs());
        }
    }
    report.flush();
    say("lost %d", report.lost(reader.sample_lost_status().total_count()));
    say("rejected %d", reader.sample_rejected_status().total_count());
    auto const sub = reader.subscription_matched_status();
    say("submatched %d %d", sub.total_count(), sub.current_count());
    say("rss %llu %llu", static_cast<unsigned long long>(idle),
        static_cast<unsigned long long>(statusKiB("VmHWM:")));
    say("end");
    if (c.readerExits && done) {
        // As an application whose main returns: its participant goes (and says so), then the
        // process, without waiting for the driver.
        std::fflush(nullptr);
        participant.close();
        // The input thread may have ended meanwhile (the driver closes the input once it read
        // "end"): detached, it goes with the process either way.
        input.detach();
        _exit(0);
    }
    // The driver closes the input once it has read "end".
    input.join();
    return 0;
}

template <typename Body>
int guarded(char const* who, Body const& body) {
    try {
        return body();
    } catch (dds::core::Exception const& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return SIDE_API_ERROR;
    }
}

}  // namespace

int runWriter(Case const& c, Misbehaviour m) {
    return guarded("writer", [&] { return writeAll(c, m); });
}

int runReader(Case const& c, Misbehaviour m, int64_t takeKBps) {
    return guarded("reader", [&] { return readAll(c, m, takeKBps); });
}

}  // namespace delivery
