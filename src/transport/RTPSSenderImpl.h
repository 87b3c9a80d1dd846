#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <mutex>

#include "rtps/wire/Locator.h"
#include "rtps/io/RTPSSender.h"

namespace RTPS {

class RTPSDataTransportImpl;

// One destination with a high- and a low-priority queue: a multicast group has a connected UDP
// socket of its own, a unicast destination is sent to from the transport's shared socket. An engine
// thread sends itself when the transport is idle (RTPSDataTransportImpl::sendIfIdle); otherwise
// it queues, and empties the queues itself when the senders are free
// (RTPSDataTransportImpl::sendQueuedIfFree), else the transport's dispatcher does.
class RTPSSenderImpl : public RTPSSender {
public:
    // locator null gives an invalid destination (init fails).
    RTPSSenderImpl(const Locator_t* locator, RTPSDataTransportImpl* transport,
                   TransportPriorityLevel level);
    // Closes (or gives back) the socket and gives the buffers still queued back to the send pool.
    ~RTPSSenderImpl() override;
    RTPSSenderImpl(const RTPSSenderImpl&) = delete;
    RTPSSenderImpl& operator=(const RTPSSenderImpl&) = delete;

    // Opens and connects the socket of a multicast destination, with TTL 8 and the configured
    // interface, or takes the transport's unicast socket. False on any failure. Either way asks
    // the route the destination's datagrams take how large they may be.
    bool init();

    bool sendData(TransportBuffer* buffer, TransportPriorityLevel level) override;
    int getPathDataSize() const override { return m_pathDataSize; }
    // Runs only where the route, not the transport's limit, bounds the datagram (never on
    // loopback), and only while the kernel takes segmentation offload from this transport.
    unsigned getRunLimit() const override;

    // With the transport's senders' mutex held: send up to n datagrams of a queue (n = 0: all
    // of them), adding to *sent how many went. True while the queue still holds buffers.
    bool sendHP(unsigned n, unsigned* sent = nullptr);
    bool sendLP(unsigned n, unsigned* sent = nullptr);
    // Sends one buffer now, logs each of its datagrams under messageId and gives it back to the
    // send pool. Only with the transport's senders' mutex held. A run goes in one call with
    // UDP_SEGMENT (the kernel cuts it into its datagrams); when that call fails each datagram
    // goes by itself, so it is retried and logged as a lone one would be.
    void sendBuffer(TransportBuffer* buffer, unsigned messageId);

    bool isDestination(uint32_t port, uint32_t address) const {
        return port == m_port && address == m_address;
    }
    TransportPriorityLevel getLevel() const {
        return m_highPriority ? TRANSPORT_PRIORITY_HIGH : TRANSPORT_PRIORITY_LOW;
    }
    int getSocket() const { return m_socket; }

private:
    struct Queue {
        std::mutex mutex;
        std::deque<TransportBuffer*> buffers;
    };

    bool send(Queue& queue, unsigned n, unsigned messageId, unsigned* sent);
    unsigned runLimitFor(int pathDataSize) const;
    void logSent(unsigned length, long long result, unsigned messageId) const;
    // Bytes sent, or -errno.
    long long transmit(const uint8_t* data, uint16_t length);
    long long transmitRun(const TransportBuffer* buffer);

    int32_t m_kind;
    uint32_t m_port;
    uint32_t m_address;  // network order
    char m_addressText[16];
    RTPSDataTransportImpl* const m_transport;
    const bool m_highPriority;
    Queue m_high;
    Queue m_low;
    int m_socket = -1;
    bool m_ownSocket = false;  // else the transport's unicast socket, sent to with sendto
    sockaddr_in m_destination{};
    int m_pathDataSize = 0;
    unsigned m_runLimit = 1;
};

}  // namespace RTPS
