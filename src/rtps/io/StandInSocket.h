#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace RTPS {

// A receive socket that an application thread waiting for data may read in place of its read
// thread, so that a datagram wakes one thread instead of the read thread and then the waiter.
// The waiter lists the socket in an epoll set of its own as an exclusive waiter, ahead of the
// read thread's entry: the kernel wakes the waiter while it waits and the read thread
// otherwise. Reads of one socket are one at a time, each with its report to the participant,
// so datagrams are filed in the order they came whichever thread reads them.
class StandInSocket {
public:
    virtual ~StandInSocket() = default;
    virtual int fd() const = 0;
    // Once the socket is in a waiter's epoll set: puts the read thread's entry behind it.
    virtual void queueReadThreadLast() = 0;
    // Reads and reports what is queued. False when the waiter cannot read now (no receive
    // buffer free, or the socket stopped): the read thread has then been woken to read, and the
    // waiter must not listen to the socket again in this wait (it would be woken at once).
    virtual bool takeQueued() = 0;
};

// The process's stand-in sockets into `out`, and a number that changes whenever they change.
// Defined by the transport library; weak, so that a program without it waits as before.
uint32_t standInSockets(std::vector<std::shared_ptr<StandInSocket>>& out) __attribute__((weak));
// That number alone, cheap enough to check before every wait.
uint32_t standInGeneration() __attribute__((weak));
// Whether a stream runs (a datagram carrying a batch of changes came lately) that a read thread
// reads on the calling thread's core. A waiter then leaves the sockets to the read threads, so
// that it takes what they filed meanwhile in one go rather than being woken for every datagram;
// the samples stay in the core's caches from filing to take. When the read thread reads on
// another core the waiter reads the stream itself: every sample filed there would cross to the
// waiter's core, which cost more than the wakes (a writer to four readers on two cores ran a
// quarter faster so). Lone datagrams it always reads itself.
bool streamReadOnThisCore() __attribute__((weak));

}  // namespace RTPS
