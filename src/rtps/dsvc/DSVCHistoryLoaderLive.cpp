// The live road while loading: a live change merged or let through, and a GAP by which it
// gives numbers up; both move the servers' progress on the writer.
//
// The DSVC mutex guards the proxies, the assembly, the marks and the state; the room mutex only
// the wait for room (the order is in DSVCHistoryLoader.h).

#include "rtps/dsvc/DSVCHistoryLoader.h"

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCHistoryLoaderShared.h"
#include "rtps/history/CacheChange.h"

namespace RTPS {

using dsvcloader::caughtUp;
using dsvcloader::findMark;
using dsvcloader::findWriter;
using dsvcloader::isNull;
using dsvcloader::logChange;

namespace {
// The live road brings nothing up to what it gave up: a run that ends below that ends there,
// and the server takes over up to it. The GAP and the live changes before it come on different
// threads, in either order.
void passGivenUp(DSVCWriterProgress& w) {
    if (!w.followed || isNull(w.givenUp) || !(w.lastLive < w.givenUp)) {
        return;
    }
    w.firstLive = w.givenUp;
    w.lastLive = w.givenUp;
    w.caughtUp = !isNull(w.lastHistorical) && !(w.lastHistorical < w.givenUp);
}

}  // namespace

DSVCHistoryLoader::LiveVerdict DSVCHistoryLoader::addLiveChange(CacheChange* change) {
    if (change == nullptr) {
        return LiveVerdict::Dropped;
    }
    SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
    ProxyList removed;
    LiveVerdict verdict;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping.load()) {
            return LiveVerdict::Dropped;
        }
        uint32_t const state = m_state.load();
        if (state == NORMAL || state == LOADED) {
            // Live changes after loading are checked against what the flush handed over, not
            // only the first: a writer matched while the reader loaded repairs from where the
            // reader's proxy of it began, so its repeats of history come after newer changes.
            m_state = NORMAL;
            SequenceNumber_t const* mark = findMark(m_finalMarks, change->writerGUID);
            return mark != nullptr && sn <= *mark ? LiveVerdict::Dropped : LiveVerdict::Store;
        }
        logChange(vexares::RTPS_MSG_DSVC_LIVE_CHANGE, "ReaderImpl::addHistoricalChange", m_logName,
                  change);
        for (size_t i = 0; i < m_proxies.size();) {
            DSVCServerProxy& proxy = *m_proxies[i];
            DSVCWriterProgress* fresh = nullptr;
            DSVCWriterProgress* w = findWriter(proxy, change->writerGUID);
            if (w == nullptr) {
                proxy.writers.push_back({change->writerGUID, SEQUENCENUMBER_NULL, sn});
                w = fresh = &proxy.writers.back();
            } else if (!w->followed) {
                fresh = w;
            }
            if (!w->followed) {
                w->firstLive = sn;
                w->lastLive = sn;
            } else if (!isNull(w->givenUp) && !(w->givenUp < sn)) {
                // Came before the GAP that gave up what follows it: the run ends at the GAP.
            } else if (w->lastLive + 1 < sn) {
                // The live road skipped numbers, and may never bring them: a writer that
                // matched this reader only after writing them tells it so with a GAP, and the
                // reader may have had the numbers before from a group another reader is served
                // on. The server is to reach past them.
                w->firstLive = sn;
                w->lastLive = sn;
                w->caughtUp = false;
            } else if (w->lastLive < sn) {
                w->lastLive = sn;
            } else if (sn + 1 == w->firstLive) {
                w->firstLive = sn;
            }
            w->followed = true;
            if (!isNull(w->lastHistorical) && w->firstLive <= w->lastHistorical) {
                w->caughtUp = true;
            }
            passGivenUp(*w);
            if (caughtUp(proxy, fresh)) {
                removeProxy(m_proxies.begin() + static_cast<long>(i), removed);
            } else {
                ++i;
            }
        }
        verdict = insert(change, "ReaderImpl::addHistoricalChange") ? LiveVerdict::Taken
                                                                    : LiveVerdict::Dropped;
        requestFlushIfNoServerLeft();
    }
    m_work.notify_all();
    stopChannels(removed);
    return verdict;
}

void DSVCHistoryLoader::liveGaveUp(GUID_t const& writer, SequenceNumber_t const& last) {
    ProxyList removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping.load() || m_state.load() != LOADING) {
            return;
        }
        for (size_t i = 0; i < m_proxies.size();) {
            DSVCServerProxy& proxy = *m_proxies[i];
            DSVCWriterProgress* w = findWriter(proxy, writer);
            if (w == nullptr) {
                // Kept for the live changes before the GAP that may still be on their way.
                proxy.writers.push_back({writer, SEQUENCENUMBER_NULL, SEQUENCENUMBER_NULL});
                w = &proxy.writers.back();
            }
            if (isNull(w->givenUp) || w->givenUp < last) {
                w->givenUp = last;
            }
            passGivenUp(*w);
            if (w->followed && caughtUp(proxy)) {
                removeProxy(m_proxies.begin() + static_cast<long>(i), removed);
                continue;
            }
            ++i;
        }
        requestFlushIfNoServerLeft();
    }
    m_work.notify_all();
    stopChannels(removed);
}

}  // namespace RTPS
