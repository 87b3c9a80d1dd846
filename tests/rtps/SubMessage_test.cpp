/*
 * Drives the SubMessage builder through RTPS submessage layouts and compares the result with bytes
 * written out by hand. A submessage is built in a fixed order: init picks kind and priority,
 * addElement and addInlineQoSParameter append fields in wire order, and finalize completes the
 * header. The layout table pairs such a build step with its expected bytes, which come from small
 * little-endian helpers and not from the builder itself. Further tests check the length limits,
 * that refused input changes nothing, that init clears what came before, and how much memory a
 * builder really occupies.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WireBytes.h"
#include "rtps/wire/EntityId.h"
#include "rtps/wire/FragmentNumberSet.h"
#include "rtps/wire/KeyOnlyPayload.h"
#include "rtps/wire/SequenceNumberSet.h"
#include "rtps/wire/SubMessage.h"

using namespace RTPS;

namespace {

const EntityId_t READER = _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_READER;  // 00 00 03 C7
// All four bytes differ from each other and from READER's pattern, so swapped ids or a reversed
// key show up in the comparison.
const EntityId_t WRITER{{0x12, 0x34, 0x56}, 0x02};
const Bytes READER_BYTES{0x00, 0x00, 0x03, 0xC7};
const Bytes WRITER_BYTES{0x12, 0x34, 0x56, 0x02};

// The signed high word goes first, then the low one, each little-endian: sn(2, 0x80000001) gives
// 02 00 00 00 01 00 00 80.
Bytes sn(int32_t high, uint32_t low) {
    return cat({le32(uint32_t(high)), le32(low)});
}

// The set starts zeroed, so bitmap words without a chosen bit are compared as zero. The numbers in
// `on` count from 0 at the base and have to stay below `bits`.
SequenceNumberSet snSet(SequenceNumber_t base, uint32_t bits, std::initializer_list<uint32_t> on) {
    SequenceNumberSet s{};
    s.bitmapBase = base;
    s.numBits = bits;
    for (uint32_t i : on) {
        s.set(i);
    }
    return s;
}

// Reader before writer: both have the same element kind, so only the order of the calls tells them
// apart. A failed ASSERT leaves just this helper, and the calling test runs on.
void ids(SubMessage& m) {
    ASSERT_TRUE(m.addElement(ELEMENT_ENTITY_ID, &READER, 4));
    ASSERT_TRUE(m.addElement(ELEMENT_ENTITY_ID, &WRITER, 4));
}

// The length stays 0 for elements whose size follows from their kind or, for a set, from its bit
// count; serialized data has to pass its own.
void add(SubMessage& m, SubmessageElementKind kind, void const* v, uint16_t len = 0) {
    ASSERT_TRUE(m.addElement(kind, v, len)) << kind;
}

// Parameter holds a non-const pointer, hence the cast. Some callers pass a temporary that dies
// with the call, so the expected bytes can only match if the value is in the builder by then.
void addParam(SubMessage& m, uint16_t id, Bytes const& value) {
    Parameter p{id, uint16_t(value.size()), const_cast<uint8_t*>(value.data())};
    ASSERT_TRUE(m.addInlineQoSParameter(&p));
}

const Bytes KEY_HASH{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// `build` runs between init and finalize and must call neither. `expected` is the whole submessage
// with its header; the 16-bit length in there does not count the first 4 bytes.
struct LayoutCase {
    std::string name;
    SubmessageKind kind;
    std::function<void(SubMessage&)> build;
    Bytes expected;
};

// The build steps run after this function has returned, so they capture the local values by copy;
// a capture by reference would dangle.
std::vector<LayoutCase> layouts() {
    SequenceNumber_t const first{0, 1};
    SequenceNumber_t const last{0, 5};
    // A non-zero high word and a low word with its top bit set expose swapped halves and sign
    // extension.
    SequenceNumber_t const big{2, 0x80000001};
    uint32_t const count = 7;
    return {
        {"HEARTBEAT final+liveliness", HEARTBEAT,
         [=](SubMessage& m) {
             // Cases that skip this call expect flags 0x01, which init sets. The length 28 is two
             // ids of 4, two sequence numbers of 8 and a count of 4.
             m.setFlags(0x07);
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &first);
             add(m, ELEMENT_SEQUENCE_NUMBER, &last);
             add(m, ELEMENT_COUNT, &count);
         },
         cat({{0x07, 0x07, 28, 0}, READER_BYTES, WRITER_BYTES, sn(0, 1), sn(0, 5), le32(7)})},
        {"ACKNACK with 256 bits", ACKNACK,
         [=](SubMessage& m) {
             m.setFlags(0x03);
             ids(m);
             // The largest set allowed, with its first and last bit and the two on either side of
             // a word boundary. Eight bitmap words make the length 8 + 8 + 4 + 32 + 4 = 56.
             SequenceNumberSet s = snSet(big, 256, {0, 31, 32, 255});
             add(m, ELEMENT_SEQUENCE_NUMBER_SET, &s);
             add(m, ELEMENT_COUNT, &count);
         },
         cat({{0x06, 0x03, 56, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(2, 0x80000001),
              le32(256),
              le32(0x80000001),
              le32(1),
              repeat(0, 20),
              le32(0x80000000),
              le32(7)})},
        {"GAP with an empty set", GAP,
         [=](SubMessage& m) {
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &first);
             // With no bits the base and the bit count are still written but no bitmap word
             // follows: 8 + 8 + 8 + 4 = 28.
             SequenceNumberSet s = snSet(last, 0, {});
             add(m, ELEMENT_SEQUENCE_NUMBER_SET, &s);
         },
         cat({{0x08, 0x01, 28, 0}, READER_BYTES, WRITER_BYTES, sn(0, 1), sn(0, 5), le32(0)})},
        {"GAP with 33 bits", GAP,
         [=](SubMessage& m) {
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &first);
             // One bit more than a word holds, so the bitmap takes two words: 8 bytes on top of
             // the 28 of an empty set, 36 in all.
             SequenceNumberSet s = snSet(last, 33, {1, 32});
             add(m, ELEMENT_SEQUENCE_NUMBER_SET, &s);
         },
         cat({{0x08, 0x01, 36, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(0, 1),
              sn(0, 5),
              le32(33),
              le32(2),
              le32(1)})},
        {"INFO_TS", INFO_TS,
         [](SubMessage& m) {
             uint32_t t[2] = {0x5F000001, 500000000};
             add(m, ELEMENT_TIMESTAMP, t);
         },
         cat({{0x09, 0x01, 8, 0}, le32(0x5F000001), le32(500000000)})},
        {"INFO_TS invalidated", INFO_TS,
         [](SubMessage& m) {
             m.setFlags(0x03);
             uint32_t t[2] = {0xFFFFFFFF, 0xFFFFFFFF};
             add(m, ELEMENT_TIMESTAMP, t);
         },
         cat({{0x09, 0x03, 8, 0}, repeat(0xFF, 8)})},
        {"NACK_FRAG", NACK_FRAG,
         [=](SubMessage& m) {
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &big);
             FragmentNumberSet f{};
             f.bitmapBase = 3;
             f.numBits = 5;
             f.set(4);
             add(m, ELEMENT_FRAGMENT_NUMBER_SET, &f);
             add(m, ELEMENT_COUNT, &count);
         },
         cat({{0x12, 0x01, 32, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(2, 0x80000001),
              le32(3),
              le32(5),
              le32(0x10),
              le32(7)})},
        {"DATA without inline QoS", DATA,
         [=](SubMessage& m) {
             m.setFlags(0x05);
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &first);
             // Five bytes, to show that no padding is added: 4 for extra flags and offset, 16 for
             // ids and sequence number, 5 of payload give 25. The offset 16 in the header spans
             // the ids and the sequence number, up to where inline QoS would start.
             uint8_t payload[] = {0x00, 0x01, 0x00, 0x00, 0xAB};
             add(m, ELEMENT_SERIALIZED_DATA, payload, 5);
         },
         cat({{0x15, 0x05, 25, 0, 0, 0, 16, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(0, 1),
              {0x00, 0x01, 0x00, 0x00, 0xAB}})},
        {"DATA with key hash", DATA,
         [=](SubMessage& m) {
             m.setFlags(0x07);
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &first);
             // The parameter takes a 4-byte header and 16 bytes of value. The 01 00 00 00 expected
             // behind it ends the list; no build step adds it, the builder does. Length: 20 + 20 +
             // 4 + 4 = 48.
             addParam(m, 0x0070, KEY_HASH);
             uint8_t payload[] = {0x00, 0x01, 0x00, 0x00};
             add(m, ELEMENT_SERIALIZED_DATA, payload, 4);
         },
         cat({{0x15, 0x07, 48, 0, 0, 0, 16, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(0, 1),
              {0x70, 0x00, 16, 0x00},
              KEY_HASH,
              {0x01, 0x00, 0x00, 0x00},
              {0x00, 0x01, 0x00, 0x00}})},
        {"DATA key only with key hash and status", DATA,
         [=](SubMessage& m) {
             // 0x08 marks a payload that is only the key; it stands in place of the data flag 0x04
             // of the cases above, and 0x02 announces the inline QoS.
             m.setFlags(0x0B);
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &last);
             addParam(m, 0x0070, KEY_HASH);
             addParam(m, 0x0071, {0x03, 0, 0, 0});
             uint8_t payload[KEY_ONLY_PAYLOAD_SIZE];
             // Yields a 4-byte encapsulation header and the key in little-endian order, 04 03 02
             // 01. Length: 20 + 20 + 8 + 4 + 8 = 60.
             writeKeyOnlyPayload(payload, 0x01020304);
             add(m, ELEMENT_SERIALIZED_DATA, payload, KEY_ONLY_PAYLOAD_SIZE);
         },
         cat({{0x15, 0x0B, 60, 0, 0, 0, 16, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(0, 5),
              {0x70, 0x00, 16, 0x00},
              KEY_HASH,
              {0x71, 0x00, 0x04, 0x00, 0x03, 0, 0, 0},
              {0x01, 0x00, 0x00, 0x00},
              {0x00, 0x01, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}})},
        {"DATA_FRAG first fragment with inline QoS", DATA_FRAG,
         [=](SubMessage& m) {
             m.setFlags(0x07);
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &big);
             // Fragment numbers start at 1. A sample of 7 bytes in fragments of 3 has three of
             // them, the last with a single byte; this is the first, so it carries 3 full bytes.
             uint32_t start = 1;
             uint16_t inSub = 1;
             uint16_t fragSize = 3;
             uint32_t sampleSize = 7;
             add(m, ELEMENT_FRAGMENT_NUMBER, &start);
             // The number of fragments and the fragment size share one element kind, so their
             // order is all that distinguishes them. With these fields the offset to the inline
             // QoS grows from 16 to 28.
             add(m, ELEMENT_USHORT, &inSub);
             add(m, ELEMENT_USHORT, &fragSize);
             add(m, ELEMENT_ULONG, &sampleSize);
             addParam(m, 0x0071, {0x02, 0, 0, 0});
             uint8_t bytes[] = {0xA, 0xB, 0xC};
             add(m, ELEMENT_SERIALIZED_DATA, bytes, 3);
         },
         cat({{0x16, 0x07, 47, 0, 0, 0, 28, 0},
              READER_BYTES,
              WRITER_BYTES,
              sn(2, 0x80000001),
              le32(1),
              le16(1),
              le16(3),
              le32(7),
              {0x71, 0x00, 0x04, 0x00, 0x02, 0, 0, 0},
              {0x01, 0x00, 0x00, 0x00},
              {0xA, 0xB, 0xC}})},
    };
}

// Copies the bytes, so a snapshot taken before a call stays as it was when the builder changes.
Bytes bytesOf(SubMessage const& m) {
    return Bytes(m.getData(), m.getData() + m.getLength());
}

}  // namespace

TEST(SubMessage, ExactBytesOnTheWire) {
    // Because the cases differ in length and kind, anything init left over from the one before
    // would appear in the bytes.
    SubMessage m;  // one builder reused for every case, as the pool does
    for (auto const& c : layouts()) {
        SCOPED_TRACE(c.name);
        m.init(c.kind, TRANSPORT_PRIORITY_HIGH);
        c.build(m);
        // Has to come after the last element: until then the length in the header is still 0.
        m.finalize();
        EXPECT_EQ(bytesOf(m), c.expected);
        EXPECT_LE(m.getLength(), m.getMaxLength());
        EXPECT_EQ(m.getPriority(), TRANSPORT_PRIORITY_HIGH);
    }
}

TEST(SubMessage, LargestLengthsPerKind) {
    struct {
        SubmessageKind kind;
        // What init already counts: the 4-byte header alone for most kinds, but for DATA and
        // DATA_FRAG the fixed fields too. `largest` is the complete submessage, for ACKNACK 4 + 8
        // + 12 + 32 + 4 = 60 with a full set.
        uint16_t header;
        uint16_t largest;
    } const cases[] = {{ACKNACK, 4, 60},      {HEARTBEAT, 4, 32}, {GAP, 4, 64},
                       {INFO_TS, 4, 12},      {NACK_FRAG, 4, 64}, {DATA, 24, 65487},
                       {DATA_FRAG, 36, 65487}};
    SubMessage m;
    for (auto const& c : cases) {
        m.init(c.kind, TRANSPORT_PRIORITY_LOW);
        EXPECT_EQ(m.getLength(), c.header) << int(c.kind);
        EXPECT_EQ(m.getHeaderLength(), c.header) << int(c.kind);
        EXPECT_EQ(m.getMaxLength(), c.largest) << int(c.kind);
        EXPECT_EQ(m.getFlags(), FLAG_ENDIANNESS);
        EXPECT_FALSE(m.hasTimestamp());
        // These two values stand for "no timestamp" and go together with hasTimestamp being false.
        EXPECT_EQ(m.getTimestampSec(), -1);
        EXPECT_EQ(m.getTimestampNanosec(), 0xFFFFFFFFu);
    }
    // A DATA fills exactly one empty datagram.
    m.init(DATA, TRANSPORT_PRIORITY_LOW);
    // 65463 bytes fit behind the 24 of the header. The first call claims one byte more than the
    // vector holds, so it must be refused before anything is read; the second shows that the
    // refusal used up no room.
    Bytes payload(65487 - 24, 0x5A);
    EXPECT_FALSE(
        m.addElement(ELEMENT_SERIALIZED_DATA, payload.data(), uint16_t(payload.size() + 1)));
    EXPECT_TRUE(m.addElement(ELEMENT_SERIALIZED_DATA, payload.data(), uint16_t(payload.size())));
    EXPECT_EQ(m.getLength(), 65487);
}

// Each case brings the builder into a state, tries something that must be refused, and then
// compares the builder with a snapshot from before the attempt.
TEST(SubMessage, RefusalsLeaveTheSubmessageUnchanged) {
    uint32_t const u = 0xDDCCBBAA;
    SequenceNumberSet tooBig{};
    tooBig.numBits = 257;
    FragmentNumberSet tooBigFrag{};
    // Rounding this up to whole words in 32 bits wraps: 0xFFFFFFFF + 31 is 30, which gives 0
    // words. A check on the rounded size alone would let it pass.
    tooBigFrag.numBits = 0xFFFFFFFF;
    SequenceNumberSet full = snSet({0, 1}, 256, {});
    Bytes const kh = KEY_HASH;
    Parameter keyHash{0x70, 16, const_cast<uint8_t*>(kh.data())};
    // Claims 65535 bytes where only 16 exist, so it must be refused before copying. Added to a
    // 4-byte header in 16 bits, the size would wrap to 3.
    Parameter huge{0x70, 0xFFFF, const_cast<uint8_t*>(kh.data())};
    struct {
        char const* name;
        SubmessageKind kind;
        std::function<void(SubMessage&)> prepare;
        // Returns what the builder answered, so despite the name false is the good result and true
        // means that something was accepted.
        std::function<bool(SubMessage&)> refused;
    } const cases[] = {
        {"refused element kinds", HEARTBEAT, [](SubMessage&) {},
         [&](SubMessage& m) {
             bool any = false;
             for (unsigned k : {2u, 3u, 4u, 5u, 11u, 12u, 14u, 17u, 255u}) {
                 any = any || m.addElement(SubmessageElementKind(k), &u, 4);
             }
             return any;
         }},
        {"null value", HEARTBEAT, [](SubMessage&) {},
         [](SubMessage& m) { return m.addElement(ELEMENT_COUNT, nullptr, 4); }},
        {"257-bit set", ACKNACK, [](SubMessage&) {},
         [&](SubMessage& m) { return m.addElement(ELEMENT_SEQUENCE_NUMBER_SET, &tooBig, 0); }},
        {"huge fragment set", NACK_FRAG, [](SubMessage&) {},
         [&](SubMessage& m) { return m.addElement(ELEMENT_FRAGMENT_NUMBER_SET, &tooBigFrag, 0); }},
        {"HEARTBEAT past 32 bytes", HEARTBEAT,
         [&](SubMessage& m) {
             SequenceNumber_t s{0, 1};
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &s);
             add(m, ELEMENT_SEQUENCE_NUMBER, &s);
             add(m, ELEMENT_COUNT, &u);
         },
         [&](SubMessage& m) { return m.addElement(ELEMENT_ULONG, &u, 4); }},
        {"set that does not fit", ACKNACK,
         [&](SubMessage& m) {
             // Ids and two counts bring the length to 4 + 8 + 8 = 20. The full set needs 8 + 4 +
             // 32 = 44 and would end at 64, past the limit of 60; with one count it would just
             // fit.
             ids(m);
             add(m, ELEMENT_COUNT, &u);
             add(m, ELEMENT_COUNT, &u);  // 4 bytes too many for the full set behind
         },
         [&](SubMessage& m) { return m.addElement(ELEMENT_SEQUENCE_NUMBER_SET, &full, 0); }},
        {"fifth fixed field of DATA", DATA,
         [&](SubMessage& m) {
             // Ids and sequence number fill the 16 bytes of fixed fields. Another one is refused
             // for want of a field, although the submessage is far from its largest length.
             SequenceNumber_t s{0, 1};
             ids(m);
             add(m, ELEMENT_SEQUENCE_NUMBER, &s);
         },
         [&](SubMessage& m) { return m.addElement(ELEMENT_ENTITY_ID, &u, 4); }},
        {"inline QoS after the payload", DATA,
         [&](SubMessage& m) { add(m, ELEMENT_SERIALIZED_DATA, &u, 4); },
         [&](SubMessage& m) { return m.addInlineQoSParameter(&keyHash); }},
        {"inline QoS on a HEARTBEAT", HEARTBEAT, [](SubMessage&) {},
         [&](SubMessage& m) { return m.addInlineQoSParameter(&keyHash); }},
        {"inline QoS one byte past the end", DATA,
         [&](SubMessage& m) {
             // Filler, then a key hash that reaches the largest length exactly.
             Bytes big(65487 - 24 - 8 - 20, 0);
             // Of the 8 bytes subtracted above, 4 are this parameter's header and 4 the end marker
             // of the list; the 20 are the key hash with its header. The length thus counts the
             // end marker before finalize runs.
             Parameter filler{0x8000, uint16_t(big.size()), big.data()};
             ASSERT_TRUE(m.addInlineQoSParameter(&filler));
             ASSERT_TRUE(m.addInlineQoSParameter(&keyHash));
             ASSERT_EQ(m.getLength(), 65487);
         },
         [&](SubMessage& m) {
             // Even a parameter without a value needs 4 bytes for its header, and none are left.
             Parameter empty{0x8001, 0, nullptr};
             return m.addInlineQoSParameter(&empty) || m.addInlineQoSParameter(&huge);
         }},
        {"a view", HEARTBEAT, [](SubMessage&) {},
         [&](SubMessage& m) {
             // A view is read-only: adding is refused, and init, setFlags and finalize must do
             // nothing. If one of them wrote through the pointer passed here, the comparison of
             // m's bytes below would show it.
             SubMessage view(m.getData(), m.getLength());
             bool r = view.addElement(ELEMENT_COUNT, &u, 4) || view.addInlineQoSParameter(&keyHash);
             view.init(DATA, TRANSPORT_PRIORITY_LOW);
             view.setFlags(0xFF);
             view.finalize();
             return r || view.getMaxLength() != 0 || !view.isView();
         }},
    };
    SubMessage m;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m.init(c.kind, TRANSPORT_PRIORITY_LOW);
        c.prepare(m);
        Bytes before = bytesOf(m);
        uint16_t elements = m.getElementLength();
        uint16_t qos = m.getInlineQosLength();
        // Reaches past the current length on purpose: a refused call that had already written
        // behind the end without moving the length would go unnoticed otherwise.
        Bytes whole(m.getData(), m.getData() + 64);
        EXPECT_FALSE(c.refused(m));
        EXPECT_EQ(bytesOf(m), before);
        EXPECT_EQ(Bytes(m.getData(), m.getData() + 64), whole);
        EXPECT_EQ(m.getElementLength(), elements);
        EXPECT_EQ(m.getInlineQosLength(), qos);
    }
}

TEST(SubMessage, InitForgetsThePreviousSubmessage) {
    SubMessage m;
    // DATA_FRAG has the longer fixed part, 36 bytes against 24, so its ids lie where the DATA
    // built next must show zeros.
    m.init(DATA_FRAG, TRANSPORT_PRIORITY_HIGH);
    ids(m);
    Bytes const kh = KEY_HASH;
    addParam(m, 0x70, kh);
    m.setTimestamp(5, 6);
    m.finalize();

    m.init(DATA, TRANSPORT_PRIORITY_LOW);
    // Before finalize the length is 0, while the offset 16 is already in place from init.
    EXPECT_EQ(bytesOf(m), cat({{0x15, 0x01, 0, 0, 0, 0, 16, 0}, repeat(0, 16)}));
    EXPECT_EQ(m.getInlineQosLength(), 0);
    EXPECT_EQ(m.getElementLength(), 0);
    EXPECT_FALSE(m.hasTimestamp());
    EXPECT_EQ(m.getPriority(), TRANSPORT_PRIORITY_LOW);
    // The fixed-field cursor starts again at readerId.
    ids(m);
    // The ids start at byte 8, after the 4-byte header, the extra flags and the offset.
    EXPECT_EQ(Bytes(m.getData() + 8, m.getData() + 16), cat({READER_BYTES, WRITER_BYTES}));
}

namespace {

// Pages of [p, p + bytes) that are resident.
size_t residentPages(void const* p, size_t bytes) {
    uintptr_t const page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // mincore takes only page-aligned addresses, so the range grows outwards to whole pages; the
    // mask relies on the page size being a power of two. With 4096-byte pages, 65536 bytes at
    // 0x1010 become 0x1000 to 0x12000, 17 pages.
    uintptr_t const begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    uintptr_t const end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) {
        return SIZE_MAX;
    }
    size_t n = 0;
    for (unsigned char c : in) {
        // Only the lowest bit of each entry tells whether the page is resident; the others are
        // reserved.
        n += c & 1u;
    }
    return n;
}

}  // namespace

// After a flood the heap holds many freed blocks whose pages were all written. Builders made
// then and kept in the pool must not take those over: one that only ever wrote a HEARTBEAT
// holds the page or two it wrote, not the 64 KiB of a dirty block.
TEST(SubMessage, HoldsOnlyThePagesItWrote) {
    constexpr int BUILDERS = 8;
    std::vector<std::unique_ptr<uint8_t[]>> dirty;
    std::vector<std::unique_ptr<uint8_t[]>> fences;  // keep the freed blocks apart
    for (int i = 0; i < BUILDERS; ++i) {
        dirty.emplace_back(new uint8_t[SubMessage::BUFFER_SIZE]);
        // Writing every byte makes all pages of the block resident; allocating alone would not.
        std::memset(dirty.back().get(), 0xA5, SubMessage::BUFFER_SIZE);
        fences.emplace_back(new uint8_t[64]);
    }
    // Must happen before the first builder is made, so that the allocator has the written blocks
    // at hand to give out again.
    dirty.clear();

    // Keeps all builders alive together, so each needs memory of its own and cannot take over that
    // of the one before.
    std::vector<std::unique_ptr<SubMessage>> builders;
    size_t resident = 0;
    for (int i = 0; i < BUILDERS; ++i) {
        builders.emplace_back(new SubMessage());
        SubMessage& m = *builders.back();
        m.init(HEARTBEAT, TRANSPORT_PRIORITY_LOW);
        ids(m);
        SequenceNumber_t const first{0, 1};
        SequenceNumber_t const last{0, 9};
        uint32_t const count = 1;
        ASSERT_TRUE(m.addElement(ELEMENT_SEQUENCE_NUMBER, &first, 8));
        ASSERT_TRUE(m.addElement(ELEMENT_SEQUENCE_NUMBER, &last, 8));
        ASSERT_TRUE(m.addElement(ELEMENT_COUNT, &count, 4));
        m.finalize();
        // Looks at the whole buffer and not just the length in use, since pages behind the
        // HEARTBEAT are the ones that should not be there.
        resident += residentPages(m.getData(), SubMessage::BUFFER_SIZE);
    }
    // A 32-byte HEARTBEAT touches one page, or two if it crosses a boundary. With 4 KiB pages,
    // eight builders on written 64 KiB blocks would hold at least 128 pages against the 16
    // allowed.
    EXPECT_LE(resident, size_t{2} * BUILDERS);
}
