// The receiver's life and its lanes: made, started and stopped with the two lanes' threads,
// each lane's queue within its bound (the discovery lane's a DatagramRing of copies), the
// datagrams the transport hands over (receiveMessage: dropped, queued, or parsed on the calling
// thread), which lane a datagram belongs to, and the parse of a datagram given by hand. The
// parse itself lives in MessageReceiverParse.cpp, the receive sockets in
// MessageReceiverSockets.cpp.
//
// The queue mutex guards both lanes' queues, byte counts and parsing flags; a lane's thread
// waits on its lane's wake under it, stop on m_parsed. No parse runs under it: a lane is marked
// parsing under it, and parsed with it released.

#include "rtps/io/MessageReceiver.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/wire/EntityId.h"
#include "rtps/wire/SubmessageKind.h"

namespace RTPS {

MessageReceiver::MessageReceiver(Participant* participant, RTPSDataTransport* transport,
                                 uint8_t const* guidPrefix, uint32_t idleWaitMs,
                                 uint32_t maxSampleSize, size_t maxQueuedBytes,
                                 size_t maxDiscoveryBytes)
    : m_participant(participant),
      m_transport(transport),
      m_idleWaitMs(idleWaitMs),
      m_maxSampleSize(maxSampleSize),
      m_user("user", maxQueuedBytes, false),
      m_discovery("discovery", maxDiscoveryBytes, true) {
    if (guidPrefix != nullptr) {
        std::memcpy(m_guidPrefix, guidPrefix, GUID_PREFIX_SIZE);
    }
}

MessageReceiver::~MessageReceiver() {
    stop();
    for (Lane* lane : {&m_user, &m_discovery}) {
        for (Lane::Queued const& q : lane->queue) {
            delete q.message;
        }
    }
    for (RTPSInSocket* s : m_inSockets) {
        delete s;
    }
}

MessageReceiver::Lane::Lane(char const* name, size_t maxQueuedBytes, bool withRing)
    : name(name),
      maxQueuedBytes(maxQueuedBytes),
      ring(withRing ? new DatagramRing(maxQueuedBytes, MIN_DATAGRAM_SIZE) : nullptr),
      full("MessageReceiver::receiveMessage", vexalog::Logger::SEV_WARNING,
           vexares::RTPS_MSG_RECEIVER_QUEUE_FULL) {}

bool MessageReceiver::Lane::push(RTPSMessage* message, void const* data, uint16_t length,
                                 uint64_t arrivedMks) {
    if (queuedBytes + length > maxQueuedBytes) {
        return false;
    }
    if (ring) {
        if (!ring->push(data, length, arrivedMks)) {
            return false;
        }
    } else {
        queue.push_back(Queued{message, arrivedMks});
    }
    queuedBytes += length;
    return true;
}

RTPSMessage* MessageReceiver::Lane::take(uint64_t& arrivedMks) {
    RTPSMessage* message = nullptr;
    if (ring) {
        message = RTPSMessage::create(ring->frontData(), ring->frontLength());
        arrivedMks = ring->frontArrivedMks();
        ring->pop();
    } else {
        message = queue.front().message;
        arrivedMks = queue.front().arrivedMks;
        queue.pop_front();
    }
    queuedBytes -= message->getLength();
    return message;
}

bool MessageReceiver::startLane(Lane& lane, void (*entry)(void*)) {
    char error[256] = {};
    lane.thread = vexa::OsStartNewThread(entry, this, 1, 0, error, sizeof error);
    return lane.thread != 0;
}

bool MessageReceiver::start() {
    if (m_started) {
        return false;
    }
    m_running = true;
    if (!startLane(m_user, &MessageReceiver::parserEntry)) {
        m_running = false;
        return false;
    }
    if (!startLane(m_discovery, &MessageReceiver::discoveryEntry)) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_running = false;
        }
        m_user.wake.notify_all();
        vexa::OsKillThread(m_user.thread);
        m_user.thread = 0;
        return false;
    }
    m_started = true;
    return true;
}

void MessageReceiver::stop() {
    if (!m_started) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = false;
    }
    for (Lane* lane : {&m_user, &m_discovery}) {
        lane->wake.notify_all();
        vexa::OsKillThread(lane->thread);
        lane->thread = 0;
    }
    m_started = false;
    // A datagram being parsed on a transport thread is finished; none starts after this.
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_parsed.wait(lock, [this] { return !m_user.parsing && !m_discovery.parsing; });
}

void MessageReceiver::parserEntry(void* self) {
    auto* receiver = static_cast<MessageReceiver*>(self);
    receiver->laneWorker(receiver->m_user);
}

void MessageReceiver::discoveryEntry(void* self) {
    auto* receiver = static_cast<MessageReceiver*>(self);
    receiver->laneWorker(receiver->m_discovery);
}

void MessageReceiver::laneWorker(Lane& lane) {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (m_running) {
        if (lane.empty() || lane.parsing) {
            // A thread that parses in its own call wakes this one when it leaves work behind,
            // and a datagram queued on an empty discovery lane wakes it.
            lane.wake.wait_for(lock, std::chrono::milliseconds(m_idleWaitMs),
                               [&] { return !m_running || (!lane.empty() && !lane.parsing); });
            continue;
        }
        uint64_t arrivedMks = 0;
        RTPSMessage* message = lane.take(arrivedMks);
        lane.parsing = true;
        lock.unlock();
        parseOn(lane, message, arrivedMks);
        lock.lock();
        lane.parsing = false;
        if (!m_running) {
            m_parsed.notify_all();
        }
    }
}

bool MessageReceiver::carriesDiscovery(uint8_t const* data, size_t length) {
    if (data == nullptr || length < MESSAGE_HEADER_SIZE) {
        return false;
    }
    auto builtin = [](uint8_t const* id) { return id[3] >= ENTITYKIND_BUILTIN_FIRST; };
    DatagramWalker walker(data, length);
    SubmessageSpan s;
    while (walker.next(s)) {
        // Where the reader and writer ids sit: behind extraFlags and octetsToInlineQos in DATA
        // and DATA_FRAG, right behind the header in the others.
        size_t at = 0;
        switch (s.kind) {
            case DATA:
            case DATA_FRAG:
                at = 8;
                break;
            case ACKNACK:
            case HEARTBEAT:
            case GAP:
            case NACK_FRAG:
                at = 4;
                break;
            default:
                continue;
        }
        if (s.length >= at + 8 && (builtin(s.data + at) || builtin(s.data + at + 4))) {
            return true;
        }
    }
    return false;
}

bool MessageReceiver::receiveMessage(void const* data, uint16_t length) {
    if (data == nullptr || length < MIN_DATAGRAM_SIZE) {
        return false;
    }
    bool const discovery = carriesDiscovery(static_cast<uint8_t const*>(data), length);
    Lane& lane = discovery ? m_discovery : m_user;
    // A user datagram is mostly parsed right here, so it is copied into its message at once; a
    // discovery datagram is copied into its lane's ring under the lock.
    RTPSMessage* message = discovery ? nullptr : RTPSMessage::create(data, length);
    uint64_t const arrivedMks = vexa::OsGetMonotonicMks();
    bool drop = false;
    bool wake = false;
    bool parseHere = false;
    size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (discovery || !m_running || lane.parsing || !lane.empty()) {
            // Behind what waits or is being parsed. The lane's thread looks at the queue after
            // its own datagram (and when it starts), and a caller that parses wakes it on
            // leaving; only a discovery datagram on an empty queue has to wake it.
            bool const wasEmpty = lane.empty();
            if (lane.push(message, data, length, arrivedMks)) {
                wake = discovery && wasEmpty;
            } else {
                drop = true;
                queued = lane.queuedBytes;
                ++lane.dropped;
            }
        } else {
            lane.parsing = true;
            parseHere = true;
        }
    }
    if (wake) {
        lane.wake.notify_one();
        return true;
    }
    if (drop) {
        delete message;
        lane.full.occurred(arrivedMks, lane.name, static_cast<unsigned long long>(queued),
                           unsigned{length}, static_cast<unsigned long long>(lane.dropped.load()));
        return false;
    }
    if (!parseHere) {
        return true;  // queued
    }
    parseOn(lane, message, arrivedMks);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    lane.parsing = false;
    if (!lane.empty()) {
        lane.wake.notify_one();
    }
    if (!m_running) {
        m_parsed.notify_all();
    }
    return true;
}

size_t MessageReceiver::queuedMessages() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_user.count() + m_discovery.count();
}

size_t MessageReceiver::queuedBytes() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_user.queuedBytes + m_discovery.queuedBytes;
}

void MessageReceiver::parseMessage(RTPSMessage* message) {
    if (message == nullptr) {
        return;
    }
    parseOn(carriesDiscovery(message->getData(), message->getLength()) ? m_discovery : m_user,
            message, vexa::OsGetMonotonicMks());
}

}  // namespace RTPS
