// The assembly: a change merged in writer order after what went over, the gap-free run that
// may be committed, whether a server may still fill a gap, and the commit itself.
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
#include "rtps/history/CacheChange.h"

namespace RTPS {

using dsvcloader::findMark;
using dsvcloader::findWriter;
using dsvcloader::isNull;

namespace {
constexpr char INSERTED[] = "Sample inserted to assembly";
constexpr char HOLE_PASSED[] = "номера перед сэмплом не хранит никто, пропущены";

}  // namespace

bool DSVCHistoryLoader::insert(CacheChange* change, char const* module) {
    GUID_t const& writer = change->writerGUID;
    SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
    char const* dropped = nullptr;
    if (SequenceNumber_t const* mark = findMark(m_uploadMarks, writer)) {
        if (sn <= *mark) {
            dropped = "уже передано в историю, отброшено";
        }
    }
    // Only after what went to the history: walk back over the rest.
    size_t const low = static_cast<size_t>(m_lastUploaded + 1);
    size_t position = m_assembly.size();
    for (size_t i = m_assembly.size(); dropped == nullptr && i-- > low;) {
        CacheChange const* c = m_assembly[i];
        if (!almost_eq(c->writerGUID, writer)) {
            continue;
        }
        if (c->sampleInfo.sequenceNumber == sn) {
            dropped = "повтор, отброшен";
        } else if (c->sampleInfo.sequenceNumber < sn) {
            position = i + 1;
            break;
        } else {
            position = i;  // the earliest later change of this writer seen so far
        }
    }
    if (dropped != nullptr) {
        logger().logMessage(module, vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_DSVC_ASSEMBLY,
                            m_logName.c_str(), static_cast<unsigned long long>(m_assembly.size()),
                            sn.low, dropped);
        return false;
    }
    m_assembly.insert(m_assembly.begin() + static_cast<long>(position), change);
    logger().logMessage(module, vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_DSVC_ASSEMBLY,
                        m_logName.c_str(), static_cast<unsigned long long>(m_assembly.size()),
                        sn.low, INSERTED);
    return true;
}

void DSVCHistoryLoader::uploadStep() {
    // Once every server has paused, each has sent what it holds of a writer, in the writer's
    // order: a gap between two of its samples is a number no server holds. Unless the live road
    // still owes it, nobody does (the writer gave it up, or wrote it before this reader came and
    // sends a transient reader only what it writes after), and it is passed over.
    bool const allPaused =
        std::all_of(m_proxies.begin(), m_proxies.end(), [](auto const& p) { return p->paused; });
    size_t const first = static_cast<size_t>(m_lastUploaded + 1);
    size_t i = first;
    for (; i < m_assembly.size(); ++i) {
        CacheChange const* c = m_assembly[i];
        SequenceNumber_t const sn = c->sampleInfo.sequenceNumber;
        SequenceNumber_t* mark = findMark(m_uploadMarks, c->writerGUID);
        if (mark == nullptr) {
            m_uploadMarks.emplace_back(c->writerGUID, sn);
        } else if (*mark + 1 == sn) {
            *mark = sn;
        } else if (allPaused && *mark < sn) {
            SequenceNumber_t last = sn;
            --last;
            if (m_sink.liveMayBring(c->writerGUID, *mark + 1, last)) {
                break;  // the live road brings it, in its place
            }
            if (serverMayBring(c->writerGUID, last)) {
                break;  // a server still follows the writer below the hole's end
            }
            logger().logMessage("ReaderImpl::uploadHistoricalData", vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_DSVC_ASSEMBLY, m_logName.c_str(),
                                static_cast<unsigned long long>(m_assembly.size()), sn.low,
                                HOLE_PASSED);
            *mark = sn;
        } else {
            break;  // a gap of this writer holds the run here
        }
    }
    if (i > first) {
        commit(i - 1);
    }
}

bool DSVCHistoryLoader::serverMayBring(GUID_t const& writer, SequenceNumber_t const& last) {
    // A server sends a writer's samples in its order and goes on after its pause with what it
    // stores later: one that has sent none above `last` may still send the hole. One that has
    // sent none of the writer at all held none of it when it paused.
    for (auto const& proxy : m_proxies) {
        DSVCWriterProgress const* w = findWriter(*proxy, writer);
        if (w != nullptr && !isNull(w->lastHistorical) && !(last < w->lastHistorical)) {
            return true;
        }
    }
    return false;
}

void DSVCHistoryLoader::commit(size_t last) {
    size_t const first = static_cast<size_t>(m_lastUploaded + 1);
    logger().logMessage(
        "ReaderImpl::uploadHistoricalData", vexalog::Logger::SEV_DEBUG_2,
        vexares::RTPS_MSG_DSVC_UPLOAD, m_logName.c_str(), static_cast<unsigned long long>(first),
        static_cast<unsigned long long>(last), static_cast<unsigned long long>(m_assembly.size()));
    m_lastUploaded = static_cast<int64_t>(last);
}

}  // namespace RTPS
