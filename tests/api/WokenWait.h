#pragma once

#include <chrono>

#include "dds/core/Duration.hpp"
#include "dds/core/cond/WaitSet.hpp"
#include "vexa/core/Exception.hpp"

namespace apitest {

// A wait that something is to wake. One that ran to its time-out throws TimeoutError, as a wait
// that found nothing does, also when it then found its conditions triggered: a wake-up that was
// lost, or came before the state change it announced, shows only at the time-out, and a test
// that took that for a wake would pass late (a suite ten times slower) instead of failing.
inline dds::core::cond::WaitSet::ConditionSeq wokenWait(dds::core::cond::WaitSet& ws,
                                                        dds::core::Duration const& limit) {
    auto const start = std::chrono::steady_clock::now();
    auto triggered = ws.wait(limit);
    if (std::chrono::steady_clock::now() - start >=
        std::chrono::milliseconds(limit.to_millisecs())) {
        throw dds::core::TimeoutError("the wait ran to its time-out: no wake-up came");
    }
    return triggered;
}

}  // namespace apitest
