#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vexatest {

// A setting of a configuration file by name, and the value it is to have.
using Setting = std::pair<std::string, std::string>;

// Writes to `path` the shipped configuration file `name` (rtps.cfg, trellis.cfg, ...) of
// $VEXA_HOME/conf with `overrides` in place of the shipped lines of their names (written at the
// end), for processes that read `path` first. False when the shipped file cannot be read or
// `path` not written.
inline bool writeShippedFileWith(std::string const& name, std::string const& path,
                                 std::vector<Setting> const& overrides) {
    char const* home = std::getenv("VEXA_HOME");
    std::ifstream shipped(std::string(home != nullptr ? home : "") + "/conf/" + name);
    if (!shipped) {
        return false;
    }
    // All read before `path` is opened, which may name the shipped file itself.
    std::vector<std::string> lines;
    for (std::string line; std::getline(shipped, line);) {
        lines.push_back(line);
    }
    std::ofstream out(path);
    for (std::string const& line : lines) {
        bool replaced = false;
        for (Setting const& o : overrides) {
            replaced =
                replaced || line.rfind(o.first + " ", 0) == 0 || line.rfind(o.first + "=", 0) == 0;
        }
        if (!replaced) {
            out << line << '\n';
        }
    }
    for (Setting const& o : overrides) {
        out << o.first << " = " << o.second << '\n';
    }
    return static_cast<bool>(out);
}

// writeShippedFileWith for rtps.cfg.
inline bool writeShippedSettingsWith(std::string const& path,
                                     std::vector<Setting> const& overrides) {
    return writeShippedFileWith("rtps.cfg", path, overrides);
}

}  // namespace vexatest
