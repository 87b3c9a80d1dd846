#pragma once

#include <cstdint>

#include "rtps/io/TransportBuffer.h"
#include "rtps/io/TransportPriorityLevel.h"

namespace RTPS {

// One destination of the transport. The transport owns it; the engine keeps the pointer until
// the transport is destroyed.
class RTPSSender {
public:
    virtual ~RTPSSender() = default;

    // Queues a buffer taken from RTPSDataTransport::getTransportBuffer and filled with
    // `length` bytes; from then on the buffer belongs to the transport, which sends it and
    // returns it to the pool. A sender created with TRANSPORT_PRIORITY_HIGH queues every buffer
    // as high priority. Throws WrongData for a null buffer, null data or length 0. True.
    virtual bool sendData(TransportBuffer* buffer, TransportPriorityLevel level) = 0;

    // The largest datagram that reaches the destination without IP fragmentation, as its route
    // tells when the sender is made; 0 when unknown (only the transport's limit holds then).
    virtual int getPathDataSize() const { return 0; }

    // How many datagrams one buffer may carry as a run (TransportBuffer::segment), at most
    // RUN_BYTES in all; 1 when every buffer must hold a single datagram. It may fall to 1 while
    // the sender lives; a run handed over before that still goes out, a datagram at a time.
    virtual unsigned getRunLimit() const { return 1; }
    static constexpr uint32_t RUN_BYTES = 65507;
};

}  // namespace RTPS
