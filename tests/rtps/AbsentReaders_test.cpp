#include <gtest/gtest.h>

#include <cstdint>

#include "rtps/writer/AbsentReaders.h"

using RTPS::AbsentReaders;
using RTPS::GUID_t;
using RTPS::SequenceNumber_t;

namespace {

// Reader `key` of participant `participant`; key 0 stands for the participant itself.
GUID_t reader(uint8_t participant, uint8_t key) {
    GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.guidPrefix[1] = 0xAA;
    g.guidPrefix[11] = participant;
    g.entityId = key == 0 ? RTPS::_ENTITYID_PARTICIPANT : RTPS::EntityId_t{{0, 0, key}, 0x07};
    return g;
}

}  // namespace

// Forgetting one reader leaves its participant's others listed; forgetting a participant takes
// all of its readers and no one else's.
TEST(AbsentReaders, ForgetTakesTheReaderOrTheWholeParticipant) {
    struct {
        char const* rule;
        GUID_t forget;
        bool wasListed;
        bool left[3];  // readers 1 and 2 of participant 1, reader 1 of participant 2
    } const cases[] = {
        {"one reader", reader(1, 1), true, {false, true, true}},
        {"its participant", reader(1, 0), true, {false, false, true}},
        {"another participant", reader(3, 0), false, {true, true, true}},
        {"a reader never listed", reader(1, 3), false, {true, true, true}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rule);
        AbsentReaders absent;
        GUID_t const listed[] = {reader(1, 1), reader(1, 2), reader(2, 1)};
        for (GUID_t const& g : listed) {
            absent.addUnreached(g, SequenceNumber_t{0, 1});
        }
        EXPECT_EQ(absent.forgetUnreached(c.forget), c.wasListed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(absent.isUnreached(listed[i]), c.left[i]) << "reader " << i;
        }
    }
}

// An unreached reader holds back every change from its first number on, and is owed nothing
// while the writer has not reached that number.
TEST(AbsentReaders, UnreachedReaderIsOwedFromItsFirstNumber) {
    AbsentReaders absent;
    EXPECT_FALSE(absent.unreachedOwe(SequenceNumber_t{0, 1}));
    EXPECT_TRUE(absent.unreachedOweNothingBelow(SequenceNumber_t{0, 100}));
    absent.addUnreached(reader(1, 1), SequenceNumber_t{0, 10});
    absent.addUnreached(reader(2, 1), SequenceNumber_t{0, 20});
    struct {
        uint32_t sn;
        bool owed;
        bool nothingBelow;
    } const cases[] = {{9, false, true}, {10, true, true}, {11, true, false}, {25, true, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sn);
        EXPECT_EQ(absent.unreachedOwe(SequenceNumber_t{0, c.sn}), c.owed);
        EXPECT_EQ(absent.unreachedOweNothingBelow(SequenceNumber_t{0, c.sn}), c.nothingBelow);
    }
    // Readers no longer matched are owed nothing.
    EXPECT_EQ(absent.keepUnreached([](GUID_t const& g) { return g == reader(2, 1); }), 1u);
    EXPECT_FALSE(absent.unreachedOwe(SequenceNumber_t{0, 15}));
    EXPECT_TRUE(absent.unreachedOwe(SequenceNumber_t{0, 20}));
}

// A reader that left is found once, with the number it had not acknowledged; past the bound the
// oldest is forgotten first.
TEST(AbsentReaders, LeftReadersAreKeptOldestOutFirst) {
    AbsentReaders absent;
    for (uint32_t i = 0; i <= AbsentReaders::kLeftKept; ++i) {
        absent.rememberLeft(reader(static_cast<uint8_t>(i), static_cast<uint8_t>(1 + i / 256)),
                            SequenceNumber_t{0, i});
    }
    EXPECT_FALSE(absent.takeLeft(reader(0, 1)).has_value());
    std::optional<SequenceNumber_t> const second = absent.takeLeft(reader(1, 1));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (SequenceNumber_t{0, 1}));
    EXPECT_FALSE(absent.takeLeft(reader(1, 1)).has_value());
    std::optional<SequenceNumber_t> const last = absent.takeLeft(reader(0, 2));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, (SequenceNumber_t{0, static_cast<uint32_t>(AbsentReaders::kLeftKept)}));
}
