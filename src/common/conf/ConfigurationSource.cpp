#include "common/conf/ConfigurationSource.h"

#include <string>

#include "common/conf/ConfigurationManager.h"
#include "common/log/Logger.h"

namespace vexaconf {

namespace {

// What a file not found means beyond the built-in values, for the files where it matters.
const char* missingFileNote(const ConfigurationManager& config) {
    if (config.getType() == ConfigurationManager::SET_TRELLIS) {
        return "; TRANSPORT.MULTICAST_INTERFACE = 0.0.0.0: multicast уходит через все сетевые "
               "интерфейсы";
    }
    return "";
}

}  // namespace

void logConfigurationSource(const ConfigurationManager& config, const char* module, unsigned fromId,
                            unsigned shadowsId) {
    vexalog::Logger& logger = vexalog::Logger::getLogger();
    const std::string path = config.getFilePath();
    if (path.empty()) {
        // Not found anywhere: every value is built in, which is seldom what was meant.
        char home[ConfigurationManager::PATH_SIZE] = {};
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
    char kept[ConfigurationManager::PATH_SIZE];
    for (const auto& refused : config.refusedValues()) {
        const ConfigurationParameter* p =
            config.getParameter(config.getParameterCodeByName(refused.first.c_str()));
        if (p == nullptr || p->getValueAsString(kept, sizeof kept) == 0) {
            kept[0] = '\0';
        }
        const std::string text = "значение " + refused.first + " = " + refused.second +
                                 " не принято (допустимо: " + (p ? p->getRange() : "?") +
                                 "), параметр сохраняет " + kept +
                                 "; остальные параметры файла действуют";
        logger.logMessage(module, vexalog::Logger::SEV_WARNING, fromId, path.c_str(), text.c_str());
    }
}

}  // namespace vexaconf
