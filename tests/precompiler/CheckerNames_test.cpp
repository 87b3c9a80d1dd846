// The checker's name rules: namespace, type names, names given twice.

#include "CheckerModel.h"

#include <gtest/gtest.h>

namespace {

using namespace checker_test;

// A model whose only content is the namespace.
Build nameSpace(const QString& text) {
    // Replaces the namespace "Ns" that the model's constructor sets; the text is captured by value
    // because the function runs later.
    return [text](Model& m) { m.main.m_namespace = text; };
}

TEST(CheckerNamesTest, Namespaces) {
    // Kind 0 stands for no type group, and the value list is empty because the message needs only
    // the namespace text itself.
    const auto refused = [](const QString& text) {
        return Expect{"CheckSpaceNameSintax", 0, text, 27, {}};
    };
    // The scope sign may stand only between two names, so it is refused at either end and when
    // doubled. A single letter is refused although C++ would allow it, while two letters pass.
    checkRows({
        {"one letter", nameSpace("A"), refused("A")},
        {"empty", nameSpace(""), refused("")},
        {"trailing colon", nameSpace("ns:"), refused("ns:")},
        {"trailing scope", nameSpace("ns::"), refused("ns::")},
        {"leading digit", nameSpace("1ns"), refused("1ns")},
        {"leading scope", nameSpace("::ns"), refused("::ns")},
        {"doubled scope", nameSpace("a::::b"), refused("a::::b")},
        {"plain", nameSpace("ns"), PASSES},
        {"nested", nameSpace("ns::sub"), PASSES},
        {"underscore and digit", nameSpace("_n1"), PASSES},
    });
}

TEST(CheckerNamesTest, NamespaceFindingHasNoGroup) {
    // checkRow() looks at the last finding only and does not compare the group code, so this test
    // reads the outcome directly.
    const Outcome outcome = checkBuilt(nameSpace("::ns"));
    // A fatal check, because the next lines index the first finding and must not run on an empty
    // list.
    ASSERT_EQ(outcome.findings.size(), 1);
    EXPECT_EQ(outcome.findings[0].typeKind, 0);
    EXPECT_EQ(outcome.findings[0].groupCode, 0);
}

// The alias always points to Int32, so the name is the only thing that can be refused.
Build aliasNamed(const QString& name) {
    return [name](Model& m) { m.own().alias(name, "Int32"); };
}

TEST(CheckerNamesTest, TypeNames) {
    // The two lengths stand on either side of the limit: 256 characters are accepted and 257 are
    // not.
    const QString longest(256, QLatin1Char('a'));
    const QString tooLong(257, QLatin1Char('a'));
    // The kind changes with the group that holds the name: 20 for an alias, 21 for a union and 22
    // for a structure. The name is expected back as it was given, with its namespace prefix.
    const auto refused = [](int kind, const QString& name) {
        return Expect{"CheckAllNamesSintax", kind, name, 0, {}};
    };
    checkRows({
        {"one letter", [](Model& m) { m.own().structure("X", {member("a", "Int32")}); },
         refused(22, "X")},
        {"256 characters", aliasNamed(longest), PASSES},
        {"257 characters", aliasNamed(tooLong), refused(20, tooLong)},
        {"keyword", aliasNamed("class"), refused(20, "class")},
        {"newer keyword",
         [](Model& m) {
             // The case member has two letters and is the default case, which keeps the rest of
             // the union sound and leaves its name as the fault.
             m.own().unionType("nullptr", "Int32", {{"1", caseMember("aa", "Int32", true)}});
         },
         refused(21, "nullptr")},
        {"keyword in capitals", aliasNamed("Class"), PASSES},
        {"macro", aliasNamed("NULL"), refused(20, "NULL")},
        {"macro after own namespace", aliasNamed("Ns::errno"), refused(20, "Ns::errno")},
        {"library call", aliasNamed("memcpy"), refused(20, "memcpy")},
        {"reserved", aliasNamed("_Point"), refused(20, "_Point")},
        {"keyword prefix", aliasNamed("classic"), PASSES},
        {"leading digit", aliasNamed("1abc"), refused(20, "1abc")},
        {"leading scope", aliasNamed("::Point"), refused(20, "::Point")},
        // Only the own namespace is taken off; what is left is declared as it stands.
        {"own namespace", aliasNamed("Ns::Point"), PASSES},
        {"other namespace", aliasNamed("Other::Point"), refused(20, "Other::Point")},
        {"namespace of other case", aliasNamed("ns::Point"), refused(20, "ns::Point")},
        {"scope after own namespace", aliasNamed("Ns::a::b"), refused(20, "Ns::a::b")},
        {"keyword after own namespace", aliasNamed("Ns::class"), refused(20, "Ns::class")},
        {"one letter after own namespace", aliasNamed("Ns::X"), refused(20, "Ns::X")},
        {"doubled scope", aliasNamed("a::::b"), refused(20, "a::::b")},
        {"nested namespace is not taken off",
         [](Model& m) {
             // Taking off the own namespace works for a plain one, as Ns::Point shows, but not for
             // one with a scope inside, so the full name is refused here.
             m.main.m_namespace = "ns::sub";
             m.own().alias("ns::sub::Point", "Int32");
         },
         refused(20, "ns::sub::Point")},
        {"nested namespace, plain names",
         [](Model& m) {
             // The counterpart of the row before: with the same nested namespace a plain name
             // passes, so it was the prefix that caused the refusal.
             m.main.m_namespace = "ns::sub";
             m.own().alias("Point", "Int32");
         },
         PASSES},
    });
}

TEST(CheckerNamesTest, GroupsAreJudgedInTheirOrder) {
    // Each model holds two faulty names of one letter, and the expected finding tells which is
    // judged first. The order does not follow the kind numbers: alias 20 comes before structure
    // 22, but bit set 19 before enumeration 14. Records are appended in the opposite order, so the
    // order of building cannot explain the result.
    checkRows({
        {"alias before structure",
         [](Model& m) { m.own().structure("S", {member("a", "Int32")}).alias("A", "Int32"); },
         {"CheckAllNamesSintax", 20, "A", 0, {}}},
        {"namespace before names",
         [](Model& m) {
             m.main.m_namespace = "A";
             m.own().alias("B", "Int32");
         },
         {"CheckSpaceNameSintax", 0, "A", 27, {}}},
        {"bit set before enumeration",
         [](Model& m) {
             m.own().enumeration("E", "Int32", {{"A", "0"}}).bitSet("B", "8", {});
         },
         {"CheckAllNamesSintax", 19, "B", 0, {}}},
    });
}

TEST(CheckerNamesTest, NamesGivenTwice) {
    // Code 8 is an exact clash and carries the group of the other record; code 38 is a clash in
    // case only and adds the other record's spelling. Across groups the finding belongs to the
    // group judged first, so alias Point is reported and the structure is named as the other.
    checkRows({
        {"alias and structure",
         [](Model& m) {
             m.own().alias("Point", "Int32").structure("Other", {member("a", "Int32")});
             m.own().structure("Point", {member("x", "Int32")});
         },
         {"CheckDoublingNames", 20, "Point", 8, {"Структуры"}}},
        {"enumeration named like a built-in primitive",
         [](Model& m) {
             // No primitive is added to the model, yet the name clashes, so built-in primitives
             // take part in the comparison. The finding is reported on the primitive, kind 26, and
             // the enumeration is the other record.
             m.own().enumeration("Int32", "Int32", {{"A", "0"}});
         },
         {"CheckDoublingNames", 26, "Int32", 8, {"Перечисления"}}},
        {"two structures",
         [](Model& m) {
             m.own().structure("Point", {member("x", "Int32")});
             m.own().structure("Point", {member("y", "Int32")});
         },
         {"CheckDoublingNames", 22, "Point", 8, {"Структуры"}}},
        {"names differing in case across groups",
         [](Model& m) {
             m.own().structure("Point", {member("x", "Int32")}).alias("point", "Int32");
         },
         {"CheckDoublingNames", 20, "point", 38, {"Структуры", "Point"}}},
        {"names differing in case in one group",
         [](Model& m) {
             // Inside one group the later record carries the finding and the earlier one is named
             // as the other: POINT is reported against Point.
             m.own().structure("Point", {member("x", "Int32")});
             m.own().structure("POINT", {member("y", "Int32")});
         },
         {"CheckDoublingNames", 22, "POINT", 38, {"Структуры", "Point"}}},
        {"an exact clash is reported before a case clash",
         [](Model& m) {
             // Pa and PA clash in case within the aliases, before the sequence is even reached.
             // The exact clash of alias Pa with sequence Pa still wins, so exact clashes are
             // looked for across all groups first.
             m.own().alias("Pa", "Int32").alias("PA", "Int32").sequence("Pa", "Int32");
         },
         {"CheckDoublingNames", 20, "Pa", 8, {"Последовательности"}}},
        {"file primitive named like a built-in one",
         [](Model& m) { m.own().primitive("Int32", "Int32"); }, PASSES},
    });
}

TEST(CheckerNamesTest, DuplicateNamesTheOtherRecord) {
    // A finding also locates the record it clashes with, by group and by position in that group's
    // list. checkRow() does not compare these two fields, hence a table of its own.
    const struct {
        const char* rule;
        Build build;
        int otherKind;
        int otherIndex;
    } rows[] = {
        {"other group",
         [](Model& m) {
             // Other takes position 0, which puts Point at 1. Without it the expected index would
             // be 0 and could not be told from a field left at zero.
             m.own().alias("Point", "Int32").structure("Other", {member("a", "Int32")});
             m.own().structure("Point", {member("x", "Int32")});
         },
         22, 1},
        {"same group",
         [](Model& m) {
             // Point stands at 1 and again at 2. The expected index is 1, the earlier of the two,
             // as the finding itself is about the later one.
             m.own().structure("Other", {member("a", "Int32")});
             m.own().structure("Point", {member("x", "Int32")});
             m.own().structure("Point", {member("y", "Int32")});
         },
         22, 1},
        {"case only",
         [](Model& m) {
             m.own()
                 .enumeration("Mode", "Int32", {{"A", "0"}})
                 .enumeration("Other", "Int32", {{"B", "0"}});
             // Bit sets are judged before enumerations, so MODE carries the finding although it
             // was added last, and the enumeration Mode at position 0 is the other record.
             m.own().bitSet("MODE", "8", {});
         },
         14, 0},
    };
    for (const auto& row : rows) {
        // Adds the row's name to any failure below, since the compared numbers alone do not tell
        // which row they came from.
        SCOPED_TRACE(row.rule);
        const Outcome outcome = checkBuilt(row.build);
        // Exactly one finding is expected for one clash, so the pair is not reported a second time
        // from the other record's side. A failure here leaves the whole test, with the rows after
        // it not run.
        ASSERT_EQ(outcome.findings.size(), 1);
        EXPECT_EQ(outcome.findings[0].otherKind, row.otherKind);
        EXPECT_EQ(outcome.findings[0].otherIndex, row.otherIndex);
    }
}

}  // namespace
