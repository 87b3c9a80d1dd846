#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "LogCapture.h"
#include "LoggedLines.h"
#include "common/log/RepeatedLog.h"
#include "common/res/RtpsMessages.h"

namespace {

constexpr uint64_t PERIOD_MKS = 10000000;
constexpr uint64_t START_MKS = 5000000;

// What one row does to a fresh RepeatedLog of its own module: `count` occurrences spread over
// [START, START + spreadMks), then one more at `lateMks` after the start (0: none), then a flush
// at `flushMks` after the start (0: none).
struct Row {
    char const* rule;
    char const* module;
    int count;
    uint64_t spreadMks;
    uint64_t lateMks;
    uint64_t flushMks;
    int lines;         // lines of the module in all
    char const* tail;  // a count line it must hold, or null for none
};

}  // namespace

// A condition that repeats is logged once a period, with the count of the others.
TEST(RepeatedLog, OneLineAPeriodWithTheCount) {
    LogCapture capture;
    ASSERT_TRUE(loadEngineTexts());
    Row const rows[] = {
        {"a thousand in one period give one line", "RepeatedLogTest::a", 1000, PERIOD_MKS - 1, 0, 0,
         1, nullptr},
        {"the next period's first gives the count and itself", "RepeatedLogTest::b", 1000,
         PERIOD_MKS - 1, PERIOD_MKS, 0, 3, "сообщение 1088 повторилось ещё 999 раз за 10 с"},
        {"a flush after the period gives the count", "RepeatedLogTest::c", 5, 1000, 0, PERIOD_MKS,
         2, "сообщение 1088 повторилось ещё 4 раз за 10 с"},
        {"a flush within the period gives nothing", "RepeatedLogTest::d", 5, 1000, 0,
         PERIOD_MKS - 1, 1, nullptr},
        {"a lone occurrence leaves no count", "RepeatedLogTest::e", 1, 0, 0, 2 * PERIOD_MKS, 1,
         nullptr},
        {"an occurrence each period is logged each time", "RepeatedLogTest::f", 3, 3 * PERIOD_MKS,
         0, 0, 3, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.rule);
        // The log file is appended to and may hold an earlier run's lines: this run's modules
        // are its own.
        std::string const module = row.module + ('.' + std::to_string(getpid()) + '.');
        vexalog::RepeatedLog log(module.c_str(), vexalog::Logger::SEV_WARNING,
                                 vexares::RTPS_MSG_NO_FREE_SEND_BUFFER, PERIOD_MKS);
        for (int i = 0; i < row.count; ++i) {
            log.occurred(START_MKS + (row.count > 1 ? row.spreadMks * i / (row.count - 1) : 0));
        }
        if (row.lateMks != 0) {
            EXPECT_TRUE(log.occurred(START_MKS + row.lateMks));
        }
        if (row.flushMks != 0) {
            log.flush(START_MKS + row.flushMks);
        }
        EXPECT_EQ(loggedLines(module), row.lines) << LogCapture::text();
        int const counts = loggedLines(module + ": сообщение 1088");
        EXPECT_EQ(counts, row.tail != nullptr ? 1 : 0);
        if (row.tail != nullptr) {
            EXPECT_EQ(loggedLines(module + ": " + row.tail), 1) << LogCapture::text();
        }
        EXPECT_EQ(log.total(), uint64_t(row.count + (row.lateMks != 0 ? 1 : 0)));
    }
}
