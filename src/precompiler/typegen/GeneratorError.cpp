#include "precompiler/typegen/GeneratorError.h"

#include "ZetException.h"

namespace NLX {

void refuse(const std::string& text) {
    throw ZetException(text);
}

}  // namespace NLX
