/*
 * Compares a history depth with the resource limits of a QoS and turns a mismatch into an
 * InconsistentPolicyError that names the clashing values. checkHistoryLimits decides which rule is
 * broken and leaves the wording to the two throw functions, while checkKeepLastDepth builds its
 * own message. Nothing is stored, so a check either throws or has no effect.
 */
#include "QosConsistency.h"

#include <string>

#include "vexa/core/Exception.hpp"

namespace vexa {
namespace core {

namespace {

std::string at(char const* delegate, int line) {
    return std::string(" at ") + delegate + ":" + std::to_string(line);
}

}  // namespace

void throwHistoryInconsistent(int32_t depth, char const* limitName, int32_t limit,
                              char const* delegate, int line) {
    std::string const limitText = std::string(limitName) + " = " + std::to_string(limit);
    throw ::dds::core::InconsistentPolicyError(
        "QoS HISTORY is inconsistent with RESOURCR_LIMITS: depth = " + std::to_string(depth) +
        " политики HISTORY больше, чем " + limitText +
        " политики RESOURCE_LIMITS; уменьшите depth или увеличьте " + limitName +
        " (-1: без предела)" + at(delegate, line));
}

void throwLimitsInconsistent(int32_t maxSamples, int32_t maxSamplesPerInstance,
                             char const* delegate, int line) {
    throw ::dds::core::InconsistentPolicyError(
        "QoS RESOURCR_LIMITS has inconsistent values: max_samples_per_instance = " +
        std::to_string(maxSamplesPerInstance) +
        " больше, чем max_samples = " + std::to_string(maxSamples) +
        "; уменьшите max_samples_per_instance или увеличьте max_samples (-1: без предела)" +
        at(delegate, line));
}

void checkKeepLastDepth(bool keepLast, int32_t depth, char const* delegate, int line) {
    if (keepLast && depth < 1) {
        throw ::dds::core::InconsistentPolicyError("QoS HISTORY KEEP_LAST depth " +
                                                   std::to_string(depth) + " is below 1" +
                                                   at(delegate, line));
    }
}

void checkHistoryLimits(int32_t depth, int32_t maxSamples, int32_t maxSamplesPerInstance,
                        char const* delegate, int historyLine, int limitsLine) {
    // With no limit per instance, the depth is measured against max_samples instead: depth 10 with
    // max_samples 5 throws, and -1 for both limits passes any depth.
    if (maxSamplesPerInstance == -1) {
        if (maxSamples != -1 && maxSamples < depth) {
            throwHistoryInconsistent(depth, "max_samples", maxSamples, delegate, historyLine);
        }
        return;
    }
    // HISTORY is tested first and wins when both rules are broken: depth 10, 5 per instance and
    // max_samples 3 reports the depth.
    if (maxSamplesPerInstance < depth) {
        throwHistoryInconsistent(depth, "max_samples_per_instance", maxSamplesPerInstance, delegate,
                                 historyLine);
    }
    // The depth is at most max_samples_per_instance by now, so this test also keeps it within
    // max_samples. Depth 5, 20 per instance and max_samples 10 throws here.
    if (maxSamples != -1 && maxSamplesPerInstance > maxSamples) {
        throwLimitsInconsistent(maxSamples, maxSamplesPerInstance, delegate, limitsLine);
    }
}

}  // namespace core
}  // namespace vexa
