// The changes as submessages: a whole change as one DATA, a larger one cut into DATA_FRAGs
// (once cut, always in the same size for that reader), a keyed change's key-only DATA before
// it, and the inline QoS each carries.
//
// No lock of its own: a submessage is the building thread's until it is queued
// (MessageComposerQueue.cpp); a fragment's mark is read and set through the proxy, under the
// proxy's mutex; an entry is cut under the lock its caller holds it by.

#include "rtps/io/MessageComposer.h"

#include <algorithm>
#include <cstring>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/history/CacheChange.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/io/MessageComposerShared.h"
#include "rtps/wire/KeyHash.h"
#include "rtps/wire/KeyOnlyPayload.h"
#include "rtps/wire/Parameter.h"
#include "rtps/wire/SubmessageElementKind.h"

namespace RTPS {

using composer::logFailure;
using composer::MIN_DATAGRAM_SIZE;

namespace {

constexpr uint8_t STATUS_BITS = SAMPLE_DISPOSED | SAMPLE_UNREGISTERED;

bool hasTime(CacheChange const* c) {
    return c->sampleInfo.sourceTimestamp != vexa::dds::TIME_INVALID;
}

bool hasStatus(CacheChange const* c) {
    return (c->sampleInfo.statusFlags & STATUS_BITS) != 0;
}

// What goes on the wire: a built-in writer's packed record, or the serialized sample.
void payloadOf(CacheChange const* c, uint8_t const*& data, uint64_t& length) {
    if (c->writerGUID.entityId.entityKind >= ENTITYKIND_BUILTIN_FIRST) {
        data = c->packedData.data();
        length = c->packedData.size() < c->packedLength ? c->packedData.size() : c->packedLength;
    } else {
        data = static_cast<uint8_t const*>(c->sampleInfo.data);
        length = c->sampleInfo.length;
    }
    if (data == nullptr) {
        length = 0;
    }
}

// The datagram a change is measured and cut for: the socket's, or the reader's smallest.
uint32_t cutDatagram(RTPSOutSocket const* socket, uint32_t cutFor) {
    uint32_t const own = socket->getMaxDataSize();
    return cutFor != 0 && cutFor < own ? std::max(cutFor, MIN_DATAGRAM_SIZE) : own;
}

}  // namespace

uint16_t MessageComposer::countInlineQoSLength(CacheChange const* change) {
    if (change == nullptr) {
        return 0;
    }
    bool key = !keyHashEmpty(change->sampleInfo.keyHash);
    bool status = hasStatus(change);
    if (key) {
        return status ? KEYED_STATUS_INLINE_QOS : KEYED_INLINE_QOS;
    }
    return status ? 12 : 0;
}

bool MessageComposer::addInlineQoS(SubMessage* s, CacheChange const* change) {
    if (!keyHashEmpty(change->sampleInfo.keyHash)) {
        uint8_t hash[KEY_HASH_SIZE];
        std::memcpy(hash, change->sampleInfo.keyHash, KEY_HASH_SIZE);
        Parameter p{PID_KEY_HASH, KEY_HASH_SIZE, hash};
        if (!s->addInlineQoSParameter(&p)) {
            return false;
        }
    }
    if (hasStatus(change)) {
        uint32_t flags = change->sampleInfo.statusFlags;
        uint8_t info[4] = {};
        info[0] = static_cast<uint8_t>(
            ((flags & SAMPLE_DISPOSED) != 0 ? STATUS_INFO_DISPOSED : 0) |
            ((flags & SAMPLE_UNREGISTERED) != 0 ? STATUS_INFO_UNREGISTERED : 0));
        Parameter p{PID_STATUS_INFO, 4, info};
        if (!s->addInlineQoSParameter(&p)) {
            return false;
        }
    }
    return true;
}

bool MessageComposer::fillData(SubMessage* s, EntityId_t readerId, CacheChange const* change) {
    uint8_t const* data = nullptr;
    uint64_t n = 0;
    payloadOf(change, data, n);
    uint16_t q = countInlineQoSLength(change);
    s->setFlags(FLAG_ENDIANNESS | DATA_FLAG_DATA | (q != 0 ? DATA_FLAG_INLINE_QOS : 0));
    EntityId_t writerId = change->writerGUID.entityId;
    SequenceNumber_t sn = change->sampleInfo.sequenceNumber;
    bool ok = n <= UINT16_MAX && s->addElement(ELEMENT_ENTITY_ID, &readerId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &writerId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8) && addInlineQoS(s, change) &&
              (n == 0 || s->addElement(ELEMENT_SERIALIZED_DATA, data, static_cast<uint16_t>(n)));
    if (ok && hasTime(change)) {
        s->setTimestamp(change->sampleInfo.sourceTimestamp.sec,
                        change->sampleInfo.sourceTimestamp.nanosec);
    }
    return ok;
}

void MessageComposer::sendData(RTPSOutSocket* socket, EntityId_t readerId, ChangeForReader* entry,
                               int priority, ReaderProxy* proxy, bool flush, uint32_t cutFor) {
    if (socket == nullptr || entry == nullptr || entry->change == nullptr) {
        return;
    }
    CacheChange const* change = entry->change;
    uint8_t const* data = nullptr;
    uint64_t n = 0;
    payloadOf(change, data, n);
    uint16_t q = countInlineQoSLength(change);
    bool timed = hasTime(change);
    uint32_t const datagram = cutDatagram(socket, cutFor);

    // Once cut, a change stays cut for its reader, whichever road a repair takes: a reader
    // puts fragments together only in the size it got the first ones in.
    if (!entry->isFragmented() && n <= dataLimit(datagram, q, timed)) {
        SubMessage* s = take(DATA, priority);
        if (s == nullptr) {
            return;
        }
        queueAndSend(s, socket, fillData(s, readerId, change), "DATA", flush);
        return;
    }
    // Fragments go one datagram each, after whatever was held.
    sendMessage(socket);

    if (!entry->isFragmented()) {
        uint32_t size = fragmentSize(datagram, q, timed);
        uint64_t count = (n + size - 1) / size;
        if (count > UINT32_MAX || n > UINT32_MAX) {
            logFailure(socket, "DATA_FRAG");
            return;
        }
        entry->makeFragments(size, static_cast<uint32_t>(count));
    }
    // Where the sender takes runs, fragments are packed a run at a time, so one call sends
    // many of them; elsewhere each leaves as soon as it is built.
    unsigned const run = runLimitOf(socket);
    unsigned held = 0;
    for (uint32_t i = 0; i < entry->fragmentCount; ++i) {
        if (proxy != nullptr) {
            if (proxy->getFragmentStatus(entry, i) != REQUESTED) {
                continue;
            }
            proxy->setFragmentStatus(entry, i, UNACKNOWLEDGED);
        }
        bool const flush = ++held >= run;
        sendDataFrag(socket, readerId, entry, i, priority, flush);
        if (flush) {
            held = 0;
        }
    }
    if (held != 0) {
        sendMessage(socket);
    }
}

void MessageComposer::sendDataFrag(RTPSOutSocket* socket, EntityId_t readerId,
                                   ChangeForReader* entry, uint32_t index, int priority,
                                   bool flush) {
    if (socket == nullptr || entry == nullptr || entry->change == nullptr ||
        index >= entry->fragmentCount || entry->fragmentSize == 0) {
        return;
    }
    CacheChange const* change = entry->change;
    uint8_t const* data = nullptr;
    uint64_t n = 0;
    payloadOf(change, data, n);
    uint64_t offset = uint64_t{index} * entry->fragmentSize;
    if (offset >= n || n > UINT32_MAX) {
        return;
    }
    uint64_t chunk = n - offset < entry->fragmentSize ? n - offset : entry->fragmentSize;
    bool first = index == 0;
    uint16_t q = first ? countInlineQoSLength(change) : 0;

    SubMessage* s = take(DATA_FRAG, priority);
    if (s == nullptr) {
        return;
    }
    s->setFlags(FLAG_ENDIANNESS | DATA_FLAG_DATA | (q != 0 ? DATA_FLAG_INLINE_QOS : 0));
    EntityId_t writerId = change->writerGUID.entityId;
    SequenceNumber_t sn = change->sampleInfo.sequenceNumber;
    uint32_t startingNum = index + 1;
    uint16_t inSubmessage = 1;
    uint16_t fragmentSize = static_cast<uint16_t>(entry->fragmentSize);
    uint32_t sampleSize = static_cast<uint32_t>(n);
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &readerId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &writerId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8) &&
              s->addElement(ELEMENT_FRAGMENT_NUMBER, &startingNum, 4) &&
              s->addElement(ELEMENT_USHORT, &inSubmessage, 2) &&
              s->addElement(ELEMENT_USHORT, &fragmentSize, 2) &&
              s->addElement(ELEMENT_ULONG, &sampleSize, 4) && (!first || addInlineQoS(s, change)) &&
              s->addElement(ELEMENT_SERIALIZED_DATA, data + offset, static_cast<uint16_t>(chunk));
    if (!ok) {
        drop(s, socket, "DATA_FRAG");
        return;
    }
    if (first && hasTime(change)) {
        s->setTimestamp(change->sampleInfo.sourceTimestamp.sec,
                        change->sampleInfo.sourceTimestamp.nanosec);
    }
    subMessageReady(s, socket);
    if (flush || poolLow()) {
        sendMessage(socket);
    }
    vexalog::Logger::getLogger().logMessage(
        "MessageComposer::sendDataFrag", vexalog::Logger::SEV_DEBUG_2,
        vexares::RTPS_MSG_FRAGMENT_SENT, unsigned{startingNum}, unsigned{sn.low});
}

bool MessageComposer::fillKeyData(SubMessage* s, EntityId_t readerId, CacheChange const* change) {
    uint16_t q = countInlineQoSLength(change);
    s->setFlags(FLAG_ENDIANNESS | DATA_FLAG_KEY | (q != 0 ? DATA_FLAG_INLINE_QOS : 0));
    EntityId_t writerId = change->writerGUID.entityId;
    SequenceNumber_t sn = change->sampleInfo.sequenceNumber;
    uint8_t key[KEY_ONLY_PAYLOAD_SIZE];
    writeKeyOnlyPayload(key, static_cast<uint32_t>(change->sampleInfo.instanceHandle));
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &readerId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &writerId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &sn, 8) && addInlineQoS(s, change) &&
              s->addElement(ELEMENT_SERIALIZED_DATA, key, KEY_ONLY_PAYLOAD_SIZE);
    // A change without a time sends none: a made-up one would reach the reader as valid.
    if (ok && hasTime(change)) {
        s->setTimestamp(change->sampleInfo.sourceTimestamp.sec,
                        change->sampleInfo.sourceTimestamp.nanosec);
    }
    return ok;
}

void MessageComposer::sendKeyData(RTPSOutSocket* socket, EntityId_t readerId,
                                  ChangeForReader* entry, int priority, bool flush,
                                  ReaderProxy* proxy, uint32_t cutFor) {
    if (socket == nullptr || entry == nullptr || entry->change == nullptr) {
        return;
    }
    CacheChange const* change = entry->change;
    uint8_t const* data = nullptr;
    uint64_t n = 0;
    payloadOf(change, data, n);
    bool const whole =
        !entry->isFragmented() &&
        n <= dataLimit(cutDatagram(socket, cutFor), countInlineQoSLength(change), hasTime(change));
    SubMessage* key = nullptr;
    SubMessage* s = nullptr;
    if (whole) {
        // A thread that held one submessage while it waited for another could, with enough
        // such threads, hold the whole pool and wait for good: the pair is taken at once.
        if (!m_pool.getSubmessagePair(DATA, adaptPriority(priority), key, s)) {
            return;
        }
    } else {
        key = take(DATA, priority);
        if (key == nullptr) {
            return;
        }
    }
    if (!fillKeyData(key, readerId, change)) {
        drop(key, socket, "DATA");
        if (s != nullptr) {
            m_pool.freeSubmessage(s);
        }
        return;
    }
    if (!whole) {
        subMessageReady(key, socket);
        // The key never shares a datagram with the first fragment; it goes now, so that no
        // submessage waits in the queue while the fragments wait for the pool.
        sendMessage(socket);
        sendData(socket, readerId, entry, priority, proxy, true, cutFor);
        return;
    }
    if (fillData(s, readerId, change)) {
        queuePair(key, s, socket);
    } else {
        subMessageReady(key, socket);
        drop(s, socket, "DATA");
    }
    if (flush || poolLow()) {
        sendMessage(socket);
    }
}

}  // namespace RTPS
