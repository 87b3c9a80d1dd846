#ifndef TESSGEN_TYPEGEN_LIBRARYMACROS_H
#define TESSGEN_TYPEGEN_LIBRARYMACROS_H

#include <string>

namespace NLX {

// Whether the name is a macro where generated code is compiled (NULL, EOF, errno, stdin, ...):
// a type, member or element of that name would be replaced by the preprocessor.
bool isLibraryMacro(const std::string& name);

}  // namespace NLX

#endif
