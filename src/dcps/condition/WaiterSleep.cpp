#include "dcps/condition/WaiterSleep.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace vexa::dcps {

namespace {

constexpr int kEvents = 16;

// Milliseconds until `deadline`, rounded up (the caller re-checks it); -1 for none.
int msUntil(WaiterSleep::Deadline deadline) {
    if (deadline == WaiterSleep::Deadline::max()) {
        return -1;
    }
    auto const left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
        return 0;
    }
    auto const ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

WaiterSleep::WaiterSleep() {
    // Edge-triggered: every wake is one event and the count is never read back, which would
    // cost a system call a wake.
    m_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_alone = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN | EPOLLET;
    wake.data.ptr = nullptr;
    if (m_event < 0 || m_alone < 0 || ::epoll_ctl(m_alone, EPOLL_CTL_ADD, m_event, &wake) != 0) {
        for (int* fd : {&m_event, &m_alone}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
}

WaiterSleep::~WaiterSleep() {
    for (int fd : {m_epoll, m_alone, m_event}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void WaiterSleep::wakeAll() {
    if (m_event < 0) {
        m_word.wakeAll();
        return;
    }
    const uint64_t one = 1;
    (void)!::write(m_event, &one, sizeof one);
}

bool WaiterSleep::listSockets() {
    if (&RTPS::standInGeneration == nullptr || &RTPS::standInSockets == nullptr) {
        return false;  // no transport in this program
    }
    if (m_epoll >= 0 && RTPS::standInGeneration() == m_generation) {
        return m_listed;
    }
    // Made afresh: an entry of a socket closed since is gone from the set, and its descriptor
    // may now be another socket's.
    if (m_epoll >= 0) {
        ::close(m_epoll);
        m_epoll = -1;
    }
    m_listed = false;
    m_generation = RTPS::standInSockets(m_sockets);
    if (m_sockets.empty()) {
        return false;
    }
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        return false;
    }
    epoll_event wake{};
    wake.events = EPOLLIN | EPOLLET;
    wake.data.ptr = nullptr;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_event, &wake) != 0) {
        return false;
    }
    for (auto const& socket : m_sockets) {
        epoll_event readable{};
        // Exclusive: a datagram wakes one waiting thread, this one while it waits.
        readable.events = EPOLLIN | EPOLLEXCLUSIVE;
        readable.data.ptr = socket.get();
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket->fd(), &readable) == 0) {
            socket->queueReadThreadLast();
        }
    }
    m_listed = true;
    return true;
}

void WaiterSleep::sleepUnlocked(uint32_t seen, Deadline deadline) {
    if (m_event < 0) {
        if (deadline == Deadline::max()) {
            m_word.wait(seen);
        } else {
            m_word.waitUntil(seen, deadline);
        }
        return;
    }
    if (m_word.value() != seen) {
        return;  // woken already
    }
    const bool stream = &RTPS::streamReadOnThisCore != nullptr && RTPS::streamReadOnThisCore();
    if (m_deaf || stream || !listSockets()) {
        epoll_event event;
        (void)::epoll_wait(m_alone, &event, 1, msUntil(deadline));
        return;
    }
    epoll_event events[kEvents];
    const int n = ::epoll_wait(m_epoll, events, kEvents, msUntil(deadline));
    for (int i = 0; i < n; ++i) {
        auto* const socket = static_cast<RTPS::StandInSocket*>(events[i].data.ptr);
        if (socket != nullptr && !socket->takeQueued()) {
            // Its read thread reads it now; listening on would wake this thread at once.
            m_deaf = true;
        }
    }
}

}  // namespace vexa::dcps
