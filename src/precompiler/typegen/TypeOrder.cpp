/*
 * Puts the types of a model into an order in which each follows the types it needs. The two get
 * methods come first: they collect types into m_types, enter them by name for the caller and
 * refuse names that collide. sort then walks m_types kind by kind, and addType appends to m_order
 * after placing dependencies recursively. setSameTypes works on the finished m_order and links
 * types that compare as equal, so it has to run after sort.
 */
#include "precompiler/typegen/TypeOrder.h"

#include "precompiler/frontend/TypeCompare.h"

#include "ZetException.h"

#include <algorithm>

namespace NLX {

namespace {

// These two strings are never placed by addType, neither in a pass nor as a dependency. They are
// recognised by qualified name.
bool isBaseString(const AnyType* type) {
    return type->m_Kind == STRING_TYPE &&
           (type->m_qualifiedName == "String8" || type->m_qualifiedName == "String32");
}

// The map receives the addresses of the vector's elements, so the vector must not grow or be moved
// from element to element afterwards.
template <typename T>
void enter(std::vector<T>& types, std::map<std::string, AnyType*>& names) {
    for (T& type : types) {
        names[type.m_qualifiedName] = &type;
    }
}

// Looks each type up by the set's own ordering. If the set answers with another object, that one
// took the place first and this type was not kept, so the run ends with both names in the message.
template <typename T>
void refuseNamesakes(const std::string& module, std::vector<T>& types, const TypeNameSet& set) {
    for (T& type : types) {
        const auto found = set.find(&type);
        if (found != set.end() && *found != &type) {
            throw ZetException("Модуль " + module + ": имена типов " + (*found)->m_qualifiedName +
                               " и " + type.m_qualifiedName +
                               " совпадают или различаются только регистром букв");
        }
    }
}

}  // namespace

void TypeOrder::getBasePrimitiveTypes(PrimitiveTypes& primitives,
                                      std::map<std::string, AnyType*>& names) {
    getBasePrimitives(primitives, m_types);
    for (AnyType* type : primitives.getAll()) {
        names[type->m_qualifiedName] = type;
    }
}

void TypeOrder::getConstructedTypes(const std::string& module, ConstructedTypes& types,
                                    std::map<std::string, AnyType*>& names) {
    getBasePrimitives(module, types, m_types);
    // The set kept the first of two names equal up to letter case; the other would be lost.
    refuseNamesakes(module, types.m_enumerations, m_types);
    refuseNamesakes(module, types.m_aliases, m_types);
    refuseNamesakes(module, types.m_arrays, m_types);
    refuseNamesakes(module, types.m_bitSets, m_types);
    refuseNamesakes(module, types.m_maps, m_types);
    refuseNamesakes(module, types.m_sequences, m_types);
    refuseNamesakes(module, types.m_strings, m_types);
    refuseNamesakes(module, types.m_structures, m_types);
    refuseNamesakes(module, types.m_unions, m_types);
    // Entered only after all the checks, so a module refused for its names adds nothing to the
    // map.
    enter(types.m_enumerations, names);
    enter(types.m_aliases, names);
    enter(types.m_arrays, names);
    enter(types.m_bitSets, names);
    enter(types.m_maps, names);
    enter(types.m_sequences, names);
    enter(types.m_strings, names);
    enter(types.m_structures, names);
    enter(types.m_unions, names);
}

// Goes by qualified name and not by address: two objects with the same name count as one type and
// are placed once.
bool TypeOrder::placed(const AnyType* type) const {
    return m_placedNames.count(type->m_qualifiedName) != 0;
}

// Places a type after everything it depends on, depth first: if A needs B and B needs C,
// addType(A) appends C, B, A. Returns 1 if the type was appended by this call and 0 if there was
// nothing to do.
int TypeOrder::addType(AnyType* type) {
    if (placed(type) || isBaseString(type)) {
        return 0;
    }
    // set() has refused cycles already; should one get here all the same, it ends the run
    // instead of the stack.
    if (!m_placing.insert(type).second) {
        throw ZetException("Ошибка: тип " + type->m_qualifiedName + " зависит сам от себя");
    }
    std::vector<AnyType*> needed(type->m_dependencies.begin(), type->m_dependencies.end());
    if (type->m_Kind == UNION_TYPE) {
        // A union holds its case types by value: their definitions come first.
        const auto& cases = static_cast<const Union*>(type)->m_caseTypes;
        needed.insert(needed.end(), cases.begin(), cases.end());
    }
    // By name, so that the output is the same in every run.
    std::sort(needed.begin(), needed.end(), [](const AnyType* a, const AnyType* b) {
        // stringLess decides first; where it ranks neither name below the other, the exact name
        // does. Without that second step such a pair could come out in either order.
        return stringLess()(a, b) ||
               (!stringLess()(b, a) && a->m_qualifiedName < b->m_qualifiedName);
    });
    for (AnyType* dependency : needed) {
        // placed is asked anew for each entry, as an earlier one may have brought this type in
        // through its own dependencies.
        if (dependency != nullptr && !placed(dependency)) {
            addType(dependency);
        }
    }
    // m_placing holds only the types on the current path of the recursion; meeting one of them
    // again is what reveals a cycle.
    m_placing.erase(type);
    m_order.push_back(type);
    m_placedNames.insert(type->m_qualifiedName);
    return 1;
}

template <typename Test>
void TypeOrder::addAliases(Test test) {
    // Walking m_types while placing is possible because addType changes m_order, m_placing and
    // m_placedNames but not m_types.
    for (AnyType* type : m_types) {
        if (type->m_Kind != ALIAS_TYPE) {
            continue;
        }
        const AnyType* target = type->getAnyTypePtrBase();
        if (target != nullptr && test(target)) {
            addType(type);
        }
    }
}

// Places all types of the kind and then the aliases that point to them directly. An alias of such
// an alias has a target of kind ALIAS_TYPE and waits for the last pass of sort.
void TypeOrder::addType(TypeKind kind) {
    for (AnyType* type : m_types) {
        if (type->m_Kind == kind) {
            addType(type);
        }
    }
    addAliases([kind](const AnyType* target) { return target->m_Kind == kind; });
}

void TypeOrder::addTypeString() {
    for (AnyType* type : m_types) {
        if (type->m_Kind == STRING_TYPE && !isBaseString(type)) {
            addType(type);
        }
    }
    addAliases([](const AnyType* target) {
        return target->m_Kind == STRING_TYPE && !isBaseString(target);
    });
}

// The passes set the rough grouping by kind, while dependencies override it: a structure needed by
// a sequence is placed in the sequence pass, ahead of the other structures. Types already placed
// are skipped in later passes.
int TypeOrder::sort() {
    addAliases([](const AnyType* target) { return isPrimitive(target->m_Kind); });
    addType(ENUMERATION_TYPE);
    addTypeString();
    addType(BITSET_TYPE);
    addType(ARRAY_TYPE);
    addType(SEQUENCE_TYPE);
    addType(MAP_TYPE);
    addType(UNION_TYPE);
    addType(STRUCTURE_TYPE);
    // Aliases of aliases and of the base strings belong to no pass.
    addAliases([](const AnyType*) { return true; });
    return 1;
}

// Compares each pair once, so 4 types take 6 comparisons, and records a match on both sides. A
// type is not entered in its own set, and with an empty m_order nothing happens.
void TypeOrder::setSameTypes() {
    const std::size_t n = m_order.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (compare(m_order[i], m_order[j])) {
                m_order[i]->m_sameTypes.insert(m_order[j]);
                m_order[j]->m_sameTypes.insert(m_order[i]);
            }
        }
    }
}

}  // namespace NLX
