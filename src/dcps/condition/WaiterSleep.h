#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/os/OsWakeWord.h"
#include "rtps/io/StandInSocket.h"

namespace vexa::dcps {

// How a wait set's waiter sleeps and is woken: on an eventfd, in an epoll set that also holds
// the process's receive sockets (RTPS::StandInSocket). A datagram then wakes the waiter itself,
// which reads and files it on its own thread, instead of a read thread that files it and wakes
// the waiter: one wake-up a datagram instead of two. Without an eventfd, on a futex word.
//
// Used as OsWakeWord: the caller changes its predicate and bumps under its own mutex and calls
// wakeAll after the unlock; sleep releases that mutex, so the sockets are read with no lock of
// the caller's held. One waiter at a time (the wait set's), which alone touches the epoll set.
class WaiterSleep {
public:
    using Deadline = vexa::OsWakeWord::Deadline;

    WaiterSleep();
    ~WaiterSleep();
    WaiterSleep(WaiterSleep const&) = delete;
    WaiterSleep& operator=(WaiterSleep const&) = delete;

    // Under the caller's mutex.
    uint32_t value() const { return m_word.value(); }
    void bump() { m_word.bump(); }

    // A new wait: the sockets are listened to again if one could not be read in the last.
    void beginWait() { m_deaf = false; }

    // With the caller's mutex held through `lock`: sleeps with it released until woken, a
    // datagram was read, or `deadline` (max: none), and returns with it held again. May return
    // early; the caller re-checks its predicate and its deadline.
    template <class Lock>
    void sleep(Lock& lock, Deadline deadline = Deadline::max()) {
        uint32_t const seen = value();
        lock.unlock();
        sleepUnlocked(seen, deadline);
        lock.lock();
    }

    // Wakes the waiter, after the caller's unlock.
    void wakeAll();

private:
    void sleepUnlocked(uint32_t seen, Deadline deadline);
    // Brings the epoll set up to the process's sockets; false when there are none to read.
    bool listSockets();

    vexa::OsWakeWord m_word;
    int m_event = -1;  // eventfd; -1: the futex word instead
    int m_alone = -1;  // epoll set of the eventfd alone
    int m_epoll = -1;  // the eventfd and the sockets
    uint32_t m_generation = 0;
    bool m_listed = false;
    bool m_deaf = false;  // a socket could not be read in this wait
    std::vector<std::shared_ptr<RTPS::StandInSocket>> m_sockets;
};

}  // namespace vexa::dcps
