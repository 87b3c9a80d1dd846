#include "rtps/history/ChangeBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "rtps/history/CacheChange.h"

using namespace RTPS;

namespace {

// A change of a user stream, as a user writer or the receiver of a user writer's data makes it.
std::unique_ptr<CacheChange> makeChange(uint32_t n) {
    SampleInfo info{};
    info.sequenceNumber = SequenceNumber_t{0, n};
    std::unique_ptr<CacheChange> c(new (ChangeBlocks::stream) CacheChange(GUID_t{}, &info));
    c->setSequenceNumber(SequenceNumber_t{0, n});
    return c;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Changes made on one thread and freed on another, as a writer's are when the ACKNACK that
// frees them is handled on the receive thread: the making thread gets the blocks back through
// the shelf instead of the freeing thread's stack growing without end, also for the whole swing
// of a writer at the default limits (1 024 changes acknowledged at once) and at a raised limit
// (last: the shelf's room stays raised for the process).
TEST(ChangeBlocks, BlocksFreedOnAnotherThreadComeBackToTheMakingThread) {
    struct Case {
        uint32_t swing;
        uint32_t sampleLimit;  // of a stream made before, 0: none
    };
    for (Case const& c :
         {Case{4 * ChangeBlocks::kBatch, 0}, Case{1024, 1024}, Case{10000, 10000}}) {
        uint32_t const swing = c.swing;
        SCOPED_TRACE(swing);
        ChangeBlocks::keepForStream(c.sampleLimit);
        // Whatever this thread and the shelf hold from earlier is used up first.
        std::vector<std::unique_ptr<CacheChange>> drained;
        while (ChangeBlocks::heldByThisThread() != 0 || ChangeBlocks::shelved() != 0) {
            drained.push_back(makeChange(0));
        }
        std::vector<CacheChange*> made;
        std::set<void*> addresses;
        for (uint32_t i = 0; i < swing; ++i) {
            made.push_back(makeChange(i).release());
            addresses.insert(made.back());
        }
        std::thread other([&] {
            for (CacheChange* c : made) {
                delete c;
            }
            // What the freeing thread does not hand on it keeps for its own changes.
            EXPECT_LT(ChangeBlocks::heldByThisThread(), 2 * ChangeBlocks::kBatch);
        });
        other.join();
        const uint32_t handedOn = swing - 2 * ChangeBlocks::kBatch;
        EXPECT_GE(ChangeBlocks::shelved(), handedOn);
        std::vector<std::unique_ptr<CacheChange>> again;
        for (uint32_t i = 0; i < handedOn; ++i) {
            again.push_back(makeChange(i));
            ASSERT_EQ(addresses.count(again.back().get()), 1u) << "change " << i;
        }
    }
}

// Discovery's changes may come in a flood of made-up participants: freed, they go back to the
// heap, not to stacks that would keep them spread over the pages the flood grew.
TEST(ChangeBlocks, ChangesNotOfAStreamGoBackToTheHeap) {
    std::vector<CacheChange*> made;
    for (uint32_t i = 0; i < 4 * ChangeBlocks::kBatch; ++i) {
        made.push_back(new CacheChange(GUID_t{}, nullptr));
    }
    size_t const shelvedBefore = ChangeBlocks::shelved();
    std::thread other([&] {
        for (CacheChange* c : made) {
            delete c;
        }
        EXPECT_EQ(ChangeBlocks::heldByThisThread(), 0u);
    });
    other.join();
    EXPECT_EQ(ChangeBlocks::shelved(), shelvedBefore);
}

// A reader's backlog behind a flood is freed at once when the application catches up: the shelf
// keeps those batches through the period they came in, then gives back to the heap all but a
// few that stayed unused for a whole period.
TEST(ChangeBlocks, BatchesUnusedForAPeriodGoBackToTheHeap) {
    ChangeBlocks::keepForStream(1024);
    std::vector<std::unique_ptr<CacheChange>> drained;
    while (ChangeBlocks::heldByThisThread() != 0 || ChangeBlocks::shelved() != 0) {
        drained.push_back(makeChange(0));
    }
    // Later than any real return to the shelf, which then gives nothing back meanwhile.
    auto const t = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(ChangeBlocks::releaseIdle(t), 0u);
    std::vector<CacheChange*> backlog;
    for (uint32_t i = 0; i < 1024; ++i) {
        backlog.push_back(makeChange(i).release());
    }
    std::thread other([&] {
        for (CacheChange* c : backlog) {
            delete c;
        }
    });
    other.join();
    size_t const shelved = ChangeBlocks::shelved();
    EXPECT_GE(shelved, 1024 - 2 * ChangeBlocks::kBatch);
    EXPECT_EQ(ChangeBlocks::releaseIdle(t + std::chrono::seconds(1)), 0u);  // the period goes on
    EXPECT_EQ(ChangeBlocks::releaseIdle(t + std::chrono::hours(1)), 0u);    // they came in it
    EXPECT_EQ(ChangeBlocks::releaseIdle(t + std::chrono::hours(2)),
              shelved - ChangeBlocks::kKeptIdle * ChangeBlocks::kBatch);
    EXPECT_EQ(ChangeBlocks::shelved(), ChangeBlocks::kKeptIdle * ChangeBlocks::kBatch);
}
#endif

// Threads in a ring each make changes and hand them to the next, which checks and frees them
// while its own blocks come and go: no block is handed out while another holder still has it.
TEST(ChangeBlocks, ABlockHasOneHolderAtATimeAcrossThreads) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kChanges = 5000;
    struct Inbox {
        std::mutex mutex;
        std::vector<CacheChange*> changes;
    };
    Inbox inboxes[kThreads];
    std::atomic<uint32_t> wrong{0};
    std::atomic<uint32_t> freed{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Inbox& next = inboxes[(t + 1) % kThreads];
            Inbox& mine = inboxes[t];
            std::vector<CacheChange*> got;
            uint32_t made = 0;
            while (made < kChanges || freed.load() < kThreads * kChanges) {
                if (made < kChanges) {
                    CacheChange* c = makeChange(t * kChanges + made).release();
                    ++made;
                    std::lock_guard<std::mutex> lock(next.mutex);
                    next.changes.push_back(c);
                }
                {
                    std::lock_guard<std::mutex> lock(mine.mutex);
                    got.swap(mine.changes);
                }
                if (made == kChanges && got.empty()) {
                    // Its own changes are all handed on: the others have the cores to finish.
                    std::this_thread::yield();
                }
                for (CacheChange* c : got) {
                    // Made by the thread before this one in the ring, and nobody wrote over it.
                    if (c->sampleInfo.sequenceNumber.low / kChanges !=
                        (t + kThreads - 1) % kThreads) {
                        ++wrong;
                    }
                    delete c;
                    ++freed;
                }
                got.clear();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(freed.load(), kThreads * kChanges);
}
