// dds::sub::find and dds::pub::find as an application calls them: a subscriber's reader or a
// publisher's writer by topic name, the readers holding samples in given states, and the
// built-in subscriber's readers, through which discovery data is read.

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TypedFixture.h"
#include "fake/FakeParticipant.h"
#include "WokenWait.h"

namespace {

using apitest::Keyed;
using dds::domain::DomainParticipant;
using dds::pub::AnyDataWriter;
using dds::pub::DataWriter;
using dds::sub::AnyDataReader;
using dds::sub::DataReader;
using dds::sub::status::DataState;
using dds::topic::ParticipantBuiltinTopicData;

// The base template takes this class as its argument, so static members it declares belong to this
// suite alone. The tests use its participant and its topic, which they look up as "FindKeyed".
class FindTest : public apitest::KeyedTopicSuite<FindTest> {
public:
    static constexpr char const* TOPIC = "FindKeyed";

protected:
    // The base goes first because other_ is created on the participant it sets up.
    static void SetUpTestSuite() {
        KeyedTopicSuite::SetUpTestSuite();
        other_ = new dds::topic::Topic<Keyed>(*dp_, "FindOther");
    }
    // Reverse order: the second topic has to go before the participant it was created on.
    static void TearDownTestSuite() {
        delete other_;
        other_ = nullptr;
        KeyedTopicSuite::TearDownTestSuite();
    }

    // Has the same sample type as the main topic but a different name, so a search that matched on
    // type alone would be caught.
    static inline dds::topic::Topic<Keyed>* other_ = nullptr;
};

// By topic name: the reader of that topic, as a typed handle of its own type or as an
// AnyDataReader; nothing for another topic, another sample type or no room.
TEST_F(FindTest, subscriberReaderByTopicName) {
    dds::sub::Subscriber sub(*dp_);
    DataReader<Keyed> reader(sub, *topic_);

    std::vector<DataReader<Keyed>> typed;
    EXPECT_EQ(dds::sub::find<DataReader<Keyed>>(sub, "FindKeyed", std::back_inserter(typed)), 1u);
    ASSERT_EQ(typed.size(), 1u);
    // Handles compare equal when they refer to the same reader, so this shows that find returns
    // the existing reader and does not make another.
    EXPECT_TRUE(typed[0] == reader);

    std::vector<AnyDataReader> any;
    EXPECT_EQ(dds::sub::find<AnyDataReader>(sub, "FindKeyed", std::back_inserter(any)), 1u);
    ASSERT_EQ(any.size(), 1u);
    EXPECT_TRUE(any[0] == AnyDataReader(reader));
    EXPECT_EQ(any[0].topic_name(), "FindKeyed");
    // Converts back from the untyped handle to the typed one and must arrive at the same reader.
    EXPECT_TRUE(any[0].get<DataReader<Keyed>>() == reader);

    // The iterator form assigns to elements that already exist, hence two null handles. With room
    // for two and one reader found, it returns 1, fills the first slot and leaves the second null.
    std::vector<DataReader<Keyed>> slots(2, DataReader<Keyed>(dds::core::null_type()));
    EXPECT_EQ(dds::sub::find<DataReader<Keyed>>(sub, "FindKeyed", slots.begin(), 2), 1u);
    EXPECT_TRUE(slots[0] == reader);
    EXPECT_EQ(slots[1].delegate(), nullptr) << "written past what was found";

    // The topic name matches but the sample type does not: the result is a count of zero and an
    // empty vector, with no exception.
    std::vector<DataReader<ParticipantBuiltinTopicData>> wrongType;
    EXPECT_EQ(dds::sub::find<DataReader<ParticipantBuiltinTopicData>>(
                  sub, "FindKeyed", std::back_inserter(wrongType)),
              0u);
    EXPECT_TRUE(wrongType.empty());
    // any still holds its one element from before. A search without a match must neither append
    // nor clear, which the size check below confirms.
    EXPECT_EQ(dds::sub::find<AnyDataReader>(sub, "FindOther", std::back_inserter(any)), 0u);
    // A capacity of zero yields zero even though a matching reader exists.
    EXPECT_EQ(dds::sub::find<DataReader<Keyed>>(sub, "FindKeyed", slots.begin(), 0), 0u);
    EXPECT_EQ(any.size(), 1u);

    // The search by name and the search by state each report a closed subscriber with their own
    // place number.
    sub.close();
    apitest::expectThrowText<dds::core::AlreadyClosedError>(
        [&] { dds::sub::find<AnyDataReader>(sub, "FindKeyed", std::back_inserter(any)); },
        "Subscriber is already closed at SubscriberDelegate:337");
    apitest::expectThrowText<dds::core::AlreadyClosedError>(
        [&] { dds::sub::find<AnyDataReader>(sub, DataState::any(), std::back_inserter(any)); },
        "Subscriber is already closed at SubscriberDelegate:357");
}

// By state: the readers that hold samples in those states, and only those.
TEST_F(FindTest, subscriberReadersByTheStatesOfTheirSamples) {
    dds::sub::Subscriber sub(*dp_);
    // Created first and never given a sample, so it must stay out of every result below, even for
    // DataState::any().
    DataReader<Keyed> quiet(sub, *other_);
    DataReader<Keyed> busy(sub, *topic_);
    // Attached before the sample is offered, so the wait below ends when the sample has become
    // visible as new data. Searching without that wait could run ahead of the delivery.
    dds::sub::cond::ReadCondition arrived(busy, DataState::new_data());
    dds::core::cond::WaitSet ws;
    ws += arrived;
    apitest::offer(busy->reader(), 1, 1);
    apitest::wokenWait(ws, dds::core::Duration(5, 0));

    std::vector<AnyDataReader> found;
    EXPECT_EQ(dds::sub::find<AnyDataReader>(sub, DataState::new_data(), std::back_inserter(found)),
              1u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0] == AnyDataReader(busy));

    std::vector<DataReader<Keyed>> typed(1, DataReader<Keyed>(dds::core::null_type()));
    EXPECT_EQ(dds::sub::find<DataReader<Keyed>>(sub, DataState::any(), typed.begin(), 1), 1u);
    EXPECT_TRUE(typed[0] == busy);

    // read() marks the sample as read but leaves it in the reader, where take() would remove it.
    // The reader therefore stops matching new_data and still matches any.
    busy.read();
    // The back inserter appends, so the earlier result is cleared before the vector is used again.
    found.clear();
    EXPECT_EQ(dds::sub::find<AnyDataReader>(sub, DataState::new_data(), std::back_inserter(found)),
              0u);
    EXPECT_EQ(dds::sub::find<AnyDataReader>(sub, DataState::any(), std::back_inserter(found)), 1u);
}

// By topic name: the publisher's writer, typed or as an AnyDataWriter.
TEST_F(FindTest, publisherWriterByTopicName) {
    dds::pub::Publisher pub(*dp_);
    DataWriter<Keyed> writer(pub, *topic_);

    std::vector<DataWriter<Keyed>> typed;
    EXPECT_EQ(dds::pub::find<DataWriter<Keyed>>(pub, "FindKeyed", std::back_inserter(typed)), 1u);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_TRUE(typed[0] == writer);

    std::vector<AnyDataWriter> any(1, AnyDataWriter(writer));
    EXPECT_EQ(dds::pub::find<AnyDataWriter>(pub, "FindKeyed", any.begin(), 1), 1u);
    EXPECT_TRUE(any[0] == AnyDataWriter(writer));
    EXPECT_EQ(any[0].topic_name(), "FindKeyed");

    std::vector<DataWriter<ParticipantBuiltinTopicData>> wrongType;
    EXPECT_EQ(dds::pub::find<DataWriter<ParticipantBuiltinTopicData>>(
                  pub, "FindKeyed", std::back_inserter(wrongType)),
              0u);
    // Nothing is appended for a topic without a writer, so typed keeps the single entry from the
    // first search.
    EXPECT_EQ(dds::pub::find<DataWriter<Keyed>>(pub, "FindOther", std::back_inserter(typed)), 0u);
    EXPECT_EQ(typed.size(), 1u);

    pub.close();
    apitest::expectThrowText<dds::core::AlreadyClosedError>(
        [&] { dds::pub::find<AnyDataWriter>(pub, "FindKeyed", any.begin(), 1); },
        "Publisher is already closed at PublisherDelegate:321");
}

// The built-in subscriber's participant reader is found as a typed reader of the built-in
// type (not of another) and delivers what discovery learns; a second find gives the same
// reader, and a find by state lists it under its topic name.
TEST(FindBuiltin, participantReaderDeliversDiscoveredParticipants) {
    DomainParticipant dp(apitest::DOMAIN);
    // Has to follow the creation of dp directly, since newest() would return a different engine
    // participant if another were created in between.
    vexatest::FakeParticipant* engine = vexatest::FakeEngine::instance().newest();
    dds::sub::Subscriber builtin = dds::sub::builtin_subscriber(dp);

    std::vector<DataReader<ParticipantBuiltinTopicData>> readers;
    ASSERT_EQ(dds::sub::find<DataReader<ParticipantBuiltinTopicData>>(builtin, "DCPSParticipant",
                                                                      std::back_inserter(readers)),
              1u);
    // A reference into the vector: readers must not grow from here on, or the reference would
    // dangle. The second search below therefore fills a vector of its own.
    DataReader<ParticipantBuiltinTopicData>& reader = readers[0];
    std::vector<DataReader<Keyed>> wrongType;
    EXPECT_EQ(dds::sub::find<DataReader<Keyed>>(builtin, "DCPSParticipant",
                                                std::back_inserter(wrongType)),
              0u);

    dds::sub::cond::ReadCondition arrived(reader, DataState::new_data());
    dds::core::cond::WaitSet ws;
    ws += arrived;
    // The same three values go into the record and into the change, and are compared with the key
    // of the delivered sample at the end.
    unsigned const peer[3] = {0xAAAA0101u, 2u, 3u};
    vexa::dds::ParticipantBuiltinTopicData record;
    for (unsigned i = 0; i < 3; ++i) {
        record.key.value[i] = peer[i];
    }
    RTPS::SampleInfo info{};
    info.statusFlags = RTPS::SAMPLE_ALIVE;
    info.length = sizeof record;
    vexatest::FakeReader* announcements =
        engine->builtinReader(vexatest::FakeParticipant::PARTICIPANT_READER);
    // The change must be in the fake reader before the notice pointing to it is queued. drain()
    // then works through the queue, and the wait covers the rest of the way to the API reader.
    RTPS::SampleInfo* change =
        announcements->addHeldChange(info, &record, sizeof record, peer, 0x1C1);
    engine->queueChangeAvailable(announcements, nullptr, change);
    engine->drain();
    apitest::wokenWait(ws, dds::core::Duration(5, 0));

    // Exactly one reader is expected, so the other built-in readers must not be listed: only the
    // participant announcement was fed in.
    std::vector<AnyDataReader> withData;
    EXPECT_EQ(
        dds::sub::find<AnyDataReader>(builtin, DataState::new_data(), std::back_inserter(withData)),
        1u);
    ASSERT_EQ(withData.size(), 1u);
    EXPECT_TRUE(withData[0] == AnyDataReader(reader));
    EXPECT_EQ(withData[0].topic_name(), "DCPSParticipant");
    EXPECT_EQ(withData[0].type_name(), "dds::topic::ParticipantBuiltinTopicData");

    dds::sub::LoanedSamples<ParticipantBuiltinTopicData> samples = reader.take();
    ASSERT_EQ(samples.length(), 1u);
    // Validity is asserted first because a sample without valid data has no key to read.
    ASSERT_TRUE(samples[0].info().valid());
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(samples[0].data().key().value[i], peer[i]) << i;
    }

    // The samples have been taken by now, yet the search by name still finds the reader, because
    // it does not depend on what the reader holds.
    std::vector<DataReader<ParticipantBuiltinTopicData>> again;
    dds::sub::find<DataReader<ParticipantBuiltinTopicData>>(builtin, "DCPSParticipant",
                                                            std::back_inserter(again));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0] == reader);
    dp.close();
}

}  // namespace
