#include "SizeEdges.h"

#include <algorithm>

#include "Delivery.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/wire/SubmessageKind.h"
#include "rtps/writer/StatefulWriter.h"
#include "rtps/writer/StreamBatch.h"
#include "transport/PathDataSize.h"
#include "transport/RTPSReceiverImpl.h"

namespace delivery {

namespace {

using RTPS::MessageComposer;

// The launcher's bridge between hosts has frames of 1500 bytes.
constexpr uint32_t BRIDGE_MTU = 1500;

// Every sample of the check is keyed and carries its source time.
constexpr uint16_t INLINE_QOS = MessageComposer::KEYED_INLINE_QOS;
constexpr bool TIMED = true;

// Serialized bytes at which the engine changes how it keeps or moves a sample, for datagrams
// of `datagram` bytes.
std::vector<uint64_t> thresholds(uint32_t datagram) {
    uint32_t const fragment = MessageComposer::fragmentSize(datagram, INLINE_QOS, TIMED);
    // A stream batch packs its changes one DATA each, with its time, after one message header.
    uint32_t const perChange = RTPS::DATA_HEADER_SIZE + INLINE_QOS + MessageComposer::INFO_TS_SIZE;
    uint32_t const batchFill =
        (datagram - RTPS::MESSAGE_HEADER_SIZE) / RTPS::StreamBatch::kMaxChanges;
    return {
        RTPS::CacheChange::SMALL_PAYLOAD,
        batchFill > perChange ? batchFill - perChange : 0,
        MessageComposer::dataLimit(datagram, INLINE_QOS, TIMED),
        uint64_t{2} * fragment,
        uint64_t{RTPS::RTPSReceiverImpl::RECEIVE_BATCH} * fragment,
        RTPS::StatefulWriter::kAheadBytes,
    };
}

}  // namespace

size_t serializedOverhead() {
    static size_t const overhead = Delivery::Numbered().lenPacked();
    return overhead;
}

std::vector<size_t> edgeSizes(size_t largest, bool acrossHosts) {
    uint32_t const datagram =
        acrossHosts ? BRIDGE_MTU - RTPS::IP_UDP_HEADER_SIZE : RTPS::MAX_DATAGRAM_SIZE;
    std::vector<size_t> sizes;
    for (uint64_t edge : thresholds(datagram)) {
        for (uint64_t at = edge - std::min<uint64_t>(edge, EDGE_REACH); at <= edge + EDGE_REACH;
             ++at) {
            if (at >= serializedOverhead() && at - serializedOverhead() <= largest) {
                sizes.push_back(static_cast<size_t>(at - serializedOverhead()));
            }
        }
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

uint32_t longCount(size_t payload) {
    uint64_t const bytes = uint64_t{LONG_ROOMS} * RTPS::StatefulWriter::kAheadBytes;
    uint64_t const each = payload + serializedOverhead();
    return static_cast<uint32_t>((bytes + each - 1) / each);
}

}  // namespace delivery
