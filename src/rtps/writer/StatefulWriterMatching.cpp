// Matching: a proxy for each matched remote reader, made over a socket to its first unicast
// locator, loaded with the history when the reader is to get it, taken out when the reader
// goes; and the group address a writer takes when it multicasts.
//
// The proxies list is under the matched-readers mutex; a removed proxy gives back its loans
// under it, before anyone removes a change. The participant is asked about a reader
// (getReaderConfig) and told of a re-announce (modifyWriter) only with the mutex released.

#include "rtps/writer/StatefulWriter.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/BurstRoom.h"
#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/discovery/EndpointsMatch.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/RTPSOutSocket.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/writer/StatefulWriterTrace.h"

namespace RTPS {

using writertrace::guidWireWords;
using writertrace::portOf;

namespace {

constexpr char kModuleAdd2[] = "StatefulWriter::matched_reader_add";

}  // namespace

ReaderProxy* StatefulWriter::findProxy(GUID_t const& reader) {
    for (auto& p : m_matched) {
        if (p->getReaderGUID() == reader) {
            return p.get();
        }
    }
    return nullptr;
}

bool StatefulWriter::readerIsReliable(GUID_t const& reader) {
    if (isBuiltin()) {
        return true;
    }
    vexa::dds::SubscriptionBuiltinTopicData remote;
    // A reader we know nothing of yet is waited for: losing data is worse than waiting.
    return !m_participant->getReaderConfig(reader, remote) ||
           remote.reliability.kind == vexa::dds::RELIABLE_RELIABILITY_QOS;
}

std::unique_ptr<ReaderProxy> StatefulWriter::makeProxy(GUID_t const& reader,
                                                       Locator_t const* unicast, bool flag,
                                                       bool reliable) {
    if (unicast == nullptr) {
        return nullptr;
    }
    Locator_t locator = *unicast;
    RTPSOutSocket* socket = nullptr;
    try {
        socket = m_composer->getSocket(locator);
    } catch (GENERAL_DDSI_ERROR const&) {
        socket = nullptr;
    }
    if (socket == nullptr) {
        return nullptr;  // no sender for that reader: nothing could reach it
    }
    return std::unique_ptr<ReaderProxy>(new ReaderProxy(this, reader, socket, flag, reliable));
}

bool StatefulWriter::wantsHistory(GUID_t const& reader) {
    if (isBuiltin()) {
        return true;
    }
    vexa::dds::SubscriptionBuiltinTopicData remote;
    if (!m_participant->getReaderConfig(reader, remote)) {
        return false;
    }
    if (remote.durability.kind == vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS &&
        getDurabilityKind() > vexa::dds::VOLATILE_DURABILITY_QOS) {
        return true;
    }
    vexa::dds::OctetSeq const& ud = remote.user_data.value;
    return ud.size() == 2 && ud[0] == 'D' && ud[1] == 'S';
}

bool StatefulWriter::appendProxy(std::unique_ptr<ReaderProxy> proxy, bool loadHistory) {
    Lock lock(*this);
    if (!m_active || findProxy(proxy->getReaderGUID()) != nullptr) {
        return false;
    }
    if (loadHistory) {
        // Under the matched-readers mutex: no change can leave the history until the new
        // proxy is listed and holds its loans.
        std::vector<CacheChange*> all;
        m_history.upload(all);
        const bool push = pushesTo(*proxy);
        // Numbers the history gave up before this reader came are GAPs to it, never waited for.
        proxy->coverFrom(SequenceNumber_t{0, 1});
        for (CacheChange* c : all) {
            if (proxy->addChange(&m_history, c, push ? UNSENT : UNACKNOWLEDGED,
                                 !c->removalRequested) != nullptr) {
                if (proxy->isReliable()) {
                    m_allDelivered = false;
                }
                if (push) {
                    m_unsentPending = true;
                }
            }
        }
    }
    if (!resumeLeft(*proxy, loadHistory) && !loadHistory) {
        // Owed only what is written from now on, and told so: a HEARTBEAT to the group names
        // older numbers while another reader lacks them. Their GAP goes with its first change,
        // or when it asks for them: without it the reader would wait for them for good, or
        // count them lost once a HEARTBEAT of its own began past them.
        proxy->coverFrom(SequenceNumber_t{0, 1});
        proxy->owedOnlyFrom(m_history.getNextSequenceNumber());
        // It may have asked before this writer knew it, and that ACKNACK was dropped here:
        // with nothing unacknowledged no HEARTBEAT makes it ask again, so the GAP goes now.
        const SequenceNumber_t unowned = proxy->unownedEnd();
        if (proxy->isReliable() && unowned != SEQUENCENUMBER_NULL) {
            sendGap(proxy.get(), SequenceNumber_t{0, 1}, unowned, true);
        }
    }
    bool reannounce = false;
    RTPSRouter* router = m_participant->getRouter();
    if (m_matched.size() == 1 && m_multicastingMode == Config::MULTICASTING_PER_WRITER &&
        !hasMulticastLocators() && isUserWriter() && router != nullptr) {
        if (std::optional<std::string> address = router->getGroupAddress()) {
            Locator_t group{LOCATOR_KIND_UDPv4, m_userMulticastPort, {}};
            strToLoc(&group, address->c_str());
            addMulticastLocator(group);
            logger().logMessage(kModuleAdd2, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_WRITER_GROUP, m_logName.c_str(),
                                unsigned{group.address[12]}, unsigned{group.address[13]},
                                unsigned{group.address[14]}, unsigned{group.address[15]});
            reannounce = true;
        }
    }
    m_absent.forgetUnreached(proxy->getReaderGUID());
    // A reader that has just matched may not know this writer yet and drops what it is sent:
    // it hears HEARTBEATs from the first pace on, however far unanswered ones of others grew
    // theirs.
    proxy->setHeartbeatPace(kFirstHeartbeatPaceMks);
    if (proxy->isReliable()) {
        m_heartbeatPace = kFirstHeartbeatPaceMks;
    }
    m_matched.push_back(std::move(proxy));
    return reannounce;
}

void StatefulWriter::reannounce() {
    RTPS_AdditionalTopicData extra;
    extra.timestamp = getTimestamp();
    extra.transportPriority = m_transportPriority;
    m_participant->modifyWriter(this, extra, false);
}

void StatefulWriter::matched_reader_add(ReaderProxy* proxy) {
    std::unique_ptr<ReaderProxy> owned(proxy);
    if (!m_active) {
        return;
    }
    if (isUserWriter()) {
        logger().logMessage(kModuleAdd2, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_READER_MATCHING, m_logName.c_str());
    }
    if (!owned) {
        return;
    }
    BusyScope busy(m_removalBusy);
    const unsigned port = portOf(owned->getUnicastSocket());
    const bool load = wantsHistory(owned->getReaderGUID());
    const bool reannounceNow = appendProxy(std::move(owned), load);
    logger().logMessage(kModuleAdd2, vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_READER_MATCHED,
                        m_logName.c_str(), port, static_cast<unsigned>(matchedReaderCount()));
    if (m_taskId != 0) {
        m_scheduler->wakeTask(m_taskId);
    }
    if (reannounceNow) {
        reannounce();
    }
}

void StatefulWriter::matched_reader_remove(GUID_t const& reader) {
    if (!m_active) {
        return;
    }
    std::unique_ptr<ReaderProxy> gone;
    {
        Lock lock(*this);
        auto it = std::find_if(
            m_matched.begin(), m_matched.end(),
            [&](std::unique_ptr<ReaderProxy> const& p) { return p->getReaderGUID() == reader; });
        if (it == m_matched.end()) {
            if (!m_absent.forgetUnreached(reader)) {
                return;
            }
        } else {
            gone = std::move(*it);
            m_matched.erase(it);
            rememberLeft(*gone);
            vexa::giveBackBurstRoom(m_matched);
            gone.reset();  // its loans go back under the mutex, before anyone removes a change
        }
    }
    releaseDelivered(0);  // what only that reader still owed
    notifyAcknowledged();
    reportAllDelivered();
}

bool StatefulWriter::matched_reader_lookup(GUID_t const& reader) {
    if (!m_active) {
        return false;
    }
    Lock lock(*this);
    return findProxy(reader) != nullptr;
}

size_t StatefulWriter::matchedReaderCount() {
    Lock lock(*this);
    return m_matched.size();
}

void StatefulWriter::checkMatchedReaders(std::vector<ReaderProxyInfo*> infos) {
    BusyScope busy(m_removalBusy);
    if (!m_active) {
        return;
    }
    std::vector<ReaderProxyInfo*> fresh;
    size_t dropped = 0;
    {
        Lock lock(*this);
        for (ReaderProxyInfo* info : infos) {
            if (info == nullptr) {
                continue;
            }
            bool found = false;
            for (auto& p : m_matched) {
                if (p->getReaderGUID() == info->remoteReaderGuid) {
                    p->seen = true;
                    found = true;
                }
            }
            if (!found) {
                fresh.push_back(info);
            }
        }
        const size_t before = m_matched.size();
        m_matched.erase(std::remove_if(m_matched.begin(), m_matched.end(),
                                       [this](std::unique_ptr<ReaderProxy> const& p) {
                                           if (!p->seen) {
                                               rememberLeft(*p);
                                           }
                                           return !p->seen;
                                       }),
                        m_matched.end());
        dropped = before - m_matched.size();
        vexa::giveBackBurstRoom(m_matched);
        for (auto& p : m_matched) {
            p->seen = false;
        }
        // Readers no longer listed are owed nothing.
        dropped += m_absent.keepUnreached([&](GUID_t const& reader) {
            return std::any_of(infos.begin(), infos.end(), [&](auto* info) {
                return info != nullptr && info->remoteReaderGuid == reader;
            });
        });
    }
    if (dropped != 0) {
        releaseDelivered(0);
        notifyAcknowledged();
        reportAllDelivered();
    }
    // New readers are made and loaded outside the mutex's first hold: the participant is
    // asked about each, and the re-announce waits until the mutex is free.
    bool reannounceNow = false;
    bool added = false;
    for (ReaderProxyInfo* info : fresh) {
        Locator_t const* unicast =
            info->unicastLocatorList.empty() ? nullptr : &info->unicastLocatorList.front();
        std::unique_ptr<ReaderProxy> proxy =
            makeProxy(info->remoteReaderGuid, unicast, info->expectsInlineQos,
                      readerIsReliable(info->remoteReaderGuid));
        if (!proxy) {
            noteUnreached(info->remoteReaderGuid, readerIsReliable(info->remoteReaderGuid));
            continue;
        }
        const bool load = wantsHistory(info->remoteReaderGuid);
        reannounceNow = appendProxy(std::move(proxy), load) || reannounceNow;
        added = true;
    }
    if (added && m_taskId != 0) {
        m_scheduler->wakeTask(m_taskId);
    }
    if (reannounceNow) {
        reannounce();
    }
}

void StatefulWriter::checkMatchedReader(DiscoveredReaderData const* data) {
    BusyScope busy(m_removalBusy);
    if (data == nullptr) {
        return;
    }
    GUID_t const& reader = data->readerProxy.remoteReaderGuid;
    vexa::dds::PublicationBuiltinTopicData const* config = takeDCPSConfig();
    if (config == nullptr) {
        return;  // stopped
    }
    const bool match = endpointsMatch(config, &data->subscriptionData);
    freeDCPSConfig();
    const bool known = matched_reader_lookup(reader);
    if (!match) {
        matched_reader_remove(reader);  // also a reader no proxy could be made for
    } else if (!known) {
        std::vector<Locator_t> const& list = data->readerProxy.unicastLocatorList;
        const bool reliable = isBuiltin() || data->subscriptionData.reliability.kind ==
                                                 vexa::dds::RELIABLE_RELIABILITY_QOS;
        std::unique_ptr<ReaderProxy> proxy =
            makeProxy(reader, list.empty() ? nullptr : &list.front(),
                      data->readerProxy.expectsInlineQos, reliable);
        if (proxy) {
            matched_reader_add(proxy.release());
        } else {
            noteUnreached(reader, reliable);
        }
    }
}

void StatefulWriter::removeMatchedReaders(GUID_t reader) {
    BusyScope busy(m_removalBusy);
    if (!m_active) {
        return;
    }
    const bool wholeParticipant = reader.entityId == _ENTITYID_PARTICIPANT;
    size_t removed = 0;
    {
        Lock lock(*this);
        const size_t before = m_matched.size();
        m_matched.erase(std::remove_if(m_matched.begin(), m_matched.end(),
                                       [&](std::unique_ptr<ReaderProxy> const& p) {
                                           GUID_t const& g = p->getReaderGUID();
                                           bool const gone =
                                               prefixEq(g.guidPrefix, reader.guidPrefix) &&
                                               (wholeParticipant || g.entityId == reader.entityId);
                                           if (gone) {
                                               rememberLeft(*p);
                                           }
                                           return gone;
                                       }),
                        m_matched.end());
        removed = before - m_matched.size();
        vexa::giveBackBurstRoom(m_matched);
        removed += m_absent.forgetUnreached(reader) ? 1 : 0;
    }
    if (removed != 0) {
        releaseDelivered(0);
        notifyAcknowledged();
        reportAllDelivered();
    }
}

bool StatefulWriter::matchedReaderAdd(ReaderProxyInfo const& reader) {
    std::vector<Locator_t> const& list = reader.unicastLocatorList;
    std::unique_ptr<ReaderProxy> proxy =
        makeProxy(reader.remoteReaderGuid, list.empty() ? nullptr : &list.front(),
                  reader.expectsInlineQos, readerIsReliable(reader.remoteReaderGuid));
    if (!proxy) {
        return false;
    }
    matched_reader_add(proxy.release());
    return matched_reader_lookup(reader.remoteReaderGuid);
}

void StatefulWriter::matchedAddMulticastLocator(GUID_t const& reader, Locator_t& locator) {
    Lock lock(*this);
    ReaderProxy* p = findProxy(reader);
    if (p == nullptr) {
        return;
    }
    if (!p->isReliable() && p->hasSentData()) {
        // Datagrams to the group are read by another thread of the reader than those on its
        // unicast socket, and may be filed before earlier ones still queued there; a
        // best-effort reader drops what comes after a later change, and nobody repairs it.
        // It stays on the road its data took.
        return;
    }
    RTPSOutSocket* socket = nullptr;
    try {
        socket = m_composer->getSocket(locator);
    } catch (GENERAL_DDSI_ERROR const&) {
        socket = nullptr;
    }
    p->setMulticastSocket(socket);
    unsigned g[4];
    guidWireWords(reader, g);
    char address[16];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", unsigned{locator.address[12]},
                  unsigned{locator.address[13]}, unsigned{locator.address[14]},
                  unsigned{locator.address[15]});
    logger().logMessage("StatefulWriter::matchedAddMulticastLocator", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_READER_MULTICAST, m_logName.c_str(), g[0], g[1], g[2],
                        g[3], address);
}

}  // namespace RTPS
