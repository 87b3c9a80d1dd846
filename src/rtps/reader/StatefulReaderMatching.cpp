// Matching: a proxy for each matched remote writer, made over a socket to its first unicast
// locator (where a writer that left and came back starts where its last proxy stopped), the
// ACKNACK of matching, and proxies taken out when a writer leaves or no longer matches; what
// the proxy of a deleted writer held is stored, and what it missed reported lost.
//
// The proxies list, m_left and every proxy are under the proxies mutex. The first ACKNACK is
// sent, pending samples purged, the participant asked whether a writer matches, and released
// changes stored only with it released.

#include "rtps/reader/StatefulReader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/BurstRoom.h"
#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"

namespace RTPS {

WriterProxy* StatefulReader::findProxy(GUID_t const& writer) {
    for (auto& p : m_proxies) {
        if (p->getGuid() == writer) {
            return p.get();
        }
    }
    return nullptr;
}

std::unique_ptr<WriterProxy> StatefulReader::makeProxy(GUID_t const& writer,
                                                       Locator_t const* unicast) {
    RTPSOutSocket* socket = nullptr;
    if (unicast != nullptr && m_composer != nullptr) {
        Locator_t locator = *unicast;
        try {
            socket = m_composer->getSocket(locator);
        } catch (DDSIException const&) {
            // The writer's locator came from discovery: without a socket the reader still
            // takes its data, it only cannot answer.
            socket = nullptr;
        }
    }
    uint64_t resume = 0;
    auto left = std::find_if(m_left.begin(), m_left.end(),
                             [&](auto const& entry) { return entry.first == writer; });
    if (left != m_left.end()) {
        resume = left->second;
        m_left.erase(left);
    }
    return std::make_unique<WriterProxy>(this, writer, socket, resume);
}

void StatefulReader::rememberLeft(WriterProxy& proxy) {
    // The built-in readers hand on records the participant forgot with the lease: those must
    // come again.
    if (!isUserReader()) {
        return;
    }
    if (m_left.size() >= kLeftKept) {
        m_left.erase(m_left.begin());
    }
    m_left.emplace_back(proxy.getGuid(), proxy.base());
}

void StatefulReader::letGo(WriterProxy& proxy, Released& released) {
    if (!isUserReader()) {
        return;
    }
    for (auto& change : proxy.writerGone()) {
        released.changes.push_back(std::move(change));
    }
    released.lost += proxy.takeLost();
}

void StatefulReader::settleReleased(Released& released) {
    // They were received: the application gets them, in the writer's order.
    for (auto& change : released.changes) {
        if (!m_running.load() || historyFullAfterSettling()) {
            ++released.lost;
        } else if (keep(change.get())) {
            change.release();
        }
    }
    released.changes.clear();
    reportLost(std::exchange(released.lost, 0));
}

bool StatefulReader::matched_writer_add(GUID_t const& writer, Locator_t const* unicast) {
    if (isUserReader()) {
        logger().logMessage("StatefulReader::matched_writer_add", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_MATCHING, m_logName.c_str());
    }
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || writer == GUID_UNKNOWN) {
        return false;
    }
    size_t count = 0;
    RTPSOutSocket* socket = nullptr;
    AckNAckData* acknack = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        if (findProxy(writer) != nullptr) {
            return false;
        }
        m_proxies.push_back(makeProxy(writer, unicast));
        count = m_proxies.size();
        WriterProxy& added = *m_proxies.back();
        socket = added.getSocket();
        if (socket != nullptr && m_composer != nullptr) {
            acknack = added.makePreemptiveAckNack(m_guid);
            scheduleMatchingRepeat(writer, 1);
        }
    }
    if (acknack != nullptr) {
        m_composer->sendAckNAck(socket, acknack, ANSWER_PRIORITY);
    }
    if (isUserReader()) {
        logger().logMessage("StatefulReader::matched_writer_add", vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_WRITER_MATCHED, m_logName.c_str(),
                            unicast != nullptr ? unsigned{unicast->port} : 0u,
                            static_cast<unsigned>(count));
    }
    return true;
}

bool StatefulReader::matchedWriterAdd(WriterProxyInfo const& writer) {
    std::vector<Locator_t> const& list = writer.unicastLocatorList;
    return matched_writer_add(writer.remoteWriterGuid, list.empty() ? nullptr : &list.front());
}

void StatefulReader::matched_writer_remove(GUID_t const& writer) {
    BusyScope busy(m_removalBusy);
    if (!m_running.load()) {
        return;
    }
    std::unique_ptr<WriterProxy> gone;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
            if ((*it)->getGuid() == writer) {
                gone = std::move(*it);
                m_proxies.erase(it);
                rememberLeft(*gone);
                vexa::giveBackBurstRoom(m_proxies);
                break;
            }
        }
    }
    if (gone) {
        gone.reset();
        purgePending(writer);
        reportAllDelivered();
    }
}

bool StatefulReader::matched_writer_lookup(GUID_t const& writer) {
    if (writer == GUID_UNKNOWN || !m_running.load()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    return findProxy(writer) != nullptr;
}

size_t StatefulReader::matchedWriterCount() {
    std::lock_guard<std::mutex> lock(m_proxiesMutex);
    return m_proxies.size();
}

void StatefulReader::checkMatchedWriters(std::vector<WriterProxyInfo*> writers) {
    BusyScope busy(m_removalBusy);
    if (!m_running.load()) {
        return;
    }
    std::vector<std::unique_ptr<WriterProxy>> gone;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        std::vector<bool> marked(m_proxies.size(), false);
        for (WriterProxyInfo const* w : writers) {
            if (w == nullptr || w->remoteWriterGuid == GUID_UNKNOWN) {
                continue;
            }
            auto it = std::find_if(m_proxies.begin(), m_proxies.end(), [&](auto const& p) {
                return p->getGuid() == w->remoteWriterGuid;
            });
            if (it != m_proxies.end()) {
                marked[static_cast<size_t>(it - m_proxies.begin())] = true;
                continue;
            }
            m_proxies.push_back(makeProxy(w->remoteWriterGuid, w->unicastLocatorList.empty()
                                                                   ? nullptr
                                                                   : &w->unicastLocatorList[0]));
            marked.push_back(true);
        }
        for (size_t i = m_proxies.size(); i-- > 0;) {
            if (!marked[i]) {
                rememberLeft(*m_proxies[i]);
                gone.push_back(std::move(m_proxies[i]));
                m_proxies.erase(m_proxies.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        vexa::giveBackBurstRoom(m_proxies);
    }
    if (gone.empty()) {
        return;
    }
    for (auto& p : gone) {
        GUID_t const writer = p->getGuid();
        p.reset();
        purgePending(writer);
    }
    reportAllDelivered();
}

void StatefulReader::checkMatchedWriter(DiscoveredWriterData const* data) {
    if (data == nullptr) {
        return;
    }
    GUID_t const& writer = data->writerProxy.remoteWriterGuid;
    bool const known = matched_writer_lookup(writer);
    // A stopped reader has no description to match: it takes nothing and holds no lock.
    vexa::dds::SubscriptionBuiltinTopicData* own = takeDCPSConfig();
    if (own == nullptr) {
        return;
    }
    vexa::dds::SubscriptionBuiltinTopicData const description = *own;
    freeDCPSConfig();
    bool const matches = m_participant->endpointsMatch(data->publicationData, description);
    if (!matches && known) {
        matched_writer_remove(writer);
    } else if (matches && !known) {
        matched_writer_add(writer, data->writerProxy.unicastLocatorList.empty()
                                       ? nullptr
                                       : &data->writerProxy.unicastLocatorList[0]);
    }
}

void StatefulReader::removeMatchedWriters(GUID_t remote) {
    BusyScope busy(m_removalBusy);
    if (!m_running.load()) {
        return;
    }
    bool const participant = remote.entityId == _ENTITYID_PARTICIPANT;
    std::vector<std::unique_ptr<WriterProxy>> gone;
    Released released;
    {
        std::lock_guard<std::mutex> lock(m_proxiesMutex);
        for (size_t i = m_proxies.size(); i-- > 0;) {
            GUID_t const& g = m_proxies[i]->getGuid();
            if (prefixEq(g.guidPrefix, remote.guidPrefix) &&
                (participant || g.entityId == remote.entityId)) {
                // A participant may come back after its lease lapsed, its writers with it; a
                // writer removed on its own was deleted, and its id is never used again.
                if (participant) {
                    rememberLeft(*m_proxies[i]);
                } else {
                    letGo(*m_proxies[i], released);
                }
                gone.push_back(std::move(m_proxies[i]));
                m_proxies.erase(m_proxies.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        vexa::giveBackBurstRoom(m_proxies);
    }
    gone.clear();
    purgePending(remote);
    settleReleased(released);
    reportAllDelivered();
}

}  // namespace RTPS
