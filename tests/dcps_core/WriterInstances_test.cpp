// A writer's instances and the road of its changes to the engine writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "PublisherFixture.h"
#include "rtps/LogCapture.h"
#include "vexa/DataWriterImpl.h"

using vexa::dcps::Writer;
using vexa::dds::DataWriterQos;
using vexatest::FakeWriter;
using vexatest::KeyedSample;
using vexatest::KeylessSample;

namespace {

// These tests go in through the publisher's calls and then read what reached the fake engine
// writer, through engineOf(w)->changes(), beside the writer's own books: live instances, kept
// samples and handle lookups. A call's return code alone is seldom enough, since a refused call
// must also leave both sides unchanged. The two helpers build a keyed sample whose second member
// is 0, so a test names an instance by its key alone.
class WriterInstances : public vexatest::PublisherTest {
protected:
    // With the default nil handle the publisher finds the instance by the sample's key and makes
    // one if there is none. A test passes a handle to check how it is held against the writer's
    // table.
    vexa::dds::ReturnCode_t write(Writer* w, int32_t key,
                                  vexa::dds::InstanceHandle_t handle = vexa::dds::HANDLE_NIL) {
        KeyedSample s{key, 0};
        return pub_->write(w, &s, handle, nullptr);
    }
    // Returns the publisher's handle as it is, so a test that depends on success has to check it
    // or use it in a later expectation.
    vexa::dds::InstanceHandle_t registerKey(Writer* w, int32_t key) {
        KeyedSample s{key, 0};
        return pub_->registerInstance(w, &s, nullptr);
    }
};

}  // namespace

TEST_F(WriterInstances, OnlyARegisteredInstanceCanBeUnregistered) {
    Writer* w = create(qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS));
    // The write makes an instance for key 1 without registering it. That is why the first
    // unregistration below fails just like the one for key 2, which the writer has not seen at
    // all.
    ASSERT_EQ(write(w, 1), vexa::dds::RETCODE_OK);
    KeyedSample one{1, 0};
    KeyedSample two{2, 0};
    EXPECT_EQ(pub_->unregisterInstance(w, &one, vexa::dds::HANDLE_NIL, nullptr),
              vexa::dds::RETCODE_BAD_PARAMETER);
    EXPECT_EQ(pub_->unregisterInstance(w, &two, vexa::dds::HANDLE_NIL, nullptr),
              vexa::dds::RETCODE_BAD_PARAMETER);
    // Registering a key that a write already brought in gives the existing instance a handle, and
    // from here unregistering is accepted.
    vexa::dds::InstanceHandle_t const h = registerKey(w, 1);
    EXPECT_GE(static_cast<uint32_t>(h), 0x40000001u);
    EXPECT_EQ(pub_->unregisterInstance(w, &one, h, nullptr), vexa::dds::RETCODE_OK);
    // Status 4 alone means unregistered. The disposed bit, 2, would be added if autodispose were
    // on, making 6.
    EXPECT_EQ(engineOf(w)->changes().back().info.statusFlags, 4u);
    EXPECT_EQ(w->liveInstances(), 0u);
    EXPECT_EQ(w->sampleCount(), 0u);  // its history went with it
    // The key no longer leads to the instance, although the same key could be found again after a
    // new write or registration.
    EXPECT_EQ(pub_->lookupInstance(&one, w), vexa::dds::HANDLE_NIL);
}

TEST_F(WriterInstances, AHandleTheWriterNeverIssuedIsRefused) {
    LogCapture log;
    Writer* w = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    Writer* sibling = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    vexa::dds::InstanceHandle_t const foreign = registerKey(sibling, 1);
    // The log is compared with a count taken beforehand, so messages with the same text from
    // earlier do not matter. Two refused writes must add two.
    size_t const before = LogCapture::count("экземпляр не найден");
    // Key 1 would be acceptable by itself, as the last write shows. A handle that does not resolve
    // is refused and not replaced by a lookup on the key.
    EXPECT_EQ(write(w, 1, foreign), vexa::dds::RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(write(w, 1, 0x40ABCDEF), vexa::dds::RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(LogCapture::count("экземпляр не найден"), before + 2);
    // Both refusals come before anything is handed to the engine.
    EXPECT_TRUE(engineOf(w)->changes().empty());
    vexa::dds::InstanceHandle_t const own = registerKey(w, 1);
    EXPECT_EQ(write(w, 1, own), vexa::dds::RETCODE_OK);
}

// A handle resolves through the publisher's table, shared by its writers: only this writer's
// live instances count.
TEST_F(WriterInstances, KeyValueOnlyForTheWritersOwnLiveHandles) {
    Writer* w = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    Writer* sibling = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    // The sibling's handle names its slot 0, a slot w has too; and one beyond w's table.
    vexa::dds::InstanceHandle_t const foreign = registerKey(sibling, 9);
    // This is the writer's single instance, so its table has slot 0 and nothing after it.
    vexa::dds::InstanceHandle_t const own = registerKey(w, 7);
    // Keys 1 to 3 take the sibling's slots 1 to 3 after key 9 in slot 0. The handle for key 4 then
    // names slot 4, which w does not have.
    for (int k = 1; k <= 3; ++k) {
        registerKey(sibling, k);
    }
    vexa::dds::InstanceHandle_t const beyond = registerKey(sibling, 4);
    KeyedSample out{};
    EXPECT_EQ(pub_->getKeyValue(&out, own, w), vexa::dds::RETCODE_OK);
    EXPECT_EQ(out.key, 7);
    // Three ways to miss: a slot number that w has too but under a sibling's handle, a slot past
    // the end of w's table, and a value that no registration here returned.
    for (vexa::dds::InstanceHandle_t h : {foreign, beyond, 0x7FFFFFFF}) {
        // The marker -1 shows that a refused call leaves the caller's sample untouched. Without
        // resetting it, the 7 from the successful call would still be there.
        out.key = -1;
        EXPECT_EQ(pub_->getKeyValue(&out, h, w), vexa::dds::RETCODE_BAD_PARAMETER) << h;
        EXPECT_EQ(out.key, -1) << h;
    }
    KeyedSample seven{7, 0};
    ASSERT_EQ(pub_->unregisterInstance(w, &seven, own, nullptr), vexa::dds::RETCODE_OK);
    // The handle was good a moment ago. Once its instance is unregistered it is refused like a
    // foreign one, so a handle alone does not prove that the instance lives.
    EXPECT_EQ(pub_->getKeyValue(&out, own, w), vexa::dds::RETCODE_BAD_PARAMETER);
}

// Deleting a writer unregisters what it still has: with autodispose, instances not disposed
// yet go as unregistered and disposed (6); otherwise as unregistered (4).
TEST_F(WriterInstances, UnregisterAllFollowsTheAutodisposeRule) {
    // The flags are those of the last change the engine got. They add up: 4 for unregistered and 2
    // for disposed. In the third row the disposal was already sent, so the deletion adds 4 and
    // does not repeat the 2. Keyless writers follow the same rule with their single instance.
    struct Case {
        char const* name;
        bool keyed;
        bool autodispose;
        bool disposedFirst;
        uint32_t flags;
    } const cases[] = {
        {"keyed", true, false, false, 4},
        {"keyed autodispose", true, true, false, 6},
        {"keyed autodispose, disposed", true, true, true, 4},
        {"keyless", false, false, false, 4},
        {"keyless autodispose", false, true, false, 6},
    };
    for (Case const& c : cases) {
        DataWriterQos q = qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
        q.writer_data_lifecycle.autodispose_unregistered_instances = c.autodispose;
        Writer* w = create(q, c.keyed ? keyed_ : keyless_);
        ASSERT_NE(w, nullptr);
        // Fetched while the writer is still in use, because the checks below read the fake after
        // the deletion has closed it.
        FakeWriter* engine = engineOf(w);
        KeyedSample keyed{3, 1};
        KeylessSample keyless{1, "text"};
        // One branch is cast so that both have a common type. Pointers to two unrelated sample
        // types could not meet in a conditional expression.
        void const* sample = c.keyed ? static_cast<void const*>(&keyed) : &keyless;
        ASSERT_EQ(pub_->write(w, sample, vexa::dds::HANDLE_NIL, nullptr), vexa::dds::RETCODE_OK);
        if (c.disposedFirst) {
            ASSERT_EQ(pub_->dispose(w, sample, vexa::dds::HANDLE_NIL, nullptr),
                      vexa::dds::RETCODE_OK);
        }
        pub_->deleteDW(w->getBridge());
        // The writer had one instance, so its unregistration is the last entry and must carry the
        // same handle as the write, which is the first.
        auto const changes = engine->changes();
        ASSERT_FALSE(changes.empty()) << c.name;
        EXPECT_EQ(changes.back().info.statusFlags, c.flags) << c.name;
        EXPECT_EQ(changes.back().info.instanceHandle, changes.front().info.instanceHandle)
            << c.name;
        EXPECT_TRUE(engine->closed()) << c.name;
    }
}

// Deleting a writer whose histories are full: its unregistrations wait for room in the engine
// within max_blocking_time as writes do, and its own full history takes them; when no room
// comes the deletion returns TIMEOUT and logs how many instances were left.
TEST_F(WriterInstances, DeletingAFullWriterSendsItsUnregistrationsOrSaysWhy) {
    using namespace std::chrono_literals;
    LogCapture log;
    // The log text, in Russian, says that the writer was deleted without sending the
    // unregistration of 2 instances. The 2 stands for keys 1 and 2 written below, and code 10 is
    // RETCODE_TIMEOUT. Changing the keys or the expected code means changing this string.
    std::string const lost = "удалён, не отправив снятие с регистрации 2 экземпляров: код 10";
    // The engine being full and the writer's own history being full are tested apart, as they act
    // differently. The first makes the deletion wait, for up to maxBlocking; the second must not
    // stop it at all. The row where room comes has a long limit of 10 s so that a slow machine
    // does not turn it into a timeout.
    struct Case {
        char const* name;
        vexa::dds::HistoryQosPolicyKind history;
        bool engineFull;
        bool roomComes;
        vexa::dds::Duration_t maxBlocking;
        vexa::dds::ReturnCode_t rc;
    } const cases[] = {
        {"engine full, room comes",
         vexa::dds::KEEP_LAST_HISTORY_QOS,
         true,
         true,
         {10, 0},
         vexa::dds::RETCODE_OK},
        {"engine full, no room",
         vexa::dds::KEEP_LAST_HISTORY_QOS,
         true,
         false,
         {0, 300000000},
         vexa::dds::RETCODE_TIMEOUT},
        {"own history full",
         vexa::dds::KEEP_ALL_HISTORY_QOS,
         false,
         false,
         {0, 300000000},
         vexa::dds::RETCODE_OK},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataWriterQos q =
            qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS, vexa::dds::RELIABLE_RELIABILITY_QOS, 2);
        q.history.kind = c.history;
        // Two samples for each instance is exactly what the four writes below use up. In the
        // keep-all row this leaves the writer's history with no room when the deletion starts.
        q.resource_limits.max_samples_per_instance = 2;
        q.reliability.max_blocking_time = c.maxBlocking;
        q.writer_data_lifecycle.autodispose_unregistered_instances = true;
        Writer* w = create(q);
        ASSERT_NE(w, nullptr);
        FakeWriter* engine = engineOf(w);
        for (int32_t key : {1, 1, 2, 2}) {
            ASSERT_EQ(write(w, key), vexa::dds::RETCODE_OK);
        }
        // Both counts are baselines. The engine's changes and the captured log are judged by what
        // the deletion adds, not by totals.
        size_t const written = engine->changes().size();
        size_t const logged = LogCapture::count(lost);
        // Adds are blocked after the four writes have gone through; blocked earlier, those writes
        // would have to wait for room themselves.
        if (c.engineFull) {
            engine->blockAddsUntilAcknowledged(30s);
        }
        // Starts at a code that no row expects, so a result that was not stored cannot pass for a
        // good one.
        std::atomic<vexa::dds::ReturnCode_t> rc{vexa::dds::RETCODE_ERROR};
        // The deletion needs a thread of its own: it waits inside the engine's add until this
        // thread acknowledges. Called from here, it could do nothing but run into its time limit.
        std::thread deleter([&] { rc = pub_->deleteDW(w->getBridge()); });
        if (c.roomComes) {
            // Room is given after the deletion is known to be waiting in an add. Acknowledging
            // earlier would let it go straight through, and the row would pass without testing the
            // wait.
            ASSERT_TRUE(engine->waitAddBlocked(10s));
            engine->acknowledge();
        }
        deleter.join();
        EXPECT_EQ(rc.load(), c.rc);
        // The writer is marked and its engine writer closed in all rows, including the timeout:
        // failing to send the unregistrations does not cancel the deletion.
        EXPECT_TRUE(w->isMarked());
        EXPECT_TRUE(engine->closed());
        auto const changes = engine->changes();
        if (c.rc == vexa::dds::RETCODE_OK) {
            // One change for each of the two instances, each saying 4 and 2 together because
            // autodispose is on and nothing was disposed before.
            ASSERT_EQ(changes.size(), written + 2);
            for (size_t i = written; i < changes.size(); ++i) {
                EXPECT_EQ(changes[i].info.statusFlags,
                          RTPS::SAMPLE_UNREGISTERED | RTPS::SAMPLE_DISPOSED);
            }
            // Different handles show that both instances were covered, and not one of them twice.
            EXPECT_NE(changes[written].info.instanceHandle,
                      changes[written + 1].info.instanceHandle);
            EXPECT_EQ(LogCapture::count(lost), logged);
        } else {
            // After a timeout neither unregistration has reached the engine, and the loss is
            // logged once for the writer, with the number inside the message, not once for each
            // instance.
            EXPECT_EQ(changes.size(), written);
            EXPECT_EQ(LogCapture::count(lost), logged + 1);
        }
    }
}

TEST_F(WriterInstances, AKeylessTypeHasOneInstance) {
    Writer* w = create(qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS), keyless_);
    KeylessSample a{1, "a"};
    KeylessSample b{2, "bb"};
    ASSERT_EQ(pub_->write(w, &a, vexa::dds::HANDLE_NIL, nullptr), vexa::dds::RETCODE_OK);
    ASSERT_EQ(pub_->write(w, &b, vexa::dds::HANDLE_NIL, nullptr), vexa::dds::RETCODE_OK);
    // Registering with b after writing a and b adds no instance. Whatever the sample holds, it
    // leads to the same handle, which is also what looking up a returns.
    vexa::dds::InstanceHandle_t const h = pub_->registerInstance(w, &b, nullptr);
    EXPECT_EQ(w->liveInstances(), 1u);
    EXPECT_EQ(pub_->lookupInstance(&a, w), h);
    auto const changes = engineOf(w)->changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].info.instanceHandle, h);
    EXPECT_EQ(changes[1].info.instanceHandle, h);
    // The hash in the change is a plain array, so it is copied into a KeyHash_t to be compared. It
    // must equal a value-initialised hash, since there is no key to compute one from.
    EXPECT_EQ(vexa::dds::KeyHash_t{}, [&] {
        vexa::dds::KeyHash_t k;
        std::memcpy(k.hash, changes[0].info.keyHash, sizeof k.hash);
        return k;
    }());
    // There is no key to write back, so the call succeeds and leaves the caller's sample alone;
    // the text must still be "kept".
    KeylessSample holder{5, "kept"};
    EXPECT_EQ(pub_->getKeyValue(&holder, h, w), vexa::dds::RETCODE_OK);
    EXPECT_EQ(holder.text, "kept");
}

TEST_F(WriterInstances, ARevivedSlotKeepsItsHandle) {
    Writer* w = create(qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS));
    vexa::dds::InstanceHandle_t const h = registerKey(w, 4);
    // A second live instance makes the table two slots long, so the size check below can tell a
    // reused slot from an added one.
    registerKey(w, 5);
    KeyedSample four{4, 0};
    ASSERT_EQ(pub_->unregisterInstance(w, &four, vexa::dds::HANDLE_NIL, nullptr),
              vexa::dds::RETCODE_OK);
    ASSERT_EQ(write(w, 4), vexa::dds::RETCODE_OK);
    // Two and not three: the write for key 4 took back the slot that the unregistration had freed,
    // and with it the old handle.
    EXPECT_EQ(w->instances().size(), 2u);
    EXPECT_EQ(pub_->lookupInstance(&four, w), h);
    EXPECT_EQ(engineOf(w)->changes().back().info.instanceHandle, h);
    // The revived slot must hold its key again, or the handle would resolve to an instance without
    // a usable key value.
    KeyedSample out{};
    EXPECT_EQ(pub_->getKeyValue(&out, h, w), vexa::dds::RETCODE_OK);
    EXPECT_EQ(out.key, 4);
}

// A write the engine refuses (a sample over its size cap, say) leaves the writer as it was: an
// instance made for it is found by nobody and holds no slot of the limit, and a free slot it
// revived is free again.
TEST_F(WriterInstances, ARefusedWriteLeavesNoInstanceBehind) {
    // The two ways an engine add can fail: it throws, or it returns without taking the sample.
    // They give different return codes but must be undone in the same way.
    struct Case {
        char const* name;
        FakeWriter::AddResult result;
        vexatest::Failure how;
        vexa::dds::ReturnCode_t rc;
    } const cases[] = {
        {"engine error", FakeWriter::AddResult::Throw, vexatest::Failure::DDSI,
         vexa::dds::RETCODE_ERROR},
        {"not taken", FakeWriter::AddResult::NotTaken, vexatest::Failure::None,
         vexa::dds::RETCODE_TIMEOUT},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataWriterQos q = qos(vexa::dds::TRANSIENT_LOCAL_DURABILITY_QOS);
        // The limit is what exposes a leak. If each refused write kept its instance, keys 1 to 3
        // would use up all three places.
        q.resource_limits.max_instances = 3;
        Writer* w = create(q);
        ASSERT_NE(w, nullptr);
        KeyedSample nine{9, 0};
        // Key 9 is registered and unregistered so that a free slot exists. A refused write for key
        // 9 below then goes through the path that revives a slot, while keys 1 to 3 go through the
        // one that makes a new instance.
        ASSERT_GT(registerKey(w, 9), 0);
        ASSERT_EQ(pub_->unregisterInstance(w, &nine, vexa::dds::HANDLE_NIL, nullptr),
                  vexa::dds::RETCODE_OK);

        engineOf(w)->setAddResult(c.result, c.how);
        for (int32_t key : {1, 2, 3, 9}) {
            EXPECT_EQ(write(w, key), c.rc) << key;
            KeyedSample s{key, 0};
            // The lookup goes by key, so this also shows that the key index was rolled back along
            // with the instance.
            EXPECT_EQ(pub_->lookupInstance(&s, w), vexa::dds::HANDLE_NIL) << key;
        }
        engineOf(w)->setAddResult(FakeWriter::AddResult::Handle, vexatest::Failure::None);
        // Keys 4, 5 and 6 fill the limit of three exactly, which works if none of the four refused
        // writes still counts. Key 7 is the fourth and must be refused, which shows that the limit
        // was in force all along.
        for (int32_t key : {4, 5, 6}) {
            EXPECT_EQ(write(w, key), vexa::dds::RETCODE_OK) << key;
        }
        EXPECT_EQ(write(w, 7), vexa::dds::RETCODE_OUT_OF_RESOURCES);
    }
}

TEST_F(WriterInstances, AVolatileWriterRemovesEachChangeItMade) {
    Writer* w = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    ASSERT_EQ(write(w, 1), vexa::dds::RETCODE_OK);
    KeyedSample s{1, 0};
    ASSERT_EQ(pub_->dispose(w, &s, vexa::dds::HANDLE_NIL, nullptr), vexa::dds::RETCODE_OK);
    auto const changes = engineOf(w)->changes();
    ASSERT_EQ(changes.size(), 2u);
    // Status 1 marks the plain write and 2 the disposal, both sent as changes of their own.
    EXPECT_EQ(changes[0].info.statusFlags, 1u);
    EXPECT_EQ(changes[1].info.statusFlags, 2u);
    // The engine is asked to remove the same handles in the order in which they were made, so
    // neither the write nor the disposal stays behind.
    EXPECT_EQ(engineOf(w)->deleted(), (std::vector<long>{changes[0].handle, changes[1].handle}));
    // The change carries the instance's key hash and the packed sample.
    EXPECT_EQ(changes[0].info.keyHash[3], 1u);
    // std::get throws if the change holds some other kind of data, so this line checks the form of
    // the payload as well as its size.
    EXPECT_EQ(std::get<std::vector<uint8_t>>(changes[0].data).size(),
              vexatest::KeyedTypeSupport::PACKED_SIZE);
    EXPECT_EQ(w->sampleCount(), 0u);
}

// sendRTPSmsg is called directly, with a fake engine writer made on the spot, to see how each
// outcome of the engine's add becomes a return code and a handle. A thrown exception must not
// leave the call, whether it is the engine's own kind or another.
TEST_F(WriterInstances, SendResults) {
    LogCapture log;
    uint8_t bytes[4] = {};
    struct Case {
        char const* name;
        bool null;
        FakeWriter::AddResult result;
        vexatest::Failure how;
        vexa::dds::ReturnCode_t rc;
        bool handleKept;
    } const cases[] = {
        {"no engine writer", true, FakeWriter::AddResult::Handle, vexatest::Failure::None,
         vexa::dds::RETCODE_ALREADY_DELETED, false},
        {"not taken", false, FakeWriter::AddResult::NotTaken, vexatest::Failure::None,
         vexa::dds::RETCODE_TIMEOUT, false},
        {"engine error", false, FakeWriter::AddResult::Throw, vexatest::Failure::DDSI,
         vexa::dds::RETCODE_ERROR, false},
        {"other exception", false, FakeWriter::AddResult::Throw, vexatest::Failure::Other,
         vexa::dds::RETCODE_ERROR, false},
        {"taken", false, FakeWriter::AddResult::Handle, vexatest::Failure::None,
         vexa::dds::RETCODE_OK, true},
    };
    for (Case const& c : cases) {
        // A new fake for each row keeps earlier changes out of the reading of the last one.
        FakeWriter engine(vexatest::RecordKind::User, false);
        engine.setAddResult(c.result, c.how);
        RTPS::SampleInfo info{};
        info.data = bytes;
        info.length = sizeof bytes;
        // An arbitrary start value. It shows that the handle is overwritten on failure too, and
        // not just left as the caller had it.
        int64_t handle = 12345;
        EXPECT_EQ(pub_->sendRTPSmsg(c.null ? nullptr : &engine, info, handle), c.rc) << c.name;
        if (c.handleKept) {
            EXPECT_EQ(handle, engine.changes().back().handle) << c.name;
            EXPECT_NE(handle, 0xFFFFFFFF) << c.name;
        } else {
            // The failure value is 4294967295 held in 64 bits, not -1. A handle sign-extended from
            // 32 bits would compare unequal here.
            EXPECT_EQ(handle, 0xFFFFFFFF) << c.name;
        }
    }
}

// The same scheme for deleteRTPSmsg. A missing engine writer gives PRECONDITION_NOT_MET here,
// where sending gives ALREADY_DELETED, and a plain refusal counts as a timeout.
TEST_F(WriterInstances, RemovalResults) {
    struct Case {
        char const* name;
        bool null;
        FakeWriter::DeleteResult result;
        vexatest::Failure how;
        vexa::dds::ReturnCode_t rc;
    } const cases[] = {
        {"no engine writer", true, FakeWriter::DeleteResult::True, vexatest::Failure::None,
         vexa::dds::RETCODE_PRECONDITION_NOT_MET},
        {"removed", false, FakeWriter::DeleteResult::True, vexatest::Failure::None,
         vexa::dds::RETCODE_OK},
        {"refused", false, FakeWriter::DeleteResult::False, vexatest::Failure::None,
         vexa::dds::RETCODE_TIMEOUT},
        {"engine error", false, FakeWriter::DeleteResult::Throw, vexatest::Failure::DDSI,
         vexa::dds::RETCODE_ERROR},
        {"other exception", false, FakeWriter::DeleteResult::Throw, vexatest::Failure::Other,
         vexa::dds::RETCODE_ERROR},
    };
    for (Case const& c : cases) {
        FakeWriter engine(vexatest::RecordKind::User, false);
        engine.setDeleteResult(c.result, c.how);
        long const handle = static_cast<long>(FakeWriter::handleOf(0, 7));
        EXPECT_EQ(pub_->deleteRTPSmsg(c.null ? nullptr : &engine, handle), c.rc) << c.name;
        // The handle must have reached the engine exactly once even when the engine refuses or
        // throws. In the null row the fake is not passed, so there is nothing to look at.
        if (!c.null) {
            EXPECT_EQ(engine.deleted(), std::vector<long>{handle}) << c.name;
        }
    }
}

using WriterInstancesDeathTest = WriterInstances;

// The suite's alias ends in DeathTest, which makes GoogleTest run it ahead of the ordinary suites.
// The threadsafe style starts each dying statement in a freshly executed process, which matters as
// a forked child would inherit locks but not the threads that hold them.
TEST_F(WriterInstancesDeathTest, CallerErrorsAreFatal) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    Writer* w = create(qos(vexa::dds::VOLATILE_DURABILITY_QOS));
    // A second publisher of the same participant, which does not own w. Using it with w breaks the
    // ownership check, although both pointers are valid.
    vexa::dcps::Publisher* other = dp_->createPublisher(nullptr, nullptr, 0);
    KeyedSample s{1, 0};
    EXPECT_DEATH(pub_->write(w, nullptr, vexa::dds::HANDLE_NIL, nullptr), "instance_data");
    // The expected text is a regular expression, so the parentheses of the asserted condition are
    // escaped.
    EXPECT_DEATH(other->write(w, &s, vexa::dds::HANDLE_NIL, nullptr),
                 "writer && \\(writer->getPublisher\\(\\) == this\\)");
    EXPECT_DEATH(pub_->dispose(nullptr, &s, vexa::dds::HANDLE_NIL, nullptr), "getPublisher");
}
