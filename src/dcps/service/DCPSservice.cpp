/*
 * Brings the core up once per process, in a fixed order: the platform layer, the message texts,
 * the settings, then the participant factory built from those settings. Each step needs the ones
 * before it, so the first failure stops the constructor, leaves its reason in failure_ and keeps
 * ready_ false, which makes getFactory return null. A missing settings file is no failure: the
 * defaults set in the class then apply.
 */
#include "dcps/service/DCPSservice.h"

#include <cstdio>
#include <string>

#include "common/conf/ConfigurationManager.h"
#include "common/conf/ConfigurationSource.h"
#include "common/log/Logger.h"
#include "common/os/OsStatus.h"
#include "common/res/DcpsMessages.h"
#include "common/res/ResourceManager.h"
#include "dcps/service/DPFactory.h"

namespace vexa::dcps {

using vexaconf::ConfigurationManager;

namespace {
char const MODULE[] = "DCPSservice::DCPSservice";
}

// A function-local static: the language has the first caller construct it while other threads
// calling at the same time wait. A failed start is therefore not retried within the process.
DCPSservice& DCPSservice::getInstance() {
    static DCPSservice service;
    return service;
}

DCPSservice::DCPSservice() {
    ready_ = false;
    vexa::OsInitialize();
    priorityOffset_ = 1;

    // Must come before the first logMessage, which takes its wording from these texts. Until they
    // are loaded, problems go to standard output.
    unsigned const loaded =
        vexares::ResourceManager::getInstance().initialise("dcps_strings_ru.res");
    if (loaded == vexares::ResourceManager::RES_NOT_FOUND) {
        std::printf("Error: Resource file \"dcps_strings_ru.res\" not found\n");
        // Without the texts there is nothing to log with: the reason is in English, for the
        // API's exception.
        char home[ConfigurationManager::PATH_SIZE] = {};
        // The buffer starts zeroed, so an empty first character below means that no home was
        // found, and the message can name the right cause.
        ConfigurationManager::getVexaHome(sizeof home, home);
        failure_ = home[0] == '\0'
                       ? std::string(
                             "VEXA_HOME is not set; set it to the installation root, the "
                             "directory that holds resources/strings and conf")
                       : "dcps_strings_ru.res is in neither the working directory nor " +
                             std::string(home) +
                             "/resources/strings; set VEXA_HOME to the installation root, the "
                             "directory that holds resources/strings and conf";
        return;
    }
    // Texts loaded earlier in the process are as good as freshly loaded ones, so only other
    // results count as a read error.
    if (loaded != vexares::ResourceManager::RES_OK &&
        loaded != vexares::ResourceManager::RES_ALREADY_LOADED) {
        std::printf("Error reading resource file: \"dcps_strings_ru.res\" \n");
        failure_ = "dcps_strings_ru.res could not be read (status " + std::to_string(loaded) +
                   "); reinstall it from the installation's resources/strings";
        return;
    }

    configuration_ = std::make_unique<ConfigurationManager>(ConfigurationManager::SET_DCPS);
    // The result is judged after the source has been logged, so the log names the file even when
    // reading it failed.
    unsigned const read = configuration_->read(true);
    vexaconf::logConfigurationSource(*configuration_, MODULE, vexares::DCPS_MSG_CONFIG_SOURCE,
                                     vexares::DCPS_MSG_CONFIG_SHADOWS_INSTALLED);
    if (read != ConfigurationManager::CONF_OK &&
        read != ConfigurationManager::CONF_FILE_NOT_FOUND) {
        vexalog::Logger::getLogger().logMessage(MODULE, 2, vexares::DCPS_MSG_CONFIG_UNREADABLE,
                                                configuration_->getFileName(), read);
        failure_ = std::string(configuration_->getFilePath()) +
                   " could not be read (no regular file, or longer than 1 MiB); replace it "
                   "with a copy of the installed conf/dcps.cfg";
        return;
    }

    char home[ConfigurationManager::PATH_SIZE] = {};
    ConfigurationManager::getVexaHome(sizeof home, home);
    home_ = home;

    // Without a file the members keep their initial values, such as 1024 samples per writer and
    // reader and a 120 s collection period.
    if (read == ConfigurationManager::CONF_OK) {
        configuration_->getIntParameter(ConfigurationManager::DCPS_MAX_SAMPLES_PER_DW_LIMIT,
                                        &maxSamplesPerWriter_);
        configuration_->getIntParameter(ConfigurationManager::DCPS_MAX_SAMPLES_PER_DR_LIMIT,
                                        &maxSamplesPerReader_);
        configuration_->getIntParameter(
            ConfigurationManager::DCPS_NUMBER_OF_PREALLOCATED_SAMPLES_PER_READER,
            &preallocatedPerReader_);
        configuration_->getIntParameter(ConfigurationManager::DCPS_COLLECT_GARBAGE_PERIOD,
                                        &collectPeriod_);
    }

    // Made after the settings are read, because the period is handed over here once. A value of
    // zero or less makes the factory run no collector thread.
    factory_ = std::make_unique<DPFactory>(collectPeriod_);
    ready_ = factory_->isReady();
    if (!ready_) {
        failure_ = "the participant factory could not be made";
    }

    vexalog::Logger::getLogger().logMessage(MODULE, 5, vexares::DCPS_MSG_SERVICE_STARTED, 1, 0,
                                            1928, "RT:release");
}

// Defined here and not in the header, since the unique_ptr members need the complete types to
// delete them. Members go in reverse order, the factory before the configuration.
DCPSservice::~DCPSservice() = default;

}  // namespace vexa::dcps
