// The participant's receive sockets: one per locator, shared by the endpoints that listen on
// it (any port of the same 239.x.x.x group) and counted by their users; the last user removes
// it.
//
// The list is under the sockets mutex, never held with the queue mutex; the transport's
// addReceiver is called under it.

#include "rtps/io/MessageReceiver.h"

#include <exception>
#include <mutex>
#include <string>

#include "rtps/io/TransportErrors.h"
#include "rtps/participant/DDSIException.h"

namespace RTPS {

bool MessageReceiver::sharedLocator(Locator_t const& a, Locator_t const& b) {
    if (a == b) {
        return true;
    }
    return a.address[12] == 239 && almost_eq(a, b);
}

RTPSInSocket* MessageReceiver::addReceiver(Locator_t& locator) {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    for (RTPSInSocket* s : m_inSockets) {
        if (sharedLocator(s->getLocator(), locator)) {
            ++s->m_useCount;
            return s;
        }
    }
    if (m_transport == nullptr) {
        return nullptr;
    }
    RTPSReceiver* receiver = nullptr;
    try {
        receiver = m_transport->addReceiver(&locator);
    } catch (PortInUse const& e) {
        throw UNICAST_PORT_IN_USE((std::string("Ошибка добавления ресивера: ") + e.what()).c_str());
    } catch (std::exception const& e) {
        // The transport's reason names the system call that failed and its error.
        throw GENERAL_DDSI_ERROR((std::string("Ошибка добавления ресивера: ") + e.what()).c_str());
    } catch (...) {
        throw GENERAL_DDSI_ERROR("Ошибка добавления ресивера");
    }
    if (receiver == nullptr) {
        return nullptr;
    }
    auto* socket = new RTPSInSocket(locator, receiver);
    m_inSockets.push_back(socket);
    return socket;
}

void MessageReceiver::removeReceiver(Locator_t& locator) {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    for (auto it = m_inSockets.begin(); it != m_inSockets.end(); ++it) {
        if (sharedLocator((*it)->getLocator(), locator)) {
            if ((*it)->m_useCount > 1) {
                --(*it)->m_useCount;
            } else {
                delete *it;
                m_inSockets.erase(it);
            }
            return;
        }
    }
}

size_t MessageReceiver::inSocketCount() const {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    return m_inSockets.size();
}

}  // namespace RTPS
