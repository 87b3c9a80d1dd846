// The submessages of the reliable protocol: a writer's HEARTBEAT and GAP, a reader's ACKNACK
// and NACK_FRAG, each built from its record and queued (MessageComposerQueue.cpp).
//
// No lock of its own: each submessage is the building thread's until it is queued.

#include "rtps/io/MessageComposer.h"

#include <memory>

#include "rtps/wire/SubmessageElementKind.h"

namespace RTPS {

// The record stays the caller's: it is only read here and not deleted on any path, unlike those of
// the other three senders.
void MessageComposer::sendHEARTBEAT(RTPSOutSocket* socket, HeartbeatData* hb, int priority,
                                    bool flush) {
    // The socket must be checked before anything is built, since a failed build ends in
    // logFailure, which reads the socket's locator.
    if (socket == nullptr || hb == nullptr) {
        return;
    }
    SubMessage* s = take(HEARTBEAT, priority);
    // With no submessage from the pool, this HEARTBEAT is skipped without a log line.
    if (s == nullptr) {
        return;
    }
    s->setFlags(FLAG_ENDIANNESS | (hb->finalFlag ? HEARTBEAT_FLAG_FINAL : 0) |
                (hb->livelinessFlag ? HEARTBEAT_FLAG_LIVELINESS : 0));
    // The order of the calls is the wire layout: 4 + 4 + 8 + 8 + 4 = 28 bytes behind the
    // submessage header. The chain stops at the first element refused, leaving ok false.
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &hb->readerId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &hb->writerGUID.entityId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &hb->firstSN, 8) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &hb->lastSN, 8) &&
              s->addElement(ELEMENT_COUNT, &hb->count, 4);
    // Gives s up either way: queued when ok, else returned to the pool and logged under this name.
    // With flush false it waits in the queue unless the pool runs low.
    queueAndSend(s, socket, ok, "HEARTBEAT", flush);
}

void MessageComposer::sendGAP(RTPSOutSocket* socket, GapData* record, int priority, bool flush) {
    // Owns the record from the first line, so the early returns delete it too; callers must not
    // touch it after the call.
    std::unique_ptr<GapData> gap(record);
    if (socket == nullptr || gap == nullptr) {
        return;
    }
    SubMessage* s = take(GAP, priority);
    if (s == nullptr) {
        return;
    }
    s->setFlags(FLAG_ENDIANNESS);
    // The reader id comes first, then the writer's, which is where carriesDiscovery looks for
    // them: bytes 4 to 7 and 8 to 11.
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &gap->readerId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &gap->writerGUID.entityId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &gap->gapStart, 8) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER_SET, &gap->gapList, 0);
    // The record is deleted on return, while s may still be queued.
    queueAndSend(s, socket, ok, "GAP", flush);
}

void MessageComposer::sendAckNAck(RTPSOutSocket* socket, AckNAckData* record, int priority) {
    std::unique_ptr<AckNAckData> an(record);
    if (socket == nullptr || an == nullptr) {
        return;
    }
    SubMessage* s = take(ACKNACK, priority);
    if (s == nullptr) {
        return;
    }
    s->setFlags(FLAG_ENDIANNESS | (an->finalFlag ? ACKNACK_FLAG_FINAL : 0));
    // Only the entity ids are written; the GUID prefixes of the record are not part of the
    // submessage.
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &an->readerGUID.entityId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &an->writerGUID.entityId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER_SET, &an->readerSNState, 0) &&
              s->addElement(ELEMENT_COUNT, &an->count, 4);
    queueAndSend(s, socket, ok, "ACKNACK");
}

void MessageComposer::sendNAckFrag(RTPSOutSocket* socket, NAckFragData* record, int priority) {
    std::unique_ptr<NAckFragData> nf(record);
    if (socket == nullptr || nf == nullptr) {
        return;
    }
    SubMessage* s = take(NACK_FRAG, priority);
    if (s == nullptr) {
        return;
    }
    s->setFlags(FLAG_ENDIANNESS);
    // writerSN names the one sample whose fragments the set lists, so each incomplete sample needs
    // its own record.
    bool ok = s->addElement(ELEMENT_ENTITY_ID, &nf->readerGUID.entityId, 4) &&
              s->addElement(ELEMENT_ENTITY_ID, &nf->writerGUID.entityId, 4) &&
              s->addElement(ELEMENT_SEQUENCE_NUMBER, &nf->writerSN, 8) &&
              s->addElement(ELEMENT_FRAGMENT_NUMBER_SET, &nf->fragmentNumberState, 0) &&
              s->addElement(ELEMENT_COUNT, &nf->count, 4);
    queueAndSend(s, socket, ok, "NACK_FRAG");
}

}  // namespace RTPS
