/*
 * Checks convertPolicy in both directions between the core's plain policy structs, under the alias
 * rec, and the API's policy classes, under the alias api. The two conversion tests are tables of
 * rows for runRows; a row's lambda builds a source, converts it into the destination given as
 * second argument and inspects that destination. The destination often starts with a telling
 * value, because some conversions leave a member untouched and others must overwrite it. The later
 * tests cover the pointer-range constructors and setters of the three byte policies, with their
 * exact error texts, and the quoted policy names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dds/core/policy/CorePolicy.hpp"
#include "dds/core/policy/PolicyName.hpp"
#include "isocpp/CheckRows.h"
#include "vexa/core/Exception.hpp"
#include "vexa/core/policy/ConvertPolicy.hpp"

namespace api = dds::core::policy;
namespace rec = vexa::dds;
using dds::core::Duration;
using vexa::core::policy::convertPolicy;

namespace {

using vexatest::Row;
using vexatest::runRows;

// Builds an enum value from a raw number, so that rows can feed in kinds that have no enumerator,
// such as 7 for durability.
template <typename E>
E as(uint32_t v) {
    return static_cast<E>(v);
}

// A kind outside the list is mapped to a listed one and does not throw, whereas a malformed
// duration does throw.
TEST(ConvertPolicy, CoreToApi) {
    runRows({
        {"durability kinds 0..2 kept, others persistent",
         [] {
             // The arrays run in parallel: 3 stays 3, and 7 falls back to 3. The input is streamed
             // into the failure message because the loop index alone would not name it.
             uint32_t const in[] = {0, 1, 2, 3, 7};
             uint32_t const out[] = {0, 1, 2, 3, 3};
             for (int i = 0; i < 5; ++i) {
                 api::Durability d;
                 convertPolicy(rec::DurabilityQosPolicy{as<rec::DurabilityQosPolicyKind>(in[i])},
                               d);
                 EXPECT_EQ(d.kind(), out[i]) << in[i];
             }
         }},
        {"presentation scope 0 kept, others topic; flags copied",
         [] {
             // Both 2 and 9 end up as 1, so a scope of 2 from the core does not survive this
             // direction.
             uint32_t const in[] = {0, 1, 2, 9};
             uint32_t const out[] = {0, 1, 1, 1};
             for (int i = 0; i < 4; ++i) {
                 api::Presentation p;
                 convertPolicy(
                     rec::PresentationQosPolicy{
                         as<rec::PresentationQosPolicyAccessScopeKind>(in[i]), true, false},
                     p);
                 EXPECT_EQ(p.access_scope(), out[i]) << in[i];
                 // One flag is true and the other false, so swapping them in the conversion would
                 // be caught.
                 EXPECT_TRUE(p.coherent_access());
                 EXPECT_FALSE(p.ordered_access());
             }
         }},
        {"ownership and destination order: 0 kept, others 1",
         [] {
             api::Ownership o;
             convertPolicy(rec::OwnershipQosPolicy{as<rec::OwnershipQosPolicyKind>(5)}, o);
             EXPECT_EQ(o.kind(), api::OwnershipKind::EXCLUSIVE);
             // Reuses the object that was just made exclusive, which shows that a kept 0 is really
             // written and not merely the default.
             convertPolicy(rec::OwnershipQosPolicy{rec::SHARED_OWNERSHIP_QOS}, o);
             EXPECT_EQ(o.kind(), api::OwnershipKind::SHARED);
             api::DestinationOrder d;
             convertPolicy(
                 rec::DestinationOrderQosPolicy{as<rec::DestinationOrderQosPolicyKind>(3)}, d);
             EXPECT_EQ(d.kind(), api::DestinationOrderKind::BY_SOURCE_TIMESTAMP);
         }},
        {"liveliness kinds 0, 1 kept, others by topic; lease copied",
         [] {
             api::Liveliness l;
             // The unknown kind 9 does not stop the lease: 3 seconds and 4 nanoseconds still
             // arrive.
             convertPolicy(rec::LivelinessQosPolicy{as<rec::LivelinessQosPolicyKind>(9), {3, 4}},
                           l);
             EXPECT_EQ(l.kind(), api::LivelinessKind::MANUAL_BY_TOPIC);
             EXPECT_EQ(l.lease_duration(), Duration(3, 4));
             convertPolicy(rec::LivelinessQosPolicy{rec::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS,
                                                    rec::DURATION_INFINITE},
                           l);
             EXPECT_EQ(l.kind(), api::LivelinessKind::MANUAL_BY_PARTICIPANT);
             // The core's infinite duration has to come out as the API's infinite value, not as an
             // ordinary count of seconds.
             EXPECT_TRUE(l.lease_duration().is_infinite());
         }},
        {"best effort leaves the API blocking time alone",
         [] {
             // The destination starts at 7 seconds and the core offers 3, so the result tells an
             // untouched time from a copied one.
             api::Reliability r(api::ReliabilityKind::RELIABLE, Duration(7, 0));
             convertPolicy(rec::ReliabilityQosPolicy{rec::BEST_EFFORT_RELIABILITY_QOS, {3, 0}}, r);
             EXPECT_EQ(r.kind(), api::ReliabilityKind::BEST_EFFORT);
             EXPECT_EQ(r.max_blocking_time(), Duration(7, 0));
         }},
        {"any other reliability kind is reliable with the time copied",
         [] {
             api::Reliability r;
             convertPolicy(rec::ReliabilityQosPolicy{as<rec::ReliabilityQosPolicyKind>(4), {0, 5}},
                           r);
             EXPECT_EQ(r.kind(), api::ReliabilityKind::RELIABLE);
             EXPECT_EQ(r.max_blocking_time(), Duration(0, 5));
         }},
        {"keep last copies the depth; keep all leaves the API depth",
         [] {
             api::History h(api::HistoryKind::KEEP_LAST, 3);
             // The core's 7 is ignored under keep all and the destination's own 3 remains; the
             // keep-last conversion below does replace it with 5.
             convertPolicy(rec::HistoryQosPolicy{rec::KEEP_ALL_HISTORY_QOS, 7}, h);
             EXPECT_EQ(h.kind(), api::HistoryKind::KEEP_ALL);
             EXPECT_EQ(h.depth(), 3);
             convertPolicy(rec::HistoryQosPolicy{rec::KEEP_LAST_HISTORY_QOS, 5}, h);
             EXPECT_EQ(h.kind(), api::HistoryKind::KEEP_LAST);
             EXPECT_EQ(h.depth(), 5);
         }},
        {"durability service: history as History, the rest copied",
         [] {
             api::DurabilityService s;
             // Preset to 4 so that the core's depth of 9 can be seen to be ignored under keep all.
             // The limits 10, 11 and 12 differ, so each can be traced to its own member.
             s.history_depth(4);
             convertPolicy(
                 rec::DurabilityServiceQosPolicy{{2, 0}, rec::KEEP_ALL_HISTORY_QOS, 9, 10, 11, 12},
                 s);
             EXPECT_EQ(s.service_cleanup_delay(), Duration(2, 0));
             EXPECT_EQ(s.history_kind(), api::HistoryKind::KEEP_ALL);
             EXPECT_EQ(s.history_depth(), 4);
             EXPECT_EQ(s.max_samples(), 10);
             EXPECT_EQ(s.max_instances(), 11);
             EXPECT_EQ(s.max_samples_per_instance(), 12);
         }},
        {"durations copied",
         [] {
             api::Deadline d;
             convertPolicy(rec::DeadlineQosPolicy{{1, 2}}, d);
             EXPECT_EQ(d.period(), Duration(1, 2));
             api::LatencyBudget lb;
             convertPolicy(rec::LatencyBudgetQosPolicy{{0, 9}}, lb);
             EXPECT_EQ(lb.duration(), Duration(0, 9));
             api::Lifespan ls;
             convertPolicy(rec::LifespanQosPolicy{{5, 0}}, ls);
             EXPECT_EQ(ls.duration(), Duration(5, 0));
             api::TimeBasedFilter t;
             convertPolicy(rec::TimeBasedFilterQosPolicy{{0, 100}}, t);
             EXPECT_EQ(t.minimum_separation(), Duration(0, 100));
             api::ReaderDataLifecycle r;
             // Two different delays, because equal ones would hide a swap of the two members.
             convertPolicy(rec::ReaderDataLifecycleQosPolicy{{1, 0}, {2, 0}}, r);
             EXPECT_EQ(r.autopurge_nowriter_samples_delay(), Duration(1, 0));
             EXPECT_EQ(r.autopurge_disposed_samples_delay(), Duration(2, 0));
         }},
        {"a core duration with a whole second of nanoseconds is refused",
         [] {
             api::Deadline d;
             // Nanoseconds must stay below one full second. A value of {1, 1000000000} is rejected
             // and not carried over into 2 seconds.
             EXPECT_THROW(convertPolicy(rec::DeadlineQosPolicy{{1, 1000000000u}}, d),
                          dds::core::InvalidDataError);
         }},
        {"plain values and sequences copied",
         [] {
             api::UserData u;
             convertPolicy(rec::UserDataQosPolicy{{1, 2, 3}}, u);
             EXPECT_EQ(u.value(), (dds::core::ByteSeq{1, 2, 3}));
             api::Partition p;
             // A default API partition holds one empty name, so an empty core list has to remove
             // it for this check to pass.
             convertPolicy(rec::PartitionQosPolicy{{}}, p);
             EXPECT_TRUE(p.name().empty());
             convertPolicy(rec::PartitionQosPolicy{{"a", "b"}}, p);
             EXPECT_EQ(p.name(), (dds::core::StringSeq{"a", "b"}));
             api::ResourceLimits rl;
             convertPolicy(rec::ResourceLimitsQosPolicy{1, 2, 3}, rl);
             EXPECT_EQ(rl.max_samples_per_instance(), 3);
             api::OwnershipStrength os;
             // A negative strength checks that the value stays signed on its way through.
             convertPolicy(rec::OwnershipStrengthQosPolicy{-4}, os);
             EXPECT_EQ(os.value(), -4);
             api::WriterDataLifecycle w;
             // False is the opposite of the API default here, as it is for the entity factory
             // below, so a conversion that did nothing would fail.
             convertPolicy(rec::WriterDataLifecycleQosPolicy{false}, w);
             EXPECT_FALSE(w.autodispose_unregistered_instances());
             api::EntityFactory f;
             convertPolicy(rec::EntityFactoryQosPolicy{false}, f);
             EXPECT_FALSE(f.autoenable_created_entities());
         }},
    });
}

// This direction loses information: the presentation scope and the depth of a keep-all history are
// replaced by fixed values, so converting back need not give the original policy.
TEST(ConvertPolicy, ApiToCore) {
    runRows({
        {"presentation is always topic scope",
         [] {
             // Neither of these two scopes is the topic scope, yet both must produce it, while the
             // flags still pass through unchanged.
             for (auto scope : {api::PresentationAccessScopeKind::INSTANCE,
                                api::PresentationAccessScopeKind::GROUP}) {
                 rec::PresentationQosPolicy p;
                 convertPolicy(api::Presentation(scope, false, true), p);
                 EXPECT_EQ(p.access_scope, rec::TOPIC_PRESENTATION_QOS) << scope;
                 EXPECT_FALSE(p.coherent_access);
                 EXPECT_TRUE(p.ordered_access);
             }
         }},
        {"keep all becomes {1, 1}; keep last keeps its depth",
         [] {
             rec::HistoryQosPolicy h;
             // The depth 9 is dropped and 1 takes its place, so keep-all histories with different
             // depths give equal core values.
             convertPolicy(api::History(api::HistoryKind::KEEP_ALL, 9), h);
             EXPECT_EQ(h, (rec::HistoryQosPolicy{rec::KEEP_ALL_HISTORY_QOS, 1}));
             convertPolicy(api::History(api::HistoryKind::KEEP_LAST, 4), h);
             EXPECT_EQ(h, (rec::HistoryQosPolicy{rec::KEEP_LAST_HISTORY_QOS, 4}));
         }},
        {"durability service keeps the depth also for keep all",
         [] {
             rec::DurabilityServiceQosPolicy s;
             // Unlike the plain history policy above, the depth 9 is passed on as it is, even
             // though the kind is keep all.
             convertPolicy(
                 api::DurabilityService(Duration(1, 0), api::HistoryKind::KEEP_ALL, 9, 10, 11, 12),
                 s);
             EXPECT_EQ(s, (rec::DurabilityServiceQosPolicy{
                              {1, 0}, rec::KEEP_ALL_HISTORY_QOS, 9, 10, 11, 12}));
         }},
        {"reliability: any non-zero kind is reliable, time always copied",
         [] {
             rec::ReliabilityQosPolicy r;
             // The blocking time goes across even for best effort. The opposite direction skips it
             // in that case, so the two are not mirror images.
             convertPolicy(api::Reliability(api::ReliabilityKind::BEST_EFFORT, Duration(0, 5)), r);
             EXPECT_EQ(r, (rec::ReliabilityQosPolicy{rec::BEST_EFFORT_RELIABILITY_QOS, {0, 5}}));
             convertPolicy(api::Reliability(as<api::ReliabilityKind::Type>(3), Duration(2, 0)), r);
             EXPECT_EQ(r, (rec::ReliabilityQosPolicy{rec::RELIABLE_RELIABILITY_QOS, {2, 0}}));
         }},
        {"kinds outside the list are mapped",
         [] {
             rec::DurabilityQosPolicy d;
             // 9 has no enumerator and becomes persistent, while the listed transient kind below
             // passes unchanged.
             convertPolicy(api::Durability(as<api::DurabilityKind::Type>(9)), d);
             EXPECT_EQ(d.kind, rec::PERSISTENT_DURABILITY_QOS);
             convertPolicy(api::Durability(api::DurabilityKind::TRANSIENT), d);
             EXPECT_EQ(d.kind, rec::TRANSIENT_DURABILITY_QOS);
             rec::LivelinessQosPolicy l;
             convertPolicy(api::Liveliness(as<api::LivelinessKind::Type>(5), Duration(1, 0)), l);
             EXPECT_EQ(l, (rec::LivelinessQosPolicy{rec::MANUAL_BY_TOPIC_LIVELINESS_QOS, {1, 0}}));
             rec::OwnershipQosPolicy o;
             // Ownership and destination order each have two kinds, and the first number past
             // them, 2, is mapped to the second kind.
             convertPolicy(api::Ownership(as<api::OwnershipKind::Type>(2)), o);
             EXPECT_EQ(o.kind, rec::EXCLUSIVE_OWNERSHIP_QOS);
             rec::DestinationOrderQosPolicy dst;
             convertPolicy(api::DestinationOrder(as<api::DestinationOrderKind::Type>(2)), dst);
             EXPECT_EQ(dst.kind, rec::BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS);
         }},
        {"infinite durations stay infinite",
         [] {
             rec::ReaderDataLifecycleQosPolicy r;
             // Preset to a finite value so that a conversion which skipped this member would leave
             // {1, 1} behind.
             r.autopurge_nowriter_samples_delay = {1, 1};
             convertPolicy(api::ReaderDataLifecycle(), r);
             EXPECT_EQ(r.autopurge_nowriter_samples_delay, rec::DURATION_INFINITE);
             EXPECT_EQ(r.autopurge_disposed_samples_delay, rec::DURATION_INFINITE);
         }},
        {"sequences copied",
         [] {
             rec::PartitionQosPolicy p;
             // The default partition goes to the core as a list with one empty name, not as an
             // empty list.
             convertPolicy(api::Partition(), p);
             EXPECT_EQ(p.name, (rec::StringSeq{""}));
             rec::GroupDataQosPolicy g;
             convertPolicy(api::GroupData(dds::core::ByteSeq{9, 8}), g);
             EXPECT_EQ(g.value, (rec::OctetSeq{9, 8}));
             // Starts with one byte in it, so an empty source has to clear the sequence and not
             // just add nothing to it.
             rec::TopicDataQosPolicy t{{1}};
             convertPolicy(api::TopicData(), t);
             EXPECT_TRUE(t.value.empty());
         }},
    });
}

// The three byte policies share the copy; each throws its own text.
TEST(BytePolicies, RangesAndRefusals) {
    // The policies take a half-open range: b points at the first byte and e just past the last, so
    // b to e covers three bytes.
    uint8_t const bytes[] = {1, 2, 3};
    uint8_t const* b = bytes;
    uint8_t const* e = bytes + 3;

    api::UserData u(b, e);
    EXPECT_EQ(u.value(), (dds::core::ByteSeq{1, 2, 3}));
    // Equal pointers that are not null form a valid empty range. The call succeeds and clears the
    // three bytes held before.
    u.value(b + 1, b + 1);
    EXPECT_TRUE(u.value().empty());

    // One refused call: a label for failure messages, the call itself, and the whole exception
    // text expected from it.
    struct Refusal {
        std::string name;
        std::function<void()> op;
        std::string text;
    };
    // The middle of each message. The class name goes before it and a closing number after it;
    // that number differs between constructor and setter, 66 against 82 for user data, so the text
    // shows which of them refused.
    std::string const at = " invalid pointer at policy/CorePolicy:";
    // Declared before the table because the lambdas capture it by reference; four of them try to
    // change it, and its value is checked at the end.
    api::UserData keep(b, e);
    // A null at either end, two nulls and a reversed range are all refused. Two null pointers are
    // equal, yet they do not count as an empty range.
    Refusal const cases[] = {
        {"user data ctor null begin", [&] { api::UserData(nullptr, e); },
         "dds::core::policy::UserData" + at + "66"},
        {"user data ctor reversed", [&] { api::UserData(e, b); },
         "dds::core::policy::UserData" + at + "66"},
        {"user data value null end", [&] { keep.value(b, nullptr); },
         "dds::core::policy::UserData" + at + "82"},
        {"user data value both null", [&] { keep.value(nullptr, nullptr); },
         "dds::core::policy::UserData" + at + "82"},
        {"user data value reversed", [&] { keep.value(e, b); },
         "dds::core::policy::UserData" + at + "82"},
        {"group data ctor", [&] { api::GroupData(e, b); },
         "dds::core::policy::GroupData" + at + "100"},
        {"group data value", [&] { api::GroupData().value(nullptr, e); },
         "dds::core::policy::GroupData" + at + "116"},
        {"topic data ctor", [&] { api::TopicData(b, nullptr); },
         "dds::core::policy::TopicData" + at + "136"},
        {"topic data value", [&] { api::TopicData().value(e, b); },
         "dds::core::policy::TopicData" + at + "152"},
    };
    for (auto const& c : cases) {
        try {
            c.op();
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and would end the test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (dds::core::InvalidDataError const& x) {
            EXPECT_EQ(std::string(x.what()), c.text) << c.name;
        }
    }
    // A refused setter leaves the value as it was.
    EXPECT_EQ(keep.value(), (dds::core::ByteSeq{1, 2, 3}));
}

TEST(PolicyName, QuotedNames) {
    EXPECT_EQ(api::policy_name<api::UserData>::name(), "\"UserData\"");
    // Eight letters plus the two quote characters, which are part of the stored name.
    EXPECT_EQ(api::policy_name<api::UserData>::name().size(), 10u);
    EXPECT_EQ(api::policy_name<api::DurabilityService>::name(), "\"DurabilityService\"");
    EXPECT_EQ(api::policy_name<api::ReaderDataLifecycle>::name(), "\"ReaderDataLifecycle\"");
    EXPECT_EQ(api::policy_name<api::TopicData>::name(), "\"TopicData\"");
    // Equal addresses show that name() returns a reference to one stored string and does not build
    // a new one per call.
    EXPECT_EQ(&api::policy_name<api::History>::name(), &api::policy_name<api::History>::name());
}

}  // namespace
