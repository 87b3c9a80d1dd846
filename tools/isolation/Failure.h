#pragma once

// How the launcher gives up: one line on standard error, exit status 125 (what a shell uses for
// "the launcher failed", distinct from any status of the command it runs).
namespace isolate {

constexpr int kLauncherFailed = 125;

// "isolate: <call> <object>: <errno text>", then exit 125.
[[noreturn]] void failCall(const char* call, const char* object);

// "isolate: <message>", then exit 125.
[[noreturn]] void failWith(const char* message);

}  // namespace isolate
