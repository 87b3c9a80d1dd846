// What an exception of the API tells the application: what was wrong and what to change, with
// the place the API threw it at the end.
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TypedFixture.h"
#include "fake/EngineScript.h"

namespace {

using apitest::Keyed;
using apitest::thrown;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Matcher;

// A domain the core cannot serve names itself and the range, as a signed number.
TEST(ErrorTexts, aDomainOutOfRangeSaysTheRange) {
    struct Case {
        uint32_t domain;
        char const* text;
    } const cases[] = {
        {230,
         "Unable to create DomainParticipant: Участник домена 230 не создан: номер домена "
         "должен быть от 0 до 229 at DomainParticipantDelegate:67"},
        {static_cast<uint32_t>(-1),
         "Unable to create DomainParticipant: Участник домена -1 не создан: номер домена "
         "должен быть от 0 до 229 at DomainParticipantDelegate:67"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.domain);
        apitest::expectThrowText<dds::core::NullReferenceError>(
            [&] { dds::domain::DomainParticipant dp(c.domain); }, c.text);
    }
}

// The engine's reason for refusing a participant reaches the exception.
TEST(ErrorTexts, aParticipantTheEngineRefusesSaysWhy) {
    vexatest::FakeEngine::instance().failNextCreate(vexatest::Failure::DDSI);
    EXPECT_THAT(thrown<dds::core::NullReferenceError>(
                    [] { dds::domain::DomainParticipant dp(apitest::DOMAIN); }),
                AllOf(HasSubstr("Unable to create DomainParticipant: Участник домена"),
                      HasSubstr("createParticipant refused by the test"),
                      EndsWith(" at DomainParticipantDelegate:67")));
}

// A write the engine refuses (an oversized sample, for the real one) carries the engine's
// reason; one past the writer's instance limit names every setting the limit comes from.
TEST(ErrorTexts, aRefusedWriteSaysWhy) {
    dds::domain::DomainParticipant dp(apitest::DOMAIN);
    dds::topic::Topic<Keyed> topic(dp, "ErrorTexts");
    dds::pub::Publisher pub(dp);
    {
        dds::pub::DataWriter<Keyed> writer(pub, topic);
        vexatest::FakeEngine::instance().newest()->userWriters().back()->setAddResult(
            vexatest::FakeWriter::AddResult::Throw);
        Keyed s{};
        EXPECT_THAT(thrown<dds::core::Error>([&] { writer.write(s); }),
                    AllOf(HasSubstr("write: Изменение не передано писателю RTPS: addChange "
                                    "refused by the test"),
                          EndsWith(" at DataWriterDelegate:178")));
        writer.close();
    }
    {
        // Default limits: 1024 live instances.
        dds::pub::DataWriter<Keyed> writer(pub, topic);
        Keyed s{};
        for (s.key = 0; s.key < 1024; ++s.key) {
            writer.write(s);
        }
        EXPECT_THAT(thrown<dds::core::OutOfResourcesError>([&] { writer.write(s); }),
                    AllOf(HasSubstr("write: Писатель темы ErrorTexts уже ведёт 1024 экземпляров, "
                                    "больше не допускает предел 1024"),
                          HasSubstr("DCPS.MAX_SAMPLES_PER_DW_LIMIT в dcps.cfg (1024"),
                          HasSubstr("max_samples (-1) и max_instances (-1) политики "
                                    "RESOURCE_LIMITS"),
                          EndsWith(" at DataWriterDelegate:178")));
        // A write that then succeeds is not followed by the old reason.
        s.key = 0;
        EXPECT_NO_THROW(writer.write(s));
        writer.close();
    }
    dp.close();
}

// An unregistration the writer cannot make says which instance, why it is not registered, and
// what registers one: register_instance alone, not write.
TEST(ErrorTexts, anUnregistrationOfNoRegisteredInstanceSaysWhy) {
    dds::domain::DomainParticipant dp(apitest::DOMAIN);
    dds::topic::Topic<Keyed> topic(dp, "ErrorTextsUnregister");
    dds::pub::Publisher pub(dp);
    dds::pub::DataWriter<Keyed> writer(pub, topic);
    Keyed s{};
    s.key = 7;
    Matcher<std::string> const advice = EndsWith(
        "; вызовите register_instance, прежде чем снимать регистрацию at "
        "DataWriterDelegate:198");
    Matcher<std::string> const notRegistered = HasSubstr(
        "unregister_instance: экземпляр темы ErrorTextsUnregister с ключом этого образца не "
        "зарегистрирован этим писателем: регистрирует только register_instance (не write), а "
        "unregister_instance и dispose снимают регистрацию");
    EXPECT_THAT(thrown<dds::core::InvalidArgumentError>([&] { writer.unregister_instance(s); }),
                AllOf(HasSubstr("unregister_instance: экземпляр темы ErrorTextsUnregister с "
                                "ключом этого образца этот писатель не ведёт"),
                      advice));
    writer.write(s);
    EXPECT_THAT(thrown<dds::core::InvalidArgumentError>([&] { writer.unregister_instance(s); }),
                AllOf(notRegistered, advice));
    writer.register_instance(s);
    writer.unregister_instance(s);
    EXPECT_THAT(thrown<dds::core::InvalidArgumentError>([&] { writer.unregister_instance(s); }),
                AllOf(HasSubstr("unregister_instance: экземпляр темы ErrorTextsUnregister с "
                                "ключом этого образца"),
                      advice));
    writer.close();
    dp.close();
}

// A wait for historical data that runs out names the topic, the wait, the service it asked and
// how to start it.
TEST(ErrorTexts, aWaitForHistoricalDataThatRunsOutSaysWhatWasAwaited) {
    dds::domain::DomainParticipant dp(apitest::DOMAIN);
    dds::topic::Topic<Keyed> topic(dp, "ErrorTextsHistory");
    dds::sub::Subscriber sub(dp);
    dds::sub::qos::DataReaderQos q = sub.default_datareader_qos();
    q.policy(dds::core::policy::Durability(dds::core::policy::DurabilityKind::TRANSIENT));
    dds::sub::DataReader<Keyed> reader(sub, topic, q);
    vexatest::FakeParticipant* participant = nullptr;
    vexatest::FakeReader* engine = apitest::engineReaderOf(reader->reader(), &participant);
    ASSERT_NE(engine, nullptr);
    engine->setHistoryResult(vexatest::FakeReader::HistoryResult::TimedOut);
    EXPECT_THAT(thrown<dds::core::TimeoutError>(
                    [&] { reader.wait_for_historical_data(dds::core::Duration(0, 50000000)); }),
                AllOf(HasSubstr("wait_for_historical_data: история темы ErrorTextsHistory не "
                                "получена за 0.050 с: "),
                      HasSubstr("запустите vexads для домена 3 (vexads 3)"),
                      EndsWith(" at DataReaderDelegate:230")));
    reader.close();
    dp.close();
}

// An inconsistent HISTORY and RESOURCE_LIMITS keeps its fixed head and names the values at odds
// and what to change.
TEST(ErrorTexts, anInconsistentHistoryAndLimitsNameTheValues) {
    dds::domain::DomainParticipant dp(apitest::DOMAIN);
    dds::topic::Topic<Keyed> topic(dp, "ErrorTextsLimits");
    dds::pub::Publisher pub(dp);
    struct Case {
        int32_t depth, maxSamples, perInstance;
        char const* text;
    } const cases[] = {
        {5, -1, 3,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS: depth = 5 политики HISTORY больше, "
         "чем max_samples_per_instance = 3 политики RESOURCE_LIMITS; уменьшите depth или "
         "увеличьте max_samples_per_instance (-1: без предела) at PublisherDelegate:291"},
        {5, 2, -1,
         "QoS HISTORY is inconsistent with RESOURCR_LIMITS: depth = 5 политики HISTORY больше, "
         "чем max_samples = 2 политики RESOURCE_LIMITS; уменьшите depth или увеличьте "
         "max_samples (-1: без предела) at PublisherDelegate:291"},
        {1, 2, 3,
         "QoS RESOURCR_LIMITS has inconsistent values: max_samples_per_instance = 3 больше, чем "
         "max_samples = 2; уменьшите max_samples_per_instance или увеличьте max_samples (-1: без "
         "предела) at PublisherDelegate:295"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        dds::pub::qos::DataWriterQos q = pub.default_datawriter_qos();
        q.policy(dds::core::policy::History(dds::core::policy::HistoryKind::KEEP_LAST, c.depth));
        q.policy(dds::core::policy::ResourceLimits(c.maxSamples, -1, c.perInstance));
        apitest::expectThrowText<dds::core::InconsistentPolicyError>(
            [&] { dds::pub::DataWriter<Keyed> writer(pub, topic, q); }, c.text);
    }
    dp.close();
}

}  // namespace
