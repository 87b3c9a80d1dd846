/*
 * Thins out a repeating message by splitting time into periods that start with an occurrence, not
 * on a fixed grid. Both public entry points pass through step, which changes the state under the
 * mutex and hands back what to log. The logging itself follows after the mutex is released.
 */
#include "common/log/RepeatedLog.h"

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"

namespace vexalog {

RepeatedLog::RepeatedLog(char const* module, int severity, unsigned id, uint64_t periodMks)
    : m_module(module),
      m_severity(severity),
      m_id(id),
      m_periodMks(periodMks > 0 ? periodMks : 1) {}

bool RepeatedLog::step(uint64_t nowMks, bool occurring, uint64_t& counted, uint64_t& periodMks) {
    std::lock_guard<std::mutex> lock(m_mutex);
    counted = 0;
    periodMks = 0;
    // With a period of 10 opened at 100, an occurrence at 109 is counted; one at 110 closes the
    // period and opens the next.
    if (m_open && nowMks - m_periodStart >= m_periodMks) {
        counted = m_counted;
        periodMks = nowMks - m_periodStart;
        m_open = false;
        m_counted = 0;
    }
    if (!occurring) {
        return false;
    }
    ++m_total;
    if (!m_open) {
        m_open = true;
        m_periodStart = nowMks;
        return true;
    }
    ++m_counted;
    return false;
}

void RepeatedLog::logCount(uint64_t counted, uint64_t periodMks) {
    if (counted == 0) {
        return;
    }
    // Adding half a second rounds to the nearest second: 10600000 becomes 11.
    Logger::getLogger().logMessage(m_module, m_severity, vexares::RTPS_MSG_REPEATED, m_module, m_id,
                                   static_cast<unsigned long long>(counted),
                                   static_cast<unsigned>((periodMks + 500000) / 1000000));
}

bool RepeatedLog::occurred(uint64_t nowMks, ...) {
    uint64_t counted = 0;
    uint64_t periodMks = 0;
    bool const first = step(nowMks, true, counted, periodMks);
    // The old period's count goes out before the line that opens the new one.
    logCount(counted, periodMks);
    if (!first) {
        return false;
    }
    va_list args;
    va_start(args, nowMks);
    Logger::getLogger().vlogMessage(m_module, m_severity, m_id, args);
    va_end(args);
    return true;
}

void RepeatedLog::flush(uint64_t nowMks) {
    uint64_t counted = 0;
    uint64_t periodMks = 0;
    step(nowMks, false, counted, periodMks);
    logCount(counted, periodMks);
}

uint64_t RepeatedLog::total() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

}  // namespace vexalog
