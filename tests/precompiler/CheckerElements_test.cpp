// The checker's rules for enumerators and bit elements.

#include "CheckerModel.h"

#include <gtest/gtest.h>

// Named: other files of the binary, compiled in one unit with this one, have helpers of the
// same names.
namespace checker_elements_test {

using namespace checker_test;

// Runs the model checker on an enumeration "Mode" or a bit set "Flags" and compares its finding
// with the expected one. A row of a table pairs a builder, which appends the record to an empty
// model, with an expectation made here or in bitFinding, or with PASSES; checkRows builds a new
// model for each row, so rows do not influence each other. The test of the enumerator count fills
// its model by hand instead, because it changes that model and checks it a second time.
Expect enumFinding(int code, const QStringList& values) {
    return {"CheckEnumElements", 14, "Mode", code, values};
}

Build enumeration(const QString& base, std::initializer_list<NameValue> enumerators) {
    // An initializer_list does not own its elements, and the returned function runs later, so the
    // pairs are copied into a list that the function then captures by value.
    const QList<NameValue> list(enumerators);
    return [base, list](Model& m) {
        EditorInternalTypes::Enumeration e;
        e.m_name = "Mode";
        e.m_type = base;
        // The key and the extensibility are fixed at values the passing rows accept, which leaves
        // the base type and the enumerators as the only things a row varies.
        e.m_key = "false";
        e.m_extensibility = "final";
        for (const NameValue& nv : list) {
            EditorInternalTypes::Enumerator enumerator;
            enumerator.m_name = nv.first;
            enumerator.m_value = nv.second;
            e.m_enumerators.append(enumerator);
        }
        m.main.m_enumerations.append(e);
    };
}

TEST(CheckerElementsTest, EnumeratorNamesAndValues) {
    // Four codes are told apart: 9 for a name that cannot be used, 10 for a value that is no
    // number, 11 for a repeated name and 12 for a repeated value. An enumerator with both a bad
    // name and a bad value gives the name's finding, as 1a with x shows.
    checkRows({
        {"keyword", enumeration("Int32", {{"class", "0"}}), enumFinding(9, {"class"})},
        {"keyword int", enumeration("Int32", {{"int", "0"}}), enumFinding(9, {"int"})},
        {"macro", enumeration("Int32", {{"EOF", "0"}}), enumFinding(9, {"EOF"})},
        {"keyword prefix", enumeration("Int32", {{"classic", "0"}}), PASSES},
        {"underscore letter digit", enumeration("Int32", {{"_a1", "0"}}), PASSES},
        {"one letter", enumeration("Int32", {{"A", "0"}}), PASSES},
        {"leading digit", enumeration("Int32", {{"1a", "0"}}), enumFinding(9, {"1a"})},
        {"name before value", enumeration("Int32", {{"1a", "x"}}), enumFinding(9, {"1a"})},
        {"value no number", enumeration("Int32", {{"A", "x"}}), enumFinding(10, {"x"})},
        {"value with plus", enumeration("Int32", {{"A", "+1"}}), enumFinding(10, {"+1"})},
        {"name twice", enumeration("Int32", {{"A", "0"}, {"A", "1"}}), enumFinding(11, {"A"})},
        {"values 1 and 01", enumeration("Int32", {{"A", "1"}, {"B", "01"}}), PASSES},
        {"value twice", enumeration("Int32", {{"A", "1"}, {"B", "1"}}), enumFinding(12, {"1"})},
    });
}

TEST(CheckerElementsTest, EnumeratorRanges) {
    // Code 30 means below the lowest value of the base and 31 above the highest, and the message
    // carries the bound, not the value: 32768 in an Int16 reports 32767. With faults on both sides
    // the lower one is reported, even when the value above comes first in the list.
    checkRows({
        {"Int16 ends", enumeration("Int16", {{"A", "-32768"}, {"B", "32767"}}), PASSES},
        {"Int16 above", enumeration("Int16", {{"A", "32768"}}), enumFinding(31, {"32767"})},
        {"Int16 below", enumeration("Int16", {{"A", "-32769"}}), enumFinding(30, {"-32768"})},
        {"below before above", enumeration("Int16", {{"A", "32768"}, {"B", "-32769"}}),
         enumFinding(30, {"-32768"})},
        {"Int32 lowest", enumeration("Int32", {{"A", "-2147483648"}}), PASSES},
        {"Int32 above", enumeration("Int32", {{"A", "2147483648"}}),
         enumFinding(31, {"2147483647"})},
        {"UInt16 -1", enumeration("UInt16", {{"A", "-1"}}), enumFinding(30, {"0"})},
        {"UInt16 -0", enumeration("UInt16", {{"A", "-0"}}), PASSES},
        {"UInt32 highest", enumeration("UInt32", {{"A", "4294967295"}}), PASSES},
        {"UInt32 above", enumeration("UInt32", {{"A", "4294967296"}}),
         enumFinding(31, {"4294967295"})},
        // Values beyond 64 bits are refused, not read as 0.
        {"Int16 beyond 64 bits", enumeration("Int16", {{"A", "99999999999999999999"}}),
         enumFinding(31, {"32767"})},
        {"Int64 beyond 32 bits", enumeration("Int64", {{"A", "-5000000000"}, {"B", "5000000000"}}),
         PASSES},
        {"Int64 ends",
         enumeration("Int64", {{"A", "-9223372036854775808"}, {"B", "9223372036854775807"}}),
         PASSES},
        {"Int64 above", enumeration("Int64", {{"A", "9223372036854775808"}}),
         enumFinding(31, {"9223372036854775807"})},
        {"Int64 below", enumeration("Int64", {{"A", "-9223372036854775809"}}),
         enumFinding(30, {"-9223372036854775808"})},
        {"UInt64 highest", enumeration("UInt64", {{"A", "18446744073709551615"}}), PASSES},
        {"UInt64 above", enumeration("UInt64", {{"A", "18446744073709551616"}}),
         enumFinding(31, {"18446744073709551615"})},
        {"UInt64 -1", enumeration("UInt64", {{"A", "-1"}}), enumFinding(30, {"0"})},
    });
}

TEST(CheckerElementsTest, EveryEnumeratorIsJudgedBeforeTheRange) {
    // 40000 is beyond Int16 and stands first, yet the finding is about the later name. The names
    // of the whole list are therefore judged before any range, and merging the two passes into one
    // would change which fault is reported.
    checkRows(
        {{"range fault first, name fault later",
          enumeration("Int16", {{"A", "40000"}, {"class", "1"}}), enumFinding(9, {"class"})}});
}

TEST(CheckerElementsTest, EnumeratorCountOfSixteenBitBases) {
    // The model is kept in a variable because the second half of the test shortens the same list
    // and runs the checker again.
    Model model;
    EditorInternalTypes::Enumeration e;
    e.m_name = "Big";
    e.m_type = "UInt16";
    e.m_key = "false";
    e.m_extensibility = "final";
    // The values run from 0 to 65535, all distinct and all within UInt16, so neither the range nor
    // a duplicate can be the reason for the refusal; only the count of 65536 is left.
    for (int i = 0; i < 65536; ++i) {
        EditorInternalTypes::Enumerator enumerator;
        enumerator.m_name = QStringLiteral("E%1").arg(i);
        enumerator.m_value = QString::number(i);
        e.m_enumerators.append(enumerator);
    }
    model.main.m_enumerations.append(e);
    const Outcome refused = model.check();
    // The two values in the message are the count found and the highest count admitted.
    EXPECT_EQ(refused.text, expectedText({"CheckEnumElements", 14, "Big", 29, {"65536", "65535"}}));

    // One enumerator less gives 65535, exactly the limit, which must pass.
    model.main.m_enumerations[0].m_enumerators.removeLast();
    // The checker works on this model through a pointer, so its first run can leave entries in the
    // primitive list. Emptying it gives the second run the same starting state as the first.
    model.main.m_primitives.clear();
    EXPECT_FALSE(model.check().refused);
}

// Every C++ word a generated name cannot be; the whole name must be the word.
TEST(CheckerElementsTest, ReservedWordsAreWholeNames) {
    const char* const words[] = {
        "and",       "and_eq",   "asm",          "auto",     "bitand",        "bitor",
        "bool",      "break",    "case",         "catch",    "char",          "class",
        "compl",     "const",    "const_cast",   "continue", "default",       "delete",
        "do",        "double",   "dynamic_cast", "else",     "enum",          "explicit",
        "export",    "extern",   "false",        "float",    "for",           "friend",
        "goto",      "if",       "inline",       "int",      "long",          "mutable",
        "namespace", "new",      "not",          "not_eq",   "operator",      "or",
        "or_eq",     "private",  "protected",    "public",   "register",      "reinterpret_cast",
        "return",    "short",    "signed",       "sizeof",   "static",        "static_cast",
        "struct",    "switch",   "template",     "this",     "throw",         "true",
        "try",       "typedef",  "typeid",       "typename", "union",         "unsigned",
        "using",     "virtual",  "void",         "volatile", "wchar_t",       "while",
        "xor",       "xor_eq",   "alignas",      "alignof",  "char16_t",      "char32_t",
        "constexpr", "decltype", "noexcept",     "nullptr",  "static_assert", "thread_local",
        "override",  "final"};
    // Pins the length of the table, so a word dropped or added by accident stops the test before
    // the loop.
    ASSERT_EQ(sizeof words / sizeof words[0], 86u);
    for (const char* word : words) {
        // The word itself must be refused, and the finding has to quote it.
        checkRow(word, enumeration("Int32", {{word, "0"}}), enumFinding(9, {word}));
        // One letter more makes an ordinary name, for example classx, so a check that only
        // compares beginnings would fail here.
        const QString longer = QString(word) + "x";
        checkRow(word, enumeration("Int32", {{longer, "0"}}), PASSES);
        // chopped() returns a copy without the last character: class becomes clas, and do becomes
        // the single letter d, which an enumerator may have as its name.
        const QString shorter = QString(word).chopped(1);
        checkRow(word, enumeration("Int32", {{shorter, "0"}}), PASSES);
    }
}

// The only value in the message is the element's name, also when the fault lies in its shift.
Expect bitFinding(int code, const QString& element) {
    return {"CheckBitSetElements", 19, "Flags", code, {element}};
}

Build bits(std::initializer_list<NameValue> elements) {
    // Copied for the same reason as in enumeration(): the function outlives the argument.
    const QList<NameValue> list(elements);
    return [list](Model& m) {
        EditorInternalTypes::BitSet b;
        b.m_name = "Flags";
        // The bound is wider than any shift used in the rows, the largest being 3, so the size of
        // the set plays no part in the results.
        b.m_bound = "16";
        for (const NameValue& nv : list) {
            BitElement element;
            element.m_name = nv.first;
            element.m_flush = nv.second;
            b.m_bitElements.append(element);
        }
        m.main.m_bitSets.append(b);
    };
}

TEST(CheckerElementsTest, BitElements) {
    // Code 9 covers names that are no identifiers or are C++ words, and also names that would
    // collide inside the generated class, such as all, MaskType or Flags itself. A member named
    // to_ulong would hide the one inherited from std::bitset. Code 11 is a repeated name. Code 26
    // is a repeated shift and names the second element: a and b both at 3 report b.
    checkRows({
        {"sound", bits({{"ready", "0"}, {"error", "1"}}), PASSES},
        {"one letter", bits({{"a", "0"}}), PASSES},
        {"not an identifier", bits({{"1a", "0"}}), bitFinding(9, "1a")},
        {"name twice", bits({{"a", "0"}, {"a", "1"}}), bitFinding(11, "a")},
        {"shift twice", bits({{"a", "3"}, {"b", "3"}}), bitFinding(26, "b")},
        {"shifts 3 and 03", bits({{"a", "3"}, {"b", "03"}}), PASSES},
        // Each element becomes a setter and a getter of a class derived from std::bitset.
        {"keyword", bits({{"class", "0"}}), bitFinding(9, "class")},
        {"keyword int", bits({{"int", "0"}}), bitFinding(9, "int")},
        {"macro", bits({{"NULL", "0"}}), bitFinding(9, "NULL")},
        {"keyword delete", bits({{"delete", "0"}}), bitFinding(9, "delete")},
        {"the class's all()", bits({{"all", "0"}}), bitFinding(9, "all")},
        {"the class's base type", bits({{"MaskType", "0"}}), bitFinding(9, "MaskType")},
        {"the class's own name", bits({{"Flags", "0"}}), bitFinding(9, "Flags")},
        {"a conversion pack code calls", bits({{"to_ulong", "0"}}), bitFinding(9, "to_ulong")},
        {"the other conversion", bits({{"to_ullong", "0"}}), bitFinding(9, "to_ullong")},
        {"set and test stay", bits({{"set", "0"}, {"test", "1"}}), PASSES},
    });
}

}  // namespace checker_elements_test
