// The checker's structure rules: member names, types, flags and key capability.

#include "CheckerModel.h"

#include <gtest/gtest.h>

namespace {

using namespace checker_test;

// Exercises the rules for a structure's members through one structure, Rec. withMember() builds a
// complete model around the member a row supplies, and structFinding() fixes the check, the kind
// and the name Rec, so a row states only the code and its values. What the values hold depends on
// the code: the member's name for a bad name, the type for an unknown type, name and text for a
// bad flag, and name, type and key text for a type that is not keyed.
Expect structFinding(int code, const QStringList& values) {
    return {"CheckStructureElements", 22, "Rec", code, values};
}

// A structure Rec with a first member a of Int32 and then the member given; the model has one
// type of every kind that can stand as a member type, in both models, with the key texts the
// names say.
Build withMember(const QMemberAgregate& second) {
    return [second](Model& m) {
        // These types have to satisfy the other checks as well, or the rows that expect PASSES
        // would fail for a reason of their own. That is why AliasAlias names an alias of the
        // included module: an alias of one in its own module is refused by the reference check.
        m.own()
            .sequence("Seq", "Int32")
            .map("Table", "Int32", "Int32")
            .bitSet("Flags", "8", {{"ready", "0"}})
            .enumeration("KeyedEnum", "Int32", {{"A", "0"}}, "true")
            .enumeration("PlainEnum", "Int32", {{"B", "0"}}, "false")
            .array("PlainArray", "Int32", "3", "false")
            .string("PlainText", "Char8", "8", "false")
            .unionType("PlainUnion", "Int32", {{"1", caseMember("aa", "Int32", true)}}, "false")
            .alias("SeqAlias", "Seq")
            .alias("EnumAlias", "PlainEnum")
            .alias("AliasAlias", "Common::SeqAlias")
            .structure("Point", {member("x", "Int32")});
        // OpenEnum has an empty key flag, which the parameter check refuses for a type of the
        // model's own with code 5. In the included module it gets through, so the key rules for
        // members can be tried on it.
        m.included()
            .sequence("Common::Seq", "Int32")
            .alias("Common::SeqAlias", "Common::Seq")
            .enumeration("Common::PlainEnum", "Int32", {{"C", "0"}}, "false")
            .enumeration("Common::OpenEnum", "Int32", {{"D", "0"}}, "");
        // Member a is valid and comes first, so a finding falls on the member under test. It also
        // gives the rows on duplicates and on the storage name m_a something to collide with.
        m.own().structure("Rec", {member("a", "Int32"), second});
    };
}

// The third argument is the key flag. The fixed name k is what the key findings quote.
QMemberAgregate keyMember(const QString& type) {
    return member("k", type, "true");
}

// Names are compared with case: "Null" and "point" pass where "NULL" and "Point" do not. A leading
// underscore is refused before a capital, and a double one is refused inside a name, while
// "_value" passes. Duplicates are judged by name alone, so a second "a" of type Int64 still
// collides. The structure's own name gives code 9, although Rec is a model type too and other type
// names give code 42.
TEST(CheckerStructuresTest, MemberNames) {
    checkRows({
        {"one letter", withMember(member("x", "Int32")), PASSES},
        {"leading digit", withMember(member("1x", "Int32")), structFinding(9, {"1x"})},
        {"hyphen", withMember(member("a-b", "Int32")), structFinding(9, {"a-b"})},
        {"scope", withMember(member("a::b", "Int32")), structFinding(9, {"a::b"})},
        {"keyword", withMember(member("class", "Int32")), structFinding(9, {"class"})},
        {"newer keyword", withMember(member("final", "Int32")), structFinding(9, {"final"})},
        {"own name", withMember(member("Rec", "Int32")), structFinding(9, {"Rec"})},
        // Macros where generated code compiles, names reserved to the implementation, and the
        // library calls of generated code: the output would not compile.
        {"macro NULL", withMember(member("NULL", "Int32")), structFinding(9, {"NULL"})},
        {"macro EOF", withMember(member("EOF", "Int32")), structFinding(9, {"EOF"})},
        {"macro errno", withMember(member("errno", "Int32")), structFinding(9, {"errno"})},
        {"macro stdout", withMember(member("stdout", "Int32")), structFinding(9, {"stdout"})},
        {"library call", withMember(member("memcpy", "Int32")), structFinding(9, {"memcpy"})},
        {"reserved", withMember(member("_Value", "Int32")), structFinding(9, {"_Value"})},
        {"two underscores", withMember(member("a__b", "Int32")), structFinding(9, {"a__b"})},
        {"one underscore", withMember(member("_value", "Int32")), PASSES},
        {"macro in other case", withMember(member("Null", "Int32")), PASSES},
        // The class keeps member a as m_a.
        {"storage of another member", withMember(member("m_a", "Int32")),
         structFinding(9, {"m_a"})},
        {"storage of no member", withMember(member("m_b", "Int32")), PASSES},
        {"twice, other type", withMember(member("a", "Int64")), structFinding(11, {"a"})},
        // Its accessors would hide the type inside the class that spells it.
        {"named like a model type", withMember(member("Point", "Int32")),
         structFinding(42, {"Point"})},
        {"named like a primitive", withMember(member("Int32", "Int32")), PASSES},
        {"named like a type in other case", withMember(member("point", "Point")), PASSES},
    });
}

TEST(CheckerStructuresTest, TopicMethodNamesInTopicsOnly) {
    // Every name is tried twice, once with Rec as a topic and once without, because only a topic
    // reserves these names.
    for (const char* method :
         {"nameOfType", "hasKey", "keyHash", "keyEqual", "lenPacked", "maxlenPacked",
          "keylenPacked", "pack", "packKey", "unpack", "unpackKey"}) {
        checkRow(
            method,
            [method](Model& m) {
                // The Build is run at once on the same model, so that topic() can then mark the
                // Rec it has just added.
                withMember(member(method, "Int32"))(m);
                m.own().topic("Rec");
            },
            structFinding(43, {method}));
        // The same member without topic() must pass; a checker that refused these names in every
        // structure would fail here.
        checkRow(method, withMember(member(method, "Int32")), PASSES);
    }
}

// Some members break two rules on purpose, to fix the order of the steps: the type is judged
// before a duplicate name, key capability before the shared flag, and the shared flag before the
// optional one.
TEST(CheckerStructuresTest, MemberTypesAndFlags) {
    QMemberAgregate noShared = member("b", "Int32");
    noShared.m_shared = "";
    QMemberAgregate noOptional = member("b", "Int32");
    noOptional.m_optional = "";
    QMemberAgregate sharedAndOptional = member("b", "Int32");
    // Both flags are faulty but carry different texts, so the quoted "s" shows which one was
    // judged first.
    sharedAndOptional.m_shared = "s";
    sharedAndOptional.m_optional = "o";
    QMemberAgregate keyedSequenceNoShared = keyMember("Seq");
    // A sequence cannot be a key, so this member is also faulty in its key; code 20 is expected
    // and not 14 for the empty flag.
    keyedSequenceNoShared.m_shared = "";
    checkRows({
        {"structure type", withMember(member("b", "Point")), PASSES},
        {"included type", withMember(member("b", "Common::Seq")), PASSES},
        {"undeclared type", withMember(member("b", "Nothing")), structFinding(13, {"Nothing"})},
        {"type before duplicate", withMember(member("a", "Nothing")),
         structFinding(13, {"Nothing"})},
        {"key empty", withMember(member("b", "Int32", "")), structFinding(14, {"b", ""})},
        {"shared empty", withMember(noShared), structFinding(14, {"b", ""})},
        {"optional empty", withMember(noOptional), structFinding(14, {"b", ""})},
        {"shared before optional", withMember(sharedAndOptional), structFinding(14, {"b", "s"})},
        {"key capability before shared", withMember(keyedSequenceNoShared),
         structFinding(20, {"k"})},
    });
}

// Two refusals are kept apart. Sequences, maps and bit sets cannot be keys whatever they declare,
// which gives code 20. Enumerations, arrays, strings and unions can be, but not when their own key
// text is "false", which gives code 37. An alias is judged by the type it names, yet the finding
// quotes the alias: EnumAlias is reported under its own name with the "false" of PlainEnum.
// Without the key flag on the member none of this applies, as the sequence row with "false" shows.
TEST(CheckerStructuresTest, KeyCapability) {
    checkRows({
        {"sequence", withMember(keyMember("Seq")), structFinding(20, {"k"})},
        {"included sequence", withMember(keyMember("Common::Seq")), structFinding(20, {"k"})},
        {"map", withMember(keyMember("Table")), structFinding(20, {"k"})},
        {"bit set", withMember(keyMember("Flags")), structFinding(20, {"k"})},
        {"sequence, not a key", withMember(member("k", "Seq", "false")), PASSES},
        {"enumeration keyed", withMember(keyMember("KeyedEnum")), PASSES},
        {"enumeration not keyed", withMember(keyMember("PlainEnum")),
         structFinding(37, {"k", "PlainEnum", "false"})},
        {"included enumeration not keyed", withMember(keyMember("Common::PlainEnum")),
         structFinding(37, {"k", "Common::PlainEnum", "false"})},
        {"included enumeration, empty key text", withMember(keyMember("Common::OpenEnum")), PASSES},
        {"array not keyed", withMember(keyMember("PlainArray")),
         structFinding(37, {"k", "PlainArray", "false"})},
        {"string not keyed", withMember(keyMember("PlainText")),
         structFinding(37, {"k", "PlainText", "false"})},
        {"union not keyed", withMember(keyMember("PlainUnion")),
         structFinding(37, {"k", "PlainUnion", "false"})},
        {"alias of a sequence", withMember(keyMember("SeqAlias")), structFinding(20, {"k"})},
        {"alias of an enumeration not keyed", withMember(keyMember("EnumAlias")),
         structFinding(37, {"k", "EnumAlias", "false"})},
        {"alias of an included alias", withMember(keyMember("AliasAlias")), PASSES},
        {"Float64", withMember(keyMember("Float64")), PASSES},
        {"structure", withMember(keyMember("Point")), PASSES},
    });
}

// All steps are finished for one member before the next is looked at, and all members of one
// structure before the next structure.
TEST(CheckerStructuresTest, FirstMemberInOrderIsReported) {
    checkRows({
        {"earlier member, later step",
         [](Model& m) {
             // The name "1b" breaks an earlier step than the empty key flag of a, but a comes
             // first in the list and is reported. A checker that ran each step over all members
             // would give code 9 here.
             m.own().structure("Rec", {member("a", "Int32", ""), member("1b", "Int32")});
         },
         structFinding(14, {"a", ""})},
        {"earlier structure",
         [](Model& m) {
             // Rec is added before Later, so its unknown type is reported even though the bad name
             // in Later belongs to an earlier step.
             m.own().structure("Rec", {member("a", "Nothing")});
             m.own().structure("Later", {member("1b", "Int32")});
         },
         structFinding(13, {"Nothing"})},
    });
}

}  // namespace
