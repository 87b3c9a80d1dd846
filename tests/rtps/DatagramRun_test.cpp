/*
 * Checks how eachDatagramOfRun cuts one received buffer into the datagrams it holds. A helper
 * records each piece as an offset and a length, and a table compares them with the expected cuts
 * for lone datagrams, even runs and runs with a shorter end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "rtps/io/DatagramRun.h"

namespace {

using Piece = std::pair<size_t, size_t>;  // offset, length

std::vector<Piece> piecesOf(uint16_t length, uint16_t segment) {
    std::vector<uint8_t> bytes(length);
    RTPS::TransportBuffer buffer{bytes.data(), length, segment};
    std::vector<Piece> pieces;
    const unsigned count = RTPS::eachDatagramOfRun(buffer, [&](uint8_t* data, uint16_t n) {
        pieces.emplace_back(static_cast<size_t>(data - bytes.data()), n);
    });
    // EXPECT rather than ASSERT, which gtest allows only in functions returning void.
    EXPECT_EQ(count, pieces.size());
    return pieces;
}

// A received buffer is cut only where it holds a run; each piece lies inside it, back to back.
TEST(DatagramRun, CutsARunAtItsSegmentSize) {
    struct Case {
        const char* name;
        uint16_t length;
        uint16_t segment;
        std::vector<Piece> pieces;
    } const cases[] = {
        {"a lone datagram", 1000, 0, {{0, 1000}}},
        {"an empty lone datagram", 0, 0, {{0, 0}}},
        {"a segment as long as the buffer", 1000, 1000, {{0, 1000}}},
        {"a segment longer than the buffer", 1000, 1472, {{0, 1000}}},
        {"equal datagrams", 3000, 1000, {{0, 1000}, {1000, 1000}, {2000, 1000}}},
        {"a shorter last one", 2300, 1000, {{0, 1000}, {1000, 1000}, {2000, 300}}},
        {"a last one of a byte", 2001, 1000, {{0, 1000}, {1000, 1000}, {2000, 1}}},
        {"one-byte datagrams", 3, 1, {{0, 1}, {1, 1}, {2, 1}}},
        {"the largest run over Ethernet", 44 * 1472, 1472, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Piece> expected = c.pieces;
        // An empty list stands for an even run, spelled out here: 44 * 1472 is 64768, still within
        // 16 bits, and gives 44 pieces. The empty datagram does not come this way, as it expects
        // one piece of length 0.
        if (expected.empty()) {
            for (size_t at = 0; at < c.length; at += c.segment) {
                expected.emplace_back(at, c.segment);
            }
        }
        EXPECT_EQ(piecesOf(c.length, c.segment), expected);
    }
}

}  // namespace
