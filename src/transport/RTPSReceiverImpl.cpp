#include "transport/RTPSReceiverImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "common/os/OsTime.h"
#include "rtps/io/StandInSocket.h"
#include "transport/LocatorAddress.h"
#include "transport/RTPSDataTransportImpl.h"
#include "transport/StandInSockets.h"
#include "transport/TransportBufferPool.h"
#include "transport/TransportLog.h"

namespace RTPS {

namespace {
constexpr int READ_THREAD_PRIORITY_OFFSET = 2;
constexpr const char* kReadModule = "RTPSReceiverImpl::readWorker";
// Datagrams a waiter reads at once: a lone one, and whether more follow.
constexpr unsigned kWaiterBatch = 2;
// The largest UDP payload over IPv4, and so the largest run the kernel may hand over whole.
constexpr unsigned kLargestPayload = 65507;

// The segment size of a run received whole, from its control message; 0 for a lone datagram.
uint16_t runSegment(msghdr& header) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO &&
            c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int segment = 0;
            std::memcpy(&segment, CMSG_DATA(c), sizeof segment);
            return segment > 0 && segment <= 65535 ? static_cast<uint16_t>(segment) : 0;
        }
    }
    return 0;
}
}  // namespace

// The socket as waiters see it. It outlives the receiver (a waiter's epoll set may hold it), so
// the receiver lets go of it under both its mutexes: the role, which every read holds through
// its report, and a short one for listing, which must not wait for a report.
class RTPSReceiverImpl::StandIn : public StandInSocket {
public:
    StandIn(RTPSReceiverImpl* receiver, int fd) : m_receiver(receiver), m_fd(fd) {}

    int fd() const override { return m_fd; }

    void queueReadThreadLast() override {
        std::lock_guard<std::mutex> lock(m_listing);
        if (m_receiver != nullptr) {
            m_receiver->queueLast();
        }
    }

    bool takeQueued() override {
        std::lock_guard<std::mutex> lock(role);
        return m_receiver != nullptr && m_receiver->readForWaiter();
    }

    // The receiver is gone: no read follows.
    void letGo() {
        std::lock_guard<std::mutex> reading(role);
        std::lock_guard<std::mutex> listing(m_listing);
        m_receiver = nullptr;
    }

    std::mutex role;  // one read, with its report, at a time

private:
    std::mutex m_listing;
    RTPSReceiverImpl* m_receiver;  // changes under role and m_listing
    const int m_fd;
};

RTPSReceiverImpl::RTPSReceiverImpl(const Locator_t* locator, TransportBufferPool* pool,
                                   RTPSDataTransportImpl* transport)
    : m_kind(locator != nullptr ? locator->kind : LOCATOR_KIND_INVALID),
      m_port(locator != nullptr ? locator->port : 0),
      m_address(locator != nullptr ? locatorAddress(*locator) : 0),
      m_pool(pool),
      m_transport(transport) {
    addressText(m_address, m_addressText);
}

RTPSReceiverImpl::~RTPSReceiverImpl() {
    requestStop();
    join();
    for (int fd : {m_socket, m_epoll, m_wake}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool RTPSReceiverImpl::fail(const char* step, int error) {
    m_failure = std::string("Не удалось открыть приёмник ") + m_addressText + ":" +
                std::to_string(m_port) + ": " + step;
    if (error != 0) {
        char text[128] = {};
        // GNU strerror_r: the text may be static rather than in `text`.
        m_failure += std::string(" — ") + strerror_r(error, text, sizeof text) + " (errno " +
                     std::to_string(error) + ")";
    }
    transportLog("RTPSReceiverImpl::init", SEVERITY_ERROR, vexares::RTPS_MSG_RECEIVER_FAILED,
                 static_cast<const char*>(m_addressText), unsigned{m_port}, step, error);
    return false;
}

bool RTPSReceiverImpl::init() {
    if (m_kind != LOCATOR_KIND_UDPv4 || m_port == 0 || m_port > 65535 || m_address == 0 ||
        m_pool == nullptr || m_transport == nullptr) {
        return fail("locator", 0);
    }
    if (m_socket >= 0) {
        return false;
    }
    const TransportConfig& config = m_transport->getConfig();
    // A waiting thread keeps its buffers: with a small pool it keeps one, so that every
    // receiver of the participant still finds one.
    m_batch = std::min(RECEIVE_BATCH, std::max(1u, m_pool->getCount() / POOL_SHARE));

    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_socket < 0) {
        return fail("socket", errno);
    }
    const int one = 1;
    const int size = config.getSocketBufferSize();
    // The select timeout stays the longest a receive call waits before the thread looks at
    // its flag again; the stop does not rely on it.
    timeval timeout{};
    timeout.tv_sec = std::max(1, config.getSelectTimeout());
    // Only a group's port is shared. The kernel hands a unicast datagram to one socket of a
    // shared port, so two participants on one unicast port would lose each other's data: there
    // the bind must fail instead.
    if ((isMulticast(m_address) &&
         ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        return fail("setsockopt", errno);
    }
    // The kernel caps the buffer at net.core.rmem_max without a word, and reports twice what
    // it grants for its own bookkeeping. A burst beyond it is lost at the socket, which a reader
    // sees only as repairs: said once per socket, in the log files rather than on the console,
    // since stock hosts all cap it.
    int granted = 0;
    socklen_t grantedLength = sizeof granted;
    if (::getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLength) == 0 &&
        granted / 2 < size) {
        transportLog(kReadModule, vexalog::Logger::SEV_INFO,
                     vexares::RTPS_MSG_RECEIVE_BUFFER_CAPPED, unsigned{m_port}, granted / 2, size);
    }
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(static_cast<uint16_t>(m_port));
    own.sin_addr.s_addr = m_address;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        const int error = errno;
        m_portInUse = error == EADDRINUSE;
        return fail("bind", error);
    }
    // A run of datagrams that crossed the network as one (the sender's segmentation, or the
    // receiving interface's coalescing) then comes whole, with its segment size, instead of
    // being cut by the kernel a datagram at a time. Only where a buffer holds any run; a kernel
    // without the option cuts them as before.
    m_runs = m_pool->getBufferSize() >= kLargestPayload &&
             ::setsockopt(m_socket, SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
    if (isMulticast(m_address)) {
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = m_address;
        membership.imr_interface = config.getMulticastInterfaceAddress();
        if (::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) !=
            0) {
            return fail("IP_ADD_MEMBERSHIP", errno);
        }
    }
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0) {
        return fail("epoll", errno);
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wake;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0) {
        return fail("epoll_ctl", errno);
    }
    queueLast();
    m_waitMs = static_cast<int>(timeout.tv_sec) * 1000;
    m_standIn = std::make_shared<StandIn>(this, m_socket);
    m_running = true;
    if (!m_thread.start(readThread, this, READ_THREAD_PRIORITY_OFFSET, kReadModule)) {
        m_running = false;
        return fail("thread", 0);
    }
    addStandInSocket(m_standIn);
    return true;
}

void RTPSReceiverImpl::queueLast() {
    // Exclusive waiters are woken in the order they were queued, and an epoll entry keeps its
    // place: queued again, the read thread's comes after every waiter's set made so far.
    epoll_event readable{};
    readable.events = EPOLLIN | EPOLLEXCLUSIVE;
    readable.data.fd = m_socket;
    (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_socket, nullptr);
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_socket, &readable) != 0) {
        transportLog(kReadModule, SEVERITY_ERROR, vexares::RTPS_MSG_RECEIVER_FAILED,
                     static_cast<const char*>(m_addressText), unsigned{m_port}, "epoll_ctl", errno);
    }
}

void RTPSReceiverImpl::wake() {
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void RTPSReceiverImpl::requestStop() {
    m_running = false;
    if (m_standIn) {
        removeStandInSocket(m_standIn.get());
    }
    if (m_wake >= 0) {
        wake();
    }
    if (m_socket >= 0) {
        // Ends a receive call that waits and makes every later one return at once, so the
        // thread cannot miss it. On an unconnected socket the call reports ENOTCONN but still
        // shuts the reading down.
        (void)::shutdown(m_socket, SHUT_RD);
    }
}

void RTPSReceiverImpl::join() {
    m_thread.join();
    if (m_standIn) {
        m_standIn->letGo();
    }
}

void RTPSReceiverImpl::readThread(void* self) {
    static_cast<RTPSReceiverImpl*>(self)->readLoop();
}

void RTPSReceiverImpl::readLoop() {
    transportLog(kReadModule, SEVERITY_DEBUG2, vexares::RTPS_MSG_READ_THREAD_STARTED,
                 unsigned{m_port});
    TransportBuffer* buffers[RECEIVE_BATCH];
    // Something may be queued already; after a full batch more may be.
    Read last = Read::FULL;
    while (m_running) {
        if (last != Read::FULL) {
            waitReadable();
            if (!m_running) {
                break;
            }
        }
        const unsigned taken = m_pool->getBuffers(buffers, m_batch);
        if (taken == 0) {
            break;
        }
        {
            std::lock_guard<std::mutex> lock(m_standIn->role);
            last = readQueued(buffers, taken);
        }
        noteReadThreadCore();
        if (last == Read::ENDED) {
            break;
        }
    }
    transportLog(kReadModule, SEVERITY_DEBUG2, vexares::RTPS_MSG_READ_THREAD_ENDED,
                 unsigned{m_port});
}

void RTPSReceiverImpl::waitReadable() {
    epoll_event events[2];
    const int n = ::epoll_wait(m_epoll, events, 2, m_waitMs);
    for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == m_wake) {
            uint64_t count = 0;
            (void)!::read(m_wake, &count, sizeof count);
        }
    }
}

bool RTPSReceiverImpl::readForWaiter() {
    TransportBuffer* buffers[kWaiterBatch];
    // A waiter never waits for a buffer (flow control would hold it past its time limit): the
    // read thread, which may, reads instead.
    const unsigned taken =
        m_running ? m_pool->getBuffers(buffers, std::min(kWaiterBatch, m_batch), false) : 0;
    if (taken == 0) {
        wake();
        return false;
    }
    switch (readQueued(buffers, taken)) {
        case Read::ENDED:
            wake();
            return false;
        case Read::FULL:
            // A stream: the read thread goes on reading while the waiter takes what it filed.
            wake();
            return true;
        default:
            return true;
    }
}

RTPSReceiverImpl::Read RTPSReceiverImpl::readQueued(TransportBuffer** buffers, unsigned taken) {
    const unsigned size = m_pool->getBufferSize();
    TransportBuffer* unused[RECEIVE_BATCH];
    iovec vectors[RECEIVE_BATCH];
    mmsghdr messages[RECEIVE_BATCH];
    union Control {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } controls[RECEIVE_BATCH];
    for (unsigned i = 0; i < taken; ++i) {
        vectors[i].iov_base = buffers[i]->data;
        vectors[i].iov_len = size;
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        if (m_runs) {
            messages[i].msg_hdr.msg_control = controls[i].bytes;
            messages[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
        }
    }
    // MSG_TRUNC gives a datagram's real length, so a cut datagram is recognised.
    const int received = ::recvmmsg(m_socket, messages, taken, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    // After the stop a receive call returns at once, with nothing or an empty datagram. An
    // error the socket reports (nothing queued among them) ends only that read.
    if (received <= 0 || !m_running) {
        m_pool->returnBuffers(buffers, taken);
        return m_running ? Read::NONE : Read::ENDED;
    }
    unsigned kept = 0;
    unsigned dropped = 0;
    for (unsigned i = 0; i < taken; ++i) {
        const size_t length = messages[i].msg_len;
        if (i >= static_cast<unsigned>(received)) {
            unused[dropped++] = buffers[i];
        } else if (length > size) {
            unused[dropped++] = buffers[i];
            transportLog(kReadModule, SEVERITY_WARNING, vexares::RTPS_MSG_DATAGRAM_TRUNCATED,
                         static_cast<long long>(length), size, unsigned{m_port});
        } else {
            if (transportLogs(SEVERITY_DEBUG2)) {
                transportLog(kReadModule, SEVERITY_DEBUG2, vexares::RTPS_MSG_DATAGRAM_RECEIVED,
                             static_cast<unsigned>(length), unsigned{m_port},
                             static_cast<unsigned long long>(vexa::OsGetTimeCountMks()));
            }
            buffers[i]->length = static_cast<uint16_t>(length);
            buffers[i]->segment = m_runs ? runSegment(messages[i].msg_hdr) : 0;
            buffers[kept++] = buffers[i];
            noteDatagram(buffers[i]->segment != 0 ? buffers[i]->segment : length);
        }
    }
    m_pool->returnBuffers(unused, dropped);
    m_pool->reportBuffers(buffers, kept);
    return static_cast<unsigned>(received) == taken ? Read::FULL : Read::SOME;
}

}  // namespace RTPS
