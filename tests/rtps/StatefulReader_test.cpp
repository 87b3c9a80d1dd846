#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "ReaderHarness.h"

using namespace reader_test;
using RTPS::SequenceNumber_t;

namespace {

RTPS::HeartbeatData heartbeat(uint32_t first, uint32_t last, uint32_t count, bool final = false,
                              bool liveliness = false) {
    RTPS::HeartbeatData hb;
    hb.writerGUID = writerGuid();
    hb.firstSN = SequenceNumber_t{0, first};
    hb.lastSN = SequenceNumber_t{0, last};
    hb.count = count;
    hb.finalFlag = final;
    hb.livelinessFlag = liveliness;
    return hb;
}

vexa::dds::Duration_t const NO_WAIT{0, 0};

// Lets the time pass after which the reader takes what it lacks for lost, not for on its way,
// and asks again for what it asked for before.
void dataStopped(ReaderHarness& h) {
    h.factory->clock->advance(RTPS::WriterProxy::REPAIR_WAIT_MKS);
}

// A reliable reader matched with one writer whose answers go to WRITER_LOCATOR.
struct Matched {
    explicit Matched(ReaderHarness& h, bool keyed = false) : reader(h.stateful(keyed)) {
        EXPECT_TRUE(reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
        // The ACKNACK that asks the new writer for a HEARTBEAT; tested on its own below.
        EXPECT_EQ(h.answers().acknacks.size(), 1u);
        h.forgetAnswers();
    }
    void receive(uint32_t sn) {
        EXPECT_NE(offer(reader, dataChange(writerGuid(), sn, &bytes)), nullptr) << sn;
    }
    RTPS::StatefulReader& reader;
    std::vector<uint8_t> bytes = pattern(16);
};

}  // namespace

// A writer matched now may have sent data and HEARTBEATs that were dropped while it was
// unknown: the reader asks it at once for a HEARTBEAT with an empty, non-final ACKNACK. A writer
// matched again (or without a locator to answer to) gets no second one.
TEST(StatefulReader, MatchingAsksTheWriterForAHeartbeat) {
    ReaderHarness h;
    RTPS::StatefulReader& reader = h.stateful();
    ASSERT_TRUE(reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    RTPS::AckNackFields const& ask = a.acknacks[0];
    EXPECT_EQ(ask.readerSNState.bitmapBase, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(ask.readerSNState.numBits, 0u);
    EXPECT_FALSE(ask.final);
    EXPECT_EQ(ask.writerId, writerGuid().entityId);
    EXPECT_EQ(ask.count, 1u);

    EXPECT_FALSE(reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    EXPECT_TRUE(reader.matched_writer_add(writerGuid(0x12), nullptr));
    EXPECT_EQ(h.answers().acknacks.size(), 1u);
}

// The ACKNACK of matching, or the writer's answer, may be lost: it goes again 20, 40, 80, 160
// and 320 ms apart until a HEARTBEAT of the writer is taken, each as the first one with a newer
// count. A HEARTBEAT stops the repeats.
TEST(StatefulReader, TheAckNackOfMatchingIsRepeatedUntilAHeartbeatComes) {
    struct Row {
        uint32_t heartbeatAfter;  // repeats heard before the HEARTBEAT comes; 0: none comes
        uint32_t repeats;
    };
    for (Row const row : {Row{0, 5}, Row{2, 2}}) {
        SCOPED_TRACE(row.heartbeatAfter);
        ReaderHarness h;
        RTPS::StatefulReader& reader = h.stateful();
        ASSERT_TRUE(reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
        EXPECT_EQ(h.answers().acknacks.size(), 1u);
        h.forgetAnswers();
        uint32_t heard = 0;
        for (uint64_t gap : {20, 40, 80, 160, 320, 640}) {
            if (row.heartbeatAfter != 0 && heard == row.heartbeatAfter) {
                RTPS::HeartbeatData hb = heartbeat(1, 0, 1, true);
                reader.heatrbeat(&hb);
            }
            h.factory->clock->advanceMs(gap - 1);
            h.factory->clock->waitIdle();
            EXPECT_TRUE(h.answers().acknacks.empty()) << "before " << gap;
            h.factory->clock->advanceMs(1);
            h.factory->clock->waitIdle();
            Answers const a = h.answers();
            h.forgetAnswers();
            if (heard == row.repeats) {
                EXPECT_TRUE(a.acknacks.empty()) << "after " << gap;
                continue;
            }
            ASSERT_EQ(a.acknacks.size(), 1u) << "after " << gap;
            ++heard;
            EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 1}));
            EXPECT_EQ(a.acknacks[0].readerSNState.numBits, 0u);
            EXPECT_FALSE(a.acknacks[0].final);
            EXPECT_EQ(a.acknacks[0].count, heard + 1);
        }
        EXPECT_EQ(heard, row.repeats);
    }
}

// HEARTBEAT 1..5 after 1, 2 and 4 arrived: one ACKNACK from 3 with the bits 1 0 1, not final.
TEST(StatefulReader, AcknackNamesTheMissingNumbers) {
    ReaderHarness h;
    Matched m(h);
    m.receive(1);
    m.receive(2);
    m.receive(4);
    dataStopped(h);
    RTPS::HeartbeatData hb = heartbeat(1, 5, 1);
    m.reader.heatrbeat(&hb);
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    RTPS::AckNackFields const& ack = a.acknacks[0];
    EXPECT_EQ(ack.readerSNState.bitmapBase, (SequenceNumber_t{0, 3}));
    EXPECT_EQ(ack.readerSNState.numBits, 3u);
    EXPECT_EQ(ack.readerSNState.bitmap[0], 0b101u);
    EXPECT_FALSE(ack.final);
    EXPECT_EQ(ack.writerId, writerGuid().entityId);
    EXPECT_EQ(ack.count, 2u) << "counted on from the one sent at matching";
}

// With nothing missing a final HEARTBEAT gets no answer; a non-final one gets an empty, final
// ACKNACK from the number after the highest.
TEST(StatefulReader, AnswerWhenNothingIsMissing) {
    ReaderHarness h;
    Matched m(h);
    m.receive(1);
    m.receive(2);
    RTPS::HeartbeatData final = heartbeat(1, 2, 1, true);
    m.reader.heatrbeat(&final);
    EXPECT_TRUE(h.answers().acknacks.empty());

    RTPS::HeartbeatData ask = heartbeat(1, 2, 2, false);
    m.reader.heatrbeat(&ask);
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 3}));
    EXPECT_EQ(a.acknacks[0].readerSNState.numBits, 0u);
    EXPECT_TRUE(a.acknacks[0].final);

    // The same count again is ignored.
    m.reader.heatrbeat(&ask);
    EXPECT_EQ(h.answers().acknacks.size(), 1u);
}

// First number 4: 1 to 3 are lost, the ACKNACK starts at 4; a GAP for 5..6 makes data 5 a
// repeat.
TEST(StatefulReader, LostNumbersAndGaps) {
    ReaderHarness h;
    Matched m(h);
    RTPS::HeartbeatData hb = heartbeat(4, 7, 1);
    m.reader.heatrbeat(&hb);
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 4}));
    EXPECT_EQ(a.acknacks[0].readerSNState.numBits, 4u);

    RTPS::GapData gap;
    gap.writerGUID = writerGuid();
    gap.gapStart = SequenceNumber_t{0, 5};
    gap.gapList.bitmapBase = SequenceNumber_t{0, 7};
    gap.gapList.numBits = 0;
    EXPECT_TRUE(m.reader.gap(&gap));
    EXPECT_EQ(offer(m.reader, dataChange(writerGuid(), 5, &m.bytes)), nullptr);
    m.receive(4);
    m.receive(7);
    EXPECT_TRUE(m.reader.waitForHistoricalData(NO_WAIT));
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{4, 7}));
}

// A writer lost with its participant's lease and matched again goes on where its proxy
// stopped: the reader asks for nothing it has and takes nothing twice, and what the writer no
// longer holds of what the reader was due is reported lost. A writer matched for the first
// time owes the reader nothing below its first HEARTBEAT.
TEST(StatefulReader, AWriterMatchedAgainGoesOnWhereItStopped) {
    ReaderHarness h;
    Matched m(h);
    for (uint32_t sn = 1; sn <= 3; ++sn) {
        m.receive(sn);
    }
    RTPS::GUID_t participant = writerGuid();
    participant.entityId = RTPS::_ENTITYID_PARTICIPANT;
    m.reader.removeMatchedWriters(participant);
    ASSERT_TRUE(m.reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 4}));
    h.forgetAnswers();
    EXPECT_EQ(offer(m.reader, dataChange(writerGuid(), 3, &m.bytes)), nullptr);
    RTPS::HeartbeatData hb = heartbeat(6, 8, 1);  // 4 and 5 are gone
    m.reader.heatrbeat(&hb);
    EXPECT_EQ(h.comm.lost.load(), 2u);
    a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 6}));
    m.receive(6);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1, 2, 3, 6}));

    RTPS::StatefulReader& fresh = h.stateful();
    ASSERT_TRUE(fresh.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    RTPS::HeartbeatData first = heartbeat(4, 8, 1);
    fresh.heatrbeat(&first);
    EXPECT_EQ(h.comm.lost.load(), 2u) << "written before it matched";
    RTPS::HeartbeatData later = heartbeat(7, 8, 2);
    fresh.heatrbeat(&later);
    EXPECT_EQ(h.comm.lost.load(), 5u) << "4, 5 and 6 it was due";
}

// Changes of unmatched writers and repeats are not taken.
TEST(StatefulReader, TakesEachChangeOnceFromMatchedWriters) {
    ReaderHarness h;
    Matched m(h);
    m.receive(1);
    EXPECT_EQ(offer(m.reader, dataChange(writerGuid(), 1, &m.bytes)), nullptr);
    EXPECT_EQ(offer(m.reader, dataChange(writerGuid(0x12), 2, &m.bytes)), nullptr);
    EXPECT_EQ(m.reader.getHistory().size(), 1u);
}

// Sample 2 first, then 1 sent again: everything announced arrived, so the wait ends at once
// (and a waiter already waiting wakes up).
TEST(StatefulReader, WaitForHistoricalDataAfterOutOfOrderDelivery) {
    ReaderHarness h;
    Matched m(h);
    EXPECT_TRUE(m.reader.waitForHistoricalData(NO_WAIT)) << "nothing announced yet";
    RTPS::HeartbeatData hb = heartbeat(1, 2, 1);
    m.reader.heatrbeat(&hb);
    EXPECT_FALSE(m.reader.waitForHistoricalData(vexa::dds::Duration_t{0, 20000000}));

    auto waiter = std::async(std::launch::async, [&] {
        return m.reader.waitForHistoricalData(vexa::dds::DURATION_INFINITE);
    });
    m.receive(2);
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    m.receive(1);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(m.reader.waitForHistoricalData(NO_WAIT));

    // A single announced and delivered sample is delivered.
    ReaderHarness h2;
    Matched single(h2);
    RTPS::HeartbeatData one = heartbeat(1, 1, 1);
    single.reader.heatrbeat(&one);
    single.receive(1);
    EXPECT_TRUE(single.reader.waitForHistoricalData(NO_WAIT));
}

// The history owed is what the writer announced first: numbers it writes afterwards do not hold
// the wait up, and an empty first announcement owes nothing.
TEST(StatefulReader, WaitForHistoricalDataOwesOnlyTheFirstAnnouncement) {
    ReaderHarness h;
    Matched m(h);
    RTPS::HeartbeatData first = heartbeat(1, 2, 1);
    m.reader.heatrbeat(&first);
    m.receive(1);
    RTPS::HeartbeatData later = heartbeat(1, 5, 2);
    m.reader.heatrbeat(&later);
    EXPECT_FALSE(m.reader.waitForHistoricalData(NO_WAIT)) << "2 is owed";
    m.receive(2);
    EXPECT_TRUE(m.reader.waitForHistoricalData(NO_WAIT)) << "3 to 5 came after the match";

    ReaderHarness h2;
    Matched empty(h2);
    RTPS::HeartbeatData none = heartbeat(1, 0, 1);
    empty.reader.heatrbeat(&none);
    EXPECT_TRUE(empty.reader.waitForHistoricalData(NO_WAIT));
}

// Removing the writer that was not delivered ends a wait with true; stopping the reader ends it
// with false.
TEST(StatefulReader, WaitEndsOnRemovalAndStop) {
    ReaderHarness h;
    Matched m(h);
    RTPS::HeartbeatData hb = heartbeat(1, 3, 1);
    m.reader.heatrbeat(&hb);
    auto waiter = std::async(std::launch::async, [&] {
        return m.reader.waitForHistoricalData(vexa::dds::DURATION_INFINITE);
    });
    m.reader.removeMatchedWriters(writerGuid());
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    ASSERT_TRUE(m.reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    m.reader.heatrbeat(&hb);
    auto stopped = std::async(std::launch::async, [&] {
        return m.reader.waitForHistoricalData(vexa::dds::DURATION_INFINITE);
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    m.reader.stop();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

// A HEARTBEAT that announces a number near the end of the range does not grow the proxy beyond
// its window: the ACKNACK asks from the window's start.
TEST(StatefulReader, HugeLastDoesNotGrowMemory) {
    ReaderHarness h;
    Matched m(h);
    RTPS::HeartbeatData hb;
    hb.writerGUID = writerGuid();
    hb.firstSN = SequenceNumber_t{0, 1};
    hb.lastSN = SequenceNumber_t{0x7FFFFFFF, 0xFFFFFFFF};
    hb.count = 1;
    m.reader.heatrbeat(&hb);
    Answers a = h.answers();
    ASSERT_EQ(a.acknacks.size(), 1u);
    uint64_t const last = (uint64_t{0x7FFFFFFF} << 32) | 0xFFFFFFFFu;
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase,
              RTPS::WriterProxy::sequenceOf(last - RTPS::WriterProxy::MAX_WINDOW + 1));
    EXPECT_EQ(a.acknacks[0].readerSNState.numBits, 256u);
}

// Liveliness is asserted only for a HEARTBEAT with both the final and the liveliness flag, with
// the writer's entity id without its kind.
TEST(StatefulReader, LivelinessNeedsFinalAndLivelinessFlags) {
    ReaderHarness h;
    Matched m(h);
    struct Case {
        bool final;
        bool liveliness;
        size_t asserted;
    } const cases[] = {{false, true, 0}, {true, false, 0}, {false, false, 0}, {true, true, 1}};
    uint32_t count = 0;
    for (Case const& c : cases) {
        RTPS::HeartbeatData hb = heartbeat(1, 0, ++count, c.final, c.liveliness);
        m.reader.heatrbeat(&hb);
    }
    ASSERT_EQ(h.comm.liveliness.size(), 1u);
    RTPS::EntityId_t id = writerGuid().entityId;
    id.entityKind = 0;
    EXPECT_EQ(h.comm.liveliness[0][3], RTPS::entityIdToU32(id));
}

// A sample with missing fragments gets a NACK_FRAG for them beside the ACKNACK.
TEST(StatefulReader, NackFragForIncompleteSamples) {
    ReaderHarness h;
    Matched m(h);
    auto sample = pattern(400);
    offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 1, 1));
    offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 3, 1));
    dataStopped(h);
    RTPS::HeartbeatData hb = heartbeat(1, 1, 1);
    m.reader.heatrbeat(&hb);
    Answers a = h.answers();
    ASSERT_EQ(a.nackfrags.size(), 1u);
    EXPECT_EQ(a.nackfrags[0].writerSN, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(a.nackfrags[0].fragmentNumberState.bitmapBase, 2u);
    EXPECT_EQ(a.nackfrags[0].fragmentNumberState.numBits, 3u);
    EXPECT_EQ(a.nackfrags[0].fragmentNumberState.bitmap[0], 0b101u);
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 1}));
}

// A sample the reader has part of is asked for by NACK_FRAG alone: named in the ACKNACK too, a
// writer may send all of it again for the few fragments lost. One it has nothing of is named;
// with none such the ACKNACK asks for nothing and wants no answer.
TEST(StatefulReader, AckNackLeavesFragmentRepairsToNackFrag) {
    struct Row {
        uint32_t last;  // the HEARTBEAT's; sample 1 arrived in part, any later not at all
        bool final;
        std::vector<uint32_t> named;
    };
    for (Row const& row : {Row{1, true, {}}, Row{3, false, {2, 3}}}) {
        ReaderHarness h;
        Matched m(h);
        auto sample = pattern(400);
        offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 1, 1));
        dataStopped(h);
        RTPS::HeartbeatData hb = heartbeat(1, row.last, 1);
        m.reader.heatrbeat(&hb);
        Answers a = h.answers();
        ASSERT_EQ(a.nackfrags.size(), 1u) << "last " << row.last;
        ASSERT_EQ(a.acknacks.size(), 1u) << "last " << row.last;
        RTPS::SequenceNumberSet const& set = a.acknacks[0].readerSNState;
        EXPECT_EQ(set.bitmapBase, (SequenceNumber_t{0, 1}));
        std::vector<uint32_t> named;
        for (uint32_t i = 0; i < set.numBits; ++i) {
            if (set.isSet(i)) {
                named.push_back(1 + i);
            }
        }
        EXPECT_EQ(named, row.named) << "last " << row.last;
        EXPECT_EQ(a.acknacks[0].final, row.final) << "last " << row.last;
    }
}

// A writer takes a NACK_FRAG only when its count is above the last it took from the reader,
// whichever sample it names: the counts of a reader's NACK_FRAGs go up across its samples and
// its answers, else the repairs of every sample but the first one asked about are ignored.
TEST(StatefulReader, NackFragCountsRiseAcrossSamples) {
    ReaderHarness h;
    Matched m(h);
    auto sample = pattern(400);
    for (uint32_t sn : {1u, 2u}) {
        offer(m.reader, fragChange(writerGuid(), sn, sample, 100, 1, 1));
    }
    std::vector<uint32_t> counts;
    for (uint32_t beat = 1; beat <= 2; ++beat) {
        // Past the fragments' coming, and then past the wait for the repair of the first ask.
        dataStopped(h);
        RTPS::HeartbeatData hb = heartbeat(1, 2, beat);
        m.reader.heatrbeat(&hb);
        Answers a = h.answers();
        ASSERT_EQ(a.nackfrags.size(), 2u * beat) << "heartbeat " << beat;
        for (size_t i = counts.size(); i < a.nackfrags.size(); ++i) {
            counts.push_back(a.nackfrags[i].count);
        }
    }
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GT(counts[i], counts[i - 1]) << "NACK_FRAG " << i;
    }
}

// What was asked for is not asked for again before its repair can have come: the writer answers
// every request, and under loss a HEARTBEAT comes with every repair, so each one sent again all
// that was still on its way. A change or fragment past the highest that came, while the writer's
// data still comes, may be on its way too. Each row: what arrived, a HEARTBEAT of 1..4 (the
// first), a second one `later` after it, and what each of them asks for (ACKNACK bits from 1;
// NACK_FRAG fragments of sample 2, of four, fragments 1 and 3 arrived first).
TEST(StatefulReader, WhatWasAskedForOrIsStillComingIsNotAskedForAgainAtOnce) {
    uint64_t const wait = RTPS::WriterProxy::REPAIR_WAIT_MKS;
    struct Row {
        char const* what;
        uint64_t quietBefore;                 // since the last data arrived, at the first HEARTBEAT
        uint64_t later;                       // the second HEARTBEAT after the first
        std::vector<uint32_t> first, second;  // numbers asked for by ACKNACK
        std::vector<uint32_t> firstFrags, secondFrags;  // fragments asked for by NACK_FRAG
    };
    for (Row const& row : {
             Row{"data quiet, asked again within the wait",
                 wait,
                 wait - 1,
                 {1, 3, 4},
                 {},
                 {2, 4},
                 {}},
             Row{"data quiet, asked again after the wait",
                 wait,
                 wait,
                 {1, 3, 4},
                 {1, 3, 4},
                 {2, 4},
                 {2, 4}},
             Row{"data still coming: only the holes below the highest",
                 0,
                 wait - 1,
                 {1},
                 {},
                 {2},
                 {}},
             Row{"data still coming, the rest once it stopped",
                 0,
                 wait,
                 {1},
                 {1, 3, 4},
                 {2},
                 {2, 4}},
         }) {
        SCOPED_TRACE(row.what);
        ReaderHarness h;
        Matched m(h);
        auto sample = pattern(400);
        offer(m.reader, fragChange(writerGuid(), 2, sample, 100, 1, 1));
        offer(m.reader, fragChange(writerGuid(), 2, sample, 100, 3, 1));
        h.factory->clock->advance(row.quietBefore);
        uint32_t count = 0;
        for (uint64_t after : {uint64_t{0}, row.later}) {
            h.factory->clock->advance(after);
            RTPS::HeartbeatData hb = heartbeat(1, 4, ++count);
            m.reader.heatrbeat(&hb);
            Answers const a = h.answers();
            h.forgetAnswers();
            ASSERT_EQ(a.acknacks.size(), 1u) << "heartbeat " << count;
            RTPS::SequenceNumberSet const& set = a.acknacks[0].readerSNState;
            std::vector<uint32_t> named;
            for (uint32_t i = 0; i < set.numBits; ++i) {
                if (set.isSet(i)) {
                    named.push_back(set.bitmapBase.low + i);
                }
            }
            EXPECT_EQ(named, count == 1 ? row.first : row.second) << "heartbeat " << count;
            EXPECT_EQ(a.acknacks[0].final, named.empty()) << "heartbeat " << count;
            std::vector<uint32_t> frags;
            for (auto const& n : a.nackfrags) {
                EXPECT_EQ(n.writerSN, (SequenceNumber_t{0, 2}));
                for (uint32_t i = 0; i < n.fragmentNumberState.numBits; ++i) {
                    if (n.fragmentNumberState.isSet(i)) {
                        frags.push_back(n.fragmentNumberState.bitmapBase + i);
                    }
                }
            }
            EXPECT_EQ(frags, count == 1 ? row.firstFrags : row.secondFrags)
                << "heartbeat " << count;
        }
    }
}

// With a response delay, the HEARTBEAT that follows matching is answered at once: it answers
// the ACKNACK sent at matching, and the reader asks then for what it dropped before it knew
// the writer. Later ones wait for the delay; a writer matched again starts over.
TEST(StatefulReader, FirstHeartbeatAfterMatchingIsAnsweredAtOnce) {
    ReaderHarness h("BUSINESS.HEARTBEAT_RESPONSE_DELAY = 500\n");
    Matched m(h);
    struct Row {
        uint32_t count;
        bool rematch;
        size_t atOnce;
    };
    for (Row const row : {Row{1, false, 1}, Row{2, false, 0}, Row{3, true, 1}}) {
        if (row.rematch) {
            m.reader.removeMatchedWriters(writerGuid());
            ASSERT_TRUE(m.reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
            h.forgetAnswers();  // the ACKNACK of the matching
        }
        RTPS::HeartbeatData hb = heartbeat(1, 3, row.count);
        m.reader.heatrbeat(&hb);
        h.factory->clock->waitIdle();
        Answers a = h.answers();
        ASSERT_EQ(a.acknacks.size(), row.atOnce) << "heartbeat " << row.count;
        if (row.atOnce == 1) {
            EXPECT_EQ(a.acknacks[0].readerSNState.numBits, 3u) << "asks for all three";
        }
        h.factory->clock->advanceMs(500);
        h.factory->clock->waitIdle();
        EXPECT_EQ(h.answers().acknacks.size(), 1u) << "one answer per heartbeat " << row.count;
        h.forgetAnswers();
    }
}

// A HEARTBEAT that leaves nothing missing is acknowledged at once whatever the response delay
// (the writer may be waiting for it to make room); one that leaves numbers missing is answered
// after the delay.
TEST(StatefulReader, NothingMissingIsAcknowledgedAtOnce) {
    struct Row {
        std::vector<uint32_t> received;
        uint32_t last;  // announced by the HEARTBEAT, from 1
        size_t atOnce;
    };
    for (Row const& row : {Row{{1, 2, 3}, 3, 1}, Row{{1, 3}, 3, 0}, Row{{1, 2, 3}, 5, 0}}) {
        ReaderHarness h("BUSINESS.HEARTBEAT_RESPONSE_DELAY = 500\n");
        Matched m(h);
        RTPS::HeartbeatData first = heartbeat(1, 0, 1, true);  // spends the answer at once
        m.reader.heatrbeat(&first);
        h.factory->clock->waitIdle();
        h.forgetAnswers();
        for (uint32_t sn : row.received) {
            m.receive(sn);
        }
        RTPS::HeartbeatData hb = heartbeat(1, row.last, 2);
        m.reader.heatrbeat(&hb);
        h.factory->clock->waitIdle();
        Answers a = h.answers();
        ASSERT_EQ(a.acknacks.size(), row.atOnce) << "last " << row.last;
        if (row.atOnce == 1) {
            EXPECT_TRUE(a.acknacks[0].final);
            EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, row.last + 1}));
        }
        h.factory->clock->advanceMs(500);
        h.factory->clock->waitIdle();
        EXPECT_EQ(h.answers().acknacks.size(), 1u) << "one answer, last " << row.last;
    }
}

// With a response delay the answer waits on the scheduler; a writer removed meanwhile takes its
// answer (and its pending fragments) with it, and the task finds nothing to do.
TEST(StatefulReader, ProxyRemovedWhileTheAnswerIsPending) {
    ReaderHarness h("BUSINESS.HEARTBEAT_RESPONSE_DELAY = 500\n");
    ASSERT_EQ(h.participant->getConfig().heartbeatResponseDelay(), 500);
    Matched m(h);
    RTPS::HeartbeatData first = heartbeat(1, 0, 1, true);  // spends the answer at once
    m.reader.heatrbeat(&first);
    auto sample = pattern(400);
    offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 1, 1));
    RTPS::HeartbeatData hb = heartbeat(1, 3, 2);
    m.reader.heatrbeat(&hb);
    h.factory->clock->waitIdle();
    EXPECT_TRUE(h.answers().acknacks.empty()) << "not before the delay";

    m.reader.removeMatchedWriters(writerGuid());
    EXPECT_EQ(m.reader.matchedWriterCount(), 0u);
    EXPECT_EQ(m.reader.pendingCount(), 0u);
    h.factory->clock->advanceMs(500);
    h.factory->clock->waitIdle();
    Answers a = h.answers();
    EXPECT_TRUE(a.acknacks.empty());
    EXPECT_TRUE(a.nackfrags.empty());

    // A writer matched again gets its answer.
    ASSERT_TRUE(m.reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    EXPECT_EQ(h.answers().acknacks.size(), 1u) << "the one sent at matching";
    h.forgetAnswers();
    RTPS::HeartbeatData again = heartbeat(1, 3, 3);
    m.reader.heatrbeat(&again);
    h.factory->clock->advanceMs(500);
    h.factory->clock->waitIdle();
    EXPECT_EQ(h.answers().acknacks.size(), 1u);
}

// checkMatchedWriters keeps the listed writers, adds new ones and drops the others.
TEST(StatefulReader, CheckMatchedWritersFollowsTheList) {
    ReaderHarness h;
    Matched m(h);
    RTPS::WriterProxyInfo a;
    a.remoteWriterGuid = writerGuid(0x12);
    a.unicastLocatorList.push_back(WRITER_LOCATOR);
    RTPS::WriterProxyInfo b;
    b.remoteWriterGuid = writerGuid();
    m.reader.checkMatchedWriters({&a, &b});
    EXPECT_EQ(m.reader.matchedWriterCount(), 2u);
    m.reader.checkMatchedWriters({&a});
    EXPECT_EQ(m.reader.matchedWriterCount(), 1u);
    EXPECT_FALSE(m.reader.matched_writer_lookup(writerGuid()));
    EXPECT_TRUE(m.reader.matched_writer_lookup(writerGuid(0x12)));
    RTPS::GUID_t participant = writerGuid();
    participant.entityId = RTPS::_ENTITYID_PARTICIPANT;
    m.reader.removeMatchedWriters(participant);
    EXPECT_EQ(m.reader.matchedWriterCount(), 0u);
}

namespace {

RTPS::GapData gapOf(uint32_t start, uint32_t end) {
    RTPS::GapData gap;
    gap.writerGUID = writerGuid();
    gap.gapStart = SequenceNumber_t{0, start};
    gap.gapList.bitmapBase = SequenceNumber_t{0, end};
    gap.gapList.numBits = 0;
    return gap;
}

}  // namespace

// A change that overtakes a missing one waits for it: the history gets the writer's order,
// whatever the order of arrival. A missing number the writer skips (GAP) or no longer has
// (HEARTBEAT first) releases what waited behind it; held changes are repeats meanwhile.
TEST(StatefulReader, ChangesReachTheHistoryInTheWritersOrder) {
    struct Case {
        char const* name;
        std::vector<uint32_t> arrivals;  // 0: GAP for 1; 100 + n: HEARTBEAT from n
        std::vector<uint32_t> stored;
    } const cases[] = {
        {"in order", {1, 2, 3}, {1, 2, 3}},       {"last first", {3, 1, 2}, {1, 2, 3}},
        {"reversed", {3, 2, 1}, {1, 2, 3}},       {"one overtaken", {1, 3, 2, 4}, {1, 2, 3, 4}},
        {"repeat while held", {2, 2, 1}, {1, 2}}, {"gap releases", {2, 3, 0}, {2, 3}},
        {"lost releases", {3, 4, 103}, {3, 4}},   {"held below the first", {2, 3, 104}, {2, 3}},
    };
    for (Case const& c : cases) {
        ReaderHarness h;
        Matched m(h);
        uint32_t count = 0;
        for (uint32_t a : c.arrivals) {
            if (a == 0) {
                RTPS::GapData gap = gapOf(1, 2);
                EXPECT_TRUE(m.reader.gap(&gap)) << c.name;
            } else if (a > 100) {
                RTPS::HeartbeatData hb = heartbeat(a - 100, a - 100 + 2, ++count, true);
                m.reader.heatrbeat(&hb);
            } else {
                offer(m.reader, dataChange(writerGuid(), a, &m.bytes));
            }
        }
        EXPECT_EQ(h.comm.sequenceList(), c.stored) << c.name;
    }
}

// Changes waiting for a missing one take no more than the reader's history may hold of changes
// that size: a reader limited to 2 samples holds two large ones, and the next is refused (it
// stays missing and is asked for again) rather than held at the reader's cost.
TEST(StatefulReader, HeldChangesFollowTheReadersLimitInBytes) {
    ReaderHarness h;
    h.historyLimit = 2;
    Matched m(h);
    auto const large = pattern(2 << 20);
    EXPECT_NE(offer(m.reader, dataChange(writerGuid(), 2, &large)), nullptr);
    EXPECT_NE(offer(m.reader, dataChange(writerGuid(), 3, &large)), nullptr);
    EXPECT_EQ(offer(m.reader, dataChange(writerGuid(), 4, &large)), nullptr);
    // Small changes are held as before, up to the fixed floor.
    ReaderHarness small;
    small.historyLimit = 2;
    Matched s(small);
    for (uint32_t sn = 2; sn <= 20; ++sn) {
        EXPECT_NE(offer(s.reader, dataChange(writerGuid(), sn, &s.bytes)), nullptr) << sn;
    }
}

// Numbers declared lost free what waited on them, held changes below the writer's first
// number included; a change behind a number still missing waits on. The reader has delivered
// once nothing is held.
TEST(StatefulReader, HeldChangesBelowTheWritersFirstStillGoOut) {
    ReaderHarness h;
    Matched m(h);
    m.receive(2);
    m.receive(5);
    RTPS::HeartbeatData hb = heartbeat(4, 6, 1, true);
    m.reader.heatrbeat(&hb);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{2})) << "1 and 3 lost, 4 missing";
    EXPECT_FALSE(m.reader.waitForHistoricalData(NO_WAIT));
    m.receive(4);
    m.receive(6);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{2, 4, 5, 6}));
    EXPECT_TRUE(m.reader.waitForHistoricalData(NO_WAIT));
}

// A sample completed from fragments waits its turn like a whole one, and releases the whole
// ones behind it when it completes.
TEST(StatefulReader, FragmentedSampleKeepsItsPlace) {
    ReaderHarness h;
    Matched m(h);
    auto sample = pattern(300);
    offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 1, 1));
    m.receive(2);
    offer(m.reader, fragChange(writerGuid(), 3, sample, 100, 1, 3));
    EXPECT_TRUE(h.comm.sequenceList().empty());
    offer(m.reader, fragChange(writerGuid(), 1, sample, 100, 2, 2));
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(m.reader.getHistory().size(), 3u);
}

// A deleted writer leaves what it sent ahead of a hole: the changes were received and go to the
// history, in its order; the numbers it announced that never came are reported lost, not
// waited for. (A writer removed with its participant, whose lease may have lapsed, is
// remembered instead: AWriterMatchedAgainGoesOnWhereItStopped.) Matched again, it starts afresh.
TEST(StatefulReader, ADeletedWritersHeldChangesGoOutAndWhatItMissedIsLost) {
    ReaderHarness h;
    Matched m(h);
    m.receive(1);
    RTPS::HeartbeatData hb = heartbeat(1, 6, 1, true);
    m.reader.heatrbeat(&hb);
    m.receive(3);
    m.receive(5);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1})) << "3 and 5 wait for 2 and 4";
    m.reader.removeMatchedWriters(writerGuid());
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(h.comm.lost.load(), 3u) << "2, 4 and 6";
    ASSERT_TRUE(m.reader.matched_writer_add(writerGuid(), &WRITER_LOCATOR));
    m.receive(1);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1, 3, 5, 1}));
}

// A history that fills stops acknowledging at the first change its user has not taken, so the
// writer stops at its own limit instead of overrunning it, and asks for no repairs, which a full
// history would drop. Once it is down to a quarter of its reserve the reader answers at once,
// without waiting for a HEARTBEAT. A reliable history takes a quarter more than its reserve: what
// was acknowledged before the stop.
TEST(StatefulReader, AFillingHistoryStopsAcknowledgingAtWhatItsUserHasNotTaken) {
    ReaderHarness h;
    h.historyLimit = 8;
    Matched m(h);
    for (uint32_t sn = 1; sn <= 10; ++sn) {
        m.receive(sn);
    }
    for (uint32_t sn = 11; sn <= 12; ++sn) {
        EXPECT_EQ(offer(m.reader, dataChange(writerGuid(), sn, &m.bytes)), nullptr) << sn;
    }
    struct Row {
        size_t held;  // changes left in the history before the HEARTBEAT
        uint32_t base;
        bool unasked;  // answered when the room was made
    };
    uint32_t count = 0;
    size_t taken = 0;
    for (Row const row :
         {Row{10, 1, false}, Row{5, 6, false}, Row{3, 8, false}, Row{2, 11, true}}) {
        SCOPED_TRACE(row.held);
        while (m.reader.getHistory().size() > row.held) {
            m.reader.deleteChange(h.comm.announced[taken++]);
        }
        h.factory->clock->waitIdle();
        Answers const unasked = h.answers();
        h.forgetAnswers();
        EXPECT_EQ(unasked.acknacks.size(), row.unasked ? 1u : 0u);
        RTPS::HeartbeatData hb = heartbeat(1, 12, ++count);
        m.reader.heatrbeat(&hb);
        h.factory->clock->waitIdle();
        Answers a = h.answers();
        h.forgetAnswers();
        ASSERT_EQ(a.acknacks.size(), 1u);
        a.acknacks.insert(a.acknacks.end(), unasked.acknacks.begin(), unasked.acknacks.end());
        bool const asks = row.base == 11;
        for (size_t i = 0; i < a.acknacks.size(); ++i) {
            RTPS::AckNackFields const& ack = a.acknacks[i];
            // The answer to the HEARTBEAT just after the one of room made does not ask again.
            bool const asking = asks && !(row.unasked && i == 0);
            EXPECT_EQ(ack.readerSNState.bitmapBase, (SequenceNumber_t{0, row.base}));
            EXPECT_EQ(ack.readerSNState.numBits, asks ? 2u : 0u);
            EXPECT_EQ(ack.readerSNState.bitmap[0], asking ? 0b11u : 0u) << i;
            EXPECT_EQ(ack.final, !asking) << i;
        }
    }
    m.receive(11);
    m.receive(12);
    std::vector<uint32_t> all(12);
    std::iota(all.begin(), all.end(), 1u);
    EXPECT_EQ(h.comm.sequenceList(), all);
}

// The answer of room made goes from the thread whose removal made the room, before the removal
// returns: a writer waiting for room hears at once, with no turn of the scheduler between.
TEST(StatefulReader, TheAnswerOfRoomMadeGoesFromTheThreadThatMadeTheRoom) {
    ReaderHarness h;
    h.historyLimit = 8;  // answers stop above 2 held
    Matched m(h);
    for (uint32_t sn = 1; sn <= 10; ++sn) {
        m.receive(sn);
    }
    RTPS::HeartbeatData hb = heartbeat(1, 10, 1);
    m.reader.heatrbeat(&hb);
    h.factory->clock->waitIdle();
    ASSERT_EQ(h.answers().acknacks.size(), 1u);
    EXPECT_EQ(h.answers().acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 1}))
        << "stopped at what the user has not taken";
    RTPS::Locator_t locator = WRITER_LOCATOR;
    (void)h.participant->getComposer()->getSocket(locator);
    FakeSender* sender = h.factory->transport->senderFor(locator);
    ASSERT_NE(sender, nullptr);
    size_t const before = sender->sent().size();
    for (size_t taken = 0; taken < 8; ++taken) {
        m.reader.deleteChange(h.comm.announced[taken]);
    }
    std::vector<SentDatagram> const sent = sender->sent();
    ASSERT_EQ(sent.size(), before + 1) << "answered before the removal returned";
    EXPECT_EQ(sent.back().thread, std::this_thread::get_id());
    Answers const a = answersIn({sent.back()});
    ASSERT_EQ(a.acknacks.size(), 1u);
    EXPECT_EQ(a.acknacks[0].readerSNState.bitmapBase, (SequenceNumber_t{0, 11}));
}
