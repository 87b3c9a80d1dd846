#ifndef TESSGEN_TYPEGEN_GENERATORERROR_H
#define TESSGEN_TYPEGEN_GENERATORERROR_H

#include <string>

namespace NLX {

// How a code generator refuses: NLX::ZetException with the text. Nothing of the refused type
// has been written at that point. The compile driver adds where the model declares the type,
// and the program logs the whole text once.
[[noreturn]] void refuse(const std::string& text);

}  // namespace NLX

#endif
