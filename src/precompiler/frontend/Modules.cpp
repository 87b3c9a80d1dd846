/*
 * Loads the modules a main model file includes and prepares their records for the checker and the
 * conversion. The calls build on each other: setRootPair starts the pair list, the walk validates
 * files and fills that list together with the dependency order, ReadAllModulesFromFiles turns the
 * order into one model per module, and SetNameSpaces then qualifies the names in those models
 * before CopyModulesDataTypesInMainList merges them. The walk parses files only to find their
 * includes; the records come from a second reading through readXMLfile.
 */
#include "precompiler/frontend/Modules.h"

#include "precompiler/frontend/AnyType.h"
#include "precompiler/frontend/ModelFailure.h"
#include "precompiler/frontend/ModelFileScreen.h"
#include "precompiler/frontend/ModelSchema.h"
#include "precompiler/frontend/Reader.h"
#include "precompiler/frontend/SourcePlace.h"
#include "precompiler/frontend/readXMLfile.h"

#include "ZetException.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

// Also used by ReadNameSpaceFromModule, so a main file that cannot be opened is reported under the
// walk's name.
const QString WALK_PREFIX = QStringLiteral("Ошибка: Modules::FillVectorNameSpaces_FileModules. ");

// Opens a model file read-only; only regular files of a sane size, since a FIFO or a device
// would block or never end.
bool openModelFile(QFile& file) {
    // The order matters: the file type is tested before open, which could itself block on a FIFO.
    // A file over the size limit gives false although it is open by then; the caller's QFile
    // closes it on destruction.
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly) &&
           file.size() <= readXMLfile::MAX_FILE_SIZE;
}

// Parses an opened model file after screening it; false with the parser's (or the screen's)
// reason and position when it is no usable XML.
bool parseModelFile(QFile& file, QDomDocument& document, QString* error, qint64* line,
                    qint64* column) {
    // An empty string means the screen found nothing to object to; otherwise the text is the
    // reason, and the screen has been given line and column to fill.
    const QString unfit = screenModelFile(file, line, column);
    if (!unfit.isEmpty()) {
        *error = unfit;
        return false;
    }
    int errorLine = 0;
    int errorColumn = 0;
    // The screen worked on the same open file, so parsing must start again from the beginning. The
    // parser reports its position as int, hence the two local variables, copied out only on
    // failure.
    if (!file.seek(0) || !document.setContent(&file, error, &errorLine, &errorColumn)) {
        *line = errorLine;
        *column = errorColumn;
        return false;
    }
    return true;
}

// Looks at direct children only, so an element of the same name deeper in the tree is not found. A
// null element means there is none.
QDomElement firstChildNamed(const QDomElement& parent, const QString& tag) {
    QDomElement found;
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == tag) {
            return node.toElement();
        }
    }
    return found;
}

// Text of the last child of that name (the later one counts), empty when there is none.
QString lastChildText(const QDomElement& parent, const QString& tag) {
    QString text;
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // There is no early return: each match overwrites the one before, which is what makes the
        // last one count.
        if (node.isElement() && node.toElement().tagName() == tag) {
            text = node.toElement().text();
        }
    }
    return text;
}

// Qualifies names with one module's namespace prefix.
class Qualifier {
public:
    // For the namespace "Geo" the prefix is "Geo::", so "Point" becomes "Geo::Point".
    explicit Qualifier(const QString& nameSpace) : m_prefix(nameSpace + QStringLiteral("::")) {}

    // A type's own name: always.
    void name(QString& text) const { text = m_prefix + text; }
    // A reference to a type: not a basic type name and not already qualified.
    void reference(QString& text) const {
        // In module "Nav", "Point" becomes "Nav::Point", while "Geo::Point" keeps pointing into
        // the other module and a basic type name stays bare.
        if (!AnyType::m_TypeRep.isBasicTypeDDS(text.toStdString()) && !qualified(text)) {
            name(text);
        }
    }
    // A topic's structure: anything not already qualified.
    void structure(QString& text) const {
        if (!qualified(text)) {
            name(text);
        }
    }

private:
    static bool qualified(const QString& text) { return text.contains(QStringLiteral("::")); }

    QString m_prefix;
};

template <typename List>
void append(List& to, const List& from) {
    for (const auto& record : from) {
        to.append(record);
    }
}

}  // namespace

Modules::Modules(Reader* reader, NLX::Logger* logger) : m_logger(logger), m_reader(reader) {}

// A relative name loses its directory part: with the model directory "/m", "sub/geo.xml" gives
// "/m/geo.xml". An absolute name is used as it is. Relative names need a non-null reader.
QString Modules::pathOf(const QString& fileName) const {
    if (QFileInfo(fileName).isRelative()) {
        return m_reader->getModelDirectory() + QLatin1Char('/') + QFileInfo(fileName).fileName();
    }
    return fileName;
}

QString Modules::shown(const QString& fileName) const {
    return m_reader != nullptr ? m_reader->shownPath(fileName) : fileName;
}

QString Modules::ReadNameSpaceFromModule(QString fileName) {
    QFile file(pathOf(fileName));
    if (!openModelFile(file)) {
        fail(WALK_PREFIX + QStringLiteral("Файл '") + shown(fileName) +
             QStringLiteral("' не может быть открыт для чтения!"));
    }
    QDomDocument document;
    QString error;
    qint64 line = 0;
    qint64 column = 0;
    // Bad XML gives an empty namespace here instead of an exception. Reader walks the same file
    // next, and the walk refuses it with the parser's reason and position.
    if (!parseModelFile(file, document, &error, &line, &column)) {
        return QString();
    }
    const QDomElement found =
        firstChildNamed(document.documentElement(), QStringLiteral("namespace"));
    return found.isNull() ? QString() : found.text();
}

// Must come before the walk, which takes entry 0 for the main file and searches for modules from
// entry 1. Both lists are cleared together because the dependency order holds indices into the
// pair list.
void Modules::setRootPair(const NameSpaceFile& root) {
    m_rootPair = root;
    m_namespaceFiles.clear();
    m_dependencyOrder.clear();
    m_namespaceFiles.append(root);
}

int Modules::FillVectorNameSpaces_FileModules(QString fileName) {
    return walk(fileName, 0);
}

int Modules::walk(const QString& fileName, int depth) {
    // The main file has depth 0, so a module at depth 256 is still accepted and one at 257 is
    // refused.
    if (depth > MAX_INCLUDE_DEPTH) {
        fail(WALK_PREFIX +
             QStringLiteral("Модули вложены глубже %1 уровней, файл '").arg(MAX_INCLUDE_DEPTH) +
             shown(fileName) + QStringLiteral("'."));
    }

    ModelSchema schema;
    // The failing cases have no break; they rely on fail throwing.
    switch (schema.load()) {
        case ModelSchema::Load::Loaded:
            break;
        case ModelSchema::Load::NoDirectory:
            fail(WALK_PREFIX + QStringLiteral("Путь к файлу схемы: ") + schema.executablePath() +
                 QStringLiteral(" не найден"));
        case ModelSchema::Load::Unreadable:
            // The message has always named this path, whichever was tried.
            fail(WALK_PREFIX + QStringLiteral("Файл схемы './xml/VEXA_DataTypes.xsd'' не может "
                                              "быть открыт для чтения!"));
        case ModelSchema::Load::Invalid:
            fail(WALK_PREFIX + QStringLiteral("Файл схемы '") + schema.path() +
                 QStringLiteral("' не прошел валидацию в строке ") +
                 QString::number(schema.line()) + QStringLiteral(" колонке ") +
                 QString::number(schema.column()) + QStringLiteral(": ") + schema.description());
    }

    // Declared outside the block because the includes are read from it after the file is closed.
    // Nested modules are therefore walked without the including files being held open.
    QDomDocument document;
    {
        // The QFile object is closed and destroyed when this block ends, also by an exception;
        // the file on disk is never touched.
        QFile file(pathOf(fileName));
        if (!openModelFile(file)) {
            // Returned instead of thrown, because only the including call knows the place of the
            // include to put in the message.
            return 3;
        }
        QString error;
        qint64 line = 0;
        qint64 column = 0;
        if (!parseModelFile(file, document, &error, &line, &column)) {
            fail(WALK_PREFIX + QStringLiteral("Файл '") + shown(fileName) +
                 QStringLiteral("' содержит ошибочный XML формат: в строке ") +
                 QString::number(line) + QStringLiteral(" колонке ") + QString::number(column) +
                 QStringLiteral(": ") + error);
        }
        if (!schema.validate(file)) {
            fail(WALK_PREFIX + QStringLiteral("Файл '") + shown(fileName) +
                 QStringLiteral("' не прошел валидацию в строке ") +
                 QString::number(schema.line()) + QStringLiteral(" колонке ") +
                 QString::number(schema.column()) + QStringLiteral(": ") + schema.description());
        }
    }

    QVector<QDomElement> includes;
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == QLatin1String("includedModule")) {
            includes.append(node.toElement());
        }
    }

    for (const QDomElement& include : includes) {
        const QString nameSpace = lastChildText(include, QStringLiteral("includeNamespace"));
        // Reduced to the bare name, the form in which pairs are stored and compared below.
        const QString file =
            QFileInfo(lastChildText(include, QStringLiteral("includeFile"))).fileName();
        // Where the including file names it, for the user to find the line to mend.
        const QDomElement named = include.lastChildElement(QStringLiteral("includeFile"));
        // Falls back to the line of the include element when it has no includeFile child.
        const QString place = QString::fromStdString(
            sourcePlace(shown(fileName).toStdString(),
                        named.isNull() ? include.lineNumber() : named.lineNumber()));

        // Refers into the pair list, so it must not be used after the append below, which may move
        // the entries.
        const QString& rootNameSpace =
            m_namespaceFiles.isEmpty() ? m_rootPair.first : m_namespaceFiles.first().first;
        // Compared by namespace at every depth, so a module nested anywhere that leads back to the
        // main file's namespace is refused.
        if (nameSpace == rootNameSpace) {
            fail(WALK_PREFIX + QStringLiteral("Вложенный модуль '") + shown(fileName) +
                 QStringLiteral("' содержат ссылку на корневой модуль '") + shown(file) +
                 QStringLiteral("', что недопустимо.") + place);
        }
        bool known = false;
        // Starts at 1 because entry 0, the main file, was compared above. Two modules that both
        // include "Geo" from geo.xml share one entry; "Geo" from a different file is refused.
        for (int i = 1; i < m_namespaceFiles.size(); ++i) {
            if (m_namespaceFiles[i].first != nameSpace) {
                continue;
            }
            if (m_namespaceFiles[i].second != file) {
                fail(WALK_PREFIX + QStringLiteral("Файл '") + shown(file) +
                     QStringLiteral("' содержит название пространства имен '") + nameSpace +
                     QStringLiteral("' уже использованное в другом, ранее загруженном модуле.") +
                     place);
            }
            known = true;
            break;
        }
        if (known) {
            continue;
        }
        // Entered before the recursion, so modules that include each other find the entry known
        // and the walk ends.
        m_namespaceFiles.append(NameSpaceFile(nameSpace, file));
        // Kept now because the nested walk appends further entries. If the main file includes A
        // and C, and A includes B, the list is main, A, B, C and the dependency order is 2, 1, 3.
        const int entry = m_namespaceFiles.size() - 1;
        if (walk(file, depth + 1) == 3) {
            fail(WALK_PREFIX + QStringLiteral("Файл модуля: '") + shown(file) +
                 QStringLiteral("' не может быть открыт для чтения!") + place);
        }
        // After the modules it includes: their types are defined before its own use them.
        m_dependencyOrder.append(entry);
    }
    return 0;
}

// The main file is left out because the walk never puts entry 0 into the dependency order. Models
// are added without clearing earlier ones, so this is meant to run once per object; Reader creates
// a new one for each reading. Failures throw, so the result is never false.
bool Modules::ReadAllModulesFromFiles() {
    for (const int i : qAsConst(m_dependencyOrder)) {
        const QString& file = m_namespaceFiles[i].second;
        EditorInternalTypes::VEXA_Types model;
        readXMLfile reader(&model, m_reader, m_logger);
        reader.ReadXmlDataFile(file);
        if (!reader.isRead()) {
            fail(QStringLiteral("Ошибка: Modules::ReadAllModulesFromFiles. При разборе файла "
                                "модуля '") +
                 shown(file) +
                 QStringLiteral("' возникла ошибка не позволившая загрузить информацию."));
        }
        // Has to precede the append, which stores a copy of the model as it is at that moment.
        reader.traverseNode();
        m_moduleModels.append(model);
    }
    return true;
}

// Run exactly once, after loading and before merging: own names get the prefix unconditionally, so
// a second run would give "Geo::Geo::Point". The prefix comes from the namespace in the module's
// own model, not from the including file.
void Modules::SetNameSpaces() {
    for (EditorInternalTypes::VEXA_Types& model : m_moduleModels) {
        const Qualifier q(model.m_namespace);
        for (EditorInternalTypes::Enumeration& type : model.m_enumerations) {
            q.name(type.m_name);
        }
        for (EditorInternalTypes::MapData& type : model.m_maps) {
            q.name(type.m_name);
            q.reference(type.m_typeElement);
            q.reference(type.m_typeMapKey);
        }
        for (EditorInternalTypes::Sequence& type : model.m_sequences) {
            q.name(type.m_name);
            q.reference(type.m_seqType);
        }
        for (EditorInternalTypes::Array& type : model.m_arrays) {
            q.name(type.m_name);
            q.reference(type.m_type);
        }
        for (EditorInternalTypes::String& type : model.m_strings) {
            q.name(type.m_name);
        }
        for (EditorInternalTypes::BitSet& type : model.m_bitSets) {
            q.name(type.m_name);
        }
        for (EditorInternalTypes::Alias& type : model.m_aliases) {
            q.name(type.m_name);
            q.reference(type.m_type);
        }
        for (EditorInternalTypes::Union& type : model.m_unions) {
            q.name(type.m_nameUnion);
            // A basic discriminant type stays bare; any other unqualified one is taken to belong
            // to this module.
            q.reference(type.m_typeDiscriminant);
            for (EditorInternalTypes::UnionCase& entry : type.m_cases) {
                q.reference(entry.second.m_type);
            }
        }
        for (EditorInternalTypes::StructureQ& type : model.m_structures) {
            q.name(type.m_name);
            for (EditorInternalTypes::QMemberAgregate& member : type.m_members) {
                q.reference(member.m_type);
            }
        }
        // Only the structure a topic refers to is qualified; no other field of the topic is
        // changed here.
        for (EditorInternalTypes::TopicType& topic : model.m_topicTypes) {
            q.structure(topic.m_structName);
        }
    }
}

// Needs the names qualified first, so that "Point" from two modules arrives as "Geo::Point" and
// "Nav::Point". The records are copied, and the separate models stay available through
// moduleModels for the conversion. The target is only added to, so the caller has to pass it empty
// if older records must not remain.
void Modules::CopyModulesDataTypesInMainList(EditorInternalTypes::VEXA_Types* allModules) {
    for (const EditorInternalTypes::VEXA_Types& model : qAsConst(m_moduleModels)) {
        append(allModules->m_aliases, model.m_aliases);
        append(allModules->m_arrays, model.m_arrays);
        append(allModules->m_bitSets, model.m_bitSets);
        append(allModules->m_enumerations, model.m_enumerations);
        append(allModules->m_maps, model.m_maps);
        append(allModules->m_sequences, model.m_sequences);
        append(allModules->m_strings, model.m_strings);
        append(allModules->m_topicTypes, model.m_topicTypes);
        append(allModules->m_unions, model.m_unions);
        append(allModules->m_structures, model.m_structures);
    }
}
