#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace vexatest {

// A "Vm…:" field of /proc/self/status in KiB (VmRSS: resident, VmHWM: its peak); 0 when the
// field is not there.
inline uint64_t statusKiB(char const* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t const n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) {
            return std::stoull(line.substr(n));
        }
    }
    return 0;
}

}  // namespace vexatest
