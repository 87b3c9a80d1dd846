#pragma once

#include <cstdint>

namespace vexa {
namespace core {

// The history against resource-limits rule of every delegate (-1: unlimited; the history kind
// is not consulted). Throws InconsistentPolicyError with the HISTORY text at `historyLine` or
// the RESOURCR_LIMITS text at `limitsLine` of `delegate`; between the fixed head of the text and
// the place, the values at odds and what to change.
void checkHistoryLimits(int32_t depth, int32_t maxSamples, int32_t maxSamplesPerInstance,
                        char const* delegate, int historyLine, int limitsLine);

// A KEEP_LAST history (`keepLast`) keeps at least one sample: a depth below 1 throws
// InconsistentPolicyError at `line` of `delegate`.
void checkKeepLastDepth(bool keepLast, int32_t depth, char const* delegate, int line);

// The same texts, which name the values at odds and what to change; for callers that check only
// part of the rule. `limitName` is the resource limit that is below the depth.
[[noreturn]] void throwHistoryInconsistent(int32_t depth, char const* limitName, int32_t limit,
                                           char const* delegate, int line);
[[noreturn]] void throwLimitsInconsistent(int32_t maxSamples, int32_t maxSamplesPerInstance,
                                          char const* delegate, int line);

}  // namespace core
}  // namespace vexa
