// The one label function of the union class and the union pack code: the C++ text of every
// label a discriminator admits, and the refusal of every other.
#include "TypeModelBuilder.h"

#include "precompiler/typegen/CaseLabels.h"

#include "ZetException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a small type model, makes unions from discriminators and labels, and compares the C++
// text generated for their switches with the text expected. Most tests go through text(), which
// adds a new union, completes it with set() and asks for one label, so a success and a refusal
// both come back as a string a table can hold. The tests for whole label lists and for the switch
// subject make their unions themselves and call set() before asking for text. The model and the
// union counter belong to the fixture, which the framework creates anew for each test, so union
// names start again at U0.
class CaseLabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RED and CRIMSON share the value 0 on purpose: a numeric label 0 has two candidates, and
        // two different names can stand for one value.
        Enumeration& color = m_types.enumeration("M", "Color", INT_32_TYPE);
        color.m_enumerators = {{"RED", 0, ""}, {"GREEN", 1, ""}, {"CRIMSON", 0, ""}};
        Enumeration& level = m_types.enumeration("O", "Level", UINT_64_TYPE);
        // The enumerator is stored as a signed -1, while a label has to be written as
        // 18446744073709551615 to reach it; the label -1 is refused for this unsigned base.
        level.m_enumerators = {{"LOW", 0, ""}, {"TOP", -1, ""}};  // TOP is 2^64 - 1
        m_types.alias("M", "ColorAlias", "Color");
        // An alias of an alias, so that finding the enumeration takes more than one step.
        m_types.alias("M", "ColorAliasAlias", "ColorAlias");
        m_types.alias("M", "Wide", "Int32");
        m_types.structure("M", "Point", {{"x", "Int32"}});
    }

    // The label's text for a union of that discriminator, generated in module; the refusal's
    // text when it is refused.
    std::string text(const std::string& discriminator, const std::string& label,
                     const std::string& module = "M") {
        // The counter keeps names apart inside one model, since a test may call this many times.
        // The union itself stays in M whatever module is passed; that argument only changes where
        // the label is spelled from.
        Union& u = m_types.unionType("M", "U" + std::to_string(m_count++), discriminator,
                                     {{label, "Int32"}});
        // Both set() and caseLabel() stand inside the try, so a refusal from either one becomes
        // the returned text instead of ending the test.
        try {
            u.set();
            return NLX::caseLabel(u, label, module);
        } catch (const NLX::ZetException& error) {
            // The prefix cannot be taken for a label, so a refused row never matches an expected
            // spelling by chance.
            return std::string("refused: ") + error.what();
        }
    }

    TypeModelBuilder m_types;
    int m_count = 0;
};

TEST_F(CaseLabelsTest, EveryDiscriminatorClass) {
    struct Row {
        const char* discriminator;
        std::string label;
        std::string expected;  // empty: refused
    };
    // Suffixes and forms follow the C++ literal rules. 9223372036854775807 fits a signed 64-bit
    // type and stays bare, while 9223372036854775808 needs ULL. The lowest Int64 is written as a
    // subtraction, because C++ reads the minus as an operator on 9223372036854775808, which no
    // signed 64-bit type holds.
    const Row rows[] = {
        {"Boolean", "true", "true"},
        {"Boolean", "false", "false"},
        {"Boolean", "TRUE", ""},
        {"Boolean", "1", ""},
        {"Byte", "0", "0"},
        {"Byte", "255", "255"},
        {"Byte", "08", "8"},  // decimal, not an octal constant
        {"Byte", "-0", "0"},
        {"Byte", "300", ""},
        {"Byte", "-1", ""},
        {"Byte", "+1", ""},
        {"Byte", "", ""},
        {"Byte", "-", ""},
        {"Byte", "1.5", ""},
        {"Byte", "0x10", ""},
        {"Int16", "-32768", "-32768"},
        {"Int16", "32768", ""},
        {"UInt16", "65535", "65535"},
        {"UInt16", "65536", ""},
        {"Int32", "-2147483648", "-2147483648"},
        {"Int32", "2147483648", ""},
        {"UInt32", "4294967295", "4294967295"},
        {"UInt32", "4294967296", ""},
        {"Int64", "-9223372036854775808", "(-9223372036854775807LL - 1)"},
        {"Int64", "9223372036854775807", "9223372036854775807"},
        {"Int64", "9223372036854775808", ""},
        {"Int64", "-9223372036854775809", ""},
        {"UInt64", "0001", "1"},
        {"UInt64", "9223372036854775808", "9223372036854775808ULL"},
        {"UInt64", "18446744073709551615", "18446744073709551615ULL"},
        {"UInt64", "18446744073709551616", ""},
        {"UInt64", "99999999999999999999999", ""},
        {"UInt64", "-1", ""},
        {"Char8", "a", "'a'"},
        {"Char8", "'", "'\\''"},
        {"Char8", "\\", "'\\\\'"},
        {"Char8", "ab", ""},
        {"Char8", "\xd1\x8f", ""},  // я: two bytes
        {"Char8", "\t", ""},
        {"Char8", "", ""},
        {"Char32", "a", "L'a'"},
        {"Char32", "\xd1\x8f", "L'\xd1\x8f'"},
        {"Char32", "\xf0\x9f\x98\x80", "L'\xf0\x9f\x98\x80'"},
        {"Char32", "'", "L'\\''"},
        {"Char32", "ab", ""},
        {"Char32", "\x7f", ""},
        {"Char32", "\xff", ""},          // no UTF-8
        {"Char32", "\xd1", ""},          // cut short
        {"Char32", "\xc0\xaf", ""},      // overlong
        {"Char32", "\xed\xa0\x80", ""},  // a surrogate
        {"M::Color", "RED", "Color::RED"},
        {"M::Color", "CRIMSON", "Color::CRIMSON"},
        {"M::Color", "0", "Color::RED"},  // the first enumerator of the value
        {"M::Color", "01", "Color::GREEN"},
        {"M::Color", "PURPLE", ""},
        {"M::Color", "5", ""},
        {"O::Level", "LOW", "O::Level::LOW"},
        {"O::Level", "18446744073709551615", "O::Level::TOP"},
        {"O::Level", "-1", ""},
        {"M::ColorAlias", "GREEN", "Color::GREEN"},
        {"M::ColorAliasAlias", "1", "Color::GREEN"},
        {"M::Wide", "7", "7"},
        {"Float64", "1", ""},
        {"String8", "1", ""},
        {"M::Point", "1", ""},
    };
    for (const Row& row : rows) {
        // The module is left at M, which is why labels of M::Color come out as Color::RED and
        // those of O::Level keep their namespace.
        const std::string result = text(row.discriminator, row.label);
        if (row.expected.empty()) {
            // rfind with position 0 is a test for the beginning of the text. The prefix stops at U
            // because the number after it grows with each row.
            EXPECT_EQ(result.rfind("refused: Модуль M, объединение M::U", 0), 0u)
                << row.discriminator << " " << row.label << ": " << result;
            EXPECT_NE(result.find(row.discriminator), std::string::npos) << result;
        } else {
            EXPECT_EQ(result, row.expected) << row.discriminator << " " << row.label;
        }
    }
}

TEST_F(CaseLabelsTest, EnumeratorsAreSpelledFromTheGeneratingModule) {
    // Seen from O the qualification turns round: the enumeration of M gets its namespace and the
    // one of O loses it.
    EXPECT_EQ(text("M::Color", "RED", "O"), "M::Color::RED");
    // The alias does not appear in the result; the label is spelled with the enumeration behind
    // it, and the number 0 becomes its first enumerator RED.
    EXPECT_EQ(text("M::ColorAlias", "0", "O"), "M::Color::RED");
    EXPECT_EQ(text("O::Level", "TOP", "O"), "Level::TOP");
}

TEST_F(CaseLabelsTest, RefusalsNameTheUnionAndTheLabel) {
    // The exact names U0 and U1 depend on the order of the calls in this test: the first text()
    // makes U0, the second U1. A call added before them shifts both.
    EXPECT_EQ(text("Byte", "300"),
              "refused: Модуль M, объединение M::U0: метка \"300\" не является значением типа "
              "дискриминанта Byte");
    // Here the type of the discriminator is refused, not the label, so the message lists the
    // admitted types and does not quote the label.
    EXPECT_EQ(text("Float64", "1"),
              "refused: Модуль M, объединение M::U1: тип дискриминанта Float64 не Boolean, не "
              "Byte, не целый, не Char8, не Char32 и не перечисление");
}

TEST_F(CaseLabelsTest, AllLabelsInCaseOrderAndNoValueTwice) {
    // The labels are given as 10, 2, -1 and expected as -1, 10, 2. That is the order of the texts,
    // where '-' sorts before '1' and '1' before '2'; by number 2 would come before 10.
    Union& ordered = m_types.unionType("M", "Ordered", "Int32",
                                       {{"10", "Int32"}, {"2", "Int32"}, {"-1", "Int32"}});
    ordered.set();
    EXPECT_EQ(NLX::caseLabels(ordered, "M"), (std::vector<std::string>{"-1", "10", "2"}));

    // C++ does not accept two case labels of one value in a switch, so equal values must be found
    // behind different spellings. 1 and 01 are both 1; RED, CRIMSON and 00 are all 0.
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> twice[] = {
        {"Int32", {{"1", "Int32"}, {"01", "Int32"}}},
        {"M::Color", {{"RED", "Int32"}, {"0", "Int32"}}},
        {"M::Color", {{"RED", "Int32"}, {"CRIMSON", "Float64"}, {"00", "Int32"}}},
    };
    int n = 0;
    for (const auto& row : twice) {
        Union& u = m_types.unionType("M", "Twice" + std::to_string(n++), row.first, row.second);
        u.set();
        try {
            NLX::caseLabels(u, "M");
            // Reached only when caseLabels() returned without throwing. The failure is not fatal,
            // so the remaining rows still run.
            ADD_FAILURE() << row.first << ": two labels of one value passed";
        } catch (const NLX::ZetException& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("Модуль M, объединение " + u.m_qualifiedName + ": метки \""),
                      std::string::npos)
                << what;
            EXPECT_NE(what.find("обозначают одно значение"), std::string::npos) << what;
        }
    }
}

TEST_F(CaseLabelsTest, ABooleanDiscriminatorIsSwitchedOnAsInt) {
    // One discriminator is Boolean and the other reaches Int32 through an alias, so the cast is
    // shown to depend on the Boolean type and not to be added to every subject.
    Union& flag = m_types.unionType("M", "Flag", "Boolean", {{"true", "Int32"}});
    Union& number = m_types.unionType("M", "Number", "M::Wide", {{"1", "Int32"}});
    flag.set();
    number.set();
    EXPECT_EQ(NLX::switchSubject(flag, "m_d"), "static_cast<int>(m_d)");
    EXPECT_EQ(NLX::switchSubject(number, "m_d"), "m_d");
}

}  // namespace
