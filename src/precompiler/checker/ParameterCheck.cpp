// The parameter check: key flags, lengths, bounds, shifts, dimensions, extensibility and base
// types, and whether enumerations, unions and structures have elements at all.

#include "precompiler/checker/CheckerGroups.h"
#include "precompiler/checker/DiagnosticClass.h"
#include "precompiler/checker/IntegerText.h"

#include <cstdint>
#include <limits>

namespace {

// These names must match the rows of ENUMERATION_BASE_RANGES in ElementChecks.cpp: a base added
// only here would be admitted, and CheckEnumElements would then skip its count and range checks.
const QStringList ENUMERATION_BASE_NAMES = {QStringLiteral("Int16"), QStringLiteral("UInt16"),
                                            QStringLiteral("Int32"), QStringLiteral("UInt32"),
                                            QStringLiteral("Int64"), QStringLiteral("UInt64")};

// A number as the front end reads it: a text that is no number reads as 0.
int numberOf(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Every dimension fits the 64-bit signed number the front end reads it into; a larger one
// would read as 0.
bool dimensionsReadable(const QString& bounds) {
    // Only the size of each dimension is judged: 9223372036854775807 passes and
    // 9223372036854775808 does not. An empty part, as a doubled space gives, has magnitude 0 and
    // passes too, so the form of the text is left to dimensionsValidator.
    for (const QString& dimension : bounds.split(QLatin1Char(' '))) {
        if (IntegerText(dimension).above(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
    }
    return true;
}

// A length of a string or a map: -1 for none, else at most what the generated string template
// takes as its bound (a signed 32-bit number); below -1 it would wrap round to a huge bound.
bool isLength(const QString& text) {
    // "-1" is matched as text, and any other text with a minus is refused, even "-0". 2147483647
    // passes; 2147483648 does not.
    return text == QLatin1String("-1") ||
           (!text.startsWith(QLatin1Char('-')) &&
            !IntegerText(text).above(std::numeric_limits<std::int32_t>::max()));
}

// Shared by maps and strings, which both use isLength; the limits in the text have to follow that
// function.
QString lengthAdvice() {
    return QString::fromUtf8("Длина - целое число от 0 до 2147483647 или -1 (без ограничения).");
}

}  // namespace

// Stops at the first fault, records one finding for it and returns true; false means that every
// group passed. The groups are taken in a fixed order, so a bad map length is reported ahead of
// any bit set fault.
bool DiagnosticClass::CheckMainParameters() {
    for (const EditorInternalTypes::Primitive& primitive : mainModel->m_primitives) {
        if (!isAcceptable(*booleanValidator, primitive.m_key)) {
            record(GROUP_PRIMITIVES, primitive.m_name, 5, {primitive.m_key});
            return true;
        }
    }
    for (const EditorInternalTypes::MapData& map : mainModel->m_maps) {
        // The validator has to be asked as well, because isLength does not check the form: "12x"
        // would be read up to the x as 12 and pass.
        if (!isAcceptable(*integerValidator, map.m_elementMaxLength) ||
            !isLength(map.m_elementMaxLength)) {
            record(EditorInternalTypes::KIND_MAP, map.m_name, 3, {map.m_elementMaxLength}).advice =
                lengthAdvice();
            return true;
        }
    }
    for (const EditorInternalTypes::BitSet& bitSet : mainModel->m_bitSets) {
        const int bound = numberOf(bitSet.m_bound);
        // An empty or non-numeric bound reads as 0 through numberOf and is refused here along with
        // the numbers outside 1 to 64.
        if (bound < 1 || bound > 64) {
            record(EditorInternalTypes::KIND_BITSET, bitSet.m_name, 4, {bitSet.m_bound});
            return true;
        }
        for (const EditorInternalTypes::BitElement& element : bitSet.m_bitElements) {
            const int shift = numberOf(element.m_flush);
            // Shifts count from 0, so a bound of 8 admits 0 to 7 and a shift of 8 gives finding
            // 25. The bound has to be checked first, since it is the limit here.
            if (shift < 0 || shift >= bound) {
                record(EditorInternalTypes::KIND_BITSET, bitSet.m_name, 25, {element.m_name}).line =
                    element.m_line;
                return true;
            }
        }
    }
    for (const EditorInternalTypes::Enumeration& enumeration : mainModel->m_enumerations) {
        if (!isAcceptable(*booleanValidator, enumeration.m_key)) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 5,
                   {enumeration.m_key});
            return true;
        }
        if (!isAcceptable(*extensibilityValidator, enumeration.m_extensibility)) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 6,
                   {enumeration.m_extensibility});
            return true;
        }
        // Reported before the base type, so an enumeration with neither enumerators nor a known
        // base gets finding 7.
        if (enumeration.m_enumerators.isEmpty()) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 7);
            return true;
        }
        // CheckEnumElements relies on this to find a table row for the base; without one it passes
        // over the count and the range.
        if (!ENUMERATION_BASE_NAMES.contains(enumeration.m_type)) {
            record(EditorInternalTypes::KIND_ENUMERATION, enumeration.m_name, 28,
                   {enumeration.m_type});
            return true;
        }
    }
    for (const EditorInternalTypes::Sequence& sequence : mainModel->m_sequences) {
        // Sequences do not go through isLength, so its limit of 2147483647 is not applied here,
        // and the advice names no upper limit.
        if (!isAcceptable(*lengthValidator, sequence.m_memberMaxLength)) {
            record(EditorInternalTypes::KIND_SEQUENCE, sequence.m_name, 3,
                   {sequence.m_memberMaxLength})
                .advice = QString::fromUtf8("Длина - целое число от 0 или -1 (без ограничения).");
            return true;
        }
    }
    // Walks m_strings only; the entries of m_editorStrings are not judged here.
    for (const EditorInternalTypes::String& string : mainModel->m_strings) {
        if (!isAcceptable(*integerValidator, string.m_maxLength) || !isLength(string.m_maxLength)) {
            record(EditorInternalTypes::KIND_STRING, string.m_name, 3, {string.m_maxLength})
                .advice = lengthAdvice();
            return true;
        }
        if (!isAcceptable(*booleanValidator, string.m_key)) {
            record(EditorInternalTypes::KIND_STRING, string.m_name, 5, {string.m_key});
            return true;
        }
    }
    for (const EditorInternalTypes::Array& array : mainModel->m_arrays) {
        // The order matters: dimensionsReadable looks at size alone and expects the validator to
        // have accepted the form. Either failure gives the same finding 32 with the whole bounds
        // text.
        if (!isAcceptable(*dimensionsValidator, array.m_bounds) ||
            !dimensionsReadable(array.m_bounds)) {
            record(EditorInternalTypes::KIND_ARRAY, array.m_name, 32, {array.m_bounds});
            return true;
        }
        if (!isAcceptable(*booleanValidator, array.m_key)) {
            record(EditorInternalTypes::KIND_ARRAY, array.m_name, 5, {array.m_key});
            return true;
        }
    }
    // For unions and structures only emptiness is judged here, with the same finding 7 that an
    // empty enumeration gets.
    for (const EditorInternalTypes::Union& unionType : mainModel->m_unions) {
        if (unionType.m_cases.isEmpty()) {
            record(EditorInternalTypes::KIND_UNION, unionType.m_nameUnion, 7);
            return true;
        }
    }
    for (const EditorInternalTypes::StructureQ& structure : mainModel->m_structures) {
        if (structure.m_members.isEmpty()) {
            record(EditorInternalTypes::KIND_STRUCTURE, structure.m_name, 7);
            return true;
        }
    }
    return false;
}
