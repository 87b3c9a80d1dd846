// Reading a model file: the schema found and checked, the file located, parsed and validated.
// The walk of its elements into records is in readXMLfileTraverse.cpp.
#include "precompiler/frontend/readXMLfile.h"

#include "precompiler/frontend/ModelFailure.h"
#include "precompiler/frontend/ModelFileScreen.h"

#include "precompiler/frontend/ModelSchema.h"
#include "precompiler/frontend/Reader.h"

#include "ZetException.h"

#include <QFile>
#include <QFileInfo>
#include <QLatin1String>

#include <utility>

namespace {

const char* const READ_PREFIX = "readXMLfile::ReadXmlDataFile. ";

QString number(qint64 value) {
    return QString::number(value);
}

}  // namespace

readXMLfile::readXMLfile(EditorInternalTypes::VEXA_Types* model, Reader* reader,
                         NLX::Logger* logger)
    : m_model(model), m_logger(logger), m_reader(reader) {}

readXMLfile::~readXMLfile() = default;

void readXMLfile::setExecutablePathSource(ExecutablePathSource source) {
    ModelSchema::setExecutablePathSource(source);
}

int readXMLfile::returnKindOfPrimitive(const QString& typeName) {
    static const char* const NAMES[] = {"Boolean",  "Byte",  "Int16",  "UInt16",  "Int32",
                                        "UInt32",   "Int64", "UInt64", "Float32", "Float64",
                                        "Float128", "Char8", "Char32"};
    for (int i = 0; i < static_cast<int>(sizeof(NAMES) / sizeof(NAMES[0])); ++i) {
        if (typeName == QLatin1String(NAMES[i])) {
            return i + 1;
        }
    }
    return EditorInternalTypes::KIND_UNKNOWN_PRIMITIVE;
}

void readXMLfile::ReadXmlDataFile(const QString& fileName, const QString&) {
    readFile(fileName, true);
}

void readXMLfile::ReadXmlDataFile(const QString& fileName) {
    readFile(fileName, false);
}

QString readXMLfile::modelDirectory() const {
    return m_reader != nullptr ? m_reader->getModelDirectory() : QStringLiteral(".");
}

void readXMLfile::clear() {
    m_success = false;
    m_document = QDomDocument();
    m_root = QDomElement();
    m_modelIdentification = QDomElement();
    m_namespace = QDomElement();
    m_primitiveTypes = QDomElement();
    m_constructedTypes = QDomElement();
    for (QVector<QDomNode>* list :
         {&m_includedModules, &m_topicDataTypes, &m_enumerations, &m_maps, &m_sequences, &m_arrays,
          &m_strings, &m_bitSets, &m_aliases, &m_unions, &m_structures}) {
        list->clear();
    }
}

void readXMLfile::readFile(const QString& fileName, bool mainFile) {
    m_fileName = fileName;

    ModelSchema schema;
    switch (schema.load()) {
        case ModelSchema::Load::Loaded:
            break;
        case ModelSchema::Load::NoDirectory:
            fail(QStringLiteral("Ошибка: ") + QLatin1String(READ_PREFIX) +
                 QStringLiteral("Путь к файлу схемы: ") + schema.executablePath() +
                 QStringLiteral(" не найден"));
        case ModelSchema::Load::Unreadable:
            fail(QStringLiteral("Ошибка:") + QLatin1String(READ_PREFIX) +
                 QStringLiteral("Файл схемы: ") + schema.path() +
                 (mainFile ? QStringLiteral(" не может быть открыт для чтения!")
                           : QStringLiteral(" не может быть открыт для чтения.")));
        case ModelSchema::Load::Invalid:
            fail(QStringLiteral("Ошибка: readXMLfile::ReadXmlDataFile. Файл схемы ") +
                 schema.path() + QStringLiteral(" не прошел валидацию:  в строке = ") +
                 number(schema.line()) + QStringLiteral(" и колонке = ") + number(schema.column()));
    }

    // An included module is always looked for beside the main file; so is a main file given by a
    // relative name.
    const QFileInfo given(fileName);
    if (!mainFile || !given.isAbsolute()) {
        m_fileName = modelDirectory() + QLatin1Char('/') + given.fileName();
    }

    const QString filePrefix = QStringLiteral("Ошибка: readXMLfile::ReadXmlDataFile. Файл ");
    QFile file(m_fileName);
    // Only regular files: a FIFO or a device would block or never end.
    if (!QFileInfo(m_fileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        m_success = false;
        fail(filePrefix + m_fileName + QStringLiteral(" не может быть открыт для чтения!"));
    }
    if (file.size() > MAX_FILE_SIZE) {
        fail(filePrefix + m_fileName + QStringLiteral(" слишком велик: ") + number(file.size()) +
             QStringLiteral(" байт, допускается не больше ") + number(MAX_FILE_SIZE));
    }

    qint64 line = 0;
    qint64 column = 0;
    const QString unfit = screenModelFile(file, &line, &column);
    if (!unfit.isEmpty()) {
        fail(filePrefix + m_fileName + QStringLiteral(" содержит ошибочный XML формат: ") + unfit +
             QStringLiteral(" в строке = ") + number(line) + QStringLiteral(" и колонке = ") +
             number(column));
    }

    QString parseError;
    int errorLine = 0;
    int errorColumn = 0;
    if (!file.seek(0) || !m_document.setContent(&file, &parseError, &errorLine, &errorColumn)) {
        fail(filePrefix + m_fileName + QStringLiteral(" содержит ошибочный XML формат: ") +
             parseError + QStringLiteral(" в строке = ") + number(errorLine) +
             QStringLiteral(" и колонке = ") + number(errorColumn));
    }

    // Validated from the file already open, so that the checked text is the parsed one.
    if (!schema.validate(file)) {
        fail(filePrefix + m_fileName + QStringLiteral(" не прошел валидацию: ") +
             schema.description() + QStringLiteral(" в строке = ") + number(schema.line()) +
             QStringLiteral(" и колонке = ") + number(schema.column()));
    }

    m_root = m_document.documentElement();
    m_model->m_fileName = m_reader != nullptr ? m_reader->shownPath(fileName) : m_fileName;
    m_success = true;
}

#if defined(__SANITIZE_ADDRESS__)
#define TESSGEN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSGEN_LEAK_CHECKED 1
#endif
#endif

#ifdef TESSGEN_LEAK_CHECKED
// Qt's schema engine keeps reference cycles among its own objects and never frees them, and the
// C library's locale loader keeps a search path list when LOCPATH is set; the leak checker is to
// report our leaks, not those. Every program that reads models links this.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5XmlPatterns.so\nleak:libQt5Core.so\nleak:__argz_add_sep\n";
}
#endif
#undef TESSGEN_LEAK_CHECKED
