#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>

namespace vexalog {

// One log message for a condition that may repeat thousands of times a second (no free send
// buffer, a datagram refused, a record from an unknown endpoint): the first occurrence of a
// period is logged as it is, the others of that period only counted, and the count is logged
// once the period is over, by the next occurrence or by flush, whichever comes first. So a flood
// writes a few lines per period and never rotates away the log a user needs.
//
// Times are microseconds of a monotonic clock the caller reads, so a test decides when a period
// ends. Thread-safe; the logger is called without the internal mutex held.
class RepeatedLog {
public:
    static constexpr uint64_t DEFAULT_PERIOD_MKS = 10000000;

    // `module`, `severity` and `id` as for Logger::logMessage; `module` must outlive this.
    RepeatedLog(char const* module, int severity, unsigned id,
                uint64_t periodMks = DEFAULT_PERIOD_MKS);

    RepeatedLog(RepeatedLog const&) = delete;
    RepeatedLog& operator=(RepeatedLog const&) = delete;

    // One occurrence at `nowMks`, with the arguments of the message id. True when it was
    // logged; false when it was only counted.
    bool occurred(uint64_t nowMks, ...);
    // Logs the count of a period that is over and that no occurrence has logged yet.
    void flush(uint64_t nowMks);

    // Occurrences since construction, logged or not.
    uint64_t total() const;

private:
    // Takes the count of an ended period (0 when there is none to log) and, with `occurring`,
    // counts one occurrence. Returns whether the occurrence opens a period.
    bool step(uint64_t nowMks, bool occurring, uint64_t& counted, uint64_t& periodMks);
    void logCount(uint64_t counted, uint64_t periodMks);

    char const* const m_module;
    int const m_severity;
    unsigned const m_id;
    uint64_t const m_periodMks;

    mutable std::mutex m_mutex;  // guards everything below
    bool m_open = false;         // a period runs: it began at m_periodStart
    uint64_t m_periodStart = 0;
    uint64_t m_counted = 0;  // occurrences of the running period not logged
    uint64_t m_total = 0;
};

}  // namespace vexalog
