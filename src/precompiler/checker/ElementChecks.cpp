// The element checks of enumerations (names, values, count, range) and bit sets (names, shifts).

#include "precompiler/checker/DiagnosticClass.h"
#include "precompiler/checker/IntegerText.h"

#include <QSet>

#include <cstdint>

namespace {

// One row of the limits that an enumeration's base type puts on its values and on the number of
// its enumerators.
struct EnumerationBase {
    const char* name;
    // Kept as an unsigned magnitude because the Int64 lower limit, 9223372036854775808 without its
    // sign, does not fit a signed 64-bit number. With 32768, "-32768" passes and "-32769" is
    // below. With 0, every negative value is below, but "-0" is not, since IntegerText drops its
    // sign.
    std::uint64_t lowerMagnitude;  // the lower limit is minus this
    std::uint64_t upper;
    // The two texts only fill messages 30 and 31 and must agree with the numeric limits beside
    // them.
    const char* lowerText;
    const char* upperText;
    // 0 switches the count check off, as in both 64-bit rows.
    std::uint64_t maxCount;
};

const EnumerationBase ENUMERATION_BASE_RANGES[] = {
    {"Int16", 32768u, 32767u, "-32768", "32767", 65535u},
    {"UInt16", 0u, 65535u, "0", "65535", 65535u},
    {"Int32", 2147483648u, 2147483647u, "-2147483648", "2147483647", 4294967295u},
    {"UInt32", 0u, 4294967295u, "0", "4294967295", 4294967295u},
    {"Int64", 9223372036854775808u, 9223372036854775807u, "-9223372036854775808",
     "9223372036854775807", 0},
    {"UInt64", 0u, 18446744073709551615u, "0", "18446744073709551615", 0},
};

// Finds the row by exact, case-sensitive name. The pointer leads into the static table, so the
// caller does not own it; null means a base the table does not know.
const EnumerationBase* baseOf(const QString& type) {
    for (const EnumerationBase& base : ENUMERATION_BASE_RANGES) {
        if (type == QLatin1String(base.name)) {
            // The loop variable has to stay a reference: the address of a copy would dangle after
            // the return.
            return &base;
        }
    }
    return nullptr;
}

// Bit-element names the generated bit-set class cannot take: its own members (all, MaskType),
// a constructor (the bit set's name), and the base's conversions its pack code calls, which an
// element's getter would hide and answer with one bit.
bool isBitSetMemberName(const QString& element, const QString& bitSet) {
    static const QSet<QString> MEMBERS = {QStringLiteral("all"), QStringLiteral("MaskType"),
                                          QStringLiteral("to_ulong"), QStringLiteral("to_ullong")};
    // The comparison is case-sensitive, so "All" passes where "all" is refused.
    return element == bitSet || MEMBERS.contains(element);
}

}  // namespace

// Returns true at the first fault, after recording exactly one finding, and false when every
// enumeration passes. One enumeration is judged completely, its enumerators first and then its
// count and range, before the next is looked at.
bool DiagnosticClass::CheckEnumElements() {
    for (const EditorInternalTypes::Enumeration& enumeration : mainModel->m_enumerations) {
        // Both sets start empty for each enumeration, so two enumerations may share enumerator
        // names and values.
        QSet<QString> names;
        QSet<QString> values;
        for (const EditorInternalTypes::Enumerator& enumerator : enumeration.m_enumerators) {
            if (!isAcceptable(*identifierValidator, enumerator.m_name) ||
                isReservedWord(enumerator.m_name)) {
                // Held by reference so that the line and the advice reach the recorded finding and
                // not a copy.
                ErrorInformationStruct& finding =
                    record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 9,
                           {enumerator.m_name});
                finding.line = enumerator.m_line;
                finding.advice = nameAdvice(enumerator.m_name);
                return true;
            }
            // This has to come before the range test below: IntegerText's below() and above() do
            // not consult valid(), so they count on a text already accepted as an integer.
            if (!isAcceptable(*integerValidator, enumerator.m_value)) {
                record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 10,
                       {enumerator.m_value})
                    .line = enumerator.m_line;
                return true;
            }
            // The later of the two enumerators is reported, with its own line.
            if (names.contains(enumerator.m_name)) {
                record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 11,
                       {enumerator.m_name})
                    .line = enumerator.m_line;
                return true;
            }
            names.insert(enumerator.m_name);
            if (values.contains(enumerator.m_value)) {
                record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 12,
                       {enumerator.m_value})
                    .line = enumerator.m_line;
                return true;
            }
            values.insert(enumerator.m_value);
        }

        // The parameter check has admitted only the six integer bases.
        const EnumerationBase* base = baseOf(enumeration.m_type);
        if (base == nullptr) {
            continue;
        }
        const auto count = static_cast<std::uint64_t>(enumeration.m_enumerators.size());
        // For UInt16, 65535 enumerators pass and 65536 give finding 29 with both numbers.
        if (base->maxCount != 0 && count > base->maxCount) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 29,
                   {QString::number(count), QString::number(base->maxCount)});
            return true;
        }
        // Every base is range-checked, the 64-bit ones too: a value beyond them would be read
        // as 0 by the front end.
        bool below = false;
        // The flags are gathered over all enumerators before either is reported, so the lower
        // limit wins whatever the order: UInt16 values 70000 and then -1 set both flags, and only
        // finding 30 with "0" is recorded. These findings name the limit and not an enumerator, so
        // no line is set.
        bool above = false;
        for (const EditorInternalTypes::Enumerator& enumerator : enumeration.m_enumerators) {
            const IntegerText value(enumerator.m_value);
            below = below || value.below(base->lowerMagnitude);
            above = above || value.above(base->upper);
        }
        if (below) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 30,
                   {QLatin1String(base->lowerText)});
            return true;
        }
        if (above) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 31,
                   {QLatin1String(base->upperText)});
            return true;
        }
    }
    return false;
}

// Same contract as CheckEnumElements: true after the first recorded fault. Whether a shift lies
// within the bit set's bound is judged in CheckMainParameters; here shifts are only compared with
// each other.
bool DiagnosticClass::CheckBitSetElements() {
    for (const EditorInternalTypes::BitSet& bitSet : mainModel->m_bitSets) {
        QSet<QString> names;
        QSet<QString> shifts;
        for (const EditorInternalTypes::BitElement& element : bitSet.m_bitElements) {
            // Each element becomes a setter and a getter of the generated class.
            if (!isAcceptable(*identifierValidator, element.m_name) ||
                isReservedWord(element.m_name) ||
                isBitSetMemberName(element.m_name, bitSet.m_name)) {
                ErrorInformationStruct& finding =
                    record(EditorInternalTypes::KIND_BITSET, bitSet.m_name, 9, {element.m_name});
                finding.line = element.m_line;
                finding.advice = nameAdvice(element.m_name);
                // nameAdvice explains bad identifiers, keywords and library name faults, and
                // returns an empty text for other names. A name refused just for matching a member
                // of the generated class can end up here, so the reason is supplied separately.
                if (finding.advice.isEmpty()) {
                    finding.advice = QString::fromUtf8(
                                         "Имя '%1' занято в классе набора бит %2; "
                                         "переименуйте элемент.")
                                         .arg(element.m_name, bitSet.m_name);
                }
                return true;
            }
            if (names.contains(element.m_name)) {
                record(EditorInternalTypes::KIND_BITSET, bitSet.m_name, 11, {element.m_name}).line =
                    element.m_line;
                return true;
            }
            names.insert(element.m_name);
            // The finding names the element, not the shift: if A and then B both have shift 3,
            // finding 26 carries B and B's line.
            if (shifts.contains(element.m_flush)) {
                record(EditorInternalTypes::KIND_BITSET, bitSet.m_name, 26, {element.m_name}).line =
                    element.m_line;
                return true;
            }
            shifts.insert(element.m_flush);
        }
    }
    return false;
}
