// A socket's queue and its datagrams: submessages taken from the pool, queued, and packed in
// queue order into as few datagrams as fit (an INFO_TS before data whose time changes) by the
// thread that holds the socket's send role, then handed to the transport.
//
// The queue and the send role are guarded by the socket's mutex (m_mutex); the pool's mutex is
// a leaf. Neither is held while the transport takes a datagram: that is done under the
// socket's sender mutex, shared, so a release waits for it.

#include "rtps/io/MessageComposer.h"

#include <cstring>
#include <exception>
#include <shared_mutex>
#include <vector>

#include "rtps/io/MessageComposerShared.h"

namespace RTPS {

using composer::logFailure;

SubMessage* MessageComposer::take(SubmessageKind kind, int priority) {
    return m_pool.getSubmessage(kind, adaptPriority(priority));
}

void MessageComposer::drop(SubMessage* s, RTPSOutSocket* socket, char const* reason) {
    m_pool.freeSubmessage(s);
    logFailure(socket, reason);
}

void MessageComposer::queueAndSend(SubMessage* s, RTPSOutSocket* socket, bool built,
                                   char const* kind, bool flush) {
    if (!built) {
        drop(s, socket, kind);
        return;
    }
    subMessageReady(s, socket);
    if (flush || poolLow()) {
        sendMessage(socket);
    }
}

void MessageComposer::subMessageReady(SubMessage* submessage, RTPSOutSocket* socket) {
    if (submessage == nullptr) {
        return;
    }
    if (socket == nullptr) {
        m_pool.freeSubmessage(submessage);
        return;
    }
    submessage->finalize();
    std::lock_guard<std::mutex> lock(socket->m_mutex);
    socket->m_queue.push_back(submessage);
}

void MessageComposer::queuePair(SubMessage* first, SubMessage* second, RTPSOutSocket* socket) {
    first->finalize();
    second->finalize();
    std::lock_guard<std::mutex> lock(socket->m_mutex);
    socket->m_queue.push_back(first);
    socket->m_queue.push_back(second);
}

void MessageComposer::buildTimestamp(uint8_t* out, bool valid, vexa::dds::Time_t time) {
    out[0] = INFO_TS;
    out[1] = valid ? FLAG_ENDIANNESS : FLAG_ENDIANNESS | INFO_TS_FLAG_INVALIDATE;
    out[2] = 8;
    out[3] = 0;
    if (!valid) {
        time = vexa::dds::TIME_INVALID;
    }
    uint32_t sec = static_cast<uint32_t>(time.sec);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(sec >> (8 * i));
        out[8 + i] = static_cast<uint8_t>(time.nanosec >> (8 * i));
    }
}

void MessageComposer::sendMessage(RTPSOutSocket* socket) {
    if (socket == nullptr || m_transport == nullptr) {
        return;
    }
    {
        // One thread at a time packs and hands over a socket's datagrams, so they leave in the
        // order they were queued; a thread that finds the role taken leaves its submessages to
        // the holder, which looks at the queue again before it gives the role up.
        std::lock_guard<std::mutex> lock(socket->m_mutex);
        if (socket->m_sending || socket->m_queue.empty()) {
            return;
        }
        socket->m_sending = true;
    }
    for (;;) {
        unsigned const runLimit = runLimitOf(socket);
        TransportBuffer* buffer = m_transport->getTransportBuffer();
        std::unique_lock<std::mutex> lock(socket->m_mutex);
        if (buffer == nullptr || socket->m_queue.empty()) {
            // Without a buffer the transport is going away; what is queued stays queued.
            socket->m_sending = false;
            lock.unlock();
            m_transport->freeTransportBuffer(buffer);
            return;
        }
        TransportPriorityLevel const priority = socket->m_queue.front()->getPriority();
        std::vector<SubMessage*>& packed = socket->m_packed;
        packed.clear();
        // Where the sender takes runs, the datagrams after the first are cut to the first's
        // length, so the kernel can cut the run again at equal sizes; a shorter one ends it.
        uint32_t used = 0;
        uint32_t segment = 0;
        unsigned datagrams = 0;
        for (;;) {
            bool const first = datagrams == 0;
            Packed const datagram =
                packDatagram(socket, buffer->data + used,
                             first ? socket->getMaxDataSize() : segment, first, priority, packed);
            if (datagram.length == 0) {
                break;
            }
            used += datagram.length;
            ++datagrams;
            if (first) {
                segment = datagram.length;
            }
            if (datagram.alone || datagram.length < segment || datagrams >= runLimit ||
                used + segment > RTPSSender::RUN_BYTES) {
                break;
            }
        }
        lock.unlock();
        m_pool.freeSubmessages(packed);

        if (used == 0) {
            m_transport->freeTransportBuffer(buffer);
            continue;
        }
        buffer->length = static_cast<uint16_t>(used);
        buffer->segment = static_cast<uint16_t>(datagrams > 1 ? segment : 0);
        std::shared_lock<std::shared_mutex> senderLock(socket->m_senderMutex);
        if (socket->m_sender == nullptr) {
            m_transport->freeTransportBuffer(buffer);  // released: nobody listens there now
            continue;
        }
        try {
            socket->m_sender->sendData(buffer, priority);
        } catch (std::exception const&) {
            m_transport->freeTransportBuffer(buffer);
            logFailure(socket, "sendData");
        }
    }
}

unsigned MessageComposer::runLimitOf(RTPSOutSocket* socket) {
    std::shared_lock<std::shared_mutex> senderLock(socket->m_senderMutex);
    return socket->m_sender != nullptr ? socket->m_sender->getRunLimit() : 1;
}

MessageComposer::Packed MessageComposer::packDatagram(RTPSOutSocket* socket, uint8_t* out,
                                                      uint32_t limit, bool first,
                                                      TransportPriorityLevel priority,
                                                      std::vector<SubMessage*>& packed) {
    std::memcpy(out, m_header, MESSAGE_HEADER_SIZE);
    uint32_t used = MESSAGE_HEADER_SIZE;
    uint8_t* last = nullptr;
    bool alone = false;
    // The time announced so far in this datagram; none at its start.
    bool announced = false;
    vexa::dds::Time_t announcedTime = vexa::dds::TIME_INVALID;

    while (!socket->m_queue.empty()) {
        SubMessage* s = socket->m_queue.front();
        if (s->getPriority() != priority) {
            break;
        }
        uint32_t length = s->getLength();
        bool data = s->getKind() == DATA || s->getKind() == DATA_FRAG;
        vexa::dds::Time_t t{s->getTimestampSec(), s->getTimestampNanosec()};
        bool newTime = data && (s->hasTimestamp() ? !announced || announcedTime != t : announced);
        uint32_t need = length + (newTime ? INFO_TS_SIZE : 0);
        if (need > limit - used) {
            if (used > MESSAGE_HEADER_SIZE) {
                break;
            }
            if (need > socket->getLargestDataSize() - used) {
                // Fits no datagram of this socket: it would block the queue for good.
                socket->m_queue.pop_front();
                packed.push_back(s);
                logFailure(socket, "submessage");
                continue;
            }
            if (!first) {
                break;  // it starts the next buffer
            }
            // A fragment cut for a larger road of its reader: the reader takes only the
            // size it began with, so it goes as it is, in a datagram of its own.
            alone = true;
        }
        if (newTime) {
            buildTimestamp(out + used, s->hasTimestamp(), t);
            used += INFO_TS_SIZE;
            announced = s->hasTimestamp();
            announcedTime = announced ? t : vexa::dds::TIME_INVALID;
        }
        std::memcpy(out + used, s->getData(), length);
        last = out + used;
        used += length;
        socket->m_queue.pop_front();
        packed.push_back(s);
        if (alone) {
            break;
        }
    }
    if (last == nullptr) {
        return Packed{0, false};
    }
    // The last submessage runs to the end of the datagram.
    last[2] = 0;
    last[3] = 0;
    return Packed{used, alone};
}

}  // namespace RTPS
