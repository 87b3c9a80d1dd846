// The compile driver: the run from the model file to the six closed output files.
#include "precompiler/typegen/XML_VEXA_parser.h"

#include "precompiler/frontend/Reader.h"
#include "precompiler/frontend/SourcePlace.h"
#include "precompiler/packgen/BuildePack.h"
#include "precompiler/typegen/BuildStruct.h"
#include "precompiler/typegen/BuildUnion.h"
#include "precompiler/typegen/GeneratorError.h"
#include "precompiler/typegen/NameCheck.h"

#include "Indent.h"
#include "NlxUtils.h"
#include "ZetException.h"

#include <ctime>

namespace NLX {

namespace {

const char* const kLine = "====================================================================";

}  // namespace

// The Reader gets only addresses here. m_modules and m_topics are declared after m_reader, so they
// are not yet constructed when this initializer runs, and the Reader's constructor must not read
// or fill them.
XML_VEXA_parser::XML_VEXA_parser(Logger* logger, char* programPath, VEXA_PACK::pack_type packType,
                                 const std::string& generationTime)
    : m_packType(packType),
      m_reader(new Reader(&m_modules, &m_topics, logger, programPath)),
      m_logger(logger),
      m_generationTime(generationTime) {}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
XML_VEXA_parser::~XML_VEXA_parser() = default;

// The dot is searched for after the directories are cut off, so "a.b/model" gives "model" and
// "dir/My.Model.xml" gives "My.Model". A path ending in a separator, or a file called ".xml",
// gives an empty name, which compile() refuses.
std::string XML_VEXA_parser::getFileName(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

std::string XML_VEXA_parser::getTimeStr() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[80];
    // The result is 21 characters long, well within the buffer. strftime returns the length
    // without the terminating null, and that is the length the string takes.
    const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%y %I:%M:%S UTC", &utc);
    return std::string(text, length);
}

// Resets the process-wide state, makes the generators, then runs compileFiles() under a handler
// that undoes a failed run. The empty-name check comes before all of this, so that refusal changes
// nothing.
void XML_VEXA_parser::compile(const std::string& modelPath, const std::string& resultDir,
                              bool enumCpp11) {
    m_modelName = getFileName(modelPath);
    log(Logger::SEV_UNCONDITIONAL, "Компилируется проект ", m_modelName);
    if (m_modelName.empty()) {
        // It would name hidden files ".h" and an empty guard.
        refuse("Ошибка: пустое имя модели у файла модели \"" + modelPath + "\"");
    }
    // What an earlier compilation in this process left behind must not leak into this one.
    AnyType::m_mapNameAnyTypePtr.clear();
    BuildePack::startRun();
    Indent::m_uiIndent = 0;

    m_enumCpp11 = enumCpp11;
    log(Logger::SEV_DEBUG, "Создаем классы для генерации структур и объединений");
    // The generators keep pointers to this object's buffers, so these must outlive them.
    m_buildStruct.reset(new BuildStruct(&m_forwardDeclarations, &m_classBodies, &m_definitions,
                                        &m_templates, m_logger));
    m_buildUnion.reset(new BuildUnion(
        m_texts.getStr(Msg::res::T4, 0, -1), m_texts.getStr(Msg::res::T2, 0, -1), &m_texts,
        &m_unionForwardDeclarations, &m_classBodies, &m_definitions, m_logger));

    m_modelPath = modelPath;
    m_output.discard();
    // Catches everything, not just ZetException, so running out of memory also triggers the
    // cleanup.
    try {
        compileFiles(modelPath, resultDir);
    } catch (...) {
        // A refused run leaves no half-written file behind, nor a directory it made.
        for (std::ofstream* stream : {&m_typesHeader, &m_typesSource, &m_dcpsMain, &m_dcpsHeader,
                                      &m_packHeader, &m_packSource}) {
            // The streams are closed before their files are discarded, so no buffered text is left
            // to be written afterwards. Closing a stream that was never opened only sets its
            // failbit, so it does not matter how far openFiles() got.
            stream->close();
        }
        m_output.discard();
        // Rethrows the original exception, with the source place that compileModule() may have
        // added to its text.
        throw;
    }
    // Reached only after closeFiles() has committed, so the summary is never logged for a refused
    // run.
    logSummary();
}

// The model is read and checked before openFiles(), so an unreadable or empty model is refused
// before any output directory is made.
void XML_VEXA_parser::compileFiles(const std::string& modelPath, const std::string& resultDir) {
    log(Logger::SEV_INFORMATION, "Считываем и разбираем xml-файл объектной модели: ", modelPath);
    m_reader->readXMLFile(modelPath);
    // The m_modules.front() call further down relies on this check.
    if (m_modules.empty()) {
        refuse("Ошибка: в модели " + modelPath + " нет ни одного модуля");
    }

    // Both sets are filled from all modules before the first one is compiled, so work on an early
    // module already sees the names of later ones.
    m_namespaceHeads.clear();
    m_namespaces.clear();
    for (const DDS_Types& module : m_modules) {
        const std::string& name = module.m_moduleName;
        m_namespaceHeads.insert(name.substr(0, name.find("::")));
        // For "A::B::C" the loop inserts "A" and then "A::B", and the insert after it adds the
        // full name. A name without "::" skips the loop and enters both sets whole.
        for (std::size_t end = name.find("::"); end != std::string::npos;
             end = name.find("::", end + 2)) {
            m_namespaces.insert(name.substr(0, end));
        }
        m_namespaces.insert(name);
    }

    m_resultDir = resultDir;
    log(Logger::SEV_DEBUG, "Путь к результатам компилирования: ", resultDir);
    log(Logger::SEV_INFORMATION, "Формируем множества и карты базовых типов данных");
    log(Logger::SEV_INFORMATION,
        "Создаем все необходимые файлы и генерируем заголовки этих файлов");
    // Must come before the three head writers, which need the streams open.
    openFiles(m_modelName);
    CreateHeaderProjectTypes(m_modelName);
    CreateHeaderProjectDCPS(m_modelName);
    CreateHeaderProjectPack(m_modelName);
    // Only the first record's primitives are registered; every module resolves to them.
    m_order.getBasePrimitiveTypes(m_modules.front().m_primitiveTypes, AnyType::m_mapNameAnyTypePtr);

    // m_order and the name map are not cleared between modules, so a later module can resolve
    // types of an earlier one.
    for (unsigned i = 0; i < m_modules.size(); ++i) {
        compileModule(i);
    }

    closeFiles(m_modelName);
}

void XML_VEXA_parser::compileModule(unsigned i) {
    m_typeInWork = nullptr;
    int elementLine = 0;
    try {
        try {
            compileModuleTypes(i);
        } catch (const ElementRefusal& refusal) {
            elementLine = refusal.line();
            throw;
        }
    } catch (const ZetException& error) {
        const std::string& file =
            m_typeInWork != nullptr ? m_typeInWork->m_sourceFile : m_modules[i].m_sourceFile;
        int line = m_typeInWork != nullptr ? m_typeInWork->m_sourceLine : 0;
        if (elementLine > 0) {
            line = elementLine;
        }
        throw ZetException(std::string(error.what()) + sourcePlace(file, line));
    }
}

// The steps depend on each other: registration fills the type set, the topic marks and set() work
// on that set, sorting needs completed types, pairing needs the finished order, and only then is
// text generated.
void XML_VEXA_parser::compileModuleTypes(unsigned i) {
    DDS_Types& module = m_modules[i];
    m_firstAlias = m_firstBitSet = m_firstContainer = m_firstString = true;
    m_buildStruct->m_firstStructure = true;
    m_buildUnion->m_firstUnion = true;
    // Each module's generator writes to the same two pack streams, so the pack code of the modules
    // follows in module order.
    m_buildPack.reset(new BuildePack{&m_packHeader,
                                     &m_packSource,
                                     module.m_moduleName,
                                     false,
                                     VEXA_PACK::CDR_LE,
                                     &m_templates,
                                     {{VEXA_PACK::CDR_LE, ""}, {VEXA_PACK::CDR_BE, "CH"}},
                                     {VEXA_PACK::CDR_LE, VEXA_PACK::CDR_BE},
                                     m_logger});
    m_currentModule = module.m_moduleName;
    log(Logger::SEV_INFORMATION, kLine);
    log(Logger::SEV_INFORMATION, "*                 Модуль ", m_currentModule);
    log(Logger::SEV_INFORMATION, kLine);
    // An empty string means the name is usable; otherwise the returned text completes the
    // refusal's sentence. The check runs before any type of this module is registered.
    const std::string namespaceProblem = namespaceFault(m_currentModule);
    if (!namespaceProblem.empty()) {
        refuse("Модуль " + m_currentModule + ": имя пространства имен " + namespaceProblem);
    }

    log(Logger::SEV_INFORMATION, "Формируем множества и карты всех типов (ConstructedTypes)");
    m_order.getConstructedTypes(m_currentModule, module.m_constructedTypes,
                                AnyType::m_mapNameAnyTypePtr);
    log(Logger::SEV_INFORMATION, "Заполняем поля типов топиков описанием ключей");
    setTopicKeyDescriptions(i);
    log(Logger::SEV_INFORMATION,
        "Устанавливаем характеристики необходимые для генерации всем объектам-описаний типов "
        "данных");
    // The set also holds the types of earlier modules, so set() runs on those again for each later
    // module and must tolerate being repeated.
    for (AnyType* type : m_order.types()) {
        m_typeInWork = type;
        type->set();
    }
    // From here on, a refusal in sorting or pairing is charged to the module instead of the last
    // type completed.
    m_typeInWork = nullptr;
    log(Logger::SEV_INFORMATION,
        "Сортируем все объекты-описаний типов данных в порядке, соответствующем С++");
    m_order.sort();
    log(Logger::SEV_INFORMATION, "Заполняем множества эквивалентных типов");
    m_order.setSameTypes();

    // Must follow setTopicKeyDescriptions(), which sets m_isTopic. A topic Foo reserves
    // FooDataReader, FooDataWriter, FooTypeSupportFactory and FooTypeSupport. The module test is
    // needed because types() still holds earlier modules' types.
    m_topicNames.clear();
    for (const AnyType* type : m_order.types()) {
        if (type->m_Kind == STRUCTURE_TYPE && type->m_moduleName == m_currentModule &&
            static_cast<const Structure*>(type)->m_isTopic) {
            for (const char* suffix :
                 {"DataReader", "DataWriter", "TypeSupportFactory", "TypeSupport"}) {
                m_topicNames.insert(type->m_shortName + suffix);
            }
        }
    }

    log(Logger::SEV_INFORMATION, "Генерируем тела файлов проекта");
    CreateNamespceForModuleTypes(m_currentModule);
    CreateModuleDCPS(m_currentModule);
    CreateModuleNamespceDCPS_Pack(m_currentModule);

    log(Logger::SEV_INFORMATION, "Генерируем все необходимые типы данных и методы");
    bool enumerationsDeclared = false;
    // Indexed: the order does not grow during the walk, but a reference into it would be
    // the only thing keeping that true.
    const std::vector<AnyType*>& order = m_order.order();
    for (std::size_t k = 0; k < order.size(); ++k) {
        AnyType* type = order[k];
        // The first enumeration met only triggers the step: createEnumDeclarations() gets this
        // module's types, not the one found. The order also contains earlier modules' types, so
        // while B is compiled the trigger may be an enumeration of A. Any further enumeration goes
        // to createALLDeclarations() like other types.
        if (!enumerationsDeclared && type->m_Kind == ENUMERATION_TYPE) {
            enumerationsDeclared = true;
            log(Logger::SEV_DEBUG_2, "Генерируем описания нумератора ", type->m_qualifiedName);
            createEnumDeclarations(module.m_constructedTypes);
            continue;
        }
        m_typeInWork = type;
        createALLDeclarations(type);
    }
    m_typeInWork = nullptr;

    // The list order is the order of declaration in model.h. C++ needs a name declared before its
    // use, so moving a buffer forward can break the generated header.
    for (std::ostringstream* buffer :
         {&m_primitiveAliases, &m_forwardDeclarations, &m_unionForwardDeclarations, &m_enumerations,
          &m_strings, &m_containers, &m_classBodies}) {
        m_typesHeader << Indent::shiftIndent(buffer->str(), 1) << "\n" << std::flush;
    }
    m_typesSource << Indent::shiftIndent(m_definitions.str(), 1) << "\n" << std::flush;
    closeNamespase(m_currentModule);
}

// m_topics and m_modules run in parallel, so one index serves both. Structures are matched by
// address, not by name, so the record must point at the very objects that were registered.
void XML_VEXA_parser::setTopicKeyDescriptions(unsigned moduleIndex) {
    TopicDataTypes& record = m_topics[moduleIndex];
    std::size_t found = 0;
    for (AnyType* type : m_order.types()) {
        if (type->m_Kind != STRUCTURE_TYPE) {
            continue;
        }
        auto* structure = static_cast<Structure*>(type);
        const auto keys = record.m_keys.find(structure);
        if (keys == record.m_keys.end()) {
            continue;
        }
        structure->m_isTopic = true;
        structure->m_keyPaths = keys->second;
        for (std::string& path : structure->m_keyPaths) {
            // Removes one trailing comma: "id,x," becomes "id,x" and "id" stays as it is. The
            // empty test comes first because back() on an empty string is undefined.
            if (!path.empty() && path.back() == ',') {
                path.pop_back();
            }
        }
        ++found;
    }
    // Each structure is counted once and the map's keys are unique, so the counts agree only if
    // every topic type was found in the type set.
    if (found != record.m_keys.size()) {
        const std::string message =
            "Не все типы топиков есть среди типов данных в модуле " + record.m_moduleName;
        refuse(message);
    }
}

// For result directory "out" and model "Robot" the files go under out/Robot_DDS/include and
// out/Robot_DDS/src. The directories are made first because opening a stream does not create them.
void XML_VEXA_parser::openFiles(const std::string& model) {
    const std::string base = m_resultDir + "/" + model + "_DDS";
    m_includeDir = base + "/include";
    m_sourceDir = base + "/src";
    m_output.createDirectories(m_includeDir);
    m_output.createDirectories(m_sourceDir);
    log(Logger::SEV_INFORMATION, "Создали два каталога:\n", m_includeDir, "\n", m_sourceDir);
    m_fileSetName = model;

    // Opening goes through m_output, which makes the file part of the staged set; a stream opened
    // directly would escape both commit and discard.
    auto open = [this](std::ofstream& stream, const std::string& path) {
        m_output.open(stream, path);
    };
    m_typesFiles.h = m_includeDir + "/" + model + ".h";
    m_typesFiles.cpp = m_sourceDir + "/" + model + ".cpp";
    open(m_typesHeader, m_typesFiles.h);
    open(m_typesSource, m_typesFiles.cpp);
    log(Logger::SEV_INFORMATION, "Создали и открыли два файла проекта:\n", m_typesFiles.h, "\n",
        m_typesFiles.cpp);
    m_dcpsFiles.hpp = m_includeDir + "/" + model + "_DCPS.hpp";
    m_dcpsFiles.h = m_includeDir + "/" + model + "_DCPS.h";
    open(m_dcpsMain, m_dcpsFiles.hpp);
    open(m_dcpsHeader, m_dcpsFiles.h);
    log(Logger::SEV_INFORMATION, "Создали и открыли два файла проекта:\n", m_dcpsFiles.h, "\n",
        m_dcpsFiles.hpp);
    m_packFiles.h = m_includeDir + "/" + model + "_DCPS_Pack.h";
    m_packFiles.cpp = m_sourceDir + "/" + model + "_DCPS_Pack.cpp";
    open(m_packHeader, m_packFiles.h);
    open(m_packSource, m_packFiles.cpp);
    log(Logger::SEV_INFORMATION, "Создали и открыли два файла проекта:\n", m_packFiles.h, "\n",
        m_packFiles.cpp);
}

void XML_VEXA_parser::closeFiles(const std::string& model) {
    // A file that could not be written to the end (a full disk) must not pass for generated.
    auto close = [](std::ofstream& stream, const std::string& path) {
        stream.close();
        // Closing flushes what is still buffered, so the test has to come after it. The failure
        // bits persist, so an earlier failed write shows up here as well.
        if (stream.fail()) {
            throw ZetException("Не смог записать файл: " + path);
        }
    };
    // Placed after the last module's types, so a source that includes model.h meets those types
    // before the contents of the pack header.
    m_typesHeader << "#include \"" << model << "_DCPS_Pack.h\"\n" << std::flush;
    m_typesHeader << "#endif\n" << std::flush;
    close(m_typesHeader, m_typesFiles.h);
    close(m_typesSource, m_typesFiles.cpp);
    m_dcpsMain << "#endif\n" << std::flush;
    close(m_dcpsMain, m_dcpsFiles.hpp);
    m_dcpsHeader << "#endif\n" << std::flush;
    close(m_dcpsHeader, m_dcpsFiles.h);
    m_packHeader << "#endif\n" << std::flush;
    close(m_packHeader, m_packFiles.h);
    close(m_packSource, m_packFiles.cpp);
    // Runs only after all six streams have closed without failure; a throw above skips it and
    // compile() discards the staged files.
    m_output.commit();
}

// Logs the final paths stored by openFiles(), not the temporary names used during the run.
void XML_VEXA_parser::logSummary() {
    const Logger::NLX_LOGGER_SEVERITY s = Logger::SEV_UNCONDITIONAL;
    log(s, "Для объектной модели: ", m_fileSetName);
    log(s, "Сгенерированы следующие файлы: ");
    log(s, m_dcpsFiles.hpp, "  - главный подключаемый файл для пользовательских типов");
    log(s, m_typesFiles.h, " - описание пользовательских типов данных");
    log(s, m_typesFiles.cpp, " -  определения методов пользовательских типов данных");
    log(s, m_dcpsFiles.h, "  - реализация всех стандартных методов DDS для топиков");
    log(s, m_packFiles.h,
        "  - описание функций и методов распаковки и упаковки данных пользователя");
    log(s, m_packFiles.cpp,
        "  - определения функций и методов распаковки и упаковки данных пользователя");
}

}  // namespace NLX
