/*
 * Checks the reading of a model file in two stages: ReadXmlDataFile finds the schema and the
 * model, validates and parses, and traverseNode then copies the elements into a VEXA_Types record.
 * The fixture gives each test a temporary model directory and replaces the source of the program's
 * path, since the schema is looked up relative to the program. Tests write a small document, pass
 * it through readDocument or failureOf, and compare the record or the exact exception text. The
 * path source is static state of the reader, so it is reset after each test.
 */
#include "precompiler/frontend/readXMLfile.h"

#include "precompiler/frontend/Reader.h"

#include "ZetException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

using EditorInternalTypes::QMemberAgregate;
using EditorInternalTypes::StructureQ;
using EditorInternalTypes::VEXA_Types;

// Named: other files of the binary, compiled in one unit with this one, have helpers of the
// same names.
namespace read_xml_file_test {

// The source directory comes in as a compile definition, which lets the tests find the schema and
// the fixtures from any working directory.
const QString SOURCE_DIR = QStringLiteral(VEXA_SOURCE_DIR);

// The reader takes a plain function for the path, and such a function cannot carry data of its
// own. The value therefore passes through this variable, which a test may change at any time.
std::string g_executable;
std::string fakeExecutable() {
    return g_executable;
}

// The ASSERT macros return only from this function. The calling test goes on after a failed write,
// although it is already marked as failed.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // Compares the byte counts, so a partial write is noticed.
    ASSERT_EQ(content.size(), file.write(content));
}

// A schema that accepts any document, whatever its root: lets a test reach the walk.
const QByteArray ANY_ROOT_SCHEMA =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:complexType name='Any'><xs:sequence>"
    "<xs:any processContents='skip' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:element name='module' type='Any'/><xs:element name='Module' type='Any'/>"
    "</xs:schema>";

class ReadXmlFileTest : public ::testing::Test {
protected:
    // Qt allows one application object per process, so an existing one is used if another suite
    // has made it. The locals are static because QCoreApplication keeps references to argc and
    // argv, which must live as long as it does.
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_precompiler";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }

    // The model directory must exist before any model is written, and the reader must know it
    // before a relative name is resolved.
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_modelDir = m_temp.path() + "/models";
        ASSERT_TRUE(QDir().mkpath(m_modelDir));
        m_reader.setModelDirectory(m_modelDir);
        runFrom(SOURCE_DIR);  // the repository's resource/ holds the real schema
    }

    // Without the reset, the next suite in the same program would still ask fakeExecutable for its
    // path.
    void TearDown() override { readXMLfile::setExecutablePathSource(nullptr); }

    // Makes the reader believe the program lies in dir, so the schema is dir/resource/...
    static void runFrom(const QString& dir) {
        // Only the directory part matters for finding the schema; no file called tessgen has to
        // exist there.
        g_executable = (dir + "/tessgen").toStdString();
        readXMLfile::setExecutablePathSource(&fakeExecutable);
    }

    // A directory holding resource/VEXA_DataTypes.xsd with the given text.
    QString programDirWithSchema(const char* name, const QByteArray& schema) {
        // Each caller passes its own directory name, so several schemas can stand side by side in
        // one test.
        const QString dir = m_temp.path() + "/" + name;
        QDir().mkpath(dir + "/resource");
        writeFile(dir + "/resource/VEXA_DataTypes.xsd", schema);
        return dir;
    }

    // A model of the same name is overwritten, since writeFile truncates the file.
    QString putModel(const QString& name, const QByteArray& xml) {
        const QString path = m_modelDir + "/" + name;
        writeFile(path, xml);
        return path;
    }

    // Reads one document from the model directory through both stages.
    VEXA_Types readDocument(const QByteArray& xml) {
        // The file name is the same on each call, so only the last document is on disk. The models
        // returned earlier are not affected.
        putModel("m.xml", xml);
        VEXA_Types model;
        readXMLfile reader(&model, &m_reader, nullptr);
        // The two-argument form is the one for a main file. An empty directory here leaves the
        // reader to use the directory set in SetUp.
        reader.ReadXmlDataFile("m.xml", QString());
        EXPECT_TRUE(reader.isRead());
        // The walk is a separate step; until it has run, the model is still empty.
        reader.traverseNode();
        return model;
    }

    // The text of the exception that reading (and walking) the named file ends with.
    std::string failureOf(const QString& fileName, bool mainForm) {
        VEXA_Types model;
        readXMLfile reader(&model, &m_reader, nullptr);
        try {
            if (mainForm) {
                reader.ReadXmlDataFile(fileName, m_modelDir);
            } else {
                // The form with one argument is the one for included modules.
                reader.ReadXmlDataFile(fileName);
            }
            reader.traverseNode();
        } catch (const NLX::ZetException& error) {
            // Checked for failures of both stages: an exception from the walk must also leave the
            // namespace unset.
            EXPECT_TRUE(model.m_namespace.isEmpty()) << "nothing is stored on failure";
            return error.what();
        }
        // This text matches none of the expected messages, so a document that is accepted by
        // mistake fails the comparison.
        return "(no failure)";
    }

    // A new fixture object is made for each test, so the directory and its files are never shared,
    // and they are removed with it.
    QTemporaryDir m_temp;
    QString m_modelDir;
    Reader m_reader{nullptr, nullptr, nullptr, nullptr};
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A missing fixture is reported by name and then gives an empty document, so the test goes on to a
// second failure.
QByteArray fileContents(const char* fixture) {
    QFile file(SOURCE_DIR + "/tests/precompiler/fixtures/" + fixture);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture;
    return file.readAll();
}

TEST_F(ReadXmlFileTest, EachFailureGivesItsMessage) {
    // The directory is created, but it holds no resource subdirectory, so the path to the schema
    // is well formed and the file is absent.
    const QString noSchemaDir = m_temp.path() + "/bare";
    QDir().mkpath(noSchemaDir);
    // An xs:element inside a schema needs a name, so this text is well-formed XML and still no
    // valid schema.
    const QString brokenDir = programDirWithSchema(
        "broken",
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element/></xs:schema>");
    const QString anyRootDir = programDirWithSchema("anyroot", ANY_ROOT_SCHEMA);
    putModel("model.xml", "<module><namespace>N</namespace></module>");
    putModel("bad.xml", "<module><namespace>N</module>");
    // Its root differs from module only in case. The real schema would stop it earlier, so this
    // case uses the one that accepts both roots.
    putModel("Module.xml", "<Module><namespace>N</namespace></Module>");
    const QString schema = noSchemaDir + "/resource/VEXA_DataTypes.xsd";

    struct Case {
        const char* what;
        std::string executable;
        QString fileName;
        bool mainForm;
        std::string expected;  // whole text, or its beginning when it ends with "..."
    };
    // The rows follow the order of the checks: program path, schema, model file, syntax,
    // validation, root element. With both files missing, the schema is the one reported. The main
    // and the module form also differ in the last character of the schema message, "!" against
    // ".".
    const Case cases[] = {
        {"program in /", "/tessgen", "model.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Путь к файлу схемы: /tessgen не найден"},
        {"program path unreadable", "", "model.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Путь к файлу схемы:  не найден"},
        {"schema missing, main file", utf8(noSchemaDir + "/tessgen"), "model.xml", true,
         "Ошибка:readXMLfile::ReadXmlDataFile. Файл схемы: " + utf8(schema) +
             " не может быть открыт для чтения!"},
        {"schema missing, module file", utf8(noSchemaDir + "/tessgen"), "model.xml", false,
         "Ошибка:readXMLfile::ReadXmlDataFile. Файл схемы: " + utf8(schema) +
             " не может быть открыт для чтения."},
        {"schema missing and model missing", utf8(noSchemaDir + "/tessgen"), "none.xml", true,
         "Ошибка:readXMLfile::ReadXmlDataFile. Файл схемы: ..."},
        {"schema broken", utf8(brokenDir + "/tessgen"), "model.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Файл схемы " + utf8(brokenDir) +
             "/resource/VEXA_DataTypes.xsd не прошел валидацию:  в строке = ..."},
        {"model missing", utf8(SOURCE_DIR + "/tessgen"), "none.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Файл " + utf8(m_modelDir) +
             "/none.xml не может быть открыт для чтения!"},
        {"model not well-formed", utf8(SOURCE_DIR + "/tessgen"), "bad.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Файл " + utf8(m_modelDir) +
             "/bad.xml содержит ошибочный XML формат: ..."},
        {"model violates the schema", utf8(SOURCE_DIR + "/tessgen"),
         SOURCE_DIR + "/tests/precompiler/fixtures/invalid.xml", true,
         "Ошибка: readXMLfile::ReadXmlDataFile. Файл " + utf8(SOURCE_DIR) +
             "/tests/precompiler/fixtures/invalid.xml не прошел валидацию: Element namespace "
             "contains not allowed child element. в строке = 4 и колонке = ..."},
        {"root is not module", utf8(anyRootDir + "/tessgen"), "Module.xml", true,
         "Ошибка: readXMLfile::traverseNode. Первый тег Module не является 'module!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp has already installed fakeExecutable, so a new value is enough to move the program
        // for this row.
        g_executable = c.executable;
        const std::string text = failureOf(c.fileName, c.mainForm);
        const std::string dots = "...";
        // The length test comes first: for a text shorter than the dots, the subtraction in the
        // next line would wrap around to a huge position.
        if (c.expected.size() > dots.size() &&
            c.expected.compare(c.expected.size() - dots.size(), dots.size(), dots) == 0) {
            // Only the beginning is compared, because the rest holds wording and positions that
            // come from the XML engine. A text shorter than the head also fails, as substr() then
            // returns less.
            const std::string head = c.expected.substr(0, c.expected.size() - dots.size());
            EXPECT_EQ(head, text.substr(0, head.size())) << text;
        } else {
            EXPECT_EQ(c.expected, text);
        }
    }
}

TEST_F(ReadXmlFileTest, PositionsOfParserAndValidatorAreReported) {
    // The line break puts the wrong closing tag on the second line, so a reported line of 2 shows
    // that the position belongs to the error and is not a default.
    putModel("bad.xml", "<module>\n  <namespace>N</module>");
    EXPECT_NE(std::string::npos, failureOf("bad.xml", true).find(" в строке = 2 и колонке = "));
    // Validator messages come as plain text, not as the engine's markup.
    const std::string invalid =
        failureOf(SOURCE_DIR + "/tests/precompiler/fixtures/invalid.xml", true);
    // The validator of Qt gives its messages as markup, so a "<" left in the text means that the
    // conversion was skipped.
    EXPECT_EQ(std::string::npos, invalid.find('<')) << invalid;
}

TEST_F(ReadXmlFileTest, ExistingFilesThatAreNoModelAreRefusedWithoutHanging) {
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. The
    // reader has to recognise that this is no regular file before it opens it, or the test would
    // never end.
    ASSERT_EQ(0, ::mkfifo((m_modelDir + "/fifo.xml").toLocal8Bit().constData(), 0600));
    // The name exists, so a check for existence alone would let the directory through.
    QDir().mkpath(m_modelDir + "/dir.xml");
    for (const char* name : {"fifo.xml", "dir.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::string::npos,
                  failureOf(name, true).find(" не может быть открыт для чтения!"));
    }
}

TEST_F(ReadXmlFileTest, DocumentsTheParsersCannotBearAreRefusedAsMalformed) {
    // A hundred thousand nested elements would exhaust the stack of a parser or walk that recurses
    // per level. The tags are also left open, so the expected text about nesting shows that the
    // depth was what stopped the reading.
    QByteArray deep = "<module><namespace>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    // The entities multiply: b is ten times a, and a is ten letters, which makes 100 characters.
    // That is small, so the document is refused for having a DTD at all and not for its expanded
    // size.
    const QByteArray entities =
        "<?xml version='1.0'?>\n<!DOCTYPE module [<!ENTITY a 'aaaaaaaaaa'>"
        "<!ENTITY b "
        "'&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>\n<module><namespace>&b;</namespace></module>";
    putModel("deep.xml", deep);
    putModel("dtd.xml", entities);
    EXPECT_NE(std::string::npos,
              failureOf("deep.xml", true).find("содержит ошибочный XML формат: элементы вложены"));
    EXPECT_NE(std::string::npos,
              failureOf("dtd.xml", true).find("содержит ошибочный XML формат: объявление DTD"));
    // Real models are far from the limit.
    QByteArray nested =
        "<module><constructedtypes><union><mapUnion><valueDiscriminant>1"
        "</valueDiscriminant><memberAgregate><name>m</name></memberAgregate>"
        "</mapUnion></union></constructedtypes></module>";
    // The deepest path here, from module down to name in memberAgregate, is six levels.
    EXPECT_EQ(1, readDocument(nested).m_unions.size());
}

TEST_F(ReadXmlFileTest, SchemaHintsInTheModelAreNotFollowed) {
    // A hinted schema that would refuse the document, if it were loaded.
    const QString strict = programDirWithSchema(
        "hint",
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='module'><xs:complexType/></xs:element></xs:schema>");
    // The hint uses the standard attribute for schemas without a namespace. The path is written as
    // an encoded file URL, so that special characters in the temporary directory cannot spoil it.
    const QByteArray xml =
        "<module xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
        "xsi:noNamespaceSchemaLocation='" +
        QUrl::fromLocalFile(strict + "/resource/VEXA_DataTypes.xsd").toEncoded() +
        "'><namespace>N</namespace></module>";
    // The hinted schema wants an empty module element, so getting the namespace back means that
    // the document was checked against the program's own schema.
    EXPECT_EQ(QStringLiteral("N"), readDocument(xml).m_namespace);
}

TEST_F(ReadXmlFileTest, MainFileByRelativeNameIsLookedUpByItsLastComponent) {
    const QString inModelDir = putModel("x.xml", "<module><namespace>Here</namespace></module>");
    VEXA_Types model;
    readXMLfile reader(&model, &m_reader, nullptr);
    reader.ReadXmlDataFile("sub/x.xml", QString());  // sub/ does not exist: it is dropped
    reader.traverseNode();
    // The reader reports the full path it opened, without the dropped directory.
    EXPECT_EQ(inModelDir, reader.fileName());
    EXPECT_EQ(QStringLiteral("Here"), model.m_namespace);
}

TEST_F(ReadXmlFileTest, AbsoluteNameIsKeptForTheMainFileOnly) {
    // Two files share the name x.xml and differ in their namespace, so the value that is read
    // tells which of them was opened.
    putModel("x.xml", "<module><namespace>ModelDir</namespace></module>");
    const QString elsewhere = m_temp.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    writeFile(elsewhere + "/x.xml", "<module><namespace>Elsewhere</namespace></module>");

    VEXA_Types mainModel;
    readXMLfile mainReader(&mainModel, &m_reader, nullptr);
    mainReader.ReadXmlDataFile(elsewhere + "/x.xml", QString());
    mainReader.traverseNode();
    EXPECT_EQ(QStringLiteral("Elsewhere"), mainModel.m_namespace);

    // An included module always comes from the model directory.
    VEXA_Types module;
    readXMLfile moduleReader(&module, &m_reader, nullptr);
    // The same absolute name as above, but in the module form: the directory is dropped and x.xml
    // is taken from the model directory.
    moduleReader.ReadXmlDataFile(elsewhere + "/x.xml");
    moduleReader.traverseNode();
    EXPECT_EQ(QStringLiteral("ModelDir"), module.m_namespace);
    EXPECT_EQ(m_modelDir + "/x.xml", moduleReader.fileName());
}

TEST_F(ReadXmlFileTest, MissingIncludedModuleIsReportedByTheModuleForm) {
    // The main file reads without error although the module it includes is absent. Includes are
    // only recorded here; loading them is a step of its own.
    const VEXA_Types main = readDocument(fileContents("includes_missing.xml"));
    ASSERT_EQ(1, main.m_includedModules.size());
    EXPECT_EQ(QStringLiteral("Gone"), main.m_includedModules[0].m_includeNamespace);
    // The recorded file name is passed on as it stands, and the message then shows the path it was
    // resolved to.
    EXPECT_EQ("Ошибка: readXMLfile::ReadXmlDataFile. Файл " + utf8(m_modelDir) +
                  "/gone.xml не может быть открыт для чтения!",
              failureOf(main.m_includedModules[0].m_includeFile, false));
}

TEST_F(ReadXmlFileTest, EveryElementKindLandsInItsRecord) {
    // One document holds every kind of element. Each list is checked for its size with ASSERT
    // before it is indexed, because an index past the end of a Qt container is an error in itself.
    const VEXA_Types m = readDocument(fileContents("valid.xml"));

    EXPECT_EQ(QStringLiteral("Geo"), m.m_namespace);
    EXPECT_EQ(QStringLiteral("Geometry"), m.m_modelName);
    EXPECT_EQ(QStringLiteral("Проверка"), m.m_purpose);
    EXPECT_EQ(QStringLiteral("2.1"), m.m_version);
    EXPECT_EQ(QStringLiteral("2024-01-02"), m.m_modificationDate);
    EXPECT_EQ(QStringLiteral("Все виды"), m.m_description);

    ASSERT_EQ(2, m.m_includedModules.size());
    EXPECT_EQ(QStringLiteral("Base"), m.m_includedModules[0].m_includeNamespace);
    EXPECT_EQ(QStringLiteral("base.xml"), m.m_includedModules[0].m_includeFile);
    EXPECT_EQ(QStringLiteral("первый"), m.m_includedModules[0].m_annotations);
    EXPECT_EQ(QStringLiteral("sub/extra.xml"), m.m_includedModules[1].m_includeFile);

    ASSERT_EQ(1, m.m_primitives.size());
    EXPECT_EQ(QStringLiteral("Flag"), m.m_primitives[0].m_name);
    // The kind is stored as a number, and 1 is what returnKindOfPrimitive gives for Boolean. The
    // key in the next line stays text.
    EXPECT_EQ(1, m.m_primitives[0].m_kind);
    EXPECT_EQ(QStringLiteral("true"), m.m_primitives[0].m_key);

    ASSERT_EQ(1, m.m_enumerations.size());
    const EditorInternalTypes::Enumeration& e = m.m_enumerations[0];
    EXPECT_EQ(QStringLiteral("final"), e.m_extensibility);
    EXPECT_EQ(QStringLiteral("UInt16"), e.m_type);
    ASSERT_EQ(2, e.m_enumerators.size());
    EXPECT_EQ(QStringLiteral("RED"), e.m_enumerators[0].m_name);
    EXPECT_EQ(QStringLiteral("Красный"), e.m_enumerators[0].m_definition);
    EXPECT_EQ(QStringLiteral("2"), e.m_enumerators[1].m_value);
    EXPECT_EQ(QStringLiteral("Цвет"), e.m_definition);

    ASSERT_EQ(1, m.m_maps.size());
    EXPECT_EQ(QStringLiteral("Point"), m.m_maps[0].m_typeElement);
    EXPECT_EQ(QStringLiteral("Int32"), m.m_maps[0].m_typeMapKey);
    // Limits are kept as text in this model, here as well as for the "-1" of the sequence and the
    // "3 4" of the array. Converting them is left to later code.
    EXPECT_EQ(QStringLiteral("10"), m.m_maps[0].m_elementMaxLength);
    EXPECT_EQ(QStringLiteral("true"), m.m_maps[0].m_shared);

    ASSERT_EQ(1, m.m_sequences.size());
    EXPECT_EQ(QStringLiteral("-1"), m.m_sequences[0].m_memberMaxLength);
    EXPECT_EQ(QStringLiteral("Point"), m.m_sequences[0].m_seqType);

    ASSERT_EQ(1, m.m_arrays.size());
    EXPECT_EQ(QStringLiteral("3 4"), m.m_arrays[0].m_bounds);
    EXPECT_EQ(QStringLiteral("Int16"), m.m_arrays[0].m_type);

    ASSERT_EQ(1, m.m_strings.size());
    EXPECT_EQ(QStringLiteral("20"), m.m_strings[0].m_maxLength);
    EXPECT_EQ(QStringLiteral("Char8"), m.m_strings[0].m_type);
    // Strings from a file go to m_strings; the second list stays empty after reading.
    EXPECT_TRUE(m.m_editorStrings.isEmpty());

    ASSERT_EQ(1, m.m_bitSets.size());
    EXPECT_EQ(QStringLiteral("16"), m.m_bitSets[0].m_bound);
    ASSERT_EQ(2, m.m_bitSets[0].m_bitElements.size());
    EXPECT_EQ(QStringLiteral("HIGH"), m.m_bitSets[0].m_bitElements[1].m_name);
    // The position of a bit is text as well, and with a bound of 16 the value 15 is the highest
    // one.
    EXPECT_EQ(QStringLiteral("15"), m.m_bitSets[0].m_bitElements[1].m_flush);

    ASSERT_EQ(1, m.m_aliases.size());
    EXPECT_EQ(QStringLiteral("Coord"), m.m_aliases[0].m_name);
    EXPECT_EQ(QStringLiteral("Int32"), m.m_aliases[0].m_type);

    ASSERT_EQ(1, m.m_unions.size());
    const EditorInternalTypes::Union& u = m.m_unions[0];
    EXPECT_EQ(QStringLiteral("Shape"), u.m_nameUnion);
    EXPECT_EQ(QStringLiteral("Int32"), u.m_typeDiscriminant);
    ASSERT_EQ(2, u.m_cases.size());
    // A case is a pair of label and member. The label is found even when it stands behind the
    // member in the document.
    EXPECT_EQ(QStringLiteral("1"), u.m_cases[0].first);  // label after the member
    EXPECT_EQ(QStringLiteral("circle"), u.m_cases[0].second.m_name);
    EXPECT_EQ(QStringLiteral("true"), u.m_cases[0].second.m_default);
    EXPECT_EQ(QStringLiteral("2"), u.m_cases[1].first);
    EXPECT_EQ(QStringLiteral("square"), u.m_cases[1].second.m_name);
    ASSERT_EQ(1, u.m_verbatims.size());
    EXPECT_EQ(QStringLiteral("before"), u.m_verbatims[0].m_placement);

    ASSERT_EQ(1, m.m_structures.size());
    const StructureQ& s = m.m_structures[0];
    ASSERT_EQ(2, s.m_members.size());
    const QMemberAgregate& x = s.m_members[0];
    EXPECT_EQ(QStringLiteral("x"), x.m_name);
    EXPECT_EQ(QStringLiteral("Int32"), x.m_type);
    EXPECT_EQ(QStringLiteral("true"), x.m_key);
    // Flags are the words true and false, not booleans, so later code has to compare text.
    EXPECT_EQ(QStringLiteral("false"), x.m_shared);
    EXPECT_EQ(QStringLiteral("false"), x.m_optional);
    EXPECT_EQ(QStringLiteral("false"), x.m_default);
    EXPECT_EQ(QStringLiteral("Абсцисса"), x.m_definition);
    EXPECT_EQ(QStringLiteral("Coord"), s.m_members[1].m_type);
    ASSERT_EQ(1, s.m_verbatims.size());
    EXPECT_EQ(QStringLiteral("// p"), s.m_verbatims[0].m_text);
    EXPECT_EQ(QStringLiteral("c++"), s.m_verbatims[0].m_language);

    ASSERT_EQ(1, m.m_topicTypes.size());
    EXPECT_EQ(QStringLiteral("Point"), m.m_topicTypes[0].m_structName);
    // Several key elements are joined into one text with a comma and a blank between them.
    EXPECT_EQ(QStringLiteral("x, y"), m.m_topicTypes[0].m_keys);
    EXPECT_EQ(QStringLiteral("Точки"), m.m_topicTypes[0].m_definition);
}

TEST_F(ReadXmlFileTest, WalkRulesForRepetitionAbsenceAndUnknownNames) {
    // An empty root gives an empty model.
    const VEXA_Types empty = readDocument("<module/>");
    // Absent sections leave empty values and raise no error.
    EXPECT_TRUE(empty.m_namespace.isEmpty());
    EXPECT_TRUE(empty.m_modelName.isEmpty());
    EXPECT_TRUE(empty.getAllTypesNames().isEmpty());
    EXPECT_TRUE(empty.m_topicTypes.isEmpty());

    // The last occurrence of a section or a leaf wins.
    const VEXA_Types twice = readDocument(
        "<module><namespace>First</namespace><namespace>Second</namespace>"
        "<modelIdentification><name>A</name><version>1</version></modelIdentification>"
        "<modelIdentification><name>B</name><name>C</name></modelIdentification></module>");
    EXPECT_EQ(QStringLiteral("Second"), twice.m_namespace);
    // The rule holds on two levels: the second modelIdentification replaces the first, and within
    // it the name C replaces B.
    EXPECT_EQ(QStringLiteral("C"), twice.m_modelName);
    // The version stood only in the first section. It disappears with that section, so sections
    // are replaced whole and not merged.
    EXPECT_TRUE(twice.m_version.isEmpty()) << "a replaced section leaves nothing behind";

    // Kinds are read in a fixed order, whatever the document's; a tag differing in case only
    // is not the leaf.
    const VEXA_Types ordered = readDocument(
        "<module><constructedtypes><structure><name>S</name></structure>"
        "<enumeration><name>E</name></enumeration>"
        "<alias><Name>Wrong</Name><type>Int32</type></alias>"
        "<Structure><name>Skipped</name></Structure></constructedtypes></module>");
    // The structure comes first in the document and last in the result. The alias keeps an empty
    // name because its tag is written Name, and the element Structure is passed over.
    EXPECT_EQ(QStringList({"E", "", "S"}), ordered.getAllTypesNames());

    // Texts are kept as they are: blanks, CDATA, entities; comments and attributes are not text.
    const VEXA_Types texts = readDocument(
        "<module><namespace a='x'> A<!-- c --><![CDATA[<b>]]>&amp; </namespace></module>");
    // Piece by piece this is a blank, A, nothing for the comment, <b> from the CDATA part, & from
    // the entity and the last blank. The attribute adds nothing.
    EXPECT_EQ(QStringLiteral(" A<b>& "), texts.m_namespace);

    // Text between elements is ignored wherever it stands, a union case included.
    const VEXA_Types between = readDocument(
        "<module>m<constructedtypes>c<union>u<nameUnion>U</nameUnion>"
        "<mapUnion>case<valueDiscriminant>1</valueDiscriminant>:"
        "<memberAgregate>x<name>m</name></memberAgregate>.</mapUnion>"
        "</union></constructedtypes></module>");
    ASSERT_EQ(1, between.m_unions.size());
    ASSERT_EQ(1, between.m_unions[0].m_cases.size());
    // The stray words around the label must not become part of it or of the member name.
    EXPECT_EQ(QStringLiteral("1"), between.m_unions[0].m_cases[0].first);
    EXPECT_EQ(QStringLiteral("m"), between.m_unions[0].m_cases[0].second.m_name);
}

TEST_F(ReadXmlFileTest, KeysAndCaseMembersJoinAsTheWalkDefines) {
    const VEXA_Types m = readDocument(
        "<module><topicDataType><structName>T</structName>"
        "<keys><key>a</key></keys><keys><key>b</key><key>c</key><key>d</key></keys>"
        "</topicDataType><topicDataType><keys/></topicDataType>"
        "<constructedtypes><union><nameUnion>U</nameUnion><mapUnion>"
        "<memberAgregate><name>m</name><type>Int32</type></memberAgregate>"
        "<valueDiscriminant>7</valueDiscriminant>"
        "<memberAgregate><type>Int64</type></memberAgregate>"
        "</mapUnion></union></constructedtypes></module>");
    ASSERT_EQ(2, m.m_topicTypes.size());
    // The key a from the first keys element is gone, so the elements replace one another and only
    // the key entries inside one of them are joined.
    EXPECT_EQ(QStringLiteral("b, c, d"), m.m_topicTypes[0].m_keys) << "the last keys element";
    // An empty keys element gives an empty text, with no separator left in it.
    EXPECT_TRUE(m.m_topicTypes[1].m_keys.isEmpty());
    ASSERT_EQ(1, m.m_unions.size());
    ASSERT_EQ(1, m.m_unions[0].m_cases.size());
    // A later member of the same case replaces the leaves it has and keeps the others.
    EXPECT_EQ(QStringLiteral("m"), m.m_unions[0].m_cases[0].second.m_name);
    // Int32 was set by the first member and is overwritten by the second, while the name m
    // survives because the second member has none. Members thus merge leaf by leaf, unlike a
    // repeated section, which is replaced whole.
    EXPECT_EQ(QStringLiteral("Int64"), m.m_unions[0].m_cases[0].second.m_type);
}

TEST_F(ReadXmlFileTest, SchemaRequiresExactlyOneLabelPerUnionCase) {
    // The two wrong counts around the single allowed label: none and two.
    const char* const labels[] = {"",
                                  "<valueDiscriminant>1</valueDiscriminant>"
                                  "<valueDiscriminant>2</valueDiscriminant>"};
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        putModel("u.xml", QByteArray("<module><constructedtypes><union><mapUnion>") + label +
                              "<memberAgregate><name>m</name></memberAgregate>"
                              "</mapUnion></union></constructedtypes></module>");
        // The text is that of the validation, so the document is stopped before the walk and the
        // walk never meets a case without a label.
        EXPECT_NE(std::string::npos, failureOf("u.xml", true).find("не прошел валидацию"));
    }
}

TEST_F(ReadXmlFileTest, PrimitiveKindsByTypeName) {
    const char* const names[] = {"Boolean",  "Byte",  "Int16",  "UInt16",  "Int32",
                                 "UInt32",   "Int64", "UInt64", "Float32", "Float64",
                                 "Float128", "Char8", "Char32"};
    // The kind is the position in the list plus one, from 1 for Boolean to 13 for Char32, so the
    // order of the names above is part of the check.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(i + 1, readXMLfile::returnKindOfPrimitive(QString::fromLatin1(names[i])));
    }
    // The match is exact: case counts, a trailing blank is not trimmed, and String8 is not a
    // primitive.
    for (const char* other : {"", "int32", "Int32 ", "String8", "Float16"}) {
        EXPECT_EQ(-1, readXMLfile::returnKindOfPrimitive(QString::fromLatin1(other))) << other;
    }
    const VEXA_Types m = readDocument(
        "<module><primitivetypes><primitive><name>P</name><type>Int8</type></primitive>"
        "<primitive><name>Q</name><type>Char32</type></primitive></primitivetypes></module>");
    ASSERT_EQ(2, m.m_primitives.size());
    // Int8 is not a known primitive, yet the document is accepted and the record is kept with the
    // kind -1. Code that uses the kind has to expect this value.
    EXPECT_EQ(-1, m.m_primitives[0].m_kind);
    EXPECT_EQ(13, m.m_primitives[1].m_kind);
}

TEST_F(ReadXmlFileTest, ExampleModelReadsWithTheSchemaBesideTheTestProgram) {
    // SetUp has installed the fake path, which must be taken out so that the schema is found from
    // the running test program. A copy of resource/ has to lie beside that program.
    readXMLfile::setExecutablePathSource(nullptr);  // the real /proc/self/exe
    // The reader belongs to this fixture object, so pointing it at the example directory does not
    // affect other tests.
    m_reader.setModelDirectory(SOURCE_DIR + "/examples/model");

    VEXA_Types main;
    readXMLfile mainReader(&main, &m_reader, nullptr);
    mainReader.ReadXmlDataFile("Sensors.xml", QString());
    mainReader.traverseNode();
    EXPECT_EQ(QStringLiteral("Sensors"), main.m_namespace);
    ASSERT_EQ(1, main.m_includedModules.size());
    EXPECT_EQ(QStringLiteral("Common.xml"), main.m_includedModules[0].m_includeFile);
    // The names come grouped by kind in the fixed reading order, so moving declarations of
    // different kinds within the example file would not change this list.
    EXPECT_EQ(QStringList({"Unit", "Samples", "Label", "Flags", "Value", "Reading"}),
              main.getAllTypesNames());
    ASSERT_EQ(1, main.m_unions.size());
    ASSERT_EQ(3, main.m_unions[0].m_cases.size());
    // A label may also be a name, here KELVIN, and is stored as text like a number.
    EXPECT_EQ(QStringLiteral("KELVIN"), main.m_unions[0].m_cases[1].first);
    EXPECT_EQ(QStringLiteral("Float64"), main.m_unions[0].m_cases[1].second.m_type);
    EXPECT_EQ(3, main.m_bitSets[0].m_bitElements.size());
    ASSERT_EQ(1, main.m_structures.size());
    EXPECT_EQ(7, main.m_structures[0].m_members.size());
    ASSERT_EQ(1, main.m_topicTypes.size());
    EXPECT_EQ(QStringLiteral("Reading"), main.m_topicTypes[0].m_structName);
    EXPECT_EQ(QStringLiteral("id, source"), main.m_topicTypes[0].m_keys);

    VEXA_Types common;
    readXMLfile moduleReader(&common, &m_reader, nullptr);
    // The file name recorded in the main model is handed to the module form with the same Reader,
    // so both files come from one model directory.
    moduleReader.ReadXmlDataFile(main.m_includedModules[0].m_includeFile);
    moduleReader.traverseNode();
    EXPECT_EQ(QStringLiteral("Common"), common.m_namespace);
    // The types of the included module are in its own record and do not appear in the list of the
    // main model above.
    EXPECT_EQ(QStringList({"Status", "Name"}), common.getAllTypesNames());
    EXPECT_EQ(3, common.m_enumerations[0].m_enumerators.size());
}

}  // namespace read_xml_file_test
