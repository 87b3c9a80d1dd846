/*
 * Sends buffers to one UDP destination, at once when the transport's senders are idle and
 * otherwise through a high and a low queue. A buffer given to sendData is either taken by the
 * transport's sendIfIdle or queued, counted with the transport and later popped by sendHP or
 * sendLP. Both end in sendBuffer, which sends one datagram or a run of equal segments and then
 * frees the buffer. Unicast goes through a socket borrowed from the transport, multicast through a
 * connected one owned here; init has to succeed before anything is sent.
 */
#include "transport/RTPSSenderImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/os/OsTime.h"
#include "rtps/io/TransportErrors.h"
#include "transport/LocatorAddress.h"
#include "transport/PathDataSize.h"
#include "transport/RTPSDataTransportImpl.h"
#include "transport/TransportLog.h"

namespace RTPS {

namespace {
// The system default of 1 would keep group datagrams on the local network.
constexpr unsigned char MULTICAST_TTL = 8;
// The kernel cuts at most this many datagrams from one UDP_SEGMENT call.
constexpr unsigned MAX_SEGMENTS = 64;

// Bytes sent, or -errno once the error is not worth another try.
template <class Send>
long long withRetries(Send send) {
    // Marks the single retry allowed for a reported ICMP error; interruptions are retried without
    // limit.
    bool retried = false;
    for (;;) {
        const ssize_t result = send();
        if (result >= 0) {
            return result;
        }
        const int error = errno;
        // An ICMP error from an earlier datagram is reported by this call, which then sends
        // nothing; the error is cleared, so the datagram is tried once more.
        if (error == EINTR || (!retried && (error == ECONNREFUSED || error == EHOSTUNREACH ||
                                            error == ENETUNREACH))) {
            // EINTR leaves the flag alone. With EINTR, ECONNREFUSED, EINTR, ECONNREFUSED in turn,
            // the first refusal sets it and the second is returned as -ECONNREFUSED.
            retried = retried || error != EINTR;
            continue;
        }
        return -static_cast<long long>(error);
    }
}
}  // namespace

// A null locator gives an invalid kind and zero port, which init refuses, so construction itself
// needs no check.
RTPSSenderImpl::RTPSSenderImpl(const Locator_t* locator, RTPSDataTransportImpl* transport,
                               TransportPriorityLevel level)
    : m_kind(locator != nullptr ? locator->kind : LOCATOR_KIND_INVALID),
      m_port(locator != nullptr ? locator->port : 0),
      m_address(locator != nullptr ? locatorAddress(*locator) : 0),
      m_transport(transport),
      m_highPriority(level == TRANSPORT_PRIORITY_HIGH) {
    addressText(m_address, m_addressText);
}

RTPSSenderImpl::~RTPSSenderImpl() {
    // Still negative when init failed or never ran, so a shared socket is given back only if it
    // was taken.
    if (m_socket >= 0) {
        if (m_ownSocket) {
            ::close(m_socket);
        } else {
            m_transport->releaseUnicastSocket();
        }
    }
    for (Queue* queue : {&m_high, &m_low}) {
        // Taken out first: a queue's mutex is never held with the send pool's.
        std::deque<TransportBuffer*> queued;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queued.swap(queue->buffers);
            // Balances the buffersQueued(1) made for each of these buffers; they leave the count
            // unsent, or the transport would go on seeing queued data.
            m_transport->buffersTaken(static_cast<unsigned>(queued.size()));
        }
        for (TransportBuffer* buffer : queued) {
            m_transport->freeTransportBuffer(buffer);
        }
    }
}

bool RTPSSenderImpl::init() {
    if (m_kind != LOCATOR_KIND_UDPv4 || m_port == 0 || m_port > 65535 || m_address == 0 ||
        m_socket >= 0) {
        return false;
    }
    // Needed by the shared socket, which has no peer: transmit and transmitRun pass this address
    // with each call.
    m_destination.sin_family = AF_INET;
    m_destination.sin_port = htons(static_cast<uint16_t>(m_port));
    m_destination.sin_addr.s_addr = m_address;
    if (!isMulticast(m_address)) {
        // The shared socket is not connected: a scratch one asks the route.
        m_pathDataSize = unicastPathDataSize(m_address, static_cast<uint16_t>(m_port));
        m_runLimit = runLimitFor(m_pathDataSize);
        m_socket = m_transport->takeUnicastSocket();
        return m_socket >= 0;
    }
    const TransportConfig& config = m_transport->getConfig();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return false;
    }
    const int one = 1;
    const int size = config.getSocketBufferSize();
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
    if (ok && isMulticast(m_address)) {
        const unsigned char ttl = MULTICAST_TTL;
        const in_addr interface = config.getMulticastInterfaceAddress();
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
            // Saved at once, since later calls may overwrite errno.
            const int error = errno;
            // The address is in network order, so its bytes in memory are already the dotted
            // octets from left to right.
            const uint8_t* octets = reinterpret_cast<const uint8_t*>(&m_address);
            transportLog("RTPSSenderImpl::init", SEVERITY_ERROR,
                         vexares::RTPS_MSG_MULTICAST_OPTION_FAILED, unsigned{octets[0]},
                         unsigned{octets[1]}, unsigned{octets[2]}, unsigned{octets[3]},
                         unsigned{m_port}, config.getMulticastInterface(), error);
            ok = false;
        }
    }
    if (ok) {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(static_cast<uint16_t>(m_port));
        destination.sin_addr.s_addr = m_address;
        ok =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == 0;
    }
    // Until this point the descriptor is only local: a failure closes it here and leaves m_socket
    // negative, so the destructor has nothing to close.
    if (!ok) {
        ::close(fd);
        return false;
    }
    // Connected with the interface set: the route is the configured interface's.
    m_pathDataSize = pathDataSize(fd);
    m_runLimit = runLimitFor(m_pathDataSize);
    m_socket = fd;
    // Selects send over sendto when transmitting, and close over giving back in the destructor.
    m_ownSocket = true;
    return true;
}

// True means the buffer was accepted, not that it reached the network; send errors are only
// logged. The exception comes before anything is queued, so the buffer is then still the caller's.
bool RTPSSenderImpl::sendData(TransportBuffer* buffer, TransportPriorityLevel level) {
    if (buffer == nullptr || buffer->data == nullptr || buffer->length == 0) {
        throw WrongData();
    }
    // A sender built with high priority overrides the level of the call; otherwise only an
    // explicit low goes to the low queue.
    const bool high = m_highPriority || level != TRANSPORT_PRIORITY_LOW;
    if (m_transport->sendIfIdle(
            *this, buffer,
            high ? vexares::RTPS_MSG_DATAGRAM_SENT_HIGH : vexares::RTPS_MSG_DATAGRAM_SENT_LOW)) {
        return true;
    }
    Queue& queue = high ? m_high : m_low;
    {
        // Held for the push only: a pass made below locks the same mutex again in send.
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Counted before it can be seen: from here on no send may go around the queue.
        m_transport->buffersQueued(1);
        queue.buffers.push_back(buffer);
    }
    // With the senders free this thread makes the pass itself, older buffers first, rather
    // than wake the dispatcher for it.
    if (!m_transport->sendQueuedIfFree()) {
        m_transport->readyToSend(high ? TRANSPORT_PRIORITY_HIGH : TRANSPORT_PRIORITY_LOW);
    }
    return true;
}

bool RTPSSenderImpl::sendHP(unsigned n, unsigned* sent) {
    return send(m_high, n, vexares::RTPS_MSG_DATAGRAM_SENT_HIGH, sent);
}

bool RTPSSenderImpl::sendLP(unsigned n, unsigned* sent) {
    return send(m_low, n, vexares::RTPS_MSG_DATAGRAM_SENT_LOW, sent);
}

// Sends up to n buffers, or until the queue is empty when n is 0, and tells whether more were
// left. With three queued, n = 2 returns true after the second, and n = 3 returns false after the
// third. sentOut is added to, not reset, and counts buffers, whether or not their datagrams went
// out.
bool RTPSSenderImpl::send(Queue& queue, unsigned n, unsigned messageId, unsigned* sentOut) {
    for (unsigned sent = 0;;) {
        TransportBuffer* buffer;
        bool more;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.buffers.empty()) {
                return false;
            }
            buffer = queue.buffers.front();
            queue.buffers.pop_front();
            more = !queue.buffers.empty();
            // The dispatcher holds the senders' mutex until the pass ends, so nobody sends
            // around this buffer before it is out.
            m_transport->buffersTaken(1);
        }
        // Outside the queue's mutex, so other threads can queue while the system call runs.
        sendBuffer(buffer, messageId);
        if (sentOut != nullptr) {
            ++*sentOut;
        }
        if (n != 0 && ++sent >= n) {
            return more;
        }
    }
}

// How many datagrams of the path's size fit into RUN_BYTES, kept between 1 and MAX_SEGMENTS. A
// size of zero or less gives 1 and never reaches the division; one above RUN_BYTES divides to 0
// and is raised to 1.
unsigned RTPSSenderImpl::runLimitFor(int pathDataSize) const {
    // Loopback's route carries more than the transport composes: its datagrams stay lone.
    if (pathDataSize <= 0 || pathDataSize >= m_transport->getConfig().getMaxDataSize()) {
        return 1;
    }
    return std::max(1u, std::min(MAX_SEGMENTS, RUN_BYTES / static_cast<unsigned>(pathDataSize)));
}

// The transport is asked at each call, so the limit drops to 1 when offload is off while
// m_runLimit stays as computed.
unsigned RTPSSenderImpl::getRunLimit() const {
    return m_transport->segmentOffload() ? m_runLimit : 1;
}

// Frees the buffer on each path, sent or not. A segment of 0, or one not below the length, means a
// lone datagram. Length 3000 with segment 1400 is a run of 1400, 1400 and 200.
void RTPSSenderImpl::sendBuffer(TransportBuffer* buffer, unsigned messageId) {
    const unsigned segment = buffer->segment;
    if (segment == 0 || segment >= buffer->length) {
        logSent(buffer->length, transmit(buffer->data, buffer->length), messageId);
        m_transport->freeTransportBuffer(buffer);
        return;
    }
    if (m_transport->segmentOffload()) {
        const long long result = transmitRun(buffer);
        if (result >= 0) {
            // One call sent the run, but the log gets a line per datagram, as when they are sent
            // apart.
            for (unsigned offset = 0; offset < buffer->length; offset += segment) {
                const unsigned length = std::min(segment, buffer->length - offset);
                logSent(length, length, messageId);
            }
            m_transport->freeTransportBuffer(buffer);
            return;
        }
        // The kernel or the device cannot cut datagrams (no checksum offload on the way out).
        if (result == -EIO || result == -EINVAL) {
            m_transport->refuseSegmentOffload(static_cast<int>(-result));
        }
    }
    // Reached with offload off or after any failed run call: the whole buffer is sent from its
    // start, a datagram at a time, and one failing does not stop the rest.
    for (unsigned offset = 0; offset < buffer->length; offset += segment) {
        const uint16_t length = static_cast<uint16_t>(std::min(segment, buffer->length - offset));
        logSent(length, transmit(buffer->data + offset, length), messageId);
    }
    m_transport->freeTransportBuffer(buffer);
}

void RTPSSenderImpl::logSent(unsigned length, long long result, unsigned messageId) const {
    if (transportLogs(SEVERITY_DEBUG2)) {
        // Both levels log under one module name.
        transportLog("RTPSSenderImpl::sendLP", SEVERITY_DEBUG2, messageId, length,
                     static_cast<const char*>(m_addressText), unsigned{m_port}, result,
                     static_cast<unsigned long long>(vexa::OsGetTimeCountMks()));
    }
}

long long RTPSSenderImpl::transmit(const uint8_t* data, uint16_t length) {
    return withRetries([&] {
        return m_ownSocket ? ::send(m_socket, data, length, MSG_NOSIGNAL)
                           : ::sendto(m_socket, data, length, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&m_destination),
                                      sizeof m_destination);
    });
}

long long RTPSSenderImpl::transmitRun(const TransportBuffer* buffer) {
    iovec bytes{buffer->data, buffer->length};
    // Aligned because the CMSG macros access it as a cmsghdr. CMSG_SPACE includes the trailing
    // padding, while cmsg_len below counts only header and value.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    if (!m_ownSocket) {
        // Only the shared socket needs the address; the own one is connected.
        message.msg_name = &m_destination;
        message.msg_namelen = sizeof m_destination;
    }
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* size = CMSG_FIRSTHDR(&message);
    size->cmsg_level = IPPROTO_UDP;
    size->cmsg_type = UDP_SEGMENT;
    size->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const uint16_t segment = buffer->segment;
    // Copied bytewise, as CMSG_DATA promises no alignment for the value; the kernel expects
    // exactly 16 bits here.
    std::memcpy(CMSG_DATA(size), &segment, sizeof segment);
    // The message is built once and reused by a retry; a result of zero or more covers the whole
    // run.
    return withRetries([&] { return ::sendmsg(m_socket, &message, MSG_NOSIGNAL); });
}

}  // namespace RTPS
