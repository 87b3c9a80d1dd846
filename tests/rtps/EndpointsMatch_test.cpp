/*
 * Runs endpointsMatch and isPartitionPattern through tables of cases. pub() and sub() give a
 * writer and a reader that match, and a row then changes what its rule needs, so the expected
 * result can be laid to that rule. The writer's side is the offer and the reader's the request: an
 * equal or stronger offer matches and a weaker one does not, while names and ownership must be
 * equal. A failure prints its row, since the rows of a table share one assertion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtps/discovery/EndpointsMatch.h"

using RTPS::endpointsMatch;
using RTPS::isPartitionPattern;
using vexa::dds::PublicationBuiltinTopicData;
using vexa::dds::SubscriptionBuiltinTopicData;

namespace {

// Both sides with every compared policy equal: a match.
PublicationBuiltinTopicData pub() {
    PublicationBuiltinTopicData p;
    p.topic_name = "Topic";
    p.type_name = "A";
    // Neither the weakest nor the strongest kind, so the table can move the offer both ways; the
    // same goes for the liveliness kind below.
    p.durability.kind = vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS;
    p.deadline.period = {2, 500};
    p.latency_budget.duration = {1, 10};
    p.liveliness.kind = vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
    p.liveliness.lease_duration = {10, 0};
    p.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    p.destination_order.kind = vexa::dds::BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    p.ownership.kind = vexa::dds::SHARED_OWNERSHIP_QOS;
    return p;
}

// Must mirror pub() value for value; a difference in a compared policy would make rows fail for a
// reason other than their rule.
SubscriptionBuiltinTopicData sub() {
    SubscriptionBuiltinTopicData s;
    s.topic_name = "Topic";
    s.type_name = "A";
    s.durability.kind = vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS;
    s.deadline.period = {2, 500};
    s.latency_budget.duration = {1, 10};
    s.liveliness.kind = vexa::dds::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
    s.liveliness.lease_duration = {10, 0};
    s.reliability.kind = vexa::dds::RELIABLE_RELIABILITY_QOS;
    s.destination_order.kind = vexa::dds::BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    s.ownership.kind = vexa::dds::SHARED_OWNERSHIP_QOS;
    return s;
}

}  // namespace

TEST(EndpointsMatch, QosTable) {
    using P = PublicationBuiltinTopicData;
    using S = SubscriptionBuiltinTopicData;
    // `change` gets fresh copies from pub() and sub(), so rows do not build on each other and
    // their order does not matter.
    struct Case {
        char const* rule;
        std::function<void(P&, S&)> change;
        bool match;
    };
    Case const cases[] = {
        {"equal policies match", [](P&, S&) {}, true},
        {"type names differ", [](P& p, S&) { p.type_name = "B"; }, false},
        {"type name is a prefix", [](P&, S& s) { s.type_name = "AB"; }, false},
        {"topic names differ", [](P& p, S&) { p.topic_name = "Topic2"; }, false},
        {"topic name is a prefix", [](P& p, S&) { p.topic_name = "Topi"; }, false},
        {"durability 0 offered, 1 requested",
         [](P& p, S&) { p.durability.kind = vexa::dds::VOLATILE_DURABILITY_QOS; }, false},
        {"stronger durability offered",
         [](P& p, S&) { p.durability.kind = vexa::dds::PERSISTENT_DURABILITY_QOS; }, true},
        {"deadline one nanosecond longer",
         [](P& p, S&) {
             p.deadline.period = {2, 501};
         },
         false},
        {"deadline shorter",
         [](P& p, S&) {
             // Seconds decide first: 1 is below 2, although 999999999 is far above 500.
             p.deadline.period = {1, 999999999};
         },
         true},
        {"deadline seconds compare signed",
         [](P& p, S&) {
             // As a signed number -1 is below 2; read as unsigned it would be the largest value
             // and the row would fail.
             p.deadline.period = {-1, 0};
         },
         true},
        {"latency budget longer",
         [](P& p, S&) {
             p.latency_budget.duration = {1, 11};
         },
         false},
        {"liveliness kind weaker",
         [](P& p, S&) { p.liveliness.kind = vexa::dds::AUTOMATIC_LIVELINESS_QOS; }, false},
        {"liveliness kind stronger",
         [](P& p, S&) { p.liveliness.kind = vexa::dds::MANUAL_BY_TOPIC_LIVELINESS_QOS; }, true},
        {"lease longer",
         [](P& p, S&) {
             p.liveliness.lease_duration = {10, 1};
         },
         false},
        {"infinite lease against a finite one",
         [](P& p, S&) { p.liveliness.lease_duration = vexa::dds::DURATION_INFINITE; }, false},
        {"best effort offered, reliable requested",
         [](P& p, S&) { p.reliability.kind = vexa::dds::BEST_EFFORT_RELIABILITY_QOS; }, false},
        {"reliable offered, best effort requested",
         [](P&, S& s) { s.reliability.kind = vexa::dds::BEST_EFFORT_RELIABILITY_QOS; }, true},
        {"destination order weaker",
         [](P& p, S&) {
             p.destination_order.kind = vexa::dds::BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS;
         },
         false},
        {"ownership differs (exclusive offered)",
         [](P& p, S&) { p.ownership.kind = vexa::dds::EXCLUSIVE_OWNERSHIP_QOS; }, false},
        {"ownership differs (exclusive requested)",
         [](P&, S& s) { s.ownership.kind = vexa::dds::EXCLUSIVE_OWNERSHIP_QOS; }, false},
        {"presentation and lifespan take no part",
         [](P& p, S& s) {
             // Group scope is set on the offer alone, coherent access on the request alone, and
             // the lifespan is one nanosecond; the row holds only if none of them is compared.
             p.presentation.access_scope = vexa::dds::GROUP_PRESENTATION_QOS;
             s.presentation.coherent_access = true;
             p.lifespan.duration = {0, 1};
         },
         true},
    };
    for (Case const& c : cases) {
        P p = pub();
        S s = sub();
        c.change(p, s);
        EXPECT_EQ(endpointsMatch(&p, &s), c.match) << c.rule;
    }
    // A missing side is no match. The other argument is valid, so each call tests one null.
    P const p = pub();
    S const s = sub();
    EXPECT_FALSE(endpointsMatch(nullptr, &s));
    EXPECT_FALSE(endpointsMatch(&p, nullptr));
}

TEST(EndpointsMatch, PartitionTable) {
    using List = std::vector<std::string>;
    struct Case {
        List offered;
        List requested;
        bool match;
    };
    // An empty list matches whatever stands opposite, and one agreeing pair of names is enough: X,
    // Y against Z, Y match through Y. A pattern may stand on either side, but only against a plain
    // name, so A* does not match even A*.
    Case const cases[] = {
        {{}, {}, true},
        {{}, {"X"}, true},
        {{"X"}, {}, true},
        {{"A*"}, {"ABC"}, true},
        {{"ABC"}, {"A*"}, true},
        {{"A*"}, {"A?"}, false},  // two patterns never match
        {{"A*"}, {"A*"}, false},
        {{"ABC"}, {"ABD"}, false},
        {{"ABC"}, {"ABC"}, true},
        {{"X", "Y"}, {"Z", "Y"}, true},
        {{"X", "Y"}, {"Z", "W"}, false},
        {{"B[0-9]"}, {"B7"}, true},
        {{"B[0-9]"}, {"BX"}, false},
        {{"X?"}, {"Z", "XY"}, true},
    };
    for (Case const& c : cases) {
        PublicationBuiltinTopicData p = pub();
        SubscriptionBuiltinTopicData s = sub();
        p.partition.name = c.offered;
        s.partition.name = c.requested;
        std::string const label = ::testing::PrintToString(c.offered) + " against " +
                                  ::testing::PrintToString(c.requested);
        EXPECT_EQ(endpointsMatch(&p, &s), c.match) << label;
    }
}

// The pattern test is fnmatch with "*[*?+!@\[\]]*": inside the brackets the backslashes only
// escape the brackets, so a backslash alone does not make a pattern.
TEST(EndpointsMatch, WhichPartitionNamesArePatterns) {
    struct Case {
        char const* name;
        bool pattern;
    };
    // One special character anywhere is enough, even where fnmatch gives it no meaning by itself,
    // as with a lone closing bracket or the plus in a+b. The literal with the doubled backslash is
    // three characters long: a, one backslash, b.
    Case const cases[] = {
        {"plain", false}, {"", false},    {"a*", true},    {"?", true},  {"a+b", true},
        {"!x", true},     {"x@y", true},  {"[", true},     {"a]", true}, {"a\\b", false},
        {"a-b.c", false}, {"a^b", false}, {"a{b}", false},
    };
    for (Case const& c : cases) {
        // The quotes keep the empty name visible in a failure message.
        EXPECT_EQ(isPartitionPattern(c.name), c.pattern) << '"' << c.name << '"';
    }
}
