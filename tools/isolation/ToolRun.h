#pragma once

#include <string>
#include <vector>

namespace isolate {

// Runs a network tool (ip, tc, nft; looked up in PATH) in the launcher's current namespaces,
// with standard input from /dev/null, and waits for it. Any status but 0 exits the launcher
// with 125, after a line naming the command; a tool that is not installed is named as such.
void runTool(const std::vector<std::string>& argv);

}  // namespace isolate
