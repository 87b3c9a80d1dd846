#ifndef TESSGEN_TYPEGEN_GENERATEDTEXT_H
#define TESSGEN_TYPEGEN_GENERATEDTEXT_H

#include "Indent.h"

#include <cstddef>
#include <string>

namespace NLX {

// Text filled with blanks on the right to that width, so that declarations line up in columns;
// a longer text stays whole.
inline std::string padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The blanks of an indentation level of the generated classes.
inline std::string level(unsigned n) {
    return Indent::shiftIndent(n);
}

}  // namespace NLX

#endif
