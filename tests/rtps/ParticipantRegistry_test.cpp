/*
 * Drives a real ParticipantImpl against fakes and checks how it registers local writers and
 * readers and routes discovery and protocol events to them. A FakeFactory shared by test and
 * participant supplies remote endpoints, transport and clock, and records the writers and readers
 * the participant creates. A test first fills the factory, then calls make(), adds endpoints, and
 * reads the results from the recorded fakes or from the built-in writers that carry announcements.
 * That order matters for the clock and the discovered endpoints, which are in place before the
 * participant exists. Changes, heartbeats, lost endpoints, lookups, delivery waits and liveliness
 * tasks are then exercised through the same registry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "ParticipantFakes.h"
#include "rtps/wire/RTPSMessage.h"

using namespace participant_test;
using RTPS::ParticipantImpl;

namespace {

// The participant is given raw addresses of m_comm and m_data, so both must outlive it. Each test
// keeps the participant in a local variable, which dies before the fixture's members do.
class ParticipantRegistry : public ::testing::Test {
protected:
    // Sharing the factory is what lets a test see inside: the participant creates its endpoints
    // through it, and the test finds the same objects in userWriters, userReaders and
    // builtinWriters.
    std::unique_ptr<ParticipantImpl> make() {
        return std::make_unique<ParticipantImpl>(&m_comm, 0, &m_data, 0, false, factory);
    }

    // A remote writer and reader of the topic that discovery knows.
    void knowRemote(std::string const& topic, uint8_t writerKey, uint8_t readerKey,
                    bool writerMulticast = false) {
        // Both records carry the same topic name, so a local reader can match the writer and a
        // local writer can match the reader. The kind bytes 0x02 and 0x07 mark a writer and a
        // reader with key.
        RTPS::DiscoveredWriterData w;
        w.publicationData.topic_name = topic;
        w.writerProxy.remoteWriterGuid = remoteGuid(writerKey, 0x02);
        w.writerProxy.unicastLocatorList.push_back(
            RTPS::Locator_t{RTPS::LOCATOR_KIND_UDPv4, 7511, {}});
        // Optional, because a group on the remote writer makes a matching local reader open a
        // multicast receiver, which only one test wants to count.
        if (writerMulticast) {
            RTPS::Locator_t group{RTPS::LOCATOR_KIND_UDPv4, 7401, {}};
            // Fills the address of the locator: the four octets end up in bytes 12 to 15, so byte
            // 15 is 3, the value the reader test looks for.
            RTPS::strToLoc(&group, "239.1.2.3");
            w.writerProxy.multicastLocatorList.push_back(group);
        }
        factory->remoteWriters.push_back(w);
        RTPS::DiscoveredReaderData r;
        r.subscriptionData.topic_name = topic;
        r.readerProxy.remoteReaderGuid = remoteGuid(readerKey, 0x07);
        factory->remoteReaders.push_back(r);
    }

    ScratchDir m_dir;
    NullCommunicationObject m_comm;
    vexa::dds::ParticipantBuiltinTopicData m_data = ownData();
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
};

// Turns a refusal into its text so that cases can compare it in one expression. Only
// BAD_PARAMETERS is caught; an exception of another type passes through and fails the test.
template <class F>
std::string refusalOf(F&& add) {
    try {
        add();
    } catch (RTPS::BAD_PARAMETERS const& e) {
        return e.what();
    }
    return "";
}

// The time {5, 6} is distinctive on purpose of comparison: the writer test expects it both on the
// announcement and on the writer itself.
RTPS::RTPS_AdditionalTopicData const REGISTRY_EXTRA{{5, 6}, 0};

}  // namespace

// Refusals come in a fixed order: a foreign participant key before the kind, the kind before the
// reliability; nothing is created for any of them.
TEST_F(ParticipantRegistry, AddWriterAndAddReaderRefuseInOrder) {
    auto p = make();
    std::string const noData = "Неверные данные топика";
    std::string const foreign = "Participant Key не совпадает с GUID Prefix участника домена";
    std::string const badKind = "Неверное значение типа топика";
    std::string const badReliability = "Неверное значение типа доставки данных топика";
    // An enum value outside the accepted reliability kinds, made by a cast because no enumerator
    // can supply it here.
    auto const badRel = static_cast<vexa::dds::ReliabilityQosPolicyKind>(2);
    // Most rows break several rules at once, so the text returned shows which check ran first. The
    // row "foreign key first" also has kind 3 and the bad reliability, yet must report the key;
    // "kind before reliability" drops the foreign key and must report the kind.
    struct Case {
        char const* name;
        bool null;
        bool foreignKey;
        RTPS::TOPIC_KIND kind;
        vexa::dds::ReliabilityQosPolicyKind reliability;
        std::string text;
    } const cases[] = {
        {"no description", true, true, 3, badRel, noData},
        {"foreign key first", false, true, 3, badRel, foreign},
        {"kind before reliability", false, false, 3, badRel, badKind},
        {"kind 0", false, false, 0, vexa::dds::RELIABLE_RELIABILITY_QOS, badKind},
        {"reliability 2", false, false, RTPS::TOPIC_KIND_WITH_KEY, badRel, badReliability},
    };
    for (Case const& c : cases) {
        auto pub = publication("T");
        auto sub = subscription("T");
        pub.reliability.kind = sub.reliability.kind = c.reliability;
        // Replaces the participant's own key, which the helpers put in and which lets the last
        // three rows get past this check.
        if (c.foreignKey) {
            pub.participant_key = sub.participant_key = keyOf(REMOTE_PREFIX);
        }
        EXPECT_EQ(
            refusalOf([&] { p->addWriter(c.null ? nullptr : &pub, REGISTRY_EXTRA, c.kind, 1); }),
            c.text)
            << c.name;
        EXPECT_EQ(refusalOf([&] {
                      p->addReader(c.null ? nullptr : &sub, REGISTRY_EXTRA, c.kind, 1, nullptr);
                  }),
                  c.text)
            << c.name;
    }
    // One participant served all the rows, so an endpoint left by any refused call would show
    // here.
    EXPECT_TRUE(factory->userWriters.empty());
    EXPECT_TRUE(factory->userReaders.empty());
}

// Follows one addWriter call through all its effects: the configuration built from the
// description, the announcement, matching with discovered readers, and the start.
TEST_F(ParticipantRegistry, WriterIsConfiguredAnnouncedMatchedAndStarted) {
    knowRemote("Temp", 0x51, 0x61);
    // A second topic proves that matching goes by topic name: its reader 0x62 must not appear
    // among the matches.
    knowRemote("Other", 0x52, 0x62);
    auto p = make();
    auto pub = publication("Temp", 0x21);
    RTPS::Writer* w = p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 10);
    ASSERT_EQ(factory->userWriters.size(), 1u);
    FakeWriter* fake = factory->userWriters[0];
    EXPECT_EQ(w, fake->asWriter());
    // A reliable writer is created as a stateful one; best-effort writers are counted separately
    // as stateless.
    EXPECT_EQ(factory->statefulWriters, 1);

    RTPS::EndpointConfig const& c = fake->config;
    EXPECT_TRUE(std::memcmp(c.guid.guidPrefix, OWN_PREFIX, 12) == 0);
    // The entity ID joins the key 0x21 from the description with the kind byte 0x02, which stands
    // for a writer with key.
    EXPECT_EQ(c.guid.entityId, (RTPS::EntityId_t{{0, 0, 0x21}, 0x02}));
    EXPECT_EQ(c.reliabilityLevel, RTPS::RELIABILITY_RELIABLE);
    // The port depends on the index the participant obtained: index 0 gives 7411, index 1 gives
    // 7413. Computing it keeps the test independent of other participants on the host.
    EXPECT_EQ(c.unicastLocator.port, 7411u + 2u * p->getConfig().hostWideIndex());
    // The shipped configuration sends user data to a group per topic.
    EXPECT_EQ(c.multicastLocator.port, 7401u);
    // An IPv4 address occupies the last four of the 16 bytes, so byte 12 is its first octet.
    EXPECT_EQ(c.multicastLocator.address[12], 239);
    EXPECT_EQ(c.historyReserve, 10u);

    // Local writers are announced through the built-in publication writer, and exactly once.
    FakeWriter* sedp = factory->builtinWriters[RTPS::positionOf(RTPS::BuiltinTopic::PUBLICATION)];
    ASSERT_EQ(sedp->added.size(), 1u);
    EXPECT_EQ(sedp->added[0].topic, "Temp");
    // The instance handle is the entity ID as a 32-bit number, which ties the announcement to this
    // one endpoint.
    EXPECT_EQ(sedp->added[0].instanceHandle,
              static_cast<int32_t>(RTPS::entityIdToU32(c.guid.entityId)));
    EXPECT_EQ(sedp->added[0].timestamp, (vexa::dds::Time_t{5, 6}));
    EXPECT_EQ(sedp->added[0].length, sizeof(vexa::dds::PublicationBuiltinTopicData));

    ASSERT_EQ(fake->matched.size(), 1u);
    EXPECT_EQ(fake->matched[0].remoteReaderGuid, remoteGuid(0x61, 0x07));
    // Exactly one start: a second would be as wrong as none.
    EXPECT_EQ(fake->starts.load(), 1);
    EXPECT_EQ(fake->timestamp, (vexa::dds::Time_t{5, 6}));
    EXPECT_TRUE(p->getWriter(c.guid.entityId));
}

// The sample limit only ever reaches the endpoint as a count or as "none" (0).
TEST_F(ParticipantRegistry, SampleLimitOfEveryValue) {
    auto p = make();
    // Zero and negative limits become 0, while positive ones pass unchanged. INT_MIN guards
    // against a plain cast, which would turn it into a huge reserve; INT_MAX still fits in
    // uint32_t.
    struct Case {
        int samples;
        uint32_t reserve;
    } const cases[] = {{-1, 0}, {0, 0}, {INT_MIN, 0}, {5, 5}, {20000, 20000}, {INT_MAX, INT_MAX}};
    uint8_t key = 0x40;
    for (Case const& c : cases) {
        auto pub = publication("T", key, vexa::dds::BEST_EFFORT_RELIABILITY_QOS);
        // The writer and reader of a row share a key because their kind bytes keep the entity IDs
        // apart. The increment comes with the second use, so the rows take 0x40 to 0x45.
        auto sub = subscription("T", key++);
        p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, c.samples);
        p->addReader(&sub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, c.samples, nullptr);
        EXPECT_EQ(factory->userWriters.back()->config.historyReserve, c.reserve) << c.samples;
        EXPECT_EQ(factory->userReaders.back()->config.historyReserve, c.reserve) << c.samples;
    }
    // One stateless writer for each of the six rows, since all of them are best effort.
    EXPECT_EQ(factory->statelessWriters, 6);
    // Topics without key use the kinds 0x03 for a writer and 0x04 for a reader, in place of 0x02
    // and 0x07.
    EXPECT_EQ(factory->userWriters.back()->config.guid.entityId.entityKind, 0x03);
    EXPECT_EQ(factory->userReaders.back()->config.guid.entityId.entityKind, 0x04);
}

// The reader has no group of its own. It learns the group from the writer it matches, and the
// participant must open a receiver for it.
TEST_F(ParticipantRegistry, ReaderListensToMatchedWritersGroupsAndIsAnnounced) {
    knowRemote("Temp", 0x51, 0x61, true);
    auto p = make();
    // Taken after construction, so that receivers the participant opened for itself do not count.
    int const receiversBefore = factory->transport->receiversAdded.load();
    auto sub = subscription("Temp", 0x31);
    // Only the address matters: it must come back on the reader unchanged.
    int userData = 0;
    RTPS::Reader* r = p->addReader(&sub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0, &userData);
    ASSERT_EQ(factory->userReaders.size(), 1u);
    FakeReader* fake = factory->userReaders[0];
    EXPECT_EQ(r, fake->asReader());
    EXPECT_EQ(fake->userData, &userData);
    EXPECT_EQ(fake->config.guid.entityId, (RTPS::EntityId_t{{0, 0, 0x31}, 0x07}));
    EXPECT_EQ(fake->config.multicastLocator, RTPS::_LOCATOR_INVALID);

    ASSERT_EQ(fake->matched.size(), 1u);
    EXPECT_EQ(fake->matched[0].remoteWriterGuid, remoteGuid(0x51, 0x02));
    std::vector<RTPS::Locator_t> groups;
    fake->getMulticastLocatorList(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].address[15], 3);
    // One new group means one new receiver.
    EXPECT_EQ(factory->transport->receiversAdded.load(), receiversBefore + 1);

    // Readers are announced through the built-in subscription writer, the counterpart of the
    // publication writer used for writers.
    FakeWriter* sedp = factory->builtinWriters[RTPS::positionOf(RTPS::BuiltinTopic::SUBSCRIPTION)];
    ASSERT_EQ(sedp->added.size(), 1u);
    EXPECT_EQ(sedp->added[0].topic, "Temp");
    EXPECT_EQ(sedp->added[0].length, sizeof(vexa::dds::SubscriptionBuiltinTopicData));
}

namespace {

// A received change of the remote writer 0x51 whose data lies in a message, as the receiver
// builds it.
RTPS::CacheChange* receivedChange(std::vector<uint8_t> const& datagram, size_t offset,
                                  size_t length) {
    // The message copies the datagram, so the caller's vector may go away while the change lives.
    auto* message = new RTPS::RTPSMessage(datagram.data(), static_cast<uint16_t>(datagram.size()));
    RTPS::SampleInfo info{};
    info.statusFlags = RTPS::SAMPLE_ALIVE;
    info.sourceTimestamp = vexa::dds::TIME_INVALID;
    auto* change = new RTPS::CacheChange(remoteGuid(0x51, 0x02), &info);
    change->setSequenceNumber(RTPS::SequenceNumber_t{0, 7});
    change->payloadKind = RTPS::OWNER_RECEIVED;
    change->completeness = 2;
    // Points into the message's copy rather than duplicating the bytes; the data is therefore
    // valid only as long as the message is.
    change->setData(message->getData() + offset, length);
    // Gives the change its reference on the message. The caller then handles the change alone:
    // when the last change holding the message is deleted, the message goes too.
    change->attachMessage(message);
    return change;
}

}  // namespace

// One change for two local readers of its topic: each reader that keeps it owns a change of its
// own (distinct object, own reference on the message), so each can delete its own; the
// receiver deletes the one it gave only when the first reader did not keep it. Under
// AddressSanitizer a shared change shows as a double free when the readers go.
TEST_F(ParticipantRegistry, TwoReadersOfOneChangeOwnOneChangeEach) {
    knowRemote("Temp", 0x51, 0x61);
    // The mixed rows matter most. With {false, true} addChange returns false although the second
    // reader kept a change, because the result speaks only for the change passed in.
    struct Case {
        bool keepFirst, keepSecond;
    } const cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.keepFirst) + std::to_string(c.keepSecond));
        // The readers of the previous round died with their participant, so their pointers are
        // stale; clearing also makes indexes 0 to 2 mean this round's readers.
        factory->userReaders.clear();
        auto p = make();
        auto a = subscription("Temp", 0x31);
        auto b = subscription("Temp", 0x32);
        // No remote writer of this topic is known, so this reader must never be offered the
        // change.
        auto other = subscription("Cold", 0x33);
        p->addReader(&a, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, 0, nullptr);
        p->addReader(&b, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, 0, nullptr);
        p->addReader(&other, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, 0, nullptr);
        FakeReader* first = factory->userReaders[0];
        FakeReader* second = factory->userReaders[1];
        first->keep = c.keepFirst;
        second->keep = c.keepSecond;

        // Four bytes of header followed by the seven bytes "payload", hence offset 4 and length 7
        // below.
        std::vector<uint8_t> const datagram = {'R', 'T', 'P', 'S', 'p', 'a',
                                               'y', 'l', 'o', 'a', 'd'};
        RTPS::CacheChange* change = receivedChange(datagram, 4, 7);
        // Remembered now, because after addChange the change belongs to the first reader or is
        // deleted here.
        RTPS::RTPSMessage* message = change->message;
        bool const kept = p->addChange(change);
        EXPECT_EQ(kept, c.keepFirst);
        if (!kept) {
            delete change;  // as the receiver does
        }
        // The second reader is offered the change whatever the first one decided.
        EXPECT_EQ(first->offered.load(), 1);
        EXPECT_EQ(second->offered.load(), 1);
        EXPECT_EQ(factory->userReaders[2]->offered.load(), 0);
        std::vector<RTPS::CacheChange*> held;
        for (FakeReader* r : {first, second}) {
            for (auto& k : r->kept) {
                held.push_back(k.get());
            }
        }
        // The flags count as 0 or 1: {true, false} expects one held change, {true, true} two.
        ASSERT_EQ(held.size(), size_t{c.keepFirst} + size_t{c.keepSecond});
        for (RTPS::CacheChange* h : held) {
            // Read after the receiver's change may have been deleted, so in the row {false, true}
            // this shows that the second reader's reference keeps the bytes alive. The length is
            // explicit because the payload has no terminating zero.
            EXPECT_EQ(std::string(static_cast<char*>(h->sampleInfo.data), 7), "payload");
            EXPECT_EQ(h->sampleInfo.sequenceNumber, (RTPS::SequenceNumber_t{0, 7}));
            EXPECT_EQ(h->message, message);
        }
        if (held.size() == 2) {
            EXPECT_NE(held[0], held[1]);
            EXPECT_EQ(message->getReferenceCount(), 2u);
        }
        // Destroying the participant destroys the readers with what they kept.
    }
}

// The reader is matched to writer 0x51, but the change claims to come from 0x59, which discovery
// never reported.
TEST_F(ParticipantRegistry, ChangeOfAnUnknownWriterReachesNoReader) {
    knowRemote("Temp", 0x51, 0x61);
    auto p = make();
    auto a = subscription("Temp", 0x31);
    p->addReader(&a, REGISTRY_EXTRA, RTPS::TOPIC_KIND_NO_KEY, 0, nullptr);
    std::vector<uint8_t> const datagram(16, 1);
    RTPS::CacheChange* change = receivedChange(datagram, 0, 16);
    change->writerGUID = remoteGuid(0x59, 0x02);
    EXPECT_FALSE(p->addChange(change));
    // A false result leaves ownership with the caller, so the test has to delete the change.
    delete change;
    EXPECT_EQ(factory->userReaders[0]->offered.load(), 0);
}

TEST_F(ParticipantRegistry, HeartbeatGoesToTheAddressedOrEveryMatchedReader) {
    knowRemote("Temp", 0x51, 0x61);
    auto p = make();
    auto a = subscription("Temp", 0x31);
    auto b = subscription("Temp", 0x32);
    auto other = subscription("Cold", 0x33);
    for (auto* s : {&a, &b, &other}) {
        p->addReader(s, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0, nullptr);
    }
    RTPS::HeartbeatData hb;
    hb.writerGUID = remoteGuid(0x51, 0x02);
    hb.readerId = RTPS::_ENTITYID_UNKNOWN;
    // An unknown reader ID addresses all readers matched to the writer: 0x31 and 0x32, but not the
    // one on "Cold".
    EXPECT_EQ(p->heartbeatToReaders(&hb), 2u);
    hb.readerId = RTPS::EntityId_t{{0, 0, 0x33}, 0x07};
    // A named reader gets the heartbeat directly, even this one, which is not matched to the
    // writer.
    EXPECT_EQ(p->heartbeatToReaders(&hb), 1u);
    hb.readerId = RTPS::EntityId_t{{0, 0, 0x39}, 0x07};
    // No local reader has the key 0x39, so nothing is delivered and the count is 0.
    EXPECT_EQ(p->heartbeatToReaders(&hb), 0u);
    EXPECT_EQ(factory->userReaders[0]->heartbeats.size(), 1u);
    EXPECT_EQ(factory->userReaders[2]->heartbeats.size(), 1u);
}

TEST_F(ParticipantRegistry, LostRemoteEndpointsAreDroppedBySide) {
    auto p = make();
    auto pub = publication("T", 0x21);
    auto sub = subscription("T", 0x31);
    p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    p->addReader(&sub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0, nullptr);
    FakeWriter* w = factory->userWriters[0];
    FakeReader* r = factory->userReaders[0];
    // The kind byte of the lost GUID selects the side. Built-in kinds such as 0xC7 count like
    // their user counterparts, and 0xC1, a participant, concerns both sides. Nothing was matched
    // beforehand: the local endpoints are told regardless.
    struct Case {
        RTPS::GUID_t remote;
        size_t writerDrops, readerDrops;
    } const cases[] = {
        {remoteGuid(0x61, 0x07), 1, 0},  // a reader: writers drop it
        {remoteGuid(0x61, 0xC7), 1, 0},
        {remoteGuid(0x51, 0x02), 0, 1},  // a writer: readers drop it
        {remoteGuid(0x51, 0x03), 0, 1},
        {remoteGuid(0x01, 0xC1), 1, 1},  // a participant: both
    };
    for (Case const& c : cases) {
        w->removed.clear();
        r->removed.clear();
        EXPECT_EQ(p->endpointLost(c.remote), 1);
        // The braces widen the byte to an int, so a failure prints a number and not a character.
        EXPECT_EQ(w->removed.size(), c.writerDrops) << int{c.remote.entityId.entityKind};
        EXPECT_EQ(r->removed.size(), c.readerDrops) << int{c.remote.entityId.entityKind};
    }
}

// Lookups hand out handles; however a lookup ends, no use of the endpoint is left behind.
TEST_F(ParticipantRegistry, EveryLookupGivesItsUseBack) {
    auto p = make();
    auto pub = publication("T", 0x21);
    p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    FakeWriter* w = factory->userWriters[0];
    {
        RTPS::WriterHandle byId = p->getWriter(w->getGuid().entityId);
        // Lookup by number goes by the key alone: the kind byte 0x55 differs from the writer's
        // 0x02, yet the same writer is found.
        RTPS::WriterHandle byKey = p->getWriter(
            static_cast<int>(RTPS::entityIdToU32(RTPS::EntityId_t{{0, 0, 0x21}, 0x55})));
        EXPECT_EQ(byId.get(), w);
        EXPECT_EQ(byKey.get(), w);
        EXPECT_EQ(w->getUseCount(), 2u);
        // Moving hands the use over instead of adding one, so the count stays at 2 with three
        // handle objects in scope.
        RTPS::WriterHandle moved = std::move(byId);
        EXPECT_EQ(w->getUseCount(), 2u);
    }
    EXPECT_EQ(w->getUseCount(), 0u);
    // The handle is destroyed while the exception unwinds the block, and that must release the use
    // as a normal exit does.
    EXPECT_THROW(
        {
            RTPS::WriterHandle h = p->getWriter(w->getGuid().entityId);
            throw RTPS::GENERAL_DDSI_ERROR("x");
        },
        RTPS::GENERAL_DDSI_ERROR);
    EXPECT_EQ(w->getUseCount(), 0u);
    EXPECT_TRUE(p->hasReader(RTPS::_ENTITYID_SEDP_BUILTIN_TOPIC_READER));
}

// Covers the ways a wait can end: nothing to wait for, time-out, a report just before sleeping, a
// report from another thread, and a writer that is no longer listed.
TEST_F(ParticipantRegistry, CheckDeliveryAtItsEdges) {
    auto p = make();
    auto pub = publication("T", 0x21);
    RTPS::Writer* w = p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    FakeWriter* fake = factory->userWriters[0];
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };

    // Nothing to wait for: at once, even without a deadline.
    std::vector<RTPS::Writer*> none;
    EXPECT_EQ(p->checkDelivery(none, vexa::dds::DURATION_INFINITE), 1);

    // Never acknowledged: 0 once the time-out has passed.
    std::vector<RTPS::Writer*> writers{w};
    fake->delivered = false;
    Clock::time_point start = Clock::now();
    // 50000000 ns is 50 ms, the bound checked next on a steady clock that cannot be set back.
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 50000000}), 0);
    EXPECT_GE(ms(start), 50);

    // The report lands between the look and the wait: it must not be lost.
    fake->onAllDelivered = [&, first = true]() mutable {
        // The first look marks the data delivered and reports it, but still answers false. The
        // caller therefore goes on to wait after the report has already come; if it missed that
        // report it would sleep for the full 3 s and break the 1 s bound.
        if (!first) {
            return fake->delivered.load();
        }
        first = false;
        fake->delivered = true;
        p->reportAllDelivered();
        return false;
    };
    start = Clock::now();
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{3, 0}), 1);
    EXPECT_LT(ms(start), 1000);
    fake->onAllDelivered = nullptr;

    // Acknowledged later from another thread, without a deadline.
    fake->delivered = false;
    // The async policy forces a real thread; a deferred call would not run until get() and could
    // not be seen waiting.
    auto waiter = std::async(std::launch::async, [&] {
        return p->checkDelivery(writers, vexa::dds::DURATION_INFINITE);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    // The flag has to be set before the report. The other way round, the waiter could wake, still
    // see false and sleep again with no further report to wake it.
    fake->delivered = true;
    p->reportAllDelivered();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1);

    // A writer the participant no longer lists has nothing left to deliver.
    char unknown = 0;
    // The address belongs to no writer at all, so the participant may only compare it with its
    // list and must not dereference it.
    std::vector<RTPS::Writer*> gone{reinterpret_cast<RTPS::Writer*>(&unknown)};
    EXPECT_EQ(p->checkDelivery(gone, vexa::dds::Duration_t{0, 0}), 1);
}

// Task 10 exists while a writer with a finite AUTOMATIC lease does, and runs every half lease.
TEST_F(ParticipantRegistry, AutomaticLivelinessTaskFollowsTheWriters) {
    auto clock = std::make_shared<ManualClock>();
    // Must precede make(), so that the participant's periodic tasks run on the manual clock.
    factory->clock = clock;
    auto p = make();
    FakeWriter* messages =
        factory->builtinWriters[RTPS::positionOf(RTPS::BuiltinTopic::PARTICIPANT_MESSAGE)];
    auto pub = publication("T", 0x21);
    pub.liveliness.kind = vexa::dds::AUTOMATIC_LIVELINESS_QOS;
    pub.liveliness.lease_duration = vexa::dds::Duration_t{4, 0};
    auto longer = publication("T", 0x22);
    longer.liveliness.lease_duration = vexa::dds::Duration_t{10, 0};
    p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    p->addWriter(&longer, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);

    // Moves time, waits until the due work has run, and returns the total of messages so far, not
    // the number added by this step.
    auto tick = [&](uint64_t ms) {
        clock->advanceMs(ms);
        clock->waitIdle();
        return messages->addedCount();
    };
    clock->waitIdle();
    EXPECT_EQ(tick(1950), 0u);
    // 1950 + 50 = 2000 ms, half of the 4 s lease. The 10 s lease of the other writer alone would
    // give 5 s.
    EXPECT_EQ(tick(50), 1u);  // half of the shortest lease
    EXPECT_EQ(tick(2000), 2u);
    EXPECT_EQ(messages->deleted.size(), 1u);  // the previous message is withdrawn

    // Without finite automatic leases the task goes.
    for (FakeWriter* w : factory->userWriters) {
        // The order is fixed: unlisting stops new lookups, the wait lets existing uses end, and
        // only then may the writer be deleted. Removal itself does not free it.
        p->removeEndpoint(w);
        w->waitUntilUnused();
        delete w;
    }
    factory->userWriters.clear();
    // The total stays at 2 although ten seconds pass, five of the old periods.
    EXPECT_EQ(tick(10000), 2u);

    // And comes back with the next such writer.
    auto again = publication("T", 0x23);
    again.liveliness.lease_duration = vexa::dds::Duration_t{1, 0};
    p->addWriter(&again, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    // Half of the 1 s lease is 500 ms, so a single step brings the third message.
    EXPECT_EQ(tick(500), 3u);
}

// Task 11 asserts only for a MANUAL_BY_PARTICIPANT writer that wrote or asserted during the
// period: one write does not keep the writer alive for ever.
TEST_F(ParticipantRegistry, ManualLivelinessOnlyForWritersThatShowedIt) {
    auto clock = std::make_shared<ManualClock>();
    factory->clock = clock;
    auto p = make();
    FakeWriter* messages =
        factory->builtinWriters[RTPS::positionOf(RTPS::BuiltinTopic::PARTICIPANT_MESSAGE)];
    auto pub = publication("T", 0x21);
    pub.liveliness.kind = vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
    // A 2 s lease gives a period of 1 s, so each tick of 1000 ms below covers exactly one run of
    // the task.
    pub.liveliness.lease_duration = vexa::dds::Duration_t{2, 0};
    p->addWriter(&pub, REGISTRY_EXTRA, RTPS::TOPIC_KIND_WITH_KEY, 0);
    FakeWriter* writer = factory->userWriters.back();

    auto tick = [&](uint64_t ms) {
        clock->advanceMs(ms);
        clock->waitIdle();
        return messages->addedCount();
    };
    clock->waitIdle();
    EXPECT_EQ(tick(1000), 0u);  // never wrote: nothing to assert
    writer->shown = true;
    EXPECT_EQ(tick(1000), 1u);
    // The task resets the flag when it reads it, so every period needs a fresh sign of life from
    // the writer.
    EXPECT_FALSE(writer->shown);
    EXPECT_EQ(tick(1000), 1u);  // silent during the last period
    writer->shown = true;
    EXPECT_EQ(tick(1000), 2u);
}
