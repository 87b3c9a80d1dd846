// The pack-code generator on hand-built type models: the names it gives callees, the layout
// it works out for fixed-size data, and which helpers it writes where. What the generated code
// does at run time is checked in tests/generated.

#include "TypeModelBuilder.h"

#include "precompiler/packgen/BuildePack.h"

#include "ZetException.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class PackGeneratorTest : public ::testing::Test {
protected:
    PackGeneratorTest() {
        // Static and called before a generator exists: the generators of one test belong to one
        // run, in which a later one knows the helpers an earlier one has written.
        NLX::BuildePack::startRun();
        // The tests use these two text types without declaring them, so they get their set() call
        // here.
        m_b.find("String8")->set();
        m_b.find("String32")->set();
    }

    // A generator of the module, writing into the two texts.
    NLX::BuildePack generator(const std::string& module) {
        // Generators made in one test share the two streams, so text adds up until a test empties
        // them. The suffix table is where the endings in the expected names come from: nothing for
        // CDR_LE and "CH" for CDR_BE, as in pack beside unpackCH and nextCH.
        return NLX::BuildePack{&m_header,
                               &m_source,
                               module,
                               false,
                               VEXA_PACK::CDR_LE,
                               nullptr,
                               {{VEXA_PACK::CDR_LE, ""}, {VEXA_PACK::CDR_BE, "CH"}},
                               {VEXA_PACK::CDR_LE, VEXA_PACK::CDR_BE},
                               nullptr};
    }

    // Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
    // "aaa".
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    TypeModelBuilder m_b;
    std::ostringstream m_header;
    std::ostringstream m_source;
};

TEST_F(PackGeneratorTest, CalleeNamesFollowAliasesToTheEndAndHelpersToWhereTheyWereWritten) {
    m_b.enumeration("M", "E", INT_16_TYPE).set();
    m_b.alias("M", "EA", "M::E").set();
    m_b.alias("M", "EAA", "M::EA").set();
    m_b.alias("M", "I", "Int32").set();
    m_b.alias("M", "II", "M::I").set();
    m_b.bitSet("M", "B9", 9);
    m_b.sequence("M", "Ints", "Int32").set();
    m_b.sequence("M", "Shorts", "Int16").set();
    m_b.sequence("M", "Huges", "Float128").set();
    m_b.sequence("M", "Bits", "M::B9").set();
    m_b.sequence("M", "Texts", "String8").set();
    m_b.array("M", "BitRow", "M::B9", {3}).set();
    m_b.structure("Other", "P", {{"x", "Int32"}}).set();
    m_b.alias("M", "PA", "Other::P").set();

    NLX::BuildePack pack = generator("M");
    // Writing these helpers from a generator of M is what ties Other::P to M: the tables below
    // expect M::pack and M::unpack for it, and the same for its alias PA, although the type
    // belongs to namespace Other.
    pack.buildPackF(m_b.find("Other::P"));
    pack.buildUnPackF(m_b.find("Other::P"));
    const std::vector<std::pair<const char*, const char*>> packNames = {
        {"Int32", "VEXA_PACK::packPrimitive"},
        {"M::II", "VEXA_PACK::packPrimitive"},
        {"M::E", "VEXA_PACK::packPrimitive"},
        {"M::EA", "VEXA_PACK::packPrimitive"},
        {"M::EAA", "VEXA_PACK::packPrimitive"},
        {"String8", "VEXA_PACK::packText"},
        {"M::Ints", "VEXA_PACK::pack"},
        {"M::B9", "M::pack"},
        {"Other::P", "M::pack"},
        {"M::PA", "M::pack"},
    };
    // An alias chain is followed to its end, so EAA goes through EA to the enumeration E and is
    // packed as a primitive. M::B9 gets M::pack although no helper has been written for it here.
    for (const auto& row : packNames) {
        EXPECT_EQ(row.second, pack.PACK_F_NAME(m_b.find(row.first))) << row.first;
    }
    const std::vector<std::pair<const char*, const char*>> unpackNames = {
        {"M::EAA", "VEXA_PACK::unpackPrimitive"},
        {"M::Ints", "VEXA_PACK::unpackPrimitive"},
        {"M::Texts", "VEXA_PACK::unpack"},
        {"String8", "VEXA_PACK::unpackText"},
        {"M::B9", "M::unpack"},
        {"M::PA", "M::unpack"},
    };
    // The two directions are not symmetric: a sequence of Int32 is packed by pack but unpacked by
    // unpackPrimitive, while a sequence of texts is unpacked by unpack.
    for (const auto& row : unpackNames) {
        EXPECT_EQ(row.second, pack.UNPACK_F_NAME(m_b.find(row.first))) << row.first;
    }
    // Runtime skip forms always in VEXA_PACK, sequences by their element's size.
    const std::vector<std::pair<const char*, const char*>> nextCalls = {
        {"M::Shorts", "VEXA_PACK::nextPrimitiveVCTCH<2>(b,p,l)"},
        {"M::Huges", "VEXA_PACK::nextPrimitiveVCTCH<16>(b,p,l)"},
        {"M::Bits", "VEXA_PACK::nextPrimitiveVCTCH<2>(b,p,l)"},
        {"M::BitRow", "VEXA_PACK::nextARR<2,3>(p,l)"},
        {"M::B9", "VEXA_PACK::nextPrimitive<2>(p,l)"},
        {"M::Texts", "VEXA_PACK::nextVCTSTRCH(b,p,l)"},
        {"String8", "VEXA_PACK::nextSTRCH(b,p,l)"},
        {"M::PA", "M::nextCH(o,b,p,l)"},
    };
    // The template numbers are packed sizes: 2 for Int16, 16 for Float128, and 2 for the 9 bits of
    // B9, which need a two-byte integer; BitRow adds its 3 elements. Asked for CDR_BE, the forms
    // that take the buffer "b" carry CH, while nextARR and nextPrimitive only move the position
    // and have no byte order in their names.
    for (const auto& row : nextCalls) {
        EXPECT_EQ(row.second,
                  pack.NEXT_F_NAME(m_b.find(row.first), "o", "b", "p", "l", VEXA_PACK::CDR_BE))
            << row.first;
    }
}

// Each part of a dotted path gets its own "m_", and an empty path still gives one. For padding,
// alignment 1 needs none, and for 2 the remainder 0 or 1 is already the padding. For 8 it has to
// be turned round: position 11 leaves 3, so 5 bytes are missing. The test for zero keeps an
// aligned position from being moved by 8.
TEST_F(PackGeneratorTest, MemberPathsAndPaddingTexts) {
    EXPECT_EQ("m_", NLX::BuildePack::replaceLiteral(""));
    EXPECT_EQ("m_x", NLX::BuildePack::replaceLiteral("x"));
    EXPECT_EQ("m_x.m_y.m_z", NLX::BuildePack::replaceLiteral("x.y.z"));
    EXPECT_EQ("  uint32_t shift = 0;", NLX::BuildePack::SHIFT("  ", 1));
    EXPECT_EQ("  uint32_t shift = pos%2;", NLX::BuildePack::SHIFT("  ", 2));
    EXPECT_EQ("  uint32_t shift = pos%8;\n  if (shift != 0) shift = 8 - shift;",
              NLX::BuildePack::SHIFT("  ", 8));
}

// The expected value is the offset just past the last item, without padding at the end. A
// structure brings no alignment of its own; its members are placed one by one.
TEST_F(PackGeneratorTest, FixedLayoutPlacesEachItemAtItsOwnAlignment) {
    m_b.structure("M", "Word", {{"w", "Int32"}});
    m_b.structure("M", "ByteFirst", {{"b", "Byte"}, {"w", "Int32"}});
    m_b.structure("M", "Pp", {{"a", "Int16"}, {"b", "Byte"}});
    m_b.array("M", "Shorts3", "Int16", {3});
    m_b.array("M", "Pairs", "M::Pp", {2});
    m_b.array("M", "Many", "M::Pp", {1000, 1000});
    m_b.bitSet("M", "B9", 9);
    m_b.bitSet("M", "B33", 33);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        std::uint64_t end;
    };
    // In the first case Int32 ends at 4, Boolean at 5, and Float64 moves up to 8 and ends at 16.
    // Behind a Byte, the structure of Byte and Int32 puts its Byte at 1 and its Int32 at 4, ending
    // at 8. The bit set of 9 goes as two bytes at 2, that of 33 as eight bytes at 8. The two Int16
    // and Byte pairs take 2 to 5 and 6 to 9.
    const std::vector<Case> cases = {
        {"Int32, Boolean, Float64", {{"i", "Int32"}, {"b", "Boolean"}, {"f", "Float64"}}, 16},
        {"Byte, Float128", {{"b", "Byte"}, {"h", "Float128"}}, 32},
        {"Byte, structure of Int32", {{"b", "Byte"}, {"s", "M::Word"}}, 8},
        {"Byte, structure of Byte and Int32", {{"b", "Byte"}, {"s", "M::ByteFirst"}}, 8},
        {"Byte, Int16[3]", {{"b", "Byte"}, {"s", "M::Shorts3"}}, 8},
        {"Byte, bit set of 9", {{"b", "Byte"}, {"s", "M::B9"}}, 4},
        {"Byte, bit set of 33", {{"b", "Byte"}, {"s", "M::B33"}}, 16},
        {"Byte, 2 structures of Int16 and Byte", {{"b", "Byte"}, {"p", "M::Pairs"}}, 9},
        // 3 bytes for the first element, 4 for every other one.
        {"10^6 structures of Int16 and Byte", {{"p", "M::Many"}}, 3999999},
    };
    NLX::BuildePack pack = generator("M");
    int n = 0;
    for (const Case& c : cases) {
        // The cases share one model, so the running number keeps the topic names apart.
        Structure& topic = m_b.structure("M", "T" + std::to_string(n++), c.members);
        topic.set();
        EXPECT_EQ(c.end, pack.lenPackedFixed(&topic, 0)) << c.name;
    }
}

// Runs copied in place are items the class is expected to hold at one distance from their
// packed offsets, in their packed sizes: a structure member placed at its own alignment in
// memory but packed right after the byte before it breaks the run, and so does a bit set
// whose 64-bit word is wider than its packed integer.
TEST_F(PackGeneratorTest, InPlaceRunsFollowTheExpectedMemoryLayout) {
    using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
    m_b.structure("M", "ByteFirst", {{"b", "Byte"}, {"w", "Int32"}});
    m_b.structure("M", "Pp", {{"a", "Int16"}, {"b", "Byte"}});
    m_b.array("M", "Shorts3", "Int16", {3});
    m_b.bitSet("M", "B9", 9);
    m_b.bitSet("M", "B33", 33);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        // Pairs of first index and index past the last, counted over the flattened items: a nested
        // structure counts by its members, an array of primitives as one item. Byte with a
        // structure of two members is therefore {0, 3}, and Byte with Int16[3] is {0, 2}. A single
        // item makes no run.
        Runs runs;
    };
    // In the case with the bit set of 9, the packed offsets are 0, 4, 8, 12, 16 and those in
    // memory 0, 4, 8, 16, 20. The first two Int32 are at distance 0 and the last two at distance
    // 4, hence two runs with the bit set left out. Behind a Byte, the structure of Byte and Int32
    // has distances 0, 3 and 4, so no two neighbours can be joined.
    const std::vector<Case> cases = {
        {"Int32, Boolean, Float64", {{"i", "Int32"}, {"b", "Boolean"}, {"f", "Float64"}}, {{0, 3}}},
        {"Byte, Int16[3]", {{"b", "Byte"}, {"s", "M::Shorts3"}}, {{0, 2}}},
        {"Byte, structure of Int16 and Byte", {{"b", "Byte"}, {"p", "M::Pp"}}, {{0, 3}}},
        // The structure starts at 4 in memory, its Byte at 1 when packed.
        {"Byte, structure of Byte and Int32", {{"b", "Byte"}, {"s", "M::ByteFirst"}}, {}},
        {"Byte, bit set of 33, Int32", {{"b", "Byte"}, {"s", "M::B33"}, {"i", "Int32"}}, {{0, 3}}},
        // 2 packed bytes, 8 in memory: what follows is no longer at the same distance.
        {"Int32, Int32, bit set of 9, Int32, Int32",
         {{"a", "Int32"}, {"b", "Int32"}, {"s", "M::B9"}, {"c", "Int32"}, {"d", "Int32"}},
         {{0, 2}, {3, 5}}},
        {"bit sets of 33 alone", {{"s", "M::B33"}, {"t", "M::B33"}}, {}},
    };
    NLX::BuildePack pack = generator("M");
    int n = 0;
    for (const Case& c : cases) {
        Structure& topic = m_b.structure("M", "R" + std::to_string(n++), c.members);
        topic.set();
        NLX::BuildePack::FixedBlock block;
        // An assertion and not an expectation, because the runs below are worked out from the
        // block this call fills.
        ASSERT_TRUE(pack.fixedBlockAt(&topic, 0, block)) << c.name;
        Runs runs;
        for (const NLX::BuildePack::InPlaceRun& run : NLX::BuildePack::inPlaceRuns(block)) {
            runs.emplace_back(run.first, run.last);
        }
        EXPECT_EQ(c.runs, runs) << c.name;
    }
}

// Float64 takes 0 to 8, s.x 8 to 12 and s.y 12 to 16. Results are stored at the index of the key
// and not in member order, so s.y comes first with offset 12 and length 4. The key "s" names a
// whole structure and keeps its initial zeros; f also has offset 0, but its length 8 shows that it
// was found.
TEST_F(PackGeneratorTest, KeysInsideStructureMembersGetTheirOffsets) {
    m_b.structure("M", "Pair", {{"x", "Int32"}, {"y", "Int32"}});
    Structure& topic = m_b.structure("M", "T", {{"f", "Float64"}, {"s", "M::Pair"}});
    topic.set();
    const std::vector<std::string> keys = {"s.y", "s", "f"};
    std::vector<std::uint32_t> offsets(3, 0);
    std::vector<std::uint32_t> lengths(3, 0);
    NLX::BuildePack pack = generator("M");
    std::uint64_t pos = 0;
    // Each call returns the end of its member, which is where the next one starts. The member's
    // name goes in as the beginning of the path, so that x and y inside s are matched as "s.x" and
    // "s.y".
    for (const MemberAgregate& member : topic.m_members) {
        pos = pack.lenPackedFixed(topic.getAnyTypeByString(member.m_typeName), pos, keys,
                                  member.m_name, offsets, lengths);
    }
    EXPECT_EQ(16u, pos);
    EXPECT_EQ((std::vector<std::uint32_t>{12, 0, 0}), offsets);
    EXPECT_EQ((std::vector<std::uint32_t>{4, 0, 8}), lengths);
}

TEST_F(PackGeneratorTest, HelpersAreWrittenOncePerCppTypeAndNothingForNonTopics) {
    m_b.enumeration("M", "E1", INT_32_TYPE).set();
    m_b.enumeration("M", "E2", INT_32_TYPE).set();
    Map& first = m_b.map("M", "ByE1", "Int32", "M::E1");
    Map& second = m_b.map("M", "ByE2", "Int32", "M::E2");
    m_b.structure("M", "S", {{"x", "Int32"}});
    Structure& t1 = m_b.structure("M", "T1", {{"s", "M::S"}, {"a", "M::ByE1"}});
    Structure& t2 = m_b.structure("M", "T2", {{"s", "M::S"}, {"b", "M::ByE2"}});
    Structure& plain = m_b.structure("M", "Plain", {{"s", "M::S"}});
    for (Structure* s : {&t1, &t2, &plain}) {
        s->set();
    }
    // The model counts any two enumerations as equal: the maps are same types.
    first.m_sameTypes.insert(&second);
    second.m_sameTypes.insert(&first);
    t1.m_isTopic = t2.m_isTopic = true;

    NLX::BuildePack pack = generator("M");
    // m_isTopic is not set for this structure, so createTopic() leaves the source text empty.
    pack.createTopic(&plain);
    EXPECT_EQ("", m_source.str());
    pack.createTopic(&t1);
    pack.createTopic(&t2);
    const std::string header = m_header.str();
    // T1 and T2 both contain M::S, yet its helper may appear once only; a second definition would
    // not compile.
    EXPECT_EQ(1u, count(header, "unsigned pack(const M::S& StructObj"));
    EXPECT_EQ(1u, count(header, "unsigned pack(const M::ByE1& MapObj"));
    EXPECT_EQ(1u, count(header, "unsigned pack(const M::ByE2& MapObj"));
    EXPECT_EQ(1u, count(header, "unsigned unpackCH(M::ByE2& MapObj"));
    EXPECT_EQ(1u, count(header, "unsigned nextCH(M::ByE2& MapObj"));

    // A later module calls the helper where it stands (a variable topic reads it by a call).
    Structure& t3 = m_b.structure("N", "T3", {{"name", "String8"}, {"s", "M::S"}});
    t3.set();
    t3.m_isTopic = true;
    // Both texts are emptied, so the checks below see only what the generator of N writes. The
    // header then stays empty, because the helper for M::S already stands in M and is called from
    // there.
    m_header.str("");
    m_source.str("");
    NLX::BuildePack later = generator("N");
    later.createTopic(&t3);
    EXPECT_EQ("", m_header.str());
    EXPECT_NE(std::string::npos, m_source.str().find("M::pack(m_s, ptrDist, pos, lenbuf)"))
        << m_source.str();
    EXPECT_NE(std::string::npos, m_source.str().find("M::unpackCH(m_s,")) << m_source.str();
}

// A key the key functions cannot serve is refused with the topic, the key path and the reason,
// before any text of the topic, whatever module the topic is in (the model checker sees only
// the main model's). Admissible keys, aliases of aliases included, pass.
TEST_F(PackGeneratorTest, KeysOfShapesTheKeyFunctionsCannotServeAreRefused) {
    m_b.structure("Other", "P", {{"x", "Int32"}}).set();
    m_b.alias("Other", "PA", "Other::P").set();
    m_b.bitSet("Other", "B9", 9);
    m_b.unionType("Other", "U", "Int32", {{"1", "Int32"}}).set();
    m_b.map("Other", "Map", "Int32", "Int32").set();
    m_b.sequence("Other", "Ints", "Int32").set();
    m_b.array("Other", "Points", "Other::P", {2}).set();
    m_b.array("Other", "Texts", "String8", {2}).set();
    m_b.enumeration("Other", "E", INT_16_TYPE).set();
    m_b.alias("Other", "EA", "Other::E").set();
    m_b.alias("Other", "EAA", "Other::EA").set();
    m_b.array("Other", "Grid", "Other::EAA", {2, 3}).set();
    // The reason is chosen after aliases are resolved, so PA is refused as a structure. An array
    // is judged by its element: an array of String8 is refused, although a single text is admitted
    // as a key below.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"Other::P", "структура не поддерживается"},
        {"Other::PA", "структура не поддерживается"},
        {"Other::B9", "набор битов не поддерживается"},
        {"Other::U", "объединение не поддерживается"},
        {"Other::Map", "отображение не поддерживается"},
        {"Other::Ints", "последовательность не поддерживается"},
        {"Other::Points", "массив с элементами непримитивного типа не поддерживается"},
        {"Other::Texts", "массив с элементами непримитивного типа не поддерживается"},
    };
    // Counts on through both loops, giving T0 to T7 for the refused shapes and T8 to T12 for the
    // admitted ones, so no name is used twice in the model.
    int n = 0;
    for (const auto& shape : refused) {
        SCOPED_TRACE(shape.first);
        const std::string name = "T" + std::to_string(n++);
        // The key sits one level down, inside a member structure, so the check has to follow the
        // path h.k to find its type.
        m_b.structure("Other", "H" + name, {{"k", shape.first}, {"s", "String8"}}).set();
        Structure& topic =
            m_b.structure("Other", name, {{"id", "Int32"}, {"h", "Other::H" + name}});
        topic.m_isTopic = true;
        // The first key, id, is admissible, so the error has to name the second one with its full
        // path.
        topic.m_keyPaths = {"id", "h.k"};
        topic.set();
        m_header.str("");
        m_source.str("");
        NLX::BuildePack pack = generator("M");
        try {
            pack.createTopic(&topic);
            ADD_FAILURE() << "not refused";
        } catch (const NLX::ZetException& error) {
            EXPECT_EQ("Ключ h.k топика Other::" + name + ": " + shape.second,
                      std::string(error.what()));
        }
        EXPECT_EQ("", m_source.str());
        EXPECT_EQ("", m_header.str());
    }
    // EAA ends at an enumeration after two aliases, and Grid is an array of that same alias, so
    // its elements count as primitive. Being admitted means here that createTopic() returns
    // without throwing; the text it writes is not looked at.
    for (const char* admitted : {"Other::EAA", "Other::Grid", "String32", "Float128", "Boolean"}) {
        SCOPED_TRACE(admitted);
        Structure& topic = m_b.structure("Other", "T" + std::to_string(n++), {{"k", admitted}});
        topic.m_isTopic = true;
        topic.m_keyPaths = {"k"};
        topic.set();
        NLX::BuildePack pack = generator("M");
        try {
            pack.createTopic(&topic);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

}  // namespace
