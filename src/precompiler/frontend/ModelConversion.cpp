// Reader::ConvertData and Reader::ConvertTopics: the editor records of one model, all texts,
// become the type model's objects. Type references stay names here; set() resolves them later.
// The checker has refused bad names and numbers before: a text that is no number gives 0.

#include "precompiler/frontend/DDS_Types.h"
#include "precompiler/frontend/Reader.h"
#include "precompiler/frontend/TopicDataTypes.h"

#include <QStringList>

#include <cstdint>
#include <string>

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Only the exact lowercase word counts; an empty text, "True" or "1" is false.
bool isTrue(const QString& text) {
    return text == QLatin1String("true");
}

// Keeps three states apart, so that a setting left out is not taken for an explicit "false". Any
// other text also counts as not given.
std::uint32_t sharedSetting(const QString& text) {
    if (text == QLatin1String("true")) {
        return SHARED_TRUE;
    }
    if (text == QLatin1String("false")) {
        return SHARED_FALSE;
    }
    return SHARED_NOT_GIVEN;
}

// Matches the model's type name exactly against the table; a name not found there falls back to
// Int32, the same kind a new Enumeration starts with.
TypeKind enumerationKind(const QString& text) {
    static const struct {
        const char* name;
        TypeKind kind;
    } kinds[] = {{"Int16", INT_16_TYPE},   {"UInt16", UINT_16_TYPE}, {"Int32", INT_32_TYPE},
                 {"UInt32", UINT_32_TYPE}, {"Int64", INT_64_TYPE},   {"UInt64", UINT_64_TYPE}};
    for (const auto& entry : kinds) {
        if (text == QLatin1String(entry.name)) {
            return entry.kind;
        }
    }
    return INT_32_TYPE;
}

// Parses by the underlying kind, because signed and unsigned texts cover different ranges, and
// returns every result in one signed 64-bit field.
std::int64_t parsedEnumeratorValue(const QString& text, TypeKind kind) {
    switch (kind) {
        case INT_16_TYPE:
            return text.toInt();
        case UINT_16_TYPE:
            return text.toUInt();
        case UINT_32_TYPE:
            return static_cast<std::int64_t>(text.toULong());
        case INT_64_TYPE:
            return text.toLongLong();
        case UINT_64_TYPE:
            // Values above the signed maximum keep their bits but turn negative:
            // 18446744073709551615 is stored as -1. Code that prints or compares a UInt64
            // enumerator has to cast it back to unsigned first.
            return static_cast<std::int64_t>(text.toULongLong());
        default:
            return text.toLong();
    }
}

// Size and alignment of a bit set by its number of bits.
std::uint32_t bitSetSize(std::int32_t bound) {
    // Rounds up to the next of 1, 2, 4 or 8 bytes: 8 bits take 1 byte, 9 take 2, 17 take 4 and 33
    // take 8.
    if (bound <= 8) {
        return 1;
    }
    if (bound <= 16) {
        return 2;
    }
    if (bound <= 32) {
        return 4;
    }
    return 8;
}

std::vector<Verbatim> verbatims(const QVector<EditorInternalTypes::Werbatim>& records) {
    std::vector<Verbatim> result;
    for (const EditorInternalTypes::Werbatim& record : records) {
        result.push_back({utf8(record.m_language), utf8(record.m_placement), utf8(record.m_text)});
    }
    return result;
}

// The conversion of one model, whose names S() strips of the model's own namespace.
class Converter {
public:
    Converter(const QString& nameSpace, const QString& file)
        : m_nameSpace(nameSpace), m_file(utf8(file)) {}

    // Definitions and references both pass through here, so a type and the places that name it end
    // up spelled alike. The name comparison in ConvertTopics depends on that.
    std::string S(const QString& name) const {
        return utf8(Reader::RemoveNamespace(name, m_nameSpace));
    }

    // The record type serves structures and unions alike; unionCase decides which flag is read. A
    // structure member can be a key but never the default, a union case the reverse, whatever the
    // record's other field says.
    MemberAgregate member(const EditorInternalTypes::QMemberAgregate& record,
                          bool unionCase) const {
        MemberAgregate result;
        result.m_shared = sharedSetting(record.m_shared);
        result.m_optional = isTrue(record.m_optional);
        result.m_key = !unionCase && isTrue(record.m_key);
        result.m_definition = utf8(record.m_definition);
        result.m_default = unionCase && isTrue(record.m_default);
        result.m_name = utf8(record.m_name);
        result.m_typeName = S(record.m_type);
        result.m_sourceLine = record.m_line;
        return result;
    }

    // A new object of the class with the kind, name, definition and place every record gives.
    template <typename T, typename Record>
    T object(TypeKind kind, Shared shared, const Record& record, const QString& name) const {
        // Every converted type starts with final extensibility; the callers choose only the
        // sharing. What differs by kind, such as the C++ name, is filled in by the caller
        // afterwards.
        T type(shared, EXTENSIBILITY_FINAL);
        type.m_Kind = kind;
        type.m_qualifiedName = S(name);
        type.m_definition = utf8(record.m_definition);
        type.m_sourceFile = m_file;
        type.m_sourceLine = record.m_line;
        return type;
    }

private:
    QString m_nameSpace;
    std::string m_file;
};

}  // namespace

// Appends to the vectors of target without clearing them, so a second call on the same target
// would add the types twice. The kinds can be converted in any order, since a reference is stored
// as a name and nothing is looked up here. The objects are stored by value and may move as a
// vector grows, so pointers to them may be taken only once this has finished.
void Reader::ConvertData(EditorInternalTypes::VEXA_Types model, DDS_Types* target) {
    target->m_moduleName = utf8(model.m_namespace);
    target->m_sourceFile = utf8(model.m_fileName);
    const Converter c(model.m_namespace, model.m_fileName);
    ConstructedTypes& types = target->m_constructedTypes;

    for (const EditorInternalTypes::MapData& record : qAsConst(model.m_maps)) {
        auto type = c.object<Map>(MAP_TYPE, SHARED_FALSE, record, record.m_name);
        type.m_valueTypeName = c.S(record.m_typeElement);
        type.m_keyTypeName = c.S(record.m_typeMapKey);
        type.m_maxLength = record.m_elementMaxLength.toLong();
        type.m_cppName = type.m_qualifiedName;
        // A placeholder until Map::set() has resolved key and value and replaces it with the full
        // std::map text.
        type.m_cppTypeText = "...";
        type.m_fixedLength = false;
        types.m_maps.push_back(type);
    }
    for (const EditorInternalTypes::Sequence& record : qAsConst(model.m_sequences)) {
        auto type = c.object<::Sequence>(SEQUENCE_TYPE, SHARED_FALSE, record, record.m_name);
        type.m_elementTypeName = c.S(record.m_seqType);
        type.m_maxLength = record.m_memberMaxLength.toLong();
        // Only the bare template name, the same for every sequence; the element type is still just
        // a name at this point.
        type.m_cppName = "std::vector";
        type.m_fixedLength = false;
        types.m_sequences.push_back(type);
    }
    for (const EditorInternalTypes::Array& record : qAsConst(model.m_arrays)) {
        auto type = c.object<::Array>(ARRAY_TYPE, SHARED_FALSE, record, record.m_name);
        type.m_elementTypeName = c.S(record.m_type);
        // One dimension per blank-separated part, outermost first; an empty part gives 0.
        for (const QString& part : record.m_bounds.split(QLatin1Char(' '))) {
            // The bounds "3 4" give the dimensions 3 and 4. Two blanks in a row, or an empty
            // bounds text, put a 0 in the list.
            type.m_dimensions.push_back(static_cast<std::uint64_t>(part.toLong()));
        }
        type.m_key = isTrue(record.m_key);
        type.m_cppName = type.m_qualifiedName;
        types.m_arrays.push_back(type);
    }
    for (const EditorInternalTypes::String& record : qAsConst(model.m_strings)) {
        auto type = c.object<::String>(STRING_TYPE, SHARED_NOT_GIVEN, record, record.m_name);
        type.m_elementTypeName = c.S(record.m_type);
        // -1 is all ones, the unbounded length.
        type.m_maxLength = static_cast<std::uint64_t>(record.m_maxLength.toLong());
        type.m_key = isTrue(record.m_key);
        type.m_fixedLength = false;
        type.m_packBuild = BUILD_NOT_NEEDED;
        type.m_unPackBuild = BUILD_NOT_NEEDED;
        type.m_lenPackedBuild = BUILD_NOT_NEEDED;
        types.m_strings.push_back(type);
    }
    for (const EditorInternalTypes::BitSet& record : qAsConst(model.m_bitSets)) {
        auto type = c.object<::BitSet>(BITSET_TYPE, SHARED_NOT_GIVEN, record, record.m_name);
        type.m_bound = record.m_bound.toInt();
        for (const EditorInternalTypes::BitElement& element : record.m_bitElements) {
            // The elements keep the order of the record. toShort() gives 0 for a number outside
            // the 16-bit range.
            type.m_elements.push_back({utf8(element.m_name), element.m_flush.toShort()});
        }
        type.m_cppName = type.m_qualifiedName;
        type.m_fixedLength = true;
        // The layout depends on the bound alone, so it is final here and needs no resolving: a
        // bound of 12 gives size 2 and alignment 2.
        type.m_size = bitSetSize(type.m_bound);
        type.m_alignment = bitSetSize(type.m_bound);
        type.m_packBuild = BUILD_DONE;
        type.m_unPackBuild = BUILD_DONE;
        type.m_lenPackedBuild = BUILD_NOT_NEEDED;
        types.m_bitSets.push_back(type);
    }
    for (const EditorInternalTypes::Enumeration& record : qAsConst(model.m_enumerations)) {
        auto type =
            c.object<::Enumeration>(ENUMERATION_TYPE, SHARED_NOT_GIVEN, record, record.m_name);
        // Has to be set before the enumerators are read, as it selects how their values are
        // parsed. Under the Int32 default, a UInt64 value too large for a signed long would become
        // 0.
        type.m_TypeOfEnum = enumerationKind(record.m_type);
        type.m_key = isTrue(record.m_key);
        for (const EditorInternalTypes::Enumerator& enumerator : record.m_enumerators) {
            type.m_enumerators.push_back(
                {utf8(enumerator.m_name),
                 parsedEnumeratorValue(enumerator.m_value, type.m_TypeOfEnum),
                 utf8(enumerator.m_definition)});
        }
        type.m_cppName = type.m_qualifiedName;
        // Only the head of the declaration; Enumeration::set() appends the underlying type to it.
        type.m_cppTypeText = "enum class " + type.m_qualifiedName;
        type.m_packBuild = BUILD_NOT_NEEDED;
        type.m_unPackBuild = BUILD_NOT_NEEDED;
        type.m_lenPackedBuild = BUILD_NOT_NEEDED;
        types.m_enumerations.push_back(type);
    }
    for (const EditorInternalTypes::Alias& record : qAsConst(model.m_aliases)) {
        auto type = c.object<::Alias>(ALIAS_TYPE, SHARED_NOT_GIVEN, record, record.m_name);
        type.m_targetTypeName = c.S(record.m_type);
        // An alias takes the name of its target as its C++ name, not its own, which stays in
        // m_qualifiedName.
        type.m_cppName = type.m_targetTypeName;
        types.m_aliases.push_back(type);
    }
    for (const EditorInternalTypes::Union& record : qAsConst(model.m_unions)) {
        auto type = c.object<::Union>(UNION_TYPE, SHARED_NOT_GIVEN, record, record.m_nameUnion);
        type.m_discriminatorTypeName = c.S(record.m_typeDiscriminant);
        type.m_key = isTrue(record.m_key);
        type.m_verbatims = verbatims(record.m_verbatims);
        // A label given again replaces the earlier case in both tables.
        for (const EditorInternalTypes::UnionCase& entry : record.m_cases) {
            const std::string label = utf8(entry.first);
            // The case is converted once and stored in both tables under the same label, so the
            // two hold equal entries.
            const MemberAgregate member = c.member(entry.second, true);
            type.m_cases[label] = member;
            type.m_hashedCases[label] = member;
        }
        type.m_cppName = type.m_qualifiedName;
        type.m_fixedLength = false;
        types.m_unions.push_back(type);
    }
    for (const EditorInternalTypes::StructureQ& record : qAsConst(model.m_structures)) {
        auto type = c.object<Structure>(STRUCTURE_TYPE, SHARED_NOT_GIVEN, record, record.m_name);
        type.m_verbatims = verbatims(record.m_verbatims);
        for (const EditorInternalTypes::QMemberAgregate& member : record.m_members) {
            // Members are appended in the order of the model.
            type.m_members.push_back(c.member(member, false));
        }
        type.m_cppName = type.m_qualifiedName;
        type.m_cppTypeText = type.m_qualifiedName;
        types.m_structures.push_back(type);
    }
}

// Needs the structures that ConvertData put into types, so it has to run after it for the same
// model. Each topic is matched to its structure by name, and the structure's address becomes the
// key under which the topic's key members are stored.
void Reader::ConvertTopics(EditorInternalTypes::VEXA_Types model, DDS_Types* types,
                           TopicDataTypes* target) {
    // Filled locally and assigned as a whole at the end, so whatever target held before is
    // replaced and not added to.
    TopicDataTypes topics;
    topics.m_moduleName = utf8(model.m_namespace);
    const Converter c(model.m_namespace, model.m_fileName);
    // A reference and not a copy, because the addresses of its elements end up in target. Growing
    // or reallocating this vector later would leave those pointers dangling.
    std::vector<Structure>& structures = types->m_constructedTypes.m_structures;

    for (const EditorInternalTypes::TopicType& record : qAsConst(model.m_topicTypes)) {
        const std::string name = c.S(record.m_structName);
        Structure* structure = nullptr;
        for (Structure& candidate : structures) {
            if (candidate.m_qualifiedName == name) {
                structure = &candidate;
                break;
            }
        }
        // The checker refuses topics of missing structures; one of another module is not
        // in this model's types and is passed over.
        if (structure == nullptr) {
            continue;
        }
        std::vector<std::string> keys;
        // Takes each part by value, since the comma is removed from it below. The text "id, name"
        // splits into "id," and "name" and gives the keys "id" and "name"; repeated blanks produce
        // empty parts, which are skipped.
        for (QString part : record.m_keys.split(QLatin1Char(' '))) {
            if (part.isEmpty()) {
                continue;
            }
            part.remove(QLatin1Char(','));
            keys.push_back(utf8(part));
        }
        // A topic without keys still gets an entry, with an empty list. If two topics name the
        // same structure, the later key list replaces the earlier one.
        topics.m_keys[structure] = keys;
    }
    *target = topics;
}
