// Payload sizes at the engine's size thresholds, a few bytes either side: where a local sample
// stops being kept in its change, where a sample stops fitting a datagram, where it takes one
// fragment more, where a stream batch of small samples fills its datagram, where a sample's
// fragments fill one receive call, and where one sample fills the writer's byte room. Each
// comes from the constant the engine exposes, so a threshold moved later is still bracketed.
// The thresholds count serialized bytes; the sizes here are payloads, whose serialized samples
// lie at threshold - EDGE_REACH .. threshold + EDGE_REACH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace delivery {

constexpr size_t EDGE_REACH = 2;

// Bytes a sample of the check's type takes serialized besides its payload (the encapsulation
// header, the key, the number and the payload's length).
size_t serializedOverhead();

// Payloads whose serialized samples bracket the thresholds up to `largest` payload bytes,
// ascending; across hosts the datagram is a frame's, not loopback's.
std::vector<size_t> edgeSizes(size_t largest, bool acrossHosts = false);

// Samples of a case that goes long by bytes: written, they come to at least LONG_ROOMS times
// the writer's byte room, so that room, a history index or a pool leaking a little a sample
// would run out within the case.
constexpr uint32_t LONG_ROOMS = 4;
uint32_t longCount(size_t payload);

}  // namespace delivery
