// The structure check: every member of every structure of the main model has a sound, unique
// name, an existing type, well-formed flags, and a type that may carry a key when it is a key.

#include "precompiler/checker/DiagnosticClass.h"

#include <QSet>

namespace {

const QString FALSE_TEXT = QStringLiteral("false");

// Methods the class of a topic structure declares; a member's accessors of the same name would
// clash with them.
bool isTopicMethod(const QString& name) {
    // Built on the first call and kept for later ones. The comparison is case-sensitive, so a
    // member named Pack does not match pack.
    static const QSet<QString> METHODS = {
        QStringLiteral("nameOfType"),   QStringLiteral("hasKey"),    QStringLiteral("keyHash"),
        QStringLiteral("keyEqual"),     QStringLiteral("lenPacked"), QStringLiteral("maxlenPacked"),
        QStringLiteral("keylenPacked"), QStringLiteral("pack"),      QStringLiteral("packKey"),
        QStringLiteral("unpack"),       QStringLiteral("unpackKey")};
    return METHODS.contains(name);
}

}  // namespace

// Reads typeNamesByKind, which CheckStructureElements and CheckUnionElements refill at their
// start; a call before that would judge against an empty or outdated table.
bool DiagnosticClass::isMemberTypeKnown(const QString& type) const {
    if (type == QLatin1String("String8") || type == QLatin1String("String32") ||
        allModulesTypeNames.contains(type)) {
        return true;
    }
    for (const QStringList& names : typeNamesByKind) {
        if (names.contains(type)) {
            return true;
        }
    }
    return false;
}

// A member named like a constructed type of the main model: its accessors would hide the type
// inside the generated class that spells it.
bool DiagnosticClass::isModelTypeName(const QString& name) const {
    // The loop relies on the kind constants from KIND_ENUMERATION to KIND_STRUCTURE being
    // consecutive integers. A kind without an entry yields an empty list from value(), so it
    // simply matches nothing.
    for (int kind = EditorInternalTypes::KIND_ENUMERATION;
         kind <= EditorInternalTypes::KIND_STRUCTURE; ++kind) {
        if (typeNamesByKind.value(kind).contains(name)) {
            return true;
        }
    }
    return false;
}

// Returns true when the type refuses to be a key and the finding has been recorded. Containers and
// bit sets refuse outright with code 20; a type with key text refuses with code 37 only if that
// text is "false"; a type that is neither and is no alias passes, as a structure or a basic type
// does.
bool DiagnosticClass::checkMemberKeyCapability(const QString& structName,
                                               const EditorInternalTypes::QMemberAgregate& member) {
    QStringList moduleSequences;
    for (const EditorInternalTypes::Sequence& sequence : allModulesModel->m_sequences) {
        moduleSequences.append(sequence.m_name);
    }
    // Only this copy moves on through the alias. The findings keep quoting the member's declared
    // type, which is the text the user wrote.
    QString judged = member.m_type;
    // An alias is followed once: an alias of an alias passes.
    for (int level = 0; level < 2; ++level) {
        if (mapNames.contains(judged) || allModulesModel->getNamesMapTypes().contains(judged) ||
            sequenceNames.contains(judged) || moduleSequences.contains(judged) ||
            bitSetNames.contains(judged) ||
            allModulesModel->getNamesBitSetTypes().contains(judged)) {
            record(EditorInternalTypes::KIND_STRUCTURE, structName, 20, {member.m_name}).line =
                member.m_line;
            return true;
        }
        QString key;
        // Example: a member of type A, where alias A names enumeration E and E has key "false".
        // The first round finds no key text for A and moves on to E; the second reads "false" and
        // records code 37 with the member, A and "false".
        if (keyTextOf(judged, &key)) {
            // Only a referenced type whose own key text is "false" refuses.
            if (key != FALSE_TEXT) {
                // An empty or otherwise odd key text passes here, whereas judgeKeyType in the
                // topic-key check demands exactly "true".
                return false;
            }
            record(EditorInternalTypes::KIND_STRUCTURE, structName, 37,
                   {member.m_name, member.m_type, key})
                .line = member.m_line;
            return true;
        }
        // The position in aliasNames is used as an index into m_aliases, so UpdateListAllKeysNames
        // must have run since the aliases last changed.
        const int alias = aliasNames.indexOf(judged);
        if (alias < 0) {
            return false;
        }
        judged = mainModel->m_aliases[alias].m_type;
    }
    return false;
}

// The key text of the first enumeration, array, string or union of that name, the main model's
// before the included modules' of each kind.
bool DiagnosticClass::keyTextOf(const QString& type, QString* key) const {
    // Works only if names and records run in the same order, because the position found in one
    // indexes the other. The key is written only on a hit.
    const auto find = [&type, key](const QStringList& names, const auto& records) {
        const int i = names.indexOf(type);
        if (i >= 0) {
            *key = records[i].m_key;
        }
        return i >= 0;
    };
    // stringNames lists the editor strings first and the model's strings after them. With 3 editor
    // strings, position 4 means m_strings[1]; that is why the count is subtracted below.
    const int string = stringNames.indexOf(type);
    const int editorStrings = mainModel->m_editorStrings.size();
    // The short-circuit order settles a name that occurs in several kinds: enumerations win over
    // arrays, arrays over strings, strings over unions.
    if (find(enumNames, mainModel->m_enumerations) ||
        find(allModulesModel->getNamesEnumTypes(), allModulesModel->m_enumerations) ||
        find(arrayNames, mainModel->m_arrays) ||
        find(allModulesModel->getNamesArrayTypes(), allModulesModel->m_arrays)) {
        return true;
    }
    if (string >= 0) {
        *key = string < editorStrings ? mainModel->m_editorStrings[string].m_key
                                      : mainModel->m_strings[string - editorStrings].m_key;
        return true;
    }
    return find(allModulesModel->getNamesStringTypes(), allModulesModel->m_strings) ||
           find(unionNames, mainModel->m_unions) ||
           find(allModulesModel->getNamesUnionTypes(), allModulesModel->m_unions);
}

// Stops at the first fault, so the order of tests within a member decides which code is reported.
// The type table has to be refilled first, since isModelTypeName and isMemberTypeKnown read it.
bool DiagnosticClass::CheckStructureElements() {
    typeNamesByKind = hashTypeAndListOfTypeNames();
    // Only structures used by a topic get the method-name test; the same member name is accepted
    // elsewhere.
    QSet<QString> topics;
    for (const EditorInternalTypes::TopicType& topic : mainModel->m_topicTypes) {
        topics.insert(topic.m_structName);
    }
    for (const EditorInternalTypes::StructureQ& structure : mainModel->m_structures) {
        const QString& name = structure.m_name;
        // The class keeps member x as m_x: a member of that name would clash with it.
        QSet<QString> storage;
        // Collected over all members before any is judged, so a clash is found in either order:
        // with members m_x and x, m_x is refused although x comes later.
        for (const EditorInternalTypes::QMemberAgregate& member : structure.m_members) {
            storage.insert(QStringLiteral("m_") + member.m_name);
        }
        QSet<QString> seen;
        for (const EditorInternalTypes::QMemberAgregate& member : structure.m_members) {
            if (!isAcceptable(*identifierValidator, member.m_name) ||
                isReservedWord(member.m_name) || member.m_name == name ||
                storage.contains(member.m_name)) {
                ErrorInformationStruct& finding =
                    record(EditorInternalTypes::KIND_STRUCTURE, name, 9, {member.m_name});
                finding.line = member.m_line;
                finding.advice = nameAdvice(member.m_name);
                // nameAdvice goes first; this text covers a name it has no advice for, meaning a
                // clash with the structure or with a storage field. For m_x, mid(2) drops the
                // prefix and the text names member x.
                if (finding.advice.isEmpty()) {
                    const QString clash = member.m_name == name
                                              ? QString::fromUtf8("имя структуры (её конструктор)")
                                              : QString::fromUtf8(
                                                    "поле, в котором класс хранит "
                                                    "элемент ") +
                                                    member.m_name.mid(2);
                    finding.advice = QString::fromUtf8("Имя '%1' - это %2; переименуйте поле.")
                                         .arg(member.m_name, clash);
                }
                return true;
            }
            if (isModelTypeName(member.m_name)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 42, {member.m_name}).line =
                    member.m_line;
                return true;
            }
            if (topics.contains(name) && isTopicMethod(member.m_name)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 43, {member.m_name}).line =
                    member.m_line;
                return true;
            }
            // The value given to the message is the unknown type, not the member's name; the line
            // leads to the member.
            if (!isMemberTypeKnown(member.m_type)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 13, {member.m_type}).line =
                    member.m_line;
                return true;
            }
            // The first member of a name passes and the second is reported, so the line points at
            // the repetition.
            if (seen.contains(member.m_name)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 11, {member.m_name}).line =
                    member.m_line;
                return true;
            }
            seen.insert(member.m_name);
            if (!isAcceptable(*booleanValidator, member.m_key)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 14, {member.m_name, member.m_key})
                    .line = member.m_line;
                return true;
            }
            // The flag's form is tested before this, and only the exact text "true" leads on to
            // the judgement of the type.
            if (member.m_key == QLatin1String("true") && checkMemberKeyCapability(name, member)) {
                return true;
            }
            if (!isAcceptable(*booleanValidator, member.m_shared)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 14,
                       {member.m_name, member.m_shared})
                    .line = member.m_line;
                return true;
            }
            if (!isAcceptable(*booleanValidator, member.m_optional)) {
                record(EditorInternalTypes::KIND_STRUCTURE, name, 14,
                       {member.m_name, member.m_optional})
                    .line = member.m_line;
                return true;
            }
        }
    }
    return false;
}
