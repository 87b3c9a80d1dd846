/*
 * Builds the suffix in pieces; a negative line is left out just like 0.
 */
#include "precompiler/frontend/SourcePlace.h"

std::string sourcePlace(const std::string& file, int line) {
    if (file.empty()) {
        return std::string();
    }
    std::string text = " (файл '" + file + "'";
    if (line > 0) {
        text += ", строка " + std::to_string(line);
    }
    return text + ")";
}
