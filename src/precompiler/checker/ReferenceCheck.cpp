// The reference check: every type a constructed type of the main model names must exist, and
// map keys, string characters and union discriminators must be of an admissible kind.

#include "precompiler/checker/DiagnosticClass.h"

#include <QSet>

namespace {

// The predefined unbounded strings, admissible wherever a type is named, though no model
// declares them.
const QStringList PREDEFINED_STRINGS = {QStringLiteral("String8"), QStringLiteral("String32")};

// Boolean and Byte are absent here but present in DISCRIMINATOR_BASICS, while the strings are here
// and absent there, so the two lists cannot be merged. An alias whose target is in this list also
// becomes a valid key in CheckAllPointingTypes.
const QStringList MAP_KEY_BASICS = {QStringLiteral("Int16"),   QStringLiteral("UInt16"),
                                    QStringLiteral("Int32"),   QStringLiteral("UInt32"),
                                    QStringLiteral("Int64"),   QStringLiteral("UInt64"),
                                    QStringLiteral("Char8"),   QStringLiteral("Char32"),
                                    QStringLiteral("String8"), QStringLiteral("String32")};

const QStringList DISCRIMINATOR_BASICS = {QStringLiteral("Boolean"), QStringLiteral("Byte"),
                                          QStringLiteral("Int16"),   QStringLiteral("UInt16"),
                                          QStringLiteral("Int32"),   QStringLiteral("UInt32"),
                                          QStringLiteral("Int64"),   QStringLiteral("UInt64"),
                                          QStringLiteral("Char8"),   QStringLiteral("Char32")};

const QString CHAR8 = QStringLiteral("Char8");
const QString CHAR32 = QStringLiteral("Char32");

}  // namespace

// Starts from the two character types and adds each alias that names one directly or names a
// primitive built on one. An alias of an alias is not followed: with A naming Char8 and B naming
// A, the result is Char8, Char32, A.
QStringList DiagnosticClass::getAllNamesTypesOfStrings() const {
    QStringList names = {CHAR8, CHAR32};
    for (const EditorInternalTypes::Alias& alias : mainModel->m_aliases) {
        if (alias.m_type == CHAR8 || alias.m_type == CHAR32) {
            names.append(alias.m_name);
            continue;
        }
        for (const EditorInternalTypes::Primitive& primitive : mainModel->m_primitives) {
            if (primitive.m_name == alias.m_type) {
                if (primitive.m_type == CHAR8 || primitive.m_type == CHAR32) {
                    names.append(alias.m_name);
                }
                // The first primitive of that name decides, even when it is not a character; a
                // later one with the same name is not consulted.
                break;
            }
        }
    }
    return names;
}

// Returns the enumerations and the aliases one step away from an enumeration or a basic
// discriminator. The basic types themselves are not in the result, so the caller has to add
// DISCRIMINATOR_BASICS.
QStringList DiagnosticClass::getNamesDiscrTypes() const {
    const QStringList enumerations = mainModel->getNamesEnumTypes();
    QStringList names = enumerations;
    for (const EditorInternalTypes::Alias& alias : mainModel->m_aliases) {
        if (DISCRIMINATOR_BASICS.contains(alias.m_type) || enumerations.contains(alias.m_type)) {
            names.append(alias.m_name);
        }
    }
    return names;
}

// Stops at the first fault: true means one finding was recorded, false that none was found. The
// order of the loops therefore decides which fault the user sees first. Structure members and
// union cases are not looked at here, only union discriminators.
bool DiagnosticClass::CheckAllPointingTypes() {
    const QSet<QString> modules(allModulesTypeNames.cbegin(), allModulesTypeNames.cend());
    // A name from an included module passes whatever its kind, so the sets built below restrict
    // only the names of the main model.
    const auto known = [&modules](const QString& type, const QSet<QString>& admissible) {
        return modules.contains(type) || admissible.contains(type);
    };
    const auto setOf = [](const QStringList& names) {
        return QSet<QString>(names.cbegin(), names.cend());
    };
    // A container may hold any type of the main model but itself.
    const QSet<QString> all = setOf(mainModel->getAllTypesNames() + PREDEFINED_STRINGS);
    // Catches only a container that names itself directly. A longer cycle, such as a sequence of
    // an array of that sequence, passes here and is left to TestItselfReference.
    const auto elementKnown = [&](const QString& type, const QString& container) {
        return modules.contains(type) || (type != container && all.contains(type));
    };

    // Aliases are left out of the admissible targets. With A naming Int32 and B naming A, B is
    // recorded with the value A, unless an included module also has a type A.
    const QSet<QString> notAliases = setOf(getNamesAllTypesExceptAliases() + PREDEFINED_STRINGS);
    for (const EditorInternalTypes::Alias& alias : mainModel->m_aliases) {
        if (!known(alias.m_type, notAliases)) {
            record(EditorInternalTypes::KIND_ALIAS, alias.m_name, 2, {alias.m_type});
            return true;
        }
    }
    for (const EditorInternalTypes::Array& array : mainModel->m_arrays) {
        if (!elementKnown(array.m_type, array.m_name)) {
            record(EditorInternalTypes::KIND_ARRAY, array.m_name, 2, {array.m_type});
            return true;
        }
    }
    // Keys are the basic key types, the enumerations, and aliases naming either of them directly.
    QStringList keyNames = MAP_KEY_BASICS;
    const QStringList enumerations = mainModel->getNamesEnumTypes();
    keyNames += enumerations;
    for (const EditorInternalTypes::Alias& alias : mainModel->m_aliases) {
        if (enumerations.contains(alias.m_type) || MAP_KEY_BASICS.contains(alias.m_type)) {
            keyNames.append(alias.m_name);
        }
    }
    const QSet<QString> keys = setOf(keyNames);
    for (const EditorInternalTypes::MapData& map : mainModel->m_maps) {
        // The element is judged before the key, so a map with both wrong is reported with code 2,
        // not 19.
        if (!elementKnown(map.m_typeElement, map.m_name)) {
            record(EditorInternalTypes::KIND_MAP, map.m_name, 2, {map.m_typeElement});
            return true;
        }
        if (!known(map.m_typeMapKey, keys)) {
            record(EditorInternalTypes::KIND_MAP, map.m_name, 19, {map.m_typeMapKey});
            return true;
        }
    }
    for (const EditorInternalTypes::Sequence& sequence : mainModel->m_sequences) {
        if (!elementKnown(sequence.m_seqType, sequence.m_name)) {
            record(EditorInternalTypes::KIND_SEQUENCE, sequence.m_name, 2, {sequence.m_seqType});
            return true;
        }
    }
    const QSet<QString> characters = setOf(getAllNamesTypesOfStrings());
    for (const EditorInternalTypes::String& string : mainModel->m_strings) {
        if (!known(string.m_type, characters)) {
            record(EditorInternalTypes::KIND_STRING, string.m_name, 2, {string.m_type});
            return true;
        }
    }
    // The basic types are joined in here because getNamesDiscrTypes leaves them out.
    const QSet<QString> discriminators = setOf(DISCRIMINATOR_BASICS + getNamesDiscrTypes());
    for (const EditorInternalTypes::Union& unionType : mainModel->m_unions) {
        if (!known(unionType.m_typeDiscriminant, discriminators)) {
            record(EditorInternalTypes::KIND_UNION, unionType.m_nameUnion, 2,
                   {unionType.m_typeDiscriminant});
            return true;
        }
    }
    return false;
}
