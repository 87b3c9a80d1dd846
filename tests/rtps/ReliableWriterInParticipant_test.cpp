#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "ManualClock.h"
#include "ParticipantFakes.h"
#include "rtps/discovery/DiscoveredReaderData.h"
#include "rtps/history/CacheChange.h"
#include "rtps/wire/DatagramWalker.h"
#include "rtps/wire/SubmessageDecoder.h"
#include "rtps/wire/SubmessageKind.h"
#include "rtps/writer/StatefulWriter.h"

using namespace participant_test;

namespace {

// The engine's own writers over the fakes of everything else.
class RealWriterFactory : public FakeFactory {
public:
    RTPS::LocalWriter* makeWriter(bool reliable, RTPS::ParticipantImpl* p,
                                  RTPS::EndpointConfig const& config,
                                  vexa::dds::PublicationBuiltinTopicData const& description,
                                  int32_t priority) override {
        return RTPS::ComponentFactory::makeWriter(reliable, p, config, description, priority);
    }
};

std::vector<uint32_t> dataSent(FakeTransport& transport) {
    std::vector<uint32_t> out;
    for (size_t i = 0; FakeSender* s = transport.sender(i); ++i) {
        for (SentDatagram const& d : s->sent()) {
            RTPS::DatagramWalker w(d.bytes.data(), d.bytes.size());
            RTPS::SubmessageSpan span;
            while (w.next(span)) {
                RTPS::DataFields f;
                if (span.kind == RTPS::DATA && RTPS::decodeData(span, f) && !f.keyOnly) {
                    out.push_back(f.writerSN.low);
                }
            }
        }
    }
    return out;
}

// A reliable user writer made by the participant: matched with the reader discovery knows,
// driven by the participant's scheduler, acknowledged through the participant's routing.
TEST(ReliableWriterInParticipant, WritesToTheKnownReaderAndCountsAsDeliveredOnceAcknowledged) {
    ScratchDir dir;
    NullCommunicationObject comm;
    vexa::dds::ParticipantBuiltinTopicData own = ownData();
    auto factory = std::make_shared<RealWriterFactory>();
    auto clock = std::make_shared<ManualClock>();
    factory->clock = clock;
    RTPS::DiscoveredReaderData remote;
    remote.subscriptionData.topic_name = "Temp";
    remote.readerProxy.remoteReaderGuid = remoteGuid(0x61, 0x07);
    RTPS::Locator_t at{RTPS::LOCATOR_KIND_UDPv4, 7611, {}};
    RTPS::strToLoc(&at, "127.0.0.1");
    remote.readerProxy.unicastLocatorList.push_back(at);
    factory->remoteReaders.push_back(remote);

    auto p = std::make_unique<RTPS::ParticipantImpl>(&comm, 0, &own, 0, false, factory);
    auto pub = publication("Temp", 0x21);
    RTPS::Writer* w =
        p->addWriter(&pub, RTPS::RTPS_AdditionalTopicData{{5, 6}, 0}, RTPS::TOPIC_KIND_NO_KEY, 0);
    auto* writer = dynamic_cast<RTPS::StatefulWriter*>(w);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->matchedReaderCount(), 1u);

    std::vector<uint8_t> bytes(24, 0x5A);
    RTPS::SampleInfo sample{};
    sample.data = bytes.data();
    sample.length = bytes.size();
    EXPECT_EQ(w->addChange(&sample), 0x0000000100000000);
    clock->waitIdle();
    EXPECT_EQ(dataSent(*factory->transport), std::vector<uint32_t>{1});
    std::vector<RTPS::Writer*> writers{w};
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 0);

    RTPS::AckNAckData ack;
    ack.readerGUID = remote.readerProxy.remoteReaderGuid;
    ack.writerGUID = writer->getGuid();
    ack.readerSNState.bitmapBase = {0, 2};
    ack.count = 1;
    EXPECT_TRUE(p->acknackToWriter(&ack));
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 1);
    w->close();
}

// A participant's reliable writer matched with the one reliable reader discovery knows, which
// has been sent one change and has not acknowledged it.
struct OneChangeToOneReader {
    ScratchDir dir;
    NullCommunicationObject comm;
    vexa::dds::ParticipantBuiltinTopicData own = ownData();
    std::shared_ptr<RealWriterFactory> factory = std::make_shared<RealWriterFactory>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RTPS::DiscoveredReaderData remote;
    decltype(publication("Temp", 0x21)) pub = publication("Temp", 0x21);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(24, 0x5A);
    std::unique_ptr<RTPS::ParticipantImpl> p;
    RTPS::Writer* w = nullptr;
    RTPS::StatefulWriter* writer = nullptr;

    void write() {
        factory->clock = clock;
        remote.subscriptionData.topic_name = "Temp";
        remote.subscriptionData.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
        remote.readerProxy.remoteReaderGuid = remoteGuid(0x61, 0x07);
        RTPS::Locator_t at{RTPS::LOCATOR_KIND_UDPv4, 7611, {}};
        RTPS::strToLoc(&at, "127.0.0.1");
        remote.readerProxy.unicastLocatorList.push_back(at);
        factory->remoteReaders.push_back(remote);
        p = std::make_unique<RTPS::ParticipantImpl>(&comm, 0, &own, 0, false, factory);
        w = p->addWriter(&pub, RTPS::RTPS_AdditionalTopicData{{5, 6}, 0}, RTPS::TOPIC_KIND_NO_KEY,
                         0);
        writer = dynamic_cast<RTPS::StatefulWriter*>(w);
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(writer->matchedReaderCount(), 1u);
        RTPS::SampleInfo sample{};
        sample.data = bytes.data();
        sample.length = bytes.size();
        ASSERT_EQ(w->addChange(&sample), 0x0000000100000000);
        clock->waitIdle();
    }
};

// An acknowledgement wait that is under way ends, and ends normally, once no matched reliable
// reader owes an acknowledgement, whichever way its one reader goes; the reader left before it
// acknowledged the change it was sent.
TEST(ReliableWriterInParticipant, AnAcknowledgementWaitEndsWhenItsReaderGoes) {
    enum class Road { Departed, ParticipantLost, EndpointLost, NoLongerMatched };
    struct Case {
        char const* name;
        Road road;
    } const cases[] = {
        {"its departure announced", Road::Departed},
        {"its participant lost", Road::ParticipantLost},
        {"lost as an endpoint", Road::EndpointLost},
        {"no longer matched", Road::NoLongerMatched},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OneChangeToOneReader t;
        ASSERT_NO_FATAL_FAILURE(t.write());
        auto& p = t.p;
        auto& factory = t.factory;
        RTPS::Writer* const w = t.w;
        RTPS::StatefulWriter* const writer = t.writer;
        RTPS::DiscoveredReaderData const& remote = t.remote;

        std::vector<RTPS::Writer*> writers{w};
        std::future<int> wait = std::async(std::launch::async, [&] {
            return p->checkDelivery(writers, vexa::dds::Duration_t{120, 0});
        });
        // Under way: the reader owes its acknowledgement.
        ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        RTPS::GUID_t gone = remote.readerProxy.remoteReaderGuid;
        switch (c.road) {
            case Road::Departed:
                p->removeMatchedEndpoints(gone);
                break;
            case Road::ParticipantLost:
                gone.entityId = RTPS::_ENTITYID_PARTICIPANT;
                p->removeMatchedEndpoints(gone);
                break;
            case Road::EndpointLost:
                p->endpointLost(gone);
                break;
            case Road::NoLongerMatched:
                factory->directory->remoteReaders.clear();
                p->modifyWriter(writer, RTPS::RTPS_AdditionalTopicData{{5, 7}, 0}, true);
                break;
        }
        // Far longer than the road takes even under a sanitizer on busy cores; far shorter than
        // the wait's own limit.
        ASSERT_EQ(wait.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(wait.get(), 1);
        EXPECT_EQ(writer->matchedReaderCount(), 0u);
        w->close();
    }
}

// A reader that departs while the writer is being matched again (its QoS changed) from an
// answer the directory gave before the departure is not matched again: the writer keeps no
// proxy of it, and the change it was sent and had not acknowledged holds no wait.
TEST(ReliableWriterInParticipant, AReaderThatDepartsWhileTheWriterIsMatchedAgainStaysGone) {
    OneChangeToOneReader t;
    ASSERT_NO_FATAL_FAILURE(t.write());
    auto& p = t.p;
    RTPS::Writer* const w = t.w;
    RTPS::StatefulWriter* const writer = t.writer;
    std::vector<RTPS::Writer*> writers{w};
    ASSERT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 0);

    t.factory->directory->afterMatchedReaders = [&] {
        p->removeMatchedEndpoints(t.remote.readerProxy.remoteReaderGuid);
    };
    p->modifyWriter(writer, RTPS::RTPS_AdditionalTopicData{{5, 7}, 0}, true);
    EXPECT_EQ(writer->matchedReaderCount(), 0u);
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 1);
    w->close();
}

// A reader's announcement made before its departure that comes after it (discovery takes its
// records as they come) does not match the reader again: the writer keeps no proxy of it, and
// the change the reader was sent and had not acknowledged holds no wait. The discovery is the
// participant's own.
TEST(ReliableWriterInParticipant, AnAnnouncementAfterItsReadersDepartureHoldsNoWait) {
    ScratchDir dir;
    NullCommunicationObject comm;
    vexa::dds::ParticipantBuiltinTopicData own = ownData();
    auto factory = std::make_shared<RealWriterFactory>();
    factory->realDirectory = true;
    auto clock = std::make_shared<ManualClock>();
    factory->clock = clock;
    auto p = std::make_unique<RTPS::ParticipantImpl>(&comm, 0, &own, 0, false, factory);
    auto pub = publication("Temp", 0x21);
    RTPS::Writer* w =
        p->addWriter(&pub, RTPS::RTPS_AdditionalTopicData{{5, 6}, 0}, RTPS::TOPIC_KIND_NO_KEY, 0);
    auto* writer = dynamic_cast<RTPS::StatefulWriter*>(w);
    ASSERT_NE(writer, nullptr);

    RTPS::DiscoveredReaderData remote;
    remote.subscriptionData.topic_name = "Temp";
    remote.subscriptionData.type_name = "T";
    remote.subscriptionData.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    remote.readerProxy.remoteReaderGuid = remoteGuid(0x61, 0x07);
    RTPS::Locator_t at{RTPS::LOCATOR_KIND_UDPv4, 7611, {}};
    RTPS::strToLoc(&at, "127.0.0.1");
    remote.readerProxy.unicastLocatorList.push_back(at);
    // The reader's announcement with that number, as the subscriptions reader hands it on.
    auto hear = [&](uint32_t sn, uint32_t statusFlags) {
        RTPS::GUID_t from = remote.readerProxy.remoteReaderGuid;
        from.entityId = RTPS::_ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER;
        auto c = std::make_unique<RTPS::CacheChange>(from, nullptr);
        c->setSequenceNumber(RTPS::SequenceNumber_t{0, sn});
        c->payloadKind = RTPS::OWNER_RECEIVED;
        c->setData(new RTPS::DiscoveredReaderData(remote), sizeof remote);
        c->ownsRecord = true;
        c->completeness = 2;
        c->sampleInfo.statusFlags = statusFlags;
        if (p->getDirectory()->addBuiltinChange(RTPS::BuiltinTopic::SUBSCRIPTION, c.get()) ==
            c.get()) {
            c.release();
        }
    };
    hear(1, RTPS::SAMPLE_ALIVE);
    ASSERT_EQ(writer->matchedReaderCount(), 1u);
    std::vector<uint8_t> bytes(24, 0x5A);
    RTPS::SampleInfo sample{};
    sample.data = bytes.data();
    sample.length = bytes.size();
    ASSERT_EQ(w->addChange(&sample), 0x0000000100000000);
    clock->waitIdle();
    std::vector<RTPS::Writer*> writers{w};
    ASSERT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 0);

    hear(3, RTPS::SAMPLE_DISPOSED | RTPS::SAMPLE_UNREGISTERED);
    ASSERT_EQ(writer->matchedReaderCount(), 0u);
    hear(2, RTPS::SAMPLE_ALIVE);
    EXPECT_EQ(writer->matchedReaderCount(), 0u);
    EXPECT_EQ(p->checkDelivery(writers, vexa::dds::Duration_t{0, 0}), 1);
    w->close();
}

}  // namespace
