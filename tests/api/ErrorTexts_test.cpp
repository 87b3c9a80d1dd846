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

}  // namespace
