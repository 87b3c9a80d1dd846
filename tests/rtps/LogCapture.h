#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log/Logger.h"
#include "common/res/ResourceManager.h"

// Lets a test see the engine's log records: loads the engine's message texts, opens the
// readable log to every severity and reads back what the process logger writes. While it
// lives the log file is not rotated, so counts taken before and after a step compare; the
// logger's level and file size are given back when it goes.
class LogCapture {
public:
    LogCapture()
        : m_level(vexalog::Logger::getLogger().getLogLevelReadable()),
          m_maxSize(vexalog::Logger::getLogger().getMaxSizeReadable()) {
        vexares::ResourceManager::getInstance().initialise("rtps_strings_ru.res");
        vexalog::Logger::getLogger().setLogLevelReadable(7);
        vexalog::Logger::getLogger().setMaxSizeReadable(INT_MAX);
    }
    ~LogCapture() {
        vexalog::Logger::getLogger().setLogLevelReadable(m_level);
        vexalog::Logger::getLogger().setMaxSizeReadable(m_maxSize);
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    // The readable log file the logger has open. It is read through the process's descriptor:
    // the logger opened it in the working directory of its first record, which may have been
    // an earlier test's scratch directory, since removed.
    static std::string text() {
        std::string all;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) {
            return all;
        }
        const std::string prefix = vexalog::Logger::m_pszLogPrefixDefault;
        while (dirent* e = readdir(dir)) {
            const std::string fd = std::string("/proc/self/fd/") + e->d_name;
            char target[PATH_MAX];
            const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                continue;
            }
            std::string path(target, static_cast<size_t>(n));
            const std::string removed = " (deleted)";
            if (path.size() > removed.size() &&
                path.compare(path.size() - removed.size(), removed.size(), removed) == 0) {
                path.resize(path.size() - removed.size());
            }
            const std::string name = path.substr(path.rfind('/') + 1);
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() + 4 &&
                name.compare(name.size() - 4, 4, ".log") == 0) {
                std::ifstream in(fd, std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                all += s.str();
            }
        }
        closedir(dir);
        return all;
    }

    // How often `needle` occurs in the log.
    // An empty needle (a message text that was not loaded, as without VEXA_HOME) would be found
    // at every place forever: it is the test's fault, and says so.
    static size_t count(std::string const& needle) {
        if (needle.empty()) {
            throw std::invalid_argument(
                "LogCapture::count: empty text (message resources not loaded?)");
        }
        const std::string all = text();
        size_t n = 0;
        for (size_t pos = all.find(needle); pos != std::string::npos;
             pos = all.find(needle, pos + needle.size())) {
            ++n;
        }
        return n;
    }

private:
    const int m_level;
    const int m_maxSize;
};
