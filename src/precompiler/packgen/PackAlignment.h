#ifndef TESSGEN_PACKGEN_PACKALIGNMENT_H
#define TESSGEN_PACKGEN_PACKALIGNMENT_H

#include <cstdint>

namespace NLX {
namespace packgen {

// The largest alignment (Float128): where an item starts or ends depends on its start modulo
// this only.
constexpr unsigned ALIGNMENT_PERIOD = 16;

// The first position at or after pos on that alignment; 0 and 1 align nothing.
inline std::uint64_t alignUp(std::uint64_t pos, std::uint64_t alignment) {
    return alignment <= 1 ? pos : (pos + alignment - 1) / alignment * alignment;
}

}  // namespace packgen
}  // namespace NLX

#endif
