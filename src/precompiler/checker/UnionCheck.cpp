// The union check: the discriminator can discriminate, every case label is one value of it and
// no value is given twice, every case member is sound and unique, and exactly one case is the
// default.

#include "precompiler/checker/DiagnosticClass.h"
#include "precompiler/checker/IntegerText.h"

#include <QSet>

#include <cstdint>

namespace {

enum class Discriminator { NONE, BOOLEAN, CHARACTER, ENUMERATION, INTEGER };

// Both limits are unsigned so that one type can hold them all: the magnitude 9223372036854775808
// of the lowest Int64 does not fit a signed 64-bit integer, nor does the upper limit of UInt64.
struct IntegerRange {
    const char* name;
    std::uint64_t lowerMagnitude;  // the lower limit is minus this
    std::uint64_t upper;
};

const IntegerRange INTEGER_RANGES[] = {
    {"Byte", 0u, 255u},
    {"Int16", 32768u, 32767u},
    {"Int32", 2147483648u, 2147483647u},
    {"Int64", 9223372036854775808u, 9223372036854775807u},
    {"UInt16", 0u, 65535u},
    {"UInt32", 0u, 4294967295u},
    {"UInt64", 0u, 18446744073709551615u},
};

// The pointer leads into the constant table, so it stays valid after the call; null means the type
// is not an integer.
const IntegerRange* integerRange(const QString& type) {
    for (const IntegerRange& range : INTEGER_RANGES) {
        if (type == QLatin1String(range.name)) {
            return &range;
        }
    }
    return nullptr;
}

// The discriminator's class, with what its labels are judged against.
struct DiscriminatorClass {
    // NONE stands for a type that cannot discriminate. The range is set only for INTEGER and the
    // enumeration only for ENUMERATION; the label check dereferences them on the strength of the
    // kind alone.
    Discriminator kind = Discriminator::NONE;
    const IntegerRange* range = nullptr;
    const EditorInternalTypes::Enumeration* enumeration = nullptr;
};

// Judges the name as it stands and does not follow aliases, which checkUnionLabels does. An
// enumeration of the main model hides one of the same name in an included module.
DiscriminatorClass classify(const QString& type, const EditorInternalTypes::VEXA_Types& mainModel,
                            const EditorInternalTypes::VEXA_Types& allModules) {
    DiscriminatorClass result;
    if (type == QLatin1String("Boolean")) {
        result.kind = Discriminator::BOOLEAN;
    } else if (type == QLatin1String("Char8") || type == QLatin1String("Char32")) {
        result.kind = Discriminator::CHARACTER;
    } else if (mainModel.getNamesEnumTypes().contains(type)) {
        result.kind = Discriminator::ENUMERATION;
        result.enumeration = &mainModel.m_enumerations[mainModel.getNamesEnumTypes().indexOf(type)];
    } else if (allModules.getNamesEnumTypes().contains(type)) {
        result.kind = Discriminator::ENUMERATION;
        result.enumeration =
            &allModules.m_enumerations[allModules.getNamesEnumTypes().indexOf(type)];
    } else if ((result.range = integerRange(type)) != nullptr) {
        result.kind = Discriminator::INTEGER;
    }
    return result;
}

// The value a label of an enumeration discriminator stands for: an enumerator by its name or by
// its value text. Two labels naming enumerators of one value would give one case value twice.
QString enumeratorValue(const EditorInternalTypes::Enumeration& enumeration, const QString& label,
                        bool* found) {
    const EditorInternalTypes::Enumerator* chosen = nullptr;
    // Names are tried over the whole enumeration before any value, so a label equal to one
    // enumerator's name never resolves to another through its value text.
    for (const EditorInternalTypes::Enumerator& enumerator : enumeration.m_enumerators) {
        if (enumerator.m_name == label) {
            chosen = &enumerator;
            break;
        }
    }
    for (int i = 0; chosen == nullptr && i < enumeration.m_enumerators.size(); ++i) {
        // Compares plain text: for an enumerator written with value 1, the label 1 matches and 01
        // does not.
        if (enumeration.m_enumerators[i].m_value == label) {
            chosen = &enumeration.m_enumerators[i];
        }
    }
    *found = chosen != nullptr;
    // The empty result means nothing by itself; the caller has to look at found first.
    if (chosen == nullptr) {
        return QString();
    }
    // The canonical text makes different spellings of one number equal, so enumerators sharing a
    // value are seen as the same case. The # in front of a name keeps that fallback apart from any
    // number.
    const IntegerText value(chosen->m_value);
    // A value that is no number (an included module's) stands only for its own enumerator.
    return value.valid() ? value.canonical() : QLatin1Char('#') + chosen->m_name;
}

}  // namespace

// Returns true once a finding is recorded and stops there. Findings quote the discriminator as the
// union declares it, even when the labels were judged against the target of an alias.
bool DiagnosticClass::checkUnionLabels(const EditorInternalTypes::Union& unionType) {
    const QString& name = unionType.m_nameUnion;
    const QString& type = unionType.m_typeDiscriminant;
    DiscriminatorClass discriminator = classify(type, *mainModel, *allModulesModel);
    // Tried only when the name itself classifies as nothing, so an alias does not override a basic
    // type or enumeration of the same name. Needs aliasNames to match m_aliases position by
    // position.
    if (discriminator.kind == Discriminator::NONE) {
        // An alias of the main model stands for what it names, one level deep.
        const int alias = aliasNames.indexOf(type);
        if (alias >= 0) {
            discriminator =
                classify(mainModel->m_aliases[alias].m_type, *mainModel, *allModulesModel);
        }
    }
    if (discriminator.kind == Discriminator::NONE) {
        record(EditorInternalTypes::KIND_UNION, name, 15, {type});
        return true;
    }

    // Holds the label texts, while labelOfValue holds what they mean. With enumerator RED of value
    // 1, labels RED and RED are a repeated text, code 11; labels RED and 1 differ as text but name
    // one value, code 40.
    QSet<QString> labels;
    // The first label of each case value, by the value's canonical text.
    QHash<QString, QString> labelOfValue;
    for (const EditorInternalTypes::UnionCase& unionCase : unionType.m_cases) {
        const QString& label = unionCase.first;
        const int caseLine = unionCase.second.m_line;
        // Stores the label when it is new, so it may run only once per case: a second call would
        // report the case as a duplicate of itself.
        const auto duplicate = [&]() {
            if (labels.contains(label)) {
                record(EditorInternalTypes::KIND_UNION, name, 11, {label}).line = caseLine;
                return true;
            }
            labels.insert(label);
            return false;
        };
        // Also stores as it tests, and is subject to the same limit of one call per case. The
        // finding names both labels, the earlier one first, and carries the line of the later
        // case.
        const auto sameValue = [&](const QString& value) {
            const auto earlier = labelOfValue.constFind(value);
            if (earlier != labelOfValue.constEnd()) {
                record(EditorInternalTypes::KIND_UNION, name, 40, {earlier.value(), label}).line =
                    caseLine;
                return true;
            }
            labelOfValue.insert(value, label);
            return false;
        };
        switch (discriminator.kind) {
            case Discriminator::BOOLEAN:
                // Boolean labels are compared only as text; no value is worked out for them.
                if (!isAcceptable(*booleanValidator, label)) {
                    record(EditorInternalTypes::KIND_UNION, name, 16, {type, label}).line =
                        caseLine;
                    return true;
                }
                if (duplicate()) {
                    return true;
                }
                break;
            case Discriminator::INTEGER: {
                if (duplicate()) {
                    return true;
                }
                // Comes before the number is built, so the range test and the canonical text work
                // only on labels the validator accepts.
                if (!isAcceptable(*integerValidator, label)) {
                    record(EditorInternalTypes::KIND_UNION, name, 17, {type, label}).line =
                        caseLine;
                    return true;
                }
                const IntegerText value(label);
                // For Byte, with limits 0 and 255, the label 256 is above the range and -1 below
                // it; both give code 39. An alias of Byte has the same limits.
                if (value.below(discriminator.range->lowerMagnitude) ||
                    value.above(discriminator.range->upper)) {
                    record(EditorInternalTypes::KIND_UNION, name, 39, {type, label}).line =
                        caseLine;
                    return true;
                }
                if (sameValue(value.canonical())) {
                    return true;
                }
                break;
            }
            case Discriminator::CHARACTER:
                if (duplicate()) {
                    return true;
                }
                // Checks only the form of the label; characters have no range or value test as
                // integers do.
                if (!isAcceptable(*alphanumericValidator, label)) {
                    record(EditorInternalTypes::KIND_UNION, name, 17, {type, label}).line =
                        caseLine;
                    return true;
                }
                break;
            case Discriminator::ENUMERATION: {
                bool found = false;
                // The enumeration is not null here, because classify sets it together with this
                // kind.
                const QString value = enumeratorValue(*discriminator.enumeration, label, &found);
                if (!found) {
                    record(EditorInternalTypes::KIND_UNION, name, 16, {type, label}).line =
                        caseLine;
                    return true;
                }
                // The text is tested first, so a label written twice is reported with code 11 and
                // not as two labels of one value.
                if (duplicate() || sameValue(value)) {
                    return true;
                }
                break;
            }
            // Not reached, since this kind has already been refused above; it completes the switch
            // over the enumeration.
            case Discriminator::NONE:
                break;
        }
    }
    return false;
}

// Runs only for a union whose labels have passed. Like the label check, it records one finding and
// returns true, or returns false when none was needed.
bool DiagnosticClass::checkUnionMembers(const EditorInternalTypes::Union& unionType) {
    const QString& name = unionType.m_nameUnion;
    // Keeps the type as well as the name, because the code for a repeated member depends on
    // whether the types agree.
    QHash<QString, QString> typeOfMember;
    int defaults = 0;
    for (const EditorInternalTypes::UnionCase& unionCase : unionType.m_cases) {
        const EditorInternalTypes::QMemberAgregate& member = unionCase.second;
        // The member becomes a field and accessors of the union class: no scope in its name, not
        // the discriminator's accessor, and not the class's own name (its constructors).
        if (!isAcceptable(*qualifiedNameValidator, member.m_name) ||
            member.m_name.contains(QLatin1String("::")) || isReservedWord(member.m_name) ||
            member.m_name == QLatin1String("_d") || member.m_name == name) {
            ErrorInformationStruct& finding =
                record(EditorInternalTypes::KIND_UNION, name, 9, {member.m_name});
            finding.line = member.m_line;
            finding.advice = nameAdvice(member.m_name);
            // Used when nameAdvice returns nothing, as it may for _d or the union's own name. The
            // text uses %2 twice, and arg fills both places with the union's name.
            if (finding.advice.isEmpty()) {
                finding.advice = QString::fromUtf8(
                                     "Имя '%1' занято в классе объединения %2 "
                                     "(_d - селектор, %2 - его конструктор); "
                                     "переименуйте поле.")
                                     .arg(member.m_name, name);
            }
            return true;
        }
        if (isModelTypeName(member.m_name)) {
            record(EditorInternalTypes::KIND_UNION, name, 42, {member.m_name}).line = member.m_line;
            return true;
        }
        // Relies on typeNamesByKind having been refilled by CheckUnionElements; the finding
        // carries the type, and the line leads to the member.
        if (!isMemberTypeKnown(member.m_type)) {
            record(EditorInternalTypes::KIND_UNION, name, 13, {member.m_type}).line = member.m_line;
            return true;
        }
        // A second member x is refused either way: if the first x is Int32, another Int32 gives
        // code 41 and an Int64 gives code 35. Two labels therefore cannot share one member.
        const auto earlier = typeOfMember.constFind(member.m_name);
        if (earlier != typeOfMember.constEnd()) {
            // Each case declares its member in the generated class: once is all it can take.
            record(EditorInternalTypes::KIND_UNION, name,
                   earlier.value() != member.m_type ? 35 : 41, {member.m_name})
                .line = member.m_line;
            return true;
        }
        typeOfMember.insert(member.m_name, member.m_type);
        // Only the shared and optional flags are validated for a case member; its key flag is not
        // read here.
        if (!isAcceptable(*booleanValidator, member.m_shared)) {
            record(EditorInternalTypes::KIND_UNION, name, 14, {member.m_name, member.m_shared})
                .line = member.m_line;
            return true;
        }
        if (!isAcceptable(*booleanValidator, member.m_optional)) {
            record(EditorInternalTypes::KIND_UNION, name, 14, {member.m_name, member.m_optional})
                .line = member.m_line;
            return true;
        }
        // The default flag has no form test: a text other than "true" just means that the case is
        // not the default.
        if (member.m_default == QLatin1String("true")) {
            ++defaults;
        }
    }
    // None and several defaults give the same code. A union without cases also ends here, with a
    // count of 0. No line is set, because the fault belongs to the union as a whole.
    if (defaults != 1) {
        record(EditorInternalTypes::KIND_UNION, name, 34);
        return true;
    }
    return false;
}

// The table is refilled first because the member check reads it. Labels come before members within
// each union, and the first union with a fault ends the check, so later unions stay unjudged until
// it is mended.
bool DiagnosticClass::CheckUnionElements() {
    typeNamesByKind = hashTypeAndListOfTypeNames();
    for (const EditorInternalTypes::Union& unionType : mainModel->m_unions) {
        if (checkUnionLabels(unionType) || checkUnionMembers(unionType)) {
            return true;
        }
    }
    return false;
}
