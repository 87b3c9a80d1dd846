// The topic-key check: a topic names a structure of the main model, and each of its keys is a
// path of key members that ends in a type allowed in a key. Also the per-kind name lists of the
// main model, which the self-reference and structure checks read as well.

#include "precompiler/checker/CheckerGroups.h"
#include "precompiler/checker/DiagnosticClass.h"

#include <QSet>

namespace {

const QString TRUE_TEXT = QStringLiteral("true");

// Only the exact text "true" counts; an empty or differently written flag means no key.
bool isKeyFlagged(const QString& key) {
    return key == TRUE_TEXT;
}

// Keeps the order of the records and keeps duplicates, so a position in the result is also the
// index of the record. The lookups in the checks depend on that.
template <typename Records>
QStringList recordNames(const Records& records) {
    QStringList names;
    for (const auto& record : records) {
        names.append(record.m_name);
    }
    return names;
}

}  // namespace

// Has to run before the checks that look types up through these lists, and again after the main
// model changes, because they use positions in the lists as indexes into the model.
void DiagnosticClass::UpdateListAllKeysNames() {
    basicNames = QStringList{
        QStringLiteral("Boolean"), QStringLiteral("Byte"),     QStringLiteral("Int16"),
        QStringLiteral("UInt16"),  QStringLiteral("Int32"),    QStringLiteral("UInt32"),
        QStringLiteral("Int64"),   QStringLiteral("UInt64"),   QStringLiteral("Float32"),
        QStringLiteral("Float64"), QStringLiteral("Float128"), QStringLiteral("Char8"),
        QStringLiteral("Char32")};
    primitiveNames = recordNames(mainModel->m_primitives);
    enumNames = mainModel->getNamesEnumTypes();
    // Editor strings come first. judgeKeyType and keyTextOf subtract their count to reach
    // m_strings, so this order must not change.
    stringNames = recordNames(mainModel->m_editorStrings) + mainModel->getNamesStringTypes();
    mapNames = mainModel->getNamesMapTypes();
    sequenceNames = recordNames(mainModel->m_sequences);
    bitSetNames = mainModel->getNamesBitSetTypes();
    aliasNames = recordNames(mainModel->m_aliases);
    structNames = mainModel->getNamesStructTypes();
    arrayNames = mainModel->getNamesArrayTypes();
    unionNames = mainModel->getNamesUnionTypes();
    // The self-reference walk does not queue these names. Enumerations, primitives and the model's
    // own strings are not included; they may be queued there but lead nowhere.
    leafTypeNames = basicNames + recordNames(mainModel->m_editorStrings);
}

// What a key member's type allows: a key of its own, a path on into a structure, or nothing.
DiagnosticClass::KeyType DiagnosticClass::judgeKeyType(const QString& type,
                                                       bool throughAlias) const {
    // Returned untouched, this means the type allows nothing. Maps, sequences, bit sets and unions
    // end that way, since no lookup below covers them.
    KeyType result;
    if (basicNames.contains(type)) {
        result.admissible = true;
        return result;
    }
    const auto flagged = [&result](const auto& records, int index) {
        result.admissible = isKeyFlagged(records[index].m_key);
        return result;
    };
    int i = enumNames.indexOf(type);
    if (i >= 0) {
        return flagged(mainModel->m_enumerations, i);
    }
    i = allModulesModel->getNamesEnumTypes().indexOf(type);
    if (i >= 0) {
        return flagged(allModulesModel->m_enumerations, i);
    }
    i = primitiveNames.indexOf(type);
    if (i >= 0) {
        return flagged(mainModel->m_primitives, i);
    }
    // Tested before stringNames, so the key flag of a declared string with one of these names has
    // no say.
    if (type == QLatin1String("String8") || type == QLatin1String("String32")) {
        result.admissible = true;
        return result;
    }
    i = stringNames.indexOf(type);
    if (i >= 0) {
        const int editorStrings = mainModel->m_editorStrings.size();
        return i < editorStrings ? flagged(mainModel->m_editorStrings, i)
                                 : flagged(mainModel->m_strings, i - editorStrings);
    }
    i = allModulesModel->getNamesStringTypes().indexOf(type);
    if (i >= 0) {
        return flagged(allModulesModel->m_strings, i);
    }
    i = arrayNames.indexOf(type);
    if (i >= 0) {
        return flagged(mainModel->m_arrays, i);
    }
    i = allModulesModel->getNamesArrayTypes().indexOf(type);
    if (i >= 0) {
        return flagged(allModulesModel->m_arrays, i);
    }
    i = aliasNames.indexOf(type);
    if (i >= 0) {
        // One level only: an alias of an alias allows nothing.
        return throughAlias ? result : judgeKeyType(mainModel->m_aliases[i].m_type, true);
    }
    i = structNames.indexOf(type);
    if (i >= 0) {
        // Points into the model's own list, so it holds only while that list is unchanged. A
        // structure is not admissible itself; the path must go on to one of its members.
        result.structure = &mainModel->m_structures[i];
        return result;
    }
    i = allModulesModel->getNamesStructTypes().indexOf(type);
    if (i >= 0) {
        result.structure = &allModulesModel->m_structures[i];
    }
    return result;
}

// Walks the path member by member instead of listing every admissible path: nested key
// structures can multiply the paths beyond any bound, and a structure of an included module may
// contain itself.
bool DiagnosticClass::isAdmissibleKeyPath(const EditorInternalTypes::StructureQ& topicStructure,
                                          const QString& path) const {
    // Empty parts are kept: "a..b" gives three steps, and the middle one could match only a member
    // with an empty name.
    const QStringList steps = path.split(QLatin1Char('.'));
    // A set, because members with the same name may lead to different structures; it also holds
    // each structure once per step. For "id.part", the first step finds key member id of structure
    // type S and leaves S in the set; the second finds key member part of type Int32 in S and
    // returns true.
    QSet<const EditorInternalTypes::StructureQ*> current{&topicStructure};
    for (int s = 0; s < steps.size() && !current.isEmpty(); ++s) {
        const bool last = s + 1 == steps.size();
        QSet<const EditorInternalTypes::StructureQ*> next;
        for (const EditorInternalTypes::StructureQ* structure : qAsConst(current)) {
            for (const EditorInternalTypes::QMemberAgregate& member : structure->m_members) {
                // Every step needs the key flag, so an unflagged member in the middle ends the
                // path even if the last one is a key.
                if (member.m_name != steps[s] || !isKeyFlagged(member.m_key)) {
                    continue;
                }
                const KeyType type = judgeKeyType(member.m_type, false);
                // A path that stops at a structure is refused, and so is one that goes on past a
                // basic type.
                if (last && type.admissible) {
                    return true;
                }
                if (!last && type.structure != nullptr) {
                    next.insert(type.structure);
                }
            }
        }
        current = next;
    }
    return false;
}

bool DiagnosticClass::CheckTopicKeys() {
    const QString topicGroup = QString::fromUtf8("Тип данных темы ");
    // Topic findings bypass record: they carry the topic's index as group code. The group text and
    // structure name fill the first two message arguments, so the given values start at the third.
    const auto recordTopic = [&](int index, const QString& structName, int code,
                                 const QStringList& values) {
        ErrorInformationStruct finding;
        finding.typeName = structName;
        finding.typeKind = GROUP_TOPICS;
        finding.groupCode = index;
        finding.message = fillMessage(code, QStringList{topicGroup, structName} + values);
        errorInformation.append(finding);
    };
    for (int t = 0; t < mainModel->m_topicTypes.size(); ++t) {
        const EditorInternalTypes::TopicType& topic = mainModel->m_topicTypes[t];
        // The position also indexes m_structures below. A topic naming a structure of an included
        // module is refused with code 18.
        const int s = structNames.indexOf(topic.m_structName);
        if (s < 0) {
            recordTopic(t, topic.m_structName, 18, {});
            return true;
        }
        QString keys = topic.m_keys;
        // Removes spaces everywhere, so "id, pos.x" becomes the two keys "id" and "pos.x". Other
        // white space stays.
        keys.remove(QLatin1Char(' '));
        // A topic without keys is valid. Without this skip, splitting the empty text would give
        // one empty key to be judged.
        if (keys.isEmpty()) {
            continue;
        }
        // A doubled or trailing comma also yields an empty key, which is judged like any other.
        for (const QString& key : keys.split(QLatin1Char(','))) {
            if (!isAdmissibleKeyPath(mainModel->m_structures[s], key)) {
                recordTopic(t, topic.m_structName, 22, {topic.m_structName, key});
                return true;
            }
        }
    }
    return false;
}
