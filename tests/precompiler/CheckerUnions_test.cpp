// The checker's union rules: discriminator, case labels, case members, the default case.

#include "CheckerModel.h"

#include <gtest/gtest.h>

namespace {

using namespace checker_test;

// The name is fixed to Value, so a fault in a union of another name needs its own Expect. The
// values fill the template from %3 on: code 16 with Color and BLUE puts Color at %3 and BLUE at
// %4, while code 34 ends at %2 and takes none.
Expect unionFinding(int code, const QStringList& values = {}) {
    return {"CheckUnionElements", 21, "Value", code, values};
}

// A union over the discriminator with one case per label, the first one the default; the model
// also has an enumeration Color (RED 0, GREEN 1), an enumeration Other (BLUE 0), an alias Small
// of UInt16, an alias Hue of Color and an included enumeration Common::Mode (ON 1).
Build labels(const QString& discriminator, const QStringList& list) {
    return [discriminator, list](Model& m) {
        m.own().enumeration("Color", "Int32", {{"RED", "0"}, {"GREEN", "1"}});
        m.own().enumeration("Other", "Int32", {{"BLUE", "0"}}).alias("Small", "UInt16");
        m.own().alias("Hue", "Color");
        m.included().enumeration("Common::Mode", "Int32", {{"ON", "1"}});
        EditorInternalTypes::Union u;
        u.m_nameUnion = "Value";
        u.m_typeDiscriminant = discriminator;
        for (int i = 0; i < list.size(); ++i) {
            // The members are m0, m1 and so on: no name is a single letter and none repeats, so
            // the member rules (codes 9, 35 and 41) stay quiet. Just the case at index 0 is a
            // default, which keeps code 34 quiet too; a list must therefore hold at least one
            // label.
            u.m_cases.append({list[i], caseMember(QStringLiteral("m%1").arg(i), "Int32", i == 0)});
        }
        m.main.m_unions.append(u);
    };
}

// A discriminator may be reached through an alias, and a finding names it as the union does: Hue,
// not Color. For Hue, GREEN is the value 1 and the text 0 stands for RED, so these two labels
// differ. BLUE exists, but under Other.
TEST(CheckerUnionsTest, Discriminators) {
    checkRows({
        {"included structure",
         [](Model& m) {
             m.included().structure("Common::Point", {member("x", "Int32")});
             m.own().unionType("Value", "Common::Point", {{"1", caseMember("aa", "Int32", true)}});
         },
         unionFinding(15, {"Common::Point"})},
        {"alias of UInt16 is an integer", labels("Small", {"1", "65535"}), PASSES},
        {"alias of an enumeration", labels("Hue", {"GREEN", "0"}), PASSES},
        {"alias of an enumeration, another's enumerator", labels("Hue", {"BLUE"}),
         unionFinding(16, {"Hue", "BLUE"})},
        {"included enumeration", labels("Common::Mode", {"ON"}), PASSES},
    });
}

// The labels are the lower-case words true and false. The refused texts, the empty one included,
// give code 16, where an integer discriminator gives 17 for text it cannot read.
TEST(CheckerUnionsTest, BooleanLabels) {
    checkRows({
        {"true and false", labels("Boolean", {"true", "false"}), PASSES},
        {"capitals", labels("Boolean", {"TRUE"}), unionFinding(16, {"Boolean", "TRUE"})},
        {"digit", labels("Boolean", {"1"}), unionFinding(16, {"Boolean", "1"})},
        {"empty", labels("Boolean", {""}), unionFinding(16, {"Boolean", ""})},
        {"twice", labels("Boolean", {"true", "true"}), unionFinding(11, {"true"})},
    });
}

// Four refusals are kept apart: 17 for text that is not a plain decimal integer, 39 for a number
// outside the type, 11 for the same text twice and 40 for different texts of one value. In 0, 2,
// -0 the equal pair is not adjacent, so comparing neighbours would not do. The highest UInt64 does
// not fit a signed 64-bit number.
TEST(CheckerUnionsTest, IntegerLabels) {
    checkRows({
        {"Byte ends", labels("Byte", {"0", "255"}), PASSES},
        {"hexadecimal", labels("Byte", {"0x10"}), unionFinding(17, {"Byte", "0x10"})},
        {"plus sign", labels("Byte", {"+1"}), unionFinding(17, {"Byte", "+1"})},
        {"fraction", labels("Byte", {"1.5"}), unionFinding(17, {"Byte", "1.5"})},
        {"text twice", labels("Int32", {"7", "7"}), unionFinding(11, {"7"})},
        // The generated switch gets one case label per value.
        {"Byte -1", labels("Byte", {"-1"}), unionFinding(39, {"Byte", "-1"})},
        {"Byte 300", labels("Byte", {"300"}), unionFinding(39, {"Byte", "300"})},
        {"Int16 below", labels("Int16", {"-32769"}), unionFinding(39, {"Int16", "-32769"})},
        {"UInt16 through an alias", labels("Small", {"65536"}),
         unionFinding(39, {"Small", "65536"})},
        {"Int64 ends", labels("Int64", {"-9223372036854775808", "9223372036854775807"}), PASSES},
        {"Int64 above", labels("Int64", {"9223372036854775808"}),
         unionFinding(39, {"Int64", "9223372036854775808"})},
        {"UInt64 highest", labels("UInt64", {"18446744073709551615"}), PASSES},
        {"UInt32 -1", labels("UInt32", {"-1"}), unionFinding(39, {"UInt32", "-1"})},
        {"1 and 01 are one value", labels("Int32", {"1", "01"}), unionFinding(40, {"1", "01"})},
        {"0 and -0 are one value", labels("Int16", {"0", "2", "-0"}),
         unionFinding(40, {"0", "-0"})},
    });
}

TEST(CheckerUnionsTest, CharacterLabels) {
    checkRows({
        {"letters and digit", labels("Char8", {"a", "Z", "7"}), PASSES},
        {"wide", labels("Char32", {"a"}), PASSES},
        {"two letters", labels("Char8", {"ab"}), unionFinding(17, {"Char8", "ab"})},
        {"underscore", labels("Char8", {"_"}), unionFinding(17, {"Char8", "_"})},
        {"quoted", labels("Char8", {"'a'"}), unionFinding(17, {"Char8", "'a'"})},
        {"twice", labels("Char8", {"a", "a"}), unionFinding(11, {"a"})},
    });
}

// A label may be an enumerator's name or the text of its value. RED and 0 are thus different texts
// for one value and give 40, while RED twice is the same text and gives 11. Color holds 0 and 1,
// so 7 matches nothing.
TEST(CheckerUnionsTest, EnumerationLabels) {
    checkRows({
        {"names", labels("Color", {"RED", "GREEN"}), PASSES},
        {"a value text", labels("Color", {"1"}), PASSES},
        {"name and its value", labels("Color", {"RED", "0"}), unionFinding(40, {"RED", "0"})},
        {"another enumeration's enumerator", labels("Color", {"BLUE"}),
         unionFinding(16, {"Color", "BLUE"})},
        {"name twice", labels("Color", {"RED", "RED"}), unionFinding(11, {"RED"})},
        {"neither name nor value", labels("Color", {"7"}), unionFinding(16, {"Color", "7"})},
    });
}

TEST(CheckerUnionsTest, EnumerationLabelsBelongToTheirUnion) {
    checkRow("enumerators of an earlier union's discriminator",
             [](Model& m) {
                 // This adds the union Value over Other, where BLUE is a proper label, and also
                 // declares Color for the second union. Were enumerator names carried over from
                 // one union to the next, BLUE would be accepted for Second.
                 labels("Other", {"BLUE"})(m);
                 m.own().unionType("Second", "Color", {{"BLUE", caseMember("aa", "Int32", true)}});
             },
             {"CheckUnionElements", 21, "Second", 16, {"Color", "BLUE"}});
}

// One union of two cases, labels 1 and 2; the second member as given.
Build secondMember(const QMemberAgregate& second) {
    // The first case is sound and is the default, so the outcome depends on the second member
    // alone. The two same-member rows repeat its name, first, and Point serves both as a member
    // type and as a name clash.
    return [second](Model& m) {
        m.own().structure("Point", {member("x", "Int32")});
        m.own().unionType("Value", "Int32",
                          {{"1", caseMember("first", "Int32", true)}, {"2", second}});
    };
}

QMemberAgregate withFlags(const QString& shared, const QString& optional) {
    QMemberAgregate m = caseMember("other", "Int32");
    m.m_shared = shared;
    m.m_optional = optional;
    return m;
}

// A repeated member gives 35 when the types differ and 41 when they agree. Value breaks two rules,
// being the union's own name and a model type, and 9 must win over 42. With both flags wrong only
// shared is reported. An empty flag is refused, not read as false.
TEST(CheckerUnionsTest, CaseMembers) {
    checkRows({
        {"two letters", secondMember(caseMember("ab", "Int32")), PASSES},
        {"one letter", secondMember(caseMember("x", "Int32")), unionFinding(9, {"x"})},
        {"keyword", secondMember(caseMember("class", "Int32")), unionFinding(9, {"class"})},
        {"macro", secondMember(caseMember("EOF", "Int32")), unionFinding(9, {"EOF"})},
        // The name becomes a field and accessors of the generated class.
        {"scope", secondMember(caseMember("a::b", "Int32")), unionFinding(9, {"a::b"})},
        {"the discriminator's accessor", secondMember(caseMember("_d", "Int32")),
         unionFinding(9, {"_d"})},
        {"named like a model type", secondMember(caseMember("Point", "Int32")),
         unionFinding(42, {"Point"})},
        // As for a structure: the class's own name, before the wider model-type rule.
        {"named like its union", secondMember(caseMember("Value", "Int32")),
         unionFinding(9, {"Value"})},
        {"named like a primitive", secondMember(caseMember("Int32", "Int32")), PASSES},
        {"unknown type", secondMember(caseMember("other", "Nothing")),
         unionFinding(13, {"Nothing"})},
        {"structure type", secondMember(caseMember("other", "Point")), PASSES},
        {"same member, other type", secondMember(caseMember("first", "Int64")),
         unionFinding(35, {"first"})},
        {"same member, same type", secondMember(caseMember("first", "Int32")),
         unionFinding(41, {"first"})},
        {"shared empty", secondMember(withFlags("", "false")), unionFinding(14, {"other", ""})},
        {"optional empty", secondMember(withFlags("true", "")), unionFinding(14, {"other", ""})},
        {"shared before optional", secondMember(withFlags("x", "y")),
         unionFinding(14, {"other", "x"})},
    });
}

TEST(CheckerUnionsTest, DefaultCase) {
    checkRows({
        {"none",
         [](Model& m) {
             m.own().unionType("Value", "Int32", {{"1", caseMember("aa", "Int32")}});
         },
         unionFinding(34)},
        {"two",
         [](Model& m) {
             m.own().unionType(
                 "Value", "Int32",
                 {{"1", caseMember("aa", "Int32", true)}, {"2", caseMember("bb", "Int32", true)}});
         },
         unionFinding(34)},
        {"default text other than true",
         [](Model& m) {
             QMemberAgregate second = caseMember("bb", "Int32");
             // caseMember takes a bool, so the odd text is set by hand. TRUE does not count as a
             // default and is not refused either: the number of defaults stays at one.
             second.m_default = "TRUE";
             m.own().unionType("Value", "Int32",
                               {{"1", caseMember("aa", "Int32", true)}, {"2", second}});
         },
         PASSES},
    });
}

TEST(CheckerUnionsTest, FaultsAreReportedInStepOrder) {
    checkRows({
        {"labels before members",
         [](Model& m) {
             // The bad member x stands in the first case and the bad label y in the second. The
             // label still wins, so the labels of a union are gone through before its members.
             m.own().unionType(
                 "Value", "Int32",
                 {{"1", caseMember("x", "Int32", true)}, {"y", caseMember("bb", "Int32")}});
         },
         unionFinding(17, {"Int32", "y"})},
        {"members before the default count",
         [](Model& m) {
             m.own().unionType("Value", "Int32", {{"1", caseMember("x", "Int32")}});
         },
         unionFinding(9, {"x"})},
        {"an earlier union first",
         [](Model& m) {
             // Value fails only at the default count, the last step, while Later fails at its
             // label, the first. Value is still reported, so a union is checked to its end before
             // the next one starts.
             m.own().unionType("Value", "Int32", {{"1", caseMember("aa", "Int32")}});
             m.own().unionType("Later", "Int32", {{"x", caseMember("aa", "Int32", true)}});
         },
         unionFinding(34)},
    });
}

}  // namespace
