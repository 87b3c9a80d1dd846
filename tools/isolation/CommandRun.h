#pragma once

namespace isolate {

// Runs argv (looked up in PATH) in a session and process group of its own, with the launcher's
// standard input, and waits for it. A SIGHUP, SIGINT or SIGTERM to the launcher meanwhile sends
// SIGTERM to the command's process group and waits for the command; the result is then 128 + the
// launcher's signal. Otherwise it is the command's exit status, or 128 + N when it died of
// signal N (127 when it could not be started, 126 when it was found but not executable).
int runCommand(char* const argv[]);

}  // namespace isolate
