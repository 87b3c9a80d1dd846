/*
 * Turns each received liveliness message into a change notice and a liveliness assertion for the
 * DCPS core. addChange decodes the message, puts it in the history in place of the earlier one
 * under the store mutex, and calls the core after releasing it. A loan taken under the mutex
 * covers that gap and ends here unless the core queued the change.
 */
#include "rtps/discovery/BuiltinParticipantMessageReader.h"

#include <cstring>
#include <utility>

#include "common/log/Logger.h"
#include "common/os/OsTime.h"
#include "common/res/RtpsMessages.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageData.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/CommunicationObject.h"

namespace RTPS {

BuiltinParticipantMessageReader::BuiltinParticipantMessageReader(
    CommunicationObject* communicationObject, Reader* asReader, std::string logName,
    HistoryCache* history)
    : m_communicationObject(communicationObject),
      m_asReader(asReader),
      m_logName(std::move(logName)),
      m_history(history != nullptr ? *history : m_ownHistory) {
    registerDiscoveryRecordOps();
}

CacheChange* BuiltinParticipantMessageReader::addChange(CacheChange* change) {
    // Decoding comes before the data check, as a packed change has its record only afterwards. A
    // refusal leaves the history and the message in it untouched.
    if (change == nullptr || !decodeIfPacked(change) || change->sampleInfo.data == nullptr) {
        return nullptr;
    }
    ParticipantMessageData const& message =
        *static_cast<ParticipantMessageData const*>(change->sampleInfo.data);
    // The prefix and flag are copied out first, so the later assertion does not depend on the
    // record. memcpy also spares the prefix any alignment requirement.
    unsigned int prefix[3];
    std::memcpy(prefix, message.guidPrefix, sizeof prefix);
    // Only byte 3 of the kind counts: 2 there gives 1, while 1 or another value gives 0.
    unsigned int const manual = message.kind[3] == 2 ? 1u : 0u;
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        if (CacheChange* earliest = m_history.getEarliestChange()) {
            m_history.remove_change(earliest);
        }
        m_history.add_change(change);
        // Held until the DCPS core has been told of it, and while it has it queued.
        m_history.get_change(change);
        m_history.removeGarbage(0);
    }
    bool queued = false;
    if (m_communicationObject != nullptr) {
        queued = m_communicationObject->changeAvailable(m_asReader, nullptr, &change->sampleInfo);
        m_communicationObject->assertLiveliness(m_asReader, nullptr, prefix, manual);
    }
    vexalog::Logger::getLogger().logMessage(
        "BuiltinParticipantMessageReader::addChange", vexalog::Logger::SEV_DEBUG_2,
        vexares::RTPS_MSG_READER_CHANGE_STORED, m_logName.c_str(), 0xFFFFFFFFu, 0u, 0u, 0u,
        unsigned(vexa::OsGetTimeCountMks() & 0xFFFFFFFFu));
    // A queued change keeps its loan until the core has read it (its deleteChange): the next
    // message may take it out of the history first.
    if (!queued) {
        m_history.free_change(change);
    }
    return change;
}

size_t BuiltinParticipantMessageReader::size() {
    std::lock_guard<std::mutex> lock(m_storeMutex);
    return m_history.size();
}

}  // namespace RTPS
