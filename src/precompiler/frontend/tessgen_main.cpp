// tessgen: compiles one XML model into C++ types and CDR code.
//   tessgen model-file [result-directory [enumerator-style]]
//   tessgen --help | -h | --version

#include "precompiler/typegen/XML_VEXA_parser.h"

#include "ZetException.h"
#include "NlxUtils.h"
#include "common/nlx/Logger.h"

#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef TESSGEN_VERSION
#define TESSGEN_VERSION "0"
#endif

namespace {

using Severity = NLX::Logger::NLX_LOGGER_SEVERITY;

const char* const DEFAULT_RESULT_DIRECTORY = "./rezult";
const char* const LOG_NAME = "DDS_parser";

constexpr int STATUS_DONE = 0;
constexpr int STATUS_FAILED = 1;  // a build script must see a failed compilation
constexpr int STATUS_USAGE = -1;

// Russian texts need a UTF-8 locale; without ru_RU the run goes on in C.UTF-8. The fallback is
// set before the warning: the wide console takes its conversion from the locale of its first
// output.
void prepareLocale() {
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, "C.UTF-8");
        std::wcout << L"setlocale failed for ru_RU.UTF-8" << std::endl;
        std::wcout << L"Output to the screen could be wrong" << std::endl;
    }
    std::setlocale(LC_NUMERIC, "C");
}

// The lines that describe the arguments, shared by the refusal and by --help.
std::vector<std::string> argumentLines() {
    return {"1-ый (обязательный)    - путь к xml-файлу объектной модели",
            std::string("2-ой (не обязательный) - путь к каталогу результатов (по умолчанию ") +
                DEFAULT_RESULT_DIRECTORY + ")",
            "3-ий (не обязательный) - способ представления нумераторов:",
            "\t0 - представление C++11 (класс перечислений) - по умолчанию",
            "\t1 - представление спецификации DDS"};
}

// A refusal goes to the standard error, so that a build script that keeps the progress on the
// standard output quiet still shows why the model was refused; the log file gets it as always.
void logError(NLX::Logger& logger, const std::string& text, Severity severity) {
    const bool console = logger.getIfConsoleOutputOn();
    if (console) {
        logger.OffDebugConsole();
    }
    logger.log(text, severity);
    if (console) {
        logger.OnDebugConsole();
        std::wcout.flush();
        std::wcerr << L"tessgen: " << NLX::widen(text) << std::endl;
    }
}

void logUsage(NLX::Logger& logger) {
    const Severity special = NLX::Logger::SEV_SPECIAL;
    logError(logger,
             "Неправильно заданы параметры прекомпилятора. Параметров может быть от 1-го до 3-х",
             special);
    for (const std::string& line : argumentLines()) {
        logError(logger, line, special);
    }
    logError(logger, "Справка: tessgen --help", special);
}

// What the command line asks for before any model is looked at.
enum class Request { COMPILE, HELP, VERSION, WRONG };

// A leading '-' marks an option; "-" alone and everything after "--" are arguments. Options
// are only --help, -h and --version, each alone on the line.
Request readRequest(int argc, char** argv, std::vector<std::string>* arguments,
                    std::string* unknown) {
    bool optionsEnd = false;
    Request request = Request::COMPILE;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            arguments->push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--help" || argument == "-h") {
            request = Request::HELP;
        } else if (argument == "--version") {
            request = Request::VERSION;
        } else if (unknown->empty()) {
            *unknown = argument;
        }
    }
    if (!unknown->empty() || (request != Request::COMPILE && argc != 2)) {
        return Request::WRONG;
    }
    if (request == Request::COMPILE && (arguments->empty() || arguments->size() > 3)) {
        return Request::WRONG;
    }
    return request;
}

// --help and --version answer on the standard output alone: no log file is made for them.
void printHelp() {
    std::wcout << L"Использование: tessgen файл-модели [каталог-результатов "
                  L"[способ-представления-нумераторов]]"
               << std::endl;
    std::wcout << L"               tessgen --help | -h | --version" << std::endl;
    for (const std::string& line : argumentLines()) {
        std::wcout << NLX::widen(line) << std::endl;
    }
    std::wcout << L"-h, --help - вывести эту справку и выйти" << std::endl;
    std::wcout << L"--version  - вывести версию прекомпилятора и выйти" << std::endl;
}

int compileModel(NLX::Logger& logger, const std::vector<std::string>& arguments, char* program) {
    const std::string modelPath = arguments[0];
    std::string resultDirectory = DEFAULT_RESULT_DIRECTORY;
    if (arguments.size() >= 2) {
        resultDirectory = arguments[1];
    }
    if (arguments.size() == 3) {
        // The style is accepted for compatibility only: enumerations are always scoped.
        (void)std::strtol(arguments[2].c_str(), nullptr, 10);
    }

    logger.log("Файл объектной модели: ", modelPath, NLX::Logger::SEV_UNCONDITIONAL);
    logger.log("Путь к каталогу с сгенерированными файлами: ", resultDirectory,
               NLX::Logger::SEV_UNCONDITIONAL);
    logger.log("Генерируются нумераторы в представлении C++11 (класс перечислений)",
               NLX::Logger::SEV_SPECIAL);
    logger.log("Имя файла журнала: ", std::string(LOG_NAME), ".log",
               NLX::Logger::SEV_UNCONDITIONAL);

    std::unique_ptr<NLX::XML_VEXA_parser> parser(new NLX::XML_VEXA_parser(&logger, program, 1));
    logger.log("Создали  и запустили VEXA_parser", NLX::Logger::SEV_SPECIAL);
    parser->compile(modelPath, resultDirectory, true);
    logger.log("Компилирование закончено", NLX::Logger::SEV_UNCONDITIONAL);
    return STATUS_DONE;
}

int run(NLX::Logger& logger, Request request, const std::vector<std::string>& arguments,
        const std::string& unknown, char* program) {
    logger.setLogLevel(NLX::Logger::SEV_DEBUG_2);
    logger.setColor(0, 0, 0, false);
    logger.log("Запущен прекомпилятор VEXA", NLX::Logger::SEV_UNCONDITIONAL);

    if (request == Request::WRONG) {
        if (!unknown.empty()) {
            logError(logger, "Неизвестный параметр прекомпилятора: '" + unknown + "'",
                     NLX::Logger::SEV_SPECIAL);
        }
        logUsage(logger);
        return STATUS_USAGE;
    }
    logger.setLogLevel(NLX::Logger::SEV_ERROR);

    try {
        return compileModel(logger, arguments, program);
    } catch (const NLX::ZetException& error) {
        logError(logger, error.what(), NLX::Logger::SEV_ERROR);
    } catch (const std::exception& error) {
        logError(logger, std::string("Ошибка: непредвиденное исключение: ") + error.what(),
                 NLX::Logger::SEV_ERROR);
    } catch (...) {
        logError(logger, "Ошибка: непредвиденное исключение неизвестного типа",
                 NLX::Logger::SEV_ERROR);
    }
    return STATUS_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    prepareLocale();

    std::vector<std::string> arguments;
    std::string unknown;
    const Request request = readRequest(argc, argv, &arguments, &unknown);
    if (request == Request::HELP) {
        printHelp();
        return STATUS_DONE;
    }
    if (request == Request::VERSION) {
        std::wcout << L"tessgen " << TESSGEN_VERSION << std::endl;
        return STATUS_DONE;
    }

    std::unique_ptr<NLX::Logger> logger;
    try {
        logger.reset(new NLX::Logger(std::wstring(L"DDS_parser"), true, std::wstring()));
        return run(*logger, request, arguments, unknown, argv[0]);
    } catch (const std::exception& error) {
        // Only the logger itself can fail here; the console is what is left.
        std::wcerr << L"tessgen: " << NLX::widen(error.what()) << std::endl;
    } catch (...) {
        std::wcerr << L"tessgen: unexpected failure" << std::endl;
    }
    return STATUS_FAILED;
}
