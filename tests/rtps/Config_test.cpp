/*
 * Checks which settings a Config ends up with for different states of rtps.cfg, and how ports
 * follow from the domain and the participant index. The file tests write rtps.cfg into the working
 * directory, build a Config, which reads it on construction, and compare all its values with an
 * expected set. Two sets of defaults matter: one for a file that was read but lacks a usable
 * value, the other for when no file could be read. Cases that depend on the process's first look
 * at VEXA_HOME run in child processes.
 */
#include "rtps/participant/Config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "rtps/participant/PortMapping.h"

using RTPS::Config;

namespace {

// Every value a participant takes from rtps.cfg.
struct Values {
    const char* unicast;
    const char* multicast;
    int32_t heartbeat;
    int32_t heartbeatResponse;
    int32_t nackResponse;
    int32_t nackSuppression;
    bool push;
    int32_t resend;
    int32_t checkIncoming;
    int32_t spdp;
    int32_t lease;
    Config::USER_MULTICASTING_MODE mode;
};

const Values kFallback{"127.0.0.2", "0.0.0.0", 10000, 500,   200,   0,
                       true,        30000,     10000, 30000, 45000, Config::MULTICASTING_PER_TOPIC};
const Values kRowDefaults{"127.0.0.1", "239.0.0.2", 10000, 500,
                          200,         0,           true,  30000,
                          10000,       30000,       45000, Config::MULTICASTING_PER_TOPIC};

// Uses EXPECT throughout, so one run reports every setting that differs, each labelled with the
// case.
void expectValues(const Config& c, const Values& v, const std::string& what) {
    EXPECT_STREQ(c.defaultUnicastIp(), v.unicast) << what;
    EXPECT_STREQ(c.defaultMulticastIp(), v.multicast) << what;
    EXPECT_EQ(c.heartbeatPeriod(), v.heartbeat) << what;
    EXPECT_EQ(c.heartbeatResponseDelay(), v.heartbeatResponse) << what;
    EXPECT_EQ(c.nackResponseDelay(), v.nackResponse) << what;
    EXPECT_EQ(c.nackSuppressionDuration(), v.nackSuppression) << what;
    EXPECT_EQ(c.pushMode(), v.push) << what;
    EXPECT_EQ(c.resendPeriod(), v.resend) << what;
    EXPECT_EQ(c.checkIncomingPeriod(), v.checkIncoming) << what;
    EXPECT_EQ(c.spdpAnnouncePeriod(), v.spdp) << what;
    EXPECT_EQ(c.participantLeaseDuration(), v.lease) << what;
    EXPECT_EQ(c.userMulticastingMode(), v.mode) << what;
}

// Each value differs from its default, so a setting that was not taken from the file shows up.
// fullFileWith relies on the spacing around the equals sign.
const char kFullFile[] =
    "BUSINESS.DEFAULT_UNICAST_IP = 127.0.0.3\n"
    "BUSINESS.DEFAULT_MULTICAST_IP = 239.1.2.3\n"
    "BUSINESS.HEARTBEAT_PERIOD = 1500\n"
    "BUSINESS.HEARTBEAT_RESPONSE_DELAY = 40\n"
    "BUSINESS.NACK_RESPONSE_DELAY = 30\n"
    "BUSINESS.NACK_SUPPRESSION_DURATION = 20\n"
    "BUSINESS.PUSH_MODE = НЕТ\n"
    "BUSINESS.RESEND_PERIOD = 700\n"
    "BUSINESS.CHECK_INCOMING_PERIOD = 2000\n"
    "BUSINESS.SPDP_ANNOUNCE_PERIOD = 250\n"
    "BUSINESS.PARTICIPANT_LEASE_DURATION = 900\n"
    "BUSINESS.USER_MULTICASTING_MODE = ПО_ПИСАТЕЛЯМ\n";

// rtps.cfg in the working directory wins over the one under VEXA_HOME.
class ConfigFile : public ::testing::Test {
protected:
    // The name may be a plain file or the directory made by UnreadableFileFallsBack; the call that
    // does not fit fails without effect. A leftover would win over the shipped file in later
    // tests.
    void TearDown() override {
        std::remove("rtps.cfg");
        rmdir("rtps.cfg");
    }
    // The stream closes on return, so the content is on disk before the caller builds its Config.
    static void write(const std::string& content) {
        std::remove("rtps.cfg");
        std::ofstream out("rtps.cfg", std::ios::binary | std::ios::trunc);
        out << content;
    }
};

}  // namespace

// kFullFile with the value of `name` replaced.
std::string fullFileWith(const std::string& name, const std::string& value) {
    // The name must be one that stands in kFullFile. For BUSINESS.HEARTBEAT_PERIOD, 25 characters
    // long, the value starts 28 after the line does, and the 4 characters of 1500 up to the line
    // end are replaced; the newline stays.
    std::string file = kFullFile;
    const size_t line = file.find(name + " = ");
    const size_t from = line + name.size() + 3;
    return file.replace(from, file.find('\n', line) - from, value);
}

TEST_F(ConfigFile, FileValuesEachOrTheirDefault) {
    struct Case {
        const char* name;
        std::string content;
        Values expected;
    };
    const Values fromFile{"127.0.0.3", "239.1.2.3", 1500,  40,
                          30,          20,          false, 700,
                          2000,        250,         900,   Config::MULTICASTING_PER_WRITER};
    Values spdpOnly = kRowDefaults;
    spdpOnly.spdp = 1000;
    Values off = kRowDefaults;
    off.mode = Config::MULTICASTING_OFF;
    // Of the three lines in this case the address is taken, while a heartbeat of 99 is refused and
    // leaves 10000.
    Values rangeKept = kRowDefaults;
    rangeKept.unicast = "10.1.1.7";
    // One bad value keeps its own default; every other parameter keeps the file's value.
    Values unicastDefault = fromFile;
    unicastDefault.unicast = kRowDefaults.unicast;
    Values multicastDefault = fromFile;
    multicastDefault.multicast = kRowDefaults.multicast;
    Values heartbeatDefault = fromFile;
    heartbeatDefault.heartbeat = kRowDefaults.heartbeat;
    Values pushDefault = fromFile;
    pushDefault.push = kRowDefaults.push;

    const Case cases[] = {
        {"every parameter set", kFullFile, fromFile},
        // Missing lines and values out of range keep the row default; no fallback.
        {"one line", "BUSINESS.SPDP_ANNOUNCE_PERIOD=1000\n", spdpOnly},
        {"values out of range",
         "BUSINESS.DEFAULT_UNICAST_IP=10.1.1.7\nBUSINESS.HEARTBEAT_PERIOD=99\n"
         "BUSINESS.USER_MULTICASTING_MODE=по_темам\n",
         rangeKept},
        {"empty file", "", kRowDefaults},
        {"multicasting off", "BUSINESS.USER_MULTICASTING_MODE=ОТКЛЮЧЕН\n", off},
        {"unicast out of range", fullFileWith("BUSINESS.DEFAULT_UNICAST_IP", "999.1.2.3"),
         unicastDefault},
        {"unicast of 16 characters",
         fullFileWith("BUSINESS.DEFAULT_UNICAST_IP", "192.168.100.1000"), unicastDefault},
        {"unicast no address", fullFileWith("BUSINESS.DEFAULT_UNICAST_IP", "localhost"),
         unicastDefault},
        {"multicast of 16 characters",
         fullFileWith("BUSINESS.DEFAULT_MULTICAST_IP", "239.255.255.2550"), multicastDefault},
        {"multicast no address", fullFileWith("BUSINESS.DEFAULT_MULTICAST_IP", "239.1.2"),
         multicastDefault},
        {"multicast outside 239.0.0.0/8",
         fullFileWith("BUSINESS.DEFAULT_MULTICAST_IP", "224.0.0.1"), multicastDefault},
        {"period of letters", fullFileWith("BUSINESS.HEARTBEAT_PERIOD", "banana"),
         heartbeatDefault},
        {"negative period", fullFileWith("BUSINESS.HEARTBEAT_PERIOD", "-5"), heartbeatDefault},
        {"push mode no word of the row", fullFileWith("BUSINESS.PUSH_MODE", "LOUD"), pushDefault},
        // A later bad line does not undo an earlier good one.
        {"bad line after a good one",
         std::string(kFullFile) + "BUSINESS.DEFAULT_UNICAST_IP=999.1.2.3\n", fromFile},
    };
    for (const Case& c : cases) {
        write(c.content);
        Config config(0);
        expectValues(config, c.expected, c.name);
    }
}

// A file that opens but cannot be read (here a directory) is a failed read.
TEST_F(ConfigFile, UnreadableFileFallsBack) {
    // The fallback is expected here, not the row defaults that an empty file gives: failing to
    // read is not the same as reading nothing. mkdir needs the name to be free, which TearDown
    // sees to.
    ASSERT_EQ(mkdir("rtps.cfg", 0755), 0);
    Config config(3);
    expectValues(config, kFallback, "directory");
}

// VEXA_HOME is cached for the process: each case runs in a fresh one.
TEST(ConfigMissingFile, FallbackWithoutAnyFile) {
    // In this style the child starts the test binary anew instead of carrying on from a fork, so
    // it does not inherit a VEXA_HOME cached by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child reach the parent only through its exit code: 1 for a wrong
    // value, 2 for a failed setup, 3 for a wrong port.
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/vexa-noconf.XXXXXX";
            if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
                std::exit(2);
            }
            unsetenv("VEXA_HOME");
            {
                Config config(1);
                expectValues(config, kFallback, "no VEXA_HOME");
                if (config.userMulticastPort() != 7651) {
                    // The port still follows the domain without a file: 7401 + 250 * 1 = 7651.
                    std::exit(3);
                }
            }
            rmdir(dir);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Needs a second child, since the first has already looked up VEXA_HOME while it was unset.
    // The empty working directory again rules out a local rtps.cfg.
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/vexa-noconf.XXXXXX";
            if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
                std::exit(2);
            }
            setenv("VEXA_HOME", dir, 1);  // a root without conf/rtps.cfg
            {
                Config config(0);
                expectValues(config, kFallback, "empty VEXA_HOME");
            }
            rmdir(dir);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first participant of a process reads rtps.cfg before anything has loaded the engine's
// texts: a refused address is warned all the same, with the file and the line.
TEST(ConfigMissingFile, TheFirstConfigOfAProcessWarnsARefusedAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Returns a code for each way to fail: 2 for the setup, 3 for the address, 4 for the missing
    // warning.
    const auto check = [] {
        char dir[] = "/tmp/vexa-config-first.XXXXXX";
        if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
            return 2;
        }
        setenv("VEXA_HOME", VEXA_STAGE_DIR, 1);
        std::ofstream("rtps.cfg") << "# addresses\nBUSINESS.DEFAULT_UNICAST_IP = 999.1.2.3\n";
        {
            Config config(0);
            if (std::strcmp(config.defaultUnicastIp(), "127.0.0.1") != 0) {
                return 3;
            }
        }
        std::ifstream in("vexa00.log");
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (log.find("rtps.cfg: строка 2: значение BUSINESS.DEFAULT_UNICAST_IP = 999.1.2.3 не "
                     "принято") == std::string::npos) {
            std::fprintf(stderr, "no warning in:\n%s\n", log.c_str());
            return 4;
        }
        return 0;
    };
    EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

// The shipped configuration under VEXA_HOME keeps traffic on loopback.
// The shipped file keeps the row defaults but for the response delays, which it sets to 0 (upper
// bounds: a reader that misses data asks at once, a writer repairs at once).
TEST(Config, ShippedFileIsRead) {
    // The final 0 keeps a VEXA_HOME that the environment already sets.
    setenv("VEXA_HOME", VEXA_STAGE_DIR, 0);
    Config config(0);
    Values shipped = kRowDefaults;
    shipped.heartbeatResponse = 0;
    shipped.nackResponse = 0;
    expectValues(config, shipped, "shipped rtps.cfg");
}

TEST(PortMapping, PortsOfDomainAndIndex) {
    struct Case {
        uint32_t domain;
        uint32_t index;
        uint16_t metaMulticast, userMulticast, metaUnicast, userUnicast;
    };
    // Each domain has a block of 250 ports from 7400 + 250 * domain. Multicast takes offsets 0 and
    // 1, unicast 10 and 11 plus twice the index: domain 2, index 5 gives 7900 + 10 + 10 = 7920.
    // Index 119 reaches offset 249, the last before the next domain's block.
    const Case cases[] = {
        {0, 0, 7400, 7401, 7410, 7411},
        {1, 0, 7650, 7651, 7660, 7661},
        {0, 1, 7400, 7401, 7412, 7413},
        {2, 5, 7900, 7901, 7920, 7921},
        // The largest domain and index still fit a port.
        {229, 119, 64650, 64651, 64898, 64899},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RTPS::metatrafficMulticastPort(c.domain), c.metaMulticast) << c.domain;
        EXPECT_EQ(RTPS::userMulticastPort(c.domain), c.userMulticast) << c.domain;
        EXPECT_EQ(RTPS::metatrafficUnicastPort(c.domain, c.index), c.metaUnicast)
            << c.domain << "/" << c.index;
        EXPECT_EQ(RTPS::userUnicastPort(c.domain, c.index), c.userUnicast)
            << c.domain << "/" << c.index;
    }
}

// Each participant takes the next index of the host's counter, and its ports follow it.
TEST(Config, TakesSuccessiveHostIndicesAndDerivesPorts) {
    // Another process could take an index between the two constructions below, and the second
    // would then not be the next one.
    if (std::getenv("VEXA_ISOLATED") == nullptr) {
        GTEST_SKIP() << "the host's counter is shared with other processes outside the launcher";
    }
    for (uint32_t domain : {0u, 7u}) {
        Config first(domain);
        Config second(domain);
        const uint32_t i = first.hostWideIndex();
        ASSERT_LT(i, 120u);
        // Indices run from 0 to 119 and wrap, so 119 is followed by 0.
        EXPECT_EQ(second.hostWideIndex(), (i + 1) % 120);
        EXPECT_EQ(first.domainId(), domain);
        EXPECT_EQ(first.userMulticastPort(), 7401 + 250 * domain);
        EXPECT_EQ(first.metatrafficUnicastPort(), 7410 + 250 * domain + 2 * i);
        // For domain 7 and index 3 this is 7411 + 1750 + 6 = 9167. The multicast port has no index
        // part, so participants of a domain share it.
        EXPECT_EQ(first.userUnicastPort(), 7411 + 250 * domain + 2 * i);
        EXPECT_EQ(second.userUnicastPort(), 7411 + 250 * domain + 2 * second.hostWideIndex());
    }
}
