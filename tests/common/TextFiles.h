#pragma once

// Whole files read and written as text, for tests that set up and check files on disk.

#include <fstream>
#include <sstream>
#include <string>

namespace vexatest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace vexatest
