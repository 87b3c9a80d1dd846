/*
 * Turns table rows of the form "name;type;range;default;" into typed parameters, then checks and
 * stores the text that a configuration file gives for them. initialise must accept a row before
 * setValue can take anything; it fixes the type, the limits and the default. setValue parses by
 * that type and, on success, marks the value as coming from the file, while a refused text leaves
 * both value and state alone. getValueAsString and hasDefaultValue then read the value according
 * to the same type and state.
 */
#include "common/conf/ConfigurationParameter.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/conf/ConfigurationManager.h"

namespace vexaconf {

// Stands in the default field of a string row to mean an empty default. Only initialise translates
// it; setValue would store the same text literally.
const char* const ConfigurationParameter::m_pszEmptyString = "<Пустая строка>";

namespace {

constexpr int kFieldSize = 2049;  // a field of 2048 characters and its terminator
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

// Decimal value of the leading digits of a row field, truncated to 32 bits.
uint32_t rowNumber(const char* text) {
    // More lenient than fileNumber: reading stops at the first character that is no digit, so
    // "75ms" gives 75 and an empty field gives 0.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    }
    return value;
}

// Decimal number of a value from a file: digits only, after an optional '+'. Anything else
// ("abc", "75ms", "-5") is refused, and so is a value above 2147483647: such a value would
// reach the engine as a negative period.
bool fileNumber(const char* text, uint32_t& value) {
    if (*text == '+') {
        ++text;
    }
    // Catches a lone "+" as well as empty text; otherwise the loop below would accept either as 0.
    if (*text == '\0') {
        return false;
    }
    uint64_t v = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        v = v * 10u + static_cast<uint64_t>(*text - '0');
        // Checked after each digit, so v is at most 2147483647 before the next multiplication and
        // the 64-bit value cannot overflow, however long the text is.
        if (v > 0x7FFFFFFFu) {
            return false;
        }
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// A dotted IPv4 address in host byte order.
bool ipv4Address(const char* text, uint32_t& address) {
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

// A range field "a.b.c.d/n" as network and mask; false for any other text.
bool ipv4Network(const char* range, uint32_t& network, uint32_t& mask) {
    const char* slash = std::strchr(range, '/');
    if (slash == nullptr || slash - range > 15) {
        return false;
    }
    const std::string address(range, slash);
    char* end = nullptr;
    const long bits = std::strtol(slash + 1, &end, 10);
    if (end == slash + 1 || *end != '\0' || bits < 0 || bits > 32 ||
        !ipv4Address(address.c_str(), network)) {
        return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so "/0" gets its mask separately. For "/24" the
    // shift is 8 and the mask 0xFFFFFF00.
    mask = bits == 0 ? 0u : ~uint32_t{0} << (32 - bits);
    network &= mask;
    return true;
}

// Splits `field` at '|' into its non-empty trimmed pieces. False when a piece is too long.
bool splitWords(const char* field, std::vector<std::string>& words) {
    const int length = static_cast<int>(std::strlen(field));
    std::vector<char> piece(kFieldSize);
    int pos = 0;
    for (;;) {
        const int next =
            ConfigurationManager::readCSV(field, length, pos, '|', piece.data(), kFieldSize);
        // Must come before piece is used: nothing was copied, so the buffer still holds the
        // previous word.
        if (next == -2) {
            return false;
        }
        // The last word arrives together with -1, so it is stored before the loop ends. Empty
        // pieces take no index: "A||B" gives A as 0 and B as 1.
        if (piece[0] != '\0') {
            words.emplace_back(piece.data());
        }
        if (next < 0) {
            break;
        }
        pos = next;
    }
    return true;
}

}  // namespace

void ConfigurationParameter::makeUndefined() {
    m_type = TYPE_UNDEFINED;
    m_state = STATE_UNDEFINED;
}

// Returns 1 when the row is accepted, 0 otherwise. Each of the four fields needs its closing ';',
// the last one too. "X;Целочисленный;1-100;5;" gives limits 1 and 100 and the value 5.
int ConfigurationParameter::initialise(const char* row, size_t length) {
    if (row == nullptr) {
        makeUndefined();
        return 0;
    }
    std::vector<char> fields[4];
    int pos = 0;
    const int rowLength = static_cast<int>(length);
    for (auto& field : fields) {
        field.assign(kFieldSize, '\0');
        pos = ConfigurationManager::readCSV(row, rowLength, pos, ';', field.data(), kFieldSize);
        if (pos < 0) {
            return 0;  // a field not closed by ';' leaves the parameter as it was
        }
    }
    const char* name = fields[0].data();
    const std::string type = fields[1].data();
    const char* range = fields[2].data();
    const char* def = fields[3].data();

    m_name = name;
    m_range = range;
    if (type == "Перечислимый") {
        std::vector<std::string> words;
        if (!splitWords(range, words)) {
            makeUndefined();
            return 0;
        }
        // The default must be one of the listed words, and the first match wins. With "A|B|C" and
        // default "C" the index is 2.
        int index = -1;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == def) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0) {
            makeUndefined();
            return 0;
        }
        m_type = TYPE_ENUMERATION;
        m_alternatives = std::move(words);
        m_intDefault = index;
        m_intValue = index;
    } else if (type == "Целочисленный") {
        const char* dash = std::strchr(range, '-');
        if (dash == nullptr) {
            makeUndefined();
            return 0;
        }
        std::string low(range, dash);
        std::string high(dash + 1);
        // trim edits the text in place, so each limit goes through a writable, terminated copy.
        // This lets "1 - 100" work like "1-100".
        std::vector<char> work(low.begin(), low.end());
        work.push_back('\0');
        ConfigurationManager::trim(work.data());
        m_intMin = rowNumber(work.data());
        work.assign(high.begin(), high.end());
        work.push_back('\0');
        ConfigurationManager::trim(work.data());
        m_intMax = std::strcmp(work.data(), "MAXINT") == 0 ? kMaxInt : rowNumber(work.data());
        m_type = TYPE_INTEGER;
        m_intDefault = static_cast<int32_t>(rowNumber(def));
        m_intValue = m_intDefault;
    } else if (type == "Логический") {
        std::vector<std::string> words;
        if (!splitWords(range, words) || words.size() < 2) {
            makeUndefined();
            return 0;
        }
        words.resize(2);
        m_type = TYPE_BOOLEAN;
        // The first word means true, the second false. It is copied here because the next line
        // moves the words away.
        m_trueWord = words[0];
        m_alternatives = std::move(words);
        m_boolDefault = m_trueWord == def;
        m_boolValue = m_boolDefault;
    } else if (type == "IP адрес") {
        m_type = TYPE_IP_ADDRESS;
        // A range that is no network leaves mask and network at 0. Any valid address masked with 0
        // equals 0, so setValue then accepts them all.
        if (!ipv4Network(range, m_ipNetwork, m_ipMask)) {
            m_ipNetwork = 0;
            m_ipMask = 0;
        }
        std::snprintf(m_ipDefault, sizeof m_ipDefault, "%.15s", def);
        std::snprintf(m_ipValue, sizeof m_ipValue, "%s", m_ipDefault);
    } else if (type == "Строковый") {
        m_type = TYPE_STRING;
        m_stringValue = std::strcmp(def, m_pszEmptyString) == 0 ? "" : def;
    } else {
        makeUndefined();
        return 0;
    }
    m_state = STATE_DEFAULT;
    return 1;
}

// Words are compared exactly, including case and blanks, so the caller must pass trimmed text.
// When called repeatedly, the last accepted text wins.
bool ConfigurationParameter::setValue(const char* text) {
    if (m_state == STATE_UNDEFINED || text == nullptr) {
        return false;
    }
    switch (m_type) {
        case TYPE_BOOLEAN:
            if (text != m_alternatives[0] && text != m_alternatives[1]) {
                return false;
            }
            m_boolValue = m_trueWord == text;
            break;
        case TYPE_INTEGER: {
            uint32_t value = 0;
            if (!fileNumber(text, value) || value < m_intMin || value > m_intMax) {
                return false;
            }
            m_intValue = static_cast<int32_t>(value);
            break;
        }
        case TYPE_ENUMERATION: {
            size_t i = 0;
            while (i < m_alternatives.size() && m_alternatives[i] != text) {
                ++i;
            }
            if (i == m_alternatives.size()) {
                return false;
            }
            m_intValue = static_cast<int32_t>(i);
            break;
        }
        case TYPE_IP_ADDRESS: {
            // Used in a locator, a text that is no address would become the broadcast address.
            uint32_t address = 0;
            if (!ipv4Address(text, address) || (address & m_ipMask) != m_ipNetwork) {
                return false;
            }
            std::snprintf(m_ipValue, sizeof m_ipValue, "%s", text);
            break;
        }
        case TYPE_STRING:
            m_stringValue = text;
            break;
        default:
            return false;
    }
    m_state = STATE_FROM_FILE;
    return true;
}

// Returns 1 when the text was copied, 0 with the buffer untouched. Booleans and enumerations come
// out as their words from the row, not as numbers.
int ConfigurationParameter::getValueAsString(char* buffer, unsigned size) const {
    if (buffer == nullptr || size == 0 || m_state == STATE_UNDEFINED) {
        return 0;
    }
    std::string text;
    switch (m_type) {
        case TYPE_BOOLEAN:
            text = m_alternatives[m_boolValue ? 0 : 1];
            break;
        case TYPE_INTEGER:
            text = std::to_string(m_intValue);
            break;
        case TYPE_ENUMERATION:
            text = m_alternatives[static_cast<size_t>(m_intValue)];
            break;
        case TYPE_IP_ADDRESS:
            text = m_ipValue;
            break;
        case TYPE_STRING:
            text = m_stringValue;
            break;
        default:
            return 0;
    }
    // The terminator counts: a text of 5 characters needs a size of 6.
    if (text.size() + 1 > size) {
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

bool ConfigurationParameter::hasDefaultValue() const {
    // Depends on STATE_FROM_FILE ranking above STATE_DEFAULT in the enumeration.
    if (m_state < STATE_FROM_FILE) {
        return true;
    }
    switch (m_type) {
        case TYPE_BOOLEAN:
            // Compares values, not origin: a file line that repeats the default still counts as
            // default.
            return m_boolValue == m_boolDefault;
        case TYPE_INTEGER:
        case TYPE_ENUMERATION:
            return m_intValue == m_intDefault;
        case TYPE_STRING:
            // setValue overwrites the only copy of the string default, so nothing is left to
            // compare with. A string from the file counts as changed even when its text is the
            // same.
            return false;
        default:
            return true;
    }
}

}  // namespace vexaconf
