#include "common/conf/ConfigurationSource.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/conf/ConfigurationManager.h"
#include "common/res/ResourceManager.h"
#include "common/TextFiles.h"

using vexaconf::ConfigurationManager;
using Set = ConfigurationManager::CONFIGURATION_SET;

namespace {

constexpr unsigned kFrom = 9611;     // "Конфигурация %s: %s"
constexpr unsigned kShadows = 9612;  // "Файл %s вместо %s"

using vexatest::readFile;

// The readable log's lines that hold `text`.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(log);
    for (std::string line; std::getline(s, line);) {
        if (line.find(text) != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

struct Case {
    const char* name;
    Set set;
    const char* file;  // null: no file anywhere
    // Each must be in one warning line of the readable log.
    std::vector<std::string> warned;
    // None may be in the log.
    std::vector<std::string> absent;
};

}  // namespace

// What a user learns from the log about a configuration file: a value refused names the file,
// the parameter, the value and what the parameter keeps, one warning per value; a file found
// nowhere is a warning too. VEXA_HOME and the logger are the process's: each case runs in a
// new process of this binary (the threadsafe death-test style), where nothing made them yet.
TEST(ConfigurationSource, RefusedValuesAndMissingFilesAreWarned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"bad address in a complete file",
         Set::SET_RTPS,
         "BUSINESS.DEFAULT_UNICAST_IP = 999.1.2.3\nBUSINESS.HEARTBEAT_RESPONSE_DELAY = 0\n",
         {"rtps.cfg: строка 1: значение BUSINESS.DEFAULT_UNICAST_IP = 999.1.2.3 не принято",
          "параметр сохраняет 127.0.0.1"},
         {"HEARTBEAT_RESPONSE_DELAY"}},
        {"words and numbers",
         Set::SET_DCPS,
         "DCPS.COLLECT_GARBAGE_PERIOD = banana\nDCPS.MAX_SAMPLES_PER_DW_LIMIT = -5\n"
         "DCPS.READABLE_LOG_LEVEL = LOUD\n",
         {"DCPS.COLLECT_GARBAGE_PERIOD = banana не принято (допустимо: 0 - 3600), параметр "
          "сохраняет 300",
          "DCPS.MAX_SAMPLES_PER_DW_LIMIT = -5 не принято (допустимо: 1 - 10000), параметр "
          "сохраняет 1024",
          "DCPS.READABLE_LOG_LEVEL = LOUD не принято"},
         {}},
        {"no trellis.cfg anywhere",
         Set::SET_TRELLIS,
         nullptr,
         {"trellis.cfg: файл не найден", "multicast уходит через все сетевые интерфейсы"},
         {}},
        {"no ds.cfg anywhere", Set::SET_DS, nullptr, {"ds.cfg: файл не найден"}, {"multicast"}},
        {"a good file",
         Set::SET_RTPS,
         "# comment\n\nBUSINESS.HEARTBEAT_PERIOD = 1000\nDSVC.SERVER_IP =\n",
         {},
         {"не принято", "строка"}},
        {"a name no parameter has",
         Set::SET_DCPS,
         "DCPS.READABLE_LOG_FILES_NUMBER = 3\n\nDCPS.NO_SUCH_PARAMETER = 5\n",
         {"dcps.cfg: строка 3: параметра DCPS.NO_SUCH_PARAMETER нет в dcps.cfg, строка пропущена; "
          "параметры этого файла: DCPS.READABLE_LOG_LEVEL, "},
         {"строка 1"}},
        {"a misspelt name",
         Set::SET_DS,
         "# limits\nDS.MAX_SAMPLES_PER_DR_LIM = 5\n",
         {"ds.cfg: строка 2: параметра DS.MAX_SAMPLES_PER_DR_LIM нет в ds.cfg, строка пропущена; "
          "возможно, имелся в виду DS.MAX_SAMPLES_PER_DR_LIMIT"},
         {}},
        {"another file's parameter, a comment that is none, a line that is no assignment",
         Set::SET_DCPS,
         "BUSINESS.HEARTBEAT_PERIOD = 700\n  # DCPS.BINARY_LOG_LEVEL = ОТЛАДКА\r\n"
         "DCPS.COLLECT_GARBAGE_PERIOD 60\r\n= 7\nVEXA_HOME = /opt\n",
         {"строка 1: параметр BUSINESS.HEARTBEAT_PERIOD задаётся в rtps.cfg, а не в dcps.cfg",
          "строка 2: \"#DCPS.BINARY_LOG_LEVEL\" - не комментарий: комментарий начинается с # в "
          "первой позиции строки",
          "строка 3: \"DCPS.COLLECT_GARBAGE_PERIOD 60\" - не присваивание: ожидается строка ИМЯ "
          "= значение",
          "строка 4: \"=7\" - не присваивание",
          "строка 5: VEXA_HOME задаётся переменной окружения, а не файлом"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&c] {
            char dir[] = "/tmp/vexa-confsource.XXXXXX";
            CHILD_CHECK(mkdtemp(dir) != nullptr && chdir(dir) == 0);
            CHILD_CHECK(mkdir("home", 0700) == 0);
            CHILD_CHECK(setenv("VEXA_HOME", (std::string(dir) + "/home").c_str(), 1) == 0);
            std::ofstream("texts.res") << "9611=Конфигурация %s: %s\n%s|%s\n"
                                          "9612=Файл %s вместо %s\n%s|%s\n";
            CHILD_CHECK(vexares::ResourceManager::getInstance().initialise("texts.res") == 0);
            ConfigurationManager config(c.set);
            if (c.file != nullptr) {
                std::ofstream(config.getFileName()) << c.file;
            }
            config.read();
            vexaconf::logConfigurationSource(config, "Test", kFrom, kShadows);
            const std::string log = readFile("vexa00.log");
            for (const std::string& text : c.warned) {
                const auto lines = linesWith(log, text);
                if (lines.size() != 1 || lines[0].find("ПРЕДУПРЕЖДЕНИЕ") == std::string::npos) {
                    std::fprintf(stderr, "no warning with \"%s\" in:\n%s\n", text.c_str(),
                                 log.c_str());
                    return 2;
                }
            }
            for (const std::string& text : c.absent) {
                if (log.find(text) != std::string::npos) {
                    std::fprintf(stderr, "\"%s\" in:\n%s\n", text.c_str(), log.c_str());
                    return 3;
                }
            }
            return vexatest::CHILD_PASS;
        };
        EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(vexatest::CHILD_PASS), "");
    }
}

// A value out of its range leaves the program running on another one (a writer limited to 1 024
// instances where the file asked for 100 000): it reaches standard error, where a user starting
// the program looks, not only the log file. Once a process, however often the file is read (each
// participant reads it); lines that set nothing and values taken stay off it.
TEST(ConfigurationSource, RefusedValuesReachStandardErrorOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        char dir[] = "/tmp/vexa-confstderr.XXXXXX";
        CHILD_CHECK(mkdtemp(dir) != nullptr && chdir(dir) == 0);
        CHILD_CHECK(mkdir("home", 0700) == 0);
        CHILD_CHECK(setenv("VEXA_HOME", (std::string(dir) + "/home").c_str(), 1) == 0);
        std::ofstream("texts.res") << "9611=Конфигурация %s: %s\n%s|%s\n"
                                      "9612=Файл %s вместо %s\n%s|%s\n";
        CHILD_CHECK(vexares::ResourceManager::getInstance().initialise("texts.res") == 0);
        std::ofstream("dcps.cfg") << "DCPS.MAX_SAMPLES_PER_DR_LIMIT = 5000\n"
                                     "DCPS.NO_SUCH_PARAMETER = 5\n"
                                     "DCPS.MAX_SAMPLES_PER_DW_LIMIT = 100000\n";
        std::ofstream("rtps.cfg") << "BUSINESS.HEARTBEAT_PERIOD = 0\n";
        CHILD_CHECK(std::freopen("stderr.txt", "w", stderr) != nullptr);
        for (int participant = 0; participant < 2; ++participant) {
            for (Set set : {Set::SET_DCPS, Set::SET_RTPS}) {
                ConfigurationManager config(set);
                config.read();
                vexaconf::logConfigurationSource(config, "Test", kFrom, kShadows);
            }
        }
        std::fflush(stderr);
        const std::string err = readFile("stderr.txt");
        const std::vector<std::string> once = {
            "dcps.cfg: строка 3: значение DCPS.MAX_SAMPLES_PER_DW_LIMIT = 100000 не принято "
            "(допустимо: 1 - 10000), параметр сохраняет 1024",
            "rtps.cfg: строка 1: значение BUSINESS.HEARTBEAT_PERIOD = 0 не принято",
        };
        for (const std::string& text : once) {
            if (linesWith(err, text).size() != 1) {
                return 2;
            }
        }
        if (linesWith(err, "vexa: ").size() != once.size()) {
            return 3;  // the unknown name and the value taken are the log's alone
        }
        return vexatest::CHILD_PASS;
    };
    EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(vexatest::CHILD_PASS), "");
}
