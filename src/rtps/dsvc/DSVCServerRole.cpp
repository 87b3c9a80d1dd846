/*
 * Carries stored history from the durability service to remote readers, one record per reader.
 * INIT creates the record, and whichever of init() and discoveredForDSVC() first finds the reader
 * known asks the service for its history. The answer comes in through historicalData(), which only
 * queues samples or notes that there are none; sendPending() later takes the queue and writes it
 * to the socket. stopped() removes the record when its connection ends. m_mutex guards the
 * records, and the slow steps run outside it, so code that regains the lock has to check again
 * that a record is still listed.
 */
#include "rtps/dsvc/DSVCServerRole.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/dsvc/DSVCMessage.h"
#include "rtps/dsvc/DSVCSocket.h"
#include "rtps/dsvc/HistoricalSampleInfo.h"
#include "rtps/participant/CommunicationObject.h"
#include "rtps/participant/Participant.h"
#include "vexa/dds/BuiltinTopicData.h"

namespace RTPS {

namespace {

// A GUID in the form the logger and the durability service take: three prefix words and the entity
// id as a number.
struct GuidFields {
    unsigned int prefix[3];
    unsigned int entityId;
};

// The prefix bytes are copied as they lie in memory, and guidOf() copies them back the same way,
// so a GUID survives the round trip whatever the host byte order.
GuidFields words(GUID_t const& g) {
    GuidFields w;
    std::memcpy(w.prefix, g.guidPrefix, sizeof w.prefix);
    w.entityId = entityIdToU32(g.entityId);
    return w;
}

// The prefix must point to at least GUID_PREFIX_SIZE readable bytes; null is not checked here.
GUID_t guidOf(unsigned int const* prefix, unsigned int entityId) {
    GUID_t g{};
    std::memcpy(g.guidPrefix, prefix, GUID_PREFIX_SIZE);
    g.entityId = u32ToEntityId(entityId);
    return g;
}

}  // namespace

// Neither pointer is owned. Without a participant init() leaves the lookup to discovery, and
// without a communication object the calls to the service are skipped.
DSVCServerRole::DSVCServerRole(Participant* participant, CommunicationObject* communicationObject,
                               int sendTimeoutMs)
    : m_participant(participant),
      m_communicationObject(communicationObject),
      m_sendTimeoutMs(sendTimeoutMs) {}

bool DSVCServerRole::dataRecipient(std::shared_ptr<DSVCSocket> const& socket, uint64_t tag,
                                   void const* body) {
    if (!socket) {
        return false;
    }
    if (tag == DSVC_TAG_INIT && body != nullptr) {
        init(socket, body);
    } else if (tag == DSVC_TAG_STOP) {
        // Matched by descriptor rather than by reader, so the STOP of a refused duplicate
        // connection finds no record and leaves the first connection alone.
        stopped(socket->fd());
    }
    return false;
}

void DSVCServerRole::init(std::shared_ptr<DSVCSocket> const& socket, void const* body) {
    GUID_t reader{};
    if (!parseDsvcInit(static_cast<uint8_t const*>(body), DSVC_INIT_BODY_SIZE, reader)) {
        return;
    }
    GuidFields const w = words(reader);
    logger().logMessage("ParticipantImpl::dsvcDataRecipient", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_DSVC_INIT, w.prefix[0], w.prefix[1], w.prefix[2],
                        w.entityId);
    auto record = std::make_shared<DSVCClientSocket>();
    record->socket = socket;
    record->reader = reader;
    bool duplicate = false;
    {
        // The search and the insertion share one lock, so of two connections sending the same
        // reader's INIT at once only one gets a record. It is listed before discovery is asked, so
        // a reader discovered in the meantime finds it.
        std::lock_guard<std::mutex> lock(m_mutex);
        duplicate = std::any_of(m_records.begin(), m_records.end(),
                                [&](Record const& r) { return r->reader == reader; });
        if (!duplicate) {
            m_records.push_back(record);
        }
    }
    if (duplicate) {
        // The first connection keeps its record and its socket; this one is told to go.
        logger().logMessage("ParticipantImpl::dsvcDataRecipient", vexalog::Logger::SEV_WARNING,
                            vexares::RTPS_MSG_DSVC_DUPLICATE_INIT, w.prefix[0], w.prefix[1],
                            w.prefix[2], w.entityId);
        // STOP goes out before the shutdown, after which nothing could be sent. The result is
        // ignored because the connection ends either way.
        std::vector<uint8_t> const stop = buildDsvcEmpty(DSVC_TAG_STOP);
        socket->sendAll(stop.data(), stop.size(), m_sendTimeoutMs);
        socket->shutdown();
        return;
    }
    vexa::dds::SubscriptionBuiltinTopicData subscription{};
    if (m_participant == nullptr || !m_participant->getReaderConfig(reader, subscription)) {
        return;  // discoveredForDSVC asks once discovery delivers the reader
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Gone meanwhile (STOP), or discovery was quicker: nothing to ask here.
        if (std::find(m_records.begin(), m_records.end(), record) == m_records.end() ||
            record->readerKnown) {
            return;
        }
        // Setting the flag under the lock claims the request. If discoveredForDSVC() ran between
        // the insertion and this point, it has set the flag and asked already, and init() returns
        // above.
        record->readerKnown = true;
    }
    askForHistory(reader, subscription, "ParticipantImpl::dsvcDataRecipient");
}

// Callers must have set readerKnown first, which keeps the request to one per record, and must not
// hold m_mutex: a service that answers from inside the call enters historicalData(), which locks
// it.
void DSVCServerRole::askForHistory(GUID_t const& reader,
                                   vexa::dds::SubscriptionBuiltinTopicData const& data,
                                   char const* module) {
    GuidFields const w = words(reader);
    logger().logMessage(module, vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_DSVC_HISTORY_ASKED,
                        w.prefix[0], w.prefix[1], w.prefix[2], w.entityId);
    if (m_communicationObject != nullptr) {
        m_communicationObject->getHistoricalData(w.prefix, w.entityId, &data);
    }
}

void DSVCServerRole::stopped(int fd) {
    Record gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_records.begin(), m_records.end(),
                               [fd](Record const& r) { return r->socket->fd() == fd; });
        if (it == m_records.end()) {
            return;
        }
        // This reference keeps the record alive after the erase, so its reader can still be named
        // to the service outside the lock.
        gone = *it;
        m_records.erase(it);
        // Drops samples not yet taken by the sender. A batch that sendPending() has already moved
        // out is not affected.
        gone->queue.clear();
    }
    GuidFields const w = words(gone->reader);
    if (m_communicationObject != nullptr) {
        m_communicationObject->stopHistoricalData(w.prefix, w.entityId);
    }
}

void DSVCServerRole::discoveredForDSVC(GUID_t const& reader,
                                       vexa::dds::SubscriptionBuiltinTopicData const& data) {
    Record found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Record const& r : m_records) {
            // Records whose history was already asked for are passed over, so repeated discovery
            // of a reader does not ask twice.
            if (!r->readerKnown && almost_eq(r->reader, reader)) {
                r->readerKnown = true;
                found = r;
                break;
            }
        }
    }
    if (found) {
        // Uses the GUID the client sent in INIT, not the discovered one, since the two may differ
        // in entity kind.
        askForHistory(found->reader, data, "ParticipantImpl::discoveredForDSVC");
    }
}

// The returned reference stays valid after the record leaves the list, but its queue and flags are
// still guarded by m_mutex.
std::shared_ptr<DSVCClientSocket> DSVCServerRole::dsvcFindClient(unsigned int const* guidPrefix,
                                                                 unsigned int entityId) {
    GUID_t const reader = guidOf(guidPrefix, entityId);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Record const& r : m_records) {
        if (almost_eq(r->reader, reader)) {
            return r;
        }
    }
    return nullptr;
}

size_t DSVCServerRole::recordCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

bool DSVCServerRole::historicalData(
    unsigned int const* guidPrefix, unsigned int entityId,
    std::vector<std::shared_ptr<HistoricalSampleInfo>> const& samples) {
    if (guidPrefix == nullptr) {
        return false;
    }
    GUID_t const reader = guidOf(guidPrefix, entityId);
    // Kept only for the log line and the null test. It is not dereferenced after the lock is
    // released, when a STOP may already have removed the record.
    void const* record = nullptr;
    {
        // Found and changed in one go: a STOP cannot take the record away in between.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Record const& r : m_records) {
            if (almost_eq(r->reader, reader)) {
                record = r.get();
                // An empty vector marks the end without discarding what is queued: three samples
                // followed by an empty answer before the next pass go out as three SMPL, PAUS and
                // STOP.
                if (samples.empty()) {
                    r->noHistory = true;
                } else if (!r->broken) {
                    // Skipped for a broken record, whose samples could no longer be delivered; the
                    // call still returns true because the record exists.
                    r->queue.insert(r->queue.end(), samples.begin(), samples.end());
                    r->historyQueued = true;
                }
                break;
            }
        }
    }
    logger().logMessage("ParticipantImpl::historicalData", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_DSVC_HISTORY_GIVEN, guidPrefix[0], guidPrefix[1],
                        guidPrefix[2], entityId, static_cast<unsigned>(samples.size()),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record)));
    return record != nullptr;
}

// Called without m_mutex, since sendAll() may wait up to the send time-out and the failure path
// takes the lock itself.
bool DSVCServerRole::send(Record const& record, std::vector<uint8_t> const& message) {
    char const* why = nullptr;
    if (record->socket->sendAll(message.data(), message.size(), m_sendTimeoutMs, &why)) {
        return true;
    }
    logger().logMessage("ParticipantImpl::dsvcSenderWorker", vexalog::Logger::SEV_WARNING,
                        vexares::RTPS_MSG_DSVC_SEND_FAILED, static_cast<unsigned>(message.size()),
                        record->socket->fd(), why);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps later passes from writing to this connection and historicalData() from queueing more.
    // The record stays listed until stopped() removes it.
    record->broken = true;
    record->queue.clear();
    return false;
}

void DSVCServerRole::sendPending(std::atomic<bool> const& running) {
    std::vector<Record> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A snapshot lets the pass send without the lock while connections come and go; records
        // added meanwhile wait for the next pass.
        records = m_records;
    }
    for (Record const& record : records) {
        if (!running.load()) {
            return;
        }
        std::deque<std::shared_ptr<HistoricalSampleInfo>> batch;
        bool pause = false;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The record may have been removed since the snapshot was taken, perhaps while an
            // earlier client was being served.
            auto it = std::find(m_records.begin(), m_records.end(), record);
            if (it == m_records.end() || record->broken) {
                continue;
            }
            // The swap empties the queue at once, so samples arriving during the send collect for
            // the next pass.
            batch.swap(record->queue);
            // The flag is not cleared here, so once a record has had samples, a later pass with an
            // empty batch sends PAUS again.
            pause = record->historyQueued;
            stop = record->noHistory;
            if (stop) {
                // Removed together with taking the last batch, so no sample can be queued behind
                // the STOP. When the connection closes later, stopped() finds no record and does
                // not call the service.
                m_records.erase(it);
            }
        }
        bool ok = true;
        for (auto const& sample : batch) {
            if (!running.load()) {
                // The batch has already left the queue, so whatever was not sent is dropped here.
                return;
            }
            logger().logMessage("ParticipantImpl::dsvcSenderWorker", vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_DSVC_SAMPLE_SENT, sample->sequenceNumber.low,
                                sample->writerGuidPrefix[0], sample->writerGuidPrefix[1],
                                sample->writerGuidPrefix[2], sample->writerEntityId);
            // A sample of 100 bytes becomes a message of 176: 12 for length and tag, 64 for the
            // sample head, then the data.
            std::vector<uint8_t> const message = buildDsvcSample(*sample);
            if (message.empty()) {
                // Larger than any client accepts, or without data: the others still go.
                logger().logMessage(
                    "ParticipantImpl::dsvcSenderWorker", vexalog::Logger::SEV_WARNING,
                    vexares::RTPS_MSG_DSVC_SEND_FAILED, static_cast<unsigned>(sample->dataLength),
                    record->socket->fd(), "сэмпл слишком велик или без данных");
                continue;
            }
            if (!send(record, message)) {
                ok = false;
                break;
            }
        }
        // PAUS follows the samples and precedes STOP. After a failed send neither is tried,
        // because the stream may have been cut in the middle of a message.
        if (ok && pause) {
            ok = send(record, buildDsvcEmpty(DSVC_TAG_PAUS));
        }
        if (ok && stop) {
            send(record, buildDsvcEmpty(DSVC_TAG_STOP));
        }
    }
}

}  // namespace RTPS
