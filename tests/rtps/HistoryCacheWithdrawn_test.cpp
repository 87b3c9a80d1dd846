// The index of withdrawn changes must answer what a walk of the whole list answers: the changes
// marked for removal, in list order, however marking, removal and re-adding interleave.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "rtps/history/HistoryCache.h"

using RTPS::CacheChange;
using RTPS::HistoryCache;
using RTPS::SequenceNumber_t;

namespace {

// Checks that the history's lists of withdrawn and not withdrawn changes equal those found by
// filtering its full contents on the removal flag. Each case pairs a step that builds a history
// through adding, marking and removing with the numbers it should leave withdrawn. The
// parameterized test runs that step on an empty history, confirms the case's own numbers against
// the filtered walk, then compares the history's answers with the walk under a range of limits.
SequenceNumber_t withdrawnSn(uint32_t n) {
    return SequenceNumber_t{0, n};
}

// It carries no number, so add_change gives it the history's next one; the history then owns it
// and frees it.
CacheChange* fresh() {
    return new CacheChange(RTPS::GUID_t{}, nullptr);
}

// Both the number and the flag are set before the change is added, so add_change keeps the number
// and meets a change that may already be withdrawn.
CacheChange* numbered(uint32_t n, bool withdrawn = false) {
    CacheChange* c = fresh();
    c->setSequenceNumber(withdrawnSn(n));
    c->removalRequested = withdrawn;
    return c;
}

// In a new history the changes get the numbers 1 to count, which is what the cases below rely on
// when they mark by number.
void addFresh(HistoryCache& h, int count) {
    for (int i = 0; i < count; ++i) {
        h.add_change(fresh());
    }
}

// What the history answered before it kept an index: every held change, front to back.
std::vector<CacheChange*> walk(HistoryCache& h, bool withdrawn) {
    std::vector<CacheChange*> all;
    h.upload(all);
    std::vector<CacheChange*> out;
    for (CacheChange* c : all) {
        if (c->removalRequested == withdrawn) {
            out.push_back(c);
        }
    }
    return out;
}

// Every other mark also lists the first two marked changes, which must already count the one
// just marked.
void withdraw(HistoryCache& h, std::vector<uint32_t> const& numbers) {
    // Starts over with each call, so the first, third and fifth marks are listed and a call with a
    // single number always is.
    bool listing = false;
    for (uint32_t n : numbers) {
        listing = !listing;
        if (!listing) {
            h.removalRequest(withdrawnSn(n));
            continue;
        }
        // The 999 must be gone afterwards, even when nothing is withdrawn: the call replaces the
        // content and does not append.
        std::vector<SequenceNumber_t> first{withdrawnSn(999)};
        h.removalRequest(withdrawnSn(n), first, 2);
        std::vector<SequenceNumber_t> expected;
        for (CacheChange* c : walk(h, true)) {
            if (expected.size() < 2) {
                expected.push_back(c->sampleInfo.sequenceNumber);
            }
        }
        EXPECT_EQ(first, expected) << "after marking " << n;
    }
}

struct WithdrawnCase {
    std::string name;
    std::function<void(HistoryCache&)> build;
    std::vector<uint32_t> expected;  // numbers of the withdrawn changes, in list order
};

std::vector<WithdrawnCase> withdrawnCases() {
    return {
        {"NoneWithdrawn",
         [](HistoryCache& h) {
             addFresh(h, 4);
             withdraw(h, {9});
         },
         {}},
        {"AtTheFront",
         [](HistoryCache& h) {
             addFresh(h, 6);
             // Each mark lies behind the one before it, so list order and marking order agree
             // here.
             withdraw(h, {1, 2});
         },
         {1, 2}},
        {"InTheMiddle",
         [](HistoryCache& h) {
             addFresh(h, 6);
             // Marked backwards: 4 comes first, yet 3 must be listed ahead of it.
             withdraw(h, {4, 3});
         },
         {3, 4}},
        {"AtTheEnd",
         [](HistoryCache& h) {
             addFresh(h, 6);
             withdraw(h, {6, 5});
         },
         {5, 6}},
        {"InterleavedAndTwice",
         [](HistoryCache& h) {
             addFresh(h, 7);
             // The second marks of 2 and 6 must not list them twice; the fifth mark still expects
             // 2 and 4 as the first two.
             withdraw(h, {6, 2, 4, 2, 6});
         },
         {2, 4, 6}},
        {"RemovedByNumber",
         [](HistoryCache& h) {
             addFresh(h, 6);
             withdraw(h, {2, 4, 5});
             h.remove_change(withdrawnSn(4));
         },
         {2, 5}},
        {"RemovedByPointer",
         [](HistoryCache& h) {
             addFresh(h, 6);
             withdraw(h, {1, 3});
             // The walk's first entry is change 1. Looking it up by its record takes no loan, so
             // the removal frees it at once.
             h.remove_change(h.get_change(&walk(h, true)[0]->sampleInfo));
         },
         {3}},
        {"RemovedWhileLoaned",
         [](HistoryCache& h) {
             addFresh(h, 4);
             withdraw(h, {2, 3});
             // This look-up by number takes a loan, so the removal below takes change 2 out of the
             // list while the object lives on.
             CacheChange* loaned = h.get_change(withdrawnSn(2));
             h.remove_change(withdrawnSn(2));
             h.free_change(loaned);  // the last loan frees it
         },
         {3}},
        {"AddedAlreadyWithdrawn",
         [](HistoryCache& h) {
             h.add_change(numbered(1));
             // No removalRequest is made here: the flag alone, set before the change is added,
             // must get it listed.
             h.add_change(numbered(2, true));
             h.add_change(numbered(3));
         },
         {2}},
        {"ReAddedAfterRemoval",
         [](HistoryCache& h) {
             addFresh(h, 4);
             withdraw(h, {2, 3});
             h.remove_change(withdrawnSn(2));
             h.add_change(numbered(2));  // behind 4 in the list, not withdrawn
         },
         {3}},
        {"ReAddedAndWithdrawnKeepsListOrder",
         [](HistoryCache& h) {
             addFresh(h, 4);
             withdraw(h, {3});
             h.remove_change(withdrawnSn(2));
             h.add_change(numbered(2));
             // The list now runs 1, 3, 4, 2, so the answer is 1, 3, 2: position counts, not the
             // size of the number.
             withdraw(h, {2, 1});
         },
         {1, 3, 2}},
        {"OneOutOfOrderAfterARunWithAHole",
         [](HistoryCache& h) {
             addFresh(h, 8);
             withdraw(h, {2, 3, 5});
             h.remove_change(withdrawnSn(3));
             // 4 belongs between 2 and 5, where 3 has just left; 7 then goes behind them all.
             withdraw(h, {4, 7});
         },
         {2, 4, 5, 7}},
        {"OutOfOrderEmptiedThenARunAgain",
         [](HistoryCache& h) {
             addFresh(h, 8);
             withdraw(h, {4, 2});
             h.remove_change(withdrawnSn(2));
             h.remove_change(withdrawnSn(4));
             withdraw(h, {5, 6, 8});
             h.remove_change(withdrawnSn(6));
             // After the out-of-order marks 4 and 2 are gone, 5, 6 and 8 come in order; 3 then has
             // to go ahead of 5.
             withdraw(h, {3});
         },
         {3, 5, 8}},
        {"BothEndsOfARunRemoved",
         [](HistoryCache& h) {
             addFresh(h, 6);
             withdraw(h, {1, 3, 6});
             h.remove_change(withdrawnSn(1));
             h.remove_change(withdrawnSn(6));
             withdraw(h, {4, 5});
         },
         {3, 4, 5}},
        {"ARunEmptiedAndBegunAgain",
         [](HistoryCache& h) {
             addFresh(h, 6);
             withdraw(h, {2});
             h.remove_change(withdrawnSn(2));
             // 1 lies ahead of the removed 2, so nothing of the old position may linger.
             withdraw(h, {1, 5});
         },
         {1, 5}},
        {"EqualNumbersMarkTheFirstHeld",
         [](HistoryCache& h) {
             h.add_change(numbered(2));
             h.add_change(numbered(2));
             withdraw(h, {2});
             // Both the mark and the removal pick the first change numbered 2, so the one left was
             // never marked.
             h.remove_change(withdrawnSn(2));  // the withdrawn one
         },
         {}},
        {"EqualNumbersThenTheSecond",
         [](HistoryCache& h) {
             h.add_change(numbered(2));
             h.add_change(numbered(2));
             h.add_change(numbered(1));
             withdraw(h, {2, 1});
             h.remove_change(withdrawnSn(2));
             // The first 2 is gone, so this marks the second, which stands ahead of 1 in the list.
             withdraw(h, {2});
         },
         {2, 1}},
        {"ClearedAndRefilled",
         [](HistoryCache& h) {
             addFresh(h, 5);
             withdraw(h, {1, 3, 5});
             for (uint32_t n = 1; n <= 5; ++n) {
                 h.remove_change(withdrawnSn(n));
             }
             // Numbering goes on after the history is emptied, so these do not start at 1 again.
             addFresh(h, 3);  // 6, 7, 8
             withdraw(h, {7});
         },
         {7}},
    };
}

class HistoryCacheWithdrawn : public ::testing::TestWithParam<WithdrawnCase> {};

TEST_P(HistoryCacheWithdrawn, IndexAnswersWhatTheListWalkAnswers) {
    WithdrawnCase const& tc = GetParam();
    HistoryCache h;
    tc.build(h);

    std::vector<CacheChange*> const listed = walk(h, true);
    std::vector<uint32_t> listedNumbers;
    for (CacheChange* c : listed) {
        listedNumbers.push_back(c->sampleInfo.sequenceNumber.low);
    }
    // The walk trusts the flags, so a mark on the wrong change could fool it and the index alike;
    // the literal numbers catch that. It also stops the test before the loop uses the expected
    // size as its bound.
    ASSERT_EQ(listedNumbers, tc.expected) << "the case itself";

    // Every limit, 0 meaning all: a prefix of the walk's answer.
    for (unsigned long max = 0; max <= tc.expected.size() + 1; ++max) {
        // With three withdrawn changes, max runs from 0 to 4 and n is 3, 1, 2, 3, 3: a limit
        // beyond the end gives just what there is.
        const size_t n = max == 0 ? listed.size() : std::min<size_t>(max, listed.size());
        std::vector<CacheChange*> changes(1, nullptr);  // the call replaces what was there
        h.getRemovalRequested(&changes, max);
        // Compares pointers, so two changes with equal numbers cannot be taken for each other.
        EXPECT_EQ(changes, std::vector<CacheChange*>(listed.begin(), listed.begin() + n))
            << "max " << max;

        std::vector<SequenceNumber_t> numbers{withdrawnSn(999)};
        h.getRemovalRequested(numbers, max);
        std::vector<SequenceNumber_t> want;
        for (size_t i = 0; i < n; ++i) {
            want.push_back(listed[i]->sampleInfo.sequenceNumber);
        }
        EXPECT_EQ(numbers, want) << "max " << max;
    }
    // The other half: the changes not withdrawn must also come in list order.
    std::vector<CacheChange*> current;
    h.getNotRemovalRequested(&current);
    EXPECT_EQ(current, walk(h, false));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Histories, HistoryCacheWithdrawn, ::testing::ValuesIn(withdrawnCases()),
                         [](auto const& info) { return info.param.name; });

}  // namespace
