#pragma once

namespace vexaconf {

class ConfigurationManager;

// Logs, after `config.read()`, which file the configuration came from, with message `fromId`
// (arguments: file name or path, text): its path at the configuration level, or, at the warning
// level, that none was found and the built-in values apply. Also at the warning level: with
// message `shadowsId` (arguments: local path, installed path), that a working-directory file was
// read in place of the installed one, since the local file replaces it whole; and with `fromId`,
// one line for each line of the file that sets nothing or not what it says (no assignment, a
// name that is no parameter of this file, a refused value), naming the path, the line number,
// what is wrong and what the file takes there. The ids are those of the caller's own message
// file. A refused value is also written to standard error, once a process for each file line.
//
// Not for the logger's own reads: the logger is being made then.
void logConfigurationSource(const ConfigurationManager& config, const char* module, unsigned fromId,
                            unsigned shadowsId);

}  // namespace vexaconf
