// The tessgen program as a build script sees it: arguments, exit status and log lines.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tree/RunProgram.h"

namespace {

const std::string SOURCE_DIR = VEXA_SOURCE_DIR;
// Built from SOURCE_DIR at start-up. Constants of one source file are initialized in the order
// they are defined, so SOURCE_DIR has to stay above this line.
const std::string EXAMPLE = SOURCE_DIR + "/examples/model/Sensors.xml";

// One element per log line, because hasLine compares up to the line's end; the leading tabs of the
// last two belong to the text. The first line also serves alone as the sign that a call was
// refused for its argument count.
const char* const USAGE[] = {
    "Неправильно заданы параметры прекомпилятора. Параметров может быть от 1-го до 3-х",
    "1-ый (обязательный)    - путь к xml-файлу объектной модели",
    "2-ой (не обязательный) - путь к каталогу результатов (по умолчанию ./rezult)",
    "3-ий (не обязательный) - способ представления нумераторов:",
    "\t0 - представление C++11 (класс перечислений) - по умолчанию",
    "\t1 - представление спецификации DDS",
};

// What one run left behind. The status starts at -1, which no exit status between 0 and 255
// equals. An empty log stands both for a log file that is not there and for one without text.
struct Outcome {
    int status = -1;
    std::string console;
    std::string log;  // DDS_parser.log of the run
};

// Each test gets a temporary directory of its own, which is also the working directory of the
// program. Runs within one test share it, so models, results and the log of an earlier run are
// still there for the next unless the test removes them.
class TessgenTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // directory to write to.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Runs tessgen with the arguments in a fresh working directory; locales are looked for in
    // localeDir when one is given.
    Outcome run(const std::vector<std::string>& arguments, const char* localeDir = nullptr) {
        std::vector<std::string> argv{TESSGEN_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Stays empty unless a locale directory is given. LOCPATH is the variable in which the GNU
        // C library looks for the directory of its locales.
        std::vector<std::string> env;
        if (localeDir != nullptr) {
            env.push_back(std::string("LOCPATH=") + localeDir);
        }
        // With the temporary directory as working directory, relative arguments such as
        // models/Main.xml and out, the default ./rezult and the log file all resolve inside it.
        const vexatest::ProgramRun program =
            vexatest::runProgram(argv, env, m_dir.path().toStdString());
        Outcome result;
        result.status = program.status;
        result.console = program.output;
        QFile log(m_dir.path() + "/DDS_parser.log");
        // A log that cannot be opened is no failure here: the calls for help and version are
        // expected to make none, and the test reads that from an empty text.
        if (log.open(QIODevice::ReadOnly)) {
            result.log = log.readAll().toStdString();
        }
        return result;
    }

    // models/Main.xml, and models/Inc.xml unless `module` is empty, run as `models/Main.xml out`.
    Outcome runMainAndModule(const std::string& main, const std::string& module) {
        writeModel("models/Main.xml", main.c_str());
        // Several cases run in one directory. Without this a case meant to have no module file
        // would still find the one written by the case before it.
        QFile::remove(m_dir.path() + "/models/Inc.xml");
        if (!module.empty()) {
            writeModel("models/Inc.xml", module.c_str());
        }
        return run({"models/Main.xml", "out"});
    }

    // Replaces a file of the same name, and creates no directory: one named in the path has to
    // exist already. The file is closed on return, so a program started afterwards reads the full
    // text. Returns the path with the temporary directory in front, ready to be passed as an
    // argument.
    std::string writeModel(const char* name, const char* xml) {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return path.toStdString();
    }

    // The text must follow a ": " and reach the end of its line, so what the log writes ahead of
    // the message does not matter, while anything after it does. A search for a line ending in
    // "out" therefore does not accept one ending in "output".
    static bool hasLine(const std::string& log, const std::string& text) {
        return log.find(": " + text + "\n") != std::string::npos;
    }

    // Deletes the directory and its contents when the fixture goes away.
    QTemporaryDir m_dir;
};

// Zero and four arguments lie just outside the accepted one to three. The model a.xml does not
// exist, yet the status is 255 and not the 1 of a model that cannot be read: the count is judged
// first. The usage has to reach both the log and the console.
TEST_F(TessgenTest, WrongArgumentCountPrintsTheUsageAndFailsWith255) {
    const std::vector<std::vector<std::string>> calls = {{}, {"a.xml", "dir", "0", "extra"}};
    for (const auto& arguments : calls) {
        SCOPED_TRACE(arguments.size());
        const Outcome r = run(arguments);
        EXPECT_EQ(255, r.status);
        for (const char* line : USAGE) {
            EXPECT_TRUE(hasLine(r.log, line)) << line << "\n" << r.log;
            EXPECT_NE(std::string::npos, r.console.find(line)) << line;
        }
        EXPECT_TRUE(hasLine(r.log, "Запущен прекомпилятор VEXA"));
    }
}

// With the model as the only argument the results go to ./rezult. The log has to repeat the model
// path exactly as it was passed.
TEST_F(TessgenTest, ValidModelCompilesIntoTheDefaultDirectory) {
    const Outcome r = run({EXAMPLE});
    EXPECT_EQ(0, r.status) << r.console;
    EXPECT_TRUE(hasLine(r.log, "Файл объектной модели: " + EXAMPLE)) << r.log;
    EXPECT_TRUE(hasLine(r.log, "Путь к каталогу с сгенерированными файлами: ./rezult"));
    EXPECT_TRUE(hasLine(r.log, "Имя файла журнала: DDS_parser.log"));
    EXPECT_TRUE(hasLine(r.log, "Компилирование закончено"));
    // Severity 0 is written only at the most verbose level; tessgen runs at level 2.
    EXPECT_FALSE(
        hasLine(r.log, "Генерируются нумераторы в представлении C++11 (класс перечислений)"));
    EXPECT_FALSE(hasLine(r.log, "Создали  и запустили VEXA_parser"));
}

// Generated text does not depend on hash seeds or addresses: two runs write the same files,
// the generation dates aside.
TEST_F(TessgenTest, TwoRunsWriteTheSameFiles) {
    const std::string model = SOURCE_DIR + "/tests/generated/models/Broad.model.xml";
    // Only the last suffix of the model file is cut off: Broad.model.xml gives the name
    // Broad.model, which then leads the directory Broad.model_DDS and the six file names below.
    const QString dir = m_dir.path() + "/out/Broad.model_DDS/";
    const std::vector<QString> files = {
        "include/Broad.model.h",      "include/Broad.model_DCPS.hpp",
        "include/Broad.model_DCPS.h", "include/Broad.model_DCPS_Pack.h",
        "src/Broad.model.cpp",        "src/Broad.model_DCPS_Pack.cpp"};
    // Drops each line that carries one of the two date marks and joins the rest again. Splitting
    // leaves an empty last piece after a final newline, so the result ends with one newline more
    // than the file; this is the same for both runs and does not disturb the comparison.
    auto withoutDates = [](const QByteArray& text) {
        std::string kept;
        for (const QByteArray& line : text.split('\n')) {
            if (!line.contains("Дата создания") && !line.contains("@date")) {
                kept += line.toStdString() + "\n";
            }
        }
        return kept;
    };
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        // The loop variable hides the member function run, hence this->. Both runs write to the
        // same out directory, so the files of the first must be read before the second starts.
        ASSERT_EQ(0, this->run({model, "out"}).status);
        for (std::size_t i = 0; i < files.size(); ++i) {
            QFile file(dir + files[i]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << files[i].toStdString();
            const std::string text = withoutDates(file.readAll());
            if (run == 0) {
                // Keeps the test from passing on two files that are equal only because both are
                // nearly empty.
                EXPECT_GT(text.size(), 200u);
                // Filled in the order of files, so first[i] in the second run is the text of
                // files[i]. The ASSERT above leaves the test when a file cannot be opened, so no
                // entry is skipped.
                first.push_back(text);
            } else {
                // A plain truth check, so that a difference prints the file name and not two whole
                // generated files.
                EXPECT_TRUE(text == first[i]) << files[i].toStdString();
            }
        }
    }
}

// The temporary directory holds no locales and so serves as the empty locale directory. The bytes
// made by toUtf8() live until the end of the full expression, which covers the whole call of run.
TEST_F(TessgenTest, WithoutTheRussianLocaleTheRunWarnsAndStillWritesRussian) {
    // An empty locale directory hides ru_RU; C.UTF-8 is built into the C library.
    const Outcome r = run({EXAMPLE}, m_dir.path().toUtf8().constData());
    EXPECT_EQ(0, r.status);
    // Position 0 is required: the warning has to come before any other console output, not merely
    // somewhere in it.
    EXPECT_EQ(0u, r.console.find("setlocale failed for ru_RU.UTF-8\n"
                                 "Output to the screen could be wrong\n"))
        << r.console;
    EXPECT_NE(std::string::npos, r.console.find(": Компилирование закончено")) << r.console;
    EXPECT_TRUE(hasLine(r.log, "Компилирование закончено")) << r.log;
}

// A run without the third argument is the measure for runs with "1", "0" and a text that is no
// number. They are compared by exit status and by the log lines; the directory has to be logged as
// typed, without being made absolute.
TEST_F(TessgenTest, EnumeratorStyleIsAcceptedAndChangesNothing) {
    const Outcome without = run({EXAMPLE, "out"});
    for (const char* style : {"1", "0", "not a number"}) {
        SCOPED_TRACE(style);
        const Outcome with = run({EXAMPLE, "out", style});
        EXPECT_EQ(without.status, with.status);
        EXPECT_EQ(0, with.status);
        EXPECT_TRUE(hasLine(with.log, "Путь к каталогу с сгенерированными файлами: out"));
        EXPECT_TRUE(hasLine(with.log, "Компилирование закончено"));
    }
}

// Each case is a model path and a part of the message it must cause. The status is 1 here, while
// wrong arguments give 255, so a build script can tell a bad model from a bad call.
TEST_F(TessgenTest, BrokenModelsAreLoggedAsErrorsAndFailTheRun) {
    // Both elements are left open, so reading stops at the XML syntax, before the content is
    // checked against anything.
    const std::string malformed = writeModel("malformed.xml", "<module><namespace>");
    const std::string invalid = SOURCE_DIR + "/tests/precompiler/fixtures/invalid.xml";
    // Well-formed XML whose root differs from the expected one only by its capital letter, so it
    // gets past the syntax and fails in validation.
    const std::string wrongRoot = writeModel("root.xml", "<Module/>");
    const std::string missing = m_dir.path().toStdString() + "/none.xml";
    const std::string refused =
        writeModel("refused.xml",
                   "<module><namespace>Model</namespace><constructedtypes><alias><name>class</name>"
                   "<type>Int32</type></alias></constructedtypes></module>");
    // Speed is declared under primitivetypes and then used as the member type of Top. The message
    // expected below names both: the structure that uses the type and the type itself.
    const std::string declaredPrimitive = writeModel(
        "primitive.xml",
        "<module><namespace>Model</namespace><primitivetypes><primitive><name>Speed</name>"
        "<type>Float64</type><key>true</key><definition></definition></primitive>"
        "</primitivetypes><constructedtypes><structure><name>Top</name><memberAgregate>"
        "<name>v</name><type>Speed</type><key>false</key><shared>false</shared>"
        "<optional>false</optional><definition></definition></memberAgregate>"
        "<definition></definition></structure></constructedtypes></module>");
    // The last two paths leave nothing in front of the suffix to name the results by. The empty
    // string still counts as one argument, so that call passes the argument count and fails with
    // status 1 instead of printing the usage.
    const std::pair<std::string, std::string> cases[] = {
        {malformed, "содержит ошибочный XML формат: "},
        // Refused by the checker, before the generators would find it undefined.
        {declaredPrimitive,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckDeclaredPrimitives : Структуры содержат "
         "тип с именем 'Top', который использует объявленный в модели простой тип 'Speed'"},
        // The module walk validates the main file first, with its own wording.
        {invalid, "' не прошел валидацию в строке "},
        {wrongRoot, "' не прошел валидацию в строке "},
        {missing, "не может быть открыт для чтения!"},
        {refused,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckAllNamesSintax : Алиасы содержат тип с "
         "именем 'class', которое является недопустимым."},
        // Neither path gives a model name for the six files.
        {"", "Ошибка: пустое имя модели у файла модели \"\""},
        {m_dir.path().toStdString() + "/.xml",
         "Ошибка: пустое имя модели у файла модели \"" + m_dir.path().toStdString() + "/.xml\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Outcome r = run({c.first});
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.log.find(": Ошибка")) << r.log;
        EXPECT_NE(std::string::npos, r.log.find(c.second)) << r.log;
        EXPECT_FALSE(hasLine(r.log, "Компилирование закончено"));
    }
}

// One included module per row, where the checker never looks: what the generator refuses
// itself, and the text that names the fault.
struct Refusal {
    // Used for the test trace. Only the pointer is kept, so it has to come from a string literal
    // or something else that outlives the row.
    const char* name;
    // Written twice by the test: as the namespace of Inc.xml and as the one under which Main.xml
    // includes it. The two have to agree for the row to reach its own refusal.
    const char* nameSpace;
    // Goes between the constructedtypes tags of the module; several declarations are simply strung
    // together.
    std::string body;
    // Each part has to occur in the log, in whatever order. Splitting the text lets a row leave
    // open what it does not fix, such as which of two twins is named first.
    std::vector<std::string> diagnostic;  // parts of the logged text
    // Follows the constructedtypes element in the module. The default lets rows without a topic
    // leave out the last initializer.
    std::string topics = "";              // topic data types of the module
};

// The helpers from here on join their arguments into XML as they are, with no escaping, so a name
// must not contain characters such as < or &. Numbers are passed as text, which lets a row write
// one that is out of range or spelled oddly, like 01.
std::string enumeration(const char* name, const char* type, const std::string& enumerators) {
    return std::string("<enumeration><name>") + name + "</name><type>" + type + "</type>" +
           enumerators + "</enumeration>";
}

std::string enumerator(const char* name, const char* value) {
    return std::string("<enumerator><name>") + name + "</name><value>" + value +
           "</value></enumerator>";
}

// With empty elements the set has no bits, which is enough for the rows that only test the bound.
std::string bitSet(const char* name, const char* bound, const std::string& elements) {
    return std::string("<bitSet><name>") + name + "</name><bound>" + bound + "</bound>" + elements +
           "</bitSet>";
}

std::string bit(const char* name, const char* position) {
    return std::string("<bitElement><name>") + name + "</name><flush>" + position +
           "</flush></bitElement>";
}

// The single member is named m and has no key, shared or optional flag. That suffices in an
// included module; members of the main file are built by checkedMember, which adds the flags.
std::string structure(const char* name, const char* memberType) {
    return std::string("<structure><name>") + name + "</name><memberAgregate><name>m</name>" +
           "<type>" + memberType + "</type></memberAgregate></structure>";
}

std::string alias(const char* name, const char* target) {
    return std::string("<alias><name>") + name + "</name><type>" + target + "</type></alias>";
}

// The default flag matters to union cases, of which one has to be the default; in structures it
// stays false.
std::string member(const char* name, const char* type, bool isDefault = false) {
    return std::string("<memberAgregate><name>") + name + "</name><type>" + type +
           "</type><default>" + (isDefault ? "true" : "false") + "</default></memberAgregate>";
}

// Takes members already built, joined in the order they should be declared; an empty text gives a
// structure without members.
std::string structureOf(const char* name, const std::string& members) {
    return std::string("<structure><name>") + name + "</name>" + members + "</structure>";
}

// A union Uu of the discriminator; cases are label, member name, member type, default.
std::string unionOf(
    const char* discriminator,
    const std::vector<std::tuple<const char*, const char*, const char*, bool>>& cases) {
    std::string xml = std::string("<union><nameUnion>Uu</nameUnion><typeDiscriminant>") +
                      discriminator + "</typeDiscriminant>";
    for (const auto& c : cases) {
        xml += std::string("<mapUnion><valueDiscriminant>") + std::get<0>(c) +
               "</valueDiscriminant>" + member(std::get<1>(c), std::get<2>(c), std::get<3>(c)) +
               "</mapUnion>";
    }
    return xml + "</union>";
}

// An empty key writes an empty keys element, that is a topic without a key. The key text may be a
// path such as inner.nope, which leads through member inner into its structure. The pointer is
// read at once and must not be null.
std::string topic(const char* structure, const char* key) {
    return std::string("<topicDataType><structName>") + structure + "</structName><keys>" +
           (*key != '\0' ? std::string("<key>") + key + "</key>" : std::string()) +
           "</keys></topicDataType>";
}

std::vector<Refusal> refusals() {
    // A chain L0 -> L1 -> ... -> L300 -> Int32, 301 aliases in all and so well past the limit of
    // 256. The row asks only for "Inc::L" in the message, leaving open at which link the limit is
    // noticed.
    std::string deep;
    for (int i = 0; i < 300; ++i) {
        deep += alias(("L" + std::to_string(i)).c_str(), ("L" + std::to_string(i + 1)).c_str());
    }
    deep += alias("L300", "Int32");
    // One bound and then 256 more make 257 dimensions, one above the limit. With each bound being
    // 1 the array has a single element, so its size cannot be what is refused.
    std::string bounds = "1";
    for (int i = 0; i < 256; ++i) {
        bounds += " 1";
    }
    // The numbers sit just outside what is accepted or meet in one value. 40000 exceeds 32767, the
    // largest Int16; position 8 does not exist in a set of 8 bits, which ends at 7; the label 300
    // exceeds 255, the largest Byte. Labels are compared by value and not by spelling: 01 and 1
    // are the same number, and 0 and RED the same enumerator, because RED is 0.
    return {
        {"cycle", "Inc", structure("A", "B") + structure("B", "A"), {"Inc::", "сам на себя"}},
        {"deep", "Inc", deep, {"Inc::L", "вложен глубже 256"}},
        {"case twins",
         "Inc",
         structure("Point", "Int32") + alias("POINT", "Int32"),
         {"Inc::Point", "Inc::POINT"}},
        {"keyword type", "Inc", alias("class", "Int32"), {"Модуль Inc, тип Inc::class: имя class"}},
        {"generated name", "Inc", alias("pack", "Int32"), {"тип Inc::pack: имя pack совпадает"}},
        {"enumerator keyword",
         "Inc",
         enumeration("E", "Int32", enumerator("and", "1")),
         {"перечисление Inc::E: имя элемента and"}},
        {"bit element",
         "Inc",
         bitSet("F", "8", bit("next", "1")),
         {"битовое поле Inc::F: имя элемента next"}},
        {"namespace", "dds", alias("A", "Int32"), {"Модуль dds: имя пространства имен"}},
        {"empty enumeration",
         "Inc",
         enumeration("E", "Int32", ""),
         {"перечисление Inc::E не содержит элементов"}},
        {"enumerator range",
         "Inc",
         enumeration("E", "Int16", enumerator("OK", "1") + enumerator("BIG", "40000")),
         {"перечисление Inc::E: значение 40000 элемента BIG вне диапазона типа Int16"}},
        {"enumerator twice",
         "Inc",
         enumeration("E", "UInt32", enumerator("A", "1") + enumerator("A", "2")),
         {"перечисление Inc::E: элемент A повторяется"}},
        {"string character",
         "Inc",
         "<string><name>S</name><type>Int32</type><maxLength>4</maxLength></string>",
         {"строка Inc::S: тип символа Int32"}},
        {"bound 0", "Inc", bitSet("F", "0", ""), {"битовое поле Inc::F: размер 0 вне диапазона"}},
        {"bound 65", "Inc", bitSet("F", "65", ""), {"Inc::F: размер 65 вне диапазона 1-64"}},
        {"position",
         "Inc",
         bitSet("F", "8", bit("b", "8")),
         {"Inc::F: позиция 8 элемента b вне размера 8"}},
        {"bit twice",
         "Inc",
         bitSet("F", "8", bit("b", "1") + bit("b", "2")),
         {"Inc::F: элемент b повторяется"}},
        {"bit all", "Inc", bitSet("F", "8", bit("all", "1")), {"Inc::F: имя элемента all"}},
        {"bit MaskType",
         "Inc",
         bitSet("F", "8", bit("MaskType", "1")),
         {"Inc::F: имя элемента MaskType"}},
        {"bit like its set", "Inc", bitSet("F", "8", bit("F", "1")), {"Inc::F: имя элемента F"}},
        {"empty structure", "Inc", structureOf("Ss", ""), {"Структура Inc::Ss не содержит полей"}},
        {"member keyword",
         "Inc",
         structureOf("Ss", member("class", "Int32")),
         {"Модуль Inc, структура Inc::Ss: имя поля class"}},
        {"member like its structure",
         "Inc",
         structureOf("Ss", member("Ss", "Int32")),
         {"структура Inc::Ss: имя поля Ss"}},
        {"member like a type the class spells",
         "Inc",
         enumeration("Mode", "Int32", enumerator("ON", "1")) +
             structureOf("Ss", member("x", "Int32") + member("Mode", "Mode")),
         {"структура Inc::Ss: имя поля Mode"}},
        {"member twice",
         "Inc",
         structureOf("Ss", member("x", "Int32") + member("x", "Float64")),
         {"структура Inc::Ss: поле x повторяется"}},
        {"member like a topic method",
         "Inc",
         structureOf("Tt", member("keyHash", "Int32")),
         {"структура Inc::Tt: имя поля keyHash"},
         topic("Tt", "")},
        {"member memset beside a cleared array",
         "Inc",
         "<array><name>Row</name><type>Int32</type><bounds>4</bounds></array>" +
             structureOf("Ss", member("row", "Row") + member("memset", "Int32")),
         {"структура Inc::Ss: имя поля memset"}},
        {"array of 257 dimensions",
         "Inc",
         "<array><name>Deep</name><type>Boolean</type><bounds>" + bounds + "</bounds></array>" +
             structureOf("Ss", member("deep", "Deep")),
         {"структура Inc::Ss: поле deep - массив больше чем из 256 измерений"}},
        {"key path",
         "Inc",
         structureOf("Tt", member("id", "Int32")),
         {"В структуре Inc::Tt нет поля nope"},
         topic("Tt", "nope")},
        {"key path inside",
         "Inc",
         structureOf("In", member("x", "Int32")) +
             structureOf("Tt", member("id", "Int32") + member("inner", "In")),
         {"В структуре Inc::In нет поля nope"},
         topic("Tt", "inner.nope")},
        {"union without cases",
         "Inc",
         unionOf("Int32", {}),
         {"объединение Inc::Uu не содержит вариантов"}},
        {"union without default",
         "Inc",
         unionOf("Int32", {{"1", "aa", "Int32", false}}),
         {"объединение Inc::Uu: вариантов по умолчанию 0"}},
        {"union with two defaults",
         "Inc",
         unionOf("Int32", {{"1", "aa", "Int32", true}, {"2", "bb", "Int32", true}}),
         {"объединение Inc::Uu: вариантов по умолчанию 2"}},
        {"discriminator",
         "Inc",
         unionOf("Float64", {{"1", "aa", "Int32", true}}),
         {"объединение Inc::Uu: тип дискриминанта Float64"}},
        {"byte label",
         "Inc",
         unionOf("Byte", {{"300", "aa", "Int32", true}}),
         {"объединение Inc::Uu: метка \"300\" не является значением типа дискриминанта Byte"}},
        {"char label",
         "Inc",
         unionOf("Char8", {{"ab", "aa", "Int32", true}}),
         {"объединение Inc::Uu: метка \"ab\""}},
        {"enumerator label",
         "Inc",
         enumeration("Color", "Int32", enumerator("RED", "0")) +
             unionOf("Color", {{"PURPLE", "aa", "Int32", true}}),
         {"объединение Inc::Uu: метка \"PURPLE\""}},
        {"labels of one number",
         "Inc",
         unionOf("Int32", {{"1", "aa", "Int32", true}, {"01", "bb", "Int32", false}}),
         {"объединение Inc::Uu: метки \"01\" и \"1\" обозначают одно значение 1"}},
        {"labels of one enumerator",
         "Inc",
         enumeration("Color", "Int32", enumerator("RED", "0")) +
             unionOf("Color", {{"RED", "aa", "Int32", true}, {"0", "bb", "Int32", false}}),
         {"метки \"0\" и \"RED\" обозначают одно значение Color::RED"}},
        {"variable case member",
         "Inc",
         unionOf("Int32", {{"1", "aa", "String8", true}}),
         {"Модуль Inc, объединение Inc::Uu: В типах данных union реализовано использование "
          "только типов с фиксированным размером!!!"}},
        {"case member with two types",
         "Inc",
         unionOf("Int32", {{"1", "aa", "Int32", true}, {"2", "aa", "Float64", false}}),
         {"объединение Inc::Uu: поле aa повторяется с другим типом"}},
        {"case member d",
         "Inc",
         unionOf("Int32", {{"1", "d", "Int32", true}}),
         {"Inc::Uu: имя поля d "}},
        {"case member d_set",
         "Inc",
         unionOf("Int32", {{"1", "d_set", "Int32", true}}),
         {"Inc::Uu: имя поля d_set"}},
        {"case member _d",
         "Inc",
         unionOf("Int32", {{"1", "_d", "Int32", true}}),
         {"Inc::Uu: имя поля _d"}},
        {"case member like its union",
         "Inc",
         unionOf("Int32", {{"1", "Uu", "Int32", true}}),
         {"Inc::Uu: имя поля Uu"}},
        {"case member like the storage",
         "Inc",
         unionOf("Int32", {{"1", "Uu_storage", "Int32", true}}),
         {"Inc::Uu: имя поля Uu_storage"}},
    };
}

// Names the preprocessor or the library takes where generated code compiles: refused as members
// and as types, whatever module they stand in.
std::vector<Refusal> libraryNameRefusals() {
    std::vector<Refusal> rows;
    // Tried both as a member and as a type, since the preprocessor replaces a macro's name
    // wherever it stands. The two rows expect the same reason, introduced once by the structure
    // and its member and once by the type.
    for (const char* name : {"NULL", "EOF", "errno", "stdin", "stdout", "stderr", "assert",
                             "EXIT_SUCCESS", "offsetof", "linux", "INT32_MAX"}) {
        rows.push_back(
            {name,
             "Inc",
             structureOf("Ss", member(name, "Int32")),
             {"структура Inc::Ss: имя поля " + std::string(name) + " является именем макроса"}});
        rows.push_back(
            {name,
             "Inc",
             alias(name, "Int32"),
             {"тип Inc::" + std::string(name) + ": имя " + name + " является именем макроса"}});
    }
    // Functions of the C library rather than macros, so the message gives another reason: the name
    // coincides with one that generated code declares or uses.
    for (const char* name : {"memcpy", "memset", "memcmp"}) {
        rows.push_back({name,
                        "Inc",
                        structureOf("Ss", member(name, "Int32")),
                        {"структура Inc::Ss: имя поля " + std::string(name) + " совпадает"}});
        rows.push_back({name,
                        "Inc",
                        alias(name, "Int32"),
                        {"тип Inc::" + std::string(name) + ": имя " + name + " совпадает"}});
    }
    // The other byte order's reader of a fixed topic, which the topic's unpack calls
    // unqualified: a member of that name would be called instead.
    rows.push_back({"member unpackSwapped of a fixed topic",
                    "Inc",
                    structureOf("Tt", member("unpackSwapped", "Int32")),
                    {"структура Inc::Tt: имя поля unpackSwapped совпадает"},
                    topic("Tt", "")});
    // Refused as a type even though this module has no topic.
    rows.push_back({"type unpackSwapped",
                    "Inc",
                    alias("unpackSwapped", "Int32"),
                    {"тип Inc::unpackSwapped: имя unpackSwapped совпадает"}});
    // A topic class spells its members' types after its own functions of these names.
    for (const char* name : {"nameOfType", "hasKey", "keyHash", "keyEqual", "maxlenPacked",
                             "keylenPacked", "packKey", "unpackKey"}) {
        // The named type is really used, as the type of member aa in topic Tt, so the clash
        // described above would arise in the class generated for the topic.
        rows.push_back({name,
                        "Inc",
                        alias(name, "Int32") + structureOf("Tt", member("aa", name)),
                        {"тип Inc::" + std::string(name) + ": имя " + name + " совпадает"},
                        topic("Tt", "")});
    }
    // A union class spells its members' types after its own members of these names.
    for (const char* name : {"_d", "m_d", "m_d_set", "unsetImage"}) {
        // The type is a structure with one Int32 and thus of fixed size. A variable one would be
        // refused as a case member for that reason, and the name would not be tested.
        rows.push_back(
            {name,
             "Inc",
             structureOf(name, member("aa", "Int32")) + unionOf("Int32", {{"1", "aa", name, true}}),
             {"тип Inc::" + std::string(name) + ": имя " + name + " совпадает"}});
    }
    // ... and beside its functions' parameters and locals of these names.
    for (const char* name : {"other", "value", "image"}) {
        // Here the message is about the union and its member aa, not about the type as in the rows
        // above: it is the use of such a type inside a union that is refused.
        rows.push_back(
            {name,
             "Inc",
             structureOf(name, member("aa", "Int32")) + unionOf("Int32", {{"1", "aa", name, true}}),
             {"объединение Inc::Uu: тип " + std::string(name) + " поля aa совпадает"}});
    }
    // Generated code spells the types of a module from its namespace's name on, the module's
    // own ones too (the enumerator a union starts with): a type of that name would hide it.
    rows.push_back({"type named like its module",
                    "Inc",
                    alias("Inc", "Int32"),
                    {"тип Inc::Inc: имя Inc совпадает"}});
    // Main is the namespace of the including file which the test writes around each row, so the
    // clash is with a module that Inc itself does not include.
    rows.push_back({"type named like another module",
                    "Inc",
                    structureOf("Main", member("aa", "Int32")),
                    {"тип Inc::Main: имя Main совпадает"}});
    // C++ reserves names with an underscore before a capital letter, and names with two
    // underscores in a row anywhere, as in a__b. One row for each rule.
    for (const char* name : {"_Big", "a__b"}) {
        rows.push_back({name,
                        "Inc",
                        structureOf("Ss", member(name, "Int32")),
                        {"имя поля " + std::string(name) + " зарезервировано"}});
    }
    // Macro names are refused for enumerators and bits as well, not only for members and types;
    // the NULL row below does the same for a bit.
    rows.push_back({"enumerator EOF",
                    "Inc",
                    enumeration("E", "Int32", enumerator("EOF", "1")),
                    {"перечисление Inc::E: имя элемента EOF является именем макроса"}});
    rows.push_back({"bit NULL",
                    "Inc",
                    bitSet("F", "8", bit("NULL", "1")),
                    {"битовое поле Inc::F: имя элемента NULL является именем макроса"}});
    // The class keeps member id as m_id; the accessors of m_id would clash with it.
    rows.push_back({"m_id beside id",
                    "Inc",
                    structureOf("Ss", member("id", "Int32") + member("m_id", "Int32")),
                    {"структура Inc::Ss: имя поля m_id совпадает"}});
    // Unions keep members with the m_ prefix too: m_d here, and in the next row m_Uu, which
    // belongs to the union's own name.
    rows.push_back({"case member m_d",
                    "Inc",
                    unionOf("Int32", {{"1", "m_d", "Int32", true}}),
                    {"объединение Inc::Uu: имя поля m_d совпадает"}});
    rows.push_back({"case member like the storage member",
                    "Inc",
                    unionOf("Int32", {{"1", "m_Uu", "Int32", true}}),
                    {"объединение Inc::Uu: имя поля m_Uu совпадает"}});
    return rows;
}

// A map of the key type Kk, used by a keyless topic, so that its helpers are written.
std::string mapKeyedBy(const std::string& keyTypes, const char* key) {
    // The key type's declarations come first, then map Mm and structure Tt with a member of that
    // map type. The topic itself is not written here; each row adds it through its topics text. A
    // built-in key type needs no declaration and passes an empty text.
    return keyTypes + "<map><name>Mm</name><typeMapKey>" + key +
           "</typeMapKey><typeElement>Int32</typeElement></map>" + structure("Tt", "Mm");
}

// What only the pack-code generator can judge: map keys that std::map cannot order or the
// skip functions cannot step over, and fixed layouts past 32-bit positions.
std::vector<Refusal> packRefusals() {
    // Left open after the bounds tag; each use appends its own bounds and closes the element.
    const std::string array = "<array><name>Big</name><type>Byte</type><bounds>";
    // Pairs of a key type's name and the declarations it needs. Bit sets, structures, unions and
    // sequences stand beside the built-in Boolean, Byte and Float64.
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"Bb", bitSet("Bb", "3", bit("b", "0"))},
        {"Ss", structure("Ss", "Int32")},
        {"Uu", unionOf("Int32", {{"1", "aa", "Int32", true}})},
        {"Qq", "<sequence><name>Qq</name><seqType>Int32</seqType></sequence>"},
        {"Boolean", ""},
        {"Byte", ""},
        {"Float64", ""},
        {"Ff", alias("Ff", "Float32") + alias("Gg", "Ff")},
    };
    std::vector<Refusal> rows;
    for (const auto& key : keys) {
        // The last pair declares two aliases, and the key is the outer one: Gg -> Ff -> Float32.
        // The refusal therefore has to follow the chain down to the floating-point type. Comparing
        // with a std::string compares the characters, not the pointers.
        const char* name = key.first == std::string("Ff") ? "Gg" : key.first;
        rows.push_back({"map key",
                        "Inc",
                        mapKeyedBy(key.second, name),
                        {"Модуль Inc, отображение Inc::Mm: тип ключа " + std::string(name) +
                         " не может быть ключом отображения"},
                        topic("Tt", "")});
    }
    // A Byte array of 4294967293 elements, three short of 2 to the power of 32. The size itself
    // could still be written in 32 bits, but it is above the 4294967291 that the message of the
    // last row gives as the limit.
    rows.push_back({"array past 32 bits",
                    "Inc",
                    array + "4294967293</bounds></array>" + structure("Tt", "Big"),
                    {"Модуль Inc, тип Inc::Big: упакованный размер 4294967293 байт не "
                     "помещается в 32 бита"},
                    topic("Tt", "")});
    // Each of the two arrays would fit alone with 3000000000 bytes; together they make 6000000000.
    // The message gives that sum but names the type Big, whose second use passes the limit, and
    // not the topic.
    rows.push_back({"fixed topic past 32 bits",
                    "Inc",
                    array + "3000000000</bounds></array>" +
                        structureOf("Tt", member("a", "Big") + member("b", "Big")),
                    {"Модуль Inc, тип Inc::Big: упакованный размер 6000000000 байт"},
                    topic("Tt", "")});
    // Pp packs an Int16 and a Byte, at least 3 bytes, and the array holds 1431655765 * 2 of them,
    // so at least 8589934590 bytes. The expected message gives only the limit that was passed, not
    // the size reached.
    rows.push_back({"array of structures past 32 bits",
                    "Inc",
                    structureOf("Pp", member("a", "Int16") + member("b", "Byte")) +
                        "<array><name>Many</name><type>Pp</type><bounds>1431655765 2</bounds>"
                        "</array>" +
                        structure("Tt", "Many"),
                    {"Модуль Inc, тип Inc::Many: упакованный размер больше 4294967291 байт"},
                    topic("Tt", "")});
    return rows;
}

// Puts each row into an included module, compiles a main file that has nothing but the include,
// and checks three things: the message with the module's file, the status 1, and a result
// directory left exactly as it was.
TEST_F(TessgenTest, TheGeneratorRefusesWhatGeneratedCodeCannotHold) {
    std::vector<Refusal> rows = refusals();
    // The loop takes each list by value. Elements of an initializer list are const, so it is this
    // copy that allows the rows to be moved out.
    for (auto more : {packRefusals(), libraryNameRefusals()}) {
        for (Refusal& row : more) {
            rows.push_back(std::move(row));
        }
    }
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        // Inc.xml and Main.xml are overwritten for each row, so the rows do not see each other's
        // types.
        writeModel("Inc.xml", ("<?xml version='1.0' encoding='UTF-8'?>\n<module><namespace>" +
                               std::string(row.nameSpace) + "</namespace><constructedtypes>" +
                               row.body + "</constructedtypes>" + row.topics + "</module>\n")
                                  .c_str());
        const std::string main = writeModel(
            "Main.xml", ("<?xml version='1.0' encoding='UTF-8'?>\n<module><includedModule>"
                         "<includeNamespace>" +
                         std::string(row.nameSpace) +
                         "</includeNamespace><includeFile>Inc.xml</includeFile>"
                         "</includedModule><namespace>Main</namespace></module>\n")
                            .c_str());
        // The files of an earlier run stay as they were, and nothing is added beside them.
        const QString earlier = m_dir.path() + "/out/Main_DDS/include/Main.h";
        // Made by hand because writeModel creates no directories. The path is the one where the
        // header of model Main would be written, so a generator that wrote before refusing would
        // be noticed.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(earlier).absolutePath()));
        writeModel("out/Main_DDS/include/Main.h", "earlier run");
        const Outcome r = run({main, "out"});
        EXPECT_EQ(1, r.status) << r.log;
        for (const std::string& part : row.diagnostic) {
            EXPECT_NE(std::string::npos, r.log.find(part)) << part << "\n" << r.log;
        }
        // The module's file is named, and no place in tessgen's own sources.
        EXPECT_NE(std::string::npos,
                  r.log.find("(файл '" + m_dir.path().toStdString() + "/Inc.xml'"))
            << r.log;
        // The log must not show a source path of tessgen, only the model file.
        EXPECT_EQ(std::string::npos, r.log.find("../src/")) << r.log;
        EXPECT_FALSE(hasLine(r.log, "Компилирование закончено"));
        // Lists directories as well as files, at any depth, so even an empty directory created by
        // the refused run would be found.
        QDirIterator files(m_dir.path() + "/out", QDir::AllEntries | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        QStringList left;
        while (files.hasNext()) {
            // The 5 is the length of "/out/": cutting it together with the temporary directory
            // leaves paths relative to out.
            left << files.next().mid(m_dir.path().size() + 5);
        }
        // The iterator promises no order, so the list is sorted before it is compared with a fixed
        // text.
        left.sort();
        EXPECT_EQ(left.join(" ").toStdString(),
                  "Main_DDS Main_DDS/include Main_DDS/include/Main.h");
        // The listing shows only that the file still exists; its content is compared separately,
        // because a run could have rewritten it under the same name.
        QFile kept(earlier);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll().toStdString(), "earlier run");
    }
}

}  // namespace

namespace {

// Calls that are no compilation: --help, -h and --version answer on the console alone and make
// no log file; anything else the program does not know is refused with the usage.
TEST_F(TessgenTest, OptionsAndArgumentsItDoesNotKnowAreRefusedWithTheUsage) {
    struct Call {
        std::vector<std::string> arguments;
        int status;
        std::string console;  // part of what the console shows
    };
    // An option counts only when it is the sole argument: "--help a.xml" is refused with the usage
    // and does not print the help. An unknown option is refused in any place, as -x in the second
    // shows, and is named in the message although the number of arguments would be right.
    const Call calls[] = {
        {{"--help"}, 0, "Использование: tessgen файл-модели [каталог-результатов"},
        {{"-h"}, 0, "-h, --help - вывести эту справку и выйти"},
        {{"--version"}, 0, "tessgen "},
        {{"--frobnicate", "a.xml"}, 255, "Неизвестный параметр прекомпилятора: '--frobnicate'"},
        {{"a.xml", "-x"}, 255, "Неизвестный параметр прекомпилятора: '-x'"},
        {{"--help", "a.xml"}, 255, USAGE[0]},
        {{"a.xml", "out", "0", "extra"}, 255, USAGE[0]},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.arguments.front() + " ...");
        // All calls share one working directory. Without this, the log of a refused call could be
        // taken for that of a later one that should write none.
        QFile::remove(m_dir.path() + "/DDS_parser.log");
        const Outcome r = run(call.arguments);
        EXPECT_EQ(call.status, r.status) << r.console;
        EXPECT_NE(std::string::npos, r.console.find(call.console)) << r.console;
        if (call.arguments.front() == "--version") {
            // "tessgen " is 8 characters long, so the version has to begin with a digit at index
            // 8, and the only newline is the last character: exactly one line. The size is tested
            // first so that index 8 exists. The cast is needed because isdigit is undefined for
            // negative values other than EOF.
            EXPECT_TRUE(r.console.size() > 9 && r.console.compare(0, 8, "tessgen ") == 0 &&
                        std::isdigit(static_cast<unsigned char>(r.console[8])) &&
                        r.console.find('\n') == r.console.size() - 1)
                << r.console;
        }
        // Help and version must leave the log empty and must not print the start message either;
        // the refused calls log the full usage.
        if (call.status == 0) {
            EXPECT_TRUE(r.log.empty()) << r.log;
            EXPECT_EQ(std::string::npos, r.console.find("Запущен прекомпилятор")) << r.console;
        } else {
            for (const char* line : USAGE) {
                EXPECT_TRUE(hasLine(r.log, line)) << line << "\n" << r.log;
            }
        }
        // None of these calls gets as far as writing results, so the default directory must not
        // appear.
        EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/rezult"));
    }
}

// A file named after "--" is a model file, whatever it looks like.
TEST_F(TessgenTest, ArgumentsAfterTwoDashesAreFiles) {
    // Status 1 and a message about a file that cannot be opened show that --help was taken as a
    // path; as an option it would have given status 0.
    const Outcome r = run({"--", "--help"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.log.find("Файл '--help' не может быть открыт для чтения!"))
        << r.log;
}

// A structure member with every flag the checker wants of the main file.
std::string checkedMember(const char* name, const char* type) {
    return std::string("<memberAgregate><name>") + name + "</name><type>" + type +
           "</type><key>false</key><shared>false</shared><optional>false</optional>"
           "</memberAgregate>";
}

// The model file is named as the user gave it, relative path and all, and so is the directory
// an included module was looked for in; the line is that of the refused element.
TEST_F(TessgenTest, RefusalsNameTheModelFileAndTheLine) {
    // writeModel does not create directories, so models has to exist before the first case.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("models"));
    const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<module>\n";
    const std::string include =
        "<includedModule><includeNamespace>Inc</includeNamespace>"
        "<includeFile>Inc.xml</includeFile></includedModule>\n";
    struct Case {
        const char* name;
        std::string main;    // models/Main.xml
        std::string module;  // models/Inc.xml, namespace Inc
        // The end of the expected message. An empty text stands for the module's file without a
        // line number, as for a fault in the namespace itself, which belongs to no element of the
        // module.
        std::string place;
    };
    const Case cases[] = {
        {"checker, main file",
         head + "<namespace>Main</namespace>\n<constructedtypes>\n\n" + alias("A", "Int32") + "\n" +
             alias("class", "Int32") + "\n</constructedtypes>\n</module>\n",
         "", "которое является недопустимым. (файл 'models/Main.xml', строка 6)"},
        {"checker, topic in the main file",
         head + "<namespace>Main</namespace>\n<constructedtypes>" +
             structureOf("Tt", checkedMember("id", "Int32")) + "</constructedtypes>\n\n" +
             topic("Tt", "nope") + "\n</module>\n",
         "", "(файл 'models/Main.xml', строка 6)"},
        {"generator, included module", head + include + "<namespace>Main</namespace>\n</module>\n",
         head + "<namespace>Inc</namespace>\n<constructedtypes>\n" + alias("A", "Int32") + "\n" +
             enumeration("E", "Int32", "") + "\n</constructedtypes>\n</module>\n",
         "перечисление Inc::E не содержит элементов (файл 'models/Inc.xml', строка 6)"},
        // The member's own line, not its structure's (line 5).
        {"generator, main file",
         head + "<namespace>Main</namespace>\n<constructedtypes>\n" +
             structureOf("Ss", "\n\n" + checkedMember("next", "Int32")) +
             "\n</constructedtypes>\n</module>\n",
         "",
         "структура Main::Ss: имя поля next совпадает с именем, которое объявляет или "
         "использует сгенерированный код; переименуйте, например в next_ (файл "
         "'models/Main.xml', строка 7)"},
        {"checker, member in the main file",
         head + "<namespace>Main</namespace>\n<constructedtypes>\n" +
             structureOf("Ss",
                         checkedMember("id", "Int32") + "\n" + checkedMember("class", "Int32")) +
             "\n</constructedtypes>\n</module>\n",
         "", "например в class_. (файл 'models/Main.xml', строка 6)"},
        {"a module's namespace", head + include + "<namespace>Main</namespace>\n</module>\n",
         head + "<namespace>dds</namespace>\n<constructedtypes>" + alias("A", "Int32") +
             "</constructedtypes>\n</module>\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runMainAndModule(c.main, c.module);
        EXPECT_EQ(1, r.status);
        const std::string place = c.place.empty() ? "(файл 'models/Inc.xml')" : c.place;
        // The newline is part of the search, so the place has to close the log line.
        EXPECT_NE(std::string::npos, r.log.find(place + "\n")) << place << "\n" << r.log;
    }
}

// A name refused as a member says why and what to write instead, at the member's own line, and
// goes to the standard error: a build that keeps the progress on the standard output quiet still
// shows it. The progress stays on the standard output.
TEST_F(TessgenTest, ARefusedMemberNameSaysWhyAndWhatToChangeOnTheStandardError) {
    // Pairs of a member name and the reason it is refused for: macro, name used by generated code,
    // keyword, reserved name, or no identifier at all. Several rows include the suggested
    // replacement, the name with an underscore appended; for __x and 1note that would not help,
    // and the advice describes a proper name instead.
    const struct {
        const char* name;
        const char* why;
    } rows[] = {
        {"NULL",
         "Имя 'NULL' является именем макроса в заголовках, которые подключает сгенерированный "
         "код; переименуйте, например в NULL_."},
        {"EOF", "Имя 'EOF' является именем макроса"},
        {"errno", "Имя 'errno' является именем макроса"},
        {"memcpy",
         "Имя 'memcpy' совпадает с именем, которое объявляет или использует сгенерированный код; "
         "переименуйте, например в memcpy_."},
        {"class", "Имя 'class' является ключевым словом C++; переименуйте, например в class_."},
        {"__x",
         "Имя '__x' зарезервировано для реализации C++; переименуйте без двух '_' подряд и без "
         "'_' с заглавной буквой в начале."},
        {"1note",
         "Имя '1note' не является идентификатором C++; переименуйте: имя начинается с латинской "
         "буквы или '_' и состоит из латинских букв, цифр и '_'."},
        {"std",
         "имя поля std совпадает с именем, которое объявляет или использует сгенерированный код; "
         "переименуйте, например в std_"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeModel("Main.xml",
                   ("<?xml version='1.0' encoding='UTF-8'?>\n<module>\n"
                    "<namespace>Main</namespace>\n<constructedtypes>\n"
                    "<structure><name>Ss</name>\n" +
                    checkedMember("id", "Int32") + "\n" + checkedMember(row.name, "Int32") +
                    "\n</structure>\n</constructedtypes>\n</module>\n")
                       .c_str());
        // Run through a shell to send the standard error to a file, which leaves only the standard
        // output in program.output. With exec the shell is replaced by tessgen, so the status is
        // the program's own. The quotes keep a path with spaces in one piece.
        const vexatest::ProgramRun program = vexatest::runProgram(
            {"/bin/sh", "-c", std::string("exec '") + TESSGEN_PATH + "' Main.xml out 2>errors"}, {},
            m_dir.path().toStdString());
        QFile file(m_dir.path() + "/errors");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string errors = file.readAll().toStdString();
        EXPECT_EQ(1, program.status);
        EXPECT_NE(std::string::npos, errors.find(row.why)) << errors;
        EXPECT_NE(std::string::npos, errors.find("(файл 'Main.xml', строка 7)\n")) << errors;
        // The program's name has to be the very first text on the standard error, so nothing may
        // be written there before the refusal.
        EXPECT_EQ(0u, errors.find("tessgen: ")) << errors;
        // The refused name must not turn up among the progress lines, and the check below makes
        // sure that the progress was really written and did not just stay silent.
        EXPECT_EQ(std::string::npos, program.output.find(row.name)) << program.output;
        EXPECT_NE(std::string::npos, program.output.find(": Компилируется проект Main"))
            << program.output;
    }
}

// Refusals of the module walk, before any element is read: the file is named as the user would,
// the main file as given and a module with the directory part the main file was given with.
TEST_F(TessgenTest, RefusalsOfTheModuleWalkNameTheFileAsGiven) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("models"));
    const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<module>";
    const std::string includesInc = head +
                                    "<includedModule><includeNamespace>Inc</includeNamespace>"
                                    "<includeFile>Inc.xml</includeFile></includedModule>"
                                    "<namespace>Main</namespace></module>\n";
    struct Case {
        const char* name;
        std::string main;    // models/Main.xml
        // An empty text makes runMainAndModule remove Inc.xml, which produces the case of the
        // missing module.
        std::string module;  // models/Inc.xml, none when empty
        std::string text;
    };
    // The malformed texts simply leave the module element open. In the last case Inc includes
    // Main.xml, the file it was itself included from; the walk has to refuse that loop and name
    // both files with the directory they were given with.
    const Case cases[] = {
        {"malformed main file", head + "<namespace>Main</namespace>", "",
         "Файл 'models/Main.xml' содержит ошибочный XML формат: "},
        // With the file and the line that include it.
        {"missing module", includesInc, "",
         "Файл модуля: 'models/Inc.xml' не может быть открыт для чтения! (файл "
         "'models/Main.xml', строка 2)"},
        {"malformed module", includesInc, head + "<namespace>Inc</namespace>",
         "Файл 'models/Inc.xml' содержит ошибочный XML формат: "},
        {"module including the main file", includesInc,
         head + "<includedModule><includeNamespace>Main</includeNamespace>"
                "<includeFile>Main.xml</includeFile></includedModule>"
                "<namespace>Inc</namespace></module>\n",
         "Вложенный модуль 'models/Inc.xml' содержат ссылку на корневой модуль "
         "'models/Main.xml', что недопустимо."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runMainAndModule(c.main, c.module);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.log.find(c.text)) << c.text << "\n" << r.log;
    }
}

// A module A with a type B beside a module A::B: the namespace and the type would be one name.
TEST_F(TessgenTest, ATypeNamedLikeANestedModuleIsRefused) {
    const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<module>";
    const std::string structureB = structureOf("B", member("aa", "Int32"));
    writeModel("A.xml", (head + "<namespace>A</namespace>\n<constructedtypes>" + structureB +
                         "</constructedtypes></module>\n")
                            .c_str());
    // The module A::B needs only some type of its own. B is fine as a structure name in itself; it
    // is this second module that makes A::B both a type and a namespace.
    writeModel("AB.xml",
               (head + "<namespace>A::B</namespace><constructedtypes>" +
                structureOf("Pt", member("aa", "Int32")) + "</constructedtypes></module>\n")
                   .c_str());
    // Main includes both modules, since the clash can be seen only when they are taken together.
    const std::string main =
        writeModel("Main.xml", (head + "<includedModule><includeNamespace>A</includeNamespace>"
                                       "<includeFile>A.xml</includeFile></includedModule>"
                                       "<includedModule><includeNamespace>A::B</includeNamespace>"
                                       "<includeFile>AB.xml</includeFile></includedModule>"
                                       "<namespace>Main</namespace></module>\n")
                                   .c_str());
    const Outcome r = run({main, "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.log.find("Модуль A, тип A::B: имя B совпадает с именем, которое объявляет или "
                         "использует сгенерированный код; переименуйте, например в B_ (файл '" +
                         m_dir.path().toStdString() + "/A.xml', строка 3)\n"))
        << r.log;
}

// Neither the directory models nor the file exists. The relative path has to appear as typed, not
// turned into an absolute one.
TEST_F(TessgenTest, AMissingModelIsNamedAsGiven) {
    const Outcome r = run({"models/none.xml"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.log.find("Файл 'models/none.xml' не может быть открыт для чтения!"))
        << r.log;
}

}  // namespace
