#include "PayloadContent.h"

#include <sstream>

namespace delivery {

namespace {

// Four bytes at a time from (number, word position): two samples of one size differ in every
// word, so a fragment of one inside the other shows at its first word.
uint32_t word(uint32_t number, size_t at) {
    uint32_t x = number * 0x9E3779B1u ^ static_cast<uint32_t>(at) * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}

uint8_t byteAt(uint32_t number, size_t i) {
    return static_cast<uint8_t>(word(number, i / 4) >> (8 * (i % 4)));
}

}  // namespace

void fillPayload(std::vector<uint8_t>& payload, uint32_t number, size_t size) {
    payload.resize(size);
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t const w = word(number, i / 4);
        payload[i] = static_cast<uint8_t>(w);
        payload[i + 1] = static_cast<uint8_t>(w >> 8);
        payload[i + 2] = static_cast<uint8_t>(w >> 16);
        payload[i + 3] = static_cast<uint8_t>(w >> 24);
    }
    for (; i < size; ++i) {
        payload[i] = byteAt(number, i);
    }
}

std::string payloadFault(std::vector<uint8_t> const& payload, uint32_t number, size_t size) {
    std::ostringstream why;
    if (payload.size() != size) {
        why << "length " << payload.size() << " instead of " << size;
        return why.str();
    }
    std::vector<uint8_t> expected;
    fillPayload(expected, number, size);
    if (payload == expected) {
        return std::string();
    }
    for (size_t i = 0; i < size; ++i) {
        if (payload[i] != expected[i]) {
            why << "byte " << i << " is " << static_cast<unsigned>(payload[i]) << " instead of "
                << static_cast<unsigned>(expected[i]);
            break;
        }
    }
    return why.str();
}

}  // namespace delivery
