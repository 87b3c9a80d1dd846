// What a sample of the delivery check carries: every payload byte follows from the sample's
// number and the byte's position, so a reader can tell a corrupted, truncated or lengthened
// sample, and one put together from fragments of two samples, from the one written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace delivery {

void fillPayload(std::vector<uint8_t>& payload, uint32_t number, size_t size);

// Empty when `payload` is what sample `number` of `size` bytes carries; else what is wrong.
std::string payloadFault(std::vector<uint8_t> const& payload, uint32_t number, size_t size);

}  // namespace delivery
