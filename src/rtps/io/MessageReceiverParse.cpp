// Parsing one datagram of a lane: the header checks, the submessage walk and each
// submessage's fields; HEARTBEAT and GAP to the readers (and a DATA_FRAG of a sample over the
// size cap, as a GAP of its number), ACKNACK and NACK_FRAG to the writers, DATA and DATA_FRAG
// made into changes and handed to the participant when the datagram is parsed (those so far
// before a HEARTBEAT or GAP), all inside one ReceiveBatch. A failure drops the datagram.
//
// Runs with none of the receiver's locks held: a lane's parses run one at a time (its parsing
// flag, set under the queue mutex), so a parse owns its Context and its lane's parse fields.
// The participant and its endpoints take their own locks.

#include "rtps/io/MessageReceiver.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/history/CacheChange.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/participant/ReceiveBatch.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/ByteCursor.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/wire/KeyHash.h"
#include "rtps/wire/MessageHeader.h"
#include "rtps/wire/NAckFragData.h"
#include "rtps/wire/Parameter.h"
#include "rtps/wire/SubmessageDecoder.h"
#include "rtps/wire/SubmessageKind.h"

namespace RTPS {

namespace {

constexpr char const* PARSER_MODULE = "MessageReceiver::parserWorker";

// Why a DATA_FRAG cannot be placed in any sample; null when it can.
char const* fragmentFault(DataFields const& f, uint32_t maxSampleSize) {
    if (f.fragmentStartingNum == 0) {
        return "DATA_FRAG: номер первого фрагмента 0";
    }
    if (f.fragmentSize == 0) {
        return "DATA_FRAG: размер фрагмента 0";
    }
    if (f.fragmentsInSubmessage == 0) {
        return "DATA_FRAG: число фрагментов 0";
    }
    if (f.sampleSize == 0 || f.sampleSize > maxSampleSize ||
        f.sampleSize > CacheChange::MAX_SAMPLE_SIZE) {
        return "DATA_FRAG: неверный размер сэмпла";
    }
    uint64_t offset = uint64_t{f.fragmentStartingNum - 1} * f.fragmentSize;
    if (offset >= f.sampleSize) {
        return "DATA_FRAG: фрагмент за концом сэмпла";
    }
    if (f.payloadLength > uint64_t{f.fragmentsInSubmessage} * f.fragmentSize ||
        offset + f.payloadLength > f.sampleSize) {
        return "DATA_FRAG: данных больше, чем во фрагментах";
    }
    return nullptr;
}

}  // namespace

void MessageReceiver::parseOn(Lane& lane, RTPSMessage* message, uint64_t arrivedMks) {
    Context ctx;
    ctx.lane = &lane;
    ctx.message = message;
    ctx.arrivedMks = arrivedMks;
    // Parses of a lane run one at a time, so they take turns with one list and its capacity.
    ctx.changes.swap(lane.changes);
    unsigned length = message->getLength();
    // The datagram's changes reach the user as one batch, settled when this call ends
    // whichever way it ends.
    ReceiveBatch batch;
    try {
        parse(ctx);
        deliver(ctx);
        ctx.changes.clear();
        ctx.changes.swap(lane.changes);
        return;
    } catch (std::exception const& e) {
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARSER_FAILED, length, e.what());
    } catch (...) {
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_ERROR,
                            vexares::RTPS_MSG_PARSER_FAILED, length, "?");
    }
    // What was not handed on goes. A message that some change references goes with the last
    // of them, so whether to delete it is asked first.
    bool freeMessage = ctx.message != nullptr && ctx.message->isFreeAfterParsing();
    for (CacheChange* c : ctx.changes) {
        delete c;
    }
    ctx.changes.clear();
    ctx.changes.swap(lane.changes);
    if (freeMessage) {
        delete ctx.message;
    }
    releaseHeld(ctx);
}

void MessageReceiver::parse(Context& ctx) {
    RTPSMessage* message = ctx.message;
    MessageHeader header;
    if (!parseMessageHeader(message->getData(), message->getLength(), header) ||
        !isSupportedVersion(header)) {
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG,
                            vexares::RTPS_MSG_DATAGRAM_DROPPED, unsigned{message->getLength()},
                            "не RTPS 2.2");
        ctx.message = nullptr;
        delete message;
        return;
    }
    if (prefixEq(header.guidPrefix, m_guidPrefix)) {
        // One of the participant's own datagrams, looped back.
        ctx.message = nullptr;
        delete message;
        return;
    }
    std::memcpy(ctx.sourcePrefix, header.guidPrefix, GUID_PREFIX_SIZE);
    if (m_participant != nullptr) {
        m_participant->participantAlive(ctx.sourcePrefix, ctx.arrivedMks);
    }
    logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_DATAGRAM_ACCEPTED, unsigned{message->getLength()},
                        prefixWord(ctx.sourcePrefix, 0), prefixWord(ctx.sourcePrefix, 1),
                        prefixWord(ctx.sourcePrefix, 2));

    DatagramWalker walker(message->getData(), message->getLength());
    SubmessageSpan s;
    while (walker.next(s)) {
        ++ctx.ordinal;
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                            vexares::RTPS_MSG_SUBMESSAGE, unsigned{s.kind}, ctx.ordinal);
        switch (s.kind) {
            case ACKNACK:
                parseAckNack(s, ctx);
                break;
            case HEARTBEAT:
                handOverBefore(ctx);
                parseHeartbeat(s, ctx);
                break;
            case GAP:
                handOverBefore(ctx);
                parseGap(s, ctx);
                break;
            case INFO_TS:
                parseTimestamp(s, ctx);
                break;
            case NACK_FRAG:
                parseNackFrag(s, ctx);
                break;
            case DATA:
            case DATA_FRAG:
                parseData(s, ctx);
                break;
            default:
                break;
        }
    }
    if (walker.malformed()) {
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG,
                            vexares::RTPS_MSG_DATAGRAM_DROPPED, unsigned{message->getLength()},
                            "длина подсообщения за концом датаграммы");
    }
}

void MessageReceiver::deliver(Context& ctx) {
    if (ctx.message == nullptr) {
        return;
    }
    logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_DATAGRAM_PARSED,
                        static_cast<unsigned>(ctx.changes.size()));
    if (ctx.message->isFreeAfterParsing()) {
        delete ctx.message;
    }
    ctx.message = nullptr;
    handOver(ctx);
    releaseHeld(ctx);
}

void MessageReceiver::handOverBefore(Context& ctx) {
    if (ctx.changes.empty()) {
        return;
    }
    if (ctx.held == nullptr) {
        ctx.message->addReference();
        ctx.held = ctx.message;
    }
    handOver(ctx);
}

void MessageReceiver::releaseHeld(Context& ctx) {
    if (RTPSMessage* held = ctx.held) {
        ctx.held = nullptr;
        held->removeReference();
    }
}

void MessageReceiver::handOver(Context& ctx) {
    // From here on a change is the participant's once handed over; those not yet handed over
    // stay in ctx.changes for the failure path.
    for (size_t i = 0; i < ctx.changes.size(); ++i) {
        CacheChange* change = ctx.changes[i];
        ctx.changes[i] = nullptr;
        change->arrivedMks = ctx.arrivedMks;
        unsigned sn = change->sampleInfo.sequenceNumber.low;
        EntityId_t readerId = change->readerId;
        if (m_participant == nullptr) {
            delete change;
            continue;
        }
        if (readerId != _ENTITYID_UNKNOWN) {
            logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_CHANGE_TO_READER, sn,
                                unsigned{entityIdToU32(readerId)});
            if (m_participant->addChange(readerId, change) != change) {
                delete change;
            }
        } else if (change->writerGUID.entityId == _ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER) {
            logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                                vexares::RTPS_MSG_CHANGE_TO_SPDP_READER, sn);
            EntityId_t spdpReader = _ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER;
            if (m_participant->addChange(spdpReader, change) != change) {
                delete change;
            }
        } else {
            // With the changes of the same writer that follow: their readers are looked up once.
            ctx.changes[i] = change;
            size_t end = i + 1;
            while (end < ctx.changes.size() && ctx.changes[end]->readerId == _ENTITYID_UNKNOWN &&
                   ctx.changes[end]->writerGUID == change->writerGUID) {
                ++end;
            }
            for (size_t k = i; k < end; ++k) {
                CacheChange* c = ctx.changes[k];
                c->arrivedMks = ctx.arrivedMks;
                logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                                    vexares::RTPS_MSG_CHANGE_TO_MATCHED_READERS,
                                    unsigned{c->sampleInfo.sequenceNumber.low},
                                    unsigned{entityIdToU32(c->writerGUID.entityId)});
            }
            m_participant->addChanges(&ctx.changes[i], end - i);
            for (size_t k = i; k < end; ++k) {
                delete ctx.changes[k];  // kept by no reader
                ctx.changes[k] = nullptr;
            }
            i = end - 1;
        }
    }
    ctx.changes.clear();
}

void MessageReceiver::dropped(SubmessageSpan const& s, Context const& ctx,
                              char const* reason) const {
    logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG,
                        vexares::RTPS_MSG_SUBMESSAGE_DROPPED, unsigned{s.kind}, ctx.ordinal,
                        reason);
}

void MessageReceiver::parseTimestamp(SubmessageSpan const& s, Context& ctx) {
    InfoTsFields f;
    if (!decodeInfoTs(s, f)) {
        dropped(s, ctx, "INFO_TS короче 12 байт");
        return;
    }
    ctx.hasTimestamp = !f.invalidate;
    ctx.timestamp = f.invalidate ? vexa::dds::TIME_INVALID : vexa::dds::Time_t{f.sec, f.nanosec};
}

void MessageReceiver::parseHeartbeat(SubmessageSpan const& s, Context& ctx) {
    HeartbeatFields f;
    if (!decodeHeartbeat(s, f)) {
        dropped(s, ctx, "HEARTBEAT короче 32 байт");
        return;
    }
    HeartbeatData hb;
    hb.readerId = f.readerId;
    std::memcpy(hb.writerGUID.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    hb.writerGUID.entityId = f.writerId;
    hb.finalFlag = f.final;
    hb.livelinessFlag = f.liveliness;
    hb.firstSN = f.firstSN;
    hb.lastSN = f.lastSN;
    hb.count = f.count;
    unsigned readers = m_participant != nullptr ? m_participant->heartbeatToReaders(&hb) : 0;
    logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_HEARTBEAT_DELIVERED, unsigned{entityIdToU32(f.writerId)},
                        unsigned{entityIdToU32(f.readerId)}, readers);
}

void MessageReceiver::parseGap(SubmessageSpan const& s, Context& ctx) {
    GapFields f;
    if (!decodeGap(s, f)) {
        dropped(s, ctx, "GAP неполный или множество больше 256 бит");
        return;
    }
    GapData gap;
    gap.readerId = f.readerId;
    std::memcpy(gap.writerGUID.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    gap.writerGUID.entityId = f.writerId;
    gap.gapStart = f.gapStart;
    gap.gapList = f.gapList;
    if (m_participant != nullptr) {
        m_participant->gapToReader(&gap);
    }
}

void MessageReceiver::declareOversizedLost(DataFields const& f, Context const& ctx) {
    GapData gap;
    gap.readerId = f.readerId;
    std::memcpy(gap.writerGUID.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    gap.writerGUID.entityId = f.writerId;
    gap.gapStart = f.writerSN;
    gap.gapList.bitmapBase = f.writerSN + 1;
    gap.gapList.numBits = 0;
    Lane& lane = *ctx.lane;
    if (gap.writerGUID != lane.lastLostWriter || f.writerSN != lane.lastLostSN) {
        lane.lastLostWriter = gap.writerGUID;
        lane.lastLostSN = f.writerSN;
        uint8_t const* g = reinterpret_cast<uint8_t const*>(&gap.writerGUID);
        char writer[40];
        std::snprintf(writer, sizeof writer,
                      "%02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x", g[0],
                      g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12],
                      g[13], g[14], g[15]);
        logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_WARNING,
                            vexares::RTPS_MSG_OVERSIZED_CHANGE_LOST, int{f.writerSN.high},
                            unsigned{f.writerSN.low}, writer, unsigned{f.sampleSize},
                            unsigned{m_maxSampleSize});
    }
    if (m_participant != nullptr) {
        m_participant->gapToReader(&gap);
    }
}

void MessageReceiver::parseAckNack(SubmessageSpan const& s, Context& ctx) {
    AckNackFields f;
    if (!decodeAckNack(s, f)) {
        dropped(s, ctx, "ACKNACK неполный или множество больше 256 бит");
        return;
    }
    AckNAckData an;
    an.finalFlag = f.final;
    std::memcpy(an.readerGUID.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    an.readerGUID.entityId = f.readerId;
    std::memcpy(an.writerGUID.guidPrefix, m_guidPrefix, GUID_PREFIX_SIZE);
    an.writerGUID.entityId = f.writerId;
    an.readerSNState = f.readerSNState;
    an.count = f.count;
    if (m_participant != nullptr) {
        m_participant->acknackToWriter(&an);
    }
}

void MessageReceiver::parseNackFrag(SubmessageSpan const& s, Context& ctx) {
    NackFragFields f;
    if (!decodeNackFrag(s, f)) {
        dropped(s, ctx, "NACK_FRAG неполный или множество больше 256 бит");
        return;
    }
    NAckFragData nf;
    std::memcpy(nf.readerGUID.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    nf.readerGUID.entityId = f.readerId;
    std::memcpy(nf.writerGUID.guidPrefix, m_guidPrefix, GUID_PREFIX_SIZE);
    nf.writerGUID.entityId = f.writerId;
    nf.writerSN = f.writerSN;
    nf.fragmentNumberState = f.fragmentNumberState;
    nf.count = f.count;
    if (m_participant != nullptr) {
        m_participant->nackfragToWriter(&nf);
    }
}

void MessageReceiver::parseData(SubmessageSpan const& s, Context& ctx) {
    DataFields f;
    if (!decodeData(s, f)) {
        dropped(s, ctx, "DATA неполный или список параметров без конца");
        return;
    }
    if (f.fragment) {
        if (char const* fault = fragmentFault(f, m_maxSampleSize)) {
            dropped(s, ctx, fault);
            if (f.sampleSize > m_maxSampleSize) {
                declareOversizedLost(f, ctx);
            }
            return;
        }
    }
    if (f.readerId != _ENTITYID_UNKNOWN &&
        (m_participant == nullptr || !m_participant->hasReader(f.readerId))) {
        return;
    }

    GUID_t writer;
    std::memcpy(writer.guidPrefix, ctx.sourcePrefix, GUID_PREFIX_SIZE);
    writer.entityId = f.writerId;
    bool const builtinWriter = f.writerId.entityKind >= ENTITYKIND_BUILTIN_FIRST;
    uint8_t const kd = f.flags & (DATA_FLAG_DATA | DATA_FLAG_KEY);
    bool const withData = f.fragment || kd == DATA_FLAG_DATA;
    bool const keyOnly = !f.fragment && kd == DATA_FLAG_KEY;

    uint32_t statusFlags = SAMPLE_ALIVE;
    if (f.hasStatusInfo) {
        statusFlags = ((f.statusInfo & STATUS_INFO_DISPOSED) != 0 ? SAMPLE_DISPOSED : 0) |
                      ((f.statusInfo & STATUS_INFO_UNREGISTERED) != 0 ? SAMPLE_UNREGISTERED : 0);
    }

    // Attaches the payload of this submessage to a change.
    auto attachPayload = [&](CacheChange* change) {
        if (!withData || f.payloadLength == 0) {
            return;
        }
        if (f.fragment || !builtinWriter) {
            change->setData(const_cast<uint8_t*>(f.payload), f.payloadLength);
            change->attachMessage(ctx.message);
            if (!f.fragment) {
                logger().logMessage(PARSER_MODULE, vexalog::Logger::SEV_DEBUG_2,
                                    vexares::RTPS_MSG_USER_SAMPLE_RECEIVED,
                                    unsigned{f.writerSN.low}, unsigned{f.payloadLength});
            }
        } else if (m_participant != nullptr) {
            m_participant->decodeBuiltinData(f.writerId, f.payload, f.payloadLength, change);
        }
    };

    // The other half of a keyed sample sent in the same datagram (DATA only: fragments are
    // put together by the reader). A datagram holds a writer's samples in order, the halves
    // one after the other: looked for from the newest back and by number first, the match is
    // the first change looked at. A sample numbered above every change so far has none, and
    // is not looked for: a datagram of 128 samples cost 8 000 compares, one per change before
    // each.
    if (!f.fragment && !ctx.changes.empty() && !(ctx.highestSn < f.writerSN)) {
        for (auto it = ctx.changes.rbegin(); it != ctx.changes.rend(); ++it) {
            CacheChange* c = *it;
            if (c->sampleInfo.sequenceNumber != f.writerSN || c->fragmentsInSubmessage != 0 ||
                c->writerGUID != writer || c->readerId != f.readerId) {
                continue;
            }
            if (f.hasKeyHash && keyHashEmpty(c->sampleInfo.keyHash)) {
                std::memcpy(c->sampleInfo.keyHash, f.keyHash, KEY_HASH_SIZE);
            }
            if (withData && c->completeness == 1) {
                attachPayload(c);
                c->completeness = 3;
            } else if (keyOnly && c->completeness == 2) {
                c->sampleInfo.instanceHandle = static_cast<int32_t>(f.instanceHandle);
                c->completeness = 3;
            }
            if (c->sampleInfo.statusFlags == SAMPLE_ALIVE && statusFlags != SAMPLE_ALIVE) {
                c->sampleInfo.statusFlags = statusFlags;
            }
            if (c->sampleInfo.sourceTimestamp == vexa::dds::TIME_INVALID && ctx.hasTimestamp) {
                c->sampleInfo.sourceTimestamp = ctx.timestamp;
            }
            return;
        }
    }

    SampleInfo info{};
    if (f.hasKeyHash) {
        std::memcpy(info.keyHash, f.keyHash, KEY_HASH_SIZE);
    }
    info.instanceHandle = keyOnly ? static_cast<int32_t>(f.instanceHandle) : 0;
    info.statusFlags = statusFlags;
    info.sourceTimestamp = ctx.hasTimestamp ? ctx.timestamp : vexa::dds::TIME_INVALID;
    info.data = nullptr;
    info.length = 0;
    info.sequenceNumber = f.writerSN;

    // A user writer's samples are a stream's: their memory comes back to this thread from the
    // one that frees them once they are filed. Discovery's come one at a time, or in a flood
    // whose memory must go back to the heap afterwards.
    std::unique_ptr<CacheChange> change(builtinWriter ? new CacheChange(writer, &info)
                                                      : new (ChangeBlocks::stream)
                                                            CacheChange(writer, &info));
    change->setSequenceNumber(f.writerSN);
    change->payloadKind = OWNER_RECEIVED;
    change->completeness = (f.flags & DATA_FLAG_KEY) != 0 && !f.fragment ? 1 : 2;
    change->readerId = f.readerId;
    if (f.fragment) {
        change->fragmentStartingNum = f.fragmentStartingNum;
        change->fragmentsInSubmessage = f.fragmentsInSubmessage;
        change->fragmentSize = f.fragmentSize;
        change->sampleSize = f.sampleSize;
    }
    attachPayload(change.get());
    if (ctx.changes.empty() || ctx.highestSn < f.writerSN) {
        ctx.highestSn = f.writerSN;
    }
    ctx.changes.push_back(change.get());
    change.release();
}

}  // namespace RTPS
