/*
 * Tests the record that carries one sample: how it is built, how it reassembles a sample from
 * numbered fragments and reports the gaps, and what it releases when destroyed. Some tests drive
 * the fragment map directly through initFragmentMap and addFragment, while others go through
 * addFragmentData, which also checks the sizes and stores the bytes. The payload tests register
 * fake pack and destroy functions and count the calls in globals, so a fixture sets these up and
 * resets them around each test. Objects under test often live in an inner scope, because the
 * effect of their destructor is what gets checked.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rtps/discovery/BuiltinRecordOps.h"
#include "rtps/history/CacheChange.h"
#include "rtps/wire/RTPSMessage.h"

using RTPS::CacheChange;
using RTPS::FragmentNumberSet;
using RTPS::FragmentVerdict;

namespace {

// A cap for reassemblies where the test is not about the cap.
constexpr uint32_t CAP = 1u << 20;

// The entity id can be chosen because a received built-in record is destroyed according to its
// writer's id.
RTPS::GUID_t changeWriterGuid(RTPS::EntityId_t id = {{0, 0, 1}, 0x02}) {
    RTPS::GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.guidPrefix[1] = 0xAA;
    g.entityId = id;
    return g;
}

// Byte i is i * 7 + 3 modulo 256, which repeats only after 256 bytes. Fragments of 100 bytes in a
// small sample therefore begin with different values, and one stored at a wrong offset shows up in
// a comparison.
std::vector<uint8_t> changePattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return v;
}

// Bits of a set as the fragment numbers they stand for.
std::vector<uint32_t> missing(FragmentNumberSet const& s) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s.numBits; ++i) {
        if (s.isSet(i)) {
            out.push_back(s.bitmapBase + i);
        }
    }
    return out;
}

}  // namespace

TEST(CacheChange, ConstructionCopiesTheRecordWithAnUnknownNumber) {
    uint8_t payload[8] = {};
    RTPS::SampleInfo info{};
    info.keyHash[3] = 9;
    info.instanceHandle = 77;
    info.statusFlags = RTPS::SAMPLE_ALIVE;
    info.sourceTimestamp = {12, 34};
    info.data = payload;
    info.length = sizeof payload;
    // A real number is set here so that the check below proves the constructor replaces it with
    // the unknown one.
    info.sequenceNumber = {0, 5};

    CacheChange c(changeWriterGuid(), &info);
    EXPECT_EQ(c.sampleInfo.keyHash[3], 9);
    EXPECT_EQ(c.sampleInfo.instanceHandle, 77);
    EXPECT_EQ(c.sampleInfo.sourceTimestamp, (vexa::dds::Time_t{12, 34}));
    // The pointer itself is taken over and the bytes are not copied, so the payload has to outlive
    // the change.
    EXPECT_EQ(c.sampleInfo.data, payload);
    EXPECT_EQ(c.sampleInfo.sequenceNumber, RTPS::SEQUENCENUMBER_UNKNOWN);
    // Completeness is a pair of bits, 1 for the key and 2 for the data. A length of 0 gives no
    // data bit even though the data pointer is set.
    EXPECT_EQ(c.completeness, 2);
    EXPECT_EQ(c.loanCount, 0u);

    info.length = 0;
    EXPECT_EQ(CacheChange(changeWriterGuid(), &info).completeness, 0);
    CacheChange empty(changeWriterGuid(), nullptr);
    EXPECT_EQ(empty.completeness, 0);
    EXPECT_EQ(empty.sampleInfo.data, nullptr);
    EXPECT_EQ(empty.sampleInfo.sourceTimestamp, vexa::dds::TIME_INVALID);
}

TEST(CacheChange, FragmentCountIsTheCeilingOfSampleOverFragmentSize) {
    struct Case {
        uint32_t sample;
        uint16_t fragment;
        bool ok;
        uint32_t count;
    };
    // 10000 / 1024 is about 9.8 and gives 10 fragments, while 10240 divides evenly and gives 10,
    // not 11. A size of 0 on either side is refused and leaves an empty map.
    const Case cases[] = {
        {10000, 1024, true, 10}, {10240, 1024, true, 10}, {1, 1024, true, 1},
        {0, 1024, false, 0},     {1000, 0, false, 0},
    };
    for (Case const& k : cases) {
        CacheChange c(changeWriterGuid(), nullptr);
        c.sampleSize = k.sample;
        c.fragmentSize = k.fragment;
        EXPECT_EQ(c.initFragmentMap(CAP), k.ok) << k.sample << "/" << k.fragment;
        EXPECT_EQ(c.fragmentCount, k.count);
        EXPECT_EQ(c.fragmentMap.size(), k.count);
    }
    CacheChange capped(changeWriterGuid(), nullptr);
    capped.sampleSize = 5000;
    capped.fragmentSize = 100;
    // The cap is compared with the sample size in bytes, not with the number of fragments, which
    // would be just 50 here.
    EXPECT_FALSE(capped.initFragmentMap(4096));
    EXPECT_TRUE(capped.fragmentMap.empty());
}

TEST(CacheChange, AddFragmentStaysInsideTheSample) {
    CacheChange c(changeWriterGuid(), nullptr);
    c.sampleSize = 1000;
    c.fragmentSize = 100;
    ASSERT_TRUE(c.initFragmentMap(CAP));
    EXPECT_FALSE(c.addFragment(0, 3));          // fragment numbers count from 1
    EXPECT_FALSE(c.addFragment(11, 1));         // after the last one
    // The count is clipped to what is left, so 9 and 10 are marked. In 32 bits 9 + 0xFFFFFFFF is
    // 8, an end that lies before the start.
    EXPECT_TRUE(c.addFragment(9, 0xFFFFFFFF));  // first + count wraps in 32 bits
    EXPECT_EQ(c.fragmentMap, (std::vector<bool>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_FALSE(c.allFragmentPresent());
    EXPECT_TRUE(c.addFragment(1, 8));
    EXPECT_TRUE(c.allFragmentPresent());

    // Without a map nothing counts as missing, so allFragmentPresent is true although no data ever
    // came; it cannot serve alone as proof that a sample is there.
    CacheChange none(changeWriterGuid(), nullptr);
    EXPECT_TRUE(none.allFragmentPresent());
    EXPECT_FALSE(none.addFragment(1, 1));
}

// The set is both input and output. Its bitmapBase says where to start looking and comes back as
// the first gap from there on; the return value is the base for the next call, or 0 when this set
// reaches the end.
TEST(CacheChange, MissingFragmentSets) {
    struct Case {
        const char* name;
        uint32_t sample, fragment;
        std::vector<uint32_t> received;
        uint32_t baseIn;
        uint32_t baseOut, numBits;
        std::vector<uint32_t> missing;
        uint32_t next;
    };
    // The bits run up to the last gap: with only 3 missing the set is base 3 with one bit. A set
    // holds at most 256 numbers, so 600 missing fragments take three calls, from 1, 257 and 513,
    // the last with 600 - 512 = 88 bits. With no gap the base stays and numBits is 0.
    const Case cases[] = {
        {"1, 2, 4 of 10", 10000, 1024, {1, 2, 4}, 1, 3, 8, {3, 5, 6, 7, 8, 9, 10}, 0},
        {"base 0 counts as 1", 10000, 1024, {1, 2, 4}, 0, 3, 8, {3, 5, 6, 7, 8, 9, 10}, 0},
        {"from 6 on", 10000, 1024, {1, 2, 4, 6}, 6, 7, 4, {7, 8, 9, 10}, 0},
        {"only 3 missing", 10000, 1024, {1, 2, 4, 5, 6, 7, 8, 9, 10}, 1, 3, 1, {3}, 0},
        {"nothing missing", 1000, 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 1, 0, {}, 0},
        {"base after the last", 1000, 100, {}, 11, 11, 0, {}, 0},
        {"first of three sets", 600, 1, {}, 1, 1, 256, {}, 257},
        {"second of three sets", 600, 1, {}, 257, 257, 256, {}, 513},
        {"last of three sets", 600, 1, {}, 513, 513, 88, {}, 0},
        {"exactly 256 from base", 256, 1, {}, 1, 1, 256, {}, 0},
    };
    for (Case const& k : cases) {
        CacheChange c(changeWriterGuid(), nullptr);
        c.sampleSize = k.sample;
        c.fragmentSize = k.fragment;
        ASSERT_TRUE(c.initFragmentMap(CAP));
        for (uint32_t f : k.received) {
            c.addFragment(f, 1);
        }
        FragmentNumberSet set{};
        set.bitmapBase = k.baseIn;
        EXPECT_EQ(c.getMissingFragmentSet(set), k.next) << k.name;
        EXPECT_EQ(set.bitmapBase, k.baseOut) << k.name;
        EXPECT_EQ(set.numBits, k.numBits) << k.name;
        if (!k.missing.empty()) {
            EXPECT_EQ(missing(set), k.missing) << k.name;
        } else {
            EXPECT_EQ(missing(set).size(), k.numBits) << k.name;  // all set, or none
        }
    }
}

// DATA_FRAG sizes come from the network: every bad combination is refused and leaves the change
// as it was (no buffer, no map).
TEST(CacheChange, MalformedFragmentsAreRefused) {
    const std::vector<uint8_t> bytes = changePattern(4096);
    struct Case {
        const char* name;
        uint32_t sample;
        uint16_t fragment;
        uint32_t first, count;
        uint64_t length;
        uint32_t cap;
        FragmentVerdict verdict;
    };
    // Passed as the cap, the largest sample size keeps the reader's limit out of the rows that
    // test something else.
    const uint32_t MAX = CacheChange::MAX_SAMPLE_SIZE;
    // In the row with 950 bytes in fragments of 100, the tenth fragment is 50 bytes long, so 49 is
    // one too few. First fragment 0xFFFFFFFF with count 2 wraps to 1, so looking at the end alone
    // would let it through; the first number has to be checked by itself.
    const Case cases[] = {
        {"fragment size 0", 1000, 0, 1, 1, 100, MAX, FragmentVerdict::ZeroFragmentSize},
        {"sample size 0", 0, 100, 1, 1, 100, MAX, FragmentVerdict::BadSampleSize},
        {"sample above 2^31-1", 0x80000000u, 1024, 1, 1, 1024, MAX, FragmentVerdict::BadSampleSize},
        {"huge sample, tiny fragments", 0xFFFFFFFFu, 1, 1, 1, 1, MAX,
         FragmentVerdict::BadSampleSize},
        {"sample above the reader's cap", 5000, 100, 1, 1, 100, 4096,
         FragmentVerdict::BadSampleSize},
        {"a cap above 2^31-1 is no wider", 0x80000000u, 1024, 1, 1, 1024, 0xFFFFFFFFu,
         FragmentVerdict::BadSampleSize},
        {"first fragment 0", 1000, 100, 0, 1, 100, MAX, FragmentVerdict::BadFirstFragment},
        {"first after the last", 1000, 100, 11, 1, 100, MAX, FragmentVerdict::BadFirstFragment},
        {"first wraps with count", 1000, 100, 0xFFFFFFFFu, 2, 200, MAX,
         FragmentVerdict::BadFirstFragment},
        {"no fragments", 1000, 100, 1, 0, 100, MAX, FragmentVerdict::ZeroCount},
        {"less data than two fragments", 1000, 100, 1, 2, 150, MAX, FragmentVerdict::ShortData},
        {"short last fragment", 950, 100, 10, 1, 49, MAX, FragmentVerdict::ShortData},
        {"no data", 1000, 100, 1, 1, 0, MAX, FragmentVerdict::ShortData},
    };
    for (Case const& k : cases) {
        CacheChange c(changeWriterGuid(), nullptr);
        EXPECT_EQ(c.addFragmentData(k.sample, k.fragment, k.first, k.count, bytes.data(), k.length,
                                    k.cap),
                  k.verdict)
            << k.name;
        EXPECT_EQ(c.sampleInfo.data, nullptr) << k.name;
        EXPECT_TRUE(c.fragmentMap.empty()) << k.name;
        EXPECT_EQ(c.completeness, 0) << k.name;
    }
}

// The first accepted fragment fixes the sample and fragment size. Both later calls would be valid
// on a new change, but their sizes mean other offsets or another buffer length, so they are
// refused and the stored sizes stay.
TEST(CacheChange, LaterFragmentsMustKeepTheGeometry) {
    const std::vector<uint8_t> bytes = changePattern(1000);
    CacheChange c(changeWriterGuid(), nullptr);
    ASSERT_EQ(c.addFragmentData(1000, 100, 1, 1, bytes.data(), 100, CAP),
              FragmentVerdict::Accepted);
    EXPECT_EQ(c.addFragmentData(2000, 100, 2, 1, bytes.data(), 100, CAP),
              FragmentVerdict::GeometryChanged);
    EXPECT_EQ(c.addFragmentData(1000, 200, 2, 1, bytes.data(), 200, CAP),
              FragmentVerdict::GeometryChanged);
    EXPECT_EQ(c.sampleSize, 1000u);
    EXPECT_EQ(c.fragmentSize, 100u);
    EXPECT_EQ(c.fragmentCount, 10u);
}

TEST(CacheChange, FragmentsInAnyOrderRebuildTheSample) {
    const std::vector<uint8_t> sample = changePattern(950);
    std::vector<uint8_t> padded(sample);
    padded.resize(1200, 0xEE);  // a last submessage may carry padding after the sample

    CacheChange c(changeWriterGuid(), nullptr);
    c.completeness = 1;  // the key arrived earlier
    struct Chunk {
        uint32_t first, count;
    };
    // Out of order, overlapping, repeated, and the last one claiming more than is left.
    const Chunk chunks[] = {{4, 2}, {1, 1}, {4, 1}, {9, 0xFFFFFFFF}, {2, 3}, {6, 3}};
    // After five chunks, fragments 1 to 5, 9 and 10 are present. The sixth brings 6 to 8 and
    // closes the last gap, which is why completeness is checked before each chunk and again after
    // the loop.
    for (Chunk p : chunks) {
        EXPECT_EQ(c.completeness, 1);  // data only once the last gap is filled
        // Fragment numbers count from 1, so fragment 4 starts at byte 300. Everything up to the
        // end of the padded buffer is handed over, since more data than the fragments need is
        // accepted.
        const size_t offset = (p.first - 1) * 100;
        ASSERT_EQ(c.addFragmentData(950, 100, p.first, p.count, padded.data() + offset,
                                    padded.size() - offset, CAP),
                  FragmentVerdict::Accepted)
            << p.first;
    }
    EXPECT_TRUE(c.allFragmentPresent());
    // The data bit joins the key bit set at the start, 1 + 2 = 3. The length stays 950, so none of
    // the 0xEE padding counts as sample.
    EXPECT_EQ(c.completeness, 3);
    ASSERT_EQ(c.sampleInfo.length, 950u);
    EXPECT_EQ(std::memcmp(c.sampleInfo.data, sample.data(), 950), 0);
    FragmentNumberSet set{};
    set.bitmapBase = 1;
    EXPECT_EQ(c.getMissingFragmentSet(set), 0u);
    EXPECT_EQ(set.numBits, 0u);
}

// Heap bytes in use, blocks the allocator mapped on their own included.
size_t heapInUse() {
    // Large blocks are usually mapped outside the heap and counted in hblkhd, so uordblks alone
    // could miss the sample buffer. The figure belongs to no single object; callers compare two
    // readings.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One DATA_FRAG of 57 bytes (fragment size 1, sample size 2^31-1) once made a reassembly zero-fill
// a 2 GiB fragment map and allocate a 2 GiB buffer. Now a sample above the owner's cap is
// refused, the map takes one bit per fragment, and the sample buffer waits until a quarter of
// the sample has arrived: the memory follows what arrived, never beyond the cap.
TEST(CacheChange, ReassemblyMemoryFollowsWhatArrived) {
    constexpr uint32_t cap = 16u << 20;
    const std::vector<uint8_t> bytes = changePattern(4096);
    // The expected limits follow from the 16 MiB cap. Fragments of one byte need 16 Mi bits of
    // map, which is cap / 8 or 2 MiB. With 4096-byte fragments there are 4096 of them: a tenth is
    // 409 fragments, whose bytes may take cap / 10, plus 64 bytes of bookkeeping for each fragment
    // of the sample. The 4096 added elsewhere is slack.
    struct Case {
        const char* name;
        uint32_t sample;
        uint16_t fragment;
        uint32_t fragmentsSent;  // one DATA_FRAG each, from the first fragment on
        FragmentVerdict verdict;
        size_t most;  // heap the change may hold afterwards
    } const cases[] = {
        {"the 57-byte datagram", CacheChange::MAX_SAMPLE_SIZE, 1, 1, FragmentVerdict::BadSampleSize,
         0},
        {"sample at the cap in fragments of one byte", cap, 1, 1, FragmentVerdict::Accepted,
         cap / 8 + 4096},
        {"a tenth of a sample at the cap", cap, 4096, cap / 4096 / 10, FragmentVerdict::Accepted,
         cap / 10 + cap / 4096 * 64},
        {"a quarter of it: the whole buffer", cap, 4096, cap / 4096 / 4, FragmentVerdict::Accepted,
         cap + 4096},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        // Read before the change exists, so that the difference from the later reading is what the
        // change holds.
        const size_t before = heapInUse();
        size_t held = 0;
        {
            CacheChange c(changeWriterGuid(), nullptr);
            FragmentVerdict verdict = FragmentVerdict::Accepted;
            // Stops at the first refusal, so the verdict compared below is the one that ended the
            // loop. Every fragment carries the same bytes because only memory use matters here.
            for (uint32_t f = 1; f <= k.fragmentsSent && verdict == FragmentVerdict::Accepted;
                 ++f) {
                verdict =
                    c.addFragmentData(k.sample, k.fragment, f, 1, bytes.data(), k.fragment, cap);
            }
            EXPECT_EQ(verdict, k.verdict);
            const size_t after = heapInUse();
            // The sizes are unsigned, so a drop in heap use would wrap to a huge number; it counts
            // as 0 instead.
            held = after > before ? after - before : 0;
            // The buffer must exist exactly when four times the bytes sent reach the sample size:
            // 1024 * 4096 * 4 is the full 16 MiB, while 409 * 4096 * 4 falls short.
            EXPECT_EQ(c.sampleInfo.data != nullptr,
                      uint64_t{k.fragmentsSent} * k.fragment * 4 >= k.sample);
        }
        EXPECT_LE(held, k.most);
        EXPECT_LE(held, size_t{cap} + 4096);
    }
}

namespace {

// Destroy calls per kind, indexed by the numeric value of OwnerTopicType.
int g_destroyed[8];
size_t g_packedSize = 100;

// Ignores the record and produces g_packedSize bytes, which lets a test choose the packed length.
bool fakePack(void const*, std::vector<uint8_t>& out) {
    out.assign(g_packedSize, 0x5A);
    return true;
}
// A destroy function receives nothing but the record, so each kind gets its own instantiation to
// show which one was called. Nothing is freed, as the records in these tests are local integers.
template <int KIND>
void fakeDestroy(void*) {
    ++g_destroyed[KIND];
}
// The index is the kind's value. Entries 0 to 2 are placeholders that the fixture does not
// register.
const RTPS::BuiltinRecordOps OPS[8] = {
    {nullptr, nullptr},         {nullptr, nullptr},         {nullptr, nullptr},
    {fakePack, fakeDestroy<3>}, {fakePack, fakeDestroy<4>}, {fakePack, fakeDestroy<5>},
    {fakePack, fakeDestroy<6>}, {fakePack, fakeDestroy<7>},
};

// Registers the fakes for kinds 3 to 7 before each test and removes them afterwards, so they do
// not leak into other tests. The packed size is reset too, because one test raises it.
class CacheChangePayload : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 3; k <= 7; ++k) {
            RTPS::setBuiltinRecordOps(static_cast<RTPS::OwnerTopicType>(k), &OPS[k]);
        }
        std::memset(g_destroyed, 0, sizeof g_destroyed);
        g_packedSize = 100;
    }
    void TearDown() override {
        for (int k = 3; k <= 7; ++k) {
            RTPS::setBuiltinRecordOps(static_cast<RTPS::OwnerTopicType>(k), nullptr);
        }
    }
};

}  // namespace

TEST_F(CacheChangePayload, WhatEachKindFrees) {
    int record = 0;
    RTPS::SampleInfo info{};
    info.data = &record;
    info.length = sizeof record;
    struct Case {
        RTPS::OwnerTopicType kind;
        int32_t payloadKind;
        bool packed;
        bool recordDestroyed;
    };
    // User and received kinds succeed without packing anything and keep payloadKind 0. The
    // participant and participant message kinds are packed but not destroyed, although a destroy
    // function is registered for both.
    const Case cases[] = {
        {RTPS::OWNER_USER, 0, false, false},
        {RTPS::OWNER_RECEIVED, 0, false, false},
        {RTPS::OWNER_PUBLICATION, 3, true, true},
        {RTPS::OWNER_SUBSCRIPTION, 4, true, true},
        {RTPS::OWNER_PARTICIPANT, 5, true, false},  // the participant's own record
        {RTPS::OWNER_TOPIC, 6, true, true},
        {RTPS::OWNER_PARTICIPANT_MESSAGE, 7, true, false},
    };
    for (Case const& k : cases) {
        std::memset(g_destroyed, 0, sizeof g_destroyed);
        {
            // The scope ends before the counters are read, since the destructor is what calls the
            // destroy function.
            CacheChange c(changeWriterGuid(), &info);
            EXPECT_TRUE(c.storePackedData(k.kind));
            EXPECT_EQ(c.payloadKind, k.payloadKind);
            EXPECT_EQ(c.packedLength, k.packed ? 100u : 0u);
            EXPECT_EQ(c.packedData.size(), c.packedLength);
        }
        // The sum over all kinds also catches a call to another kind's function, which the single
        // counter checked below would not show.
        int total = 0;
        for (int d : g_destroyed) {
            total += d;
        }
        EXPECT_EQ(total, k.recordDestroyed ? 1 : 0) << k.kind;
        if (k.recordDestroyed) {
            EXPECT_EQ(g_destroyed[k.kind], 1);
        }
    }
}

TEST_F(CacheChangePayload, PackedLengthAbove65535IsKept) {
    int record = 0;
    RTPS::SampleInfo info{};
    info.data = &record;
    // 70000 does not fit in 16 bits and would come back as 70000 - 65536 = 4464 if the length were
    // narrowed anywhere.
    g_packedSize = 70000;
    CacheChange c(changeWriterGuid(), &info);
    ASSERT_TRUE(c.storePackedData(RTPS::OWNER_PUBLICATION));
    EXPECT_EQ(c.packedLength, 70000u);
}

TEST_F(CacheChangePayload, KindWithoutEncoderIsRefused) {
    // Removes the registration the fixture made. The refused call must leave the kind at 0 and
    // ownership unset, so the record stays with the caller.
    RTPS::setBuiltinRecordOps(RTPS::OWNER_TOPIC, nullptr);
    int record = 0;
    RTPS::SampleInfo info{};
    info.data = &record;
    CacheChange c(changeWriterGuid(), &info);
    EXPECT_FALSE(c.storePackedData(RTPS::OWNER_TOPIC));
    EXPECT_EQ(c.payloadKind, 0);
    EXPECT_FALSE(c.ownsRecord);
}

TEST_F(CacheChangePayload, ReceivedBuiltinRecordIsDestroyedByItsWritersKind) {
    int record = 0;
    RTPS::SampleInfo info{};
    info.data = &record;
    info.length = sizeof record;
    {
        CacheChange c(changeWriterGuid(RTPS::_ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER), &info);
        // Set by hand, because storePackedData with this kind leaves payloadKind at 0. The value
        // says that the record was received but not its type, so the destructor goes by the
        // writer's entity id, and ownsRecord decides whether it destroys the record at all.
        c.payloadKind = RTPS::OWNER_RECEIVED;
        c.ownsRecord = true;
    }
    EXPECT_EQ(g_destroyed[RTPS::OWNER_SUBSCRIPTION], 1);
    {
        // Data that points into the message is not a record to destroy.
        CacheChange c(changeWriterGuid(RTPS::_ENTITYID_SEDP_BUILTIN_TOPIC_WRITER), &info);
        c.payloadKind = RTPS::OWNER_RECEIVED;
    }
    EXPECT_EQ(g_destroyed[RTPS::OWNER_TOPIC], 0);
}

TEST(CacheChange, HoldsOneReferenceOnItsMessage) {
    uint8_t datagram[32] = {};
    auto* m = new RTPS::RTPSMessage(datagram, sizeof datagram);
    // Keeps the message alive after the change is gone, so that its count can still be read.
    m->addReference();  // the test's own
    {
        CacheChange c(changeWriterGuid(), nullptr);
        c.payloadKind = RTPS::OWNER_RECEIVED;
        c.attachMessage(m);
        // Attaching the same message again must not add a reference: one from the test and one
        // from the change make 2, and the destructor gives back one.
        c.attachMessage(m);
        EXPECT_EQ(m->getReferenceCount(), 2u);
    }
    EXPECT_EQ(m->getReferenceCount(), 1u);
    m->removeReference();  // deletes it
}
