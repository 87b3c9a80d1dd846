/*
 * Turns the outcome of a configuration read into Russian log records. logConfigurationSource
 * either warns that the built-in values apply and stops, or logs the path found and then goes
 * through the remarks the manager gathered, one record each. remarkText words a remark by its kind
 * and hands unknown names to unknownNameText, which looks for the right file or a close spelling.
 * Refused values also pass through reportRefusedOnce, whose static set is shared by all callers in
 * the process.
 */
#include "common/conf/ConfigurationSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/conf/ConfigurationManager.h"
#include "common/conf/ParameterDefinitions.h"
#include "common/log/Logger.h"

namespace vexaconf {

namespace {

// What a file not found means beyond the built-in values, for the files where it matters.
const char* missingFileNote(const ConfigurationManager& config) {
    if (config.getType() == ConfigurationManager::SET_TRELLIS) {
        return "; TRANSPORT.MULTICAST_INTERFACE = 0.0.0.0: multicast уходит через все сетевые "
               "интерфейсы";
    }
    // Empty rather than null, so the caller can append the result without a test.
    return "";
}

// The name of parameter `code` from its definition row.
std::string parameterName(unsigned code) {
    const char* row = parameterDefinitionRow(code);
    // Copies up to the first ';', so "DSVC.SERVER_PORT;..." gives "DSVC.SERVER_PORT". A code
    // without a row gives an empty name.
    return row != nullptr ? std::string(row, std::strcspn(row, ";")) : std::string();
}

// Edits that turn one text into the other (insert, delete or replace one character).
size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: after pass i, row[j] is the distance from the first
    // i characters of a to the first j of b. Characters are bytes here, so one Cyrillic letter in
    // UTF-8 can count as two edits.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three candidates are a deletion, an insertion, and a replacement that is free
            // when the characters match. For "AB" against "B" the row goes from 0 1 to 1 1 to 2 1,
            // so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A name that is no parameter of the file: where it belongs, or what the file takes.
std::string unknownNameText(const ConfigurationManager& config, const std::string& name) {
    if (name == "VEXA_HOME") {
        return "VEXA_HOME задаётся переменной окружения, а не файлом; строка пропущена";
    }
    if (name[0] == '#') {
        return "\"" + name +
               "\" - не комментарий: комментарий начинается с # в первой позиции строки; "
               "строка пропущена";
    }
    // Stepping through the sets by number relies on their enumerators being consecutive. The other
    // manager is never read from disk; it only resolves the name and supplies its file name.
    for (unsigned set = ConfigurationManager::SET_TRELLIS; set <= ConfigurationManager::SET_DS;
         ++set) {
        const ConfigurationManager other(static_cast<ConfigurationManager::CONFIGURATION_SET>(set));
        if (set != config.getType() &&
            other.getParameterCodeByName(name.c_str()) != ConfigurationManager::PARAMETER_UNKNOWN) {
            return "параметр " + name + " задаётся в " + other.getFileName() + ", а не в " +
                   config.getFileName() + "; строка пропущена";
        }
    }
    std::string names;
    std::string closest;
    // The comparison with best is strict, so a name 4 edits away is still suggested and one 5 away
    // is not. On a tie the lower code wins.
    size_t best = 5;  // more edits than this is no slip of the pen
    for (unsigned code = 1; code <= 40; ++code) {
        const std::string candidate = parameterName(code);
        // A code whose name this manager does not resolve back to the same code belongs to another
        // file and is left out of both the list and the suggestion.
        if (config.getParameterCodeByName(candidate.c_str()) !=
            static_cast<ConfigurationManager::CONFIGURATION_PARAMETERS>(code)) {
            continue;
        }
        names += (names.empty() ? "" : ", ") + candidate;
        const size_t distance = editDistance(name, candidate);
        if (distance < best) {
            best = distance;
            closest = candidate;
        }
    }
    std::string text =
        "параметра " + name + " нет в " + config.getFileName() + ", строка пропущена; ";
    // A close match replaces the full list of names, which is given only when nothing is near.
    if (!closest.empty()) {
        return text + "возможно, имелся в виду " + closest;
    }
    return text + "параметры этого файла: " + names;
}

std::string remarkText(const ConfigurationManager& config,
                       const ConfigurationManager::LineRemark& remark) {
    switch (remark.kind) {
        case ConfigurationManager::LineRemark::NOT_ASSIGNMENT:
            return "\"" + remark.value +
                   "\" - не присваивание: ожидается строка ИМЯ = значение или комментарий с # в "
                   "первой позиции; строка пропущена";
        case ConfigurationManager::LineRemark::UNKNOWN_NAME:
            return unknownNameText(config, remark.name);
        case ConfigurationManager::LineRemark::REFUSED_VALUE:
            break;
    }
    const ConfigurationParameter* p =
        config.getParameter(config.getParameterCodeByName(remark.name.c_str()));
    char kept[ConfigurationManager::PATH_SIZE];
    // The buffer is not initialised, so it must be terminated by hand when there is no parameter
    // or its value cannot be written as text.
    if (p == nullptr || p->getValueAsString(kept, sizeof kept) == 0) {
        kept[0] = '\0';
    }
    // The parameter still holds its earlier value, so that is the one in force. With no earlier
    // line setting it, DSVC.SERVER_PORT = 80 is outside 1024 - 65535 and the message ends with the
    // default 7399.
    return "значение " + remark.name + " = " + remark.value +
           " не принято (допустимо: " + (p ? p->getRange() : "?") + "), параметр сохраняет " + kept;
}

// A refused value leaves the program running on another one, which a log file alone hides: it
// goes to standard error too, once a process however many participants read the file.
void reportRefusedOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        // The lock covers only the set; the text is printed after it is released, so a slow
        // terminal does not hold up other threads.
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(text).second) {
            return;
        }
    }
    std::fprintf(stderr, "vexa: %s\n", text.c_str());
}

}  // namespace

void logConfigurationSource(const ConfigurationManager& config, const char* module, unsigned fromId,
                            unsigned shadowsId) {
    vexalog::Logger& logger = vexalog::Logger::getLogger();
    const std::string path = config.getFilePath();
    if (path.empty()) {
        // Not found anywhere: every value is built in, which is seldom what was meant.
        char home[ConfigurationManager::PATH_SIZE] = {};
        // The zeroed buffer reads as an empty string if nothing is written to it, and the message
        // then shows the variable's name instead of a directory.
        ConfigurationManager::getVexaHome(sizeof home, home);
        const std::string text =
            std::string("файл не найден ни в рабочем каталоге, ни в ") +
            (home[0] != '\0' ? std::string(home) + "/conf" : std::string("$VEXA_HOME/conf")) +
            ", действуют встроенные значения" + missingFileNote(config);
        logger.logMessage(module, vexalog::Logger::SEV_WARNING, fromId, config.getFileName(),
                          text.c_str());
        return;
    }
    logger.logMessage(module, vexalog::Logger::SEV_CONFIG, fromId, config.getFileName(),
                      path.c_str());
    const std::string installed = config.shadowedPath();
    if (!installed.empty()) {
        logger.logMessage(module, vexalog::Logger::SEV_WARNING, shadowsId, path.c_str(),
                          installed.c_str());
    }
    for (const ConfigurationManager::LineRemark& remark : config.lineRemarks()) {
        const std::string text = "строка " + std::to_string(remark.line) + ": " +
                                 remarkText(config, remark) + "; остальные строки файла действуют";
        logger.logMessage(module, vexalog::Logger::SEV_WARNING, fromId, path.c_str(), text.c_str());
        // The key holds path, line number and text, so the same bad value on two lines is printed
        // twice, but a second read of the same file prints nothing new.
        if (remark.kind == ConfigurationManager::LineRemark::REFUSED_VALUE) {
            reportRefusedOnce(path + ": " + text);
        }
    }
}

}  // namespace vexaconf
