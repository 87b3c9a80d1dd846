/*
 * Times the wait on the steady clock and turns a success that used up the whole limit into
 * TIMEOUT.
 */
#include "WokenWait.h"

#include <chrono>

namespace vexatest {

vexa::dds::ReturnCode_t wokenWait(vexa::dcps::WaitSet& ws, vexa::dcps::WaitSet::ConditionArray& out,
                                  unsigned& count, vexa::dds::Duration_t limit) {
    auto const start = std::chrono::steady_clock::now();
    vexa::dds::ReturnCode_t const rc = ws.wait(out, count, limit);
    // An infinite limit gives no span to compare with, and other codes pass through unchanged.
    if (limit == vexa::dds::DURATION_INFINITE || rc != vexa::dds::RETCODE_OK) {
        return rc;
    }
    auto const span = std::chrono::seconds(limit.sec) + std::chrono::nanoseconds(limit.nanosec);
    // With a limit of {0, 50000000}, OK after 50 ms or more becomes TIMEOUT.
    return std::chrono::steady_clock::now() - start >= span ? vexa::dds::RETCODE_TIMEOUT : rc;
}

}  // namespace vexatest
