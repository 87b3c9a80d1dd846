/*
 * Exercises how a wait set attaches, detaches, waits on and dispatches its conditions, and how a
 * status condition acts without a core entity. Guard conditions drive the wait set tests: a guard
 * stays triggered until its value is set back, so a wait or dispatch can find the same one again.
 * Zero timeouts turn a call into a poll, which keeps the single-threaded cases free of timing.
 * Where threads meet, atomic flags and counters fix the order that matters.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dds/core/cond/GuardCondition.hpp"
#include "dds/core/cond/StatusCondition.hpp"
#include "dds/core/cond/WaitSet.hpp"
#include "vexa/core/EntityDelegate.hpp"
#include "vexa/core/Exception.hpp"
#include "WokenWait.h"

namespace {

using dds::core::Duration;
using dds::core::cond::Condition;
using dds::core::cond::GuardCondition;
using dds::core::cond::StatusCondition;
using dds::core::cond::WaitSet;

TEST(WaitSetImpl, the4001stAttachThrowsAndThe4000Stay) {
    WaitSet ws;
    std::vector<GuardCondition> guards(4001);
    for (size_t i = 0; i < 4000; ++i) {
        ws.attach_condition(guards[i]);
    }
    // Indices 0 to 3999 fill the set, so guards[4000] is the one too many; the refusal must not
    // push out an earlier entry.
    EXPECT_THROW(ws.attach_condition(guards[4000]), dds::core::OutOfResourcesError);
    EXPECT_EQ(ws.conditions().size(), 4000u);
    // The last one attached still wakes the wait set.
    guards[3999].trigger_value(true);
    auto triggered = ws.wait(Duration::zero());
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_TRUE(triggered[0] == guards[3999]);
}

TEST(WaitSetImpl, attachingTwiceKeepsOneEntry) {
    WaitSet ws;
    GuardCondition g;
    ws.attach_condition(g);
    ws.attach_condition(g);
    EXPECT_EQ(ws.conditions().size(), 1u);
    // One detach undoes both attaches: attachments are not counted.
    EXPECT_TRUE(ws.detach_condition(g));
    EXPECT_TRUE(ws.conditions().empty());
    // Not attached any more: the core refuses.
    EXPECT_THROW(ws.detach_condition(g), dds::core::PreconditionNotMetError);
}

TEST(WaitSetImpl, zeroTimeoutWithNothingTriggeredThrowsTimeout) {
    WaitSet ws;
    GuardCondition g;
    ws.attach_condition(g);
    try {
        ws.wait(Duration::zero());
        FAIL() << "no timeout";
    } catch (dds::core::TimeoutError const& e) {
        EXPECT_STREQ(e.what(), "dds::core::TimeoutError : wait");
    }
}

TEST(WaitSetImpl, waitReturnsTheTriggeredConditionsOnly) {
    WaitSet ws;
    GuardCondition a;
    GuardCondition b;
    ws += a;
    ws += b;
    b.trigger_value(true);
    // b is triggered before the wait, so the 500 ms are a bound and not a delay.
    auto triggered = ws.wait(Duration::from_millisecs(500));
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_TRUE(triggered[0] == b);
    // Waiting does not reset the trigger.
    EXPECT_TRUE(triggered[0].trigger_value());
    EXPECT_FALSE(a.trigger_value());
}

TEST(WaitSetImpl, guardTriggeredFromAnotherThreadWakesTheWaiter) {
    WaitSet ws;
    GuardCondition g;
    ws += g;
    std::thread t([&] {
        // The pause gives the main thread time to block first. Should the trigger come earlier,
        // the guard is still set when the wait begins, and the test passes as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g.trigger_value(true);
    });
    auto triggered = apitest::wokenWait(ws, Duration::from_secs(10));
    // The join comes before the assertion, since a failed ASSERT returns at once and destroying a
    // joinable std::thread terminates the process.
    t.join();
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_TRUE(triggered[0] == g);
}

TEST(WaitSetImpl, secondDispatchIsRefusedWhileTheFirstCompletes) {
    WaitSet ws;
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    GuardCondition g([&] {
        ++calls;
        inHandler = true;
        // Holding the handler here keeps the first dispatch unfinished while the second one is
        // tried.
        while (!release) {
            std::this_thread::yield();
        }
    });
    ws += g;
    g.trigger_value(true);
    std::thread first([&] { ws.dispatch(Duration::from_secs(10)); });
    while (!inHandler) {
        std::this_thread::yield();
    }
    try {
        // The guard is still triggered, so this exception comes from the busy dispatch and not
        // from a timeout.
        ws.dispatch(Duration::zero());
        // A non-fatal failure is used so that `release` is still set below; returning here would
        // leave the first thread spinning and unjoined.
        ADD_FAILURE() << "second dispatch ran";
    } catch (dds::core::PreconditionNotMetError const& e) {
        EXPECT_STREQ(e.what(), "dds::core::PreconditionNotMetError : dispatch busy");
    }
    release = true;
    first.join();
    EXPECT_EQ(calls.load(), 1);
}

TEST(WaitSetImpl, dispatchFlagIsClearedAfterAHandlerThrows) {
    WaitSet ws;
    int calls = 0;
    GuardCondition g([&] {
        // Just the first call throws. The guard stays triggered, so the next dispatch runs the
        // handler again and brings the count to 2; the timed-out one adds nothing, and the last
        // makes it 3.
        if (++calls == 1) {
            throw std::runtime_error("handler");
        }
    });
    ws += g;
    g.trigger_value(true);
    EXPECT_THROW(ws.dispatch(Duration::zero()), std::runtime_error);
    EXPECT_NO_THROW(ws.dispatch(Duration::zero()));
    EXPECT_EQ(calls, 2);
    // And after a timeout.
    g.trigger_value(false);
    EXPECT_THROW(ws.dispatch(Duration::zero()), dds::core::TimeoutError);
    g.trigger_value(true);
    EXPECT_NO_THROW(ws.dispatch(Duration::zero()));
    EXPECT_EQ(calls, 3);
}

TEST(WaitSetImpl, handlerMayDetachItselfDuringDispatch) {
    WaitSet ws;
    GuardCondition g;
    // The handler is set after construction and holds g by reference, so the condition does not
    // keep itself alive. It changes the set's conditions in the middle of a dispatch, which must
    // neither block nor fail on that.
    g.handler([&] { ws.detach_condition(g); });
    ws += g;
    g.trigger_value(true);
    ws.dispatch(Duration::zero());
    EXPECT_TRUE(ws.conditions().empty());
}

// Attach and detach from another thread while one thread waits (run under TSan). One
// condition stays triggered, so the waiter keeps looking its conditions up while the other
// thread changes the map; a condition detached after the core found it is skipped.
TEST(WaitSetImpl, attachAndDetachWhileAnotherThreadWaits) {
    WaitSet ws;
    GuardCondition busy;
    busy.trigger_value(true);
    ws += busy;
    std::atomic<bool> done{false};
    std::atomic<int> waits{0};
    std::thread waiter([&] {
        while (!done) {
            for (auto& c : ws.wait(Duration::from_secs(10))) {
                // Both kinds of guard keep their trigger for life, so this holds even for one
                // detached just after the wait found it.
                EXPECT_TRUE(c.trigger_value());
            }
            ++waits;
        }
    });
    for (int round = 0; round < 300; ++round) {
        GuardCondition g;
        g.trigger_value(true);
        ws += g;
        // Two more waits are needed because the one in progress may have begun before the attach.
        // With seen = 5, the sixth may have missed g, but the seventh began after it was attached.
        for (int const seen = waits; waits < seen + 2;) {
            std::this_thread::yield();
        }
        ws -= g;
    }
    // The waiter sees the flag promptly, as `busy` keeps its wait from blocking for the 10
    // seconds.
    done = true;
    waiter.join();
    EXPECT_EQ(ws.conditions().size(), 1u);
}

// A delegate without a core entity.
class NoEntity : public vexa::core::EntityDelegate {};

TEST(StatusConditionImpl, enabledStatusesWithoutAnEntityThrows) {
    // The status condition needs no more from a handle than its delegate().
    struct Handle {
        std::shared_ptr<NoEntity> d = std::make_shared<NoEntity>();
        std::shared_ptr<NoEntity> const& delegate() const { return d; }
    } handle;
    StatusCondition sc(handle);
    try {
        sc.enabled_statuses(dds::core::status::StatusMask(0x4));
        FAIL() << "no exception";
    } catch (dds::core::PreconditionNotMetError const& e) {
        EXPECT_STREQ(e.what(),
                     "PreconditionNotMetError : No entity at cond/StatusConditionImpl:28");
    }
    // Unlike setting the mask, asking for the trigger without an entity does not throw; it reads
    // as false.
    EXPECT_FALSE(sc.trigger_value());
}

}  // namespace
