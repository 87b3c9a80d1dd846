/*
 * Turns a generator's refusal into an exception, with or without the line of the element.
 */
#include "precompiler/typegen/GeneratorError.h"

#include "ZetException.h"

namespace NLX {

void refuse(const std::string& text) {
    throw ZetException(text);
}

void refuseElement(const std::string& text, int line) {
    throw ElementRefusal(text, line);
}

}  // namespace NLX
