// The loader's life (start, stop, what it reports) and its upload thread: runs of the assembly
// handed to the history, the wait for room in it, and the final flush.
//
// The DSVC mutex guards the proxies, the assembly, the marks and the state; the room mutex only
// the wait for room (the order is in DSVCHistoryLoader.h).

#include "rtps/dsvc/DSVCHistoryLoader.h"

#include <algorithm>
#include <chrono>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCThreadPriority.h"
#include "rtps/dsvc/DSVCHistorySink.h"
#include "rtps/dsvc/DSVCHistoryLoaderShared.h"
#include "rtps/dsvc/DSVCServerChannel.h"
#include "rtps/history/CacheChange.h"

namespace RTPS {

using dsvcloader::findMark;

namespace {

// The history shrinks through deleteChange, which calls roomMade; the wait looks again this
// often in case it shrank some other way.
constexpr auto ROOM_RECHECK = std::chrono::milliseconds(100);

}  // namespace

DSVCHistoryLoader::DSVCHistoryLoader(DSVCHistorySink& sink, std::string logName,
                                     std::vector<std::shared_ptr<DSVCServerChannel>> servers)
    : m_sink(sink), m_logName(std::move(logName)), m_channels(std::move(servers)) {
    for (auto const& channel : m_channels) {
        auto proxy = std::make_unique<DSVCServerProxy>();
        proxy->client = channel;
        proxy->socket = channel->socket();
        m_proxies.push_back(std::move(proxy));
    }
    m_uploadMarks.reserve(16);
    m_finalMarks.reserve(16);
}

DSVCHistoryLoader::~DSVCHistoryLoader() {
    stop();
    // The first m_stored changes belong to the history now; the rest never got there.
    for (size_t i = m_stored; i < m_assembly.size(); ++i) {
        delete m_assembly[i];
    }
}

void DSVCHistoryLoader::start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started || m_stopped) {
            return;
        }
        m_started = true;
    }
    char error[256] = {};
    m_uploaderThread = vexa::OsStartNewThread(&DSVCHistoryLoader::uploaderEntry, this,
                                              DSVC_PRIORITY_OFFSET, 0, error, sizeof error);
    if (m_uploaderThread == 0) {
        logger().logMessage("ReaderImpl::ReaderImpl", vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARTICIPANT_THREAD_NOT_STARTED, m_logName.c_str(),
                            "загрузки истории DSVC", error);
        // Without it nothing reaches the history: the reader runs without the link.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = NORMAL;
            m_proxies.clear();
        }
        m_sink.loadingEnded();
        return;
    }
    for (auto const& channel : m_channels) {
        if (channel->start()) {
            continue;
        }
        // As if the server had answered STOP.
        stopped(channel->socket());
    }
}

void DSVCHistoryLoader::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped) {
            return;
        }
        m_stopped = true;
        m_stopping = true;
    }
    m_work.notify_all();
    roomMade();
    for (auto const& channel : m_channels) {
        channel->stop();
    }
    for (auto const& channel : m_channels) {
        channel->join();
    }
    if (m_uploaderThread != 0) {
        vexa::OsWaitThreadTermination(m_uploaderThread);
        m_uploaderThread = 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_proxies.clear();
}

void DSVCHistoryLoader::roomMade() {
    { std::lock_guard<std::mutex> lock(m_roomMutex); }
    m_room.notify_all();
}

bool DSVCHistoryLoader::historyArrived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state.load() != LOADING) {
        return true;
    }
    bool const allPaused =
        std::all_of(m_proxies.begin(), m_proxies.end(), [](auto const& p) { return p->paused; });
    return allPaused && m_serverUnstored.empty();
}

size_t DSVCHistoryLoader::assemblySize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_assembly.size();
}

size_t DSVCHistoryLoader::proxyCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_proxies.size();
}

void DSVCHistoryLoader::uploaderEntry(void* self) {
    static_cast<DSVCHistoryLoader*>(self)->uploader();
}

void DSVCHistoryLoader::uploader() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] {
            return m_stopping.load() || static_cast<int64_t>(m_stored) <= m_lastUploaded ||
                   m_flushRequested;
        });
        if (m_stopping.load()) {
            return;
        }
        if (static_cast<int64_t>(m_stored) <= m_lastUploaded) {
            // Nothing is ever inserted at or before m_lastUploaded, so the entry stays where
            // it is while the lock is released.
            CacheChange* change = m_assembly[m_stored];
            lock.unlock();
            if (!waitForRoom()) {
                return;
            }
            m_sink.storeHistorical(change);
            lock.lock();
            ++m_stored;
            if (m_serverUnstored.erase(change) != 0 && m_serverUnstored.empty()) {
                lock.unlock();
                m_sink.historyArrived();
                lock.lock();
            }
            continue;
        }
        // Flush: commit whatever is left, and once all of it is in the history, finish.
        if (m_assembly.size() > m_stored) {
            for (size_t i = m_stored; i < m_assembly.size(); ++i) {
                CacheChange const* c = m_assembly[i];
                SequenceNumber_t* mark = findMark(m_uploadMarks, c->writerGUID);
                if (mark == nullptr) {
                    m_uploadMarks.emplace_back(c->writerGUID, c->sampleInfo.sequenceNumber);
                } else if (*mark < c->sampleInfo.sequenceNumber) {
                    *mark = c->sampleInfo.sequenceNumber;
                }
            }
            commit(m_assembly.size() - 1);
            continue;
        }
        finishFlush();
        lock.unlock();
        m_sink.loadingEnded();
        return;
    }
}

bool DSVCHistoryLoader::waitForRoom() {
    std::unique_lock<std::mutex> lock(m_roomMutex);
    while (!m_stopping.load()) {
        if (m_sink.hasRoom()) {
            return true;
        }
        m_room.wait_for(lock, ROOM_RECHECK);
    }
    return false;
}

void DSVCHistoryLoader::finishFlush() {
    // Each writer's final mark is the number of its last change here, the highest.
    for (size_t i = m_assembly.size(); i-- > 0;) {
        CacheChange const* c = m_assembly[i];
        if (findMark(m_finalMarks, c->writerGUID) == nullptr) {
            m_finalMarks.emplace_back(c->writerGUID, c->sampleInfo.sequenceNumber);
        }
    }
    // Loans go back before the state changes: once it is no longer LOADING, the reader's
    // deleteChange gives back a loan of its own, and the change may be freed.
    for (CacheChange* c : m_assembly) {
        m_sink.releaseHistorical(c);
    }
    m_assembly.clear();
    m_assembly.shrink_to_fit();
    m_serverUnstored.clear();
    m_lastUploaded = -1;
    m_stored = 0;
    m_flushRequested = false;
    m_state = LOADED;
}

}  // namespace RTPS
