// The model of names at the edge of what tessgen accepts (tests/generated/models/Names.xml):
// names like macros and library calls in another letter case, like the types of std, like the
// locals, parameters and helpers of the generated pack code, and a member m_idx beside a member
// id. Its code compiles with the others at build time; here its topics are packed and read back.
#include "Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace generated_names_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Topic>
Bytes packedOf(const Topic& value) {
    Bytes bytes(value.lenPacked());
    EXPECT_EQ(bytes.size(), value.pack(bytes.data(), static_cast<unsigned>(bytes.size())));
    return bytes;
}

template <class Topic>
bool readsBack(const Bytes& bytes, const Topic& value) {
    Topic read;
    return read.unpack(bytes.data(), static_cast<unsigned>(bytes.size())) && read == value &&
           value == read;
}

Names::Sample sample() {
    Names::Sample s;
    s.m_id = 7;
    s.m_m_idx = -8;
    s.m_pos = 9;
    s.m_lenbuf = "lenbuf";
    s.m_key_only = Names::Errno::EOF_;
    s.m_value = {1, 2, 3};
    s.m_from_buf = {{1, 10}, {2, 20}};
    s.m_to_buf = {4, 5, 6};
    s.m_flags.set(true).Eof(true);
    s.m_copy.m_obj = 11;
    s.m_copy.m_tmp = 12;
    s.m_copy.m_ret = 13;
    s.m_Null = 14;
    s.m_eof = -15;
    s.m__value = 1.5f;
    s.m_size = 16;
    s.m_data = "data";
    s.m_m_key = true;
    s.m_other = 2.5;
    s.m_error = 'e';
    s.m_object = L'o';
    return s;
}

TEST(GeneratedNames, ATopicOfBorderlineNamesReadsBack) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        Names::Sample s = sample();
        if (variant == 1) {
            s.m_choice.image(3.25);
        } else if (variant == 2) {
            s.m_choice.other(Names::Errno::value);
        }
        // Variant 0 leaves the union unset, its discriminator moved without a case.
        if (variant == 0) {
            s.m_choice._d() = 4;
        }
        const Bytes bytes = packedOf(s);
        EXPECT_TRUE(readsBack(bytes, s));
        Names::Sample read;
        ASSERT_TRUE(read.unpack(bytes.data(), static_cast<unsigned>(bytes.size())));
        EXPECT_TRUE(read.keyHash() == s.keyHash());
    }
}

// The fixed topic reads the other byte order through a helper of its own: its members are
// named like that helper's locals.
TEST(GeneratedNames, AFixedTopicOfBorderlineNamesReadsBothByteOrders) {
    Names::Fixed f;
    f.m_topic = 0x01020304;
    f.m_ptrSrc = 0x0102030405060708;
    f.m_in_from_buf = 1.25;
    f.m_cdrHEADER = 0x5A;
    f.m_in_lenbuf = 0x0102;
    f.m_ptrDist = 0xA1B2C3D4;
    const Bytes little = packedOf(f);
    ASSERT_EQ(4u + 32u, little.size());
    EXPECT_TRUE(readsBack(little, f));

    // The same data big-endian: each item turned around where it lies, the header saying so.
    Bytes big = little;
    big[0] = 0x00;
    big[1] = 0x00;
    const std::pair<std::size_t, std::size_t> items[] = {{0, 4},  {8, 8},  {16, 8},
                                                         {24, 1}, {26, 2}, {28, 4}};
    for (const auto& item : items) {
        const auto first = big.begin() + static_cast<std::ptrdiff_t>(4 + item.first);
        std::reverse(first, first + static_cast<std::ptrdiff_t>(item.second));
    }
    EXPECT_TRUE(readsBack(big, f));
}

}  // namespace
}  // namespace generated_names_test
