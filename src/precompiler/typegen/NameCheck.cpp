/*
 * Decides whether a name from the model can stand in generated C++ and words the refusal in
 * Russian. A name passes through a chain of tests, from its spelling through keywords and library
 * names to the names of the generated code, and the first test that fails supplies the text; an
 * empty text means the name is accepted. The word lists are constant sets that live for the whole
 * run, while names taken in one particular scope have to be handed in by the caller. Namespaces
 * are split at "::" and each part goes through the same chain.
 */
#include "precompiler/typegen/NameCheck.h"

#include "precompiler/typegen/LibraryMacros.h"

namespace NLX {

namespace {

const std::set<std::string>& keywords() {
    // Built on the first call and kept, so the returned reference stays valid and no other static
    // object has to be constructed before it.
    static const std::set<std::string> words = {
        "alignas",       "alignof",     "and",
        "and_eq",        "asm",         "auto",
        "bitand",        "bitor",       "bool",
        "break",         "case",        "catch",
        "char",          "char8_t",     "char16_t",
        "char32_t",      "class",       "compl",
        "concept",       "const",       "consteval",
        "constexpr",     "constinit",   "const_cast",
        "continue",      "co_await",    "co_return",
        "co_yield",      "decltype",    "default",
        "delete",        "do",          "double",
        "dynamic_cast",  "else",        "enum",
        "explicit",      "export",      "extern",
        "false",         "float",       "for",
        "friend",        "goto",        "if",
        "inline",        "int",         "long",
        "mutable",       "namespace",   "new",
        "noexcept",      "not",         "not_eq",
        "nullptr",       "operator",    "or",
        "or_eq",         "private",     "protected",
        "public",        "register",    "reinterpret_cast",
        "requires",      "return",      "short",
        "signed",        "sizeof",      "static",
        "static_assert", "static_cast", "struct",
        "switch",        "template",    "this",
        "thread_local",  "throw",       "true",
        "try",           "typedef",     "typeid",
        "typename",      "union",       "unsigned",
        "using",         "virtual",     "void",
        "volatile",      "wchar_t",     "while",
        "xor",           "xor_eq",
    };
    return words;
}

// Declared by generated code in every module namespace, or spelled there unqualified.
// unpackSwapped is the other byte order's reader of a fixed topic, which the topic's unpack
// calls unqualified.
const std::set<std::string>& generatedNames() {
    static const std::set<std::string> names = {
        "pack",     "unpack",        "unpackCH", "next",     "nextCH",    "lenPacked", "getKeyPos",
        "uint8_t",  "unpackSwapped", "int16_t",  "uint16_t", "int32_t",   "uint32_t",  "int64_t",
        "uint64_t", "std",           "vexa",     "dds",      "VEXA_PACK",
    };
    return names;
}

// Compares with explicit ASCII ranges, so the result does not depend on the locale, and a Cyrillic
// letter in UTF-8 fails on its first byte. The empty name is refused here, which lets the later
// code look at the last character.
bool isIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

// "_Ab" and "a__b" are reserved, "_ab" and a lone "_" are not. The size test comes first so that
// name[1] is read only when it exists.
bool isReservedIdentifier(const std::string& name) {
    return (name.size() >= 2 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z') ||
           name.find("__") != std::string::npos;
}

const char* const TAKEN =
    "совпадает с именем, которое объявляет или использует сгенерированный код";

}  // namespace

// Tests only what the libraries decide: keywords and malformed names pass with an empty result, so
// a caller that needs the full answer goes through nameFault.
std::string libraryNameFault(const std::string& name) {
    // Called unqualified inside the classes and the pack functions: a member or a type of the
    // name would be found instead.
    static const std::set<std::string> calledUnqualified = {"memcpy", "memset", "memcmp"};
    if (isReservedIdentifier(name)) {
        return "зарезервировано для реализации C++";
    }
    if (isLibraryMacro(name)) {
        return "является именем макроса в заголовках, которые подключает сгенерированный код";
    }
    if (calledUnqualified.count(name) != 0) {
        return TAKEN;
    }
    return std::string();
}

// The order of the tests decides which reason the user reads. "int" is reported as a keyword even
// if alsoTaken holds it as well, because the scope's own names are consulted last.
std::string nameFault(const std::string& name, const std::set<std::string>& alsoTaken) {
    if (!isIdentifier(name)) {
        return "не является идентификатором C++";
    }
    if (keywords().count(name) != 0) {
        return "является ключевым словом C++";
    }
    const std::string fault = libraryNameFault(name);
    if (!fault.empty()) {
        return fault;
    }
    if (generatedNames().count(name) != 0 || alsoTaken.count(name) != 0) {
        return TAKEN;
    }
    return std::string();
}

// Expects a name that has already been refused: it does not test that itself and would advise
// renaming a good one too. The advice follows the kind of fault, and a concrete replacement is
// offered only in the last case.
std::string renameAdvice(const std::string& name) {
    if (!isIdentifier(name)) {
        return "переименуйте: имя начинается с латинской буквы или '_' и состоит из латинских "
               "букв, цифр и '_'";
    }
    // Appending a character cannot cure these: "a__b_" still holds two underscores in a row. So
    // the rule is stated instead of an example.
    if (isReservedIdentifier(name)) {
        return "переименуйте без двух '_' подряд и без '_' с заглавной буквой в начале";
    }
    // A trailing underscore is free in every list above; after one it would make two.
    const std::string other = name.back() == '_' ? name + "1" : name + "_";
    // "int" becomes "int_", while "next_" becomes "next_1".
    return "переименуйте, например в " + other;
}

// nameFault does not consult this set by itself; it counts only where a caller passes it as
// alsoTaken. "pack", "unpack" and "lenPacked" are refused everywhere all the same, being in
// generatedNames too.
const std::set<std::string>& topicClassNames() {
    static const std::set<std::string> names = {
        "hasKey",  "keyHash", "lenPacked", "maxlenPacked", "keylenPacked", "pack",
        "packKey", "unpack",  "unpackKey", "keyEqual",     "nameOfType",
    };
    return names;
}

const std::set<std::string>& unionClassNames() {
    static const std::set<std::string> names = {"_d", "m_d", "m_d_set", "unsetImage"};
    return names;
}

// For "a::b" the first round takes "a" and moves start to 3, the second takes "b" and ends. An
// empty text, a leading or trailing "::" and a doubled one each give an empty part, which
// nameFault refuses.
std::string namespaceFault(const std::string& nameSpace) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = nameSpace.find("::", start);
        // For the last part end is npos; the difference is then still larger than what is left,
        // and substr cuts it at the end of the text.
        const std::string part = nameSpace.substr(start, end - start);
        const std::string fault = nameFault(part);
        if (!fault.empty()) {
            return fault;
        }
        if (end == std::string::npos) {
            return std::string();
        }
        start = end + 2;
    }
}

}  // namespace NLX
