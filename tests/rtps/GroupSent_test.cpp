#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtps/writer/GroupSent.h"

using RTPS::GroupSent;
using RTPS::RTPSOutSocket;

namespace {

// Stand-ins for two group sockets; only their addresses are compared.
RTPSOutSocket* const kGroupA = reinterpret_cast<RTPSOutSocket*>(0x1000);
RTPSOutSocket* const kGroupB = reinterpret_cast<RTPSOutSocket*>(0x2000);

struct Reader {
    RTPSOutSocket* group;
    std::vector<uint64_t> numbers;  // ascending, as a reader's unsent entries come
    std::vector<bool> sends;        // what firstTime is to answer for each
};

struct Case {
    char const* rule;
    std::vector<Reader> readers;
};

}  // namespace

// A pass walks its readers in turn: a change goes to a group once, for the first reader that
// is owed it, whatever the others of the group were owed before or after it.
TEST(GroupSent, AChangeGoesToAGroupOncePerPass) {
    Case const cases[] = {
        {"readers owed the same changes: only the first sends them",
         {{kGroupA, {5, 6, 7}, {true, true, true}},
          {kGroupA, {5, 6, 7}, {false, false, false}},
          {kGroupA, {5, 6, 7}, {false, false, false}}}},
        {"a later reader owed more sends only what the group lacks",
         {{kGroupA, {5, 7}, {true, true}},
          {kGroupA, {3, 5, 6, 7, 9}, {true, false, true, false, true}},
          {kGroupA, {3, 4, 6, 9}, {false, true, false, false}}}},
        {"a reader owed less sends nothing new",
         {{kGroupA, {1, 2, 3, 4}, {true, true, true, true}}, {kGroupA, {2, 4}, {false, false}}}},
        {"another group gets its own copy",
         {{kGroupA, {5, 6}, {true, true}},
          {kGroupB, {5, 6}, {true, true}},
          {kGroupA, {5, 6, 8}, {false, false, true}},
          {kGroupB, {6, 8}, {false, true}}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rule);
        GroupSent sent;
        sent.clear();
        for (size_t r = 0; r < c.readers.size(); ++r) {
            Reader const& reader = c.readers[r];
            sent.beginReader(reader.group);
            for (size_t i = 0; i < reader.numbers.size(); ++i) {
                EXPECT_EQ(sent.firstTime(reader.numbers[i]), reader.sends[i])
                    << "reader " << r << ", number " << reader.numbers[i];
            }
        }
    }
}

// Each pass begins anew: what the last pass sent goes again when a reader is owed it (a repair
// round asks for it again), and the lists kept from an earlier pass mislead no later one.
TEST(GroupSent, APassForgetsWhatTheOneBeforeSent) {
    GroupSent sent;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        sent.clear();
        sent.beginReader(pass == 1 ? kGroupB : kGroupA);
        EXPECT_TRUE(sent.firstTime(10));
        EXPECT_TRUE(sent.firstTime(11));
        sent.beginReader(pass == 1 ? kGroupB : kGroupA);
        EXPECT_FALSE(sent.firstTime(10));
        EXPECT_TRUE(sent.firstTime(12));
    }
}
