// The subscriber's notification passes: its own and its readers' listeners told of new data,
// and the periodic status checks of its readers.
//
// Guarded by the subscriber mutex (recursive); the lock order is in Subscriber.h.

#include "dcps/subscriber/Subscriber.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/SubEventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/dsvc/HistoryRefusal.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/reader/Reader.h"
#include "rtps/writer/Writer.h"
#include "vexa/DataReaderImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

// This form passes no condition list, so the subscriber's status condition is signalled during the
// call instead of being collected for later.
void Subscriber::notifyUser(api::DPEventForwarder* listener, uint32_t mask,
                            ListenerCalls::Batch& batch) {
    notifyUser(listener, mask, batch, nullptr);
}

// Data-on-readers comes first: when the subscriber's own listener takes it, the readers'
// data-available listeners are not offered the data in this pass. Plain statuses and conditions
// follow in either case. Listener calls are only added to the batch here; running it is left to
// the owner of the batch.
void Subscriber::notifyUser(api::DPEventForwarder* listener, uint32_t mask,
                            ListenerCalls::Batch& batch, std::vector<Condition*>* later) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if ((get_status_changes() & vexa::dds::DATA_ON_READERS_STATUS) != 0) {
        if (listener_ != nullptr && (listenerMask_ & vexa::dds::DATA_ON_READERS_STATUS) != 0) {
            // The bit is cleared when the call is queued, not when it runs, so a second pass
            // before the batch runs does not queue the same news again.
            reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
            api::SubEventForwarder* const l = listener_;
            Subscriber* const self = this;
            batch.add("Subscriber", "", [l, self] { l->on_data_on_readers(self); });
        } else {
            bool called = false;
            for (Reader* r : readers_) {
                if (live(r) && r->callDataAvailableListener(batch)) {
                    called = true;
                }
            }
            // If no reader queued a call, the bit stays set and a later pass tries again.
            if (called) {
                reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
            }
        }
    }
    // With a list, the condition is only collected, and signalling it falls to the caller.
    if (later != nullptr) {
        later->push_back(&getStatusCondition());
    } else {
        getStatusCondition().signal();
    }
    for (Reader* r : readers_) {
        if (live(r) && r->isEnabled()) {
            r->callPlainStatusListeners(listener, mask, batch);
            r->signalConditions(later);
        }
    }
}

// The batch is opened under the participant mutex and run after that lock's scope ends, so this
// function does not hold the mutex while listeners execute.
void Subscriber::periodicStatusCheckAndNotify(api::DPEventForwarder* listener, uint32_t mask) {
    ListenerCalls::Batch batch;
    {
        std::lock_guard<CoreRecursiveMutex> lock(participant_->getMutex());
        participant_->listenerCalls().open(batch);
        periodicStatusCheckAndNotify(listener, mask, batch);
    }
    participant_->listenerCalls().run(batch);
}

void Subscriber::periodicStatusCheckAndNotify(api::DPEventForwarder* listener, uint32_t mask,
                                              ListenerCalls::Batch& batch) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Reader* r : readers_) {
        if (live(r) && r->isEnabled()) {
            // Both checks come before the listener and condition calls, so a status they raise can
            // go out in this same pass.
            r->checkLiveliness();
            r->checkDeadline();
            r->callPlainStatusListeners(listener, mask, batch);
            r->signalConditions();
        }
    }
}

ReturnCode_t Subscriber::notify_datareaders() {
    ListenerCalls& calls = participant_->listenerCalls();
    ListenerCalls::Batch batch;
    {
        // The batch opens under the participant mutex, so the collector keeps the readers.
        std::lock_guard<CoreRecursiveMutex> participantLock(participant_->getMutex());
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        // A disabled subscriber returns before the batch is opened, so there is nothing to run.
        if (!isEnabled()) {
            return vexa::dds::RETCODE_NOT_ENABLED;
        }
        calls.open(batch);
        for (Reader* r : readers_) {
            // Readers whose data-available bit is already reset are passed over. One queued call
            // is enough to clear the subscriber's data-on-readers bit, and OK is returned even
            // when nothing was queued.
            if (live(r) && (r->get_status_changes() & vexa::dds::DATA_AVAILABLE_STATUS) != 0 &&
                r->invokeListenerOnDataAvailable(batch)) {
                reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
            }
        }
    }
    calls.run(batch);
    return vexa::dds::RETCODE_OK;
}

}  // namespace vexa::dcps
