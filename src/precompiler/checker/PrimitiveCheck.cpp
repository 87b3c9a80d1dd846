// The declared-primitive check: a type of the main model may not use a primitive declared in
// the model file under a name of its own. The generators know only the built-in primitives;
// such a name would pass every other rule and then be refused as an undefined type.

#include "precompiler/checker/DiagnosticClass.h"

#include <QSet>

namespace {

const int CODE_DECLARED_PRIMITIVE = 44;

}  // namespace

bool DiagnosticClass::CheckDeclaredPrimitives() {
    QSet<QString> declared;
    for (const QString& name : qAsConst(primitiveNames)) {
        // One named like a built-in primitive is that primitive to the generators.
        if (!basicNames.contains(name)) {
            declared.insert(name);
        }
    }
    if (declared.isEmpty()) {
        return false;
    }
    const auto refuses = [&](int kind, const QString& name, std::initializer_list<QString> uses) {
        for (const QString& use : uses) {
            if (declared.contains(use)) {
                record(kind, name, CODE_DECLARED_PRIMITIVE, {use});
                return true;
            }
        }
        return false;
    };
    for (const EditorInternalTypes::Alias& alias : mainModel->m_aliases) {
        if (refuses(EditorInternalTypes::KIND_ALIAS, alias.m_name, {alias.m_type})) {
            return true;
        }
    }
    for (const EditorInternalTypes::Array& array : mainModel->m_arrays) {
        if (refuses(EditorInternalTypes::KIND_ARRAY, array.m_name, {array.m_type})) {
            return true;
        }
    }
    for (const EditorInternalTypes::MapData& map : mainModel->m_maps) {
        if (refuses(EditorInternalTypes::KIND_MAP, map.m_name,
                    {map.m_typeMapKey, map.m_typeElement})) {
            return true;
        }
    }
    for (const EditorInternalTypes::Sequence& sequence : mainModel->m_sequences) {
        if (refuses(EditorInternalTypes::KIND_SEQUENCE, sequence.m_name, {sequence.m_seqType})) {
            return true;
        }
    }
    for (const EditorInternalTypes::String& string : mainModel->m_strings) {
        if (refuses(EditorInternalTypes::KIND_STRING, string.m_name, {string.m_type})) {
            return true;
        }
    }
    for (const EditorInternalTypes::Union& unionType : mainModel->m_unions) {
        if (refuses(EditorInternalTypes::KIND_UNION, unionType.m_nameUnion,
                    {unionType.m_typeDiscriminant})) {
            return true;
        }
        for (const EditorInternalTypes::UnionCase& unionCase : unionType.m_cases) {
            if (refuses(EditorInternalTypes::KIND_UNION, unionType.m_nameUnion,
                        {unionCase.second.m_type})) {
                return true;
            }
        }
    }
    for (const EditorInternalTypes::StructureQ& structure : mainModel->m_structures) {
        for (const EditorInternalTypes::QMemberAgregate& member : structure.m_members) {
            if (refuses(EditorInternalTypes::KIND_STRUCTURE, structure.m_name, {member.m_type})) {
                return true;
            }
        }
    }
    return false;
}
