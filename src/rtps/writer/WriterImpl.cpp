/*
 * Turns user samples and discovery records into numbered changes in the history and withdraws them
 * again by handle. A sample passes the size check, gets its bytes into the change or into a pool
 * block, and enters the history, whose number for it becomes the returned handle. Blocks go from
 * the pool to the staged slot or straight to a change, and come back through the releaser the
 * constructor gives the history. The active flag, cleared by stop, gates the description calls but
 * not addChange here.
 */
#include "rtps/writer/WriterImpl.h"

#include <cstdio>
#include <cstring>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/discovery/OwnerTopicType.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/CheckedParticipant.h"
#include "rtps/participant/Config.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/ChangeHandle.h"

namespace RTPS {

namespace {

// Runs while m_dcpsConfig is initialized. That member is declared before the liveliness,
// reliability and durability copies, so a null record throws before they read through the pointer;
// moving the declarations would break this.
vexa::dds::PublicationBuiltinTopicData const& checkedPublicationData(
    vexa::dds::PublicationBuiltinTopicData const* data) {
    if (data == nullptr) {
        throw BAD_PARAMETERS("Неверные данные топика");
    }
    return *data;
}

bool isUserKind(uint8_t kind) {
    return kind == 0x02 || kind == 0x03;
}

}  // namespace

WriterImpl::WriterImpl(Participant* participant, EndpointConfig const* config,
                       vexa::dds::PublicationBuiltinTopicData const* data,
                       int32_t transportPriority)
    : LocalWriter(checkedParticipant(participant), config),
      m_transportPriority(transportPriority),
      m_pool(participant->getUserInputBufferPool()),
      m_dcpsConfig(checkedPublicationData(data)),
      m_liveliness(data->liveliness),
      m_reliability(data->reliability),
      m_durabilityKind(data->durability.kind) {
    m_name = data->topic_name;
    if (isUserWriter()) {
        if (m_pool == nullptr) {
            throw GENERAL_DDSI_ERROR("Нет пула пользовательских буферов участника");
        }
        // The releaser captures the pool pointer, not the writer: the history belongs to the base
        // class and outlives m_pool, yet may still free changes then.
        UserInputBufferPool* pool = m_pool;
        m_history.setUserBufferReleaser([pool](UserInputBuffer* b) { pool->returnBuffer(b); });
        m_history.keepStreamSwing(getHistoryReserve());
    }
}

// A staged block belongs to no change, so the history's releaser would never return it.
WriterImpl::~WriterImpl() {
    if (m_staged != nullptr) {
        m_pool->returnBuffer(m_staged);
    }
}

bool WriterImpl::isBuiltin() const {
    // Both top bits must be set: 0xC2 gives 0xC0, 0x02 gives 0. This is not the opposite of
    // isUserWriter: a kind such as 0x42 is neither, and addChange then stores no payload.
    return (m_guid.entityId.entityKind & 0xC0) == 0xC0;
}

bool WriterImpl::isUserWriter() const {
    return isUserKind(m_guid.entityId.entityKind);
}

void WriterImpl::stop() {
    m_active = false;
}

int64_t WriterImpl::addChange(SampleInfo* sample) {
    CacheChange* change = nullptr;
    return addChange(sample, &change);
}

void WriterImpl::refuseOversized(SampleInfo const* sample) const {
    // A null sample passes here because addChange rejects it itself. A length equal to the cap is
    // accepted.
    if (sample == nullptr || !isUserWriter()) {
        return;
    }
    const uint32_t cap = maxSampleSize();
    if (sample->length > cap) {
        // In UTF-8 the fixed text takes 125 bytes and the numbers at most 20 and 10 digits, so
        // with the closing zero 156 bytes are needed.
        char text[160];
        std::snprintf(text, sizeof text,
                      "Сэмпл длиной %llu байт больше наибольшего, что принимают читатели (%u байт)",
                      static_cast<unsigned long long>(sample->length), unsigned{cap});
        throw BAD_PARAMETERS(text);
    }
}

uint32_t WriterImpl::maxSampleSize() const {
    return m_participant->getConfig().maxSampleSize();
}

uint8_t* WriterImpl::stagePayload(uint64_t length) {
    // Null is not an error for the caller: a small sample is copied into the change anyway, and an
    // oversized one is refused by the add.
    if (!isUserWriter() || length <= CacheChange::SMALL_PAYLOAD || length > maxSampleSize()) {
        return nullptr;
    }
    // Only a block of the sample's own size class: a larger one would sit in the history
    // beside each change.
    if (m_staged != nullptr && m_staged->capacity != UserInputBufferPool::blockSizeFor(length)) {
        m_pool->returnBuffer(m_staged);
        m_staged = nullptr;
    }
    // A second call in the same size class gets the same block, so it overwrites what was packed
    // there before.
    if (m_staged == nullptr) {
        m_staged = m_pool->getFreeBuffer(length);
    }
    return m_staged != nullptr ? m_staged->data.get() : nullptr;
}

int64_t WriterImpl::addChange(SampleInfo* sample, CacheChange** out) {
    m_written = true;
    if (sample == nullptr) {
        throw BAD_PARAMETERS("Неверные данные сэмпла");
    }
    refuseOversized(sample);
    // A user writer's changes are a stream's: their memory comes back to the writing thread
    // from the thread that frees them on an acknowledgement.
    std::unique_ptr<CacheChange> change(isUserWriter() ? new (ChangeBlocks::stream)
                                                             CacheChange(m_guid, sample)
                                                       : new CacheChange(m_guid, sample));
    if (isBuiltin()) {
        change->storePackedData(recordKindOfWriter(m_guid.entityId));
    } else if (isUserWriter() && sample->data != nullptr && sample->length != 0 &&
               sample->length <= CacheChange::SMALL_PAYLOAD) {
        // Tested before the staged block: a short sample packed there is copied out, and the block
        // stays staged for a later add.
        std::memcpy(change->smallPayload, sample->data, sample->length);
        change->setData(change->smallPayload, sample->length);
    } else if (isUserWriter() && m_staged != nullptr && sample->data == m_staged->data.get() &&
               sample->length <= m_staged->capacity) {
        // Ownership moves to the change. Clearing m_staged keeps the destructor and stagePayload
        // from returning the block a second time.
        change->userBuffer = m_staged;
        m_staged = nullptr;
        change->setData(change->userBuffer->data.get(), sample->length);
    } else if (isUserWriter() && sample->data != nullptr && sample->length != 0) {
        UserInputBuffer* block = m_pool->getFreeBuffer(sample->length);
        // The unique_ptr still owns the change here, so the throw frees it.
        if (block == nullptr) {
            throw GENERAL_DDSI_ERROR("Нет памяти для сэмпла");
        }
        std::memcpy(block->data.get(), sample->data, sample->length);
        change->userBuffer = block;
        change->setData(block->data.get(), sample->length);
    }
    CacheChange* c = change.release();
    m_history.add_change(c);
    // The number is the only sign of success: one still unknown after the add means the history
    // did not take the change.
    if (c->sampleInfo.sequenceNumber == SEQUENCENUMBER_UNKNOWN) {
        throw GENERAL_DDSI_ERROR("Ошибка добавления сэмпла в History Cache");
    }
    if (out != nullptr) {
        *out = c;
    }
    // High word 0 and low word 5 give the handle 0x500000000.
    return sequenceToHandle(c->sampleInfo.sequenceNumber);
}

bool WriterImpl::holdsChange(SequenceNumber_t const& sn) {
    CacheChange* c = m_history.get_change(sn);
    if (c == nullptr) {
        return false;
    }
    // Gives back the hold get_change took; the change itself stays in the history.
    m_history.free_change(c);
    return true;
}

bool WriterImpl::deleteChange(long handle) {
    const SequenceNumber_t sn = handleToSequence(handle);
    // The not-taken value 0xFFFFFFFF has a high word of -1, so passing it back throws too.
    if (handle == 0 || sn.high < 0) {
        throw BAD_PARAMETERS("Неверный порядковый номер сэмпла");
    }
    // Looked up before the removal, since afterwards the answer would be false for every handle.
    const bool held = holdsChange(sn);
    // The block stays the change's until the history frees it (the releaser returns it).
    m_history.remove_change(sn);
    return held;
}

int WriterImpl::deleteChange(CacheChange* change) {
    if (change == nullptr) {
        throw BAD_PARAMETERS("Неверный указатель на сэмпл");
    }
    m_history.remove_change(change);
    return 1;
}

// The whole record is replaced whatever the mask says. On a stopped writer the call does nothing
// and reports nothing.
void WriterImpl::setQoS(vexa::dds::PublicationBuiltinTopicData const& data,
                        RTPS_AdditionalTopicData const& extra, unsigned mask) {
    (void)mask;
    if (!m_active) {
        return;
    }
    lockDescription();
    m_dcpsConfig = data;
    freeDCPSConfig();
    m_participant->modifyWriter(this, extra, true);
}

vexa::dds::PublicationBuiltinTopicData* WriterImpl::takeDCPSConfig() {
    if (!m_active) {
        return nullptr;
    }
    lockDescription();
    return &m_dcpsConfig;
}

vexa::dds::Time_t WriterImpl::getTimestamp() {
    // The timestamp is copied out under the mutex, so a reader cannot see one half changed by
    // setTimestamp.
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    return m_timestamp;
}

void WriterImpl::setTimestamp(vexa::dds::Time_t const& timestamp) {
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    m_timestamp = timestamp;
}

void WriterImpl::close() {
    // A built-in writer ignores close and stays alive.
    if (isBuiltin()) {
        return;
    }
    // The virtual call reaches the concrete writer's stop, so its work ends before the participant
    // forgets it.
    stop();
    vexalog::Logger::getLogger().logMessage("WriterImpl::close", vexalog::Logger::SEV_DEBUG_2,
                                            vexares::RTPS_MSG_WRITER_CLOSED, m_logName.c_str());
    if (m_protocolKind == PROTOCOL_STATELESS || m_protocolKind == PROTOCOL_STATEFUL) {
        // Returns once no lookup holds the writer: a thread that took it before may still call
        // it (it finds it stopped) until then.
        m_participant->removeEndpoint(this);
    }
    // The writer must have been made with new, and nothing may touch a member after this.
    delete this;
}

}  // namespace RTPS
