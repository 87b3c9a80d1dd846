#include "rtps/writer/ReaderProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "rtps/history/CacheChange.h"
#include "rtps/history/HistoryCache.h"

using namespace RTPS;

namespace {

GUID_t readerGuid() {
    GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.entityId = EntityId_t{{0, 0, 0x11}, 0x07};
    return g;
}

// A history of n changes numbered 1..n and a proxy that gets an entry for each.
struct ProxyFixture {
    explicit ProxyFixture(uint32_t n, ChangeForReaderStatusKind status = UNSENT,
                          bool reliable = true)
        : proxy(nullptr, readerGuid(), nullptr, false, reliable) {
        for (uint32_t i = 0; i < n; ++i) {
            SampleInfo info{};
            auto* c = new CacheChange(GUID_t{}, &info);
            history.add_change(c);
            changes.push_back(c);
            add(c, status);
        }
    }
    void add(CacheChange* c, ChangeForReaderStatusKind status, bool relevant = true) {
        entries.push_back(proxy.addChange(&history, c, status, relevant));
    }
    std::vector<ChangeForReaderStatusKind> statuses() const {
        std::vector<ChangeForReaderStatusKind> s;
        for (auto* e : entries) {
            s.push_back(e->status);
        }
        return s;
    }
    HistoryCache history;
    std::vector<CacheChange*> changes;
    std::vector<ChangeForReader*> entries;
    ReaderProxy proxy;
};

SequenceNumber_t sn(uint32_t low) {
    return SequenceNumber_t{0, low};
}

TEST(ReaderProxy, NewProxyHasNothingToSendAndAcknowledgesEverything) {
    ReaderProxy p(nullptr, readerGuid(), nullptr, true);
    EXPECT_TRUE(p.isAllAcknowledged());
    EXPECT_FALSE(p.hasUnacknowledged());
    EXPECT_TRUE(p.unsent_changes().empty());
    EXPECT_TRUE(p.checkAcknowledged(sn(1)));
    EXPECT_TRUE(p.checkAcknowledged(sn(1000)));
    SequenceNumber_t first{9, 9}, last{9, 9};
    p.getRelevantRange(first, last);
    EXPECT_EQ(first, SEQUENCENUMBER_NULL);
    EXPECT_EQ(last, SEQUENCENUMBER_NULL);
}

// Each row walks one entry through the transitions of its life.
TEST(ReaderProxy, StateTransitions) {
    struct Row {
        const char* rule;
        ChangeForReaderStatusKind initial;
        void (*act)(ReaderProxy&);
        ChangeForReaderStatusKind expected;
    };
    const Row rows[] = {
        {"push mode enters UNSENT", UNSENT, [](ReaderProxy&) {}, UNSENT},
        {"pull mode enters UNACKNOWLEDGED", UNACKNOWLEDGED, [](ReaderProxy&) {}, UNACKNOWLEDGED},
        {"the data phase takes UNSENT to UNDERWAY", UNSENT,
         [](ReaderProxy& p) { p.unsent_changes(); }, UNDERWAY},
        {"sending ends in UNACKNOWLEDGED", UNSENT,
         [](ReaderProxy& p) { p.unacked_changes_set(p.unsent_changes()); }, UNACKNOWLEDGED},
        {"an ACKNACK bit requests it", UNACKNOWLEDGED,
         [](ReaderProxy& p) { p.requested_changes_set({sn(1)}); }, REQUESTED},
        {"an ACKNACK bit requests an unsent one too", UNSENT,
         [](ReaderProxy& p) { p.requested_changes_set({sn(1)}); }, REQUESTED},
        {"the deferred answer takes REQUESTED to UNDERWAY", UNACKNOWLEDGED,
         [](ReaderProxy& p) {
             p.requested_changes_set({sn(1)});
             p.requested_changes();
         },
         UNDERWAY},
        {"a base above acknowledges", UNSENT, [](ReaderProxy& p) { p.acked_changes_set(sn(2)); },
         ACKNOWLEDGED},
        {"a base at the number does not", UNACKNOWLEDGED,
         [](ReaderProxy& p) { p.acked_changes_set(sn(1)); }, UNACKNOWLEDGED},
        {"requesting an acknowledged change again requests it", UNACKNOWLEDGED,
         [](ReaderProxy& p) {
             p.acked_changes_set(sn(2));
             p.requested_changes_set({sn(1)});
         },
         REQUESTED},
        {"a late sending does not undo an acknowledgement", UNSENT,
         [](ReaderProxy& p) {
             auto sent = p.unsent_changes();
             p.acked_changes_set(sn(2));
             p.unacked_changes_set(sent);
         },
         ACKNOWLEDGED},
    };
    for (Row const& r : rows) {
        ProxyFixture f(1, r.initial);
        r.act(f.proxy);
        EXPECT_EQ(f.entries[0]->status, r.expected) << r.rule;
    }
}

TEST(ReaderProxy, AcknowledgementBaseBelowAllAndAboveAll) {
    ProxyFixture f(3, UNACKNOWLEDGED);
    EXPECT_FALSE(f.proxy.acked_changes_set(sn(1)));
    EXPECT_EQ(f.statuses(), (std::vector<ChangeForReaderStatusKind>{UNACKNOWLEDGED, UNACKNOWLEDGED,
                                                                    UNACKNOWLEDGED}));
    EXPECT_TRUE(f.proxy.hasUnacknowledged());
    EXPECT_FALSE(f.proxy.checkAcknowledged(sn(1)));

    EXPECT_TRUE(f.proxy.acked_changes_set(sn(4)));
    EXPECT_TRUE(f.proxy.isAllAcknowledged());
    EXPECT_FALSE(f.proxy.hasUnacknowledged());
    EXPECT_TRUE(f.proxy.checkAcknowledged(sn(3)));
}

TEST(ReaderProxy, PartialAcknowledgementMovesTheBoundary) {
    ProxyFixture f(4, UNACKNOWLEDGED);
    EXPECT_FALSE(f.proxy.acked_changes_set(sn(3)));
    EXPECT_TRUE(f.proxy.checkAcknowledged(sn(2)));
    EXPECT_FALSE(f.proxy.checkAcknowledged(sn(3)));
    // A number the proxy does not hold is ignored, the one above the boundary is taken.
    f.proxy.requested_changes_set({sn(4), sn(9)});
    EXPECT_EQ(f.statuses(), (std::vector<ChangeForReaderStatusKind>{ACKNOWLEDGED, ACKNOWLEDGED,
                                                                    UNACKNOWLEDGED, REQUESTED}));
    EXPECT_TRUE(f.proxy.hasUnacknowledged());
}

// A reader that lost this writer's participant and found it again has a new proxy for the
// writer, which asks for what the old one had acknowledged: the boundary goes back, the changes
// are sent again, and the writer waits for their acknowledgement once more.
TEST(ReaderProxy, AReaderThatStartedOverGetsWhatItAcknowledgedAgain) {
    ProxyFixture f(4, UNACKNOWLEDGED);
    EXPECT_FALSE(f.proxy.acked_changes_set(sn(3)));
    f.proxy.requested_changes_set({sn(1)});
    EXPECT_EQ(f.statuses(), (std::vector<ChangeForReaderStatusKind>{
                                REQUESTED, ACKNOWLEDGED, UNACKNOWLEDGED, UNACKNOWLEDGED}));
    EXPECT_FALSE(f.proxy.checkAcknowledged(sn(1)));
    EXPECT_FALSE(f.proxy.checkAcknowledged(sn(2)));
    EXPECT_FALSE(f.proxy.isAllAcknowledged());
    std::vector<ChangeForReader*> const again = f.proxy.requested_changes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->sequenceNumber, sn(1));

    EXPECT_TRUE(f.proxy.acked_changes_set(sn(5)));
    EXPECT_TRUE(f.proxy.checkAcknowledged(sn(4)));
}

// Requests come in rounds, each answered once: a round's lowest number may lie below the last
// round's, and what an acknowledgement passed meanwhile is no longer due.
TEST(ReaderProxy, EveryRequestOfARoundIsAnsweredOnce) {
    struct Round {
        std::vector<uint32_t> asked;
        uint32_t ackedBelow;  // acknowledged before the answer; 0: nothing
        std::vector<uint32_t> answered;
    };
    // clang-format off
    const Round rounds[] = {
        {{3, 6}, 0, {3, 6}},
        {{}, 0, {}},
        {{7}, 0, {7}},
        {{2, 8}, 0, {2, 8}},  // below the round before
        {{5, 4}, 5, {5}},     // 4 acknowledged before the answer
    };
    // clang-format on
    ProxyFixture f(8, UNACKNOWLEDGED);
    size_t round = 0;
    for (Round const& r : rounds) {
        ++round;
        std::vector<SequenceNumber_t> asked;
        for (uint32_t n : r.asked) {
            asked.push_back(sn(n));
        }
        f.proxy.requested_changes_set(asked);
        if (r.ackedBelow != 0) {
            f.proxy.acked_changes_set(sn(r.ackedBelow));
        }
        std::vector<uint32_t> got;
        for (ChangeForReader* e : f.proxy.requested_changes()) {
            got.push_back(e->sequenceNumber.low);
        }
        EXPECT_EQ(got, r.answered) << "round " << round;
        EXPECT_TRUE(f.proxy.requested_changes().empty()) << "round " << round;
    }
    // Asked for, then acknowledged and gone from the history before the answer.
    f.proxy.requested_changes_set({sn(5)});
    f.proxy.acked_changes_set(sn(7));
    for (uint32_t n = 1; n <= 6; ++n) {
        f.proxy.removeChange(sn(n));
    }
    EXPECT_TRUE(f.proxy.requested_changes().empty());
}

// checkAcknowledged reads the boundary without the proxy's mutex: every road that moves it
// (or the ends of the list) must leave it where the entries say, also where the proxy has not
// marked itself all acknowledged.
TEST(ReaderProxy, TheAcknowledgedBoundaryFollowsEveryRoadThatMovesIt) {
    struct Case {
        char const* name;
        bool reliable;
        std::function<void(ProxyFixture&)> act;
        uint32_t firstOwed;  // 0: none owed
    };
    auto const sendFirst = [](ProxyFixture& f) { f.proxy.unacked_changes_set(f.entries[0]); };
    const Case cases[] = {
        {"nothing acknowledged", true, [](ProxyFixture&) {}, 1},
        {"acknowledged in part", true, [](ProxyFixture& f) { f.proxy.acked_changes_set(sn(3)); },
         3},
        {"all acknowledged, then one added", true,
         [](ProxyFixture& f) {
             f.proxy.acked_changes_set(sn(4));
             SampleInfo info{};
             auto* c = new CacheChange(GUID_t{}, &info);
             f.history.add_change(c);
             f.add(c, UNSENT);
         },
         4},
        {"acknowledged, then asked for again", true,
         [](ProxyFixture& f) {
             f.proxy.acked_changes_set(sn(4));
             f.proxy.requested_changes_set({sn(2)});
         },
         2},
        {"the owed front removed", true, [](ProxyFixture& f) { f.proxy.removeChange(sn(1)); }, 2},
        {"every entry removed unacknowledged", true,
         [](ProxyFixture& f) {
             for (uint32_t i = 1; i <= 3; ++i) {
                 f.proxy.removeChange(sn(i));
             }
         },
         0},
        {"best effort, the first sent", false, sendFirst, 2},
        {"best effort, the first sent and removed", false,
         [&](ProxyFixture& f) {
             sendFirst(f);
             f.proxy.removeChange(sn(1));
         },
         2},
    };
    for (Case const& c : cases) {
        ProxyFixture f(3, c.reliable ? UNACKNOWLEDGED : UNDERWAY, c.reliable);
        c.act(f);
        for (uint32_t i = 1; i <= 5; ++i) {
            EXPECT_EQ(f.proxy.checkAcknowledged(sn(i)), c.firstOwed == 0 || i < c.firstOwed)
                << c.name << ", number " << i;
        }
    }
}

TEST(ReaderProxy, UnsentChangesComeOutOnce) {
    ProxyFixture f(3);
    EXPECT_EQ(f.proxy.unsent_changes().size(), 3u);
    EXPECT_FALSE(f.proxy.hasUnsent());
    EXPECT_TRUE(f.proxy.unsent_changes().empty());
    SampleInfo info{};
    auto* c = new CacheChange(GUID_t{}, &info);
    f.history.add_change(c);
    f.add(c, UNSENT);
    auto again = f.proxy.unsent_changes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->sequenceNumber, sn(4));
}

TEST(ReaderProxy, AnEntryReachesAProxyOnce) {
    ProxyFixture f(2);
    EXPECT_EQ(f.proxy.addChange(&f.history, f.changes[1], UNSENT, true), nullptr);
    EXPECT_EQ(f.proxy.entryCount(), 2u);
    EXPECT_EQ(f.changes[1]->loanCount.load(), 1u);  // the refused entry took no loan
}

// A writer lends a change to all its proxies at once: an entry made with a loan adopts it
// (taking none of its own) and gives it back as any other; one refused leaves it to the caller.
TEST(ReaderProxy, AnEntryMadeWithALoanAdoptsIt) {
    ProxyFixture f(1);
    SampleInfo info{};
    auto* c = new CacheChange(GUID_t{}, &info);
    f.history.add_change(c);
    f.history.lend(c, 2);
    ASSERT_NE(f.proxy.addChange(&f.history, c, UNSENT, true, true), nullptr);
    EXPECT_EQ(c->loanCount.load(), 2u) << "the entry took a loan of its own";
    EXPECT_EQ(f.proxy.addChange(&f.history, c, UNSENT, true, true), nullptr);
    EXPECT_EQ(c->loanCount.load(), 2u) << "a refused entry ended the caller's loan";
    f.history.free_change(c);
    f.proxy.acked_changes_set(sn(3));
    f.proxy.removeChange(sn(2));
    EXPECT_EQ(c->loanCount.load(), 0u);
}

TEST(ReaderProxy, IrrelevantRunsAreSkippedByTheRelevantRange) {
    ProxyFixture f(5);
    f.proxy.setIrrelevant(sn(3));
    SequenceNumber_t first, last;
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, sn(1));
    EXPECT_EQ(last, sn(5));
    f.proxy.setIrrelevant(sn(2));
    f.proxy.setIrrelevant(sn(1));  // the start moves past 1, 2 and 3 at once
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, sn(4));
    f.proxy.setIrrelevant(sn(5));
    f.proxy.setIrrelevant(sn(4));
    // None relevant but none acknowledged either: an empty range past them has the reader
    // acknowledge them, so that they do not stay for good.
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, sn(6));
    EXPECT_EQ(last, sn(5));
    f.proxy.acked_changes_set(sn(6));
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, SEQUENCENUMBER_NULL);
    EXPECT_EQ(last, SEQUENCENUMBER_NULL);
}

TEST(ReaderProxy, AnIrrelevantEntryAtTheStartIsSkippedWhenAdded) {
    ProxyFixture f(0);
    SampleInfo info{};
    auto* c = new CacheChange(GUID_t{}, &info);
    f.history.add_change(c);
    f.add(c, UNSENT, false);
    SequenceNumber_t first{1, 1}, last{1, 1};
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, sn(2));  // past it: nothing to send
    EXPECT_EQ(last, sn(1));
}

// Never cut for this reader, a sent change it asks fragments of came in another reader's
// fragments to their group: it goes again whole (ignored, the reader would ask for good). One
// not sent yet is left to its first send.
TEST(ReaderProxy, NackFragOnAChangeNeverCutForTheReaderAsksForAllOfIt) {
    for (ChangeForReaderStatusKind const status : {UNACKNOWLEDGED, UNSENT}) {
        SCOPED_TRACE(status);
        ProxyFixture f(1, status);
        FragmentNumberSet set{};
        set.bitmapBase = 1;
        set.numBits = 8;
        set.bitmap[0] = 0xFF;
        f.proxy.setFragmentsRequested(sn(1), set);
        EXPECT_FALSE(f.entries[0]->fragmentsRequested);
        EXPECT_FALSE(f.entries[0]->isFragmented());
        EXPECT_EQ(f.entries[0]->status, status == UNSENT ? UNSENT : REQUESTED);
        EXPECT_EQ(f.proxy.requested_changes().size(), status == UNSENT ? 0u : 1u);
    }
}

TEST(ReaderProxy, NackFragRequestsTheNamedFragmentsWithinTheChange) {
    ProxyFixture f(1, UNACKNOWLEDGED);
    ChangeForReader* e = f.entries[0];
    e->makeFragments(100, 6);
    for (uint32_t i = 0; i < 6; ++i) {
        f.proxy.setFragmentStatus(e, i, UNACKNOWLEDGED);
    }
    FragmentNumberSet set{};
    set.bitmapBase = 4;  // fragments 4.. on the wire, 3.. from 0
    set.numBits = 32;
    set.bitmap[0] = 0xFFFFFFFF;  // reaches past the last fragment
    f.proxy.setFragmentsRequested(sn(1), set);
    std::vector<ChangeForReaderStatusKind> got;
    for (uint32_t i = 0; i < 6; ++i) {
        got.push_back(f.proxy.getFragmentStatus(e, i));
    }
    EXPECT_EQ(
        got, (std::vector<ChangeForReaderStatusKind>{UNACKNOWLEDGED, UNACKNOWLEDGED, UNACKNOWLEDGED,
                                                     REQUESTED, REQUESTED, REQUESTED}));
    // The change itself is asked for: the NACK_FRAG alone brings the repair.
    EXPECT_EQ(f.proxy.requested_changes(), (std::vector<ChangeForReader*>{e}));
    set.bitmapBase = 0;  // names no fragment
    f.proxy.setFragmentStatus(e, 0, UNACKNOWLEDGED);
    f.proxy.setFragmentsRequested(sn(1), set);
    EXPECT_EQ(f.proxy.getFragmentStatus(e, 0), UNACKNOWLEDGED);
}

// An ACKNACK alone asks for every fragment; after a NACK_FRAG, until its repair went, only
// for those the NACK_FRAG named.
TEST(ReaderProxy, RequestingAFragmentedChangeRequestsWhatTheReaderLacks) {
    ProxyFixture f(1, UNACKNOWLEDGED);
    ChangeForReader* e = f.entries[0];
    e->makeFragments(100, 3);
    auto states = [&] {
        std::vector<ChangeForReaderStatusKind> got;
        for (uint32_t i = 0; i < 3; ++i) {
            got.push_back(f.proxy.getFragmentStatus(e, i));
        }
        return got;
    };
    using States = std::vector<ChangeForReaderStatusKind>;
    e->setFragments(UNACKNOWLEDGED);
    f.proxy.requested_changes_set({sn(1)});
    EXPECT_EQ(states(), (States{REQUESTED, REQUESTED, REQUESTED}));

    e->setFragments(UNACKNOWLEDGED);
    FragmentNumberSet set{};
    set.bitmapBase = 2;
    set.numBits = 1;
    set.bitmap[0] = 1;
    f.proxy.setFragmentsRequested(sn(1), set);
    f.proxy.requested_changes_set({sn(1)});
    EXPECT_EQ(states(), (States{UNACKNOWLEDGED, REQUESTED, UNACKNOWLEDGED}));

    f.proxy.fragmentsAnswered(e);
    f.proxy.requested_changes_set({sn(1)});
    EXPECT_EQ(states(), (States{REQUESTED, REQUESTED, REQUESTED}))
        << "an ACKNACK after the repair asks for all again";
}

TEST(ReaderProxy, EntriesHoldOneLoanEachAndGiveItBack) {
    {
        ProxyFixture f(3);
        for (auto* c : f.changes) {
            EXPECT_EQ(c->loanCount.load(), 1u);
        }
        f.proxy.acked_changes_set(sn(4));
        f.proxy.removeChange(sn(2));  // in the middle: forgets the change, stays listed
        EXPECT_EQ(f.changes[1]->loanCount.load(), 0u);
        EXPECT_EQ(f.entries[1]->change, nullptr);
        EXPECT_EQ(f.proxy.entryCount(), 3u);
        f.proxy.removeChange(sn(1));  // the front: both removed entries leave
        EXPECT_EQ(f.proxy.entryCount(), 1u);
        EXPECT_EQ(f.changes[0]->loanCount.load(), 0u);
        EXPECT_EQ(f.changes[2]->loanCount.load(), 1u);
        EXPECT_TRUE(f.proxy.checkAcknowledged(sn(3)));
    }
}

TEST(ReaderProxy, PrunedEntriesKeepIndexesValid) {
    ProxyFixture f(4, UNACKNOWLEDGED);
    f.proxy.acked_changes_set(sn(3));
    f.proxy.removeChange(sn(1));
    f.proxy.removeChange(sn(2));
    EXPECT_EQ(f.proxy.entryCount(), 2u);
    SequenceNumber_t first, last;
    f.proxy.getRelevantRange(first, last);
    EXPECT_EQ(first, sn(3));
    EXPECT_EQ(last, sn(4));
    f.proxy.requested_changes_set({sn(4)});
    auto requested = f.proxy.requested_changes();
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]->sequenceNumber, sn(4));
    EXPECT_FALSE(f.proxy.checkAcknowledged(sn(3)));
    EXPECT_TRUE(f.proxy.acked_changes_set(sn(5)));
}

// Removals mostly take the oldest entry (readers acknowledge in order), but come in any order:
// what stays keeps its number, its place in the relevant range and its requests, and only the
// removed changes lose their loans.
TEST(ReaderProxy, RemovalsInAnyOrderKeepTheRestInPlace) {
    struct Case {
        char const* name;
        std::vector<uint32_t> removed;
        uint32_t firstRelevant;  // 2 is irrelevant
        size_t entries;
    };
    const Case cases[] = {
        {"the oldest", {1}, 3, 4},
        {"the oldest, then the irrelevant one", {1, 2}, 3, 3},
        {"the irrelevant one, then the oldest", {2, 1}, 3, 3},
        {"one in the middle stays listed", {3}, 1, 5},
        {"all but the newest, in order", {1, 2, 3, 4}, 5, 1},
    };
    for (Case const& c : cases) {
        ProxyFixture f(5, UNACKNOWLEDGED);
        f.proxy.setIrrelevant(sn(2));
        f.proxy.acked_changes_set(sn(5));
        for (uint32_t r : c.removed) {
            f.proxy.removeChange(sn(r));
        }
        SequenceNumber_t first, last;
        f.proxy.getRelevantRange(first, last);
        EXPECT_EQ(first, sn(c.firstRelevant)) << c.name;
        EXPECT_EQ(last, sn(5)) << c.name;
        EXPECT_EQ(f.proxy.entryCount(), c.entries) << c.name;
        for (uint32_t i = 1; i <= 5; ++i) {
            const bool gone = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
            EXPECT_EQ(f.changes[i - 1]->loanCount.load(), gone ? 0u : 1u) << c.name << " " << i;
        }
        f.proxy.requested_changes_set({sn(5)});
        auto requested = f.proxy.requested_changes();
        ASSERT_EQ(requested.size(), 1u) << c.name;
        EXPECT_EQ(requested[0]->sequenceNumber, sn(5)) << c.name;
        EXPECT_TRUE(f.proxy.checkAcknowledged(sn(4))) << c.name;
        EXPECT_FALSE(f.proxy.checkAcknowledged(sn(5))) << c.name;
    }
}

TEST(ReaderProxy, DestroyingTheProxyReturnsEveryLoan) {
    HistoryCache history;
    std::vector<CacheChange*> changes;
    {
        ReaderProxy p(nullptr, readerGuid(), nullptr, false);
        for (int i = 0; i < 3; ++i) {
            SampleInfo info{};
            auto* c = new CacheChange(GUID_t{}, &info);
            history.add_change(c);
            changes.push_back(c);
            p.addChange(&history, c, UNSENT, true);
        }
    }
    for (auto* c : changes) {
        EXPECT_EQ(c->loanCount.load(), 0u);
    }
}

TEST(ReaderProxy, SuppressionEndsOnlyWhatIsStillUnderway) {
    ProxyFixture f(3);
    auto sent = f.proxy.unsent_changes();
    f.proxy.holdSuppressed(7, {sn(1), sn(2), sn(3)});
    f.proxy.requested_changes_set({sn(2)});  // asked for again meanwhile
    f.proxy.acked_changes_set(sn(2));        // 1 acknowledged meanwhile
    EXPECT_FALSE(f.proxy.releaseSuppressed(8));
    EXPECT_TRUE(f.proxy.releaseSuppressed(7));
    EXPECT_EQ(f.statuses(),
              (std::vector<ChangeForReaderStatusKind>{ACKNOWLEDGED, REQUESTED, UNACKNOWLEDGED}));
    EXPECT_TRUE(f.proxy.hasUnacknowledged());
    EXPECT_FALSE(f.proxy.releaseSuppressed(7));
}

TEST(ReaderProxy, CountsMustGrow) {
    ReaderProxy p(nullptr, readerGuid(), nullptr, false);
    EXPECT_TRUE(p.acceptAckNackCount(1));
    EXPECT_FALSE(p.acceptAckNackCount(1));
    EXPECT_FALSE(p.acceptAckNackCount(0));
    EXPECT_TRUE(p.acceptAckNackCount(5));
    EXPECT_TRUE(p.acceptNackFragCount(1));
    EXPECT_FALSE(p.acceptNackFragCount(1));
    EXPECT_EQ(p.nextHeartbeatCount(), 1u);
    EXPECT_EQ(p.nextHeartbeatCount(), 2u);
    EXPECT_TRUE(p.markDeferredPending());
    EXPECT_FALSE(p.markDeferredPending());
    p.clearDeferredPending();
    EXPECT_TRUE(p.markDeferredPending());
}

}  // namespace
