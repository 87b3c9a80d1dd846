/*
 * Supplies the behaviour that types share: kind queries, lookup by name, spelling in generated
 * code, and build flags spread over equal types. Completing a type recurses into the types it
 * refers to, so a derived set() holds a SetGuard: the constructor stops cycles and runaway
 * recursion, complete() records the depth once the dependencies are known, and the destructor
 * undoes the marks. isFixedLength() and getRealType() read what set() leaves behind.
 */
#include "precompiler/frontend/AnyType.h"

#include "precompiler/frontend/INVALID_BASE_TYPE2.h"

#include "ZetException.h"

#include <algorithm>

std::map<std::string, AnyType*> AnyType::m_mapNameAnyTypePtr;
std::uint32_t AnyType::s_activeSets = 0;
TypeRep AnyType::m_TypeRep;

AnyType::AnyType(Shared shared, ExtensibilityKind extensibility)
    : SharedElem(shared), m_extensibility(extensibility) {}

bool AnyType::isComlexType() const {
    return (m_Kind >= MAP_TYPE && m_Kind <= BITSET_TYPE) || m_Kind == UNION_TYPE ||
           m_Kind == STRUCTURE_TYPE;
}

bool AnyType::isContainer() const {
    return m_Kind == MAP_TYPE || m_Kind == SEQUENCE_TYPE || m_Kind == ARRAY_TYPE;
}

bool AnyType::isPrimitiveBase() const {
    return NLX::isPrimitive(m_Kind);
}

// Only an alias has another type behind it, and it answers these itself.
bool AnyType::isStringBase() const {
    return m_Kind == STRING_TYPE;
}

bool AnyType::isLenghthAsSimple() const {
    return isPrimitiveBase() || m_Kind == BITSET_TYPE || m_Kind == ENUMERATION_TYPE;
}

// Leaves m_isSet and m_nesting untouched, so a class that keeps this version counts as depth 0 for
// the types built on it.
AnyType::TypeSet AnyType::set() {
    return TypeSet();
}

AnyType* AnyType::getAnyTypePtrBase() {
    return this;
}

AnyType* AnyType::getAnyTypeByString(std::string name) const {
    const auto& names = m_mapNameAnyTypePtr;
    auto found = names.find(name);
    if (found != names.end()) {
        return found->second;
    }
    // In module "Geo", "Point" has failed as given and is now tried as "Geo::Point". A name
    // already holding "::" is looked up unchanged, so it ends in the exception.
    const std::string key =
        name.find("::") == std::string::npos ? m_moduleName + "::" + name : name;
    found = names.find(key);
    if (found != names.end()) {
        return found->second;
    }
    throw NLX::ZetException("Ошибка. Тип данных " + key + " неопределен!");
}

std::string AnyType::getRealType(const std::string& module) {
    // An alias looks one level down here. An alias of an alias of a primitive fails this test,
    // recurses into its target below, and the target passes it.
    if (isPrimitiveBase()) {
        return getAnyTypePtrBase()->m_cppName;
    }
    if (m_Kind == ALIAS_TYPE) {
        AnyType* target = getAnyTypePtrBase();
        // An alias not yet completed has no target; it is spelled by its own name.
        if (target != nullptr) {
            return target->getRealType(module);
        }
    }
    // String8 and String32 belong to no module: their C++ spelling, never a bare model name.
    if (m_moduleName.empty()) {
        return m_cppName;
    }
    return module == m_moduleName ? m_shortName : m_qualifiedName;
}

bool AnyType::isFixedLength() const {
    auto variable = [](TypeKind kind) {
        return kind == MAP_TYPE || kind == SEQUENCE_TYPE || kind == STRING_TYPE ||
               kind == UNION_TYPE;
    };
    if (variable(m_Kind)) {
        return false;
    }
    // An alias of a string passes the check on its own kind; the string is found here, among its
    // dependencies. Before set() has filled them, that alias would wrongly count as fixed.
    for (const AnyType* type : m_dependencies) {
        if (variable(type->m_Kind)) {
            return false;
        }
    }
    return true;
}

void AnyType::setPackBuild(enBuildPack value) {
    m_packBuild = value;
    // Writes the field directly instead of calling the other type's setter, so types that list
    // each other cannot recurse without end. The three setters below do the same.
    for (AnyType* type : m_sameTypes) {
        type->m_packBuild = value;
    }
}

void AnyType::setUnPackBuild(enBuildPack value) {
    m_unPackBuild = value;
    for (AnyType* type : m_sameTypes) {
        type->m_unPackBuild = value;
    }
}

void AnyType::setNextBuild(enBuildPack value) {
    m_nextBuild = value;
    for (AnyType* type : m_sameTypes) {
        type->m_nextBuild = value;
    }
}

void AnyType::set_lenPackedBuild(enBuildPack value) {
    m_lenPackedBuild = value;
    for (AnyType* type : m_sameTypes) {
        type->m_lenPackedBuild = value;
    }
}

namespace {

NLX::ZetException tooDeep(const AnyType& type) {
    return NLX::ZetException("Ошибка: тип " + type.m_qualifiedName + " вложен глубже " +
                             std::to_string(AnyType::MAX_NESTING) +
                             " уровней; уменьшите вложенность типов модели");
}

}  // namespace

AnyType::SetGuard::SetGuard(AnyType& type) : m_type(type) {
    // Both refusals must come before the counter and the mark change, because the destructor does
    // not run when the constructor throws. With 256 calls running, the next one is refused.
    if (type.m_setInProgress) {
        // A structure's text is kept byte for byte, its Latin "T" included; the other kinds
        // spell the word in Cyrillic.
        const char* const what = type.m_Kind == STRUCTURE_TYPE ? ". Tип " : ". Тип ";
        throw NLX::INVALID_BASE_TYPE2(std::string("Не верен базовый тип (цикл)") + what +
                                      type.m_qualifiedName + " ссылается сам на себя");
    }
    if (s_activeSets >= MAX_NESTING) {
        throw tooDeep(type);
    }
    ++s_activeSets;
    type.m_setInProgress = true;
}

AnyType::SetGuard::~SetGuard() {
    --s_activeSets;
    m_type.m_setInProgress = false;
}

void AnyType::SetGuard::complete(const std::vector<AnyType*>& alsoReferenced) {
    std::uint32_t deepest = 0;
    for (const AnyType* type : m_type.m_dependencies) {
        deepest = std::max(deepest, type->m_nesting);
    }
    for (const AnyType* type : alsoReferenced) {
        deepest = std::max(deepest, type->m_nesting);
    }
    // A deepest dependency at 255 gives this type depth 256, the highest accepted; one at 256 is
    // refused.
    if (deepest >= MAX_NESTING) {
        throw tooDeep(m_type);
    }
    m_type.m_nesting = deepest + 1;
}
