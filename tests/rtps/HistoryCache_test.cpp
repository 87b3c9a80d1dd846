#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "rtps/history/HistoryCache.h"

using RTPS::CacheChange;
using RTPS::HistoryCache;
using RTPS::SequenceNumber_t;

namespace {

RTPS::GUID_t writer(uint8_t key) {
    RTPS::GUID_t g{};
    g.guidPrefix[0] = 0xAA;
    g.entityId = {{0, 0, key}, 0x02};
    return g;
}

CacheChange* change(uint8_t key = 1) {
    return new CacheChange(writer(key), nullptr);
}

CacheChange* receivedChange(SequenceNumber_t sn, uint8_t key = 1) {
    CacheChange* c = change(key);
    c->setSequenceNumber(sn);
    return c;
}

// A user buffer is only a token here: the test never looks inside it.
RTPS::UserInputBuffer* token(uintptr_t n) {
    return reinterpret_cast<RTPS::UserInputBuffer*>(n * 16);
}

// Records the buffers the history hands back, in order.
struct Released {
    std::mutex m;
    std::vector<RTPS::UserInputBuffer*> buffers;
    void attach(HistoryCache& h) {
        h.setUserBufferReleaser([this](RTPS::UserInputBuffer* b) {
            std::lock_guard<std::mutex> g(m);
            buffers.push_back(b);
        });
    }
};

const SequenceNumber_t NONE = RTPS::SEQUENCENUMBER_NULL;

// Bytes the C library's allocator has handed out, large blocks mapped on their own included.
size_t heapInUse() {
    struct mallinfo2 const m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

TEST(HistoryCache, OwnNumbersStartAtOneAndTrackMinAndMax) {
    HistoryCache h;
    CacheChange* first = change();
    EXPECT_EQ(h.add_change(first), 1u);
    EXPECT_EQ(first->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 1}));
    EXPECT_EQ(h.getSeqNumMin(), (SequenceNumber_t{0, 1}));
    EXPECT_EQ(h.getSeqNumMax(), (SequenceNumber_t{0, 1}));

    CacheChange* second = change();
    CacheChange* third = change();
    h.add_change(second);
    EXPECT_EQ(h.add_change(third), 3u);
    EXPECT_EQ(third->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 3}));
    EXPECT_EQ(h.getNextSequenceNumber(), (SequenceNumber_t{0, 4}));

    // A change that comes with its number leaves the three numbers alone.
    h.add_change(receivedChange({5, 7}));
    EXPECT_EQ(h.getSeqNumMax(), (SequenceNumber_t{0, 3}));
    EXPECT_EQ(h.getNextSequenceNumber(), (SequenceNumber_t{0, 4}));
    ASSERT_NE(h.get_change(SequenceNumber_t{5, 7}), nullptr);

    h.remove_change(first);  // the first: min moves to the second
    EXPECT_EQ(h.getSeqNumMin(), (SequenceNumber_t{0, 2}));
    h.remove_change(SequenceNumber_t{5, 7});  // the last: max moves to the one before
    EXPECT_EQ(h.getSeqNumMax(), (SequenceNumber_t{0, 3}));
    h.remove_change(third);
    h.remove_change(second);  // the only one
    EXPECT_EQ(h.getSeqNumMin(), NONE);
    EXPECT_EQ(h.getSeqNumMax(), NONE);
    EXPECT_EQ(h.size(), 0u);
    EXPECT_EQ(h.garbageSize(), 1u);  // only the loaned one waits
    // Numbering goes on where it was.
    CacheChange* next = change();
    h.add_change(next);
    EXPECT_EQ(next->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 4}));
}

TEST(HistoryCache, LookupsByNumberAndByRecord) {
    HistoryCache h;
    CacheChange* a = change();
    CacheChange* b = change();
    h.add_change(a);
    h.add_change(b);

    CacheChange* got = h.get_change(SequenceNumber_t{0, 2});
    EXPECT_EQ(got, b);
    EXPECT_EQ(b->loanCount, 1u);
    for (SequenceNumber_t sn : {SequenceNumber_t{0, 3}, NONE, RTPS::SEQUENCENUMBER_UNKNOWN}) {
        EXPECT_EQ(h.get_change(sn), nullptr);
        EXPECT_EQ(h.remove_change(sn), nullptr);
    }

    EXPECT_EQ(h.get_change(&a->sampleInfo), a);
    EXPECT_EQ(a->loanCount, 0u);  // the record lookup takes no loan
    RTPS::SampleInfo stranger{};
    EXPECT_EQ(h.get_change(&stranger), nullptr);
    EXPECT_EQ(h.getEarliestChange(), a);
    EXPECT_EQ(h.getEarliestChangeNum(), (SequenceNumber_t{0, 1}));

    h.remove_change(a);
    EXPECT_EQ(h.get_change(&a->sampleInfo), nullptr);
    EXPECT_EQ(h.get_change(SequenceNumber_t{0, 1}), nullptr);
    EXPECT_EQ(h.getEarliestChange(), b);
    EXPECT_EQ(h.remove_change(static_cast<CacheChange*>(nullptr)), 0xFFFFFFFFu);
}

// A holder whose loan outlives the change's place in the history (a discovery record the core
// has queued) finds it by its record until its loan ends; ending the last loan of a change
// taken out frees it, of a held one leaves it held. A change of another history is a stranger.
TEST(HistoryCache, ALoanedRecordIsFoundUntilItsLoanEnds) {
    struct Case {
        char const* name;
        bool takenOut;
        uint32_t loans;
    } const cases[] = {
        {"held, one loan", false, 1},
        {"taken out, one loan", true, 1},
        {"taken out, two loans", true, 2},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        HistoryCache h;
        CacheChange* c = change();
        h.add_change(c);
        for (uint32_t i = 0; i < k.loans; ++i) {
            h.get_change(c);
        }
        if (k.takenOut) {
            h.remove_change(c);
        }
        RTPS::SampleInfo const* const record = &c->sampleInfo;
        for (uint32_t left = k.loans; left > 0; --left) {
            EXPECT_EQ(h.getLoaned(record), c);
            EXPECT_EQ(h.ownedCount(), 1u);
            EXPECT_TRUE(h.endLoan(record));
        }
        EXPECT_EQ(h.ownedCount(), k.takenOut ? 0u : 1u);
        EXPECT_EQ(h.garbageSize(), 0u);
        if (!k.takenOut) {
            EXPECT_EQ(c->loanCount.load(), 0u);
            EXPECT_EQ(h.getLoaned(record), c);
        }
    }
    HistoryCache h;
    HistoryCache other;
    CacheChange* stranger = change();
    other.add_change(stranger);
    other.get_change(stranger);
    EXPECT_EQ(h.getLoaned(&stranger->sampleInfo), nullptr);
    EXPECT_FALSE(h.endLoan(&stranger->sampleInfo));
    EXPECT_EQ(stranger->loanCount.load(), 1u);
}

// A change keeps its place in the history that holds it: another history, or the same one
// after the change was taken out, must treat it as a stranger and leave its own list alone.
TEST(HistoryCache, AChangeNotHeldHereIsAStranger) {
    struct Case {
        char const* name;
        bool heldElsewhere;  // else: taken out of this history while loaned
    };
    const Case cases[] = {{"held by another history", true}, {"taken out while loaned", false}};
    for (Case const& k : cases) {
        HistoryCache other;
        HistoryCache h;
        CacheChange* first = change();
        CacheChange* last = change();
        h.add_change(first);
        CacheChange* c = change();
        if (k.heldElsewhere) {
            other.add_change(c);
        } else {
            h.add_change(c);
            h.get_change(c);
            h.remove_change(c);
        }
        h.add_change(last);
        const uint32_t loans = c->loanCount.load();

        EXPECT_EQ(h.remove_change(c), loans) << k.name;
        EXPECT_EQ(h.get_change(&c->sampleInfo), nullptr) << k.name;
        if (k.heldElsewhere) {
            EXPECT_EQ(h.add_change(c), 2u) << k.name;  // held by one history at a time
        }
        std::vector<CacheChange*> held;
        h.upload(held);
        EXPECT_EQ(held, (std::vector<CacheChange*>{first, last})) << k.name;
        if (k.heldElsewhere) {
            EXPECT_EQ(other.size(), 1u) << k.name;
            EXPECT_EQ(other.get_change(&c->sampleInfo), c) << k.name;
            EXPECT_EQ(other.remove_change(c), 0u) << k.name;
            EXPECT_EQ(other.size(), 0u) << k.name;
        } else {
            EXPECT_EQ(h.garbageSize(), 1u) << k.name;
            h.free_change(c);
            EXPECT_EQ(h.garbageSize(), 0u) << k.name;
        }
    }
}

// Neither end of the list is taken for the first of its number unless it is: here the newest
// change shares its number with an older one.
TEST(HistoryCache, EqualNumbersFromTwoWritersAreFoundInArrivalOrder) {
    HistoryCache h;
    CacheChange* earlier = receivedChange({0, 8}, 1);
    CacheChange* fromA = receivedChange({0, 9}, 1);
    CacheChange* fromB = receivedChange({0, 9}, 2);
    h.add_change(earlier);
    h.add_change(fromA);
    h.add_change(fromB);
    EXPECT_EQ(h.get_change(SequenceNumber_t{0, 9}), fromA);
    h.remove_change(SequenceNumber_t{0, 9});
    EXPECT_EQ(h.get_change(SequenceNumber_t{0, 9}), fromB);
    EXPECT_EQ(h.get_change(&fromB->sampleInfo), fromB);
}

// A look-up by number answers what a walk of the list answers, the first change of that number
// in arrival order, however additions, removals by number or by change, look-ups in the middle
// and emptying the history interleave: in histories of its own numbers and of received ones.
TEST(HistoryCache, LookupsByNumberAnswerWhatTheListWalkAnswers) {
    for (bool const own : {true, false}) {
        SCOPED_TRACE(own ? "own numbers" : "received numbers, some equal");
        HistoryCache h;
        uint32_t seed = own ? 7u : 11u;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        auto firstOf = [&h](SequenceNumber_t sn) -> CacheChange* {
            std::vector<CacheChange*> all;
            h.upload(all);
            for (CacheChange* c : all) {
                if (c->sampleInfo.sequenceNumber == sn) {
                    return c;
                }
            }
            return nullptr;
        };
        for (int step = 0; step < 3000; ++step) {
            // Each hundred steps start with additions only, so that the look-ups that follow
            // find a long history with equal numbers in it.
            uint32_t const op = step % 100 < 30 ? 0 : next(100);
            if (op < 45) {
                h.add_change(
                    own ? change()
                        : receivedChange({0, 1 + next(20)}, static_cast<uint8_t>(1 + next(2))));
            } else if (op < 55 && h.size() > 0) {
                SequenceNumber_t const sn{0, 1 + next(own ? 3000 : 20)};
                std::vector<CacheChange*> expected;
                h.upload(expected);
                auto const first = std::find_if(expected.begin(), expected.end(), [sn](auto* c) {
                    return c->sampleInfo.sequenceNumber == sn;
                });
                if (first != expected.end()) {
                    expected.erase(first);
                }
                h.remove_change(sn);
                std::vector<CacheChange*> left;
                h.upload(left);
                ASSERT_EQ(left, expected) << "step " << step << ", number " << sn.low;
            } else if (op < 62 && h.size() > 0) {
                std::vector<CacheChange*> all;
                h.upload(all);
                h.remove_change(all[next(static_cast<uint32_t>(all.size()))]);
            } else if (op < 98) {
                std::vector<CacheChange*> all;
                h.upload(all);
                uint32_t const max =
                    own ? (all.empty()
                               ? 1
                               : static_cast<uint32_t>(all.back()->sampleInfo.sequenceNumber.low))
                        : 20;
                SequenceNumber_t const sn{0, 1 + next(max + 1)};
                CacheChange* const got = h.get_change(sn);
                ASSERT_EQ(got, firstOf(sn)) << "step " << step << ", number " << sn.low;
                if (got != nullptr) {
                    h.free_change(got);
                }
            } else {
                // Emptied now and then, which lets go of what the look-ups built.
                std::vector<CacheChange*> all;
                h.upload(all);
                for (CacheChange* c : all) {
                    h.remove_change(c);
                }
                ASSERT_EQ(h.size(), 0u);
            }
        }
    }
}

// A look-up or removal by record answers what the list answers, whether the record is the
// oldest held one (a reader's usual order), one in the middle, one taken out while still on
// loan, or a stranger's; through additions, removals and emptyings, and across long runs of
// a reader's order, which let the record index go until a look-up in the middle builds it again.
TEST(HistoryCache, LookupsByRecordAnswerWhatTheListAnswers) {
    HistoryCache h;
    uint32_t seed = 5u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<CacheChange*> onLoan;  // taken out, kept by a loan
    RTPS::SampleInfo stranger{};
    for (int step = 0; step < 8000; ++step) {
        std::vector<CacheChange*> held;
        h.upload(held);
        // After every 1 500 steps, 2 500 in the reader's order: in at the back, out at the front.
        bool const inOrder = step % 4000 >= 1500;
        uint32_t const op = inOrder ? (step % 2 == 0 ? 0 : 50) : next(100);
        if (op < 40) {
            h.add_change(change());
        } else if (op < 60 && !held.empty()) {
            size_t const at = inOrder ? 0 : next(static_cast<uint32_t>(held.size()));
            CacheChange* c = held[at];
            ASSERT_EQ(h.get_change(&c->sampleInfo), c) << "step " << step << ", at " << at;
            if (next(4) == 0) {
                h.get_change(c);  // a loan keeps it past its removal
                onLoan.push_back(c);
            }
            ASSERT_TRUE(h.removeByRecord(&c->sampleInfo, false)) << "step " << step;
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
            std::vector<CacheChange*> left;
            h.upload(left);
            ASSERT_EQ(left, held) << "step " << step;
        } else if (op < 75) {
            RTPS::SampleInfo const* record = &stranger;
            if (!onLoan.empty() && next(2) == 0) {
                record = &onLoan[next(static_cast<uint32_t>(onLoan.size()))]->sampleInfo;
            }
            ASSERT_EQ(h.get_change(record), nullptr) << "step " << step;
            ASSERT_FALSE(h.removeByRecord(record, false)) << "step " << step;
        } else if (op < 98 && !held.empty()) {
            CacheChange* c = held[next(static_cast<uint32_t>(held.size()))];
            ASSERT_EQ(h.get_change(&c->sampleInfo), c) << "step " << step;
        } else if (op >= 98) {
            for (CacheChange* c : held) {
                h.remove_change(c);
            }
        }
    }
    for (CacheChange* c : onLoan) {
        h.free_change(c);
    }
    EXPECT_EQ(h.garbageSize(), 0u);
}

// The index by number goes after a long run of additions without a look-up in the middle, as
// a stream's history turns over while no reader asks for repairs, and comes back with the next
// one: look-ups and removals by number before and after it went.
TEST(HistoryCache, AnIndexByNumberLetGoIsBuiltAgain) {
    HistoryCache h;
    std::vector<CacheChange*> added;
    auto turnOver = [&](int n) {  // one in, the oldest out, n times
        for (int i = 0; i < n; ++i) {
            added.push_back(change());
            h.add_change(added.back());
            h.remove_change(h.getEarliestChange());
        }
    };
    auto found = [&h](uint32_t n) {
        CacheChange* c = h.get_change(SequenceNumber_t{0, n});
        if (c != nullptr) {
            h.free_change(c);
        }
        return c;
    };
    for (int i = 0; i < 20; ++i) {
        added.push_back(change());
        h.add_change(added.back());
    }
    EXPECT_EQ(found(5), added[4]);  // builds it
    turnOver(3000);                 // lets it go on the way: numbers 3001 to 3020 held
    EXPECT_EQ(found(3010), added[3009]);
    h.remove_change(SequenceNumber_t{0, 3012});
    EXPECT_EQ(found(3012), nullptr);
    EXPECT_EQ(found(3013), added[3012]);
    turnOver(3000);
    EXPECT_EQ(found(6010), added[6009]);
    EXPECT_EQ(h.size(), 19u);
}

TEST(HistoryCache, LoansSaturateAtBothEnds) {
    HistoryCache h;
    CacheChange* c = change();
    h.add_change(c);
    h.free_change(c);
    h.free_change(SequenceNumber_t{0, 1});
    EXPECT_EQ(c->loanCount, 0u);
    EXPECT_FALSE(h.check_change(c));
    c->loanCount = 0xFFFFFFFF;
    EXPECT_EQ(h.get_change(c), 0xFFFFFFFFu);
    EXPECT_EQ(h.get_change(SequenceNumber_t{0, 1}), c);
    EXPECT_EQ(c->loanCount, 0xFFFFFFFFu);
    EXPECT_TRUE(h.check_change(c));
    c->loanCount = 0;
}

// A change taken out goes back at once when nobody holds it, and with the free_change that ends
// its last loan otherwise; nothing waits for a collector. Loans lent together (a writer's for
// all its readers) end one at a time like any others.
TEST(HistoryCache, AChangeIsFreedWhenItLeavesUnheldOrItsLastLoanEnds) {
    struct Case {
        char const* name;
        uint32_t loans;
        bool byNumber;
        bool lent = false;
    };
    const Case cases[] = {
        {"unheld, by pointer", 0, false},
        {"unheld, by number", 0, true},
        {"one loan, by pointer", 1, false},
        {"two loans, by number", 2, true},
        {"none lent", 0, false, true},
        {"three loans lent at once, by pointer", 3, false, true},
        {"four loans lent at once, by number", 4, true, true},
    };
    for (Case const& c : cases) {
        Released released;  // outlives the history, which frees `kept` when it goes
        HistoryCache h;
        released.attach(h);
        CacheChange* kept = change();
        kept->userBuffer = token(1);
        h.add_change(kept);
        CacheChange* gone = change();
        gone->userBuffer = token(2);
        h.add_change(gone);
        EXPECT_EQ(h.ownedCount(), 2u) << c.name;
        if (c.lent) {
            h.lend(gone, c.loans);
        } else {
            for (uint32_t i = 0; i < c.loans; ++i) {
                h.get_change(gone);
            }
        }
        if (c.byNumber) {
            EXPECT_EQ(h.remove_change(SequenceNumber_t{0, 2}), token(2)) << c.name;
        } else {
            EXPECT_EQ(h.remove_change(gone), c.loans) << c.name;
        }
        for (uint32_t i = 0; i < c.loans; ++i) {
            EXPECT_TRUE(released.buffers.empty()) << c.name << ", loans left: " << c.loans - i;
            EXPECT_EQ(h.ownedCount(), 2u) << c.name;
            h.free_change(gone);
        }
        EXPECT_EQ(released.buffers, std::vector<RTPS::UserInputBuffer*>{token(2)}) << c.name;
        EXPECT_EQ(h.ownedCount(), 1u) << c.name;
        EXPECT_EQ(h.garbageSize(), 0u) << c.name;
        // A loan on a held change ending frees nothing.
        h.get_change(kept);
        h.free_change(kept);
        EXPECT_EQ(h.size(), 1u) << c.name;
    }
}

// What a history's user let go of keeps counting its bytes while the history still owns it, and
// stops exactly once when it is freed, by whichever road: a writer waits for room on this
// figure, so a count that never comes back down would stop it for good.
TEST(HistoryCache, ReleasedBytesCountWhatWasLetGoUntilItIsFreed) {
    enum End { RemovedUnloaned, LastLoanEnds, Collected, ByRecord };
    struct Case {
        char const* name;
        bool withdrawn;  // marked for removal before it is taken out
        uint32_t loans;
        End end;
    };
    const Case cases[] = {
        {"withdrawn, removed unloaned", true, 0, RemovedUnloaned},
        {"withdrawn, loaned, its last loan ends", true, 2, LastLoanEnds},
        {"taken out while loaned, its last loan ends", false, 1, LastLoanEnds},
        {"taken out while loaned, collected", false, 1, Collected},
        {"withdrawn, removed by record ending its loan", true, 1, ByRecord},
    };
    for (Case const& c : cases) {
        HistoryCache h;
        std::vector<uint8_t> payload(1000);
        CacheChange* kept = change();
        kept->setData(payload.data(), 300);
        h.add_change(kept);
        CacheChange* gone = change();
        gone->setData(payload.data(), 1000);
        h.add_change(gone);
        EXPECT_EQ(h.releasedBytes(), 0u) << c.name << ": nothing let go yet";
        for (uint32_t i = 0; i < c.loans; ++i) {
            h.get_change(gone);
        }
        if (c.withdrawn) {
            h.removalRequest(gone->sampleInfo.sequenceNumber);
            h.removalRequest(gone->sampleInfo.sequenceNumber);  // once is counted once
            EXPECT_EQ(h.releasedBytes(), 1000u) << c.name << ": withdrawn";
        }
        if (c.end == ByRecord) {
            EXPECT_TRUE(h.removeByRecord(&gone->sampleInfo, true)) << c.name;
        } else {
            h.remove_change(gone);
        }
        if (c.end == LastLoanEnds || c.end == Collected) {
            EXPECT_EQ(h.releasedBytes(), 1000u) << c.name << ": taken out, still loaned";
            if (c.end == Collected) {
                gone->loanCount = 0;
                h.removeGarbage(0);
            } else {
                for (uint32_t i = 0; i < c.loans; ++i) {
                    h.free_change(gone);
                }
            }
        }
        EXPECT_EQ(h.releasedBytes(), 0u) << c.name << ": freed";
        EXPECT_EQ(h.ownedCount(), 1u) << c.name;
    }
}

// The reader's removal by record: the loan it ends decides whether the change goes at once or
// waits for its last loan; a record the history does not hold is refused and changes nothing.
TEST(HistoryCache, RemovalByRecordEndsAtMostOneLoan) {
    struct Case {
        char const* name;
        uint32_t loans;
        bool endLoan;
        uint32_t loansLeft;  // 0: freed at once
    };
    const Case cases[] = {
        {"unloaned", 0, false, 0},
        {"unloaned, nothing to end", 0, true, 0},
        {"its one loan ended", 1, true, 0},
        {"its one loan kept", 1, false, 1},
        {"one of two loans ended", 2, true, 1},
    };
    for (Case const& c : cases) {
        Released released;
        HistoryCache h;
        released.attach(h);
        CacheChange* kept = change();
        h.add_change(kept);
        CacheChange* gone = change();
        gone->userBuffer = token(2);
        h.add_change(gone);
        for (uint32_t i = 0; i < c.loans; ++i) {
            h.get_change(gone);
        }
        RTPS::SampleInfo stranger{};
        EXPECT_FALSE(h.removeByRecord(&stranger, c.endLoan)) << c.name;
        EXPECT_EQ(h.size(), 2u) << c.name;

        EXPECT_TRUE(h.removeByRecord(&gone->sampleInfo, c.endLoan)) << c.name;
        EXPECT_EQ(h.size(), 1u) << c.name;
        EXPECT_EQ(h.get_change(&gone->sampleInfo), nullptr) << c.name;
        EXPECT_EQ(h.garbageSize(), c.loansLeft != 0 ? 1u : 0u) << c.name;
        if (c.loansLeft != 0) {
            EXPECT_TRUE(released.buffers.empty()) << c.name;
            EXPECT_EQ(gone->loanCount, c.loansLeft) << c.name;
            EXPECT_FALSE(h.removeByRecord(&gone->sampleInfo, c.endLoan)) << c.name;
            for (uint32_t i = 0; i < c.loansLeft; ++i) {
                h.free_change(gone);
            }
        }
        EXPECT_EQ(released.buffers, std::vector<RTPS::UserInputBuffer*>{token(2)}) << c.name;
        EXPECT_EQ(h.ownedCount(), 1u) << c.name;
        EXPECT_EQ(h.getEarliestChange(), kept) << c.name;
    }
}

// The collector finds work only where a loan count was lowered behind the history's back.
TEST(HistoryCache, RemoveGarbageFreesAtMostMax) {
    HistoryCache h;
    Released released;
    released.attach(h);
    std::vector<CacheChange*> cs;
    for (uintptr_t i = 1; i <= 5; ++i) {
        CacheChange* c = change();
        c->userBuffer = token(i);
        h.add_change(c);
        h.get_change(c);
        h.remove_change(c);
        cs.push_back(c);
    }
    EXPECT_EQ(h.removeGarbage(0), 5u);
    for (CacheChange* c : cs) {
        c->loanCount = 0;
    }
    EXPECT_EQ(h.ownedCount(), 5u);
    EXPECT_EQ(h.removeGarbage(2), 3u);
    EXPECT_EQ(released.buffers.size(), 2u);
    EXPECT_EQ(h.ownedCount(), 3u);
    EXPECT_EQ(h.removeGarbage(0), 0u);
    EXPECT_EQ(released.buffers.size(), 5u);
    EXPECT_EQ(h.ownedCount(), 0u);
}

TEST(HistoryCache, DestroyingFreesEveryChangeLoanedOrNot) {
    Released released;
    {
        HistoryCache h;
        released.attach(h);
        for (uintptr_t i = 1; i <= 4; ++i) {
            CacheChange* c = change();
            c->userBuffer = token(i);
            h.add_change(c);
        }
        h.get_change(SequenceNumber_t{0, 1});
        h.remove_change(SequenceNumber_t{0, 1});
        h.get_change(SequenceNumber_t{0, 3});
    }
    EXPECT_EQ(released.buffers.size(), 4u);
}

TEST(HistoryCache, RemovalRequests) {
    HistoryCache h;
    for (int i = 0; i < 5; ++i) {
        h.add_change(change());
    }
    for (uint32_t n : {4u, 2u, 5u}) {
        h.removalRequest(SequenceNumber_t{0, n});
    }
    h.removalRequest(SequenceNumber_t{0, 99});
    std::vector<CacheChange*> out;
    h.getRemovalRequested(&out, 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 2}));
    EXPECT_EQ(out[2]->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 5}));
    h.getRemovalRequested(&out, 2);
    EXPECT_EQ(out.size(), 2u);
    h.getNotRemovalRequested(&out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->sampleInfo.sequenceNumber, (SequenceNumber_t{0, 3}));

    h.upload(out);
    EXPECT_EQ(out.size(), 5u);
    out[0]->multicasted = true;
    h.resetMulticasted();
    EXPECT_FALSE(out[0]->multicasted);
}

TEST(HistoryCache, AddingTheSameChangeTwiceKeepsOneEntry) {
    HistoryCache h;
    CacheChange* c = change();
    EXPECT_EQ(h.add_change(c), 1u);
    EXPECT_EQ(h.add_change(c), 1u);
    EXPECT_EQ(h.add_change(nullptr), 1u);
    h.remove_change(c);
    EXPECT_EQ(h.removeGarbage(0), 0u);  // freed once
}

TEST(HistoryCache, ReserveIsOnlyAHint) {
    HistoryCache huge(0xFFFFFFFF);  // an unlimited sample count must not allocate for it
    HistoryCache none(0);
    huge.reserve(0xFFFFFFFF);
    huge.add_change(change());
    EXPECT_EQ(huge.size(), 1u);
}

// Draining a long history by number and acknowledging it by record must not walk the list for
// every change.
TEST(HistoryCache, DrainingManyChangesStaysFast) {
    const uint32_t n = 200000;
    HistoryCache h(n);
    std::vector<CacheChange*> cs;
    cs.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        cs.push_back(change());
        h.add_change(cs.back());
    }
    for (uint32_t i = n; i >= 1; i -= 2) {  // every other one from the end, by number
        h.remove_change(SequenceNumber_t{0, i});
    }
    ASSERT_EQ(h.size(), n / 2);
    ASSERT_EQ(h.get_change(&cs[1]->sampleInfo), nullptr);
    for (uint32_t i = 0; i < n; i += 2) {  // the rest by record
        ASSERT_EQ(h.get_change(&cs[i]->sampleInfo), cs[i]);
        h.remove_change(cs[i]);
    }
    EXPECT_EQ(h.size(), 0u);
    EXPECT_EQ(h.removeGarbage(0), 0u);
}

TEST(HistoryCache, ConcurrentWritersReadersAndCollector) {
    HistoryCache h;
    std::atomic<bool> done{false};
    std::thread collector([&] {
        while (!done) {
            h.removeGarbage(0);
        }
    });
    std::thread reader([&] {
        while (!done) {
            SequenceNumber_t sn = h.getEarliestChangeNum();
            if (CacheChange* c = h.get_change(sn)) {
                h.free_change(c);
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        h.add_change(change());
        if (i % 2 == 1) {
            h.remove_change(h.getEarliestChangeNum());
        }
    }
    done = true;
    collector.join();
    reader.join();
    EXPECT_EQ(h.size(), 10000u);
}

// A history a burst filled and that its reader emptied record by record holds little more heap
// than before the burst: its record index gives back the buckets it grew.
TEST(HistoryCache, AHistoryEmptiedByRecordGivesItsIndexBack) {
    HistoryCache h;
    constexpr size_t kBurst = 20000;
    std::vector<CacheChange*> changes;
    changes.reserve(kBurst);
    CacheChange* first = change();
    h.add_change(first);
    ASSERT_TRUE(h.removeByRecord(&first->sampleInfo, false));
    size_t const before = heapInUse();
    for (size_t i = 0; i < kBurst; ++i) {
        changes.push_back(change());
        h.add_change(changes.back());
    }
    for (CacheChange* c : changes) {
        ASSERT_TRUE(h.removeByRecord(&c->sampleInfo, false));
    }
    // The buckets alone of an index of 20 000 take 160 KiB.
    EXPECT_LT(heapInUse(), before + 32 * 1024);
}

// Copies of a list that grows by one between them come in a handful of block sizes: a block of
// every size would each stay cached by the allocator after a flood, pinning its page.
TEST(HistoryCache, CopiesOfAGrowingListComeInAFewBlockSizes) {
    HistoryCache h;
    std::set<size_t> capacities;
    for (int i = 0; i < 300; ++i) {
        h.add_change(change());
        std::vector<CacheChange*> copy;
        h.upload(copy);
        ASSERT_EQ(copy.size(), static_cast<size_t>(i + 1));
        capacities.insert(copy.capacity());
    }
    EXPECT_LE(capacities.size(), 8u);
}
