// The servers' messages: a stored sample (SMPL), a pause (PAUS), a stop (STOP), a connection
// made or lost; and the proxies of servers let go, their channels stopped outside the mutex.
//
// The DSVC mutex guards the proxies, the assembly, the marks and the state; the room mutex only
// the wait for room (the order is in DSVCHistoryLoader.h).

#include "rtps/dsvc/DSVCHistoryLoader.h"

#include <algorithm>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCHistorySink.h"
#include "rtps/dsvc/DSVCHistoryLoaderShared.h"
#include "rtps/dsvc/DSVCMessage.h"
#include "rtps/dsvc/DSVCServerChannel.h"
#include "rtps/history/CacheChange.h"

namespace RTPS {

using dsvcloader::caughtUp;
using dsvcloader::findWriter;
using dsvcloader::isNull;
using dsvcloader::logChange;

// Needs the DSVC mutex held, for the call and for as long as the iterator is used. It gives end()
// once the server has been let go, so a late message on its socket has to be tested for that.
DSVCHistoryLoader::ProxyList::iterator DSVCHistoryLoader::findProxy(int socket) {
    return std::find_if(m_proxies.begin(), m_proxies.end(),
                        [socket](auto const& p) { return p->socket == socket; });
}

// The stop test here takes no mutex, so stopping may begin right after it; sample() therefore
// tests again under the lock. A tag without a case, INIT among them, is ignored.
void DSVCHistoryLoader::dsvcDataRecipient(int socket, uint64_t tag, void const* body,
                                          unsigned length) {
    if (m_stopping.load()) {
        return;
    }
    switch (tag) {
        case DSVC_TAG_SMPL:
            sample(socket, body, length);
            break;
        case DSVC_TAG_PAUS:
            paused(socket);
            break;
        case DSVC_TAG_STOP:
            stopped(socket);
            break;
        case DSVC_TAG_CONNECTED: {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = findProxy(socket);
            if (it != m_proxies.end()) {
                (*it)->connected = true;
            }
            break;
        }
        default:
            break;
    }
}

// Parses and copies before taking the mutex, so a large sample doesn't hold up the live road. The
// unique_ptr owns the change until the assembly accepts it: a late sample or a refused duplicate
// is freed on return.
void DSVCHistoryLoader::sample(int socket, void const* body, unsigned length) {
    DSVCSampleView v{};
    if (body == nullptr || !parseDsvcSample(static_cast<uint8_t const*>(body), length, v)) {
        logger().logMessage("ReaderImpl::dsvcDataRecipient", vexalog::Logger::SEV_WARNING,
                            vexares::RTPS_MSG_DSVC_CONNECTION_CLOSED, socket,
                            "SMPL с неверной длиной данных пропущен");
        return;
    }
    SampleInfo info = v.head;
    // The parser leaves the number beside the head, not in it, while insert() and the progress
    // below read it from sampleInfo.
    info.sequenceNumber = v.sequenceNumber;
    auto change = std::make_unique<CacheChange>(v.writer, &info);
    // v.data points into the message body, so the bytes are copied and the change refers to its
    // own buffer. An empty sample gets a null pointer.
    change->packedData.assign(v.data, v.data + v.dataLength);
    change->packedLength = static_cast<uint32_t>(v.dataLength);
    change->setData(change->packedData.empty() ? nullptr : change->packedData.data(), v.dataLength);
    change->setSequenceNumber(v.sequenceNumber);

    ProxyList removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        logChange(vexares::RTPS_MSG_DSVC_HISTORICAL_SAMPLE, "ReaderImpl::addHistoricalChange",
                  m_logName, change.get());
        if (m_state.load() != LOADING || m_stopping.load()) {
            return;  // loading is over: stored samples come too late
        }
        auto proxy = findProxy(socket);
        // A server already let go has no proxy, yet its sample is still merged below while loading
        // lasts.
        if (proxy != m_proxies.end()) {
            SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
            DSVCWriterProgress* w = findWriter(**proxy, change->writerGUID);
            if (w == nullptr) {
                (*proxy)->writers.push_back({change->writerGUID, sn, SEQUENCENUMBER_NULL});
                // Taken only after push_back, which may move the records.
                w = &(*proxy)->writers.back();
            }
            if (isNull(w->lastHistorical) || w->lastHistorical < sn) {
                w->lastHistorical = sn;
            }
            // Stored history has met the live run: if that run starts at 8, stored sample 8 or 9
            // catches up, 7 does not.
            if (w->followed && w->firstLive <= sn) {
                w->caughtUp = true;
            }
            if (caughtUp(**proxy)) {
                removeProxy(proxy, removed);
            }
        }
        // The assembly holds plain pointers, so ownership of an accepted change passes to
        // m_serverUnstored.
        if (insert(change.get(), "ReaderImpl::addHistoricalChange")) {
            m_serverUnstored.insert(change.release());
        }
        requestFlushIfNoServerLeft();
    }
    m_work.notify_all();
    stopChannels(removed);
}

void DSVCHistoryLoader::paused(int socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto proxy = findProxy(socket);
        if (proxy != m_proxies.end()) {
            (*proxy)->paused = true;
        }
        // Hand over only once every server ahead of this one has paused too.
        bool ahead = true;
        // With servers A, B and C in list order, a pause of B alone commits nothing. When A
        // pauses, nothing is ahead of it and uploadStep() runs, though it passes over holes only
        // once C has paused too.
        for (auto p = m_proxies.begin(); p != proxy; ++p) {
            ahead = ahead && (*p)->paused;
        }
        if (ahead && m_state.load() == LOADING) {
            uploadStep();
        }
    }
    m_work.notify_all();
    // A pause with nothing (more) to store completes the history owed.
    m_sink.historyArrived();
}

// A socket without a proxy returns early and wakes nobody, since nothing changed. Otherwise the
// loss of the last server while loading asks for the flush, just as letting it go does.
void DSVCHistoryLoader::stopped(int socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto proxy = findProxy(socket);
        if (proxy == m_proxies.end()) {
            return;
        }
        // Its channel has ended on its own: nothing to tell it.
        m_proxies.erase(proxy);
        logger().logMessage("ReaderImpl::dsvcDataRecipient", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_DSVC_SERVER_STOPPED, m_logName.c_str(),
                            static_cast<unsigned>(m_proxies.size()));
        requestFlushIfNoServerLeft();
    }
    m_work.notify_all();
    m_sink.historyArrived();
}

// Call with the mutex held. The proxy moves to `removed`, which keeps it alive until
// stopChannels(), and the iterator is invalid afterwards; the next proxy slides into its place, so
// loops by index must not advance.
void DSVCHistoryLoader::removeProxy(ProxyList::iterator proxy, ProxyList& removed) {
    removed.push_back(std::move(*proxy));
    m_proxies.erase(proxy);
    logger().logMessage("ReaderImpl::removeDSVCServerProxy", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_DSVC_SERVER_REMOVED, m_logName.c_str(),
                        static_cast<unsigned>(m_proxies.size()));
}

// Call after the mutex is released: it works on the channels and then calls the sink, which
// expects none of the loader's locks held. STOP is sent before the channel is stopped, while it
// can still carry it.
void DSVCHistoryLoader::stopChannels(ProxyList& removed) {
    for (auto const& proxy : removed) {
        proxy->client->sendSTOP();
        proxy->client->stop();
    }
    if (!removed.empty()) {
        m_sink.historyArrived();  // one server fewer to wait for
    }
}

// Only raises the flag, under the caller's mutex; the caller notifies m_work after unlocking. Once
// loading is over, an empty list asks for nothing.
void DSVCHistoryLoader::requestFlushIfNoServerLeft() {
    if (m_proxies.empty() && m_state.load() == LOADING) {
        m_flushRequested = true;
    }
}

}  // namespace RTPS
