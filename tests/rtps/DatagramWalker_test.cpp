/*
 * Checks the reading of RTPS datagrams in two steps: the 20-byte message header is written, parsed
 * and tested for its version, then DatagramWalker steps through the submessages behind it.
 * Datagrams are put together from small byte builders that can also state false lengths. A walk
 * yields the sound submessages before any damage, and malformed() tells afterwards whether it
 * ended early because of some.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WireBytes.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/wire/MessageHeader.h"

using namespace RTPS;

namespace {

const uint8_t PREFIX[12] = {0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

Bytes walkerHeader() {
    Bytes h(20);
    writeMessageHeader(h.data(), PREFIX);
    return h;
}

// The stated length and the real body size are separate so that they can disagree: sub(0x07, 28,
// 27) is one byte short. Flag 0x01 marks the submessage as little-endian, matching le16.
Bytes sub(uint8_t kind, uint16_t octetsToNextHeader, size_t bodyBytes) {
    return cat({{kind, 0x01}, le16(octetsToNextHeader), repeat(kind, bodyBytes)});
}

// Offsets count from the start of the datagram and lengths include the 4-byte submessage header,
// so a 28-byte body right after the message header is {0x07, 20, 32} and the next one starts at
// 52.
struct Seen {
    uint8_t kind;
    uint32_t offset;
    uint16_t length;
    bool operator==(Seen const& o) const {
        return kind == o.kind && offset == o.offset && length == o.length;
    }
};

}  // namespace

TEST(MessageHeader, WrittenAndParsedBack) {
    Bytes h = walkerHeader();
    EXPECT_EQ(h,
              cat({{'R', 'T', 'P', 'S', 2, 2, 0xAA, 0xAA}, Bytes(PREFIX, PREFIX + sizeof PREFIX)}));
    MessageHeader parsed{};
    ASSERT_TRUE(parseMessageHeader(h.data(), h.size(), parsed));
    EXPECT_TRUE(isSupportedVersion(parsed));
    EXPECT_EQ(Bytes(parsed.guidPrefix, parsed.guidPrefix + 12), Bytes(PREFIX, PREFIX + 12));
    EXPECT_EQ(parsed.vendorId[0], 0xAA);

    // Each row changes one byte of a good header. The first writes back the 'R' already there, so
    // only its length of 19 is at fault. A version that is not supported still parses; refusing it
    // is a separate check.
    struct {
        char const* name;
        size_t length;
        size_t patchAt;
        uint8_t value;
        bool parsed;
        bool supported;
    } const cases[] = {
        {"19 bytes", 19, 0, 'R', false, false},    {"not RTPS", 20, 3, 'X', false, false},
        {"version 2.1", 20, 5, 1, true, false},    {"version 3.2", 20, 4, 3, true, false},
        {"other vendor", 20, 6, 0x01, true, true},
    };
    for (auto const& c : cases) {
        Bytes d = walkerHeader();
        d[c.patchAt] = c.value;
        MessageHeader m{};
        EXPECT_EQ(parseMessageHeader(d.data(), c.length, m), c.parsed) << c.name;
        if (c.parsed) {
            EXPECT_EQ(isSupportedVersion(m), c.supported) << c.name;
        }
    }
}

// A stated length of 0 makes a submessage run to the end of the datagram, swallowing what follows:
// in the middle row 4 + 10 bytes plus the next 4 + 28 give one span of 46.
TEST(DatagramWalker, WalkTable) {
    struct {
        std::string name;
        Bytes datagram;
        std::vector<Seen> seen;
        bool malformed;
    } const cases[] = {
        {"header only", walkerHeader(), {}, false},
        {"shorter than a header", Bytes(19, 0x52), {}, true},
        {"two submessages, exact fit",
         cat({walkerHeader(), sub(0x07, 28, 28), sub(0x09, 8, 8)}),
         {{0x07, 20, 32}, {0x09, 52, 12}},
         false},
        {"last says 0 and runs to the end",
         cat({walkerHeader(), sub(0x09, 8, 8), sub(0x15, 0, 100)}),
         {{0x09, 20, 12}, {0x15, 32, 104}},
         false},
        {"0 in the middle ends the walk",
         cat({walkerHeader(), sub(0x15, 0, 10), sub(0x07, 28, 28)}),
         {{0x15, 20, 46}},
         false},
        {"header of the next submessage cut short",
         cat({walkerHeader(), sub(0x09, 8, 8), {0x07, 0x01, 0x1C}}),
         {{0x09, 20, 12}},
         true},
        {"length runs past the end",
         cat({walkerHeader(), sub(0x09, 8, 8), sub(0x07, 28, 27)}),
         {{0x09, 20, 12}},
         true},
        {"largest length on a tiny datagram",
         cat({walkerHeader(), sub(0x15, 0xFFFF, 4)}),
         {},
         true},
        {"empty submessage body", cat({walkerHeader(), sub(0x01, 0, 0)}), {{0x01, 20, 4}}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DatagramWalker w(c.datagram.data(), c.datagram.size());
        std::vector<Seen> seen;
        SubmessageSpan s{};
        while (w.next(s)) {
            // Spans point into the datagram itself, so it has to outlive them.
            ASSERT_EQ(s.data, c.datagram.data() + s.offset);
            ASSERT_LE(s.offset + s.length, c.datagram.size());
            seen.push_back({s.kind, s.offset, s.length});
        }
        EXPECT_FALSE(w.next(s));  // stays at the end
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(w.malformed(), c.malformed);
    }
}

TEST(DatagramWalker, LooksNoFurtherThan64KiB) {
    // A datagram longer than any UDP payload: the walk covers only its first 65536 bytes.
    Bytes d = cat({walkerHeader(), sub(0x15, 0xFFFF - 4 - 20, 0xFFFF - 4 - 20)});
    d.resize(70000, 0);
    d[65536 - 1] = 0;
    DatagramWalker w(d.data(), d.size());
    SubmessageSpan s{};
    ASSERT_TRUE(w.next(s));
    // The body is 65535 - 24 = 65511 bytes, 65515 with its header; starting at 20 it ends at
    // 65535, one byte short of the limit. If the walk went on to 70000, the zeros there would pass
    // for another submessage and next would succeed.
    EXPECT_EQ(s.length, 0xFFFF - 20);
    // What remains of the 64 KiB: 1 byte, not a header.
    EXPECT_FALSE(w.next(s));
    EXPECT_TRUE(w.malformed());
}
