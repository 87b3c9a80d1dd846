/*
 * Drives `ConfigurationManager` with small text files written into the working directory, then
 * checks the values, their origin and the numeric status codes it answers with. Most tests go
 * through `ReadFile`, which builds a manager for one parameter set, writes the text and calls
 * `read()`; the getters are then asked by name or by code. A getter's 0 means the value came from
 * the input and 1 that the default stands, while higher numbers report a failure. `ReadFile`
 * reuses the name `case.cfg` unless told otherwise, so the text must be written before each read.
 * Checks that need a private environment or could hang run in child processes, because the
 * VEXA_HOME text is cached per process.
 */
#include "common/conf/ConfigurationManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/PausedCalls.h"
#include "common/NonRegularFiles.h"
#include "common/TextFiles.h"

using vexaconf::ConfigurationManager;
using vexaconf::ConfigurationParameter;
using Code = ConfigurationManager::CONFIGURATION_PARAMETERS;
using Set = ConfigurationManager::CONFIGURATION_SET;

namespace {

using vexatest::writeFile;

// A manager of `set` that has read `content` from a file in the working directory.
struct ReadFile {
    // The result of `read()` is kept in `status` instead of being asserted here: the ASSERT macros
    // return from the enclosing function, which a constructor does not allow.
    ReadFile(Set set, const std::string& content, const char* name = "case.cfg")
        : manager(set, name) {
        // The write replaces what an earlier case left under the same name, so it has to come
        // before `read()`.
        writeFile(name, content);
        status = manager.read();
    }
    ConfigurationManager manager;
    // What `read()` returned: 0 also when single lines were refused, 8 when no file was found, 10
    // when reading it failed.
    unsigned status;
};

}  // namespace

// One row: a manager of `set` reads `content`, then `name` is asked for as text. `name` may belong
// to another set than `set`, as in the last row of the table.
struct LineCase {
    Set set;
    const char* content;
    const char* name;
    const char* text;  // the value as getParameter(name) writes it
    unsigned status;   // 0 from the file, 1 default
};

// Text and status are checked together because the text alone can't show whether a line was
// accepted: `PUSH_MODE=ДА` and `PUSH_MODE=да` both answer "1", but the first with status 0 and the
// second with 1, the default.
TEST(ConfigurationManager, FileLinesGiveValueAndStatus) {
    // Blanks inside a number are dropped, so `1 2 0 0` reads as 1200, and a leading plus is
    // accepted, so `+75` gives 75 with status 0. The large values sit around the 32-bit limits:
    // 2147483647 is the last one taken, 2147483648 is one too many, and 4294967396 is 2^32 + 100,
    // which would pass for 100 if it were cut to 32 bits.
    const LineCase cases[] = {
        {Set::SET_TRELLIS, "TRANSPORT.BUFFER_SIZE=70000\n", "TRANSPORT.BUFFER_SIZE", "65507", 1},
        {Set::SET_TRELLIS, "TRANSPORT.BUFFER_SIZE=1000\n", "TRANSPORT.BUFFER_SIZE", "1000", 0},
        {Set::SET_TRELLIS, "TRANSPORT.MAX_TR_DATA_SIZE=999\n", "TRANSPORT.MAX_TR_DATA_SIZE",
         "65507", 1},
        {Set::SET_RTPS, "BUSINESS.HEARTBEAT_PERIOD=50\n", "BUSINESS.HEARTBEAT_PERIOD", "10000", 1},
        {Set::SET_RTPS, "BUSINESS.HEARTBEAT_PERIOD = 1 2 0 0\n", "BUSINESS.HEARTBEAT_PERIOD",
         "1200", 0},
        // A number is digits only: letters, a unit or a sign keep the default.
        {Set::SET_RTPS, "BUSINESS.NACK_RESPONSE_DELAY=abc\n", "BUSINESS.NACK_RESPONSE_DELAY", "200",
         1},
        {Set::SET_RTPS, "BUSINESS.NACK_RESPONSE_DELAY=75ms\n", "BUSINESS.NACK_RESPONSE_DELAY",
         "200", 1},
        {Set::SET_RTPS, "BUSINESS.NACK_RESPONSE_DELAY=+75\n", "BUSINESS.NACK_RESPONSE_DELAY", "75",
         0},
        {Set::SET_DCPS, "DCPS.COLLECT_GARBAGE_PERIOD=banana\n", "DCPS.COLLECT_GARBAGE_PERIOD",
         "300", 1},
        // Negative and above-int32 values would become negative periods: the default stays.
        {Set::SET_RTPS, "BUSINESS.NACK_RESPONSE_DELAY=-5\n", "BUSINESS.NACK_RESPONSE_DELAY", "200",
         1},
        {Set::SET_RTPS, "BUSINESS.HEARTBEAT_PERIOD=2147483648\n", "BUSINESS.HEARTBEAT_PERIOD",
         "10000", 1},
        {Set::SET_RTPS, "BUSINESS.HEARTBEAT_PERIOD=4294967396\n", "BUSINESS.HEARTBEAT_PERIOD",
         "10000", 1},
        {Set::SET_RTPS, "BUSINESS.HEARTBEAT_PERIOD=2147483647\n", "BUSINESS.HEARTBEAT_PERIOD",
         "2147483647", 0},
        {Set::SET_RTPS, "BUSINESS.PUSH_MODE=НЕТ\n", "BUSINESS.PUSH_MODE", "0", 0},
        // Only the row's two words: any other keeps the default.
        {Set::SET_RTPS, "BUSINESS.PUSH_MODE=да\n", "BUSINESS.PUSH_MODE", "1", 1},
        {Set::SET_RTPS, "BUSINESS.PUSH_MODE=LOUD\n", "BUSINESS.PUSH_MODE", "1", 1},
        {Set::SET_RTPS, "BUSINESS.PUSH_MODE=ДА\n", "BUSINESS.PUSH_MODE", "1", 0},
        {Set::SET_RTPS, "BUSINESS.USER_MULTICASTING_MODE=ПО_ПИСАТЕЛЯМ\n",
         "BUSINESS.USER_MULTICASTING_MODE", "1", 0},
        {Set::SET_DCPS, "DCPS.READABLE_LOG_LEVEL=отладка\n", "DCPS.READABLE_LOG_LEVEL", "3", 1},
        {Set::SET_DCPS, "DCPS.READABLE_LOG_LEVEL=LOUD\n", "DCPS.READABLE_LOG_LEVEL", "3", 1},
        {Set::SET_DCPS, "DCPS.READABLE_LOG_LEVEL=ОТЛАДКА\n", "DCPS.READABLE_LOG_LEVEL", "6", 0},
        {Set::SET_RTPS, "BUSINESS.SPDP_ANNOUNCE_PERIOD=500\r\n", "BUSINESS.SPDP_ANNOUNCE_PERIOD",
         "500", 0},
        {Set::SET_RTPS, "BUSINESS.SPDP_ANNOUNCE_PERIOD=500", "BUSINESS.SPDP_ANNOUNCE_PERIOD", "500",
         0},
        {Set::SET_RTPS, "#BUSINESS.SPDP_ANNOUNCE_PERIOD=500\n", "BUSINESS.SPDP_ANNOUNCE_PERIOD",
         "30000", 1},
        {Set::SET_RTPS, "BUSINESS.SPDP_ANNOUNCE_PERIOD 500\n", "BUSINESS.SPDP_ANNOUNCE_PERIOD",
         "30000", 1},
        {Set::SET_RTPS, "BUSINESS.SPDP_ANNOUNCE_PERIOD=\n", "BUSINESS.SPDP_ANNOUNCE_PERIOD",
         "30000", 1},
        // Short lines around the line-end handling, then a later line overrides an earlier one.
        {Set::SET_RTPS,
         "\n\r\nx\n\r\r\nBUSINESS.SPDP_ANNOUNCE_PERIOD=10\nBUSINESS.SPDP_ANNOUNCE_PERIOD=20\n",
         "BUSINESS.SPDP_ANNOUNCE_PERIOD", "20", 0},
        {Set::SET_RTPS, "BUSINESS.DEFAULT_UNICAST_IP = 10.1.2.3\n", "BUSINESS.DEFAULT_UNICAST_IP",
         "10.1.2.3", 0},
        // An address is a dotted IPv4 address, within the row's network where it names one.
        {Set::SET_RTPS, "BUSINESS.DEFAULT_UNICAST_IP=255.255.255.255.255.255\n",
         "BUSINESS.DEFAULT_UNICAST_IP", "127.0.0.1", 1},
        {Set::SET_RTPS, "BUSINESS.DEFAULT_UNICAST_IP=999.1.2.3\n", "BUSINESS.DEFAULT_UNICAST_IP",
         "127.0.0.1", 1},
        {Set::SET_RTPS, "BUSINESS.DEFAULT_MULTICAST_IP=224.0.0.1\n",
         "BUSINESS.DEFAULT_MULTICAST_IP", "239.0.0.2", 1},
        {Set::SET_RTPS, "BUSINESS.DEFAULT_MULTICAST_IP=239.255.0.1\n",
         "BUSINESS.DEFAULT_MULTICAST_IP", "239.255.0.1", 0},
        {Set::SET_TRELLIS, "TRANSPORT.MULTICAST_INTERFACE=eth0\n", "TRANSPORT.MULTICAST_INTERFACE",
         "0.0.0.0", 1},
        {Set::SET_TRELLIS, "DSVC.SERVER_IP = 10.0.0.1, 10.0.0.2\n", "DSVC.SERVER_IP",
         "10.0.0.1,10.0.0.2", 0},
        {Set::SET_TRELLIS, "DSVC.SERVER_IP =\n", "DSVC.SERVER_IP", "", 0},
        // A parameter of another set is only an extra entry here.
        {Set::SET_DCPS, "BUSINESS.HEARTBEAT_PERIOD=700\n", "BUSINESS.HEARTBEAT_PERIOD", "700", 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.content);
        // A new manager for each row, so that no value or extra entry of one row can answer for
        // the next.
        ReadFile f(c.set, c.content);
        // A refused value is no read error: the rows that expect the default also need 0 here.
        ASSERT_EQ(f.status, 0u);
        char text[64] = {};
        EXPECT_EQ(f.manager.getParameter(c.name, sizeof text, text), c.status);
        EXPECT_STREQ(text, c.text);
    }
}

// The refused lines are listed for the caller to report, in file order; comments, lines
// without a value, extra entries and accepted values are not.
TEST(ConfigurationManager, RefusedValuesAreListedOnly) {
    // Zero appears twice on purpose: HEARTBEAT_PERIOD refuses it and NACK_RESPONSE_DELAY takes it,
    // since the allowed range belongs to each parameter. The empty RESEND_PERIOD and the unknown
    // OTHER must not reach the list.
    ReadFile f(Set::SET_RTPS,
               "BUSINESS.HEARTBEAT_PERIOD = 0\n"
               "# BUSINESS.PUSH_MODE = LOUD\n"
               "BUSINESS.DEFAULT_UNICAST_IP = 999.1.2.3\n"
               "BUSINESS.RESEND_PERIOD =\n"
               "BUSINESS.NACK_RESPONSE_DELAY = 0\n"
               "OTHER = x\n"
               "BUSINESS.USER_MULTICASTING_MODE = ВСЕ\n");
    using Refused = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(f.manager.refusedValues(), (Refused{{"BUSINESS.HEARTBEAT_PERIOD", "0"},
                                                  {"BUSINESS.DEFAULT_UNICAST_IP", "999.1.2.3"},
                                                  {"BUSINESS.USER_MULTICASTING_MODE", "ВСЕ"}}));
    // Starts at a value the file does not contain, so that the 0 expected below must have been
    // written by the getter.
    int i = -1;
    EXPECT_EQ(f.manager.getIntParameter(Code::BUSINESS_NACK_RESPONSE_DELAY, &i), 0u);
    EXPECT_EQ(i, 0);
    // A second read starts the list again.
    writeFile("case.cfg", "BUSINESS.HEARTBEAT_PERIOD = 1000\n");
    // The same manager reads the rewritten file; with a fresh one the list would be empty anyway
    // and the check would show nothing.
    EXPECT_EQ(f.manager.read(), 0u);
    EXPECT_TRUE(f.manager.refusedValues().empty());
}

// Every line that sets nothing, or not what it says, is listed with its number for the caller
// to report: counted from 1 over comments and empty lines, CR LF like LF, a line longer than the
// read buffer under its own number. An empty value and a comment are no remark.
TEST(ConfigurationManager, LinesThatSetNothingAreListedWithTheirNumbers) {
    using Remark = ConfigurationManager::LineRemark;
    // Longer than the manager's read buffer, so the line arrives in two pieces and gives two
    // remarks, both under number 5.
    const std::string longValue(3000, '7');
    ReadFile f(Set::SET_DS,
               "# limits\r\n"
               "\n"
               "DS.MAX_SAMPLES_PER_DR_LIM = 5\r\n"
               "DS.COLLECT_GARBAGE_PERIOD 60\n"
               "DS.READABLE_LOG_FILES_NUMBER = " +
                   longValue +
                   "\n"
                   "DSVC.SERVER_IP =\n"
                   " = 4\n"
                   "DS.COLLECT_GARBAGE_PERIOD = soon\n"
                   "DS.MAX_SAMPLES_PER_DR_LIMIT = 77\n");
    // An expected remark. An empty `value` means that the text is not compared, which is needed
    // for the two pieces of the long line: where it is cut depends on the size of the read buffer.
    struct Expected {
        Remark::Kind kind;
        unsigned line;
        std::string name;
        std::string value;
    };
    const std::vector<Expected> expected = {
        {Remark::UNKNOWN_NAME, 3, "DS.MAX_SAMPLES_PER_DR_LIM", "5"},
        {Remark::NOT_ASSIGNMENT, 4, "", "DS.COLLECT_GARBAGE_PERIOD 60"},
        {Remark::REFUSED_VALUE, 5, "DS.READABLE_LOG_FILES_NUMBER", ""},
        // The rest of the long line, read as a line of its own.
        {Remark::NOT_ASSIGNMENT, 5, "", ""},
        {Remark::NOT_ASSIGNMENT, 7, "", "=4"},
        {Remark::REFUSED_VALUE, 8, "DS.COLLECT_GARBAGE_PERIOD", "soon"},
    };
    const auto& remarks = f.manager.lineRemarks();
    // Stops the test on a wrong count, since the loop below indexes `remarks` by the size of
    // `expected`.
    ASSERT_EQ(remarks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(remarks[i].kind, expected[i].kind);
        EXPECT_EQ(remarks[i].line, expected[i].line);
        EXPECT_EQ(remarks[i].name, expected[i].name);
        if (!expected[i].value.empty()) {
            EXPECT_EQ(remarks[i].value, expected[i].value);
        }
    }
    // The misspelt line is kept as an extra entry all the same.
    char text[8] = {};
    EXPECT_EQ(f.manager.getParameter("DS.MAX_SAMPLES_PER_DR_LIM", sizeof text, text), 0u);
    EXPECT_STREQ(text, "5");
    int value = 0;
    EXPECT_EQ(f.manager.getIntParameter(Code::DS_MAX_SAMPLES_PER_DR_LIMIT, &value), 0u);
    EXPECT_EQ(value, 77);
}

// The typed getters tell apart three cases: a value of the right type (0 or 1), a code that exists
// but has another type or belongs to another set (6), and a code that is no parameter at all (2).
TEST(ConfigurationManager, TypedGettersAnswerByCodeAndSet) {
    ReadFile f(Set::SET_RTPS,
               "BUSINESS.PUSH_MODE=НЕТ\nBUSINESS.USER_MULTICASTING_MODE=ОТКЛЮЧЕН\n"
               "BUSINESS.DEFAULT_MULTICAST_IP=239.1.1.1\n");
    int i = -1;
    // Starts as the opposite of the expected result, so a getter that leaves it untouched fails
    // the check.
    bool b = true;
    // Room for the longest dotted IPv4 address: 15 characters and the terminating zero.
    char ip[16];
    EXPECT_EQ(f.manager.getBoolParameter(Code::BUSINESS_PUSH_MODE, &b), 0u);
    EXPECT_FALSE(b);
    EXPECT_EQ(f.manager.getIntParameter(Code::BUSINESS_USER_MULTICASTING_MODE, &i), 0u);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f.manager.getIntParameter(Code::BUSINESS_HEARTBEAT_PERIOD, &i), 1u);
    EXPECT_EQ(i, 10000);
    EXPECT_EQ(f.manager.getStringParameter(Code::BUSINESS_DEFAULT_MULTICAST_IP, 16, ip), 0u);
    EXPECT_STREQ(ip, "239.1.1.1");
    EXPECT_EQ(f.manager.getStringParameter(Code::BUSINESS_DEFAULT_UNICAST_IP, 16, ip), 1u);
    EXPECT_STREQ(ip, "127.0.0.1");
    // Wrong type, another set's code, codes outside 1..40.
    EXPECT_EQ(f.manager.getIntParameter(Code::BUSINESS_PUSH_MODE, &i), 6u);
    EXPECT_EQ(f.manager.getBoolParameter(Code::BUSINESS_RESEND_PERIOD, &b), 6u);
    EXPECT_EQ(f.manager.getStringParameter(Code::BUSINESS_RESEND_PERIOD, 16, ip), 6u);
    EXPECT_EQ(f.manager.getIntParameter(Code::DCPS_READABLE_LOG_LEVEL, &i), 6u);
    EXPECT_EQ(f.manager.getIntParameter(Code::PARAMETER_UNKNOWN, &i), 2u);
    // VEXA_HOME has a code but is no integer parameter of a set, so it counts as unknown here;
    // `getStringParameter` does answer for it, as the VEXA_HOME tests below show.
    EXPECT_EQ(f.manager.getIntParameter(Code::VEXA_HOME, &i), 2u);
    EXPECT_EQ(f.manager.getBoolParameter(static_cast<Code>(1000), &b), 2u);

    // Never calls `read()`: the getters answer from the set's definitions alone. The first code
    // asked for is wrong in both set and type and still gives 6, not 2.
    ConfigurationManager dcps(Set::SET_DCPS);
    EXPECT_EQ(dcps.getIntParameter(Code::BUSINESS_DEFAULT_UNICAST_IP, &i), 6u);
    EXPECT_EQ(dcps.getIntParameter(Code::PARAMETER_UNKNOWN, &i), 2u);

    ReadFile ds(Set::SET_DS, "DS.MAX_SAMPLES_PER_DR_LIMIT=77\n", "ds-case.cfg");
    EXPECT_EQ(ds.manager.getIntParameter(Code::DS_MAX_SAMPLES_PER_DR_LIMIT, &i), 0u);
    EXPECT_EQ(i, 77);
}

// Every row of every set parses; the log-level words are indexed as the logger's severities.
TEST(ConfigurationManager, EveryDefinitionRowIsDefined) {
    for (unsigned set = 1; set <= 4; ++set) {
        ConfigurationManager m(static_cast<Set>(set));
        unsigned defined = 0;
        for (unsigned code = 1; code <= 40; ++code) {
            // The lookup by code gives an object for each of the 40 codes, also for those of other
            // sets; the state tells which ones this set defines.
            const ConfigurationParameter* p = m.getParameter(static_cast<Code>(code));
            ASSERT_NE(p, nullptr);
            // Nothing has been read yet, so a parameter defined in this set is in the default
            // state. Looking its name up must lead back to the same code.
            if (p->getState() == ConfigurationParameter::STATE_DEFAULT) {
                ++defined;
                EXPECT_EQ(m.getParameterCodeByName(p->getStringId()), code);
            }
        }
        // Comparing with the declared size catches a row that was dropped or did not parse, which
        // the loop above would pass over in silence.
        EXPECT_EQ(defined, ConfigurationManager::SET_SIZES[set]) << "set " << set;
    }
    ConfigurationManager dcps(Set::SET_DCPS);
    int level = 0;
    // Status 1 because no file was read: 3 and 5 are the defaults of the two log levels. A level's
    // number is the index of its word, so index 7 below follows ОТЛАДКА, which the file-line cases
    // read as 6.
    EXPECT_EQ(dcps.getIntParameter(Code::DCPS_READABLE_LOG_LEVEL, &level), 1u);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(dcps.getIntParameter(Code::DCPS_BINARY_LOG_LEVEL, &level), 1u);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(dcps.getParameter(Code::DCPS_READABLE_LOG_LEVEL)->getAlternatives().at(7),
              "ОТЛАДКА_2");
    EXPECT_EQ(ConfigurationManager(Set::SET_NONE).getParameterCodeByName("TRANSPORT.BUFFER_SIZE"),
              Code::PARAMETER_UNKNOWN);
}

// The ending `.cfg` is added unless the name already has it after at least one character. The
// comparison minds case, so `x.CFG` becomes `x.CFG.cfg`, and a bare `.cfg` counts as a name
// without ending. A null name selects the default of the set, which is empty for SET_NONE.
TEST(ConfigurationManager, FileNameRule) {
    const struct {
        Set set;
        const char* given;
        const char* expected;
    } cases[] = {
        {Set::SET_RTPS, nullptr, "rtps.cfg"},
        {Set::SET_RTPS, "rtps", "rtps.cfg"},
        {Set::SET_RTPS, "rtps.cfg", "rtps.cfg"},
        {Set::SET_RTPS, ".cfg", ".cfg.cfg"},
        {Set::SET_DS, "x.CFG", "x.CFG.cfg"},
        {Set::SET_TRELLIS, nullptr, "trellis.cfg"},
        {Set::SET_NONE, nullptr, ""},
    };
    for (const auto& c : cases) {
        // The manager is a temporary, so the pointer from `getFileName()` must be used within this
        // same expression and not be kept.
        EXPECT_STREQ(ConfigurationManager(c.set, c.given).getFileName(), c.expected)
            << (c.given ? c.given : "(null)");
    }
}

// A line that starts with blanks and then '#' is no comment; unknown names become items.
TEST(ConfigurationManager, UnknownEntriesAreItemsNewestFirst) {
    // Leading blanks are dropped from the name, which makes the first line an entry called `#x`.
    // PEER is stored twice instead of being overwritten, unlike a parameter of the set, where the
    // later line replaces the earlier one.
    ReadFile f(Set::SET_RTPS, "  #x=1\nPEER=a\nPEER = b\nVEXA_HOME=/nowhere\n");
    char value[8];
    EXPECT_EQ(f.manager.getParameter("#x", sizeof value, value), 0u);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(f.manager.getParameter("PEER", sizeof value, value), 0u);
    EXPECT_STREQ(value, "b");
    // Status 7 means that the buffer is too small for the VEXA_HOME text. The line in the file did
    // not create an entry of that name, and the size of 0 keeps the null pointer from being
    // written to.
    EXPECT_EQ(f.manager.getParameter("VEXA_HOME", 0, nullptr), 7u);  // not an item
    EXPECT_EQ(f.manager.getParameter("NONE", sizeof value, value), 2u);
    EXPECT_EQ(f.manager.getParameter(nullptr, sizeof value, value), 2u);
    // Even the one-character value "b" needs two bytes with its terminating zero, so size 1 gives
    // 3.
    EXPECT_EQ(f.manager.getParameter("PEER", 1, value), 3u);

    // This overload walks the entries of one name: null starts at the newest, passing the returned
    // item goes on to the next older one, and null comes back after the last. Here the steps give
    // "b", then "a", then null.
    const vexaconf::ConfigurationItem* item = f.manager.getParameter("PEER", nullptr, 8, value);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(value, "b");
    item = f.manager.getParameter("PEER", item, 8, value);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(value, "a");
    EXPECT_EQ(f.manager.getParameter("PEER", item, 8, value), nullptr);
}

TEST(ConfigurationManager, ProgramArgumentsBecomeItems) {
    ConfigurationManager m(Set::SET_DS);
    const char* argv[] = {"vexads", "-domain=3", "verbose", "--x=a=b", "-"};
    // The count includes the program name in `argv[0]`, which is skipped and makes no item. One
    // leading dash is removed from each argument, and the name ends at the first equals sign:
    // `--x=a=b` becomes `-x` with the value `a=b`. Without an equals sign the value is empty, and
    // a lone dash is no error.
    EXPECT_EQ(m.parseProgrammParameters(5, argv), 0u);
    char value[8];
    EXPECT_EQ(m.getParameter("domain", sizeof value, value), 0u);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(m.getParameter("verbose", sizeof value, value), 0u);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(m.getParameter("-x", sizeof value, value), 0u);
    EXPECT_STREQ(value, "a=b");
    EXPECT_EQ(m.getParameter("vexads", sizeof value, value), 2u);
}

// No getter writes past the size it is given.
TEST(ConfigurationManager, BufferSizesAreHonoured) {
    ReadFile f(Set::SET_TRELLIS, "DSVC.SERVER_IP=10.0.0.1\n");
    const struct {
        const char* name;
        int size;
        unsigned status;
    } cases[] = {
        {"TRANSPORT.BUFFER_SIZE", 5, 3},
        {"TRANSPORT.BUFFER_SIZE", 6, 1},
        {"TRANSPORT.MULTICAST_INTERFACE", 7, 7},
        {"TRANSPORT.MULTICAST_INTERFACE", 8, 1},
        {"DSVC.SERVER_IP", 8, 3},
        {"DSVC.SERVER_IP", 9, 0},
        {"DSVC.SERVER_IP", 0, 3},
        {"TRANSPORT.BUFFER_SIZE", -1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
        char buffer[32];
        // A known filler makes any byte written past the given size visible in the loop below.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(f.manager.getParameter(c.name, c.size, buffer), c.status);
        // A negative size allows no byte at all, so the whole buffer is then checked for the
        // filler.
        const int used = c.size > 0 ? c.size : 0;
        for (int i = used; i < static_cast<int>(sizeof buffer); ++i) {
            ASSERT_EQ(buffer[i], 'Z') << "byte " << i;
        }
    }
}

TEST(ConfigurationManager, ReadErrorAndMissingFile) {
    // `mkdir` fails on a name that exists, so the test needs a working directory without
    // `dir.cfg`. A directory is found under its name but can't be read as a file, which gives 10
    // and not 8.
    ASSERT_EQ(mkdir("dir.cfg", 0755), 0);
    ConfigurationManager dir(Set::SET_RTPS, "dir.cfg");
    EXPECT_EQ(dir.read(), 10u);
    // Stays true after a failed read, so it tells that a file was found and tried, not that its
    // content was taken. For the missing file below it is false and the path is empty.
    EXPECT_TRUE(dir.isConfigurationRead());

    ConfigurationManager missing(Set::SET_RTPS, "no-such-file");
    EXPECT_EQ(missing.read(), 8u);
    EXPECT_FALSE(missing.isConfigurationRead());
    EXPECT_STREQ(missing.getFilePath(), "");
    int value = 0;
    EXPECT_EQ(missing.getIntParameter(Code::BUSINESS_SPDP_ANNOUNCE_PERIOD, &value), 1u);
    EXPECT_EQ(value, 30000);
}

// A name that is no regular file is read as a file that fails at once: nothing blocks, spins or
// grows, and every value keeps its default.
TEST(ConfigurationManager, NoRegularFileFailsAtOnce) {
    const auto files = vexatest::makeNonRegularFiles("nonregular", ".cfg");
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        // Runs in a child with a time limit, because a read that blocked on such a name would hang
        // the whole test binary. The CHILD_CHECK macros return from this lambda, and their result
        // becomes the exit code of the child.
        const int rc = vexatest::runWithinASecond([&f] {
            ConfigurationManager m(Set::SET_RTPS, f.name.c_str());
            CHILD_CHECK(m.read() == 10);
            int value = 0;
            CHILD_CHECK(m.getIntParameter(Code::BUSINESS_SPDP_ANNOUNCE_PERIOD, &value) == 1);
            CHILD_CHECK(value == 30000);
            return 0;
        });
        // A child that is stopped by the alarm gives CHILD_CRASHED plus the signal number, which
        // is told apart here from a failed check, whose code is 2.
        EXPECT_EQ(rc, 0) << (rc == vexatest::CHILD_CRASHED + SIGALRM ? "still reading" : "");
    }
}

// A file longer than any configuration is read up to the limit: the lines before it stay, the
// ones after it are not read.
TEST(ConfigurationManager, FilePastTheLimitIsReadUpToIt) {
    writeFile("long.cfg", "BUSINESS.RESEND_PERIOD=4321\n");
    // The newline in front ends the run of zero bytes before it, so this would be a valid line of
    // its own if the reader ever got there.
    const std::string late = "\nBUSINESS.HEARTBEAT_PERIOD=500\n";
    // Opened without O_TRUNC to keep the first line. Writing at an offset far behind it leaves a
    // gap that reads as zeros, so the file gets its length without all that data being written.
    const int fd = ::open("long.cfg", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, late.data(), late.size(), ConfigurationManager::MAX_FILE_BYTES),
              static_cast<ssize_t>(late.size()));
    ::close(fd);
    ConfigurationManager m(Set::SET_RTPS, "long.cfg");
    // Reaching the limit is reported as a read failure, yet the values taken before it stay in
    // force: RESEND_PERIOD has status 0 and HEARTBEAT_PERIOD, which lies behind the limit, has its
    // default with status 1.
    EXPECT_EQ(m.read(), 10u);
    int value = 0;
    EXPECT_EQ(m.getIntParameter(Code::BUSINESS_RESEND_PERIOD, &value), 0u);
    EXPECT_EQ(value, 4321);
    EXPECT_EQ(m.getIntParameter(Code::BUSINESS_HEARTBEAT_PERIOD, &value), 1u);
    EXPECT_EQ(value, 10000);
}

TEST(ConfigurationManager, ConfigurationStringsListNonDefaults) {
    char buffer[256];
    unsigned count = 0, length = 0;
    // A manager that has read nothing still gives one string, a notice in place of the file name.
    ConfigurationManager unread(Set::SET_RTPS);
    EXPECT_EQ(unread.getConfigurationStrings(sizeof buffer, buffer, count, length), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(buffer, "Конфигурационный файл не считывался.");

    ReadFile f(Set::SET_RTPS,
               "BUSINESS.RESEND_PERIOD=30000\nBUSINESS.PUSH_MODE=НЕТ\n"
               "BUSINESS.USER_MULTICASTING_MODE=ОТКЛЮЧЕН\n");
    EXPECT_EQ(f.manager.getConfigurationStrings(sizeof buffer, buffer, count, length), 0u);
    // The listing is a row of zero-terminated strings, the file name first. RESEND_PERIOD is set
    // in the file but has no entry in it. The zeros are added as single characters, because a
    // string literal would end at the first one.
    const std::string expected = std::string("case.cfg") + '\0' + "BUSINESS.PUSH_MODE = НЕТ" +
                                 '\0' + "BUSINESS.USER_MULTICASTING_MODE = ОТКЛЮЧЕН" + '\0';
    EXPECT_EQ(count, 3u);
    // Must hold before the next line, which builds a string from `length` bytes of the buffer.
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer, length), expected);

    // Only whole strings are counted: "case.cfg" takes 9 of the 20 bytes, and the next entry needs
    // 28 in UTF-8. `count` then tells what fitted, while `length` is still the size needed for the
    // full listing, so a caller can try again with enough room.
    EXPECT_EQ(f.manager.getConfigurationStrings(20, buffer, count, length), 13u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(length, expected.size());
}

// The shipped files name every parameter of their set correctly and keep traffic on loopback.
TEST(ConfigurationManager, ShippedFilesSetEveryParameter) {
    for (unsigned set = 1; set <= 4; ++set) {
        const std::string path = std::string(VEXA_SOURCE_DIR "/conf/") +
                                 ConfigurationManager::getDefaultFileName(static_cast<Set>(set));
        SCOPED_TRACE(path);
        ConfigurationManager m(static_cast<Set>(set), path.c_str());
        ASSERT_EQ(m.read(), 0u);
        char text[64];
        EXPECT_EQ(m.getParameter("anything-unknown", nullptr, sizeof text, text), nullptr);
        for (unsigned code = 1; code <= 40; ++code) {
            const ConfigurationParameter* p = m.getParameter(static_cast<Code>(code));
            // Codes of other sets have no type in this manager and can't be expected in its file.
            if (p->getType() == ConfigurationParameter::TYPE_UNDEFINED) {
                continue;
            }
            // Status from the file is demanded even where the shipped value equals the default, so
            // a parameter that is missing or misspelt in the file shows up.
            EXPECT_EQ(p->getState(), ConfigurationParameter::STATE_FROM_FILE) << p->getStringId();
        }
        unsigned count = 0, length = 0;
        char listing[4096];
        ASSERT_EQ(m.getConfigurationStrings(sizeof listing, listing, count, length), 0u);
        // The asserted codes follow the numbering of the sets: 1 holds the TRANSPORT and DSVC
        // parameters and 3 the BUSINESS ones. In any other set these codes would give 6.
        if (set == 1) {
            EXPECT_EQ(m.getStringParameter(Code::TRANSPORT_MULTICAST_INTERFACE, 16, text), 0u);
            EXPECT_STREQ(text, "127.0.0.1");
            // A late reader asks the service on this host.
            EXPECT_EQ(m.getStringParameter(Code::DSVC_SERVER_IP, sizeof text, text), 0u);
            EXPECT_STREQ(text, "127.0.0.1");
        } else if (set == 3) {
            EXPECT_EQ(m.getStringParameter(Code::BUSINESS_DEFAULT_UNICAST_IP, 16, text), 0u);
            EXPECT_STREQ(text, "127.0.0.1");
        }
    }
}

// With no file in the working directory the file under VEXA_HOME/conf is read.
TEST(ConfigurationManager, FindsFileUnderVexaHome) {
    // Relies on the environment naming VEXA_STAGE_DIR as VEXA_HOME, and on no test leaving a
    // `dcps.cfg` in the working directory, which would be found first.
    ConfigurationManager m(Set::SET_DCPS);
    ASSERT_EQ(m.read(), 0u);
    EXPECT_EQ(std::string(m.getFilePath()), std::string(VEXA_STAGE_DIR) + "/conf/dcps.cfg");
    char home[2048];
    EXPECT_EQ(m.getStringParameter(Code::VEXA_HOME, sizeof home, home), 0u);
    EXPECT_STREQ(home, VEXA_STAGE_DIR);
    EXPECT_EQ(ConfigurationManager::getVexaHome(sizeof home, home), 0u);
    EXPECT_EQ(ConfigurationManager::getVexaHome(3, home), 7u);
    EXPECT_EQ(m.getStringParameter(Code::VEXA_HOME, 3, home), 7u);
}

// The cache of VEXA_HOME lives for the process: these run in a fresh process each.
class VexaHomeProcess : public ::testing::Test {
protected:
    // In this style the death test starts the binary again instead of only forking, so the child
    // does not inherit a VEXA_HOME text that an earlier test has already cached.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VexaHomeProcess, UnsetHomeMeansNotFound) {
    // With the variable unset, asking by code gives 5, whereas the static getter succeeds with an
    // empty text. The `&&` chain runs left to right, so `home` is looked at after the static
    // getter has filled it.
    EXPECT_EXIT(
        {
            unsetenv("VEXA_HOME");
            ConfigurationManager m(Set::SET_DCPS);
            char home[8];
            const bool ok =
                m.getStringParameter(Code::VEXA_HOME, sizeof home, home) == 5 && m.read() == 8 &&
                ConfigurationManager::getVexaHome(sizeof home, home) == 0 && home[0] == '\0';
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VexaHomeProcess, HomeIsReadAgainWhileUnset) {
    // The file is already in place when the first `read()` gives 8, so only the unset variable can
    // be the reason. The same manager must then find it once the variable is set, which shows that
    // "unset" is not cached. The exit codes 2, 3 and 1 tell which step failed.
    EXPECT_EXIT(
        {
            unsetenv("VEXA_HOME");
            char cwd[1024];
            if (getcwd(cwd, sizeof cwd) == nullptr)
                std::exit(2);
            const std::string root = std::string(cwd) + "/root";
            mkdir(root.c_str(), 0755);
            mkdir((root + "/conf").c_str(), 0755);
            writeFile(root + "/conf/special.cfg", "BUSINESS.RESEND_PERIOD=4321\n");
            ConfigurationManager m(Set::SET_RTPS, "special");
            if (m.read() != 8)
                std::exit(3);
            setenv("VEXA_HOME", root.c_str(), 1);
            int value = 0;
            const bool ok = m.read() == 0 && m.getFilePath() == root + "/conf/special.cfg" &&
                            m.getIntParameter(Code::BUSINESS_RESEND_PERIOD, &value) == 0 &&
                            value == 4321;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Participants and loggers are made on different threads, and any of them may be the first to
// fill the process's VEXA_HOME text: every one must read it whole. In a fresh process, where the
// text is still empty, all threads start at once and reading the variable takes a while, so
// that they all arrive while the first is still filling it in; ThreadSanitizer (make tsan)
// then reports an unguarded cache every time.
TEST(ConfigurationManager, ConcurrentFirstUseOfVexaHome) {
    constexpr int THREADS = 8;
    // The directory need not exist, since only the text is compared.
    const std::string root = std::string(VEXA_STAGE_DIR) + "/" + std::string(64, 'h');
    // The child is a plain fork and takes over the parent's memory, so this has to run in a
    // process where no earlier test has filled the VEXA_HOME text.
    const int rc = vexatest::runInChild([&root] {
        ::setenv("VEXA_HOME", root.c_str(), 1);
        // Both pause settings are made before any thread starts, so the threads can read them
        // without a lock.
        vexatest::g_getenvPauseName = "VEXA_HOME";
        vexatest::g_getenvPauseMs = 50;
        std::atomic<bool> go{false};
        std::atomic<int> whole{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                // Spins instead of sleeping, so that the threads leave the gate as close together
                // as possible.
                while (!go.load()) {
                }
                char home[256] = {};
                // Even threads get the text through a manager and odd ones through the static
                // getter, so that both ways in meet in the first filling. The result of `read()`
                // is ignored because the file `absent` is not expected to be found.
                if (t % 2 == 0) {
                    ConfigurationManager m(Set::SET_DCPS, "absent");
                    m.read();
                    m.getStringParameter(Code::VEXA_HOME, sizeof home, home);
                } else {
                    ConfigurationManager::getVexaHome(sizeof home, home);
                }
                // An empty or half-written text differs from `root` and is not counted.
                whole += root == home ? 1 : 0;
            });
        }
        go = true;
        for (std::thread& t : threads) {
            t.join();
        }
        // Comes after the joins because a failed check returns from the lambda at once, and
        // destroying a thread that is still joinable would end the process.
        CHILD_CHECK(whole.load() == THREADS);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
