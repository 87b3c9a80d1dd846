#ifndef TESSGEN_TYPEGEN_GENERATORERROR_H
#define TESSGEN_TYPEGEN_GENERATORERROR_H

#include <string>

#include "ZetException.h"

namespace NLX {

// How a code generator refuses: NLX::ZetException with the text. Nothing of the refused type
// has been written at that point. The compile driver adds where the model declares the type,
// and the program logs the whole text once.
[[noreturn]] void refuse(const std::string& text);

// A refusal about one element of a type (a member, a case): the compile driver names the
// element's line instead of the type's.
class ElementRefusal : public ZetException {
public:
    ElementRefusal(const std::string& text, int line) : ZetException(text), m_line(line) {}
    int line() const { return m_line; }

private:
    int m_line;
};

// Refuses with the element's line (0: the type's).
[[noreturn]] void refuseElement(const std::string& text, int line);

}  // namespace NLX

#endif
