// The service reads its texts and settings once per process: every case runs in a child
// forked from a binary that has not touched the core.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "FreshProcess.h"
#include "common/ChildProcess.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/service/DPFactory.h"

using vexa::dcps::DCPSservice;
using vexatest::CHILD_PASS;
using vexatest::runInChild;

namespace {

// Expected limits and period, compared one by one with the service's getters in the child.
struct Settings {
    int32_t perWriter;
    int32_t perReader;
    int32_t preallocated;
    int32_t period;
};

}  // namespace

// A value out of range is replaced by its default, not moved to the nearest limit: 10001 samples
// per reader gives 1024. The period has two defaults: 120 without a dcps.cfg, but 300 when the
// file exists and gives no usable value. Zero is in range for the preallocated samples, though not
// for the samples per writer.
TEST(ServiceSettings, FromTheFileOrTheirDefaults) {
    struct Case {
        char const* name;
        char const* config;  // null: no dcps.cfg
        Settings expected;
    } const cases[] = {
        {"no dcps.cfg", nullptr, {1024, 1024, 10, 120}},
        {"values in range",
         "DCPS.MAX_SAMPLES_PER_DW_LIMIT = 500\n"
         "DCPS.MAX_SAMPLES_PER_DR_LIMIT = 600\n"
         "DCPS.NUMBER_OF_PREALLOCATED_SAMPLES_PER_READER = 0\n"
         "DCPS.COLLECT_GARBAGE_PERIOD = 3600\n",
         {500, 600, 0, 3600}},
        {"values out of range",
         "DCPS.MAX_SAMPLES_PER_DW_LIMIT = 0\n"
         "DCPS.MAX_SAMPLES_PER_DR_LIMIT = 10001\n"
         "DCPS.NUMBER_OF_PREALLOCATED_SAMPLES_PER_READER = 1001\n"
         "DCPS.COLLECT_GARBAGE_PERIOD = 3601\n",
         {1024, 1024, 10, 300}},
        {"a file without them", "# nothing\n", {1024, 1024, 10, 300}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const rc = runInChild([&c] {
            // Has to come before the first getInstance, which reads the home and the settings for
            // the rest of the process.
            CHILD_CHECK(vexatest::freshProcessHome(c.config, true));
            DCPSservice& service = DCPSservice::getInstance();
            CHILD_CHECK(service.isReady());
            CHILD_CHECK(service.getFactory() != nullptr);
            CHILD_CHECK(service.getMaxSamplesPerWriter() == c.expected.perWriter);
            CHILD_CHECK(service.getMaxSamplesPerReader() == c.expected.perReader);
            CHILD_CHECK(service.getPreallocatedSamplesPerReader() == c.expected.preallocated);
            CHILD_CHECK(service.getCollectGarbagePeriod() == c.expected.period);
            // None of the cases sets this one, so it is 1 throughout.
            CHILD_CHECK(service.getThreadPriorityOffset() == 1);
            CHILD_CHECK(service.getHome().find("/home") != std::string::npos);
            return CHILD_PASS;
        });
        EXPECT_EQ(rc, CHILD_PASS);
    }
}

// Without its texts, or with a settings file it cannot read, the service hands out no
// factory; a missing text file says so on standard output, and the service says why and what
// to change for the API's exception.
TEST(ServiceSettings, NoFactoryWithoutTextsOrReadableSettings) {
    struct Case {
        char const* name;
        bool texts;
        bool configIsDirectory;
        bool unsetHome;
        // The whole of standard output must equal this, so an empty string means that nothing may
        // be printed.
        char const* printed;
        // Only a part of the message, because the full text can contain the path of the temporary
        // directory.
        char const* failure;
    } const cases[] = {
        {"no message texts", false, false, false,
         "Error: Resource file \"dcps_strings_ru.res\" not found\n",
         "/home/resources/strings; set VEXA_HOME to the installation root"},
        {"no VEXA_HOME", false, false, true,
         "Error: Resource file \"dcps_strings_ru.res\" not found\n",
         "VEXA_HOME is not set; set it to the installation root"},
        {"dcps.cfg is a directory", true, true, false, "",
         "dcps.cfg could not be read (no regular file, or longer than 1 MiB); replace it with a "
         "copy of the installed conf/dcps.cfg"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const rc = runInChild([&c] {
            CHILD_CHECK(vexatest::freshProcessHome(nullptr, c.texts));
            if (c.configIsDirectory) {
                // Works because a null config left no dcps.cfg behind. The name then exists but is
                // no regular file, which is an error, whereas a missing file only means defaults.
                CHILD_CHECK(mkdir("dcps.cfg", 0700) == 0);
            }
            if (c.unsetHome) {
                // Must follow freshProcessHome, which sets the variable itself.
                CHILD_CHECK(unsetenv("VEXA_HOME") == 0);
            }
            // Redirected before the service is first used, so that its message lands in the file.
            // Only the child's stream changes.
            CHILD_CHECK(std::freopen("stdout.txt", "w", stdout) != nullptr);
            DCPSservice& service = DCPSservice::getInstance();
            // Output to a file is buffered, so without the flush the read below could miss the
            // message.
            std::fflush(stdout);
            CHILD_CHECK(!service.isReady());
            CHILD_CHECK(service.getFactory() == nullptr);
            std::ifstream in("stdout.txt");
            std::stringstream printed;
            printed << in.rdbuf();
            if (printed.str() != c.printed) {
                std::fprintf(stderr, "printed \"%s\"\n", printed.str().c_str());
                // This code and the 4 below show in the parent's failure message which of the two
                // comparisons went wrong.
                return 3;
            }
            if (service.failure().find(c.failure) == std::string::npos) {
                std::fprintf(stderr, "failure \"%s\"\n", service.failure().c_str());
                return 4;
            }
            return CHILD_PASS;
        });
        EXPECT_EQ(rc, CHILD_PASS);
    }
}

// A period of 0 switches the collector off; a deleted participant goes all the same, with
// delete_participant itself.
TEST(ServiceSettings, PeriodZeroRunsNoCollector) {
    int const rc = runInChild([] {
        CHILD_CHECK(vexatest::freshProcessHome("DCPS.COLLECT_GARBAGE_PERIOD = 0\n", true));
        vexa::dcps::DPFactory* factory = DCPSservice::getInstance().getFactory();
        CHILD_CHECK(factory != nullptr);
        vexa::dcps::DomainParticipant* dp = factory->createParticipant(3, nullptr);
        CHILD_CHECK(dp != nullptr);
        // Checked with a participant alive, and again after its deletion, since neither step may
        // start the collector.
        CHILD_CHECK(!factory->collectorRunning());
        // The count covers the whole class, so the test compares it with its value just before the
        // deletion.
        int32_t const live = vexa::dcps::DomainParticipant::liveCount();
        factory->delete_participant(dp);
        // The count has to fall by the time delete_participant returns, as there is no collector
        // to finish the work later.
        CHILD_CHECK(vexa::dcps::DomainParticipant::liveCount() == live - 1);
        CHILD_CHECK(!factory->collectorRunning());
        return CHILD_PASS;
    });
    EXPECT_EQ(rc, CHILD_PASS);
}
