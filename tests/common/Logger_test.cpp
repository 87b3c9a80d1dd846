/*
 * Exercises the logger through the files it leaves in the working directory, and its static text
 * helpers through what they return. The fixture moves each of its tests into a new directory and
 * loads two message texts; makeLogger then writes dcps.cfg before building a Logger, because the
 * constructor reads it. Tests adjust levels and limits with the setters, call logMessage, and read
 * vexa00.log back as lines and vexa00.bin as parsed records. The working directory belongs to the
 * process, so the fixture goes back to the old one afterwards. The application hook test uses the
 * process's shared logger instead of one of its own.
 */
#include "common/log/Logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/NonRegularFiles.h"
#include "common/res/ResourceManager.h"
#include "common/TextFiles.h"

using vexalog::Logger;

namespace {

constexpr unsigned kText = 9501;    // "текст %s" / "%s"
constexpr unsigned kPlain = 9502;   // "%s" / "%s"
constexpr unsigned kNoText = 9599;  // in no file

using vexatest::readFile;

// Any failure of stat counts as absent; a directory of that name counts as present.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

using vexatest::writeFile;

// getline drops the line ends and also returns a last line without one, so the count does not
// prove that the text ends in a newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        out.push_back(line);
    }
    return out;
}

// The fields in file order, without the two length fields, which survive as the sizes of module
// and text. The file packs them with no padding (seconds starts at byte 4), so they are copied one
// at a time rather than as a whole struct.
struct BinaryRecord {
    uint32_t total;
    int64_t seconds;
    uint16_t ms;
    uint8_t severity;
    uint32_t id;
    std::string module;
    std::string text;
};

// Splits a binary log into records; fails the test on a record that does not add up.
std::vector<BinaryRecord> binaryRecords(const std::string& data) {
    std::vector<BinaryRecord> out;
    size_t pos = 0;
    while (pos < data.size()) {
        BinaryRecord r{};
        EXPECT_GE(data.size() - pos, Logger::BINARY_HEADER);
        // EXPECT only reports, and ASSERT cannot be used in a function that returns a value, so
        // each check is repeated as a condition that stops before bytes past the end are read.
        if (data.size() - pos < Logger::BINARY_HEADER) {
            break;
        }
        const char* p = data.data() + pos;
        uint32_t m = 0, t = 0;
        std::memcpy(&r.total, p, 4);
        std::memcpy(&r.seconds, p + 4, 8);
        std::memcpy(&r.ms, p + 12, 2);
        std::memcpy(&r.severity, p + 14, 1);
        std::memcpy(&r.id, p + 15, 4);
        std::memcpy(&m, p + 19, 4);
        // The fixed part is 27 bytes: 4 + 8 + 2 + 1 + 4 for the numbers and 4 for each of two
        // lengths. The text length stands after the module, so the module length must be checked
        // before it can be read.
        EXPECT_LE(pos + 27 + m, data.size());
        if (pos + 27 + m > data.size()) {
            break;
        }
        r.module.assign(p + 23, m);
        std::memcpy(&t, p + 23 + m, 4);
        // For module "RTPS" and text "abc" the total is 27 + 4 + 3 = 34; the total counts its own
        // four bytes.
        EXPECT_EQ(r.total, 27 + m + t);
        EXPECT_LE(pos + r.total, data.size());
        if (r.total != 27 + m + t || pos + r.total > data.size()) {
            break;
        }
        r.text.assign(p + 27 + m, t);
        out.push_back(r);
        pos += r.total;
    }
    return out;
}

// Every test works in a directory of its own: log files and configuration files stay apart.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // Kept for TearDown: without the way back, the next test would create its directory inside
        // this one.
        m_home = here;
        std::string dir = m_home + "/logger.XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        writeFile("logger_test.res", "9501=текст %s\n%s\n9502=%s\n%s\n");
        // The resource manager is one per process while SetUp runs for every test of the fixture,
        // so the same file is loaded repeatedly; status 6 is accepted beside 0 for that reason.
        const unsigned s = vexares::ResourceManager::getInstance().initialise("logger_test.res");
        ASSERT_TRUE(s == 0 || s == 6) << s;
    }
    void TearDown() override { ASSERT_EQ(chdir(m_home.c_str()), 0); }

    // A logger whose dcps.cfg in the working directory gives these two level words.
    static std::unique_ptr<Logger> makeLogger(const char* readable, const char* binary) {
        // The file must be complete before the constructor runs. Levels set later through the
        // setters do not affect what the constructor has already logged.
        writeFile("dcps.cfg", std::string("DCPS.READABLE_LOG_LEVEL=") + readable +
                                  "\nDCPS.BINARY_LOG_LEVEL=" + binary + "\n");
        return std::make_unique<Logger>("t");
    }

    std::string m_home;
};

}  // namespace

// A set takes a record when the severity is not above its level, and level 0 turns it off. With
// levels 3/5, severity 2 goes to both files, 4 to the binary one alone and 6 to neither; -1 still
// goes to both.
TEST_F(LoggerTest, LevelsDecideWhichFileGetsTheRecord) {
    const struct {
        int readable;
        int binary;
        int severity;
        bool toReadable;
        bool toBinary;
    } cases[] = {
        {3, 5, 2, true, true},  {3, 5, 4, false, true}, {3, 5, 6, false, false},
        {5, 3, 4, true, false}, {3, 3, 3, true, true},  {0, 7, 1, false, true},
        {7, 0, 7, true, false}, {3, 5, -1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "levels " << c.readable << "/" << c.binary << " severity " << c.severity);
        // Records are appended to a file with room, so leftovers of the previous case would spoil
        // the search and the count below.
        std::remove("vexa00.log");
        std::remove("vexa00.bin");
        // Both sets start switched off so that the constructor writes no start record, which would
        // otherwise be counted with the tested one.
        auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");
        log->setLogLevelReadable(c.readable);
        log->setLogLevelBinary(c.binary);
        EXPECT_EQ(log->logMessage("Mod", c.severity, kText, "x"), 0);
        EXPECT_EQ(readFile("vexa00.log").find("Mod текст x\n") != std::string::npos, c.toReadable);
        EXPECT_EQ(binaryRecords(readFile("vexa00.bin")).size(), c.toBinary ? 1u : 0u);
    }
}

TEST_F(LoggerTest, BothLevelsOffWriteNothingNotEvenTheStartRecord) {
    auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");
    EXPECT_EQ(log->getLogLevelReadable(), 0);
    EXPECT_EQ(log->getLogLevelBinary(), 0);
    // A record dropped because of its severity is a success, not an error.
    EXPECT_EQ(log->logMessage("Mod", 1, kText, "x"), 0);
    EXPECT_FALSE(exists("vexa00.log"));
    EXPECT_FALSE(exists("vexa00.bin"));
}

// The start record reaches the binary log always and the readable log when its level allows;
// the address comes from rtps.cfg.
// The logger reads dcps.cfg and rtps.cfg from the working directory when it is made: names
// there that are no regular file leave it its defaults instead of hanging the first log call.
TEST_F(LoggerTest, ConfigurationNamesThatAreNoFileLeaveTheDefaults) {
    const auto files = vexatest::makeNonRegularFiles("nonregular", ".cfg");
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        // The rename uses up one prepared object per round, and the link makes rtps.cfg lead to
        // the same object, so both configuration reads meet it.
        ASSERT_EQ(::rename(f.name.c_str(), "dcps.cfg"), 0);
        ASSERT_EQ(::symlink("dcps.cfg", "rtps.cfg"), 0);
        const int rc = vexatest::runWithinASecond([] {
            Logger logger("t");
            // These are the values a logger has without configuration: warning level for the
            // readable set, configuration level for the binary one, two readable files and the
            // loopback address.
            CHILD_CHECK(logger.getLogLevelReadable() == Logger::SEV_WARNING);
            CHILD_CHECK(logger.getLogLevelBinary() == Logger::SEV_CONFIG);
            CHILD_CHECK(logger.getMaxFilesReadable() == 2);
            char address[16];
            CHILD_CHECK(logger.getIpAddress(address, sizeof address) == 0);
            CHILD_CHECK(std::string(address) == "127.0.0.1");
            return 0;
        });
        // A run that hangs is ended by SIGALRM and comes back as this sum, which tells a blocked
        // read from a failed check.
        EXPECT_EQ(rc, 0) << (rc == vexatest::CHILD_CRASHED + SIGALRM ? "still reading" : "");
        ::unlink("dcps.cfg");
        ::unlink("rtps.cfg");
    }
}

TEST_F(LoggerTest, StartRecordAndAddressField) {
    // Written before the logger is made, since the address is read from rtps.cfg at construction.
    writeFile("rtps.cfg", "BUSINESS.DEFAULT_UNICAST_IP=10.9.8.7\n");
    auto log = makeLogger("ОТЛАДКА_2", "КОНФИГУРАЦИЯ");
    char address[16];
    EXPECT_EQ(log->getIpAddress(address, 15), 4);
    ASSERT_EQ(log->getIpAddress(address, sizeof address), 0);
    EXPECT_STREQ(address, "10.9.8.7");
    const auto records = binaryRecords(readFile("vexa00.bin"));
    ASSERT_EQ(records.size(), 1u);
    // 27 fixed bytes, 16 for "Logger::Logger()" and 1 for the text "|".
    EXPECT_EQ(records[0].total, 27u + 16u + 1u);
    EXPECT_EQ(records[0].module, "Logger::Logger()");
    EXPECT_EQ(records[0].text, "|");
    EXPECT_EQ(records[0].severity, 5);
    EXPECT_EQ(records[0].id, 0u);
    // The prefix is kept, but the files always carry the default one.
    EXPECT_STREQ(log->getPrefix(), "t");
    EXPECT_FALSE(exists("t00.bin"));
    const auto text = lines(readFile("vexa00.log"));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].rfind("10.9.8.7 ", 0), 0u) << text[0];
    // The severity word and its padding take 15 characters, counted in letters and not in UTF-8
    // bytes: 12 letters and 3 spaces here.
    EXPECT_NE(text[0].find(" КОНФИГУРАЦИЯ   Logger::Logger() "), std::string::npos) << text[0];
}

TEST_F(LoggerTest, BinaryRecordLayout) {
    auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");  // no start record
    log->setLogLevelBinary(7);
    timeval before{};
    gettimeofday(&before, nullptr);
    ASSERT_EQ(log->logMessage("RTPS", 6, kPlain, "abc"), 0);
    const std::string data = readFile("vexa00.bin");
    // 27 fixed bytes, 4 of "RTPS" and 3 of "abc"; neither string has a terminator in the file.
    ASSERT_EQ(data.size(), 34u);
    const unsigned char expectedHead[] = {34, 0, 0, 0};
    EXPECT_EQ(std::memcmp(data.data(), expectedHead, 4), 0);
    int64_t seconds = 0;
    uint16_t ms = 0;
    std::memcpy(&seconds, data.data() + 4, 8);
    std::memcpy(&ms, data.data() + 12, 2);
    // The record's time must lie between the call and five seconds later, which leaves room for a
    // slow machine.
    EXPECT_GE(seconds, before.tv_sec);
    EXPECT_LE(seconds, before.tv_sec + 5);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(data[14], 6);
    // 9502 is 0x251E, stored low byte first. The explicit lengths here and below are needed
    // because the zero bytes would otherwise end the literal early.
    EXPECT_EQ(std::string(data.data() + 15, 4), std::string("\x1E\x25\x00\x00", 4));  // 9502
    EXPECT_EQ(std::string(data.data() + 19, 8), std::string("\x04\x00\x00\x00RTPS", 8));
    EXPECT_EQ(std::string(data.data() + 27, 7), std::string("\x03\x00\x00\x00"
                                                            "abc",
                                                            7));
}

TEST_F(LoggerTest, RotationTruncatesTheNextFileInTurn) {
    writeFile("vexa01.log", "old content\n");
    auto log = makeLogger("ОТЛАДКА_2", "НЕ_ВЫВОДИТЬ");
    log->setMaxFilesReadable(2);
    ASSERT_EQ(log->logMessage("M", 3, kText, "r1"), 0);
    // The size of vexa00.log serves as the length of one record, so it must hold r1 alone here.
    // The names r1 to r5 are equally long, which keeps the lines equal.
    const size_t line = readFile("vexa00.log").size();
    // The limit is two and a half lines, so a third line does not fit. r1 and r2 fill vexa00.log;
    // r3 moves to vexa01.log, dropping its old content, and r4 joins it; r5 returns to vexa00.log
    // and truncates it.
    log->setMaxSizeReadable(static_cast<int>(2 * line + line / 2));
    for (const char* r : {"r2", "r3", "r4", "r5"}) {
        ASSERT_EQ(log->logMessage("M", 3, kText, r), 0);
    }
    const auto first = lines(readFile("vexa00.log"));
    const auto second = lines(readFile("vexa01.log"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("текст r5"), std::string::npos);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0].find("текст r3"), std::string::npos);
    EXPECT_NE(second[1].find("текст r4"), std::string::npos);
    EXPECT_FALSE(exists("vexa02.log"));
}

// At start a file with room is appended to; when none has room the oldest is truncated.
TEST_F(LoggerTest, FirstFileChoice) {
    // A size equal to the limit of 1000 counts as full. Between full files the one with the older
    // modification time is taken, and the lower number when the times are equal.
    const struct {
        const char* what;
        size_t size0, size1;
        time_t age0, age1;  // seconds in the past
        const char* expectedFile;
        bool keepsOld;
    } cases[] = {
        {"first has room", 10, 10, 0, 0, "vexa00.log", true},
        {"second has room", 1000, 10, 0, 0, "vexa01.log", true},
        {"all full, second older", 1000, 1000, 100, 200, "vexa01.log", false},
        {"all full, first older", 1000, 1000, 300, 200, "vexa00.log", false},
        {"all full, equal times", 1000, 1000, 100, 100, "vexa00.log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const time_t now = time(nullptr);
        const std::string names[2] = {"vexa00.log", "vexa01.log"};
        const size_t sizes[2] = {c.size0, c.size1};
        const time_t ages[2] = {c.age0, c.age1};
        for (int i = 0; i < 2; ++i) {
            writeFile(names[i], std::string(sizes[i] - 1, 'o') + "\n");
            // Set after the content is written, because writing would renew the modification time.
            // A larger age means an older file.
            const timespec times[2] = {{now - ages[i], 0}, {now - ages[i], 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, names[i].c_str(), times, 0), 0);
        }
        auto log = makeLogger("ОТЛАДКА_2", "НЕ_ВЫВОДИТЬ");
        // The file is chosen at the first record and not in the constructor, so limits set at this
        // point still decide the choice.
        log->setMaxFilesReadable(2);
        log->setMaxSizeReadable(1000);
        ASSERT_EQ(log->logMessage("M", 3, kText, "new"), 0);
        const std::string content = readFile(c.expectedFile);
        EXPECT_NE(content.find("текст new"), std::string::npos);
        // A surviving run of "o" shows that the file was appended to; its absence shows
        // truncation.
        EXPECT_EQ(content.find("ooo") != std::string::npos, c.keepsOld);
    }
}

TEST_F(LoggerTest, IdWithoutTextAnswers4) {
    auto log = makeLogger("ОТЛАДКА_2", "ОТЛАДКА_2");
    EXPECT_EQ(log->logMessage("M", 3, kNoText), 4);
    log->setLogLevelReadable(0);
    EXPECT_EQ(log->logMessage("M", 3, kNoText), 4);  // the binary set needs its text too
    log->setLogLevelBinary(0);
    EXPECT_EQ(log->logMessage("M", 3, kNoText), 0);  // below both levels: not even looked up
}

// Nothing overflows; a cut binary text carries the length really written.
TEST_F(LoggerTest, OverlongModuleAndTextAreCut) {
    const std::string longModule(5000, 'M');
    const std::string longText(5000, 'T');
    const struct {
        const char* what;
        // The temporary "RTPS" string lives as long as the array, because brace initialisation of
        // an aggregate extends it. Giving the struct a constructor would end that and leave the
        // reference dangling.
        const std::string& module;
        uint32_t moduleBytes;
        // A binary record is limited to 2048 bytes. A short module leaves 2048 - 27 - 4 = 2017 for
        // the text; a long one is cut to 2021 and leaves nothing.
        uint32_t textBytes;
    } cases[] = {
        {"long text", std::string("RTPS"), 4, 2048 - 27 - 4},
        {"long module", longModule, 2048 - 27, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("vexa00.log");
        std::remove("vexa00.bin");
        auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");
        log->setLogLevelReadable(7);
        log->setLogLevelBinary(7);
        ASSERT_EQ(log->logMessage(c.module.c_str(), 3, kPlain, longText.c_str()), 0);
        const std::string readable = readFile("vexa00.log");
        // One byte of the buffer goes to the terminator. The cut falls before the line end, so the
        // newline is still there and the next record starts on its own line.
        EXPECT_EQ(readable.size(), Logger::TEXT_SIZE - 1);
        EXPECT_EQ(readable.back(), '\n');
        EXPECT_EQ(lines(readable).size(), 1u);
        const auto records = binaryRecords(readFile("vexa00.bin"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].module.size(), c.moduleBytes);
        EXPECT_EQ(records[0].text.size(), c.textBytes);
        EXPECT_EQ(records[0].total, 2048u);
    }
}

// A set whose file cannot be opened skips the record and tries again on the next one.
TEST_F(LoggerTest, UnopenableFileSkipsTheRecord) {
    // Directories in the place of the first files: chosen (they have room), but not openable.
    ASSERT_EQ(mkdir("vexa00.log", 0755), 0);
    ASSERT_EQ(mkdir("vexa00.bin", 0755), 0);
    auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");
    log->setLogLevelReadable(7);
    log->setLogLevelBinary(7);
    // The answer is 0 although neither file took the record, so a caller does not learn of the
    // loss.
    EXPECT_EQ(log->logMessage("M", 3, kText, "lost"), 0);
    ASSERT_EQ(rmdir("vexa00.log"), 0);
    ASSERT_EQ(rmdir("vexa00.bin"), 0);
    EXPECT_EQ(log->logMessage("M", 3, kText, "kept"), 0);
    // One line and not two: the skipped record is dropped, not held until the file can be opened.
    EXPECT_EQ(lines(readFile("vexa00.log")).size(), 1u);
    EXPECT_NE(readFile("vexa00.log").find("текст kept"), std::string::npos);
    EXPECT_EQ(binaryRecords(readFile("vexa00.bin")).size(), 1u);
}

TEST(LoggerFormat, ReadableLineLayout) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // Months count from 0, so 2 is printed as 03.
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    char line[Logger::TEXT_SIZE];
    const size_t n = Logger::formatReadableLine(line, "127.0.0.1", local, 4, 2, "Mod", "txt");
    const std::string expected = "127.0.0.1 2026.03.05 07:08:09.004 ОШИБКА         Mod txt\n";
    // The returned length includes the newline but not the terminator.
    EXPECT_EQ(std::string(line, n), expected);
    local.tm_mon = 11;
    local.tm_mday = 31;
    Logger::formatReadableLine(line, "", local, 999, 7, "M", "");
    // An empty address or text still leaves its separating space, so the line begins with one and
    // has one before the newline.
    EXPECT_STREQ(line, " 2026.12.31 07:08:09.999 ОТЛАДКА_2      M \n");
}

// The severity is recovered from the word in a formatted line. Without exact, a line fits when its
// severity is from 1 up to the level; with exact, it must equal the level. A line written with
// severity 0 does not fit even at level 7.
TEST(LoggerFormat, FitsSeverity) {
    std::tm local{};
    local.tm_year = 126;
    local.tm_mday = 1;
    auto line = [&](int severity) {
        char out[Logger::TEXT_SIZE];
        Logger::formatReadableLine(out, "192.168.100.200", local, 0, severity, "Module", "text");
        return std::string(out);
    };
    const struct {
        int lineSeverity;
        int level;
        bool exact;
        bool fits;
    } cases[] = {
        {3, 3, false, true},  {3, 2, false, false}, {3, 7, false, true}, {3, 7, true, false},
        {6, 6, true, true},   {7, 6, false, false}, {7, 7, true, true},  {1, 1, false, true},
        {4, 3, false, false}, {0, 7, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logger::fitsSeverity(line(c.lineSeverity).c_str(), c.level, c.exact), c.fits)
            << c.lineSeverity << " " << c.level << " " << c.exact;
    }
    // Address, date and time with their spaces take 15 + 1 + 23 + 1 = 40 bytes, so the cut leaves
    // 27 bytes from the severity word on. Such a line is rejected even at the widest level.
    EXPECT_FALSE(Logger::fitsSeverity(line(3).substr(0, 67).c_str(), 7, false));
    EXPECT_FALSE(Logger::fitsSeverity("short", 7, false));
    EXPECT_FALSE(Logger::fitsSeverity(nullptr, 7, false));
}

TEST_F(LoggerTest, TextHelpers) {
    EXPECT_EQ(Logger::sprintf_(kText, "Ω"), "текст Ω");
    EXPECT_EQ(Logger::sprintf_(kNoText), "");
    // wsprintf_ needs a UTF-8 character type to widen the text. The locale is the process's, so it
    // is put back to "C" straight after; the conversions further down work under "C".
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(Logger::wsprintf_(kText, "мир"), L"текст мир");
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(Logger::wsprintf_(kNoText), L"");
    EXPECT_EQ(Logger::printf(kNoText), 4);
    testing::internal::CaptureStdout();
    // Called with a number, printf looks up the message text; called with a string, it uses that
    // string as the format. The captured output joins both results.
    Logger::printf(kText, "п");
    Logger::printf("%d|", 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "текст п12|");

    EXPECT_EQ(Logger::utf8ToWstring("Привет"), L"Привет");
    // One invalid byte empties the whole result; the valid "a" before it is not returned.
    EXPECT_EQ(Logger::utf8ToWstring("a\xFF"), L"");
    std::wstring appended = L"x";
    Logger::utf8ToWstring("ё", appended);
    EXPECT_EQ(appended, L"xё");
    char out[16];
    // Six letters of two bytes and the terminator make 13, and the result counts the terminator.
    // With room for 12 the call fails and returns the largest 32-bit value.
    EXPECT_EQ(Logger::widecharToUtf8(out, L"Привет", sizeof out), 13u);
    EXPECT_STREQ(out, "Привет");
    EXPECT_EQ(Logger::widecharToUtf8(out, L"Привет", 12), 0xFFFFFFFFu);
    EXPECT_EQ(Logger::getUtf8Length(L"Привет"), 13u);
    EXPECT_EQ(Logger::utf8ToCurrentLocale("ж"), "ж");
    EXPECT_EQ(Logger::wideLiteralToWstring(L"ж"), L"ж");
}

// Records of several threads stay whole and none is lost.
TEST_F(LoggerTest, ConcurrentRecordsStayWhole) {
    auto log = makeLogger("НЕ_ВЫВОДИТЬ", "НЕ_ВЫВОДИТЬ");
    log->setLogLevelReadable(7);
    log->setLogLevelBinary(7);
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // The closing "end" marks a whole record: a line torn or mixed with another thread's
            // would not finish with it.
            const std::string text = "thread" + std::to_string(t) + std::string(50, '.') + "end";
            for (int i = 0; i < kRecords; ++i) {
                log->logMessage("Worker", 4, kPlain, text.c_str());
                if (i == kRecords / 2) {
                    log->setLogLevelReadable(7);  // setters race with records
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const auto text = lines(readFile("vexa00.log"));
    // 4 threads with 200 records make 800 lines. They are counted in vexa00.log alone, so they
    // must all fit under the size limit without rotation.
    ASSERT_EQ(text.size(), static_cast<size_t>(kThreads * kRecords));
    for (const auto& l : text) {
        ASSERT_EQ(l.substr(l.size() - 3), "end") << l;
    }
    EXPECT_EQ(binaryRecords(readFile("vexa00.bin")).size(),
              static_cast<size_t>(kThreads * kRecords));
}

// The application hook logs message 4 of the installed DCPS texts through the process logger.
// A holder of the output keeps every other thread's record back until it lets go; creating the
// lock again keeps the one that is held. Without the lock, holding does nothing.
TEST_F(LoggerTest, OutputLockHoldsRecordsBackAndCanBeDeleted) {
    auto logger = makeLogger("ОТЛАДКА_2", "НЕ_ВЫВОДИТЬ");
    const auto written = [] { return readFile("vexa00.log"); };
    logger->lockOutput();
    // Called while the lock is held: were the lock replaced here, the other thread would get
    // through and its record would appear too early.
    logger->createLock();
    std::thread other([&logger] { logger->logMessage("m", 4, kText, "held"); });
    // Gives the other thread time to reach the lock; a record that slipped past it would be in the
    // file by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(written().find("held"), std::string::npos) << "written while the output was held";
    // The release must come before the join, as the other thread cannot finish while the output is
    // held.
    logger->unlockOutput();
    other.join();
    EXPECT_NE(written().find("held"), std::string::npos);

    logger->deleteLock();
    logger->lockOutput();
    // The second call shows that no lock is left: neither it nor the record after it may block.
    logger->lockOutput();
    EXPECT_EQ(logger->logMessage("m", 4, kText, "unlocked"), 0);
    logger->unlockOutput();
    logger->unlockOutput();
    EXPECT_NE(written().find("unlocked"), std::string::npos);
    logger->createLock();
    EXPECT_EQ(logger->logMessage("m", 4, kText, "again"), 0);
    EXPECT_NE(written().find("again"), std::string::npos);
}

TEST_F(LoggerTest, ApplicationHook) {
    // The hook takes its wording from message 4, which the fixture's own small text file does not
    // have.
    const unsigned s = vexares::ResourceManager::getInstance().initialise(
        VEXA_STAGE_DIR "/resources/strings/dcps_strings_ru.res");
    ASSERT_TRUE(s == 0 || s == 6) << s;
    Logger& log = Logger::getLogger();
    log.setLogLevelReadable(7);
    // The severity is brought into the range 1 to 7 before use: 99 is logged as 7 and -3 as 1.
    EXPECT_TRUE(vexalog::cstr2log(99, "a", 5, "b"));
    EXPECT_TRUE(vexalog::cstr2log(-3, nullptr, 6, "c"));
    const auto text = lines(readFile("vexa00.log"));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[0].find("ОТЛАДКА_2      Application Output: Вывод приложения [7]: a 5 b"),
              std::string::npos)
        << text[0];
    // The null string is printed as empty, which leaves two spaces before the 6.
    EXPECT_NE(text[1].find("БЕЗУСЛОВНОЕ    Application Output: Вывод приложения [1]:  6 c"),
              std::string::npos)
        << text[1];
}
