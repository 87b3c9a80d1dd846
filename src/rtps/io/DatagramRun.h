#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "rtps/io/TransportBuffer.h"
#include "rtps/wire/ByteCursor.h"

namespace RTPS {

// Hands each datagram of a received buffer to `take(data, length)`, in order: the buffer whole,
// or, where the kernel left a run of datagrams in one (`segment` not 0), each `segment` bytes of
// it, the last possibly shorter. Gives the number of datagrams handed over.
template <class Take>
unsigned eachDatagramOfRun(TransportBuffer const& buffer, Take take) {
    if (buffer.segment == 0 || buffer.segment >= buffer.length) {
        take(buffer.data, buffer.length);
        return 1;
    }
    ByteCursor cursor(buffer.data, buffer.length);
    unsigned count = 0;
    uint8_t const* datagram = nullptr;
    while (cursor.remaining() > 0 &&
           cursor.readView(datagram, std::min<size_t>(buffer.segment, cursor.remaining()))) {
        const size_t length = static_cast<size_t>(cursor.position() - datagram);
        // The cursor lends read-only views of the buffer it was given, which the caller owns.
        take(buffer.data + (datagram - buffer.data), static_cast<uint16_t>(length));
        ++count;
    }
    return count;
}

}  // namespace RTPS
