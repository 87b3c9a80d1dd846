#pragma once

#include <string>

namespace vexa::dcps::refusal {

// Why the calling thread's last core operation was refused, in words for the application: the
// core notes it where it refuses, the API clears it before a call and takes it into the
// exception it throws after a failed one. Kept per thread, so calls on other threads never
// mix their reasons; a reason nobody takes is simply replaced by the next one.

void clear();

// Logs message `id` of the core's texts at `severity` and keeps the same text as the reason
// (only the log line when the texts are not loaded).
void note(char const* module, int severity, unsigned id, ...);

// Keeps `text` as the reason; nothing is logged.
void noteText(char const* text);

// The reason noted since the last clear, empty when none; clears it.
std::string take();

}  // namespace vexa::dcps::refusal
