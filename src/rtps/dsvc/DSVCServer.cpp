/*
 * Accepts TCP connections and turns the byte stream of each into INIT and STOP reports to the
 * participant. init() starts the listener thread, which hands accepted descriptors to accepted();
 * that starts a thread in connectionEntry(), where clientProc() reads and frames until the
 * connection ends. A finished thread marks itself ended, and the listener joins it in reapEnded().
 * m_mutex guards the connection list and the flags of its entries, while m_running tells the
 * threads to leave. stop() joins the listener before the connection threads, because the listener
 * is what adds to the list.
 */
#include "rtps/dsvc/DSVCServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCThreadPriority.h"
#include "rtps/dsvc/DSVCFrameDecoder.h"
#include "rtps/dsvc/DSVCSocket.h"
#include "rtps/participant/Participant.h"

namespace RTPS {

namespace {

constexpr int BACKLOG = 8;
constexpr size_t SERVER_READ_CHUNK = 4096;

// Monotonic time, so a change of the wall clock cannot shorten or stretch the INIT wait.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A cap of 0 is raised to 1: with 0, accepted() would find 0 >= 0 and nothing to evict, and would
// refuse every peer.
DSVCServer::DSVCServer(Participant* participant, uint16_t basePort, DSVCTimings const& timings,
                       size_t maxConnections)
    : m_participant(participant),
      m_basePort(basePort),
      m_timings(timings),
      m_maxConnections(std::max<size_t>(maxConnections, 1)) {}

DSVCServer::~DSVCServer() {
    // The threads use this object's members, so they have to be joined before those are destroyed.
    stop();
}

bool DSVCServer::init() {
    // An open listening descriptor means the server already runs, so a second init() fails without
    // touching it. After stop() the descriptor is -1 again.
    if (m_basePort < 1024 || m_participant == nullptr || m_listenFd >= 0) {
        return false;
    }
    // The cast keeps the low 16 bits: base 7400 with domain 5 gives 7405, while base 65530 with
    // domain 10 wraps to 4.
    m_port = static_cast<uint16_t>(m_basePort + m_participant->getDomainID());
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listenFd < 0) {
        return false;
    }
    int const one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_port);
    // The listening socket is non-blocking because a peer can vanish between poll() and accept4(),
    // which could then block the listener and keep it from noticing stop().
    if (::fcntl(m_listenFd, F_SETFL, ::fcntl(m_listenFd, F_GETFL) | O_NONBLOCK) != 0 ||
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, BACKLOG) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeSockets();
        return false;
    }
    // Set before the thread starts, since the listener leaves its loop as soon as it finds the
    // flag clear.
    m_running = true;
    char error[256] = {};
    m_listener = vexa::OsStartNewThread(&DSVCServer::listenerEntry, this, DSVC_PRIORITY_OFFSET, 0,
                                        error, sizeof error);
    if (m_listener == 0) {
        m_running = false;
        logger().logMessage("DSVCServer::init", vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARTICIPANT_THREAD_NOT_STARTED, "DSVC",
                            "приёма подключений DSVC", error);
        closeSockets();
        return false;
    }
    return true;
}

void DSVCServer::closeSockets() {
    for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void DSVCServer::stop() {
    m_running = false;
    if (m_listener != 0) {
        // The byte ends the listener's poll() early. Should the write fail, the listener still
        // sees the cleared flag when its wait slice runs out.
        char const byte = 1;
        ssize_t const w = ::write(m_wake[1], &byte, 1);
        (void)w;
        vexa::OsWaitThreadTermination(m_listener);
        m_listener = 0;
    }
    // The listener is gone, so the list only shrinks from here.
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Worked on as a copy, without the lock: a connection thread takes m_mutex to set its
        // ended flag, so joining it under the lock would deadlock.
        connections = m_connections;
    }
    // All sockets are shut down before the first join, so the threads wind down side by side
    // rather than one after another.
    for (auto& c : connections) {
        c->socket->shutdown();
    }
    for (auto& c : connections) {
        vexa::OsWaitThreadTermination(c->thread);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.clear();
    }
    closeSockets();
}

std::shared_ptr<DSVCSocket> DSVCServer::connection(int fd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& c : m_connections) {
        // An ended entry keeps its socket until it is reaped, so it has to be skipped here.
        if (c->socket->fd() == fd && !c->ended) {
            return c->socket;
        }
    }
    return nullptr;
}

void DSVCServer::listenerEntry(void* self) {
    static_cast<DSVCServer*>(self)->listener();
}

void DSVCServer::listener() {
    logger().logMessage("DSVCServer::listener", vexalog::Logger::SEV_CONFIG,
                        vexares::RTPS_MSG_DSVC_LISTENING, unsigned{m_basePort});
    while (m_running.load()) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int const r = ::poll(p, 2, m_timings.waitSliceMs);
        // Runs after time-outs too, so ended threads are joined even when no new peer connects.
        reapEnded();
        if (!m_running.load()) {
            break;
        }
        if (r <= 0 || (p[0].revents & POLLIN) == 0) {
            continue;
        }
        int const fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted(fd);
        }
    }
}

// The list is in order of arrival and reapEnded() preserves that order, so the first match is the
// oldest. The evicted entry stays listed for joining but no longer counts as open.
bool DSVCServer::evictIdle() {
    for (auto& c : m_connections) {
        if (!c->ended && !c->evicted && !c->identified) {
            c->evicted = true;
            logger().logMessage("DSVCServer::listener", vexalog::Logger::SEV_WARNING,
                                vexares::RTPS_MSG_DSVC_IDLE_CONNECTION_CLOSED, c->socket->fd(),
                                static_cast<unsigned>(m_maxConnections));
            // Its thread sees the end of input and leaves; the listener reaps it.
            c->socket->shutdown();
            return true;
        }
    }
    return false;
}

void DSVCServer::accepted(int fd) {
    // Held to the end, so the entry is listed before its thread can get past the lock in
    // clientProc(). When the participant is told of INIT, connection() therefore finds the
    // descriptor.
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t open = 0;
    for (auto const& c : m_connections) {
        open += (c->ended || c->evicted) ? 0 : 1;
    }
    // With a cap of 64 and 64 open, one of them without INIT, evicting that one leaves 63 and the
    // new connection becomes the 64th.
    if (open >= m_maxConnections && !evictIdle()) {
        logger().logMessage("DSVCServer::listener", vexalog::Logger::SEV_WARNING,
                            vexares::RTPS_MSG_DSVC_CONNECTION_REFUSED, fd,
                            static_cast<unsigned>(m_maxConnections));
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = std::make_shared<DSVCSocket>(fd);
    // Ownership passes to the new thread, which wraps the pointer in a unique_ptr; it is deleted
    // here only when no thread was started.
    auto* start = new ConnectionStart{this, connection};
    char error[256] = {};
    pthread_t const thread = vexa::OsStartNewThread(&DSVCServer::connectionEntry, start,
                                                    DSVC_PRIORITY_OFFSET, 0, error, sizeof error);
    if (thread == 0) {
        delete start;
        logger().logMessage("DSVCServer::listener", vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARTICIPANT_THREAD_NOT_STARTED, "DSVC",
                            "соединения DSVC", error);
        return;
    }
    connection->thread = thread;
    m_connections.push_back(std::move(connection));
}

void DSVCServer::reapEnded() {
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::stable_partition(m_connections.begin(), m_connections.end(),
                                        [](auto const& c) { return !c->ended; });
        ended.assign(it, m_connections.end());
        m_connections.erase(it, m_connections.end());
    }
    // Joined after the lock is dropped, so lookups and INIT handling on other threads do not wait
    // for a thread to exit.
    for (auto& c : ended) {
        vexa::OsWaitThreadTermination(c->thread);
    }
}

void DSVCServer::connectionEntry(void* arg) {
    std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(arg));
    start->server->clientProc(*start->connection);
    // The peer sees the end now; the descriptor closes once nobody holds the socket.
    start->connection->socket->shutdown();
    // The flag is set last, so connection() still finds the socket while clientProc() reports
    // STOP.
    std::lock_guard<std::mutex> lock(start->server->m_mutex);
    start->connection->ended = true;
}

void DSVCServer::clientProc(Connection& connection) {
    int const fd = connection.socket->fd();
    // Only INIT needs its body here; longer messages are read past.
    DSVCFrameDecoder decoder(DSVC_MAX_MESSAGE_SIZE, DSVC_INIT_SIZE);
    std::vector<uint8_t> chunk(SERVER_READ_CHUNK);
    bool initSeen = false;
    int64_t const initDeadline = nowMs() + m_timings.initWaitMs;
    char const* why = nullptr;
    while (m_running.load() && why == nullptr) {
        int timeout = m_timings.waitSliceMs;
        if (!initSeen) {
            int64_t const left = initDeadline - nowMs();
            if (left <= 0) {
                return;  // never identified itself: nothing to report
            }
            // Never waits past the INIT deadline: with a slice of 200 ms and 50 ms left, the wait
            // is 50 ms.
            timeout = static_cast<int>(std::min<int64_t>(timeout, left));
        }
        int const r = waitForSocketActivity(fd, timeout);
        if (r < 0) {
            why = "ожидание данных не выполнено";
            break;
        }
        if (r == 0) {
            continue;
        }
        // MSG_DONTWAIT because a reported readiness may turn out to be empty; the EAGAIN that
        // follows just leads back to the wait.
        ssize_t const n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0) {
            why = "соединение закрыто клиентом";
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            why = "ошибка приёма";
            break;
        }
        size_t offset = 0;
        // One read can hold several messages or only a part of one. The decoder outlives the read,
        // so a message may be completed by a later chunk.
        while (offset < static_cast<size_t>(n) && why == nullptr) {
            offset += decoder.consume(chunk.data() + offset, static_cast<size_t>(n) - offset);
            if (decoder.failed()) {
                why = decoder.failure();
                logger().logMessage("DSVCServer::clientProc", vexalog::Logger::SEV_WARNING,
                                    vexares::RTPS_MSG_DSVC_CONNECTION_CLOSED, fd, why);
                break;
            }
            if (!decoder.hasFrame()) {
                continue;
            }
            DSVCFrame frame = decoder.take();
            // The length check guarantees the 20 body bytes that parsing an INIT requires. A
            // repeated INIT, or one of another length, is ignored and the connection goes on.
            if (frame.tag == DSVC_TAG_INIT && !initSeen && frame.length == DSVC_INIT_SIZE) {
                initSeen = true;
                {
                    // Both flags change under m_mutex, so either evictIdle() sees a reader and
                    // passes it over, or this thread sees the eviction and leaves without
                    // reporting INIT.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (connection.evicted) {
                        return;  // closed for a newer one before it spoke: nothing to report
                    }
                    connection.identified = true;
                }
                m_participant->dsvcDataRecipient(fd, DSVC_TAG_INIT, frame.body.data());
            } else if (frame.tag == DSVC_TAG_STOP) {
                // A peer that stops before INIT was never announced, so there is nothing to take
                // back. The return skips the report after the loop, which keeps STOP to one per
                // connection.
                if (initSeen) {
                    m_participant->dsvcDataRecipient(fd, DSVC_TAG_STOP, nullptr);
                }
                return;
            }
        }
    }
    // Reached after a close, an error, a decoder failure or stop(): the participant still has to
    // learn that an announced reader is gone.
    if (initSeen) {
        m_participant->dsvcDataRecipient(fd, DSVC_TAG_STOP, nullptr);
    }
}

}  // namespace RTPS
