// The walk of a validated model document into the model's records: modules, primitives and
// every constructed type, each record's leaves filled from a table of element names.

#include "precompiler/frontend/readXMLfile.h"

#include <QLatin1String>

#include <utility>

namespace {
// All text beneath a node, in document order. Iterative: the schema keeps leaves flat, but the
// walk must not depend on it.
QString leafText(const QDomNode& leaf) {
    // Runs down and back up with one cursor and no stack. For <a>x<b>y</b>z</a> it takes x, steps
    // to b, goes down to y, climbs back to b, steps to z and returns "xyz". A leaf without
    // children gives an empty string.
    QString text;
    QDomNode node = leaf.firstChild();
    while (!node.isNull()) {
        // Only text and CDATA add to the result. A comment inside a leaf is stepped over, and the
        // pieces around it are joined with nothing between them.
        if (node.isText() || node.isCDATASection()) {
            text += node.nodeValue();
        }
        // Children come before siblings, which is what keeps the pieces in document order.
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // Climbs until some ancestor has a next sibling. The test against leaf must come before
        // the sibling test: leaf usually has siblings of its own, and stepping to one would pull a
        // neighbouring element's text into this value.
        while (!node.isNull() && node != leaf && node.nextSibling().isNull()) {
            node = node.parentNode();
        }
        // Reaching leaf again means its whole subtree has been read.
        if (node.isNull() || node == leaf) {
            break;
        }
        node = node.nextSibling();
    }
    return text;
}

// Calls visit for each direct child element in document order. Text, comments and deeper
// descendants are not reported, so a nested record needs its own call on the child element.
template <typename Visit>
void forEachChildElement(const QDomNode& parent, Visit visit) {
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement()) {
            visit(node.toElement());
        }
    }
}

// A leaf of a record: the element name and the text field it fills.
template <typename Record>
struct LeafField {
    // Points at a string literal in the tables below, so it needs no owner and stays valid for the
    // whole run.
    const char* tag;
    // A pointer to member rather than to a string: one constant table then serves every record of
    // the type, and the record is supplied only when readLeaf stores the value.
    QString Record::*field;
};

// Stores the child's text when its name is one of the record's leaves; the last one wins.
template <typename Record, std::size_t N>
bool readLeaf(const QDomElement& child, Record& record, const LeafField<Record> (&fields)[N]) {
    // Taken once before the loop, so the rows are compared against the same string without asking
    // the node again.
    const QString tag = child.tagName();
    for (const LeafField<Record>& leaf : fields) {
        // The comparison is exact and minds letter case, so a table row must spell the element
        // name just as the document does.
        if (tag == QLatin1String(leaf.tag)) {
            // Assigns rather than appends, which is why a repeated element replaces the earlier
            // text. An empty element such as <key/> also counts as a match and clears the field.
            record.*(leaf.field) = leafText(child);
            return true;
        }
    }
    // The record is untouched here. The result says whether the name was known, not whether the
    // text was non-empty.
    return false;
}

// For records whose children are all plain leaves. The result of readLeaf is dropped, so an
// element name missing from the table is passed over silently; a new field needs a row in the
// table to be read at all.
template <typename Record, std::size_t N>
void readLeaves(const QDomNode& element, Record& record, const LeafField<Record> (&fields)[N]) {
    forEachChildElement(element,
                        [&](const QDomElement& child) { readLeaf(child, record, fields); });
}

// In this and the following tables the order of rows does not matter, because the names within one
// table are distinct. The array length is deduced by readLeaf, so a row can be added without
// changing a count.
const LeafField<EditorInternalTypes::AloneModule> MODULE_LEAVES[] = {
    {"includeNamespace", &EditorInternalTypes::AloneModule::m_includeNamespace},
    {"includeFile", &EditorInternalTypes::AloneModule::m_includeFile},
    {"annotations", &EditorInternalTypes::AloneModule::m_annotations}};

// These leaves belong to the model object itself, not to a record in one of its lists, and "name"
// lands in m_modelName.
const LeafField<EditorInternalTypes::VEXA_Types> IDENTIFICATION_LEAVES[] = {
    {"name", &EditorInternalTypes::VEXA_Types::m_modelName},
    {"purpose", &EditorInternalTypes::VEXA_Types::m_purpose},
    {"version", &EditorInternalTypes::VEXA_Types::m_version},
    {"modificationDate", &EditorInternalTypes::VEXA_Types::m_modificationDate},
    {"description", &EditorInternalTypes::VEXA_Types::m_description}};

// The "type" row has a second effect: traverseSinglePrimitive derives m_kind from it right after
// the text is stored.
const LeafField<EditorInternalTypes::Primitive> PRIMITIVE_LEAVES[] = {
    {"name", &EditorInternalTypes::Primitive::m_name},
    {"type", &EditorInternalTypes::Primitive::m_type},
    {"key", &EditorInternalTypes::Primitive::m_key},
    {"definition", &EditorInternalTypes::Primitive::m_definition}};

// The "enumerator" children are left out on purpose of this table: they are records, not text, and
// traverseNodeEnumeration takes them before it looks here.
const LeafField<EditorInternalTypes::Enumeration> ENUMERATION_LEAVES[] = {
    {"name", &EditorInternalTypes::Enumeration::m_name},
    {"key", &EditorInternalTypes::Enumeration::m_key},
    {"extensibility", &EditorInternalTypes::Enumeration::m_extensibility},
    {"type", &EditorInternalTypes::Enumeration::m_type},
    {"definition", &EditorInternalTypes::Enumeration::m_definition}};

const LeafField<EditorInternalTypes::Enumerator> ENUMERATOR_LEAVES[] = {
    {"name", &EditorInternalTypes::Enumerator::m_name},
    {"value", &EditorInternalTypes::Enumerator::m_value},
    {"definition", &EditorInternalTypes::Enumerator::m_definition}};

// Flags and limits such as "shared" and "elementMaxLength" are kept as the document's text.
// Nothing in this walk converts them to numbers or checks their range.
const LeafField<EditorInternalTypes::MapData> MAP_LEAVES[] = {
    {"name", &EditorInternalTypes::MapData::m_name},
    {"typeElement", &EditorInternalTypes::MapData::m_typeElement},
    {"shared", &EditorInternalTypes::MapData::m_shared},
    {"typeMapKey", &EditorInternalTypes::MapData::m_typeMapKey},
    {"elementMaxLength", &EditorInternalTypes::MapData::m_elementMaxLength},
    {"definition", &EditorInternalTypes::MapData::m_definition}};

const LeafField<EditorInternalTypes::Sequence> SEQUENCE_LEAVES[] = {
    {"name", &EditorInternalTypes::Sequence::m_name},
    {"memberMaxLength", &EditorInternalTypes::Sequence::m_memberMaxLength},
    {"seqType", &EditorInternalTypes::Sequence::m_seqType},
    {"shared", &EditorInternalTypes::Sequence::m_shared},
    {"definition", &EditorInternalTypes::Sequence::m_definition}};

// "bounds" is stored as one unparsed string, so whatever reads the record has to split the
// dimensions.
const LeafField<EditorInternalTypes::Array> ARRAY_LEAVES[] = {
    {"name", &EditorInternalTypes::Array::m_name},
    {"type", &EditorInternalTypes::Array::m_type},
    {"shared", &EditorInternalTypes::Array::m_shared},
    {"bounds", &EditorInternalTypes::Array::m_bounds},
    {"key", &EditorInternalTypes::Array::m_key},
    {"definition", &EditorInternalTypes::Array::m_definition}};

const LeafField<EditorInternalTypes::String> STRING_LEAVES[] = {
    {"name", &EditorInternalTypes::String::m_name},
    {"type", &EditorInternalTypes::String::m_type},
    {"maxLength", &EditorInternalTypes::String::m_maxLength},
    {"key", &EditorInternalTypes::String::m_key},
    {"definition", &EditorInternalTypes::String::m_definition}};

// Holds only the set's own leaves; each "bitElement" child goes through BITELEMENT_LEAVES instead.
const LeafField<EditorInternalTypes::BitSet> BITSET_LEAVES[] = {
    {"name", &EditorInternalTypes::BitSet::m_name},
    {"bound", &EditorInternalTypes::BitSet::m_bound},
    {"definition", &EditorInternalTypes::BitSet::m_definition}};

const LeafField<EditorInternalTypes::BitElement> BITELEMENT_LEAVES[] = {
    {"name", &EditorInternalTypes::BitElement::m_name},
    {"flush", &EditorInternalTypes::BitElement::m_flush},
    {"definition", &EditorInternalTypes::BitElement::m_definition}};

const LeafField<EditorInternalTypes::Alias> ALIAS_LEAVES[] = {
    {"name", &EditorInternalTypes::Alias::m_name},
    {"type", &EditorInternalTypes::Alias::m_type},
    {"definition", &EditorInternalTypes::Alias::m_definition}};

// The union's own name comes from "nameUnion", not "name" as in most of the tables here. Its
// "mapUnion" and "verbatim" children are handled in traverseNodeUnion.
const LeafField<EditorInternalTypes::Union> UNION_LEAVES[] = {
    {"nameUnion", &EditorInternalTypes::Union::m_nameUnion},
    {"typeDiscriminant", &EditorInternalTypes::Union::m_typeDiscriminant},
    {"key", &EditorInternalTypes::Union::m_key},
    {"definition", &EditorInternalTypes::Union::m_definition}};

const LeafField<EditorInternalTypes::StructureQ> STRUCTURE_LEAVES[] = {
    {"name", &EditorInternalTypes::StructureQ::m_name},
    {"definition", &EditorInternalTypes::StructureQ::m_definition}};

// Shared by structure members and by the members inside union cases, since both are read by
// traverseSingleMemberAgregate. A row added here affects both.
const LeafField<EditorInternalTypes::QMemberAgregate> MEMBER_LEAVES[] = {
    {"name", &EditorInternalTypes::QMemberAgregate::m_name},
    {"type", &EditorInternalTypes::QMemberAgregate::m_type},
    {"key", &EditorInternalTypes::QMemberAgregate::m_key},
    {"shared", &EditorInternalTypes::QMemberAgregate::m_shared},
    {"optional", &EditorInternalTypes::QMemberAgregate::m_optional},
    {"default", &EditorInternalTypes::QMemberAgregate::m_default},
    {"definition", &EditorInternalTypes::QMemberAgregate::m_definition}};

const LeafField<EditorInternalTypes::Werbatim> VERBATIM_LEAVES[] = {
    {"language", &EditorInternalTypes::Werbatim::m_language},
    {"placement", &EditorInternalTypes::Werbatim::m_placement},
    {"text", &EditorInternalTypes::Werbatim::m_text}};

// The "keys" child is missing here because it holds a list of elements, which
// traverseNodeTopicData joins into one string.
const LeafField<EditorInternalTypes::TopicType> TOPIC_LEAVES[] = {
    {"structName", &EditorInternalTypes::TopicType::m_structName},
    {"definition", &EditorInternalTypes::TopicType::m_definition}};

}  // namespace

void readXMLfile::traverseNode() {
    // The walk has two stages: first the root's children are sorted into members of this object,
    // then each group is read in a fixed order. The lists are appended to and not cleared here, so
    // the method expects to run once on a fresh object.
    const QString rootName = m_root.tagName();
    if (rootName != QLatin1String("module")) {
        fail(QStringLiteral("Ошибка: readXMLfile::traverseNode. Первый тег ") + rootName +
             QStringLiteral(" не является 'module!"));
    }

    forEachChildElement(m_root, [this](const QDomElement& child) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("modelIdentification")) {
            // A single-valued section: if the element is repeated, the last one replaces the
            // earlier ones. Topics and included modules are collected into lists instead, in
            // document order.
            m_modelIdentification = child;
        } else if (tag == QLatin1String("namespace")) {
            m_namespace = child;
        } else if (tag == QLatin1String("primitivetypes")) {
            m_primitiveTypes = child;
        } else if (tag == QLatin1String("constructedtypes")) {
            m_constructedTypes = child;
        } else if (tag == QLatin1String("topicDataType")) {
            m_topicDataTypes.append(child);
        } else if (tag == QLatin1String("includedModule")) {
            m_includedModules.append(child);
        }
    });

    // Reading starts only after all children are sorted, so the order of sections in the document
    // does not change the order of reading. qAsConst keeps the range loop from detaching the
    // shared Qt container.
    for (const QDomNode& module : qAsConst(m_includedModules)) {
        traverseNodeModule(module.toElement());
    }
    // A section that was not in the document leaves a null node. Such a section is skipped, and
    // the model's fields for it stay as they were.
    if (!m_modelIdentification.isNull()) {
        traverseNodeModelIdentification(m_modelIdentification);
    }
    // Unlike the other sections, a missing namespace is written to the model too, as an empty
    // string.
    m_model->m_namespace = m_namespace.isNull() ? QString() : leafText(m_namespace);
    if (!m_primitiveTypes.isNull()) {
        traverseNodePrimitives(m_primitiveTypes);
    }
    if (!m_constructedTypes.isNull()) {
        traverseNodeConstructedtypes(m_constructedTypes);
    }
    // Topics come last, after the structures they name through "structName" have been put in the
    // model.
    for (const QDomNode& topic : qAsConst(m_topicDataTypes)) {
        traverseNodeTopicData(topic.toElement());
    }
}

void readXMLfile::traverseNodeModule(const QDomElement& element) {
    // A fresh record per element, so a leaf missing from one module does not inherit the text of
    // the module before it. The same pattern is used for the other records below.
    EditorInternalTypes::AloneModule module;
    readLeaves(element, module, MODULE_LEAVES);
    m_model->m_includedModules.append(module);
}

void readXMLfile::traverseNodeModelIdentification(const QDomElement& element) {
    // Fills the model in place. Leaves that the element lacks keep the values the model already
    // has.
    readLeaves(element, *m_model, IDENTIFICATION_LEAVES);
}

void readXMLfile::traverseNodePrimitives(const QDomElement& element) {
    forEachChildElement(element, [this](const QDomElement& child) {
        // Children with other names are ignored without a message.
        if (child.tagName() == QLatin1String("primitive")) {
            traverseSinglePrimitive(child);
        }
    });
}

void readXMLfile::traverseSinglePrimitive(const QDomElement& element) {
    EditorInternalTypes::Primitive primitive;
    // The line of the element in the source document is kept with the record, so a later stage can
    // point back to the place in the model.
    primitive.m_line = element.lineNumber();
    forEachChildElement(element, [&primitive](const QDomElement& child) {
        // The order of the two tests matters: readLeaf must have stored m_type before the kind is
        // derived from it. If "type" is repeated, both fields follow the last one and stay in
        // step; without a "type" child, m_kind keeps its initial value.
        if (readLeaf(child, primitive, PRIMITIVE_LEAVES) &&
            child.tagName() == QLatin1String("type")) {
            primitive.m_kind = returnKindOfPrimitive(primitive.m_type);
        }
    });
    m_model->m_primitives.append(primitive);
}

void readXMLfile::traverseNodeConstructedtypes(const QDomElement& element) {
    // Pairs each element name with the list that collects it. A new constructed kind needs a row
    // here and also a call in the sequence at the end of the method.
    const std::pair<const char*, QVector<QDomNode>*> groups[] = {{"enumeration", &m_enumerations},
                                                                 {"map", &m_maps},
                                                                 {"sequence", &m_sequences},
                                                                 {"array", &m_arrays},
                                                                 {"string", &m_strings},
                                                                 {"bitSet", &m_bitSets},
                                                                 {"alias", &m_aliases},
                                                                 {"union", &m_unions},
                                                                 {"structure", &m_structures}};
    // Grouping keeps the document order within a kind, but not between kinds.
    forEachChildElement(element, [&groups](const QDomElement& child) {
        const QString tag = child.tagName();
        for (const auto& group : groups) {
            if (tag == QLatin1String(group.first)) {
                group.second->append(child);
                // Leaves only the lambda, ending the search for this child; the walk goes on with
                // the next one.
                return;
            }
        }
    });
    // Fixed order, whatever the document's: a structure may use any of the kinds before it.
    traverseNodeEnumeration();
    traverseNodeMap();
    traverseNodeSequence();
    traverseNodeArray();
    traverseNodeString();
    traverseNodeBitSet();
    traverseNodeAlias();
    traverseNodeUnion();
    // Last because structures may refer to the other kinds.
    traverseNodeStructure();
}

void readXMLfile::traverseNodeEnumeration() {
    for (const QDomNode& node : qAsConst(m_enumerations)) {
        EditorInternalTypes::Enumeration enumeration;
        enumeration.m_line = node.lineNumber();
        forEachChildElement(node, [&](const QDomElement& child) {
            // Tested before the leaf table, since an enumerator has leaves with the same names,
            // "name" and "definition", and must not be read as part of its owner.
            if (child.tagName() == QLatin1String("enumerator")) {
                traverseNodeEnumerator(child, enumeration);
            } else {
                readLeaf(child, enumeration, ENUMERATION_LEAVES);
            }
        });
        // Appended after the children are read, so the record enters the model complete with its
        // enumerators.
        m_model->m_enumerations.append(enumeration);
    }
}

// Adds to the owner that the caller is still building, which is not yet in the model. Enumerators
// keep their document order.
void readXMLfile::traverseNodeEnumerator(const QDomElement& element,
                                         EditorInternalTypes::Enumeration& owner) {
    EditorInternalTypes::Enumerator enumerator;
    enumerator.m_line = element.lineNumber();
    readLeaves(element, enumerator, ENUMERATOR_LEAVES);
    owner.m_enumerators.append(enumerator);
}

void readXMLfile::traverseNodeMap() {
    for (const QDomNode& node : qAsConst(m_maps)) {
        EditorInternalTypes::MapData map;
        map.m_line = node.lineNumber();
        // A map has no nested records, so the table alone fills it. The key and element types are
        // stored by name and are not looked up here.
        readLeaves(node, map, MAP_LEAVES);
        m_model->m_maps.append(map);
    }
}

void readXMLfile::traverseNodeSequence() {
    for (const QDomNode& node : qAsConst(m_sequences)) {
        EditorInternalTypes::Sequence sequence;
        sequence.m_line = node.lineNumber();
        // "seqType" and "memberMaxLength" arrive as text; a sequence without a limit element keeps
        // that field's initial value.
        readLeaves(node, sequence, SEQUENCE_LEAVES);
        m_model->m_sequences.append(sequence);
    }
}

void readXMLfile::traverseNodeArray() {
    for (const QDomNode& node : qAsConst(m_arrays)) {
        EditorInternalTypes::Array array;
        array.m_line = node.lineNumber();
        // The element type is only a name at this point, so an array may mention a type that
        // appears later in the document.
        readLeaves(node, array, ARRAY_LEAVES);
        m_model->m_arrays.append(array);
    }
}

void readXMLfile::traverseNodeString() {
    for (const QDomNode& node : qAsConst(m_strings)) {
        EditorInternalTypes::String string;
        string.m_line = node.lineNumber();
        readLeaves(node, string, STRING_LEAVES);
        m_model->m_strings.append(string);
    }
}

void readXMLfile::traverseNodeBitSet() {
    for (const QDomNode& node : qAsConst(m_bitSets)) {
        EditorInternalTypes::BitSet bitSet;
        bitSet.m_line = node.lineNumber();
        forEachChildElement(node, [&](const QDomElement& child) {
            // The same split as for enumerations: nested records first, everything else through
            // the leaf table.
            if (child.tagName() == QLatin1String("bitElement")) {
                traverseNodeBitElement(child, bitSet);
            } else {
                readLeaf(child, bitSet, BITSET_LEAVES);
            }
        });
        m_model->m_bitSets.append(bitSet);
    }
}

void readXMLfile::traverseNodeBitElement(const QDomElement& element,
                                         EditorInternalTypes::BitSet& owner) {
    EditorInternalTypes::BitElement bitElement;
    bitElement.m_line = element.lineNumber();
    readLeaves(element, bitElement, BITELEMENT_LEAVES);
    // Elements are kept in document order. Only the text of "flush" is stored; no positions within
    // the set are worked out here.
    owner.m_bitElements.append(bitElement);
}

void readXMLfile::traverseNodeAlias() {
    for (const QDomNode& node : qAsConst(m_aliases)) {
        EditorInternalTypes::Alias alias;
        alias.m_line = node.lineNumber();
        // The alias keeps just the name of its target; nothing is resolved during the walk.
        readLeaves(node, alias, ALIAS_LEAVES);
        m_model->m_aliases.append(alias);
    }
}

void readXMLfile::traverseNodeUnion() {
    for (const QDomNode& node : qAsConst(m_unions)) {
        EditorInternalTypes::Union unionRecord;
        unionRecord.m_line = node.lineNumber();
        forEachChildElement(node, [&](const QDomElement& child) {
            const QString tag = child.tagName();
            if (tag == QLatin1String("mapUnion")) {
                // Label and member are new for each "mapUnion", so one case cannot carry text over
                // into the next.
                QString label;
                EditorInternalTypes::QMemberAgregate member;
                traverseNodeMapUnion(child, &label, &member);
                // The case is added even if the element lacks a label or a member; the missing
                // part then keeps its initial value.
                unionRecord.m_cases.append(EditorInternalTypes::UnionCase(label, member));
            } else if (tag == QLatin1String("verbatim")) {
                traverseNodeVerbatim(child, unionRecord.m_verbatims);
            } else {
                readLeaf(child, unionRecord, UNION_LEAVES);
            }
        });
        m_model->m_unions.append(unionRecord);
    }
}

// Fills the two outputs supplied by the caller, neither of which may be null. The label is added
// to rather than assigned, so it must be passed in empty.
void readXMLfile::traverseNodeMapUnion(const QDomElement& element, QString* label,
                                       EditorInternalTypes::QMemberAgregate* member) {
    forEachChildElement(element, [&](const QDomElement& child) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("valueDiscriminant")) {
            *label += leafText(child);
        } else if (tag == QLatin1String("memberAgregate")) {
            traverseSingleMemberAgregate(child, member);
        }
    });
}

void readXMLfile::traverseNodeVerbatim(const QDomElement& element,
                                       QVector<EditorInternalTypes::Werbatim>& to) {
    // Used for both unions and structures; the caller passes its own list. No line number is
    // stored for these blocks.
    EditorInternalTypes::Werbatim verbatim;
    readLeaves(element, verbatim, VERBATIM_LEAVES);
    to.append(verbatim);
}

void readXMLfile::traverseNodeStructure() {
    for (const QDomNode& node : qAsConst(m_structures)) {
        EditorInternalTypes::StructureQ structure;
        structure.m_line = node.lineNumber();
        forEachChildElement(node, [&](const QDomElement& child) {
            const QString tag = child.tagName();
            // Members are appended as they are met, so their order in the record is their order in
            // the document.
            if (tag == QLatin1String("memberAgregate")) {
                EditorInternalTypes::QMemberAgregate member;
                traverseSingleMemberAgregate(child, &member);
                structure.m_members.append(member);
            } else if (tag == QLatin1String("verbatim")) {
                traverseNodeVerbatim(child, structure.m_verbatims);
            } else {
                readLeaf(child, structure, STRUCTURE_LEAVES);
            }
        });
        m_model->m_structures.append(structure);
    }
}

void readXMLfile::traverseSingleMemberAgregate(const QDomElement& element,
                                               EditorInternalTypes::QMemberAgregate* member) {
    // The line is that of the member element itself, not of the structure or union around it. The
    // pointer must not be null.
    member->m_line = element.lineNumber();
    readLeaves(element, *member, MEMBER_LEAVES);
}

void readXMLfile::traverseNodeTopicData(const QDomElement& element) {
    EditorInternalTypes::TopicType topic;
    topic.m_line = element.lineNumber();
    forEachChildElement(element, [&](const QDomElement& child) {
        if (child.tagName() == QLatin1String("keys")) {
            QString keys;
            traverseSingleKey(child, &keys);
            // Assigned, not added to: if "keys" occurs twice, the second list replaces the first.
            topic.m_keys = keys;
        } else {
            readLeaf(child, topic, TOPIC_LEAVES);
        }
    });
    m_model->m_topicTypes.append(topic);
}

// Joins the "key" children into one string: two keys holding "id" and "zone" give "id, zone".
// Other children are skipped, and with no "key" child the string stays empty.
void readXMLfile::traverseSingleKey(const QDomElement& element, QString* keys) {
    forEachChildElement(element, [keys](const QDomElement& child) {
        if (child.tagName() != QLatin1String("key")) {
            return;
        }
        // An empty string marks that nothing has been collected yet, so no separator is put before
        // the first key.
        if (keys->isEmpty()) {
            *keys = leafText(child);
        } else {
            *keys += QStringLiteral(", ") + leafText(child);
        }
    });
}
