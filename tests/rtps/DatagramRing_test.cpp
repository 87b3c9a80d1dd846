#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "rtps/io/DatagramRing.h"

using RTPS::DatagramRing;

namespace {

// A datagram whose every byte tells which one it is, so a mix-up or an overwrite shows.
std::vector<uint8_t> numberedDatagram(uint32_t number, uint16_t length) {
    std::vector<uint8_t> bytes(length, static_cast<uint8_t>(number * 31));
    std::memcpy(bytes.data(), &number, sizeof number);
    std::memcpy(bytes.data() + length - sizeof number, &number, sizeof number);
    return bytes;
}

bool frontIsNumbered(DatagramRing const& ring, uint32_t number, uint16_t length) {
    std::vector<uint8_t> const expected = numberedDatagram(number, length);
    return ring.frontLength() == length &&
           std::memcmp(ring.frontData(), expected.data(), length) == 0;
}

size_t residentPagesIn(uint8_t const* from, uint8_t const* to) {
    size_t const page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((static_cast<size_t>(to - from) + page - 1) / page);
    if (::mincore(const_cast<uint8_t*>(from), static_cast<size_t>(to - from), in.data()) != 0) {
        return SIZE_MAX;
    }
    size_t resident = 0;
    for (unsigned char c : in) {
        resident += c & 1;
    }
    return resident;
}

}  // namespace

// Whatever the lengths and however pushes and pops interleave, every datagram comes out whole
// and in order, and while the bytes queued stay within the bound the ring never refuses one.
TEST(DatagramRing, KeepsOrderAndRefusesNothingWithinItsBound) {
    struct Row {
        char const* name;
        uint16_t shortest;
        uint16_t longest;
        size_t bound;  // small enough for the tail to wrap many times
    };
    Row const rows[] = {
        {"shortest only", 24, 24, 4096},
        {"longest only", 65535, 65535, size_t{1} << 20},
        {"any length", 24, 65535, size_t{1} << 20},
        {"odd short lengths", 24, 41, 4096},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        size_t const BOUND = row.bound;
        DatagramRing ring(BOUND, 24);
        std::mt19937 random(7);
        std::uniform_int_distribution<unsigned> length(row.shortest, row.longest);
        std::deque<std::pair<uint32_t, uint16_t>> queued;
        size_t queuedBytes = 0;
        uint32_t next = 0;
        for (int step = 0; step < 10000; ++step) {
            auto const len = static_cast<uint16_t>(length(random));
            // Mostly fill up to the bound, then drain a while, so the tail wraps often.
            bool const push = queuedBytes + len <= BOUND && (queued.empty() || random() % 8 != 0);
            if (push) {
                std::vector<uint8_t> const bytes = numberedDatagram(next, len);
                ASSERT_TRUE(ring.push(bytes.data(), len)) << "step " << step;
                queued.emplace_back(next++, len);
                queuedBytes += len;
            } else {
                ASSERT_FALSE(ring.empty());
                ASSERT_TRUE(frontIsNumbered(ring, queued.front().first, queued.front().second))
                    << "datagram " << queued.front().first;
                queuedBytes -= queued.front().second;
                queued.pop_front();
                ring.pop();
            }
            ASSERT_EQ(ring.size(), queued.size());
        }
    }
}

// A ring that has no room refuses the datagram and keeps what it holds as it was.
TEST(DatagramRing, ARefusedDatagramChangesNothing) {
    DatagramRing ring(0, 24);
    uint32_t pushed = 0;
    std::vector<uint8_t> bytes = numberedDatagram(pushed, 60000);
    while (ring.push(bytes.data(), 60000)) {
        bytes = numberedDatagram(++pushed, 60000);
        ASSERT_LT(pushed, 100u) << "an empty bound took a hundred large datagrams";
    }
    ASSERT_GT(pushed, 0u);
    EXPECT_EQ(ring.size(), pushed);
    for (uint32_t i = 0; i < pushed; ++i) {
        ASSERT_TRUE(frontIsNumbered(ring, i, 60000)) << i;
        ring.pop();
    }
    EXPECT_TRUE(ring.empty());
}

// Once a burst has drained, the pages it touched beyond the warm start are the system's again,
// and the next datagram goes back to the start.
TEST(DatagramRing, ADrainedBurstGivesItsPagesBack) {
    DatagramRing ring(size_t{4} << 20, 24);
    constexpr uint16_t LENGTH = 1400;
    constexpr uint32_t BURST = 2000;  // about 2.8 MB
    for (uint32_t i = 0; i < BURST; ++i) {
        std::vector<uint8_t> const bytes = numberedDatagram(i, LENGTH);
        ASSERT_TRUE(ring.push(bytes.data(), LENGTH));
    }
    uint8_t const* first = ring.frontData();
    uint8_t const* last = first;
    for (uint32_t i = 0; i < BURST; ++i) {
        ASSERT_TRUE(frontIsNumbered(ring, i, LENGTH)) << i;
        last = std::max(last, ring.frontData());
        ring.pop();
    }
    uint8_t const* block = first - 16;  // the first record's header starts the block
    uint8_t const* beyondWarm = block + DatagramRing::KEPT_BYTES;
    ASSERT_GT(last, beyondWarm);
    EXPECT_EQ(residentPagesIn(beyondWarm, last + LENGTH), 0u);

    std::vector<uint8_t> const again = numberedDatagram(BURST, LENGTH);
    ASSERT_TRUE(ring.push(again.data(), LENGTH));
    EXPECT_EQ(ring.frontData(), first);
    EXPECT_TRUE(frontIsNumbered(ring, BURST, LENGTH));
}
