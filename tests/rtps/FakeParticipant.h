/*
 * Lets a test drive a writer and read back what it put on the wire. FakeParticipant answers the
 * writer's questions from tables the test fills, and its scheduler runs on a clock that the test
 * moves with advanceMs. What is sent through the composer ends in the transport's senders, which
 * keep copies. TrafficReader decodes those copies into a Traffic, going on for each sender where
 * its last look ended. A usual step is therefore to make readers known, act on the writer, let the
 * scheduler settle, and then call next.
 */
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "ManualClock.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/wire/SubmessageDecoder.h"
#include "rtps/wire/SubmessageKind.h"
#include "rtps/writer/StatefulWriter.h"
#include "rtps/writer/StatelessWriter.h"
#include "vexa/dds/BuiltinTopicData.h"

// What a writer needs of its participant, for tests: the real composer over the capturing
// transport, the real scheduler on a manual clock, a real configuration read from a file the
// test writes, a router and a user buffer pool; and counters of what the writer asked.
struct FakeParticipantSettings {
    bool push = true;
    int heartbeatMs = 1000;
    int nackResponseMs = 200;
    int nackSuppressionMs = 0;
    // Written to the configuration file as it stands, so it must be a value the configuration
    // understands.
    const char* multicastingMode = "ОТКЛЮЧЕН";
};

class FakeParticipant : public RTPS::Participant {
public:
    using Settings = FakeParticipantSettings;

    explicit FakeParticipant(Settings const& s = Settings()) {
        m_config = makeConfig(s);
        RTPS::TaskFunctions functions;
        // The table is filled before the scheduler is made from it. Only these four kinds of task
        // get a function; code under test that schedules another kind needs its entry added here.
        functions[RTPS::TASK_WRITER_RELIABLE] = &RTPS::StatefulWriter::reliableTask;
        functions[RTPS::TASK_WRITER_DEFERRED] = &RTPS::StatefulWriter::deferredTask;
        functions[RTPS::TASK_NACK_SUPPRESSION] = &RTPS::StatefulWriter::nackSuppressionTask;
        functions[RTPS::TASK_STATELESS_BEST_EFFORT] = &RTPS::StatelessWriter::bestEffortTask;
        scheduler.reset(new RTPS::RTPSTaskScheduler(functions, clock));
        // Twelve bytes, the length of a GUID prefix. They are the same in every instance, so two
        // fakes cannot be told apart by them.
        uint8_t prefix[12] = {0xAA, 0xAA, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6};
        composer.reset(new RTPS::MessageComposer(&transport, prefix));
        router.reset(new RTPS::RTPSRouter("127.0.0.1", 7));
        pool.reset(new RTPS::UserInputBufferPool(8, 64, m_poolMutex));
    }

    // Stopped while all members still stand. Left to member destruction, the reader tables and
    // their mutex would go before the scheduler, while a task might still ask for them.
    ~FakeParticipant() override { scheduler->stop(); }

    void dataRecipient(void*, unsigned short) override {}

    RTPS::Config const& getConfig() const override { return *m_config; }
    RTPS::RTPSTaskScheduler* getScheduler() const override { return scheduler.get(); }
    RTPS::MessageComposer* getComposer() const override { return composer.get(); }
    RTPS::RTPSRouter* getRouter() const override { return router.get(); }
    RTPS::UserInputBufferPool* getUserInputBufferPool() const override { return pool.get(); }

    void modifyWriter(RTPS::LocalWriter*, RTPS::RTPS_AdditionalTopicData const&, bool) override {
        ++modifyWriterCalls;
    }
    void removeEndpoint(RTPS::Endpoint*) override { ++removeEndpointCalls; }
    void reportAllDelivered() override { ++reportAllDeliveredCalls; }
    bool getReaderConfig(RTPS::GUID_t const& reader,
                         vexa::dds::SubscriptionBuiltinTopicData& out) override {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        // Finds only what knowReader stored; a reader known by its proxy alone gives false, and
        // `out` is then left as it was.
        auto it = m_readers.find(key(reader));
        if (it == m_readers.end()) {
            return false;
        }
        out = it->second;
        return true;
    }

    // Every remote reader known by its locators matches (a best-effort writer's view).
    void getMatchedRemoteReaders(vexa::dds::PublicationBuiltinTopicData const&,
                                 std::vector<RTPS::ReaderProxyInfo>& out) override {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        // Replaces what the caller's vector held; with no proxies known it comes back empty.
        out = m_proxies;
    }
    void getReaderLocators(RTPS::GUID_t const& reader, std::vector<RTPS::Locator_t>& out) override {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        out.clear();
        for (RTPS::ReaderProxyInfo const& r : m_proxies) {
            RTPS::GUID_t const& g = r.remoteReaderGuid;
            // The participant's entity id stands for all readers under that prefix. With two
            // readers of one participant at one locator each, asking with it gives two locators,
            // and asking for one reader gives one. Equal locators are not merged.
            if (RTPS::prefixEq(g.guidPrefix, reader.guidPrefix) &&
                (reader.entityId == RTPS::_ENTITYID_PARTICIPANT || reader.entityId == g.entityId)) {
                out.insert(out.end(), r.unicastLocatorList.begin(), r.unicastLocatorList.end());
            }
        }
    }
    // Where discovery says a remote reader listens; forgetReader drops it again.
    void knowReaderProxy(RTPS::ReaderProxyInfo const& reader) {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        // Duplicates are not looked for: a reader made known twice is matched twice and its
        // locators are listed twice.
        m_proxies.push_back(reader);
    }
    void forgetReader(RTPS::GUID_t const& reader) {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        // Drops every proxy with this GUID. The data from knowReader stays, so getReaderConfig
        // goes on answering for the reader.
        m_proxies.erase(std::remove_if(m_proxies.begin(), m_proxies.end(),
                                       [&](auto const& r) { return r.remoteReaderGuid == reader; }),
                        m_proxies.end());
    }

    // What discovery knows of a remote reader.
    void knowReader(RTPS::GUID_t const& reader, vexa::dds::SubscriptionBuiltinTopicData data) {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers[key(reader)] = std::move(data);
    }

    // Lets the scheduler run what is due now; returns once it is idle.
    void settle() { clock->waitIdle(); }
    // Waits for idle after moving the clock, so that a look at the traffic right afterwards finds
    // what the tasks now due have sent.
    void advanceMs(uint64_t ms) {
        clock->advanceMs(ms);
        clock->waitIdle();
    }

    // The clock and the transport are declared before the scheduler and the composer that are
    // given them, and so are destroyed after those two.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeTransport transport;
    std::unique_ptr<RTPS::RTPSTaskScheduler> scheduler;
    std::unique_ptr<RTPS::MessageComposer> composer;
    std::unique_ptr<RTPS::RTPSRouter> router;
    std::unique_ptr<RTPS::UserInputBufferPool> pool;
    std::atomic<int> modifyWriterCalls{0};
    std::atomic<int> removeEndpointCalls{0};
    std::atomic<int> reportAllDeliveredCalls{0};

private:
    // The raw bytes serve as the map key. The size is passed because a GUID may hold zero bytes,
    // at which a C string would end.
    static std::string key(RTPS::GUID_t const& g) {
        return std::string(reinterpret_cast<char const*>(&g), sizeof g);
    }

    // rtps.cfg is read from the working directory: it stands there for the constructor alone.
    // Not in a private directory entered for the purpose: the process logger opens its files
    // where its first record is written, and the constructor logs where its file came from.
    static std::unique_ptr<RTPS::Config> makeConfig(Settings const& s) {
        const char* const file = "rtps.cfg";
        const char* const saved = "rtps.cfg.before-fake-participant";
        // Fails when there is no such file, and then nothing is put back at the end. Both names
        // are fixed, so two fakes must not be constructed at once in the same working directory.
        const bool hadOne = std::rename(file, saved) == 0;
        {
            // The block closes the stream before the Config is made; otherwise lines still in the
            // buffer could be missing when it reads the file.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // The heartbeat period, both NACK times, the push mode and the multicasting mode
            // follow the settings. A test that depends on another period gets the number fixed
            // here, such as 700 for RESEND_PERIOD.
            out << "BUSINESS.DEFAULT_UNICAST_IP = 127.0.0.1\n"
                << "BUSINESS.DEFAULT_MULTICAST_IP = 239.1.2.3\n"
                << "BUSINESS.HEARTBEAT_PERIOD = " << s.heartbeatMs << "\n"
                << "BUSINESS.HEARTBEAT_RESPONSE_DELAY = 40\n"
                << "BUSINESS.NACK_RESPONSE_DELAY = " << s.nackResponseMs << "\n"
                << "BUSINESS.NACK_SUPPRESSION_DURATION = " << s.nackSuppressionMs << "\n"
                << "BUSINESS.PUSH_MODE = " << (s.push ? "ДА" : "НЕТ") << "\n"
                << "BUSINESS.RESEND_PERIOD = 700\n"
                << "BUSINESS.CHECK_INCOMING_PERIOD = 2000\n"
                << "BUSINESS.SPDP_ANNOUNCE_PERIOD = 250\n"
                << "BUSINESS.PARTICIPANT_LEASE_DURATION = 900\n"
                << "BUSINESS.USER_MULTICASTING_MODE = " << s.multicastingMode << "\n";
        }
        std::unique_ptr<RTPS::Config> config(new RTPS::Config(0));
        std::remove(file);
        // Only a file that the first rename moved away is put back.
        if (hadOne) {
            std::rename(saved, file);
        }
        return config;
    }

    std::unique_ptr<RTPS::Config> m_config;
    std::mutex m_poolMutex;
    // Guards both tables below, which are filled apart: knowReader feeds getReaderConfig, while
    // knowReaderProxy feeds getMatchedRemoteReaders and getReaderLocators.
    std::mutex m_readersMutex;
    std::map<std::string, vexa::dds::SubscriptionBuiltinTopicData> m_readers;
    std::vector<RTPS::ReaderProxyInfo> m_proxies;
};

// What one sender got since the last look: the submessages the writer cares about.
struct Traffic {
    // The high part is dropped, so {0, 7} and {1, 7} both show as 7.
    std::vector<uint32_t> data;                       // DATA with data: low part of writerSN
    std::vector<uint32_t> keyOnly;                    // key-only DATA
    std::vector<std::pair<uint32_t, uint32_t>> gaps;  // gapStart.low, gapList base.low
    std::vector<RTPS::HeartbeatFields> heartbeats;
    // One for each entry of `data`, at the same position; key-only DATA adds none.
    std::vector<RTPS::EntityId_t> dataReaderIds;
    std::vector<std::pair<uint32_t, uint32_t>> fragments;  // DATA_FRAG: writerSN.low, fragment
    size_t datagrams = 0;
};

// Reads each sender's datagrams once, in the order they were sent.
class TrafficReader {
public:
    explicit TrafficReader(FakeTransport& transport) : m_transport(transport) {}

    Traffic next(size_t senderIndex) {
        Traffic t;
        // A sender not made yet gives an empty Traffic and leaves no mark, so its datagrams are
        // all still to come.
        FakeSender* sender = m_transport.sender(senderIndex);
        if (sender == nullptr) {
            return t;
        }
        std::vector<SentDatagram> sent = sender->sent();
        // Starts at 0 for a new index. If the first call finds 3 datagrams and the next finds 5,
        // the second reads positions 3 and 4. The marks belong to this reader; another
        // TrafficReader sees everything again.
        size_t& seen = m_seen[senderIndex];
        for (size_t i = seen; i < sent.size(); ++i) {
            ++t.datagrams;
            RTPS::DatagramWalker w(sent[i].bytes.data(), sent[i].bytes.size());
            RTPS::SubmessageSpan s;
            while (w.next(s)) {
                if (s.kind == RTPS::DATA) {
                    RTPS::DataFields f;
                    // A submessage that does not decode is left out, though its datagram was
                    // counted. A test can thus see datagrams above 0 with all lists empty.
                    if (RTPS::decodeData(s, f)) {
                        (f.keyOnly ? t.keyOnly : t.data).push_back(f.writerSN.low);
                        if (!f.keyOnly) {
                            t.dataReaderIds.push_back(f.readerId);
                        }
                    }
                } else if (s.kind == RTPS::DATA_FRAG) {
                    RTPS::DataFields f;
                    if (RTPS::decodeData(s, f)) {
                        t.fragments.push_back({f.writerSN.low, f.fragmentStartingNum});
                    }
                } else if (s.kind == RTPS::GAP) {
                    RTPS::GapFields f;
                    if (RTPS::decodeGap(s, f)) {
                        // The second number is the list's base, not the last number given up. A
                        // GAP from 1 with base 340 and no bits set shows as (1, 340) and gives up
                        // 1 to 339; bits set in the list are not kept.
                        t.gaps.push_back({f.gapStart.low, f.gapList.bitmapBase.low});
                    }
                } else if (s.kind == RTPS::HEARTBEAT) {
                    RTPS::HeartbeatFields f;
                    if (RTPS::decodeHeartbeat(s, f)) {
                        t.heartbeats.push_back(f);
                    }
                }
            }
        }
        // Taken from the copy that was walked, not from the sender anew, so a datagram sent
        // meanwhile is left for the next call.
        seen = sent.size();
        return t;
    }

private:
    FakeTransport& m_transport;
    std::map<size_t, size_t> m_seen;
};
