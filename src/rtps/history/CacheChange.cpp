/*
 * Keeps one sample of a history together with what it must free, and rebuilds a sample that
 * arrives in fragments. addFragmentData first checks a fragment against the sample's geometry,
 * then stores its bytes, in separate pieces at first and later in one whole buffer, and only then
 * marks it in the fragment map. That map decides when the sample is complete and which fragments
 * getMissingFragmentSet lists. Nothing here takes a lock, so calls that alter the same change must
 * not overlap.
 */
#include "rtps/history/CacheChange.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rtps/discovery/BuiltinRecordOps.h"
#include "rtps/wire/RTPSMessage.h"

namespace RTPS {

CacheChange::CacheChange(GUID_t const& writer, SampleInfo const* info) : writerGUID(writer) {
    if (info != nullptr) {
        sampleInfo = *info;
    } else {
        sampleInfo = SampleInfo{};
        sampleInfo.sourceTimestamp = vexa::dds::TIME_INVALID;
    }
    // Also overwrites a number copied from `info`; setSequenceNumber gives the change its own.
    sampleInfo.sequenceNumber = SEQUENCENUMBER_UNKNOWN;
    completeness = (sampleInfo.data != nullptr && sampleInfo.length != 0) ? 2 : 0;
}

CacheChange::~CacheChange() {
    if (message != nullptr) {
        message->removeReference();
    }
    if (ownsRecord && sampleInfo.data != nullptr) {
        const int32_t kind =
            payloadKind == OWNER_RECEIVED ? recordKindOfWriter(writerGUID.entityId) : payloadKind;
        BuiltinRecordOps const* ops = getBuiltinRecordOps(kind);
        if (ops != nullptr && ops->destroy != nullptr) {
            ops->destroy(sampleInfo.data);
        }
    }
}

bool CacheChange::storePackedData(OwnerTopicType kind) {
    // The old copy is dropped before anything can fail, so a failed call leaves no packed bytes
    // from an earlier one.
    packedData.clear();
    packedLength = 0;
    payloadKind = OWNER_USER;
    if (!isBuiltinRecordKind(kind)) {
        return true;
    }
    BuiltinRecordOps const* ops = getBuiltinRecordOps(kind);
    std::vector<uint8_t> packed;
    if (ops == nullptr || ops->pack == nullptr || sampleInfo.data == nullptr ||
        !ops->pack(sampleInfo.data, packed) || packed.size() > UINT32_MAX) {
        return false;
    }
    packedData = std::move(packed);
    packedLength = static_cast<uint32_t>(packedData.size());
    payloadKind = kind;
    ownsRecord = kind == OWNER_PUBLICATION || kind == OWNER_SUBSCRIPTION || kind == OWNER_TOPIC;
    return true;
}

void CacheChange::attachMessage(RTPSMessage* m) {
    // The destructor gives back a single reference, so attaching the same message twice must not
    // take a second one.
    if (m == message) {
        return;
    }
    if (m != nullptr) {
        m->addReference();
    }
    if (message != nullptr) {
        message->removeReference();
    }
    message = m;
}

bool CacheChange::initFragmentMap(uint32_t maxSampleSize) {
    if (fragmentSize == 0 || sampleSize == 0 || sampleSize > maxSampleSize ||
        sampleSize > MAX_SAMPLE_SIZE) {
        return false;
    }
    // Rounds up for a shorter last fragment: 2500 bytes in fragments of 1000 make 3.
    fragmentCount = sampleSize / fragmentSize + (sampleSize % fragmentSize != 0 ? 1 : 0);
    fragmentMap.assign(fragmentCount, false);
    m_fragmentsReceived = 0;
    return true;
}

bool CacheChange::addFragment(uint32_t first, uint32_t count) {
    if (fragmentMap.empty() || first == 0 || first > fragmentCount) {
        return false;
    }
    // The end is exclusive and computed in 64 bits, so a huge count cannot wrap; it is cut to one
    // past the last fragment.
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, uint64_t{fragmentCount} + 1);
    for (uint64_t f = first; f < end; ++f) {
        // Only a newly set bit is counted. This keeps m_fragmentsReceived equal to the number of
        // set bits, which allFragmentPresent relies on instead of scanning the map.
        if (!fragmentMap[f - 1]) {
            fragmentMap[f - 1] = true;
            ++m_fragmentsReceived;
        }
    }
    return true;
}

bool CacheChange::allFragmentPresent() const {
    if (fragmentMap.empty() || fragmentCount == 0) {
        return fragmentCount == 0;
    }
    return m_fragmentsReceived == fragmentCount;
}

// Skips the received fragments from the base on, then sets bit i for each missing fragment base +
// i. With 6 fragments of which 1, 2 and 5 are here, base 0 becomes 3, bits 0, 1 and 3 are set,
// numBits is 4 and the result is 0, as the set reaches the end.
uint32_t CacheChange::getMissingFragmentSet(FragmentNumberSet& set) const {
    const uint32_t from = set.bitmapBase == 0 ? 1 : set.bitmapBase;
    set.numBits = 0;
    std::memset(set.bitmap, 0, sizeof set.bitmap);
    // The public fragmentCount may be set without a map to match; indexing by it would then run
    // past the map, so the set stays empty.
    if (fragmentMap.size() != fragmentCount) {
        set.bitmapBase = from;
        return 0;
    }
    uint64_t base = from;
    while (base <= fragmentCount && fragmentMap[base - 1]) {
        ++base;
    }
    if (base > fragmentCount) {
        set.bitmapBase = from;
        return 0;  // nothing missing from there on
    }
    set.bitmapBase = static_cast<uint32_t>(base);
    uint32_t i = 0;
    for (; i < MAX_SET_BITS && base + i <= fragmentCount; ++i) {
        if (!fragmentMap[base + i - 1]) {
            set.bitmap[i / 32] |= 1u << (i % 32);
            // Ends the set at its last missing fragment; received ones after it are not counted.
            set.numBits = i + 1;
        }
    }
    const uint64_t next = base + i;
    return next > fragmentCount ? 0 : static_cast<uint32_t>(next);
}

FragmentVerdict CacheChange::addFragmentData(uint32_t sampleSizeIn, uint16_t fragmentSizeIn,
                                             uint32_t first, uint32_t count, void const* bytes,
                                             uint64_t length, uint32_t maxSampleSize) {
    if (fragmentSizeIn == 0) {
        return FragmentVerdict::ZeroFragmentSize;
    }
    if (sampleSizeIn == 0 || sampleSizeIn > maxSampleSize || sampleSizeIn > MAX_SAMPLE_SIZE) {
        return FragmentVerdict::BadSampleSize;
    }
    // Sizes already set in the public fields bind the first fragment too, not just those after it.
    if ((m_reassembling || fragmentSize != 0 || sampleSize != 0) &&
        (fragmentSizeIn != fragmentSize || sampleSizeIn != sampleSize)) {
        return FragmentVerdict::GeometryChanged;
    }
    const uint64_t fragments =
        sampleSizeIn / fragmentSizeIn + (sampleSizeIn % fragmentSizeIn != 0 ? 1 : 0);
    if (first == 0 || first > fragments) {
        return FragmentVerdict::BadFirstFragment;
    }
    if (count == 0) {
        return FragmentVerdict::ZeroCount;
    }
    // Everything in 64 bits: first + count and the offsets cannot wrap.
    const uint64_t last = std::min<uint64_t>(uint64_t{first} + count - 1, fragments);
    // The last fragment may be short. For 2500 bytes in fragments of 1000, first 2 and count 5
    // give last 3, offset 1000 and wanted 1500, not 2000.
    const uint64_t offset = (uint64_t{first} - 1) * fragmentSizeIn;
    const uint64_t wanted =
        std::min<uint64_t>((last - first + 1) * fragmentSizeIn, uint64_t{sampleSizeIn} - offset);
    if (bytes == nullptr || length < wanted) {
        return FragmentVerdict::ShortData;
    }
    // All refusals lie above this point, so a refused fragment cannot fix the geometry. The same
    // checks cover each case in which initFragmentMap fails, so its result is not needed.
    if (!m_reassembling) {
        fragmentSize = fragmentSizeIn;
        sampleSize = sampleSizeIn;
        initFragmentMap(maxSampleSize);
        m_reassembling = true;
        setData(nullptr, 0);
        completeness &= ~2;  // the data is what the fragments bring
    }
    bool fresh = false;
    // One missing fragment is enough to store the whole run; bytes of repeated fragments in it are
    // then stored again.
    for (uint64_t f = first; f <= last && !fresh; ++f) {
        fresh = !fragmentMap[f - 1];
    }
    if (!fresh) {
        return FragmentVerdict::Accepted;  // a repeat: its bytes are here already
    }
    // The whole is made before the fragment that brings the bytes to its share is stored, so
    // that fragment is copied once, into the whole: the first fragment of a sample a little
    // larger than a datagram is most of it.
    if (!m_reassembly && (m_pieceBytes + wanted) * WHOLE_BUFFER_SHARE >= uint64_t{sampleSize}) {
        allocateWhole();
    }
    uint8_t const* from = static_cast<uint8_t const*>(bytes);
    if (m_reassembly) {
        std::memcpy(m_reassembly.data() + offset, from, static_cast<size_t>(wanted));
    } else {
        m_pieces.push_back(Piece{offset, std::vector<uint8_t>(from, from + wanted)});
        m_pieceBytes += wanted;
    }
    // Marked only after the bytes are stored: if an allocation above throws, the fragments still
    // count as missing.
    addFragment(first, static_cast<uint32_t>(last - first + 1));
    // By now the whole buffer exists: stored bytes that cover every fragment are far past the
    // share that allocates it.
    if (allFragmentPresent()) {
        completeness |= 2;
    }
    return FragmentVerdict::Accepted;
}

void CacheChange::allocateWhole() {
    m_reassembly = ReassemblyBlocks::Block::take(sampleSize);
    for (Piece const& piece : m_pieces) {
        std::memcpy(m_reassembly.data() + piece.offset, piece.bytes.data(), piece.bytes.size());
    }
    // The swap gives back the vector's own memory too, which clear() would keep.
    std::vector<Piece>().swap(m_pieces);
    m_pieceBytes = 0;
    // The data pointer is set while fragments may still be missing; completeness, not a non-null
    // pointer, tells that the sample is whole.
    setData(m_reassembly.data(), sampleSize);
}

}  // namespace RTPS
