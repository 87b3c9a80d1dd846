/*
 * Checks the packing functions of vexa_pack.h in two ways: against byte layouts and positions
 * written out by hand, and by round trips through templates that pick the right function name for
 * each kind of value. The functions share one convention: they take a buffer, a start position and
 * a length, and return the position after the value, or 0 if it does not fit; the compare forms
 * return a bool and move the position through a reference. The round trips pack a value, then
 * require the length, unpack, skip and compare forms to agree on the same end, and to refuse a
 * buffer one byte shorter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vexa_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Buffers are filled with this before packing, and hex() turns ".." into it, so one comparison of
// the whole buffer also proves which bytes were left alone. No expected layout spells out ee as a
// written byte, which keeps the two meanings apart.
constexpr uint8_t kUntouched = 0xEE;

// "04 00 61 .." -> bytes; ".." stands for a byte the packer must not write.
Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        // Items are split on whitespace and read as base 16, so "7f" gives 127. Text that is not a
        // number makes std::stoul throw and the test fail; an empty string gives an empty vector.
        out.push_back(item == ".." ? kUntouched
                                   : static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return out;
}

// Selects between the two families of functions in the templates below: Plain calls the unsuffixed
// names, Swapped the ones ending in CH.
enum class Order { Plain, Swapped };

// One layout check. The start position is fixed inside the lambda, while len is both the real size
// of the buffer and the limit passed to the packer.
struct PackCase {
    const char* name;
    std::function<unsigned(void* buf, unsigned len)> pack;
    unsigned len;
    const char* bytes;  // the whole buffer afterwards
    // The position after the value, counted from the start of the buffer, or 0 when the packer
    // must refuse.
    unsigned result;
};

// Layouts from first principles: count words, terminators, alignment gaps written as zeros,
// the byte order of the "CH" forms, and what a value that does not fit leaves behind.
TEST(VexaPackLayout, PackedBytesAreExact) {
    using namespace VEXA_PACK;
    const std::string abc = "abc";
    // A string's length word counts its terminator, so "abc" stores 4; a wide string's counts
    // bytes and has no terminator, so L"ab" stores 8. A refused value leaves even the gap alone:
    // "abc" at 1 would put its length at 4 and end at 12, past the 8 available, and all 8 bytes
    // stay untouched.
    const PackCase cases[] = {
        {"string at 0", [&](void* b, unsigned l) { return pack(abc, b, 0, l); }, 8,
         "04 00 00 00 61 62 63 00", 8},
        {"string CH at 0", [&](void* b, unsigned l) { return packCH(abc, b, 0, l); }, 8,
         "00 00 00 04 61 62 63 00", 8},
        {"string at 1 does not fit", [&](void* b, unsigned l) { return pack(abc, b, 1, l); }, 8,
         ".. .. .. .. .. .. .. ..", 0},
        {"empty string", [](void* b, unsigned l) { return pack(std::string(), b, 0, l); }, 6,
         "01 00 00 00 00 ..", 5},
        {"empty wide string", [](void* b, unsigned l) { return pack(std::wstring(), b, 0, l); }, 5,
         "00 00 00 00 ..", 4},
        {"wide string at 2", [](void* b, unsigned l) { return pack(std::wstring(L"ab"), b, 2, l); },
         16, ".. .. 00 00 08 00 00 00 61 00 00 00 62 00 00 00", 16},
        {"wide string CH",
         [](void* b, unsigned l) { return packCH(std::wstring(L"a\x0416"), b, 0, l); }, 12,
         "00 00 00 08 00 00 00 61 00 00 04 16", 12},
        {"wchar_t at 5", [](void* b, unsigned l) { return packPrimitive(L'\x0416', b, 5, l); }, 12,
         ".. .. .. .. .. 00 00 00 16 04 00 00", 12},
        {"wchar_t CH at 5", [](void* b, unsigned l) { return packPrimitiveCH(L'\x0416', b, 5, l); },
         12, ".. .. .. .. .. 00 00 00 00 00 04 16", 12},
        {"uint8_t is not aligned",
         [](void* b, unsigned l) { return packPrimitive(uint8_t(0x7F), b, 3, l); }, 5,
         ".. .. .. 7f ..", 4},
        {"uint16_t at 1",
         [](void* b, unsigned l) { return packPrimitive(uint16_t(0x0102), b, 1, l); }, 4,
         ".. 00 02 01", 4},
        {"uint32_t CH at 2",
         [](void* b, unsigned l) { return packPrimitiveCH(uint32_t(0x01020304), b, 2, l); }, 8,
         ".. .. 00 00 01 02 03 04", 8},
        {"double at 4", [](void* b, unsigned l) { return packPrimitive(1.0, b, 4, l); }, 16,
         ".. .. .. .. 00 00 00 00 00 00 00 00 00 00 f0 3f", 16},
        {"double does not fit", [](void* b, unsigned l) { return packPrimitive(1.0, b, 4, l); }, 15,
         ".. .. .. .. .. .. .. .. .. .. .. .. .. .. ..", 0},
        {"bool", [](void* b, unsigned l) { return packPrimitive(true, b, 1, l); }, 2, ".. 01", 2},
        {"bools",
         [](void* b, unsigned l) {
             // From 1 the count is aligned to 4 and fills bytes 4 to 7; the three elements take
             // one byte each and end at 11, so the twelfth byte stays untouched.
             return pack(std::vector<bool>{true, false, true}, b, 1, l);
         },
         12, ".. 00 00 00 03 00 00 00 01 00 01 ..", 11},
        {"bools CH",
         [](void* b, unsigned l) {
             return packCH(std::vector<bool>{false, true}, b, 0, l);
         },
         6, "00 00 00 02 00 01", 6},
        {"doubles: first element aligned to 8",
         [](void* b, unsigned l) { return pack(std::vector<double>{-2.0}, b, 0, l); }, 16,
         "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 c0", 16},
        {"int16_t CH sequence",
         [](void* b, unsigned l) {
             return packCH(std::vector<int16_t>{1, -2}, b, 0, l);
         },
         8, "00 00 00 02 00 01 ff fe", 8},
        {"empty sequence", [](void* b, unsigned l) { return pack(std::vector<double>{}, b, 2, l); },
         9, ".. .. 00 00 00 00 00 00 ..", 8},
        {"strings: each aligned on its own",
         [](void* b, unsigned l) {
             // "a" has its length at 4 and its text at 8 and 9; bytes 10 and 11 are a gap so that
             // the next length word starts at 12. Nothing is padded after the last string, hence
             // the end at 17.
             return pack(std::vector<std::string>{"a", ""}, b, 0, l);
         },
         17, "02 00 00 00 02 00 00 00 61 00 00 00 01 00 00 00 00", 17},
        {"wide strings CH",
         [](void* b, unsigned l) {
             // An empty wide string is just a zero length word, so the second string's length
             // follows directly at 8. Count, lengths and characters are all swapped.
             return packCH(std::vector<std::wstring>{L"", L"z"}, b, 0, l);
         },
         16, "00 00 00 02 00 00 00 00 00 00 00 04 00 00 00 7a", 16},
        {"array has no count",
         [](void* b, unsigned l) {
             return pack(std::array<int16_t, 3>{1, 2, 3}, b, 1, l);
         },
         8, ".. 00 01 00 02 00 03 00", 8},
        {"two-dimensional array CH",
         [](void* b, unsigned l) {
             // The rows follow each other without gap or count, and each uint16_t is swapped on
             // its own rather than the block as a whole.
             return packCH(std::array<std::array<uint16_t, 2>, 2>{{{1, 2}, {3, 4}}}, b, 0, l);
         },
         8, "00 01 00 02 00 03 00 04", 8},
        {"enumeration as its underlying integer",
         [](void* b, unsigned l) {
             // The int32_t base sets both size and alignment: from 1 the value moves to 4 and ends
             // at 8.
             enum class Color : int32_t { Red = 1, Blue = 0x0A0B };
             return packPrimitive(Color::Blue, b, 1, l);
         },
         8, ".. 00 00 00 0b 0a 00 00", 8},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector has exactly c.len bytes, so a write beyond the limit would be out of bounds
        // instead of landing in spare room.
        Bytes buf(c.len, kUntouched);
        EXPECT_EQ(c.pack(buf.data(), c.len), c.result);
        EXPECT_EQ(buf, hex(c.bytes));
    }
}

// Packing the header returns the room left after it, not a position. Positions for the data are
// then counted from the byte after the header, so the data pointer and the remaining length have
// to be used together.
TEST(VexaPackLayout, HeaderAndAlignmentCountFromTheFirstDataByte) {
    using namespace VEXA_PACK;
    Bytes buf(64, kUntouched);
    // 64 bytes less the 4 of the header; this becomes the limit for everything packed through
    // data.
    const unsigned lenbuf = pack(ex_CDR_HEADER_LE, buf.data(), 64);
    ASSERT_EQ(lenbuf, 60u);
    uint8_t* data = buf.data() + 4;
    // One byte, then a double: it lands at data offset 8, absolute offset 12.
    unsigned pos = packPrimitive(uint8_t(9), data, 0, lenbuf);
    pos = packPrimitive(2.5, data, pos, lenbuf);
    EXPECT_EQ(pos, 16u);
    // 4 header bytes, then the 9, seven zeros of gap and the 8 bytes of 2.5: the data ends at 16,
    // which is 20 in the whole buffer.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 20),
              hex("00 01 00 00 09 00 00 00 00 00 00 00 00 00 00 00 00 00 04 40"));

    CDR_HEADER header{};
    ASSERT_EQ(unpack(header, buf.data(), 64), 60u);
    EXPECT_EQ(header.Encapsulation, EnEncapsulation::CDR_LE);
    uint8_t small = 0;
    double d = 0;
    pos = unpackPrimitive(small, data, 0, lenbuf);
    pos = unpackPrimitive(d, data, pos, lenbuf);
    EXPECT_EQ(pos, 16u);
    EXPECT_EQ(small, 9);
    EXPECT_EQ(d, 2.5);

    // Starts as the other byte order, so finding CDR_LE afterwards proves that the call stored it.
    EnEncapsulation id = CDR_BE;
    // Two bytes are enough for the identifier, yet the result is 4, the size of the whole header.
    // With one byte both directions return 0.
    EXPECT_EQ(unpuckEncapsulationSchemeIdentifier(id, buf.data(), 2), 4u);
    EXPECT_EQ(id, CDR_LE);
    EXPECT_EQ(puckEncapsulationSchemeIdentifier(buf.data(), 2), 4u);
    EXPECT_EQ(puckEncapsulationSchemeIdentifier(buf.data(), 1), 0u);
    EXPECT_EQ(unpuckEncapsulationSchemeIdentifier(id, buf.data(), 1), 0u);
}

// A limit of 3 must be refused with nothing written. The call with 100 describes more room than
// the 4-byte buffer has, so it depends on packing writing no more than the header itself.
TEST(VexaPackLayout, HeaderNeedsFourBytes) {
    using namespace VEXA_PACK;
    Bytes buf(4, kUntouched);
    EXPECT_EQ(pack(ex_CDR_HEADER_LE, buf.data(), 3), 0u);
    EXPECT_EQ(buf, hex(".. .. .. .."));
    EXPECT_EQ(pack(ex_CDR_HEADER_LE, buf.data(), 100), 96u);
    // The options are preset to 7 so that a refused unpack can be seen to leave the caller's
    // header as it was.
    CDR_HEADER header{CDR_LE, {7, 7}};
    EXPECT_EQ(unpack(header, buf.data(), 3), 0u);
    EXPECT_EQ(header.Options[0], 7);
}

// A computed position beside the expected one. The calls run while the table is being built, so a
// row holds plain numbers and the name is what identifies a failure.
struct PositionCase {
    const char* name;
    unsigned got;
    unsigned want;
};

TEST(VexaPackLayout, PositionArithmetic) {
    using namespace VEXA_PACK;
    // Holds a count of 2 in host order and no element data. The rows using it pass limits of 23
    // and 24, beyond its 8 bytes, which relies on the count word alone being read.
    Bytes two(8, 0);
    uint32_t count = 2;
    std::memcpy(two.data(), &count, 4);
    // The same count with its high byte first, for the big-endian rows.
    Bytes twoBE = hex("00 00 00 02");
    twoBE.resize(32, 0);
    // The len forms compute an end without a limit, while the next forms with a limit return 0
    // once the end passes it. For example, nextPrimitive<8>(1, 16) aligns 1 to 8 and ends at 16,
    // but with 15 it gives 0. lenPackedVct(1, 8, 2) puts the count at 4 to 8 and two elements from
    // 8 to 24. In lenPacked(5, 8, 2) the last argument is a total in bytes: 5 aligns to 8 and the
    // end is 10.
    const PositionCase cases[] = {
        {"lenPacked size 1 ignores alignment", lenPacked(3, 8, 1), 4},
        {"lenPacked aligns", lenPacked(5, 8, 2), 10},
        {"lenPacked alignment 1", lenPacked(3, 1, 4), 7},
        {"lenPackedPrim", lenPackedPrim(3, 8), 16},
        {"lenPackedPrim size 1", lenPackedPrim(3, 1), 4},
        {"lenPackedVct", lenPackedVct(1, 8, 2), 24},
        {"lenPackedVct empty ends after the count", lenPackedVct(0, 8, 0), 4},
        {"lenPackedVct empty bytes", lenPackedVct(0, 1, 0), 4},
        {"lenPacked string", lenPacked(std::string("abc"), 1), 12},
        {"lenPacked wide string", lenPacked(std::wstring(L"ab"), 1), 16},
        {"lenPacked strings", lenPacked(std::vector<std::string>{"a", ""}, 0), 17},
        {"lenPacked wide strings", lenPacked(std::vector<std::wstring>{L"", L"z"}, 0), 16},
        {"nextPrimitivePr", nextPrimitivePr(8, 1), 16},
        {"nextARR_Pr", nextARR_Pr(4, 3, 1), 16},
        {"nextPrimitive<8>", nextPrimitive<8>(1, 16), 16},
        {"nextPrimitive<8> past the end", nextPrimitive<8>(1, 15), 0},
        {"nextPrimitive<1>", nextPrimitive<1>(3, 4), 4},
        {"nextPrimitive<1> past the end", nextPrimitive<1>(4, 4), 0},
        {"nextARR", nextARR<4, 3>(1, 16), 16},
        {"nextARR past the end", nextARR<4, 3>(1, 15), 0},
        {"nextPrimitiveVCT_Pr", nextPrimitiveVCT_Pr(8, two.data(), 0, 24, CDR_LE), 24},
        {"nextPrimitiveVCT_Pr past the end", nextPrimitiveVCT_Pr(8, two.data(), 0, 23, CDR_LE), 0},
        {"nextPrimitiveVCT_Pr big-endian count",
         nextPrimitiveVCT_Pr(2, twoBE.data(), 0, 32, CDR_BE), 8},
        {"nextPrimitiveVCTCH<8>", nextPrimitiveVCTCH<8>(twoBE.data(), 0, 32), 24},
    };
    for (const PositionCase& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

// The length of a sequence of primitives is exactly what pack writes, for every element size
// and start offset; an empty one ends after its count word, with no gap for an element.
template <class T>
void expectSequenceLengths(unsigned start) {
    // Zero covers the missing gap after the count, one the gap before the first element, and three
    // the element size itself. For doubles at 1 with three elements, the count ends at 8 and the
    // data at 32.
    for (unsigned count : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message()
                     << sizeof(T) << "-byte elements, " << count << " at " << start);
        // Value-initialized elements are enough, since the length depends on their size and
        // number, not on what they hold.
        const std::vector<T> v(count);
        Bytes buf(128, kUntouched);
        const unsigned end = VEXA_PACK::pack(v, buf.data(), start, 128);
        ASSERT_NE(0u, end);
        EXPECT_EQ(end, VEXA_PACK::lenPackedVct(start, sizeof(T), count));
    }
}

TEST(VexaPackLayout, SequenceLengthIsWhatPackWrites) {
    // Sixteen starts cover each remainder for the largest alignment used here, that of long
    // double. The longest result, three of them from 15, ends at 80 and fits the 128 bytes.
    for (unsigned start = 0; start < 16; ++start) {
        expectSequenceLengths<uint8_t>(start);
        expectSequenceLengths<int16_t>(start);
        expectSequenceLengths<float>(start);
        expectSequenceLengths<double>(start);
        expectSequenceLengths<long double>(start);
    }
}

TEST(VexaPackLayout, ChangeEndianReversesInPlace) {
    // Odd lengths keep their middle byte, and lengths of 0 and 1 must leave the data unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"01", "01"},
        {"01 02", "02 01"},
        {"01 02 03", "03 02 01"},
        {"01 02 03 04 05 06 07 08", "08 07 06 05 04 03 02 01"}};
    for (const auto& c : cases) {
        Bytes b = hex(c.first);
        VEXA_PACK::changeENDIAN(b.data(), static_cast<unsigned>(b.size()));
        EXPECT_EQ(b, hex(c.second)) << c.first;
    }
    uint32_t v = 0x01020304;
    // The overload for a value takes the size from its type and swaps the variable itself.
    VEXA_PACK::changeENDIAN(v);
    EXPECT_EQ(v, 0x04030201u);
}

TEST(VexaPackLayout, WideTextKeepsTheLow16Bits) {
    using VEXA_PACK::myUTF32_To_WSTRING;
    using VEXA_PACK::myWSTRING_To_UTF32;
    // The last character is above 16 bits and is cut to its low half: 0x1F600 becomes 0xF600. The
    // literal counts as one character only where wchar_t has 32 bits, which the three-element
    // results need.
    const std::wstring text = L"A\x0416\U0001F600";
    EXPECT_EQ(myWSTRING_To_UTF32(text, false), (std::u32string{0x41, 0x0416, 0xF600}));
    // The cut comes before the swap: 0xF600 reversed over four bytes is 0x00F60000.
    EXPECT_EQ(myWSTRING_To_UTF32(text, true), (std::u32string{0x41000000, 0x16040000, 0x00F60000}));
    // The lost high bits cannot come back, so the way back is compared with the shortened text and
    // not with the original one.
    const std::wstring bmp = L"A\x0416\xF600";
    EXPECT_EQ(myUTF32_To_WSTRING(myWSTRING_To_UTF32(text, false), false), bmp);
    EXPECT_EQ(myUTF32_To_WSTRING(myWSTRING_To_UTF32(text, true), true), bmp);
}

// ---- Round trips of every runtime type, in both byte orders and at every start offset ----

template <class T>
struct IsVector : std::false_type {};
// Element exists in this specialization alone, so code that names it has to sit behind an if
// constexpr on IsVector.
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
// Finds the innermost element type of nested arrays, which decides alignment and swapping. A type
// that is not an array is its own scalar.
template <class T>
struct ArrayScalar {
    using type = T;
};
// Inheriting peels one level at a time: array<array<int32_t, 3>, 2> goes to array<int32_t, 3> and
// then to int32_t.
template <class T, std::size_t N>
struct ArrayScalar<std::array<T, N>> : ArrayScalar<T> {};

// Enumerations count as scalars along with bool, wchar_t and long double, since they are packed as
// their underlying integer.
template <class T>
constexpr bool isScalar() {
    return std::is_arithmetic<T>::value || std::is_enum<T>::value;
}
template <class T>
constexpr bool isScalarVector() {
    // Must be if constexpr: with a plain if, the Element lookup would be compiled for other types
    // too and fail.
    if constexpr (IsVector<T>::value) {
        return isScalar<typename IsVector<T>::Element>();
    }
    return false;
}
template <class T>
constexpr bool isText() {
    return std::is_same<T, std::string>::value || std::is_same<T, std::wstring>::value;
}
template <class T>
constexpr bool isTextVector() {
    if constexpr (IsVector<T>::value) {
        return isText<typename IsVector<T>::Element>();
    }
    return false;
}

// The names generated code calls for each kind of value.
template <class T>
unsigned packAs(const T& v, void* b, unsigned p, unsigned l, Order o) {
    using namespace VEXA_PACK;
    // Scalars go through the Primitive names; text, sequences and arrays share pack and packCH.
    if constexpr (isScalar<T>()) {
        return o == Order::Plain ? packPrimitive(v, b, p, l) : packPrimitiveCH(v, b, p, l);
    } else {
        return o == Order::Plain ? pack(v, b, p, l) : packCH(v, b, p, l);
    }
}

template <class T>
unsigned unpackAs(T& v, const void* b, unsigned p, unsigned l, Order o) {
    using namespace VEXA_PACK;
    // Sequences of scalars are written by pack but read by unpackPrimitive, so this condition is
    // wider than the one in packAs.
    if constexpr (isScalar<T>() || isScalarVector<T>()) {
        return o == Order::Plain ? unpackPrimitive(v, b, p, l) : unpackPrimitiveCH(v, b, p, l);
    } else {
        return o == Order::Plain ? unpack(v, b, p, l) : unpackCH(v, b, p, l);
    }
}

// Every skip form that serves the type, each expected to land where unpack landed.
template <class T>
std::vector<unsigned> skipAs(const T& v, const void* b, unsigned p, unsigned l, Order o) {
    using namespace VEXA_PACK;
    const bool plain = o == Order::Plain;
    if constexpr (isScalar<T>()) {
        // The first form works from the size alone and ignores the buffer, and so serves both byte
        // orders; the second picks its overload from the value's type.
        return {nextPrimitive<sizeof(T)>(p, l),
                plain ? nextPrimitive(v, b, p, l) : nextPrimitiveCH(v, b, p, l)};
    } else if constexpr (isText<T>()) {
        // A string's end depends on the length word in the buffer, so each of these forms has a CH
        // variant that reads the word swapped.
        return {plain ? nextSTR(b, p, l) : nextSTRCH(b, p, l),
                plain ? next(v, b, p, l) : nextCH(v, b, p, l),
                plain ? nextPrimitive(v, b, p, l) : nextPrimitiveCH(v, b, p, l)};
    } else if constexpr (isTextVector<T>()) {
        return {plain ? nextVCTSTR(b, p, l) : nextVCTSTRCH(b, p, l),
                plain ? next(v, b, p, l) : nextCH(v, b, p, l)};
    } else if constexpr (isScalarVector<T>()) {
        constexpr unsigned size = sizeof(typename IsVector<T>::Element);
        return {plain ? nextPrimitiveVCT<size>(b, p, l) : nextPrimitiveVCTCH<size>(b, p, l)};
    } else {
        using S = typename ArrayScalar<T>::type;
        // An array's size is fixed by its type, so no buffer is read. The quotient counts scalars
        // over all dimensions: 24 / 4 = 6 for a 2 by 3 array of int32_t.
        return {nextARR<sizeof(S), sizeof(T) / sizeof(S)>(p, l)};
    }
}

// The length forms generated length code uses; 0 when none serves the value.
template <class T>
unsigned lengthOf(const T& v, unsigned p) {
    using namespace VEXA_PACK;
    // There is no Order parameter, because swapping bytes does not change where anything lies.
    if constexpr (isScalar<T>()) {
        return lenPackedPrim(p, sizeof(T));
    } else if constexpr (isText<T>() || isTextVector<T>()) {
        return lenPacked(v, p);
    } else if constexpr (isScalarVector<T>()) {
        // v[0] inside sizeof is not evaluated, so an empty sequence is fine. As v is const, a
        // vector<bool> yields a plain bool here, one byte, and not a proxy object.
        return lenPackedVct(p, sizeof(v[0]), static_cast<unsigned>(v.size()));
    } else {
        using S = typename ArrayScalar<T>::type;
        // Aligned by the scalar's size, with the size of the whole array as the number of bytes.
        return lenPacked(p, sizeof(S), sizeof(T));
    }
}

// Unlike the other wrappers this one returns whether the value matches and moves p itself, so
// callers need to set p again before each call.
template <class T>
bool compareAs(const T& v, const void* b, unsigned& p, unsigned l, Order o) {
    using namespace VEXA_PACK;
    const bool plain = o == Order::Plain;
    if constexpr (isScalar<T>()) {
        return plain ? comparePrimitive(v, b, p, l) : comparePrimitiveCH(v, b, p, l);
    } else if constexpr (isText<T>()) {
        return plain ? compare(v, b, p, l) : compareCH(v, b, p, l);
    } else {
        using S = typename ArrayScalar<T>::type;
        // Nested arrays are compared as one run of n scalars.
        constexpr std::size_t n = sizeof(T) / sizeof(S);
        return plain ? compareArr<S, n>(v.data(), b, p, l) : compareArrCH<S, n>(v.data(), b, p, l);
    }
}

// Sequences are left out: compareAs has no branch for them, and expectRoundTrip uses this to avoid
// instantiating it.
template <class T>
constexpr bool hasCompare() {
    return isScalar<T>() || isText<T>() || IsArray<T>::value;
}

// Runs one value through the wrappers above in both byte orders. The value must equal itself, so a
// NaN would fail, and its packed form has to fit in 512 bytes from any start used.
template <class T>
void expectRoundTrip(const T& value) {
    for (Order order : {Order::Plain, Order::Swapped}) {
        // Eight starts give each possible gap for types of up to 8 bytes.
        for (unsigned start = 0; start < 8; ++start) {
            SCOPED_TRACE(testing::Message()
                         << (order == Order::Plain ? "plain" : "CH") << " at " << start);
            Bytes buf(512, kUntouched);
            const unsigned end = packAs(value, buf.data(), start, 512, order);
            ASSERT_NE(end, 0u);
            if (const unsigned expected = lengthOf(value, start)) {
                EXPECT_EQ(end, expected) << "length function disagrees with pack";
            }

            T out{};
            // From here on the limit is end and not 512, so an exact fit has to be accepted.
            EXPECT_EQ(unpackAs(out, buf.data(), start, end, order), end);
            EXPECT_TRUE(out == value);
            for (unsigned skipped : skipAs(value, buf.data(), start, end, order)) {
                EXPECT_EQ(skipped, end);
            }
            if constexpr (hasCompare<T>()) {
                unsigned pos = start;
                EXPECT_TRUE(compareAs(value, buf.data(), pos, end, order));
                EXPECT_EQ(pos, end);
            }

            // One byte short: refused by every form.
            T keep{};
            EXPECT_EQ(unpackAs(keep, buf.data(), start, end - 1, order), 0u);
            for (unsigned skipped : skipAs(value, buf.data(), start, end - 1, order)) {
                EXPECT_EQ(skipped, 0u);
            }
            if constexpr (hasCompare<T>()) {
                // compareAs may move the position, so it starts again from the beginning of the
                // value.
                unsigned pos = start;
                EXPECT_FALSE(compareAs(value, buf.data(), pos, end - 1, order));
            }
            Bytes short_buf(512, kUntouched);
            // The packer gets the same treatment: the limit is one byte below what the value was
            // just seen to need.
            EXPECT_EQ(packAs(value, short_buf.data(), start, end - 1, order), 0u);
        }
    }
}

// B is above 127, so a signed reading of the single byte would change it.
enum class Small : uint8_t { A = 1, B = 200 };
// An unscoped enumeration of 8 bytes whose bytes all differ, so a wrong swap or a lost half
// changes the value.
enum Wide64 : int64_t { Far = -0x0102030405060708LL };

TEST(VexaPackRoundTrip, Primitives) {
    expectRoundTrip(uint8_t(0xA5));
    expectRoundTrip(char('z'));
    expectRoundTrip(true);
    expectRoundTrip(false);
    expectRoundTrip(int16_t(-12345));
    expectRoundTrip(uint16_t(0xBEEF));
    expectRoundTrip(int32_t(-0x12345678));
    expectRoundTrip(uint32_t(0xDEADBEEF));
    expectRoundTrip(int64_t(-0x0123456789ABCDEFLL));
    expectRoundTrip(uint64_t(0xFEDCBA9876543210ULL));
    expectRoundTrip(3.25f);
    expectRoundTrip(-1.0e300);
    expectRoundTrip(1.5L);
    expectRoundTrip(L'\x0416');
    // Needs more than 16 bits and must come back whole: packing a wchar_t does not shorten it as
    // the UTF-32 conversions tested above do.
    expectRoundTrip(wchar_t(0x1F600));
    expectRoundTrip(Small::B);
    expectRoundTrip(Far);
}

TEST(VexaPackRoundTrip, Strings) {
    expectRoundTrip(std::string());
    expectRoundTrip(std::string("abc"));
    expectRoundTrip(std::string(100, 'x'));
    // The explicit length keeps the zero in the middle. It survives because reading follows the
    // length word and does not stop at the first zero.
    expectRoundTrip(std::string("a\0b", 3));
    expectRoundTrip(std::string("Ошибка"));
    expectRoundTrip(std::wstring());
    expectRoundTrip(std::wstring(L"ab"));
    expectRoundTrip(std::wstring(L"Ошибка \U0001F600"));
}

TEST(VexaPackRoundTrip, Sequences) {
    expectRoundTrip(std::vector<std::string>{});
    // With terminators the first three take 1, 2 and 6 bytes, leaving gaps of 3, 2 and 2 before
    // the next length word.
    expectRoundTrip(std::vector<std::string>{"", "x", "hello", std::string(33, 'q')});
    expectRoundTrip(std::vector<std::wstring>{});
    expectRoundTrip(std::vector<std::wstring>{L"", L"Ж", L"abc"});
    expectRoundTrip(std::vector<int32_t>{});
    expectRoundTrip(std::vector<int32_t>{1, -2, 3});
    expectRoundTrip(std::vector<double>{});
    expectRoundTrip(std::vector<double>{1.5, -2.0, 1e-300});
    expectRoundTrip(std::vector<int16_t>{7});
    expectRoundTrip(std::vector<uint8_t>{1, 2, 3, 4, 5});
    expectRoundTrip(std::vector<long double>{});
    expectRoundTrip(std::vector<long double>{2.5L});
    expectRoundTrip(std::vector<bool>{});
    // vector<bool> does not store an array of bool, so it cannot be copied as a block like the
    // other sequences.
    expectRoundTrip(std::vector<bool>{true, false, true, true});
    expectRoundTrip(std::vector<wchar_t>{L'a', L'\x0416'});
    expectRoundTrip(std::vector<Small>{Small::A, Small::B});
    expectRoundTrip(std::vector<Wide64>{Far});
}

// A reader unpacks each sample over the last one's object: a byte sequence read from the buffer
// at once (no zero-fill before the copy) must hold the new sample's bytes alone whatever the
// vector held before, longer, shorter or nothing; a count that runs past the buffer leaves it
// as it was.
template <class T>
void expectBytesOverWhatWasHeld() {
    std::vector<T> sent(1000);
    for (size_t i = 0; i < sent.size(); ++i) {
        // 11 has no common factor with 256, so the bytes repeat only after 256 elements; a shifted
        // or partial copy gives a different sequence.
        sent[i] = static_cast<T>(i * 11 + 1);
    }
    std::vector<unsigned char> buf(1100, 0xCC);
    // Starting at 1 puts the count at 4 to 8 and the first byte at 8, so the end is 1008 of the
    // 1100.
    unsigned const end = VEXA_PACK::pack(sent, buf.data(), 1, static_cast<unsigned>(buf.size()));
    ASSERT_EQ(end, 4u + 4u + 1000u);  // the count aligned to 4
    struct Held {
        const char* name;
        size_t length;
    } const held[] = {{"nothing", 0}, {"shorter", 10}, {"as long", 1000}, {"longer", 5000}};
    // 0x7E fills whatever the vector held, so leftovers show up. The vector comparison includes
    // the size: one of 5000 has to shrink to 1000 and an empty one has to grow.
    for (Held const& h : held) {
        SCOPED_TRACE(h.name);
        std::vector<T> v(h.length, static_cast<T>(0x7E));
        EXPECT_EQ(VEXA_PACK::unpackPrimitive(v, buf.data(), 1, end), end);
        EXPECT_EQ(v, sent);
        // Taken after the successful read, so it holds the sample. With the limit at end - 1 the
        // count of 1000 reaches one byte too far, and the read must return 0 without clearing or
        // resizing the vector.
        std::vector<T> const before = v;
        EXPECT_EQ(VEXA_PACK::unpackPrimitive(v, buf.data(), 1, end - 1), 0u);
        EXPECT_EQ(v, before);
    }
}

TEST(VexaPackRoundTrip, ByteSequencesUnpackOverWhatTheyHeld) {
    // These three are distinct types in C++, even where char is signed or unsigned like one of the
    // others, so each instantiates the template separately.
    expectBytesOverWhatWasHeld<uint8_t>();
    expectBytesOverWhatWasHeld<int8_t>();
    expectBytesOverWhatWasHeld<char>();
}

TEST(VexaPackRoundTrip, Arrays) {
    expectRoundTrip(std::array<int16_t, 3>{1, -2, 3});
    expectRoundTrip(std::array<double, 2>{0.5, -0.25});
    // Six int32_t in a row, with a single alignment in front of the first.
    expectRoundTrip(std::array<std::array<int32_t, 3>, 2>{{{1, 2, 3}, {4, 5, 6}}});
    expectRoundTrip(std::array<bool, 3>{true, false, true});
    expectRoundTrip(std::array<wchar_t, 2>{L'x', L'\x0416'});
    // Single bytes need no alignment, so from 3 this array ends at 8.
    expectRoundTrip(std::array<uint8_t, 5>{9, 8, 7, 6, 5});
}

TEST(VexaPackRoundTrip, SwappedPrimitivesAreReversedBytes) {
    // The CH forms store exactly the reversed host bytes, at the same place.
    auto check = [](auto value) {
        Bytes plain(32, 0), swapped(32, 0);
        const unsigned a = VEXA_PACK::packPrimitive(value, plain.data(), 3, 32);
        const unsigned b = VEXA_PACK::packPrimitiveCH(value, swapped.data(), 3, 32);
        ASSERT_EQ(a, b);
        // The value occupies the last sizeof(value) bytes before the end. Starting from 3, a
        // uint16_t lies at 4 to 6; reversing from there leaves the gap in place, and that has to
        // match as well.
        const unsigned at = a - sizeof(value);
        std::reverse(plain.begin() + at, plain.begin() + a);
        EXPECT_EQ(plain, swapped);
    };
    check(uint16_t(0x0102));
    check(int32_t(0x01020304));
    check(uint64_t(0x0102030405060708ULL));
    check(2.0f);
    check(-3.5);
    check(L'\x0416');
}

TEST(VexaPackCompare, DetectsEveryDifference) {
    using namespace VEXA_PACK;
    Bytes buf(64, 0);
    const unsigned end = pack(std::string("abc"), buf.data(), 0, 64);
    // The second number is the position after the call. A different length stops the comparison
    // behind the length word at 4; with equal lengths the text is read and the position moves to
    // the end even when it differs, as for "abd".
    const std::pair<std::string, unsigned> strings[] = {
        {"abc", end}, {"abd", end}, {"ab", 4}, {"abcd", 4}, {"", 4}};
    for (const auto& c : strings) {
        unsigned pos = 0;
        EXPECT_EQ(compare(c.first, buf.data(), pos, end), c.first == "abc") << c.first;
        EXPECT_EQ(pos, c.second) << c.first;
    }

    const unsigned wend = packCH(std::wstring(L"Жx"), buf.data(), 0, 64);
    // The last one has the right length, but its characters are in the other order and 0x1604 is
    // 0x0416 with its two bytes exchanged, so a comparison that mixes up byte order is caught.
    const std::wstring wides[] = {L"Жx", L"Жy", L"Ж", L"x\x1604"};
    for (const std::wstring& w : wides) {
        unsigned pos = 0;
        EXPECT_EQ(compareCH(w, buf.data(), pos, wend), w == L"Жx");
    }

    const std::array<int32_t, 3> arr{1, 2, 3};
    // From 1 the array is aligned to 4 and ends at 16.
    const unsigned aend = pack(arr, buf.data(), 1, 64);
    std::array<int32_t, 3> other = arr;
    other[2] = 4;
    unsigned pos = 1;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((compareArr<int32_t, 3>(arr.data(), buf.data(), pos, aend)));
    pos = 1;
    EXPECT_FALSE((compareArr<int32_t, 3>(other.data(), buf.data(), pos, aend)));
    // The difference is in the last element, and the position still ends behind the whole array,
    // so it says nothing about whether the values matched.
    EXPECT_EQ(pos, aend);
    pos = 1;
    // Reads just the first element, which is 1: the position is aligned from 1 to 4 and moves on
    // to 8 although the result is false.
    EXPECT_FALSE(comparePrimitive(int32_t(2), buf.data(), pos, aend));
    EXPECT_EQ(pos, 8u);
}

}  // namespace
