#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeTransport.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/wire/SubmessageDecoder.h"

using namespace RTPS;

namespace {

uint8_t const COMPOSER_PREFIX[12] = {0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
EntityId_t const COMPOSER_READER{{0x00, 0x00, 0x11}, 0x07};
EntityId_t const COMPOSER_WRITER{{0x00, 0x00, 0x22}, 0x02};
vexa::dds::Time_t const T1{100, 5};
vexa::dds::Time_t const T2{101, 7};

Locator_t locator(uint32_t port) {
    Locator_t l{LOCATOR_KIND_UDPv4, port, {}};
    l.address[12] = 127;
    l.address[15] = 1;
    return l;
}

// A local writer's change over a payload the test keeps.
struct ComposedSample {
    ComposedSample(size_t n, bool keyHash, uint32_t status, bool timed) : payload(n) {
        for (size_t i = 0; i < n; ++i) {
            payload[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        SampleInfo info{};
        if (keyHash) {
            info.keyHash[0] = 0x5A;
            info.keyHash[15] = 0xA5;
        }
        info.instanceHandle = 0x01020304;
        info.statusFlags = status;
        info.sourceTimestamp = timed ? T1 : vexa::dds::TIME_INVALID;
        info.data = payload.data();
        info.length = n;
        GUID_t writer{};
        std::memcpy(writer.guidPrefix, COMPOSER_PREFIX, 12);
        writer.entityId = COMPOSER_WRITER;
        change.reset(new CacheChange(writer, &info));
        change->setSequenceNumber({0, 9});
        entry.reset(new ChangeForReader(change.get(), {0, 9}, UNSENT));
    }
    std::vector<uint8_t> payload;
    std::unique_ptr<CacheChange> change;
    std::unique_ptr<ChangeForReader> entry;
};

std::vector<SubmessageSpan> walk(SentDatagram const& d) {
    std::vector<SubmessageSpan> out;
    DatagramWalker w(d.bytes.data(), d.bytes.size());
    SubmessageSpan s;
    while (w.next(s)) {
        out.push_back(s);
    }
    EXPECT_FALSE(w.malformed());
    return out;
}

std::string kinds(std::vector<SentDatagram> const& sent) {
    std::string k;
    for (auto const& d : sent) {
        k += "[";
        for (auto const& s : walk(d)) {
            InfoTsFields ts;
            switch (s.kind) {
                case INFO_TS:
                    EXPECT_TRUE(decodeInfoTs(s, ts));
                    k += ts.invalidate ? "t-" : "t" + std::to_string(ts.sec);
                    break;
                case DATA:
                    k += "D";
                    break;
                case DATA_FRAG:
                    k += "F";
                    break;
                case HEARTBEAT:
                    k += "H";
                    break;
                default:
                    k += "?";
            }
            k += " ";
        }
        k += "]";
    }
    return k;
}

struct ComposerFixture {
    ComposerFixture() : composer(&transport, COMPOSER_PREFIX) {
        Locator_t l = locator(7411);
        socket = composer.getSocket(l);
    }
    std::vector<SentDatagram> sent() { return transport.sender(0)->sent(); }
    FakeTransport transport;
    MessageComposer composer;
    RTPSOutSocket* socket = nullptr;
};

// A DATA made by hand, queued without sending, so that several share a datagram.
void queueData(MessageComposer& c, RTPSOutSocket* socket, TransportPriorityLevel priority,
               vexa::dds::Time_t const* time, size_t payload = 8) {
    SubMessage* s = c.pool().getSubmessage(DATA, priority);
    ASSERT_NE(s, nullptr);
    s->setFlags(0x05);
    SequenceNumber_t sn{0, 1};
    std::vector<uint8_t> bytes(payload, 0x42);
    s->addElement(ELEMENT_ENTITY_ID, &COMPOSER_READER, 4);
    s->addElement(ELEMENT_ENTITY_ID, &COMPOSER_WRITER, 4);
    s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8);
    s->addElement(ELEMENT_SERIALIZED_DATA, bytes.data(), static_cast<uint16_t>(payload));
    if (time != nullptr) {
        s->setTimestamp(time->sec, time->nanosec);
    }
    c.subMessageReady(s, socket);
}

void queueHeartbeat(MessageComposer& c, RTPSOutSocket* socket, TransportPriorityLevel priority) {
    SubMessage* s = c.pool().getSubmessage(HEARTBEAT, priority);
    ASSERT_NE(s, nullptr);
    SequenceNumber_t sn{0, 1};
    uint32_t count = 1;
    s->addElement(ELEMENT_ENTITY_ID, &COMPOSER_READER, 4);
    s->addElement(ELEMENT_ENTITY_ID, &COMPOSER_WRITER, 4);
    s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8);
    s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8);
    s->addElement(ELEMENT_COUNT, &count, 4);
    c.subMessageReady(s, socket);
}

}  // namespace

// Up to the limit a change goes as one DATA; one byte more splits it into two DATA_FRAGs whose
// bytes put together give the payload. Inline QoS and a time stamp take their room from both.
TEST(MessageComposer, DataUpToTheLimitThenTwoFragments) {
    struct Case {
        bool keyHash;
        uint32_t status;
        bool timed;
        uint32_t inlineQos;
    } const cases[] = {
        {false, 1, false, 0}, {false, 1, true, 0},   {true, 1, false, 24},
        {true, 2, true, 32},  {false, 4, false, 12}, {false, 6, true, 12},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "key " << c.keyHash << " status " << c.status << " timed " << c.timed);
        uint32_t room = 65507 - c.inlineQos;
        uint32_t limit = room - 44 - (c.timed ? 12 : 0);
        uint32_t fragment = room - 56 - (c.timed ? 12 : 0);
        if (!c.keyHash && c.status == 1 && !c.timed) {
            EXPECT_EQ(fragment, 65451u);
        }
        {
            ComposerFixture f;
            ComposedSample s(limit, c.keyHash, c.status, c.timed);
            f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, nullptr);
            auto sent = f.sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes.size(), 65507u);
            auto spans = walk(sent[0]);
            ASSERT_EQ(spans.size(), c.timed ? 2u : 1u);
            DataFields d;
            ASSERT_TRUE(decodeData(spans.back(), d));
            EXPECT_FALSE(d.fragment);
            EXPECT_EQ(d.flags, c.inlineQos != 0 ? 0x07 : 0x05);
            EXPECT_EQ(d.inlineQosLength, c.inlineQos);
            ASSERT_EQ(d.payloadLength, limit);
            EXPECT_EQ(0, std::memcmp(d.payload, s.payload.data(), limit));
            EXPECT_FALSE(s.entry->isFragmented());
        }
        {
            ComposerFixture f;
            ComposedSample s(limit + 1, c.keyHash, c.status, c.timed);
            f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, nullptr);
            EXPECT_EQ(s.entry->fragmentSize, fragment);
            EXPECT_EQ(s.entry->fragmentCount, 2u);
            auto sent = f.sent();
            ASSERT_EQ(sent.size(), 2u);
            std::vector<uint8_t> joined;
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_LE(sent[i].bytes.size(), 65507u);
                auto spans = walk(sent[i]);
                // Only the first fragment carries the inline QoS and the time.
                ASSERT_EQ(spans.size(), i == 0 && c.timed ? 2u : 1u);
                DataFields d;
                ASSERT_TRUE(decodeData(spans.back(), d));
                EXPECT_TRUE(d.fragment);
                EXPECT_EQ(d.fragmentStartingNum, i + 1);
                EXPECT_EQ(d.fragmentsInSubmessage, 1u);
                EXPECT_EQ(d.fragmentSize, fragment);
                EXPECT_EQ(d.sampleSize, limit + 1);
                EXPECT_EQ(d.inlineQosLength, i == 0 ? c.inlineQos : 0u);
                joined.insert(joined.end(), d.payload, d.payload + d.payloadLength);
            }
            EXPECT_EQ(sent[0].bytes.size(), 65507u);
            EXPECT_EQ(joined, s.payload);
        }
    }
}

// The counted inline QoS is what the DATA carries, also with status bits the wire does not
// know about.
TEST(MessageComposer, InlineQosCountedAsWritten) {
    struct Case {
        bool keyHash;
        uint32_t status;
        uint16_t length;
        uint8_t statusInfo;
    } const cases[] = {
        {false, 1, 0, 0},  {false, 2, 12, 1}, {false, 4, 12, 2},
        {false, 6, 12, 3}, {true, 1, 24, 0},  {true, 6, 32, 3},
        {false, 8, 0, 0},  {true, 9, 24, 0},  {false, 0x0A, 12, 1},
    };
    EXPECT_EQ(MessageComposer::countInlineQoSLength(nullptr), 0);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.keyHash << " status " << c.status);
        ComposerFixture f;
        ComposedSample s(16, c.keyHash, c.status, false);
        EXPECT_EQ(MessageComposer::countInlineQoSLength(s.change.get()), c.length);
        f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, nullptr);
        auto sent = f.sent();
        ASSERT_EQ(sent.size(), 1u);
        DataFields d;
        ASSERT_TRUE(decodeData(walk(sent[0])[0], d));
        EXPECT_EQ(d.inlineQosLength, c.length);
        EXPECT_EQ(d.hasKeyHash, c.keyHash);
        EXPECT_EQ(d.hasStatusInfo, c.statusInfo != 0);
        EXPECT_EQ(d.statusInfo, c.statusInfo);
        EXPECT_EQ(d.payloadLength, 16u);
    }
}

// INFO_TS goes in front of a DATA whose time differs from the one announced before it in the
// same datagram; other submessages neither need nor reset it.
TEST(MessageComposer, TimestampAnnouncedOncePerChange) {
    struct Case {
        std::vector<vexa::dds::Time_t const*> times;  // null: a DATA without time
        bool heartbeatAfterFirst;
        char const* expected;
    } const cases[] = {
        {{&T1, &T1}, false, "[t100 D D ]"},
        {{nullptr, nullptr}, false, "[D D ]"},
        {{&T1, nullptr}, false, "[t100 D t- D ]"},
        {{nullptr, &T1, nullptr}, false, "[D t100 D t- D ]"},
        {{&T1, &T2, &T1}, false, "[t100 D t101 D t100 D ]"},
        {{&T1, &T1}, true, "[t100 D H D ]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        ComposerFixture f;
        for (size_t i = 0; i < c.times.size(); ++i) {
            queueData(f.composer, f.socket, TRANSPORT_PRIORITY_LOW, c.times[i]);
            if (i == 0 && c.heartbeatAfterFirst) {
                queueHeartbeat(f.composer, f.socket, TRANSPORT_PRIORITY_LOW);
            }
        }
        f.composer.sendMessage(f.socket);
        EXPECT_EQ(kinds(f.sent()), c.expected);
        EXPECT_EQ(f.socket->queued(), 0u);
    }
}

// Each datagram keeps one priority; the next one starts where the priority changes.
TEST(MessageComposer, PriorityChangeStartsNewDatagram) {
    ComposerFixture f;
    queueData(f.composer, f.socket, TRANSPORT_PRIORITY_LOW, &T1);
    queueData(f.composer, f.socket, TRANSPORT_PRIORITY_HIGH, &T1);
    queueHeartbeat(f.composer, f.socket, TRANSPORT_PRIORITY_HIGH);
    queueData(f.composer, f.socket, TRANSPORT_PRIORITY_LOW, nullptr);
    f.composer.sendMessage(f.socket);
    auto sent = f.sent();
    EXPECT_EQ(kinds(sent), "[t100 D ][t100 D H ][D ]");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].priority, TRANSPORT_PRIORITY_LOW);
    EXPECT_EQ(sent[1].priority, TRANSPORT_PRIORITY_HIGH);
    EXPECT_EQ(sent[2].priority, TRANSPORT_PRIORITY_LOW);
    // Only the last submessage of a datagram runs to its end.
    auto spans = walk(sent[1]);
    EXPECT_EQ(spans[2].data[2] | spans[2].data[3], 0);
    EXPECT_NE(spans[1].data[2] | spans[1].data[3], 0);
}

// A smaller configured datagram bounds packing too: nothing is lost and nothing exceeds it.
TEST(MessageComposer, PacksUpToTheSocketsLargestDatagram) {
    ComposerFixture f;
    f.transport.maxDataSize = 1000;
    Locator_t l = locator(7500);
    RTPSOutSocket* small = f.composer.getSocket(l);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getMaxDataSize(), 1000u);
    for (int i = 0; i < 7; ++i) {
        queueData(f.composer, small, TRANSPORT_PRIORITY_LOW, &T1, 290);
    }
    f.composer.sendMessage(small);
    auto sent = f.transport.sender(1)->sent();
    size_t data = 0;
    for (auto const& d : sent) {
        EXPECT_LE(d.bytes.size(), 1000u);
        for (auto const& s : walk(d)) {
            data += s.kind == DATA;
        }
    }
    EXPECT_EQ(data, 7u);
    EXPECT_EQ(kinds(sent), "[t100 D D D ][t100 D D D ][t100 D ]");

    // A change larger than the small datagram is fragmented to it.
    ComposedSample s(2500, true, 1, true);
    f.composer.sendData(small, COMPOSER_READER, s.entry.get(), 0, nullptr);
    EXPECT_EQ(s.entry->fragmentSize, 1000u - 24 - 68);
    for (auto const& d : f.transport.sender(1)->sent()) {
        EXPECT_LE(d.bytes.size(), 1000u);
    }
}

// A key-only DATA with the writer's instance handle goes in front of the data; it carries a
// time only when the change has one.
TEST(MessageComposer, KeyDataThenData) {
    struct Case {
        bool keyHash;
        uint32_t status;
        bool timed;
        uint8_t keyFlags;
        char const* expected;
    } const cases[] = {
        {false, 1, false, 0x09, "[D D ]"},
        {true, 1, true, 0x0B, "[t100 D D ]"},
        {false, 2, false, 0x0B, "[D D ]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        ComposerFixture f;
        ComposedSample s(40, c.keyHash, c.status, c.timed);
        f.composer.sendKeyData(f.socket, COMPOSER_READER, s.entry.get(), 0);
        auto sent = f.sent();
        EXPECT_EQ(kinds(sent), c.expected);
        ASSERT_EQ(sent.size(), 1u);
        auto spans = walk(sent[0]);
        DataFields key;
        DataFields data;
        ASSERT_TRUE(decodeData(spans[spans.size() - 2], key));
        ASSERT_TRUE(decodeData(spans.back(), data));
        EXPECT_EQ(key.flags, c.keyFlags);
        EXPECT_TRUE(key.keyOnly);
        EXPECT_EQ(key.instanceHandle, 0x01020304u);
        EXPECT_EQ(key.payloadLength, 8u);
        EXPECT_EQ(key.writerSN, data.writerSN);
        EXPECT_EQ(data.payloadLength, 40u);
    }
}

// The control submessages read back as they were given, with their flags.
TEST(MessageComposer, ControlSubmessagesReadBack) {
    ComposerFixture f;
    HeartbeatData hb;
    hb.readerId = COMPOSER_READER;
    hb.writerGUID.entityId = COMPOSER_WRITER;
    hb.finalFlag = true;
    hb.livelinessFlag = true;
    hb.firstSN = {0, 3};
    hb.lastSN = {1, 4};
    hb.count = 77;
    f.composer.sendHEARTBEAT(f.socket, &hb, 0);

    auto* gap = new GapData;
    gap->readerId = COMPOSER_READER;
    gap->writerGUID.entityId = COMPOSER_WRITER;
    gap->gapStart = {0, 5};
    gap->gapList.bitmapBase = {0, 8};
    gap->gapList.numBits = 40;
    gap->gapList.set(33);
    f.composer.sendGAP(f.socket, gap, 0);

    for (bool final : {true, false}) {
        auto* an = new AckNAckData;
        an->finalFlag = final;
        an->readerGUID.entityId = COMPOSER_READER;
        an->writerGUID.entityId = COMPOSER_WRITER;
        an->readerSNState.bitmapBase = {0, 2};
        an->readerSNState.numBits = 256;
        an->readerSNState.set(255);
        an->count = 12;
        f.composer.sendAckNAck(f.socket, an, 1);
    }

    auto* nf = new NAckFragData;
    nf->readerGUID.entityId = COMPOSER_READER;
    nf->writerGUID.entityId = COMPOSER_WRITER;
    nf->writerSN = {0, 6};
    nf->fragmentNumberState.bitmapBase = 3;
    nf->fragmentNumberState.numBits = 2;
    nf->fragmentNumberState.set(1);
    nf->count = 4;
    f.composer.sendNAckFrag(f.socket, nf, 0);

    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 5u);
    HeartbeatFields h;
    ASSERT_TRUE(decodeHeartbeat(walk(sent[0])[0], h));
    EXPECT_EQ(walk(sent[0])[0].flags, 0x07);
    EXPECT_TRUE(h.readerId == COMPOSER_READER && h.writerId == COMPOSER_WRITER);
    EXPECT_TRUE(h.firstSN == hb.firstSN && h.lastSN == hb.lastSN);
    EXPECT_EQ(h.count, 77u);

    GapFields g;
    ASSERT_TRUE(decodeGap(walk(sent[1])[0], g));
    EXPECT_EQ(walk(sent[1])[0].flags, 0x01);
    EXPECT_TRUE(g.gapStart == (SequenceNumber_t{0, 5}));
    EXPECT_EQ(g.gapList.numBits, 40u);
    EXPECT_TRUE(g.gapList.isSet(33));
    EXPECT_FALSE(g.gapList.isSet(32));

    for (int i = 0; i < 2; ++i) {
        AckNackFields a;
        SubmessageSpan s = walk(sent[2 + i])[0];
        ASSERT_TRUE(decodeAckNack(s, a));
        EXPECT_EQ(s.flags, i == 0 ? 0x03 : 0x01);
        EXPECT_EQ(sent[2 + i].priority, TRANSPORT_PRIORITY_HIGH);
        EXPECT_TRUE(a.readerSNState.isSet(255));
        EXPECT_EQ(a.count, 12u);
    }

    NackFragFields n;
    ASSERT_TRUE(decodeNackFrag(walk(sent[4])[0], n));
    EXPECT_EQ(n.fragmentNumberState.bitmapBase, 3u);
    EXPECT_TRUE(n.fragmentNumberState.isSet(1));
    EXPECT_EQ(n.count, 4u);
}

// Records the composer owns are freed on every path (the leak checker of the sanitizer build
// sees the rest): null socket, a set the wire cannot carry, a stopped pool.
TEST(MessageComposer, OwnedRecordsFreedWhenNothingIsSent) {
    ComposerFixture f;
    f.composer.sendGAP(nullptr, new GapData, 0);
    f.composer.sendAckNAck(nullptr, new AckNAckData, 0);
    f.composer.sendNAckFrag(nullptr, new NAckFragData, 0);
    HeartbeatData hb;
    f.composer.sendHEARTBEAT(nullptr, &hb, 0);
    ComposedSample s(10, false, 1, false);
    f.composer.sendData(nullptr, COMPOSER_READER, s.entry.get(), 0, nullptr);
    f.composer.sendKeyData(nullptr, COMPOSER_READER, s.entry.get(), 0);

    auto* big = new AckNAckData;
    big->readerSNState.numBits = 257;
    f.composer.sendAckNAck(f.socket, big, 0);

    f.composer.pool().stop();
    f.composer.sendGAP(f.socket, new GapData, 0);
    f.composer.sendAckNAck(f.socket, new AckNAckData, 0);
    f.composer.sendNAckFrag(f.socket, new NAckFragData, 0);
    f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, nullptr);

    EXPECT_TRUE(f.sent().empty());
    EXPECT_EQ(f.socket->queued(), 0u);
    EXPECT_EQ(f.transport.buffersOut, 0);
}

// With a reader proxy only the fragments it still asks for are sent, and then marked sent.
TEST(MessageComposer, ResendWithProxySendsRequestedFragmentsOnly) {
    ComposerFixture f;
    ComposedSample s(3 * 65451 - 100, false, 1, false);
    f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, nullptr);
    ASSERT_EQ(s.entry->fragmentCount, 3u);
    EXPECT_EQ(f.sent().size(), 3u);

    ReaderProxy proxy(nullptr, GUID_t{}, f.socket, false);
    proxy.setFragmentStatus(s.entry.get(), 0, UNACKNOWLEDGED);
    proxy.setFragmentStatus(s.entry.get(), 1, REQUESTED);
    proxy.setFragmentStatus(s.entry.get(), 2, UNACKNOWLEDGED);
    f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, &proxy);
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 4u);
    DataFields d;
    ASSERT_TRUE(decodeData(walk(sent[3])[0], d));
    EXPECT_EQ(d.fragmentStartingNum, 2u);
    EXPECT_EQ(d.inlineQosLength, 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(proxy.getFragmentStatus(s.entry.get(), i), UNACKNOWLEDGED);
    }
    f.composer.sendData(f.socket, COMPOSER_READER, s.entry.get(), 0, &proxy);
    EXPECT_EQ(f.sent().size(), 4u);
}

TEST(MessageComposer, SocketPerDestination) {
    FakeTransport transport;
    MessageComposer composer(&transport, COMPOSER_PREFIX);
    Locator_t a = locator(7411);
    Locator_t a2 = locator(7411);
    Locator_t b = locator(7412);
    RTPSOutSocket* s = composer.getSocket(a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(composer.getSocket(a2), s);
    EXPECT_NE(composer.getSocket(b), s);
    EXPECT_EQ(transport.sendersAdded, 2);

    Locator_t c = locator(7413);
    transport.refuseSender = FakeTransport::Refuse::Null;
    EXPECT_EQ(composer.getSocket(c), nullptr);
    transport.refuseSender = FakeTransport::Refuse::Throw;
    try {
        composer.getSocket(c);
        FAIL() << "no exception";
    } catch (GENERAL_DDSI_ERROR const& e) {
        EXPECT_STREQ(e.what(), "Ошибка добавления сендера");
    }
    EXPECT_EQ(MessageComposer::adaptPriority(0), TRANSPORT_PRIORITY_LOW);
    EXPECT_EQ(MessageComposer::adaptPriority(-3), TRANSPORT_PRIORITY_HIGH);
}

// Without a send buffer nothing is lost: the queue waits for the next send.
TEST(MessageComposer, QueueKeptWithoutSendBuffer) {
    ComposerFixture f;
    f.transport.noBuffers = true;
    HeartbeatData hb;
    hb.count = 1;
    f.composer.sendHEARTBEAT(f.socket, &hb, 0);
    hb.count = 2;
    f.composer.sendHEARTBEAT(f.socket, &hb, 0);
    EXPECT_EQ(f.socket->queued(), 2u);
    EXPECT_TRUE(f.sent().empty());
    f.transport.noBuffers = false;
    f.composer.sendMessage(f.socket);
    EXPECT_EQ(kinds(f.sent()), "[H H ]");
}

// Several threads sending to one socket: every submessage goes out exactly once.
TEST(MessageComposer, ConcurrentSendersLoseAndRepeatNothing) {
    ComposerFixture f;
    constexpr uint32_t THREADS = 4;
    constexpr uint32_t EACH = 500;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([&f, t] {
            HeartbeatData hb;
            for (uint32_t i = 0; i < EACH; ++i) {
                hb.count = t * EACH + i;
                f.composer.sendHEARTBEAT(f.socket, &hb, static_cast<int>(i % 3 == 0));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // A thread that found the socket busy left its submessage to the holder, which sent it:
    // nothing may be left for a later send.
    EXPECT_EQ(f.socket->queued(), 0u);
    std::vector<uint32_t> counts;
    for (auto const& d : f.sent()) {
        for (auto const& s : walk(d)) {
            HeartbeatFields h;
            ASSERT_TRUE(decodeHeartbeat(s, h));
            counts.push_back(h.count);
        }
    }
    std::sort(counts.begin(), counts.end());
    ASSERT_EQ(counts.size(), THREADS * EACH);
    for (uint32_t i = 0; i < counts.size(); ++i) {
        ASSERT_EQ(counts[i], i);
    }
    EXPECT_EQ(f.socket->queued(), 0u);
    EXPECT_EQ(f.transport.buffersOut, 0);
}

// Many threads sending keyed changes at once: each needs two submessages, and threads that
// held one each while waiting for a second would empty the pool and wait for good. Every key
// arrives with its data behind it in the same datagram. A pool of two shows it with few
// threads every time (a large one almost never), and a sanitizer runs them in seconds.
TEST(MessageComposer, ConcurrentKeyDataNeverExhaustsThePool) {
    FakeTransport transport;
    constexpr unsigned int POOL = 2;
    MessageComposer composer(&transport, COMPOSER_PREFIX, POOL);
    constexpr uint32_t THREADS = 4 * POOL;
    constexpr uint32_t EACH = 300;
    std::vector<RTPSOutSocket*> sockets;
    for (uint32_t t = 0; t < THREADS; ++t) {
        Locator_t l = locator(7500 + t);
        sockets.push_back(composer.getSocket(l));
    }
    std::atomic<uint32_t> finished{0};
    std::atomic<uint64_t> sends{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            ComposedSample s(40, true, 1, t % 2 == 0);
            for (uint32_t i = 0; i < EACH; ++i) {
                ChangeForReader entry(s.change.get(), {0, i}, UNSENT);
                s.change->setSequenceNumber({0, i});
                composer.sendKeyData(sockets[t], COMPOSER_READER, &entry, 0);
                ++sends;
            }
            ++finished;
        });
    }
    // A stuck pool is let go once no send has ended for a while, so that a failure ends
    // instead of hanging; a slow one (a sanitizer, a loaded host) goes on.
    uint64_t seen = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (finished < THREADS &&
           std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (sends.load() != seen) {
            seen = sends.load();
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    bool const stuck = finished < THREADS;
    if (stuck) {
        composer.pool().stop();
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_FALSE(stuck) << "senders waited for the pool for good";
    for (uint32_t t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        std::set<uint32_t> seen;
        for (auto const& d : transport.sender(t)->sent()) {
            auto spans = walk(d);
            for (size_t i = 0; i < spans.size(); ++i) {
                DataFields key;
                if (spans[i].kind != DATA || !decodeData(spans[i], key) || !key.keyOnly) {
                    continue;
                }
                DataFields data;
                ASSERT_LT(i + 1, spans.size());
                ASSERT_TRUE(decodeData(spans[i + 1], data));
                EXPECT_FALSE(data.keyOnly);
                EXPECT_EQ(data.writerSN, key.writerSN);
                seen.insert(key.writerSN.low);
            }
        }
        EXPECT_EQ(seen.size(), EACH);
        EXPECT_EQ(sockets[t]->queued(), 0u);
    }
}

// A destination's sender lives while some user holds its socket: the last release removes it
// from the transport (its descriptor closes), a send to the released socket goes nowhere, and
// a new use makes a sender again.
TEST(MessageComposer, TheLastReleaseGivesTheSenderBack) {
    FakeTransport transport;
    MessageComposer composer(&transport, COMPOSER_PREFIX);
    Locator_t l = locator(7421);
    RTPSOutSocket* s = composer.getSocket(l);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(composer.getSocket(l), s);  // a second user
    FakeSender* first = transport.sender(0);
    MessageComposer::release(s);
    EXPECT_EQ(transport.sendersRemoved, 0);
    EXPECT_EQ(composer.openSocketCount(), 1u);
    MessageComposer::release(s);
    EXPECT_EQ(transport.sendersRemoved, 1);
    EXPECT_EQ(composer.openSocketCount(), 0u);
    EXPECT_EQ(s->getSender(), nullptr);
    MessageComposer::release(s);  // one too many changes nothing
    EXPECT_EQ(transport.sendersRemoved, 1);

    HeartbeatData hb;
    hb.writerGUID.entityId = {{0, 0, 1}, 0x03};
    hb.firstSN = {0, 1};
    hb.lastSN = {0, 1};
    composer.sendHEARTBEAT(s, &hb, 0);  // a stale holder's send is dropped
    EXPECT_TRUE(first->sent().empty());
    EXPECT_EQ(transport.buffersOut, 0);
    EXPECT_EQ(s->queued(), 0u);

    EXPECT_EQ(composer.getSocket(l), s);
    EXPECT_EQ(transport.sendersAdded, 2);
    EXPECT_EQ(composer.openSocketCount(), 1u);
    composer.sendHEARTBEAT(s, &hb, 0);
    ASSERT_NE(transport.sender(1), nullptr);
    EXPECT_EQ(transport.sender(1)->sent().size(), 1u);
}

// What was still queued for a destination goes back to the pool with its last release, once.
TEST(MessageComposer, TheLastReleaseGivesTheQueueBackToThePool) {
    ComposerFixture f;
    size_t const full = f.composer.pool().available();
    f.transport.noBuffers = true;
    HeartbeatData hb;
    for (uint32_t i = 1; i <= 3; ++i) {
        hb.count = i;
        f.composer.sendHEARTBEAT(f.socket, &hb, 0);
    }
    EXPECT_EQ(f.socket->queued(), 3u);
    EXPECT_EQ(f.composer.pool().available(), full - 3);
    MessageComposer::release(f.socket);
    EXPECT_EQ(f.socket->queued(), 0u);
    EXPECT_EQ(f.composer.pool().available(), full);
}

// Several threads send to one destination while each send is slow to leave: the datagrams are
// handed over one at a time, each thread's submessages arrive once and in the order it sent
// them, and what queued up while a send was under way shares the next datagram.
TEST(MessageComposer, OneSenderAtATimeInOrderAndWhatQueuedMeanwhileLeavesTogether) {
    ComposerFixture f;
    f.transport.sendTime = std::chrono::microseconds(200);
    constexpr uint32_t THREADS = 4;
    constexpr uint32_t EACH = 200;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([&f, t] {
            for (uint32_t i = 1; i <= EACH; ++i) {
                HeartbeatData hb;
                hb.writerGUID.entityId = {{0, 0, static_cast<uint8_t>(t + 1)}, 0x03};
                hb.firstSN = {0, 1};
                hb.lastSN = {0, i};
                hb.count = i;
                f.composer.sendHEARTBEAT(f.socket, &hb, 0);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(f.transport.overlapped) << "two sends to one destination at once";
    std::vector<uint32_t> last(THREADS, 0);
    size_t heartbeats = 0;
    std::vector<SentDatagram> const sent = f.sent();
    for (SentDatagram const& d : sent) {
        for (SubmessageSpan const& s : walk(d)) {
            HeartbeatFields hb;
            ASSERT_TRUE(s.kind == HEARTBEAT && decodeHeartbeat(s, hb));
            uint32_t const t = hb.writerId.entityKey[2] - 1u;
            ASSERT_LT(t, THREADS);
            EXPECT_EQ(hb.count, last[t] + 1) << "thread " << t;
            last[t] = hb.count;
            ++heartbeats;
        }
    }
    EXPECT_EQ(heartbeats, size_t{THREADS} * EACH);
    EXPECT_LT(sent.size(), heartbeats) << "nothing queued while a send was under way";
    EXPECT_EQ(f.socket->queued(), 0u);
}

namespace {

// Every datagram of `sent` at most `limit` bytes; the DATA_FRAG payloads joined in order.
std::vector<uint8_t> joinFragments(std::vector<SentDatagram> const& sent, uint32_t limit) {
    std::vector<uint8_t> joined;
    for (auto const& d : sent) {
        EXPECT_LE(d.bytes.size(), limit);
        for (auto const& s : walk(d)) {
            DataFields f;
            if (s.kind == DATA_FRAG && decodeData(s, f)) {
                EXPECT_LE(f.payloadLength, f.fragmentSize);
                joined.insert(joined.end(), f.payload, f.payload + f.payloadLength);
            }
        }
    }
    return joined;
}

}  // namespace

// A destination's datagram is the smaller of the transport's limit and what its route carries
// unfragmented (never below the floor every fixed part needs); what the composer sends there,
// packed DATAs and the fragments of a large keyed change, keeps to it.
TEST(MessageComposer, DatagramsFitTheRouteOfTheirDestination) {
    struct Case {
        char const* what;
        int configured;
        int path;
        uint32_t expected;
    } const cases[] = {
        {"route unknown", 65507, 0, 65507},
        {"loopback", 65507, 65507, 65507},
        {"a 1500-byte link", 65507, 1472, 1472},
        {"a 9000-byte link", 65507, 8972, 8972},
        {"a smaller configured limit", 1200, 1472, 1200},
        {"a link too small for the fixed parts", 65507, 548, 1000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        transport.maxDataSize = c.configured;
        transport.pathDataSize = c.path;
        MessageComposer composer(&transport, COMPOSER_PREFIX);
        Locator_t l = locator(7411);
        RTPSOutSocket* socket = composer.getSocket(l);
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(socket->getMaxDataSize(), c.expected);

        for (int i = 0; i < 200; ++i) {
            queueData(composer, socket, TRANSPORT_PRIORITY_LOW, &T1, 300);
        }
        composer.sendMessage(socket);
        size_t data = 0;
        auto const packed = transport.sender(0)->sent();
        for (size_t i = 0; i < packed.size(); ++i) {
            EXPECT_LE(packed[i].bytes.size(), c.expected);
            if (i + 1 < packed.size()) {
                EXPECT_GT(packed[i].bytes.size() + 400, c.expected);  // full, as far as fits
            }
            for (auto const& s : walk(packed[i])) {
                data += s.kind == DATA;
            }
        }
        EXPECT_EQ(data, 200u);

        ComposedSample s(200000, true, 2, true);
        size_t const before = transport.sender(0)->sent().size();
        composer.sendKeyData(socket, COMPOSER_READER, s.entry.get(), 0);
        auto sent = transport.sender(0)->sent();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_TRUE(s.entry->isFragmented());
        // The first fragment, with the time and the inline QoS, fills the datagram exactly.
        EXPECT_EQ(s.entry->fragmentSize, c.expected - 32 - 56 - 12);
        EXPECT_EQ(joinFragments(sent, c.expected), s.payload);
    }
}

// A reader takes the fragments of a change only in the size it got the first ones in, so an
// entry keeps its cut whichever road a repair takes: to a smaller route a fragment goes alone
// in a datagram above the route's size (the IP layer cuts it; dropping it would stall the
// reader for good), to a larger one a change cut small goes in its small fragments, not whole.
TEST(MessageComposer, ARepairKeepsTheCutOfItsEntryOnAnotherRoad) {
    FakeTransport transport;
    transport.pathDataSize = 65507;
    MessageComposer composer(&transport, COMPOSER_PREFIX);
    Locator_t own = locator(7411);
    RTPSOutSocket* large = composer.getSocket(own);
    transport.pathDataSize = 1472;
    Locator_t group = locator(7412);
    group.address[12] = 239;
    RTPSOutSocket* small = composer.getSocket(group);
    ASSERT_EQ(large->getMaxDataSize(), 65507u);
    ASSERT_EQ(small->getMaxDataSize(), 1472u);

    struct Case {
        char const* what;
        RTPSOutSocket* first;
        FakeSender* firstSender;
        RTPSOutSocket* repair;
        FakeSender* repairSender;
        size_t payload;
        uint32_t fragmentSize;
    } const cases[] = {
        {"cut large, repaired on the small road", large, transport.sender(0), small,
         transport.sender(1), 100000, 65451},
        {"cut small, repaired on the large road", small, transport.sender(1), large,
         transport.sender(0), 3000, 1416},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ComposedSample s(c.payload, false, 1, false);
        composer.sendData(c.first, COMPOSER_READER, s.entry.get(), 0, nullptr);
        ASSERT_EQ(s.entry->fragmentSize, c.fragmentSize);
        Locator_t first = c.first->getLocator();
        ReaderProxy proxy(nullptr, GUID_t{}, composer.getSocket(first), false);  // one use more
        for (uint32_t i = 0; i < s.entry->fragmentCount; ++i) {
            proxy.setFragmentStatus(s.entry.get(), i, i == 1 ? REQUESTED : UNACKNOWLEDGED);
        }
        size_t const before = c.repairSender->sent().size();
        composer.sendData(c.repair, COMPOSER_READER, s.entry.get(), 0, &proxy);
        auto sent = c.repairSender->sent();
        ASSERT_EQ(sent.size(), before + 1);
        auto spans = walk(sent.back());
        ASSERT_EQ(spans.size(), 1u);
        DataFields d;
        ASSERT_TRUE(decodeData(spans[0], d));
        EXPECT_TRUE(d.fragment);
        EXPECT_EQ(d.fragmentStartingNum, 2u);
        EXPECT_EQ(d.fragmentSize, c.fragmentSize);
        EXPECT_EQ(0, std::memcmp(d.payload, s.payload.data() + c.fragmentSize, d.payloadLength));
    }
}

namespace {

// The datagrams of the buffers as sent, a run cut at its segment size. A run's datagrams are
// all of its segment size but the last, which may be shorter, and fill no more than one call
// takes.
std::vector<SentDatagram> cutRuns(std::vector<SentDatagram> const& buffers, unsigned runLimit,
                                  size_t* runs) {
    std::vector<SentDatagram> out;
    *runs = 0;
    for (auto const& b : buffers) {
        if (b.segment == 0) {
            out.push_back(b);
            continue;
        }
        ++*runs;
        EXPECT_LE(b.bytes.size(), RTPSSender::RUN_BYTES);
        EXPECT_LE((b.bytes.size() + b.segment - 1) / b.segment, runLimit);
        EXPECT_GT(b.bytes.size(), b.segment);  // a run of one goes as a lone datagram
        for (size_t at = 0; at < b.bytes.size(); at += b.segment) {
            size_t const end = std::min(b.bytes.size(), at + b.segment);
            out.push_back({std::vector<uint8_t>(b.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                b.bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                           b.priority, 0, b.thread});
        }
    }
    return out;
}

}  // namespace

// Where the sender takes runs, the datagrams after a buffer's first are cut to its length, so
// the kernel can cut the buffer again into the same datagrams, each a whole message of its own
// route's size. For changes of one size they are the very datagrams a sender without runs
// gets; for mixed sizes the same DATA, in the same order.
TEST(MessageComposer, RunsOfEqualDatagramsWhereTheSenderTakesThem) {
    struct Case {
        char const* what;
        unsigned runLimit;
        std::vector<size_t> payloads;  // taken in turn
        int count;
        bool sameDatagrams;
        size_t runs;
    } const cases[] = {
        {"a change a datagram", 8, {1024}, 20, true, 3},                  // 8 + 8 + 4
        {"small changes, a full datagram each", 10, {64}, 400, true, 3},  // 25 datagrams
        {"runs of two", 2, {1024}, 5, true, 2},                           // the fifth goes alone
        {"changes of mixed sizes", 44, {64, 700, 300, 1200, 90}, 200, false, 0},
    };
    auto compose = [](unsigned runLimit, Case const& c, size_t* runs) {
        FakeTransport transport;
        transport.pathDataSize = 1472;
        transport.runLimit = runLimit;
        MessageComposer composer(&transport, COMPOSER_PREFIX);
        Locator_t l = locator(7411);
        RTPSOutSocket* socket = composer.getSocket(l);
        EXPECT_NE(socket, nullptr);
        for (int i = 0; i < c.count; ++i) {
            queueData(composer, socket, TRANSPORT_PRIORITY_LOW, &T1,
                      c.payloads[static_cast<size_t>(i) % c.payloads.size()]);
        }
        composer.sendMessage(socket);
        return cutRuns(transport.sender(0)->sent(), runLimit, runs);
    };
    auto dataLengths = [](std::vector<SentDatagram> const& datagrams) {
        std::vector<uint16_t> lengths;
        for (auto const& d : datagrams) {
            EXPECT_LE(d.bytes.size(), 1472u);
            for (auto const& s : walk(d)) {
                if (s.kind == DATA) {
                    lengths.push_back(s.length);
                }
            }
        }
        return lengths;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        size_t runs = 0;
        auto const lone = compose(1, c, &runs);
        ASSERT_EQ(runs, 0u);
        auto const datagrams = compose(c.runLimit, c, &runs);
        if (c.sameDatagrams) {
            EXPECT_EQ(runs, c.runs);
            ASSERT_EQ(datagrams.size(), lone.size());
            for (size_t i = 0; i < datagrams.size(); ++i) {
                EXPECT_EQ(datagrams[i].bytes, lone[i].bytes) << i;
            }
        }
        auto const lengths = dataLengths(datagrams);
        EXPECT_EQ(lengths.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(lengths, dataLengths(lone));
    }
}

// A large change's fragments leave in runs: the first, which carries the time and the inline
// QoS, ends the first run, the rest go a run a call, and they join to the change.
TEST(MessageComposer, FragmentsLeaveInRunsWhereTheSenderTakesThem) {
    FakeTransport transport;
    transport.pathDataSize = 1472;
    transport.runLimit = 44;
    MessageComposer composer(&transport, COMPOSER_PREFIX);
    Locator_t l = locator(7411);
    RTPSOutSocket* socket = composer.getSocket(l);
    ASSERT_NE(socket, nullptr);
    ComposedSample s(200000, true, 2, true);
    composer.sendData(socket, COMPOSER_READER, s.entry.get(), 0, nullptr);
    ASSERT_TRUE(s.entry->isFragmented());
    size_t runs = 0;
    auto const buffers = transport.sender(0)->sent();
    auto const datagrams = cutRuns(buffers, 44, &runs);
    EXPECT_EQ(datagrams.size(), s.entry->fragmentCount);
    EXPECT_EQ(buffers.size(), (s.entry->fragmentCount + 43) / 44 + 1);  // the first run cut
    EXPECT_EQ(joinFragments(datagrams, 1472), s.payload);
}
