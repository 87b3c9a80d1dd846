/*
 * Exercises the writer base through a subclass with empty protocol hooks, against a
 * FakeParticipant whose pool lends the payload blocks. Samples enter through addChange, which
 * returns a handle; the tests turn that handle back into a sequence number to look the change up
 * in the history. Where a payload lives and when its block is returned are checked through the
 * pool's lentBytes count. Each get_change is a loan that free_change must end, and the writer has
 * to go before the participant that holds the pool.
 */
#include "rtps/writer/WriterImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FakeParticipant.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/writer/ChangeHandle.h"

using namespace RTPS;

namespace {

// The base alone: no protocol, every change stays where the base puts it.
class PlainWriter : public WriterImpl {
public:
    using WriterImpl::WriterImpl;
    void start() override {}
    void assertLiveliness() override {}
    void checkMatchedReaders(std::vector<ReaderProxyInfo*>) override {}
    void checkMatchedReader(DiscoveredReaderData const*) override {}
    void removeMatchedReaders(GUID_t) override {}
    void setProtocol(EndpointProtocolKind kind) { m_protocolKind = kind; }
};

// The kind byte decides how the writer is treated: the tests pass 0x03 for a user writer and 0xC2
// for a builtin one, where the two top bits mark a builtin entity in RTPS.
EndpointConfig configFor(uint8_t kind) {
    EndpointConfig c{};
    c.guid.guidPrefix[0] = 0xAA;
    c.guid.entityId = EntityId_t{{0, 0, 0x31}, kind};
    c.topicKind = TOPIC_KIND_NO_KEY;
    c.reliabilityLevel = RELIABILITY_BEST_EFFORT;
    c.unicastLocator = _LOCATOR_INVALID;
    c.multicastLocator = _LOCATOR_INVALID;
    return c;
}

// Above what a change keeps in itself: these samples take pool blocks.
constexpr size_t kPooled = CacheChange::SMALL_PAYLOAD + 72;

// info.data points into bytes, so a Sample must outlive the call that reads it, and a copied
// Sample would still point at the first one's buffer. info{} is initialised before the constructor
// body runs, so the body's values stand.
struct Sample {
    explicit Sample(uint8_t fill, size_t n = kPooled) : bytes(n, fill) {
        info.data = bytes.data();
        info.length = n;
    }
    std::vector<uint8_t> bytes;
    SampleInfo info{};
};

class WriterImplTest : public ::testing::Test {
protected:
    WriterImplTest() : participant(new FakeParticipant) {
        publication.topic_name = "Temperature";
        EndpointConfig c = configFor(0x03);
        writer = new PlainWriter(participant.get(), &c, &publication, 5);
    }
    // The writer goes first because it gives its blocks back to the participant's pool. Tests that
    // end the writer themselves set the pointer to null, which makes this delete do nothing.
    ~WriterImplTest() override {
        delete writer;
        participant.reset();
    }

    std::unique_ptr<FakeParticipant> participant;
    vexa::dds::PublicationBuiltinTopicData publication;
    PlainWriter* writer;
};

TEST(ChangeHandle, SequenceNumbersAndHandles) {
    // The high part lands in the lower 32 bits of the handle and the low part in the upper 32: {0,
    // 1} gives 0x0000000100000000, so consecutive writes differ by 0x100000000.
    EXPECT_EQ(sequenceToHandle({0, 1}), 0x0000000100000000);
    EXPECT_EQ(sequenceToHandle({-1, 0}), CHANGE_NOT_TAKEN);
    EXPECT_EQ(sequenceToHandle({2, 0xFFFFFFFF}), static_cast<int64_t>(0xFFFFFFFF00000002));
    // A low part with its top bit set and a negative high part show that neither half's sign
    // spills into the other on the way there and back.
    for (SequenceNumber_t sn :
         {SequenceNumber_t{0, 1}, SequenceNumber_t{7, 0x80000000}, SequenceNumber_t{-3, 9}}) {
        EXPECT_EQ(handleToSequence(sequenceToHandle(sn)), sn);
    }
}

TEST_F(WriterImplTest, TakesTheTopicNameAndNumbersFromOne) {
    EXPECT_EQ(writer->getName(), "Temperature");
    Sample s(7);
    EXPECT_EQ(writer->addChange(&s.info), 0x0000000100000000);
    EXPECT_EQ(writer->addChange(&s.info), 0x0000000200000000);
    EXPECT_TRUE(writer->livelinessShown());
}

TEST_F(WriterImplTest, TheSampleIsCopiedIntoAPoolBlock) {
    Sample s(7);
    writer->addChange(&s.info);
    s.bytes.assign(s.bytes.size(), 0);  // the application reuses its buffer
    CacheChange* c = writer->getHistory().getEarliestChange();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->userBuffer, nullptr);
    EXPECT_EQ(c->sampleInfo.data, c->userBuffer->data.get());
    EXPECT_EQ(c->sampleInfo.length, kPooled);
    EXPECT_EQ(static_cast<uint8_t const*>(c->sampleInfo.data)[kPooled - 1], 7);
}

// Up to SMALL_PAYLOAD bytes the change keeps the copy itself and takes no block; above, a block
// of the sample's size class. Either way the copy is whole and the application's buffer is
// its own again at once.
TEST_F(WriterImplTest, ASmallSampleIsKeptInItsChangeALargerOneInABlock) {
    const size_t small = CacheChange::SMALL_PAYLOAD;
    // The sizes sit on both sides of the limit: small itself still fits in the change, small + 1
    // is the first to need a block.
    for (size_t n : {size_t{1}, size_t{64}, small, small + 1, size_t{4096}}) {
        Sample s(static_cast<uint8_t>(n), n);
        // The fill is n cut to eight bits, so 4096 gives 0, the same value the buffer is
        // overwritten with below. The first byte is then the one that tells the stored copy from
        // the reused buffer.
        s.bytes[0] = 0xA5;
        const uint64_t lentBefore = participant->pool->lentBytes();
        const int64_t h = writer->addChange(&s.info);
        s.bytes.assign(n, 0);
        CacheChange* c = writer->getHistory().get_change(handleToSequence(h));
        ASSERT_NE(c, nullptr) << n;
        ASSERT_EQ(c->sampleInfo.length, n);
        uint8_t const* bytes = static_cast<uint8_t const*>(c->sampleInfo.data);
        EXPECT_EQ(bytes[0], 0xA5) << n;
        for (size_t i = 1; i < n; ++i) {
            ASSERT_EQ(bytes[i], static_cast<uint8_t>(n)) << n << " at " << i;
        }
        if (n <= small) {
            EXPECT_EQ(c->userBuffer, nullptr) << n;
            EXPECT_EQ(bytes, c->smallPayload) << n;
            EXPECT_EQ(participant->pool->lentBytes(), lentBefore) << n;
        } else {
            ASSERT_NE(c->userBuffer, nullptr) << n;
            EXPECT_EQ(participant->pool->lentBytes(),
                      lentBefore + RTPS::UserInputBufferPool::blockSizeFor(n))
                << n;
        }
        // Ends the loan get_change began; an open loan would keep the block lent even after the
        // history drops the change.
        writer->getHistory().free_change(c);
    }
}

// A sample packed into the room the writer staged goes into the history as it is; the next
// stage lends another room, so what the history holds stays the first sample's.
TEST_F(WriterImplTest, AStagedSampleIsStoredWithoutACopyAndKeepsItsBytes) {
    uint8_t* const room = writer->stagePayload(kPooled);
    ASSERT_NE(room, nullptr);
    std::memset(room, 0x11, kPooled);
    SampleInfo first{};
    first.data = room;
    first.length = kPooled;
    const int64_t h = writer->addChange(&first);

    uint8_t* const next = writer->stagePayload(kPooled);
    ASSERT_NE(next, nullptr);
    // The first room now belongs to a stored change, so handing it out again would let the second
    // sample overwrite the first.
    EXPECT_NE(next, room);
    std::memset(next, 0x22, kPooled);
    SampleInfo second{};
    second.data = next;
    second.length = kPooled;
    writer->addChange(&second);

    CacheChange* c = writer->getHistory().get_change(handleToSequence(h));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sampleInfo.data, room);
    EXPECT_EQ(c->sampleInfo.length, kPooled);
    for (size_t i = 0; i < kPooled; ++i) {
        ASSERT_EQ(room[i], 0x11) << i;
    }
    writer->getHistory().free_change(c);
    // One block a change, none staged beside them.
    EXPECT_EQ(participant->pool->lentBytes(), 2 * RTPS::UserInputBufferPool::blockSizeFor(kPooled));
}

// A room no change took stays staged for the next sample of its size class; one of another
// class gives it back first, and the writer gives back the last when it goes. Samples the
// change keeps in itself get none.
TEST_F(WriterImplTest, AStagedRoomNoChangeTookIsReusedReplacedAndGivenBack) {
    const uint64_t block = RTPS::UserInputBufferPool::blockSizeFor(kPooled);
    uint8_t* const room = writer->stagePayload(kPooled);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(writer->stagePayload(kPooled), room);

    Sample copied(0x33);  // the application's own buffer: copied, the room stays
    writer->addChange(&copied.info);
    EXPECT_NE(writer->getHistory().getEarliestChange()->sampleInfo.data, room);
    EXPECT_EQ(writer->stagePayload(kPooled), room);
    EXPECT_EQ(participant->pool->lentBytes(), 2 * block);

    const size_t larger = 4096;
    // Guards the step below: were both sizes in one class, the staged room would be reused and no
    // exchange would be tested.
    ASSERT_NE(RTPS::UserInputBufferPool::blockSizeFor(larger), block);
    EXPECT_NE(writer->stagePayload(larger), nullptr);
    // The kPooled room has gone back; what stays lent is the copied sample's block and the new,
    // larger room.
    EXPECT_EQ(participant->pool->lentBytes(),
              block + RTPS::UserInputBufferPool::blockSizeFor(larger));

    EXPECT_EQ(writer->stagePayload(CacheChange::SMALL_PAYLOAD), nullptr);
    EXPECT_EQ(writer->stagePayload(0), nullptr);

    delete writer;
    writer = nullptr;
    EXPECT_EQ(participant->pool->lentBytes(), 0u);
}

TEST_F(WriterImplTest, ANullSampleThrowsButCountsAsWritten) {
    // Cleared first, so that a true livelinessShown at the end can only come from the refused
    // call.
    writer->setWritten(false);
    try {
        writer->addChange(nullptr);
        ADD_FAILURE();
    } catch (BAD_PARAMETERS const& e) {
        EXPECT_STREQ(e.what(), "Неверные данные сэмпла");
    }
    EXPECT_TRUE(writer->livelinessShown());
    EXPECT_EQ(writer->getHistory().size(), 0u);
}

TEST_F(WriterImplTest, BadHandlesAndChangesAreRefused) {
    // Handle 0 stands for {0, 0}, below the first number 1; the other two have a negative high
    // part.
    for (int64_t h : {int64_t{0}, sequenceToHandle({-1, 1}), sequenceToHandle({-5, 0})}) {
        try {
            writer->deleteChange(h);
            ADD_FAILURE() << h;
        } catch (BAD_PARAMETERS const& e) {
            EXPECT_STREQ(e.what(), "Неверный порядковый номер сэмпла");
        }
    }
    try {
        writer->deleteChange(static_cast<CacheChange*>(nullptr));
        ADD_FAILURE();
    } catch (BAD_PARAMETERS const& e) {
        EXPECT_STREQ(e.what(), "Неверный указатель на сэмпл");
    }
}

// A block goes back to the pool only when the history frees its change: a change still loaned
// (being sent, queued, or listed for a reader) keeps its bytes.
TEST_F(WriterImplTest, ABlockIsNotReusedWhileItsChangeIsLoaned) {
    Sample first(0x11);
    const int64_t h = writer->addChange(&first.info);
    CacheChange* loaned = writer->getHistory().get_change(handleToSequence(h));
    ASSERT_NE(loaned, nullptr);
    const uint64_t lentBefore = participant->pool->lentBytes();
    // The history lets go of the change here, but the loan is still open, so the lent count must
    // not move.
    writer->deleteChange(h);
    EXPECT_EQ(participant->pool->lentBytes(), lentBefore);
    for (int i = 0; i < 20; ++i) {  // more than the pool's blocks
        Sample other(0x22);
        writer->addChange(&other.info);
    }
    uint8_t const* bytes = static_cast<uint8_t const*>(loaned->sampleInfo.data);
    for (size_t i = 0; i < kPooled; ++i) {
        ASSERT_EQ(bytes[i], 0x11) << i;
    }
    // Measured again, because the additions above borrow blocks of their own and lentBefore no
    // longer serves as the starting point.
    const uint64_t lentWhileLoaned = participant->pool->lentBytes();
    writer->getHistory().free_change(loaned);  // the last loan: the block goes back now
    EXPECT_EQ(participant->pool->lentBytes(),
              lentWhileLoaned - RTPS::UserInputBufferPool::blockSizeFor(kPooled));
}

TEST_F(WriterImplTest, DestroyingTheWriterReturnsEveryBlock) {
    for (int i = 0; i < 5; ++i) {
        Sample s(static_cast<uint8_t>(i));
        writer->addChange(&s.info);
    }
    EXPECT_EQ(participant->pool->lentBytes(), 5 * RTPS::UserInputBufferPool::blockSizeFor(kPooled));
    delete writer;
    writer = nullptr;
    EXPECT_EQ(participant->pool->lentBytes(), 0u);
}

TEST_F(WriterImplTest, SetQoSReplacesTheDescriptionAndReannouncesWhileActive) {
    vexa::dds::PublicationBuiltinTopicData changed = publication;
    changed.user_data.value = {1, 2, 3};
    writer->setQoS(changed, RTPS_AdditionalTopicData{}, 1);
    EXPECT_EQ(participant->modifyWriterCalls.load(), 1);
    EXPECT_EQ(writer->getDCPSConfig()->user_data.value, changed.user_data.value);

    // A stopped writer ignores setQoS: the call count stays at 1, the description keeps {1, 2, 3}
    // and takeDCPSConfig yields null.
    writer->stop();
    vexa::dds::PublicationBuiltinTopicData later = publication;
    later.user_data.value = {9};
    writer->setQoS(later, RTPS_AdditionalTopicData{}, 1);
    EXPECT_EQ(participant->modifyWriterCalls.load(), 1);
    EXPECT_EQ(writer->getDCPSConfig()->user_data.value, changed.user_data.value);
    EXPECT_EQ(writer->takeDCPSConfig(), nullptr);
}

TEST_F(WriterImplTest, CloseUnregistersAUserWriterAndFreesItsBlocks) {
    Sample s(1);
    writer->addChange(&s.info);
    EXPECT_NE(participant->pool->lentBytes(), 0u);
    writer->setProtocol(PROTOCOL_STATEFUL);
    writer->close();
    // Cleared without a delete, because close has already ended this writer and the fixture would
    // otherwise delete it again.
    writer = nullptr;
    EXPECT_EQ(participant->removeEndpointCalls.load(), 1);
    EXPECT_EQ(participant->pool->lentBytes(), 0u);
}

TEST_F(WriterImplTest, CloseLeavesABuiltinWriterRunning) {
    EndpointConfig c = configFor(0xC2);
    // This one lives on the stack, so close must leave it alive; it is destroyed at the end of the
    // scope, before the fixture's participant.
    PlainWriter builtin(participant.get(), &c, &publication, 0);
    builtin.setProtocol(PROTOCOL_STATEFUL);
    builtin.close();
    EXPECT_TRUE(builtin.isActive());
    EXPECT_EQ(participant->removeEndpointCalls.load(), 0);
}

TEST_F(WriterImplTest, NullArgumentsAreRefusedAtConstruction) {
    EndpointConfig c = configFor(0x03);
    // One pointer is null at a time, so each check is proved on its own.
    EXPECT_THROW(PlainWriter(nullptr, &c, &publication, 0), BAD_PARAMETERS);
    EXPECT_THROW(PlainWriter(participant.get(), &c, nullptr, 0), BAD_PARAMETERS);
    EXPECT_THROW(PlainWriter(participant.get(), nullptr, &publication, 0), BAD_PARAMETERS);
}

}  // namespace
