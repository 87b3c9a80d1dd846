// The untyped bridges under the typed handles: which core access each reader operation asks
// for, and the type support's registration codes.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TypedFixture.h"
#include "vexa/DataReaderImpl.h"
#include "WokenWait.h"

namespace {

using apitest::Keyed;
using dds::domain::DomainParticipant;
using vexa::dcps::api::DataReaderImpl;
using vexa::dcps::api::SampleSeq;

class BridgeTest : public apitest::KeyedTopicSuite<BridgeTest> {
public:
    static constexpr char const* TOPIC = "BridgeKeyed";
};

// The masks must admit samples already read: the wait loop in the first test reads every sample
// before the tested form runs, so a mask for unread samples would lend nothing.
constexpr auto ANY_SAMPLE = vexa::dds::ANY_SAMPLE_STATE;
constexpr auto ANY_VIEW = vexa::dds::ANY_VIEW_STATE;
constexpr auto ANY_INSTANCE = vexa::dds::ANY_INSTANCE_STATE;

// The keys of the lent samples, sorted; the loan goes back.
std::vector<int32_t> keysOf(DataReaderImpl* bridge, SampleSeq& seq) {
    // The keys are copied out first, because the lent data may not be touched once the loan has
    // gone back.
    std::vector<int32_t> keys;
    for (void* data : seq.data) {
        keys.push_back(static_cast<Keyed const*>(data)->key);
    }
    // An empty sequence carries no loan to return; the condition forms, and the final read after a
    // full take, end up here with nothing.
    if (!seq.empty()) {
        EXPECT_EQ(bridge->return_loan(seq), vexa::dds::RETCODE_OK);
    }
    // Sorting lets the rows compare plain lists without relying on the order in which the core
    // lends the instances.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Read and take map to the core's loans with their keep and next flags: read keeps, take
// removes, *_instance stays on the instance, *_next_instance moves to the following one. The
// condition forms are not supported and touch nothing.
TEST_F(BridgeTest, readAndTakeFormsLendWhatTheirFlagsSay) {
    using Op = std::function<vexa::dds::ReturnCode_t(DataReaderImpl*, SampleSeq&,
                                                     vexa::dds::InstanceHandle_t)>;
    // `lent` holds the keys the form itself lends, `left` the keys that a read of everything finds
    // afterwards. For take_instance on key 1 that is {1} lent and {2} left; for read_instance {1}
    // is lent but {1, 2} are left.
    struct Case {
        char const* name;
        Op op;
        vexa::dds::ReturnCode_t rc;
        std::vector<int32_t> lent, left;
    } const cases[] = {
        {"read",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t) {
             // A maximum of -1 is the DDS value for unlimited length, so the sample count does not
             // narrow what a row gets.
             return b->read(s, -1, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {1, 2},
         {1, 2}},
        {"take",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t) {
             return b->take(s, -1, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {1, 2},
         {}},
        {"read_instance",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             return b->read_instance(s, -1, h, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {1},
         {1, 2}},
        {"take_instance",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             return b->take_instance(s, -1, h, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {1},
         {2}},
        {"read_next_instance",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             // Here h is where the search starts, not what is lent: with the handle of key 1 the
             // form lends key 2. Being a read, it leaves both keys in place.
             return b->read_next_instance(s, -1, h, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {2},
         {1, 2}},
        {"take_next_instance",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             return b->take_next_instance(s, -1, h, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
         },
         vexa::dds::RETCODE_OK,
         {2},
         {1}},
        {"read_w_condition",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t) {
             // The null condition is enough, as the row expects the refusal whatever is passed;
             // `left` then shows that neither sample was taken.
             return b->read_w_condition(s, -1, nullptr);
         },
         vexa::dds::RETCODE_UNSUPPORTED,
         {},
         {1, 2}},
        {"take_w_condition",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t) {
             return b->take_w_condition(s, -1, nullptr);
         },
         vexa::dds::RETCODE_UNSUPPORTED,
         {},
         {1, 2}},
        {"read_next_instance_w_condition",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             return b->read_next_instance_w_condition(s, -1, h, nullptr);
         },
         vexa::dds::RETCODE_UNSUPPORTED,
         {},
         {1, 2}},
        {"take_next_instance_w_condition",
         [](DataReaderImpl* b, SampleSeq& s, vexa::dds::InstanceHandle_t h) {
             return b->take_next_instance_w_condition(s, -1, h, nullptr);
         },
         vexa::dds::RETCODE_UNSUPPORTED,
         {},
         {1, 2}},
    };
    // The rows share one subscriber, but each gets its own reader, so samples removed by one take
    // form are not missed by the next row.
    dds::sub::Subscriber sub(*dp_);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        dds::sub::DataReader<Keyed> reader(sub, *topic_);
        DataReaderImpl* bridge = reader->bridge();
        // Wakes while a sample is not read yet; reading marks it read.
        dds::core::cond::WaitSet ws;
        dds::sub::cond::ReadCondition arrived(reader, dds::sub::status::DataState::new_data());
        ws += arrived;
        apitest::offer(reader->reader(), 1, 10);
        apitest::offer(reader->reader(), 2, 20);
        // Both instances are filed (the data-handling thread files them after the offers).
        std::vector<int32_t> all;
        // One wake may find just one instance. If the first read gives {1}, that read marks it as
        // read, the condition falls, and the next wait lasts until key 2 arrives. The following
        // read admits read samples too and gives {1, 2}, so `all` is replaced in each pass, not
        // appended to.
        while (all.size() < 2) {
            try {
                apitest::wokenWait(ws, dds::core::Duration(5, 0));
            } catch (dds::core::TimeoutError const&) {
                // Leaving the loop on a timeout lets the assertion below show which keys did
                // arrive, instead of ending the test with an exception.
                break;
            }
            SampleSeq seq;
            bridge->read(seq, -1, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
            all = keysOf(bridge, seq);
        }
        ASSERT_EQ(all, (std::vector<int32_t>{1, 2}));
        Keyed first;
        // The instance is looked up by its key; the value 0 differs from the 10 offered for key 1
        // and plays no part in the match.
        first.key = 1;
        first.value = 0;
        vexa::dds::InstanceHandle_t const h1 = bridge->lookup_instance(&first);
        // Zero is the nil handle, with which the instance forms below would have no instance to
        // start from.
        ASSERT_NE(h1, 0);

        SampleSeq lent;
        EXPECT_EQ(c.op(bridge, lent, h1), c.rc);
        // keysOf also returns the loan, so the form's loan is closed before the second read asks
        // what is left.
        EXPECT_EQ(keysOf(bridge, lent), c.lent);
        SampleSeq rest;
        bridge->read(rest, -1, ANY_SAMPLE, ANY_VIEW, ANY_INSTANCE);
        EXPECT_EQ(keysOf(bridge, rest), c.left);
    }
}

// Registration codes: no registry entry, no participant, and the name an empty one stands for.
TEST_F(BridgeTest, registerTypeCodesAndTheNameItRegistersUnder) {
    // Declared before `none`, which points to it, so it is destroyed after it.
    vexatest::KeyedTypeSupport unlisted;
    vexa::dcps::api::TypeSupportImpl none("", &unlisted);
    EXPECT_EQ(none.get_type_name(), nullptr);
    // Passing an explicit name does not help: without a registry entry there is no type to
    // register, and the call is refused although the participant is valid.
    EXPECT_EQ(none.register_type((*dp_)->participant(), "Keyed"),
              vexa::dds::RETCODE_PRECONDITION_NOT_MET);
    vexa::dcps::api::TypeSupportImpl& keyed = apitest::keyedTypeSupport();
    EXPECT_EQ(keyed.register_type(nullptr, "Keyed"), vexa::dds::RETCODE_BAD_PARAMETER);

    // A new participant has no registrations from the suite's shared one, which the null topic
    // below depends on.
    DomainParticipant dp(apitest::DOMAIN);
    auto const q = dp.default_topic_qos();
    // The type is known to the registry by now, yet the topic is refused until this participant
    // has registered it.
    EXPECT_EQ(dp->create_topic("BeforeRegistration", "Keyed", q), nullptr);
    // With no name given, the type goes in under its registry name, which the topic created next
    // as "Keyed" proves.
    EXPECT_EQ(keyed.register_type(dp->participant(), ""), vexa::dds::RETCODE_OK);
    EXPECT_NE(dp->create_topic("UnderTheRecordsName", "Keyed", q), nullptr);
    // A second registration under another name is accepted too, and topics can then be created by
    // that name.
    EXPECT_EQ(keyed.register_type(dp->participant(), "Alias"), vexa::dds::RETCODE_OK);
    EXPECT_NE(dp->create_topic("UnderAnAlias", "Alias", q), nullptr);
}

}  // namespace
