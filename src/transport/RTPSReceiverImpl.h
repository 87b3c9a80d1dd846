#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "rtps/wire/Locator.h"
#include "rtps/io/RTPSReceiver.h"
#include "transport/TransportThread.h"

namespace RTPS {

class RTPSDataTransportImpl;
class TransportBufferPool;

// One bound UDP socket (joined to its group for a multicast locator) with a read thread that
// fills receive-pool buffers and reports them. The thread waits in an epoll set for the socket
// (or its wake), then takes what is queued (up to its batch) without waiting, so a burst is
// reported together, in arrival order. The batch is RECEIVE_BATCH, less with a small pool.
//
// An application thread waiting in a wait set may read the socket instead (StandInSocket):
// while it waits the kernel wakes it, not the read thread. Reads, each with its report, are
// one at a time under the stand-in's role mutex, whichever thread makes them. Lock order: the
// role mutex, then whatever the participant's filing takes; the transport's receivers mutex is
// never taken with it held, and the stop takes it only once the pool's deliveries are over.
class RTPSReceiverImpl : public RTPSReceiver {
public:
    // Datagrams one receive call takes at most.
    static constexpr unsigned RECEIVE_BATCH = 8;
    // A read thread takes at most this share of the pool for one receive call.
    static constexpr unsigned POOL_SHARE = 64;

    RTPSReceiverImpl(const Locator_t* locator, TransportBufferPool* pool,
                     RTPSDataTransportImpl* transport);
    // Stops and joins the read thread if that has not been done, then closes the socket.
    ~RTPSReceiverImpl() override;
    RTPSReceiverImpl(const RTPSReceiverImpl&) = delete;
    RTPSReceiverImpl& operator=(const RTPSReceiverImpl&) = delete;

    // Opens, binds and (multicast) joins the socket and starts the read thread. A failure is
    // logged with the step that failed and gives false; failure() then says why. A unicast
    // port is bound exclusively: the bind fails (portInUse()) while any other socket holds the
    // port, so no two participants ever share one. Multicast sockets share their group's port
    // with every participant of the host, as they must.
    bool init();
    // The step of the last failed init and its system error, in words; empty after none.
    const std::string& failure() const { return m_failure; }
    // The last init failed because another socket holds the port.
    bool portInUse() const { return m_portInUse; }

    // Tells the read thread to end and wakes it (and shuts the socket's reading down); no
    // waiter starts another read. A read thread waiting for a free buffer ends once the pool is
    // stopped.
    void requestStop();
    // Waits for the read thread to end and for a waiter's read in progress (after the pool's
    // stop: a read that reports then delivers nothing).
    void join();

    bool isLocator(uint32_t port, uint32_t address) const {
        return port == m_port && address == m_address;
    }
    int getSocket() const { return m_socket; }

private:
    class StandIn;
    enum class Read { SOME, FULL, NONE, ENDED };

    static void readThread(void* self);
    void readLoop();
    // Waits until the socket may be read or the thread is woken.
    void waitReadable();
    // Takes into `buffers` (`taken` of them) what is queued and reports it; the buffers go
    // back to the pool either way. With the role mutex held.
    Read readQueued(TransportBuffer** buffers, unsigned taken);
    // A waiter's read (StandIn::takeQueued); false when it cannot read now.
    bool readForWaiter();
    // Wakes the read thread out of its wait.
    void wake();
    // Puts the read thread's entry last among the socket's waiters.
    void queueLast();
    bool fail(const char* step, int error);

    int32_t m_kind;
    uint32_t m_port;
    uint32_t m_address;  // network order
    char m_addressText[16];
    TransportBufferPool* const m_pool;
    RTPSDataTransportImpl* const m_transport;
    unsigned m_batch = 1;  // datagrams one receive call takes at most
    bool m_runs = false;   // the kernel may hand over a run of datagrams as one (segment set)
    int m_socket = -1;
    int m_epoll = -1;  // the read thread's: the socket (exclusive) and m_wake
    int m_wake = -1;   // eventfd: the stop, or a waiter that could not read
    int m_waitMs = 1000;
    std::shared_ptr<StandIn> m_standIn;
    std::string m_failure;
    bool m_portInUse = false;
    std::atomic<bool> m_running{false};
    TransportThread m_thread;
};

}  // namespace RTPS
