// The checker's parameter rules: key flags, lengths, bounds, shifts, extensibility, base types,
// dimensions, and element lists that must not be empty.

#include "CheckerModel.h"

#include <gtest/gtest.h>

namespace {

using namespace checker_test;

// Each row pairs a label with a Build, which fills a Model through own(), and with the finding it
// must produce or PASSES; checkRows takes the whole table. parameter() fixes the check's name, so
// a row gives the kind, the type's name, the code and the texts the finding quotes. The list of
// texts stays empty where there is nothing to quote, as for an empty element list. Most rows spoil
// one argument and keep the rest valid, while the last test spoils several types at once to pin
// down which one is reported.
Expect parameter(int kind, const QString& name, int code, const QStringList& values = {}) {
    return {"CheckMainParameters", kind, name, code, values};
}

// The flag must be exactly "true" or "false": another case, a digit, a blank in front or no text
// at all is refused with code 5, and the text is quoted unchanged. The rule is the same for the
// other kinds tried here; only the kind number in the finding differs.
TEST(CheckerParametersTest, KeyFlags) {
    // The text is captured by value, so the returned Build owns what it needs when it is run
    // later. The other helpers that return a Build do the same.
    const auto primitiveKey = [](const QString& key) {
        return Build([key](Model& m) { m.own().primitive("Counter", "UInt32", key); });
    };
    checkRows({
        {"true", primitiveKey("true"), PASSES},
        {"false", primitiveKey("false"), PASSES},
        {"capital", primitiveKey("True"), parameter(26, "Counter", 5, {"True"})},
        {"digit", primitiveKey("1"), parameter(26, "Counter", 5, {"1"})},
        {"leading blank", primitiveKey(" true"), parameter(26, "Counter", 5, {" true"})},
        {"empty", primitiveKey(""), parameter(26, "Counter", 5, {""})},
        {"enumeration key",
         [](Model& m) {
             // The base and the single enumerator are valid, so the flag "TRUE" is the one thing
             // left to refuse.
             m.own().enumeration("Mode", "Int32", {{"A", "0"}}, "TRUE");
         },
         parameter(14, "Mode", 5, {"TRUE"})},
        {"string key", [](Model& m) { m.own().string("Text", "Char8", "8", ""); },
         parameter(18, "Text", 5, {""})},
        {"array key", [](Model& m) { m.own().array("Grid", "Int32", "3", "yes"); },
         parameter(17, "Grid", 5, {"yes"})},
    });
}

// Empty text is where the kinds part: a sequence may leave its length empty, a map or a string may
// not. The form of the text counts too, since "+5" is refused although 5 is in range. The upper
// limit is tried from both sides: 2147483647, which is 2^31 - 1, passes and the next number is
// refused.
TEST(CheckerParametersTest, Lengths) {
    const auto mapLength = [](const QString& length) {
        return Build([length](Model& m) { m.own().map("Table", "Int32", "Int32", length); });
    };
    const auto sequenceLength = [](const QString& length) {
        return Build([length](Model& m) { m.own().sequence("Seq", "Int32", length); });
    };
    checkRows({
        // A length is -1 (none) or from 0 to what the string template's bound takes: below -1
        // it would wrap round to a huge bound.
        {"map -5", mapLength("-5"), parameter(15, "Table", 3, {"-5"})},
        {"map -1", mapLength("-1"), PASSES},
        {"map 0", mapLength("0"), PASSES},
        {"map empty", mapLength(""), parameter(15, "Table", 3, {""})},
        {"map plus sign", mapLength("+5"), parameter(15, "Table", 3, {"+5"})},
        {"string -5", [](Model& m) { m.own().string("Text", "Char8", "-5"); },
         parameter(18, "Text", 3, {"-5"})},
        {"string -1", [](Model& m) { m.own().string("Text", "Char8", "-1"); }, PASSES},
        {"string 2147483647", [](Model& m) { m.own().string("Text", "Char8", "2147483647"); },
         PASSES},
        {"string 2147483648", [](Model& m) { m.own().string("Text", "Char8", "2147483648"); },
         parameter(18, "Text", 3, {"2147483648"})},
        {"string empty", [](Model& m) { m.own().string("Text", "Char8", ""); },
         parameter(18, "Text", 3, {""})},
        {"sequence -1", sequenceLength("-1"), PASSES},
        {"sequence 0", sequenceLength("0"), PASSES},
        {"sequence 255", sequenceLength("255"), PASSES},
        {"sequence empty", sequenceLength(""), PASSES},
        {"sequence -2", sequenceLength("-2"), parameter(16, "Seq", 3, {"-2"})},
    });
}

// A bound runs from 1 to 64 and a shift from 0 to one below the bound. A bad bound is reported
// with its own text, a bad shift with the name of the bit instead, which is why those rows expect
// "bit" and not "8" or "-1".
TEST(CheckerParametersTest, BitSetBoundsAndShifts) {
    // The only bit sits at shift 0, which fits even the smallest bound of 1, so the row depends on
    // the bound alone.
    const auto bound = [](const QString& text) {
        return Build([text](Model& m) { m.own().bitSet("Flags", text, {{"a", "0"}}); });
    };
    // With the bound fixed at 8 the shifts 0 to 7 are admissible. The bit "first" is valid, so a
    // finding can only come from the second one.
    const auto shift = [](const QString& text) {
        return Build([text](Model& m) {
            m.own().bitSet("Flags", "8", {{"first", "0"}, {"bit", text}});
        });
    };
    checkRows({
        {"bound 64", bound("64"), PASSES},
        {"bound 1", bound("1"), PASSES},
        {"bound 0", bound("0"), parameter(19, "Flags", 4, {"0"})},
        {"bound 65", bound("65"), parameter(19, "Flags", 4, {"65"})},
        {"bound no number", bound("x"), parameter(19, "Flags", 4, {"x"})},
        {"shift 7 of 8", shift("7"), PASSES},
        {"shift 8 of 8", shift("8"), parameter(19, "Flags", 25, {"bit"})},
        {"shift -1", shift("-1"), parameter(19, "Flags", 25, {"bit"})},
        {"shift no number reads 0", shift("x"), PASSES},
    });
}

// Extensibility is one of three lower-case words, and empty text does not stand for a default.
// Integers of 16, 32 and 64 bits pass as a base, while Byte, Char8 and Boolean are refused
// although they are built-in names.
TEST(CheckerParametersTest, Enumerations) {
    // The key flag "false" is written out because the extensibility comes after it in the argument
    // list.
    const auto enumeration = [](const QString& base, const QString& extensibility) {
        return Build([base, extensibility](Model& m) {
            m.own().enumeration("Mode", base, {{"A", "0"}}, "false", extensibility);
        });
    };
    // The last row breaks two rules, an empty enumerator list and the base Byte, and expects code
    // 7 rather than 28. Swapping the two steps in the checker would change that finding.
    checkRows({
        {"final", enumeration("Int32", "final"), PASSES},
        {"extensible", enumeration("UInt64", "extensible"), PASSES},
        {"mutable", enumeration("Int16", "mutable"), PASSES},
        {"capital", enumeration("Int32", "Final"), parameter(14, "Mode", 6, {"Final"})},
        {"empty extensibility", enumeration("Int32", ""), parameter(14, "Mode", 6, {""})},
        {"base Byte", enumeration("Byte", "final"), parameter(14, "Mode", 28, {"Byte"})},
        {"base Char8", enumeration("Char8", "final"), parameter(14, "Mode", 28, {"Char8"})},
        {"base Boolean", enumeration("Boolean", "final"), parameter(14, "Mode", 28, {"Boolean"})},
        {"no enumerators before the base",
         [](Model& m) { m.own().enumeration("Mode", "Byte", {}); }, parameter(14, "Mode", 7)},
    });
}

// Dimensions are positive decimal numbers with exactly one blank between them. The zero rule
// applies to each whole number, not to its digits: "10 20" passes, while in "1 0" the second
// dimension is zero and the text is refused. The largest value that passes is 2^63 - 1, and one
// more is refused.
TEST(CheckerParametersTest, ArrayDimensions) {
    const auto bounds = [](const QString& text) {
        return Build([text](Model& m) { m.own().array("Grid", "Int32", text); });
    };
    // The finding quotes the complete text, so "1 0" is expected back whole and not just its
    // faulty "0".
    const auto refused = [](const QString& text) { return parameter(17, "Grid", 32, {text}); };
    checkRows({
        {"one", bounds("10"), PASSES},
        {"two", bounds("3 4"), PASSES},
        {"three", bounds("2 3 4"), PASSES},
        {"ending in zero, then more", bounds("10 20"), PASSES},
        {"three ending in zero", bounds("100 200 300"), PASSES},
        {"largest readable", bounds("9223372036854775807"), PASSES},
        {"zero", bounds("0"), refused("0")},
        {"comma", bounds("3,4"), refused("3,4")},
        {"leading zero", bounds("03"), refused("03")},
        {"empty", bounds(""), refused("")},
        {"tab", bounds("3\t4"), refused("3\t4")},
        {"zero dimension", bounds("1 0"), refused("1 0")},
        {"two blanks", bounds("3  4"), refused("3  4")},
        {"leading blank", bounds(" 3"), refused(" 3")},
        {"trailing blank", bounds("3 "), refused("3 ")},
        {"beyond 64 bits", bounds("9223372036854775808"), refused("9223372036854775808")},
    });
}

// Code 7 has no text to quote, so the values stay empty. The same rule for enumerations is tried
// in the Enumerations test, together with its place before the base rule.
TEST(CheckerParametersTest, EmptyElementLists) {
    checkRows({
        {"union without cases", [](Model& m) { m.own().unionType("Value", "Int32", {}); },
         parameter(21, "Value", 7)},
        {"structure without members", [](Model& m) { m.own().structure("Point", {}); },
         parameter(22, "Point", 7)},
    });
}

// One finding is expected per model, so with several faulty types the order of the walk decides
// which one is seen. Each row adds the types in the reverse of that order; a checker that followed
// the order of declaration would report the other type and fail the row.
TEST(CheckerParametersTest, KindsAreWalkedInOrder) {
    checkRows({
        {"primitives first",
         [](Model& m) {
             // All three types are faulty: no members, an empty map length and an empty key flag.
             // The primitive is added last and still has to be the one reported.
             m.own()
                 .structure("Point", {})
                 .map("Table", "Int32", "Int32", "")
                 .primitive("Prim", "Int32", "");
         },
         parameter(26, "Prim", 5, {""})},
        {"bit sets before enumerations",
         [](Model& m) {
             // Mode alone would be refused for its base Byte with code 28, but the bound 0 of
             // Flags is found first.
             m.own().enumeration("Mode", "Byte", {{"A", "0"}}).bitSet("Flags", "0", {});
         },
         parameter(19, "Flags", 4, {"0"})},
        {"sequences before strings",
         [](Model& m) { m.own().string("Text", "Char8", "").sequence("Seq", "Int32", "x"); },
         parameter(16, "Seq", 3, {"x"})},
        {"arrays before unions",
         [](Model& m) { m.own().unionType("Value", "Int32", {}).array("Grid", "Int32", "0"); },
         parameter(17, "Grid", 32, {"0"})},
        {"unions before structures",
         [](Model& m) { m.own().structure("Point", {}).unionType("Value", "Int32", {}); },
         parameter(21, "Value", 7)},
    });
}

}  // namespace
