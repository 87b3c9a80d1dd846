// The composer's life and its sockets: one per destination, made with a sender on first use,
// counted by its users, and given back to the transport by the last of them.
//
// The socket list and each socket's use count are guarded by the socket list's mutex
// (m_socketsMutex), held around the transport's addSender and removeSender; a socket's sender
// is swapped under its sender mutex, and its queue dropped under its mutex, each taken alone
// under the list's.

#include "rtps/io/MessageComposer.h"

#include <algorithm>
#include <cstring>
#include <shared_mutex>

#include "rtps/io/MessageComposerShared.h"
#include "rtps/participant/DDSIException.h"

namespace RTPS {

using composer::MIN_DATAGRAM_SIZE;

namespace {

uint32_t datagramBound(int size) {
    return size < static_cast<int>(MIN_DATAGRAM_SIZE) ? MIN_DATAGRAM_SIZE
           : size > MAX_DATAGRAM_SIZE                 ? MAX_DATAGRAM_SIZE
                                                      : static_cast<uint32_t>(size);
}

}  // namespace

MessageComposer::MessageComposer(RTPSDataTransport* transport, uint8_t const* guidPrefix,
                                 unsigned int poolSize)
    : m_transport(transport), m_pool(poolSize) {
    uint8_t prefix[GUID_PREFIX_SIZE] = {};
    if (guidPrefix != nullptr) {
        std::memcpy(prefix, guidPrefix, GUID_PREFIX_SIZE);
    }
    writeMessageHeader(m_header, prefix);
}

MessageComposer::~MessageComposer() {
    for (RTPSOutSocket* s : m_sockets) {
        for (SubMessage* queued : s->m_queue) {
            m_pool.freeSubmessage(queued);
        }
        s->m_queue.clear();
        delete s;
    }
}

RTPSOutSocket* MessageComposer::getSocket(Locator_t& locator) {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    RTPSOutSocket* released = nullptr;
    for (RTPSOutSocket* s : m_sockets) {
        if (s->getLocator() == locator) {
            if (s->m_users != 0) {
                ++s->m_users;
                return s;
            }
            released = s;  // every user had gone: it needs a sender again
            break;
        }
    }
    if (m_transport == nullptr) {
        return nullptr;
    }
    RTPSSender* sender = nullptr;
    try {
        sender = m_transport->addSender(&locator, TRANSPORT_PRIORITY_LOW);
    } catch (...) {
        throw GENERAL_DDSI_ERROR("Ошибка добавления сендера");
    }
    if (sender == nullptr) {
        return nullptr;
    }
    if (released != nullptr) {
        std::unique_lock<std::shared_mutex> senderLock(released->m_senderMutex);
        released->m_sender = sender;
        released->m_users = 1;
        return released;
    }
    // Datagrams the IP layer cuts into fragments are all lost with any one of them, and the
    // kernel holds the rest until its reassembly memory fills: on a lossy link every datagram
    // would then be lost, repairs too. So a destination gets what its route carries whole.
    uint32_t const largest = datagramBound(m_transport->getMaxDataSize());
    int const path = sender->getPathDataSize();
    uint32_t const size = path > 0 ? std::min(largest, datagramBound(path)) : largest;
    auto* socket = new RTPSOutSocket(locator, sender, size, this, largest);
    m_sockets.push_back(socket);
    return socket;
}

void MessageComposer::release(RTPSOutSocket* socket) {
    if (socket != nullptr && socket->m_owner != nullptr) {
        socket->m_owner->releaseSocket(socket);
    }
}

void MessageComposer::releaseSocket(RTPSOutSocket* socket) {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    if (socket->m_users == 0 || --socket->m_users != 0) {
        return;
    }
    RTPSSender* sender;
    {
        // Waits for a datagram being handed over; later ones find no sender and are dropped.
        std::unique_lock<std::shared_mutex> senderLock(socket->m_senderMutex);
        sender = socket->m_sender;
        socket->m_sender = nullptr;
    }
    {
        // Given back under the queue's mutex, which also guards the queue's blocks; the pool's
        // mutex is a leaf.
        std::lock_guard<std::mutex> queueLock(socket->m_mutex);
        for (SubMessage* s : socket->m_queue) {
            m_pool.freeSubmessage(s);
        }
        socket->m_queue.clear();
    }
    if (m_transport != nullptr && sender != nullptr) {
        m_transport->removeSender(sender);
    }
}

size_t MessageComposer::openSocketCount() {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    size_t open = 0;
    for (RTPSOutSocket* s : m_sockets) {
        open += s->m_users != 0 ? 1 : 0;
    }
    return open;
}

}  // namespace RTPS
