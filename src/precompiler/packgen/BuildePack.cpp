// The generator frame: the topic driver, the names of callees, the written-once records.
#include "precompiler/packgen/BuildePack.h"

#include "precompiler/frontend/Array.h"
#include "precompiler/frontend/Map.h"
#include "precompiler/frontend/Sequence.h"
#include "precompiler/frontend/Structure.h"
#include "precompiler/packgen/GeneratedLines.h"
#include "precompiler/typegen/FinalType.h"
#include "precompiler/typegen/GeneratorError.h"

#include "NlxUtils.h"
#include "common/nlx/Logger.h"

namespace NLX {

using packgen::dec;
using packgen::line;

namespace {

// Per family, the C++ type of every helper written in this run and the namespace of the
// section it was written in. Flags live in the type objects; these records outlive the
// per-module generators as the flags do, and say where to find a helper.
std::map<std::string, std::string>& writtenIn(BuildePack::Family family) {
    // One map per family, keyed by the C++ spelling, with the module namespace as value. The
    // static storage keeps them alive between generator objects, so startRun must empty them.
    static std::map<std::string, std::string> records[BuildePack::FAMILIES];
    return records[family];
}

// Kinds that NEXT_F_NAME can step over from alignment or size alone, without a helper of their
// own.
bool simpleKind(TypeKind kind) {
    return isPrimitive(kind) || kind == ENUMERATION_TYPE || kind == BITSET_TYPE;
}

}  // namespace

void BuildePack::startRun() {
    for (int family = 0; family < FAMILIES; ++family) {
        // Without this, a second run in the same process would find the earlier run's helpers
        // recorded, and claim would refuse to write them again.
        writtenIn(static_cast<Family>(family)).clear();
    }
    forgetLayouts();
}

void BuildePack::createTopic(Structure* structure) {
    // Structures that are not topics produce nothing here.
    if (!structure->m_isTopic) {
        return;
    }
    const std::string& name = structure->m_qualifiedName;
    // Before any text of the topic: a refused key leaves no half-written topic behind.
    checkKeys(structure);
    log("Генерируем описания и методы Топика типа ", name);
    log("Генерируем описание и метод упаковки Топика типа ", name + " в CDR буфер");
    packTopic(structure);
    log("Генерируем описание и метод распаковки Топика типа ", name + " из CDR буфера");
    unpackTopic(structure);
    // Splits topics by length: a fixed-length one gets lenPackedTopic, any other gets lenPacked,
    // in the keyed and keyless branches alike.
    const bool fixed = structure->isFixedLength();
    if (fixed) {
        log("Генерируем описание и метод получения длины CDR буфера топика фиксированной длинны ",
            name);
        lenPackedTopic(structure);
    }
    // Without keys there is nothing to hash or compare, so only the length method is still due
    // before returning.
    if (structure->m_keyPaths.empty()) {
        if (!fixed) {
            lenPacked(structure);
        }
        return;
    }
    log("Генерируем описание и метод получения хеша ключей топика ", name);
    KeyHash_t(structure);
    log("Генерируем описание и метод сравнения ключей топика ", name);
    keyEqual(structure);
    if (!fixed) {
        lenPacked(structure);
    }
    log("Генерируем описание и метод сравнения ключей топика в CDR буфере ", name);
    keyEqualBuf(structure);
    log("Генерируем описание и метод упаковки ключей топика ", name);
    packKey(structure);
    log("Генерируем описание и метод опредления размера упаковки ключей топика ", name);
    keylenPacked(structure);
    log("Генерируем описание и метод распаковки ключей топика ", name);
    unpackKey(structure);
    log("Генерируем описание и метод сравнения ключей топиков по их CDR буферам ", name);
    keyEqualBufBuf(structure);
}

// Strings go through the runtime's inline forms.
bool BuildePack::textType(AnyType* base) {
    // Looks at the kind as given and does not follow aliases, so callers pass an already resolved
    // type.
    return base->m_Kind == STRING_TYPE;
}

// Chooses between three callees: the text form, a runtime function when no helper is needed, or a
// generated helper qualified by its namespace. Aliases are resolved first, so an alias of a string
// gets the string's callee.
std::string BuildePack::PACK_F_NAME(AnyType* type) {
    AnyType* base = resolved(type);
    if (textType(base)) {
        return "VEXA_PACK::packText";
    }
    if (base->m_packBuild == BUILD_NOT_NEEDED) {
        // Enumerations are packed like primitives. A sequence is not, whatever its elements are,
        // and gets the general pack.
        const bool primitive = isPrimitive(base->m_Kind) || base->m_Kind == ENUMERATION_TYPE;
        return primitive ? "VEXA_PACK::packPrimitive" : "VEXA_PACK::pack";
    }
    return helperNamespace(PACK_FAMILY, base) + "::pack";
}

std::string BuildePack::UNPACK_F_NAME(AnyType* type) {
    AnyType* base = resolved(type);
    if (textType(base)) {
        return "VEXA_PACK::unpackText";
    }
    if (base->m_unPackBuild == BUILD_NOT_NEEDED) {
        bool primitive = isPrimitive(base->m_Kind) || base->m_Kind == ENUMERATION_TYPE;
        // Unpacking differs from packing here: the element kind decides. A sequence of
        // enumerations that needs no helper gives "VEXA_PACK::unpackPrimitive", while PACK_F_NAME
        // gives "VEXA_PACK::pack" for its counterpart.
        if (base->m_Kind == SEQUENCE_TYPE) {
            const TypeKind element = resolved(static_cast<Sequence*>(base)->m_elementType)->m_Kind;
            primitive = isPrimitive(element) || element == ENUMERATION_TYPE;
        }
        return primitive ? "VEXA_PACK::unpackPrimitive" : "VEXA_PACK::unpack";
    }
    return helperNamespace(UNPACK_FAMILY, base) + "::unpack";
}

std::string BuildePack::NEXT_F_NAME(AnyType* type, const std::string& object,
                                    const std::string& buffer, const std::string& position,
                                    const std::string& length, bool& runtimeCallee,
                                    VEXA_PACK::EnEncapsulation encapsulation) {
    // Big-endian data uses separate callees, marked by this suffix. Forms that take only position
    // and length do not read the buffer, so they need no suffix.
    const std::string suffix = encapsulation == VEXA_PACK::CDR_BE ? "CH" : "";
    const std::string withBuffer = "(" + buffer + "," + position + "," + length + ")";
    const std::string positionOnly = "(" + position + "," + length + ")";
    AnyType* base = resolved(type);
    const TypeKind kind = base->m_Kind;
    if (simpleKind(kind)) {
        // The flag is only ever raised here, never lowered; a caller must set it to false
        // beforehand to learn whether a generated helper is used.
        runtimeCallee = true;
        // With alignment 4, position "pos" and length "len" the text is
        // "VEXA_PACK::nextPrimitive<4>(pos,len)".
        return "VEXA_PACK::nextPrimitive<" + dec(base->m_alignment) + ">" + positionOnly;
    }
    if (kind == STRING_TYPE) {
        runtimeCallee = true;
        return "VEXA_PACK::nextSTR" + suffix + withBuffer;
    }
    if (kind == ARRAY_TYPE) {
        auto* array = static_cast<Array*>(base);
        AnyType* element = resolved(array->m_elementType);
        // The count is known from the model, so the buffer is not needed: alignment 8 and 12
        // elements give nextARR<8,12>. Arrays of other elements fall through to the generated
        // helper at the end.
        if (simpleKind(element->m_Kind)) {
            runtimeCallee = true;
            return "VEXA_PACK::nextARR<" + dec(element->m_alignment) + "," +
                   dec(array->m_elementCount) + ">" + positionOnly;
        }
    }
    if (kind == SEQUENCE_TYPE) {
        AnyType* element = resolved(static_cast<Sequence*>(base)->m_elementType);
        if (simpleKind(element->m_Kind)) {
            // The element's own size: the runtime aligns the first element to it.
            runtimeCallee = true;
            return "VEXA_PACK::nextPrimitiveVCT" + suffix + "<" + dec(element->m_size) + ">" +
                   withBuffer;
        }
        if (element->m_Kind == STRING_TYPE) {
            runtimeCallee = true;
            return "VEXA_PACK::nextVCTSTR" + suffix + withBuffer;
        }
    }
    // The one form that passes the object as well; it serves structures, unions, maps and
    // containers of such elements.
    return helperNamespace(NEXT_FAMILY, base) + "::next" + suffix + "(" + object + "," + buffer +
           "," + position + "," + length + ")";
}

std::string BuildePack::NEXT_F_NAME(AnyType* type, const std::string& object,
                                    const std::string& buffer, const std::string& position,
                                    const std::string& length,
                                    VEXA_PACK::EnEncapsulation encapsulation) {
    // For callers that do not care which side supplies the callee; the flag is dropped.
    bool runtimeCallee = false;
    return NEXT_F_NAME(type, object, buffer, position, length, runtimeCallee, encapsulation);
}

std::string BuildePack::replaceLiteral(const std::string& path) {
    // The qualification is needed: an unqualified name would find this method itself and recurse
    // without end.
    return NLX::replaceLiteral(path);
}

// Spells the type by its structure, not its model name, so an alias and its target give the same
// text. claim, markWritten and helperNamespace use this text as their key, so a change here
// changes which types share a helper.
std::string BuildePack::cppSpelling(AnyType* type) {
    AnyType* base = resolved(type);
    switch (base->m_Kind) {
        case STRING_TYPE:
            // Only the first 12 characters, the length of "std::wstring", are compared, so
            // whatever follows them in the text is ignored.
            return base->m_cppTypeText.compare(0, 12, "std::wstring") == 0 ? "std::wstring"
                                                                           : "std::string";
        case SEQUENCE_TYPE:
            return "std::vector<" + cppSpelling(static_cast<Sequence*>(base)->m_elementType) + ">";
        case MAP_TYPE: {
            auto* map = static_cast<Map*>(base);
            return "std::map<" + cppSpelling(map->m_keyType) + "," + cppSpelling(map->m_valueType) +
                   ">";
        }
        case ARRAY_TYPE: {
            auto* array = static_cast<Array*>(base);
            std::string text = cppSpelling(array->m_elementType);
            // Dimensions are wrapped from the last to the first, so the first ends up outermost:
            // int with dimensions 2 and 3 becomes "std::array<std::array<int,3>,2>".
            for (auto d = array->m_dimensions.rbegin(); d != array->m_dimensions.rend(); ++d) {
                text = "std::array<" + text + "," + dec(*d) + ">";
            }
            return text;
        }
        default:
            if (isPrimitive(base->m_Kind)) {
                return base->m_cppName;
            }
            // The leading "::" anchors the name at global scope, so it means the same inside any
            // module's namespace.
            return "::" + base->m_qualifiedName;
    }
}

std::string BuildePack::className(const AnyType* type) const {
    // The short name is enough inside the type's own module; elsewhere the qualified name is
    // needed.
    return type->m_moduleName == m_moduleName ? type->m_shortName : type->m_qualifiedName;
}

// Returns a reference into the type object, so claim and setFlag can write through it. The default
// branch serves the length family.
enBuildPack& BuildePack::flagOf(Family family, AnyType* type) {
    switch (family) {
        case PACK_FAMILY:
            return type->m_packBuild;
        case UNPACK_FAMILY:
            return type->m_unPackBuild;
        case NEXT_FAMILY:
            return type->m_nextBuild;
        default:
            return type->m_lenPackedBuild;
    }
}

// True means the caller has to write the helper now and then record it with markWritten.
bool BuildePack::claim(Family family, AnyType* type) {
    if (flagOf(family, type) < BUILD_DUE) {
        return false;
    }
    // A structurally equal type of another spelling, or an equal C++ type the model does not
    // count as the same type: either way one C++ type has one helper per namespace at most.
    if (writtenIn(family).count(cppSpelling(type)) != 0) {
        // Marks the type as done although its own text was not written, because the recorded
        // helper of the same C++ type serves it.
        flagOf(family, type) = BUILD_DONE;
        return false;
    }
    return true;
}

void BuildePack::markWritten(Family family, AnyType* type, enBuildPack flag) {
    // emplace keeps an existing entry, so the first namespace recorded for a spelling stays the
    // one callers are sent to.
    writtenIn(family).emplace(cppSpelling(type), m_moduleName);
    setFlag(family, type, flag);
}

void BuildePack::setFlag(Family family, AnyType* type, enBuildPack flag) {
    // Not the model's setters: the same-types set also pairs types of different C++ types
    // (two enumerations count as equal), and a helper serves only its own C++ type.
    const std::string spelling = cppSpelling(type);
    flagOf(family, type) = flag;
    for (AnyType* same : type->m_sameTypes) {
        // Only types with the same C++ spelling share the flag; the others still need their own
        // helper.
        if (cppSpelling(same) == spelling) {
            flagOf(family, same) = flag;
        }
    }
}

// True when the type comes down to structures without members: an empty structure, an array of
// them, or a structure holding only such members. One primitive, string or sequence member makes
// it false.
bool BuildePack::canPackEmpty(AnyType* type) {
    AnyType* base = resolved(type);
    if (base->m_Kind == ARRAY_TYPE) {
        return canPackEmpty(static_cast<Array*>(base)->m_elementType);
    }
    if (base->m_Kind != STRUCTURE_TYPE) {
        return false;
    }
    auto* structure = static_cast<Structure*>(base);
    for (const MemberAgregate& member : structure->m_members) {
        if (!canPackEmpty(structure->getAnyTypeByString(member.m_typeName))) {
            return false;
        }
    }
    return true;
}

std::string BuildePack::helperNamespace(Family family, AnyType* type) {
    AnyType* base = resolved(type);
    const auto found = writtenIn(family).find(cppSpelling(base));
    // If a helper for std::vector<int> was written in module A, an equal type of module B is sent
    // to A. With no record yet, the type's own module is used.
    return found != writtenIn(family).end() ? found->second : base->m_moduleName;
}

// Each pair in params is a parameter's type followed by its name. Declaration and definition are
// built from the same list, so their signatures cannot drift apart.
std::string BuildePack::helperHead(const std::string& name,
                                   const std::vector<std::pair<std::string, std::string>>& params,
                                   const std::string& body, bool definition) {
    std::string head = "unsigned " + name + "(";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i != 0) {
            head += ", ";
        }
        head += params[i].first;
        // A definition leaves out the name of a parameter its body does not use, which avoids
        // unused-parameter warnings; a declaration keeps all names.
        if (!definition || packgen::usesName(body, params[i].second)) {
            head += " " + params[i].second;
        }
    }
    return head + ")";
}

// Puts the declaration in the header and the definition in the source. The closing brace is added
// here, so afterHead has to bring the opening one, and body its own line breaks.
void BuildePack::writeHelper(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& params,
                             const std::string& body, const std::string& afterHead) {
    *m_header << line(1, helperHead(name, params, body, false) + ";");
    *m_source << line(1, helperHead(name, params, body, true) + afterHead) << body << line(1, "}");
}

void BuildePack::checkMapKey(Map* map) {
    // The resolved kind is tested, so an alias of an allowed key type is accepted too.
    const TypeKind kind = resolved(map->m_keyType)->m_Kind;
    // The range test relies on the integer kinds standing together in the enumeration, from
    // INT_16_TYPE to UINT_64_TYPE; a kind inserted between them would be accepted as a key.
    const bool orderedAndSkipped = (kind >= INT_16_TYPE && kind <= UINT_64_TYPE) ||
                                   kind == CHAR_8_TYPE || kind == CHAR_32_TYPE ||
                                   kind == STRING_TYPE || kind == ENUMERATION_TYPE;
    if (!orderedAndSkipped) {
        refuse("Модуль " + m_moduleName + ", отображение " + map->m_qualifiedName + ": тип ключа " +
               map->m_keyTypeName +
               " не может быть ключом отображения (допустимы Int16-UInt64, Char8, Char32, "
               "строки и перечисления)");
    }
}

void BuildePack::log(const std::string& text, const std::string& name) const {
    // A generator without a logger is allowed; progress messages are then dropped.
    if (m_logger != nullptr) {
        m_logger->log(text, name, Logger::SEV_DEBUG_2);
    }
}

}  // namespace NLX
