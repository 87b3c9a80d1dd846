// The sample operations a writer's API reaches (write, register, unregister, dispose, a key's
// value and handle), and the writers' listeners, statuses and periodic checks.
//
// Guarded by the publisher mutex (recursive); the lock order is in Publisher.h.

#include "dcps/publisher/Publisher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/entity/EntityId.h"
#include "dcps/entity/FatalAssertion.h"
#include "dcps/publisher/PublisherUntilTaken.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/Refusal.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/Writer.h"
#include "vexa/DataWriterImpl.h"

namespace vexa::dcps {

using vexa::dds::InstanceHandle_t;
using vexa::dds::ReturnCode_t;

namespace {

// Passed to requireOwn by the four status getters, which do not name themselves there as the other
// operations do.
char const MODULE_WRITER_OP[] = "DCPS::Publisher";

}  // namespace

ReturnCode_t Publisher::write(Writer* writer, void const* sample, InstanceHandle_t handle,
                              vexa::dds::Time_t const* timestamp) {
    requireOwn(writer, "DCPS::Publisher::write");
    // The lambda may run more than once: when there is no room, untilTaken waits and repeats the
    // whole write with the same sample, handle and timestamp, so what they point to must stay
    // valid until the return. The time limit is set in the first round and not renewed: with a
    // max_blocking_time of 100 ms, two waits of 60 ms do not fit. The argument true makes each
    // round assert liveliness as well.
    return untilTaken(writer, true, [&] { return writer->write(sample, handle, timestamp); });
}

// Runs once under the publisher mutex and never waits for room, so it does not go through
// untilTaken. The timestamp has no effect.
InstanceHandle_t Publisher::registerInstance(Writer* writer, void const* sample,
                                             vexa::dds::Time_t const* timestamp) {
    (void)timestamp;
    requireOwn(writer, "DCPS::Publisher::registerInstance");
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->registerInstance(sample);
}

ReturnCode_t Publisher::unregisterInstance(Writer* writer, void const* sample,
                                           InstanceHandle_t handle,
                                           vexa::dds::Time_t const* timestamp) {
    requireOwn(writer, "DCPS::Publisher::unregisterInstance");
    // Can wait and be repeated just as write can, but with false the rounds assert no liveliness.
    return untilTaken(writer, false,
                      [&] { return writer->unregisterInstance(sample, handle, timestamp); });
}

ReturnCode_t Publisher::dispose(Writer* writer, void const* sample, InstanceHandle_t handle,
                                vexa::dds::Time_t const* timestamp) {
    requireOwn(writer, "DCPS::Publisher::dispose");
    return untilTaken(writer, false, [&] { return writer->dispose(sample, handle, timestamp); });
}

// keyHolder is filled while the mutex is held, so the instance cannot be changed by another
// operation of this publisher halfway through the copy.
ReturnCode_t Publisher::getKeyValue(void* keyHolder, InstanceHandle_t handle, Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::getKeyValue");
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->getKeyValue(keyHolder, handle);
}

InstanceHandle_t Publisher::lookupInstance(void const* sample, Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::lookupInstance");
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->lookupInstance(sample);
}

// The old listener is read under the same hold of the mutex that sets the new one, so two threads
// setting listeners at once cannot both see the same predecessor. The participant's record of
// listener calls is told only after the mutex has been released.
ReturnCode_t Publisher::setWriterListener(api::DWEventForwarder* listener,
                                          vexa::dds::StatusMask mask, Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::setWriterListener");
    ReturnCode_t rc;
    api::DWEventForwarder* old;
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        old = writer->getListener();
        rc = writer->setListener(listener, mask);
    }
    participant_->listenerCalls().replaced(old, listener);
    return rc;
}

ReturnCode_t Publisher::getLivelinessLostStatus(vexa::dds::LivelinessLostStatus& out,
                                                Writer* writer) {
    requireOwn(writer, MODULE_WRITER_OP);
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->getLivelinessLostStatus(out);
}

ReturnCode_t Publisher::getOfferedDeadlineMissedStatus(vexa::dds::DeadlineMissedStatus& out,
                                                       Writer* writer) {
    requireOwn(writer, MODULE_WRITER_OP);
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->getOfferedDeadlineMissedStatus(out);
}

ReturnCode_t Publisher::getOfferedIncompatibleQosStatus(vexa::dds::IncompatibleQosStatus& out,
                                                        Writer* writer) {
    requireOwn(writer, MODULE_WRITER_OP);
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->getOfferedIncompatibleQosStatus(out);
}

ReturnCode_t Publisher::getPublicationMatchedStatus(vexa::dds::PublicationMatchedStatus& out,
                                                    Writer* writer) {
    requireOwn(writer, MODULE_WRITER_OP);
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return writer->getPublicationMatchedStatus(out);
}

// Gathers the listener calls under the mutexes and makes them afterwards. The batch is opened and
// filled while the participant mutex is held; run comes after the block, so that the mutex taken
// here is no longer held when the application's code is called.
void Publisher::periodicStatusCheckAndNotify(api::DPEventForwarder* listener,
                                             vexa::dds::StatusMask mask) {
    ListenerCalls::Batch batch;
    {
        std::lock_guard<CoreRecursiveMutex> lock(participant_->getMutex());
        participant_->listenerCalls().open(batch);
        periodicStatusCheckAndNotify(listener, mask, batch);
    }
    participant_->listenerCalls().run(batch);
}

// Does the work for a caller that already has an open batch: it only adds listener calls to the
// batch and leaves it to that caller to run them.
void Publisher::periodicStatusCheckAndNotify(api::DPEventForwarder* listener,
                                             vexa::dds::StatusMask mask,
                                             ListenerCalls::Batch& batch) {
    // Read before the publisher mutex: the participant's comes first.
    vexa::dds::Time_t const assertion = participant_->getLivelinessAssertionTime();
    // The data-handling thread holds the participant mutex here; no thread keeps the
    // publisher's while it waits.
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Writer* w : writers_) {
        if (w == nullptr || w->isMarked() || !w->isEnabled()) {
            continue;
        }
        // The checks come before the listeners are gathered, so that a missed deadline or lost
        // liveliness found in this pass can be reported in the same batch and not one period
        // later. The conditions are signalled last, when the writer's statuses are up to date.
        w->deleteOutdatedSamplesDueLifespan();
        w->checkLiveliness(assertion);
        w->checkDeadline();
        w->callPlainStatusListeners(listener, mask, batch);
        w->signalConditions();
    }
}

// The reporting half of the periodic check: the same writers are visited, but no samples are
// removed and neither liveliness nor deadlines are checked. Here too the calls only go into the
// batch, which the caller has to run.
void Publisher::notifyStatus(api::DPEventForwarder* listener, vexa::dds::StatusMask mask,
                             ListenerCalls::Batch& batch) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Writer* w : writers_) {
        if (w != nullptr && !w->isMarked() && w->isEnabled()) {
            w->callPlainStatusListeners(listener, mask, batch);
            w->signalConditions();
        }
    }
}

}  // namespace vexa::dcps
