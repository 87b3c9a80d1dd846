#pragma once

#include <string>

namespace isolate {

// A run's working directory, <tmp>/vexa-run.<launcher pid>.XXXXXX: the pid in the name lets a
// later launcher tell a directory whose launcher was killed outright (a test time-out sends
// SIGKILL) from one still in use.
namespace work_directory {

// Removes the directories under `tmp` whose launcher is gone.
void removeStale(const std::string& tmp);

// Makes a fresh directory for this launcher; exits 125 when it cannot.
std::string create(const std::string& tmp);

// Removes `path` and everything in it, without following symbolic links.
void remove(const std::string& path);

}  // namespace work_directory

}  // namespace isolate
