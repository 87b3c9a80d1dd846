/*
 * Reads name=value settings for one of four parameter sets and answers lookups by code, by name or
 * as a listing. read() tries the file name as given, then the home's conf directory, and passes
 * each line to parseLine(), which stores the value in the set's table, or in a linked list when
 * the name is unknown. Program arguments join the same list. Lookups by name that return a code
 * try the table first. The home text is shared by the whole process under a mutex; the tables and
 * the list belong to one manager and are used without a lock here.
 */
#include "common/conf/ConfigurationManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "common/conf/LogSettings.h"
#include "common/conf/ParameterDefinitions.h"
#include "common/os/OsRegularFile.h"

namespace vexaconf {

namespace {

// Indexed by set number. A code's place in its table is code - kFirstCode[set], so code 25 of set
// 3 is entry 25 - 21 = 4. These starts must agree with the ranges in setOfCode().
constexpr unsigned kFirstCode[5] = {0, 1, 11, 21, 33};
constexpr const char* kDefaultNames[5] = {"", "trellis.cfg", "dcps.cfg", "rtps.cfg", "ds.cfg"};
constexpr const char* kNotReadNote = "Конфигурационный файл не считывался.";

// The process-wide VEXA_HOME text. Participants and loggers are built on different threads,
// so the cache is filled and read under a mutex; while the variable is unset it is read again.
std::mutex& homeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold homeMutex() for as long as they use the reference, and copy the text if they need
// it after unlocking.
std::string& homeText() {
    static auto* text = new std::string;  // outlives every static destructor that may log
    return *text;
}

// Caller holds homeMutex().
void fillHome() {
    std::string& home = homeText();
    // A text once found stays for the life of the process, so later changes to the environment go
    // unseen.
    if (home.empty()) {
        const char* env = std::getenv("VEXA_HOME");
        if (env != nullptr) {
            home = env;
        }
    }
}

// The set a code 1..40 belongs to, 0 for any other.
unsigned setOfCode(unsigned code) {
    if (code >= 1 && code <= 10)
        return 1;
    if (code >= 11 && code <= 20)
        return 2;
    if (code >= 21 && code <= 32)
        return 3;
    if (code >= 33 && code <= 40)
        return 4;
    return 0;
}

// Needs at least one character before the suffix: a.cfg passes, while a bare .cfg has length 4 and
// fails, so the constructor makes it .cfg.cfg.
bool endsWithCfg(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && std::strcmp(name + n - 4, ".cfg") == 0;
}

}  // namespace

// Compacts in place: out never runs ahead of in, so no unread character is overwritten. Blanks
// inside the text go too, so "a b" becomes "ab".
void removeSpaces(char* text) {
    if (text == nullptr) {
        return;
    }
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != ' ' && *in != '\t') {
            *out++ = *in;
        }
    }
    *out = '\0';
}

ConfigurationManager::ConfigurationManager(CONFIGURATION_SET set, const char* fileName)
    : m_set(set) {
    if (fileName == nullptr) {
        m_fileName = getDefaultFileName(set);
    } else if (endsWithCfg(fileName)) {
        m_fileName = fileName;
    } else {
        m_fileName = std::string(fileName) + ".cfg";
    }
    // Only the manager's own set gets its definitions here. For a set outside 1..4 no table is
    // filled, and getParameterCodeByName() then knows no name but VEXA_HOME.
    if (set >= 1 && set <= 4) {
        ConfigurationParameter* params = table(set);
        for (unsigned i = 0; i < SET_SIZES[set]; ++i) {
            const char* row = parameterDefinitionRow(kFirstCode[set] + i);
            params[i].initialise(row, std::strlen(row));
        }
    }
}

ConfigurationManager::~ConfigurationManager() {
    while (m_items != nullptr) {
        // The link is taken before the delete, since it lives in the item being freed.
        ConfigurationItem* next = m_items->getNext();
        delete m_items;
        m_items = next;
    }
}

ConfigurationParameter* ConfigurationManager::table(unsigned set) {
    switch (set) {
        case 1:
            return m_trellis;
        case 2:
            return m_dcps;
        case 3:
            return m_rtps;
        case 4:
            return m_ds;
        default:
            return nullptr;
    }
}

const char* ConfigurationManager::getDefaultFileName(CONFIGURATION_SET set) {
    return set <= 4 ? kDefaultNames[set] : "";
}

unsigned ConfigurationManager::read(bool apply) {
    std::string home;
    {
        // Copied under the lock, so the file work below runs without holding it.
        std::lock_guard<std::mutex> lock(homeMutex());
        fillHome();
        home = homeText();
    }
    // Only regular files are read: a FIFO would block the open and a device never ends. One of
    // another kind is read as a file that fails at once, as a directory always was.
    m_refused.clear();
    m_remarks.clear();
    m_readFailure.clear();
    m_path = m_fileName;
    FILE* file = nullptr;
    vexa::RegularFileOpen opened = vexa::OsOpenRegularFile(m_path.c_str(), file);
    // Only a missing file leads on to the home directory. A directory or device under the given
    // name ends the search and is reported as a read failure.
    if (opened == vexa::RegularFileOpen::MISSING) {
        if (home.empty()) {
            m_path.clear();
            return CONF_FILE_NOT_FOUND;
        }
        // With the home /opt/v and the name rtps.cfg this is /opt/v/conf/rtps.cfg. A path of
        // PATH_SIZE characters or more is not tried: opened stays MISSING and the file counts as
        // not found.
        m_path = home + "/conf/" + m_fileName;
        if (m_path.size() < PATH_SIZE) {
            opened = vexa::OsOpenRegularFile(m_path.c_str(), file);
        }
        if (opened == vexa::RegularFileOpen::MISSING) {
            m_path.clear();
            return CONF_FILE_NOT_FOUND;
        }
    }
    if (opened == vexa::RegularFileOpen::NOT_REGULAR) {
        struct stat info;
        m_readFailure = ::stat(m_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
                            ? "это каталог, а не файл"
                            : "это не обычный файл (канал, устройство или сокет)";
    } else {
        // A line of 2048 characters or more is taken as several lines; no real line is that
        // long.
        char line[PATH_SIZE];
        unsigned number = 1;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            // Tested after each piece is read, so the piece that crosses the limit is not parsed,
            // while the settings before it stand.
            if (std::ftell(file) > MAX_FILE_BYTES) {
                m_readFailure = "файл длиннее " + std::to_string(MAX_FILE_BYTES) +
                                " байт, прочитано только начало";
                break;
            }
            // Only a piece with a newline ends a line. A line of 5000 characters arrives as 2047,
            // 2047 and the rest, and remarks on all three pieces carry the same number.
            const bool whole = std::strchr(line, '\n') != nullptr;
            parseLine(line, number);
            number += whole ? 1 : 0;
        }
        if (m_readFailure.empty() && std::ferror(file) != 0) {
            m_readFailure = "ошибка чтения";
        }
        std::fclose(file);
    }
    const bool failed = !m_readFailure.empty();
    m_read = true;
    // Reached after a failed or partial read as well, with whatever settings were taken; a missing
    // file has returned before this point.
    if (apply) {
        applyLogSettings(*this);
    }
    return failed ? CONF_READ_ERROR : CONF_OK;
}

// Names the installed file that a local one replaced in the last read, or gives the empty text if
// there is none. m_path equals m_fileName only when read() took the name as given and did not go
// through the home directory.
std::string ConfigurationManager::shadowedPath() const {
    if (!m_read || m_path != m_fileName) {
        return std::string();
    }
    std::string home;
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        fillHome();
        home = homeText();
    }
    if (home.empty()) {
        return std::string();
    }
    const std::string installed = home + "/conf/" + m_fileName;
    FILE* file = nullptr;
    if (vexa::OsOpenRegularFile(installed.c_str(), file) != vexa::RegularFileOpen::OPENED) {
        return std::string();
    }
    std::fclose(file);
    // Run from the installed conf directory itself: one file, nothing replaced.
    char* local = ::realpath(m_path.c_str(), nullptr);
    // With a null buffer realpath allocates its result, hence the free calls, which accept the
    // null of a failed call. If either path cannot be resolved, the two count as different files.
    char* other = ::realpath(installed.c_str(), nullptr);
    const bool same = local != nullptr && other != nullptr && std::strcmp(local, other) == 0;
    std::free(local);
    std::free(other);
    return same ? std::string() : installed;
}

void ConfigurationManager::parseLine(char* line, unsigned number) {
    size_t n = std::strlen(line);
    // A CRLF ending is cut at the \r, a plain one at the newline. The length tests keep n - 2 and
    // n - 1 from wrapping below zero on very short lines.
    if (n >= 2 && line[n - 2] == '\r') {
        line[n - 2] = '\0';
    } else if (n >= 1 && line[n - 1] == '\n') {
        line[n - 1] = '\0';
    }
    // A comment needs its # in the first column. After a value it is part of the value: "a=1 # b"
    // stores "1#b".
    if (line[0] == '#' || line[0] == '\0') {
        return;
    }
    // The first equals sign splits the line, so a=b=c gives the name a and the value b=c.
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) {
        trim(line);
        if (line[0] != '\0') {
            m_remarks.push_back({LineRemark::NOT_ASSIGNMENT, number, std::string(), line});
        }
        return;
    }
    *equals = '\0';
    char* name = line;
    char* value = equals + 1;
    removeSpaces(name);
    removeSpaces(value);
    if (name[0] == '\0') {
        m_remarks.push_back(
            {LineRemark::NOT_ASSIGNMENT, number, std::string(), std::string("=") + value});
        return;
    }
    // An empty value is how a string parameter is left empty on purpose.
    if (value[0] == '\0') {
        return;
    }
    // The result is a code of this manager's set, VEXA_HOME or PARAMETER_UNKNOWN, so
    // getParameter(code) below does not give null. VEXA_HOME in a file is remarked on but not
    // stored, as the home text is filled from the environment alone.
    const CONFIGURATION_PARAMETERS code = getParameterCodeByName(name);
    if (code == PARAMETER_UNKNOWN || code == VEXA_HOME) {
        m_remarks.push_back({LineRemark::UNKNOWN_NAME, number, name, value});
    }
    if (code == PARAMETER_UNKNOWN) {
        // Put at the head, so of several items with one name the latest is found first.
        auto* item = new ConfigurationItem(name, value);
        item->setNext(m_items);
        m_items = item;
    } else if (code != VEXA_HOME && !getParameter(code)->setValue(value)) {
        m_refused.emplace_back(name, value);
        m_remarks.push_back({LineRemark::REFUSED_VALUE, number, name, value});
    }
}

const ConfigurationParameter* ConfigurationManager::getParameter(
    CONFIGURATION_PARAMETERS code) const {
    // The cast lets both forms share one lookup, which changes nothing; the pointer goes out as
    // const again.
    return const_cast<ConfigurationManager*>(this)->getParameter(code);
}

ConfigurationParameter* ConfigurationManager::getParameter(CONFIGURATION_PARAMETERS code) {
    // Takes any code 1..40, whichever set the manager was built for.
    const unsigned set = setOfCode(code);
    if (set == 0) {
        return nullptr;
    }
    return &table(set)[code - kFirstCode[set]];
}

ConfigurationManager::CONFIGURATION_PARAMETERS ConfigurationManager::getParameterCodeByName(
    const char* name) const {
    if (name == nullptr) {
        return PARAMETER_UNKNOWN;
    }
    if (std::strcmp(name, "VEXA_HOME") == 0) {
        return VEXA_HOME;
    }
    if (m_set < 1 || m_set > 4) {
        return PARAMETER_UNKNOWN;
    }
    // Searches the manager's own set only, so a name from another set is unknown here. Entries
    // without a type are passed over before their name is compared.
    for (unsigned i = 0; i < SET_SIZES[m_set]; ++i) {
        const unsigned code = kFirstCode[m_set] + i;
        const ConfigurationParameter* p = getParameter(static_cast<CONFIGURATION_PARAMETERS>(code));
        if (p->getType() != ConfigurationParameter::TYPE_UNDEFINED &&
            std::strcmp(p->getStringId(), name) == 0) {
            return static_cast<CONFIGURATION_PARAMETERS>(code);
        }
    }
    return PARAMETER_UNKNOWN;
}

// CONF_OK and CONF_DEFAULT both mean that the value was written; the second says it did not come
// from the file. On any other result the caller's variable is untouched. getBoolParameter() keeps
// the same rule.
unsigned ConfigurationManager::getIntParameter(CONFIGURATION_PARAMETERS code, int* value) const {
    const ConfigurationParameter* p = getParameter(code);
    if (p == nullptr) {
        return CONF_NO_PARAMETER;
    }
    if (p->getType() != ConfigurationParameter::TYPE_INTEGER &&
        p->getType() != ConfigurationParameter::TYPE_ENUMERATION) {
        return CONF_WRONG_TYPE;
    }
    if (value == nullptr) {
        return CONF_NULL_ARGUMENT;
    }
    *value = p->getIntValue();
    return p->getState() == ConfigurationParameter::STATE_FROM_FILE ? CONF_OK : CONF_DEFAULT;
}

unsigned ConfigurationManager::getBoolParameter(CONFIGURATION_PARAMETERS code, bool* value) const {
    const ConfigurationParameter* p = getParameter(code);
    if (p == nullptr) {
        return CONF_NO_PARAMETER;
    }
    if (p->getType() != ConfigurationParameter::TYPE_BOOLEAN) {
        return CONF_WRONG_TYPE;
    }
    if (value == nullptr) {
        return CONF_NULL_ARGUMENT;
    }
    *value = p->getBooleanValue();
    return p->getState() == ConfigurationParameter::STATE_FROM_FILE ? CONF_OK : CONF_DEFAULT;
}

unsigned ConfigurationManager::getStringParameter(CONFIGURATION_PARAMETERS code, unsigned size,
                                                  char* buffer) const {
    unsigned length = 0;
    // Looks at the cached text without reading the environment, so read(), shadowedPath() or
    // getVexaHome() must have found the home earlier in the process.
    if (code == VEXA_HOME) {
        std::lock_guard<std::mutex> lock(homeMutex());
        const std::string& home = homeText();
        if (home.empty()) {
            return CONF_HOME_NOT_SET;
        }
        return copyString(length, size, buffer, home.c_str()) == CONF_OK ? CONF_OK
                                                                         : CONF_IP_TOO_SMALL;
    }
    const ConfigurationParameter* p = getParameter(code);
    if (p == nullptr) {
        return CONF_NO_PARAMETER;
    }
    if (p->getType() == ConfigurationParameter::TYPE_IP_ADDRESS) {
        if (copyString(length, size, buffer, p->getIpAddress()) != CONF_OK) {
            return CONF_IP_TOO_SMALL;
        }
        return p->getState() == ConfigurationParameter::STATE_FROM_FILE ? CONF_OK : CONF_DEFAULT;
    }
    // A string gives CONF_OK whether or not it came from the file, unlike the address above.
    if (p->getType() == ConfigurationParameter::TYPE_STRING) {
        if (size == 0 || copyString(length, size, buffer, p->getStringValue()) != CONF_OK) {
            return CONF_BUFFER_TOO_SMALL;
        }
        return CONF_OK;
    }
    return CONF_WRONG_TYPE;
}

unsigned ConfigurationManager::getVexaHome(unsigned size, char* buffer) {
    std::lock_guard<std::mutex> lock(homeMutex());
    // Fills the cache first, unlike getStringParameter(). While the variable is unset an empty
    // text is copied and the result is still CONF_OK.
    fillHome();
    unsigned length = 0;
    return copyString(length, size, buffer, homeText().c_str()) == CONF_OK ? CONF_OK
                                                                           : CONF_IP_TOO_SMALL;
}

unsigned ConfigurationManager::getParameter(const char* name, int size, char* buffer) const {
    if (name == nullptr) {
        return CONF_NO_PARAMETER;
    }
    // A negative size counts as 0, which copyString() refuses, because even an empty text needs
    // one byte.
    const unsigned usize = size > 0 ? static_cast<unsigned>(size) : 0u;
    unsigned length = 0;
    const CONFIGURATION_PARAMETERS code = getParameterCodeByName(name);
    if (code == PARAMETER_UNKNOWN) {
        // Newest first, so the last of several equal names wins. A program argument named like a
        // parameter of the set is not reached here: its code is known, and the table answers
        // instead.
        for (const ConfigurationItem* item = m_items; item != nullptr; item = item->getNext()) {
            if (std::strcmp(item->getName(), name) == 0) {
                return copyString(length, usize, buffer, item->getValue()) == CONF_OK
                           ? CONF_OK
                           : CONF_BUFFER_TOO_SMALL;
            }
        }
        return CONF_NO_PARAMETER;
    }
    if (code == VEXA_HOME) {
        return getStringParameter(code, usize, buffer);
    }
    const ConfigurationParameter* p = getParameter(code);
    // Holds the longest 32-bit number: -2147483648 takes 11 characters and the terminator.
    char text[16];
    switch (p->getType()) {
        case ConfigurationParameter::TYPE_IP_ADDRESS:
        case ConfigurationParameter::TYPE_STRING:
            return getStringParameter(code, usize, buffer);
        case ConfigurationParameter::TYPE_INTEGER:
        case ConfigurationParameter::TYPE_ENUMERATION:
            std::snprintf(text, sizeof text, "%d", p->getIntValue());
            break;
        case ConfigurationParameter::TYPE_BOOLEAN:
            std::snprintf(text, sizeof text, "%s", p->getBooleanValue() ? "1" : "0");
            break;
        default:
            return CONF_WRONG_TYPE;
    }
    if (copyString(length, usize, buffer, text) != CONF_OK) {
        return CONF_BUFFER_TOO_SMALL;
    }
    return p->getState() == ConfigurationParameter::STATE_FROM_FILE ? CONF_OK : CONF_DEFAULT;
}

const ConfigurationItem* ConfigurationManager::getParameter(const char* name,
                                                            const ConfigurationItem* after,
                                                            int size, char* buffer) const {
    if (name == nullptr) {
        return nullptr;
    }
    const unsigned usize = size > 0 ? static_cast<unsigned>(size) : 0u;
    // Passing each result back as after walks the items of one name, newest first. Null also comes
    // back when a value does not fit, so the walk can stop before the last match.
    for (const ConfigurationItem* item = after ? after->getNext() : m_items; item != nullptr;
         item = item->getNext()) {
        if (std::strcmp(item->getName(), name) == 0) {
            unsigned length = 0;
            return copyString(length, usize, buffer, item->getValue()) == CONF_OK ? item : nullptr;
        }
    }
    return nullptr;
}

unsigned ConfigurationManager::parseProgrammParameters(int argc, const char* const* argv) {
    if (argv == nullptr) {
        return CONF_OK;
    }
    // Starts at 1 because argv[0] is by convention the program's name. Arguments go into the item
    // list only and leave the parameter tables alone.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        char arg[PATH_SIZE];
        std::snprintf(arg, sizeof arg, "%s", argv[i]);  // limited to 2047 characters
        // One dash is dropped: -x=5 gives x and 5, while --x=5 gives -x and 5. Without an equals
        // sign the value stays empty. Blanks are kept, unlike in a file line.
        char* name = arg[0] == '-' ? arg + 1 : arg;
        char* equals = std::strchr(name, '=');
        const char* value = "";
        if (equals != nullptr) {
            *equals = '\0';
            value = equals + 1;
        }
        auto* item = new ConfigurationItem(name, value);
        item->setNext(m_items);
        m_items = item;
    }
    return CONF_OK;
}

unsigned ConfigurationManager::getConfigurationStrings(unsigned size, char* buffer, unsigned& count,
                                                       unsigned& length) const {
    count = 0;
    length = 0;
    bool fits = true;
    // Packs the texts one after another, each with its terminator. After the first that does not
    // fit nothing more is copied, but length goes on growing to the full size needed. With size
    // 20, texts of 8 and 14 characters need 9 + 15 = 24: count is 1, length 24. A null buffer thus
    // just measures.
    auto put = [&](const std::string& text) {
        const unsigned need = static_cast<unsigned>(text.size()) + 1;
        if (fits && buffer != nullptr && length + need <= size) {
            std::memcpy(buffer + length, text.c_str(), need);
            ++count;
        } else {
            fits = false;
        }
        length += need;
    };
    put(m_read ? m_path : std::string(kNotReadNote));
    char value[PATH_SIZE];
    // getParameter() has an entry for each of these codes, so p needs no null test. Undefined
    // entries and those still at their default are left out of the listing.
    for (unsigned code = 1; code <= 32; ++code) {
        const ConfigurationParameter* p = getParameter(static_cast<CONFIGURATION_PARAMETERS>(code));
        if (p->getState() == ConfigurationParameter::STATE_UNDEFINED || p->hasDefaultValue()) {
            continue;
        }
        if (p->getValueAsString(value, sizeof value) == 0) {
            continue;
        }
        put(std::string(p->getStringId()) + " = " + value);
    }
    return fits ? CONF_OK : CONF_LISTING_TOO_LONG;
}

// Copies one field and returns where the next starts, -1 after the last field, or -2 for bad
// arguments or too little room. For "a, b" of length 4, start 0 gives "a" and 2; start 2 gives "b"
// and -1. A separator at the very end yields one more, empty field.
int ConfigurationManager::readCSV(const char* text, int length, int start, char separator,
                                  char* out, int outSize) {
    if (text == nullptr || out == nullptr || outSize <= 0 || start < 0) {
        return -2;
    }
    if (start > length) {
        start = length;
    }
    int end = start;
    while (end < length && text[end] != separator) {
        ++end;
    }
    const int fieldLength = end - start;
    // Measured before trimming, so blanks around the field need room too.
    if (fieldLength + 1 > outSize) {
        return -2;
    }
    std::memcpy(out, text + start, static_cast<size_t>(fieldLength));
    out[fieldLength] = '\0';
    trim(out);
    return end < length ? end + 1 : -1;
}

void ConfigurationManager::trim(char* text) {
    if (text == nullptr) {
        return;
    }
    size_t n = std::strlen(text);
    // The tail goes first, so a text of blanks alone is already empty when the lead is counted.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) {
        text[--n] = '\0';
    }
    size_t lead = 0;
    while (text[lead] == ' ' || text[lead] == '\t') {
        ++lead;
    }
    if (lead > 0) {
        // The ranges overlap, hence memmove; the + 1 carries the terminator along.
        std::memmove(text, text + lead, n - lead + 1);
    }
}

unsigned ConfigurationManager::copyString(unsigned& length, unsigned size, char* destination,
                                          const char* source) {
    if (destination == nullptr || source == nullptr) {
        return CONF_NULL_ARGUMENT;
    }
    const size_t need = std::strlen(source) + 1;
    // Set before the size test, so a caller whose buffer is too small still learns the bytes
    // needed, terminator included. Nothing is copied in that case, not even a shortened text.
    length = static_cast<unsigned>(need);
    if (need > size) {
        return CONF_BUFFER_TOO_SMALL;
    }
    std::memcpy(destination, source, need);
    return CONF_OK;
}

}  // namespace vexaconf
