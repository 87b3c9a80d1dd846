#include <gtest/gtest.h>

#include <vector>

#include "ReaderHarness.h"
#include "rtps/wire/GapData.h"

using namespace reader_test;

// A writer's changes are taken only above the last one taken from it.
TEST(StatelessReader, TakesOnlyNewerChangesPerWriter) {
    struct Case {
        char const* rule;
        std::vector<uint32_t> offered;
        std::vector<uint32_t> stored;
    } const cases[] = {
        {"older after newer", {5, 3}, {5}},
        {"ascending", {5, 6}, {5, 6}},
        {"repeat", {2, 2}, {2}},
        {"gap then older", {1, 4, 2, 5}, {1, 4, 5}},
    };
    for (Case const& c : cases) {
        ReaderHarness h;
        auto& r = h.stateless();
        auto bytes = pattern(4);
        for (uint32_t sn : c.offered) {
            offer(r, dataChange(writerGuid(), sn, &bytes));
        }
        EXPECT_EQ(h.comm.sequenceList(), c.stored) << c.rule;
    }
}

// Writers are told apart; a writer unmatched is forgotten, so its numbers start over when it
// matches again.
TEST(StatelessReader, TableIsPerWriterAndForgetsRemovedWriters) {
    ReaderHarness h;
    auto& r = h.stateless();
    ReaderHarness::matchWriters(r, {writerGuid(0x11), writerGuid(0x12)});
    auto bytes = pattern(4);
    EXPECT_NE(offer(r, dataChange(writerGuid(0x11), 5, &bytes)), nullptr);
    EXPECT_NE(offer(r, dataChange(writerGuid(0x12), 3, &bytes)), nullptr);
    EXPECT_EQ(r.knownWriterCount(), 2u);

    r.removeMatchedWriters(writerGuid(0x11));
    EXPECT_EQ(r.knownWriterCount(), 1u);
    EXPECT_EQ(offer(r, dataChange(writerGuid(0x11), 6, &bytes)), nullptr);  // not matched now
    ReaderHarness::matchWriters(r, {writerGuid(0x11), writerGuid(0x12)});
    EXPECT_NE(offer(r, dataChange(writerGuid(0x11), 1, &bytes)), nullptr);

    RTPS::GUID_t participant = writerGuid();
    participant.entityId = RTPS::_ENTITYID_PARTICIPANT;
    r.removeMatchedWriters(participant);
    EXPECT_EQ(r.knownWriterCount(), 0u);
}

// A writer that announced its departure may still have data on the receive road: it is taken,
// in order, until the linger ends; then the writer is forgotten. A writer lost otherwise (its
// lease) goes at once, and so does a leaving one.
TEST(StatelessReader, TakesADepartedWritersDataUntilItsLingerEnds) {
    ReaderHarness h;
    auto& r = h.stateless();
    ReaderHarness::matchWriters(r, {writerGuid(0x11), writerGuid(0x12)});
    auto bytes = pattern(4);
    EXPECT_NE(offer(r, dataChange(writerGuid(0x11), 1, &bytes)), nullptr);
    r.removeDepartedWriters(writerGuid(0x11));
    // Discovery's next view of the matches no longer has it.
    ReaderHarness::matchWriters(r, {writerGuid(0x12)});
    EXPECT_NE(offer(r, dataChange(writerGuid(0x11), 2, &bytes)), nullptr);
    EXPECT_EQ(offer(r, dataChange(writerGuid(0x11), 2, &bytes)), nullptr);  // still in order
    h.factory->clock->advance(RTPS::StatelessReader::DEPARTURE_LINGER_MKS - 1);
    EXPECT_NE(offer(r, dataChange(writerGuid(0x11), 3, &bytes)), nullptr);
    EXPECT_EQ(r.knownWriterCount(), 2u);
    h.factory->clock->advance(1);
    EXPECT_EQ(offer(r, dataChange(writerGuid(0x11), 4, &bytes)), nullptr);
    EXPECT_EQ(r.knownWriterCount(), 1u);

    r.removeDepartedWriters(writerGuid(0x12));
    r.removeMatchedWriters(writerGuid(0x12));
    EXPECT_EQ(offer(r, dataChange(writerGuid(0x12), 1, &bytes)), nullptr);
    EXPECT_EQ(r.knownWriterCount(), 0u);
}

// A change the full history refused does not count as taken.
TEST(StatelessReader, RefusedChangeDoesNotRaiseTheLastNumber) {
    ReaderHarness h;
    h.historyLimit = 1;
    auto& r = h.stateless();
    auto bytes = pattern(4);
    RTPS::CacheChange* first = offer(r, dataChange(writerGuid(), 1, &bytes));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(offer(r, dataChange(writerGuid(), 5, &bytes)), nullptr);
    r.deleteChange(&first->sampleInfo);
    EXPECT_NE(offer(r, dataChange(writerGuid(), 3, &bytes)), nullptr);
}

// Data from a writer the reader is not matched with is dropped and leaves no entry: spoofed
// writer prefixes cannot grow the table; matching makes the entry, unmatching drops it.
TEST(StatelessReader, TakesOnlyFromMatchedWritersAndKeepsEntriesOnlyForThem) {
    ReaderHarness h;
    auto& r = h.stateless();
    auto bytes = pattern(4);
    for (uint8_t key = 0x20; key < 0x60; ++key) {
        RTPS::GUID_t spoofed = writerGuid(key);
        spoofed.guidPrefix[0] = key;
        EXPECT_EQ(offer(r, dataChange(spoofed, 1, &bytes)), nullptr) << int{key};
    }
    EXPECT_TRUE(h.comm.sequenceList().empty());
    EXPECT_EQ(r.knownWriterCount(), 1u);  // the matched writer only

    EXPECT_NE(offer(r, dataChange(writerGuid(), 1, &bytes)), nullptr);
    ReaderHarness::matchWriters(r, {writerGuid(0x12)});
    EXPECT_EQ(r.knownWriterCount(), 1u);
    EXPECT_EQ(offer(r, dataChange(writerGuid(), 2, &bytes)), nullptr);
    EXPECT_NE(offer(r, dataChange(writerGuid(0x12), 1, &bytes)), nullptr);
    EXPECT_EQ(h.comm.sequenceList(), (std::vector<uint32_t>{1, 1}));
}

// A user reader counts as lost every number of its writer that it skips over, gap after gap,
// from the first number it took; the numbers a GAP declares irrelevant are not lost, and those
// before the first number it took are not its loss (it came late).
TEST(StatelessReader, CountsEveryNumberItSkipsAsLost) {
    struct Step {
        uint32_t sn;       // a DATA, or the start of a GAP
        uint32_t end = 0;  // a GAP up to here (exclusive), then `bits` more numbers
        uint32_t bits = 0;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
        unsigned long long lost;
    } const cases[] = {
        {"in order", {{1}, {2}, {3}}, 0},
        {"a late joiner", {{5}, {6}}, 0},
        {"one hole", {{1}, {4}}, 2},
        {"every hole", {{1}, {3}, {4}, {10}, {11}, {20}}, 1 + 5 + 8},
        {"older ones and repeats", {{1}, {3}, {2}, {3}, {5}}, 2},
        {"numbers a GAP passes over", {{1}, {2, 5}, {5}}, 0},
        {"a GAP's list", {{1}, {2, 4, 2}, {6}}, 0},
        {"numbers lost before a GAP", {{1}, {4, 6}, {6}}, 2},
        {"a GAP before the first number", {{1, 4}, {4}, {6}}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderHarness h;
        auto& r = h.stateless();
        auto bytes = pattern(4);
        for (Step const& step : c.steps) {
            if (step.end == 0) {
                offer(r, dataChange(writerGuid(), step.sn, &bytes));
                continue;
            }
            RTPS::GapData gap;
            gap.writerGUID = writerGuid();
            gap.gapStart = RTPS::SequenceNumber_t{0, step.sn};
            gap.gapList.bitmapBase = RTPS::SequenceNumber_t{0, step.end};
            gap.gapList.numBits = step.bits;
            for (uint32_t i = 0; i < step.bits; ++i) {
                gap.gapList.set(i);
            }
            EXPECT_TRUE(r.gap(&gap));
        }
        EXPECT_EQ(h.comm.lost.load(), c.lost);
    }
}

// The SPDP reader takes repeated announcements (it consumes them itself).
TEST(StatelessReader, SpdpReaderTakesRepeats) {
    ReaderHarness h;
    RTPS::EntityId_t const id = RTPS::_ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER;
    auto& r = h.stateless(false, 0, nullptr, &id);
    auto bytes = pattern(4);
    for (int i = 0; i < 2; ++i) {
        auto change = dataChange(writerGuid(), 1, &bytes);
        EXPECT_EQ(r.addChange(change.get()), change.get()) << i;
    }
    EXPECT_EQ(r.knownWriterCount(), 0u);
}

// Nothing to wait for; a HEARTBEAT only asserts liveliness, with both flags.
TEST(StatelessReader, HeartbeatAndWait) {
    ReaderHarness h;
    auto& r = h.stateless();
    EXPECT_TRUE(r.waitForHistoricalData(vexa::dds::DURATION_INFINITE));
    RTPS::HeartbeatData hb;
    hb.writerGUID = writerGuid();
    hb.livelinessFlag = true;
    r.heatrbeat(&hb);
    EXPECT_TRUE(h.comm.liveliness.empty());
    hb.finalFlag = true;
    r.heatrbeat(&hb);
    EXPECT_EQ(h.comm.liveliness.size(), 1u);
}
