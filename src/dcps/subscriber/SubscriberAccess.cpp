// The subscriber's locked front-ends of its readers: loans, the wait for historical data,
// keys, read conditions, listeners and status getters.
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>

#include "common/os/OsTime.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/service/Refusal.h"
#include "dcps/subscriber/HistoricalDataTimeout.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/topic/Topic.h"
#include "rtps/reader/Reader.h"
#include "vexa/SampleSeq.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {

// One engine wait lasts at most this long, so a reader that goes is noticed soon.
constexpr uint64_t SLICE_MKS = 100000;

}  // namespace

// The reader appends what it lends to `seq`, and the result is judged only by whether `seq` grew.
// The refusals come in a fixed order: the argument, whose reader it is, enabled, engine reader
// still there. A refused call leaves `seq` and the status flags as they were.
ReturnCode_t Subscriber::loanSamples(api::SampleSeq& seq, Reader* reader, bool read,
                                     int32_t maxSamples, uint32_t sampleMask, uint32_t viewMask,
                                     uint32_t instanceMask) {
    if (maxSamples == 0) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Comes before the first call on `reader`, so a pointer that is not one of ours is turned away
    // before it is used.
    if (!isOurs(reader)) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    // With ordered group access one call lends a single sample, since the next one in group order
    // may belong to another reader: a request for 50 becomes 1. The test for 0 comes earlier, so a
    // request for 0 is still refused rather than raised to 1.
    if (qos_.presentation.ordered_access &&
        qos_.presentation.access_scope == vexa::dds::GROUP_PRESENTATION_QOS) {
        maxSamples = 1;
    }
    if (!reader->isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    if (reader->getRTPS() == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;  // closed with its participant or subscriber
    }
    // Reset once the call is accepted, even if the reader then finds nothing to lend.
    reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
    // The size is compared rather than tested for empty because `seq` may come in filled: 3
    // entries before and 3 after give NO_DATA, 3 before and 5 after give OK.
    size_t const before = seq.size();
    reader->loanSamples(seq, read, maxSamples, sampleMask, viewMask, instanceMask);
    return seq.size() == before ? vexa::dds::RETCODE_NO_DATA : vexa::dds::RETCODE_OK;
}

// Same checks in the same order as loanSamples, but the reader's own code is handed back, so it
// alone decides between no data and a handle it does not accept.
ReturnCode_t Subscriber::loanInstanceSamples(api::SampleSeq& seq, Reader* reader, bool read,
                                             vexa::dds::InstanceHandle_t handle, bool next,
                                             int32_t maxSamples, uint32_t sampleMask,
                                             uint32_t viewMask, uint32_t instanceMask) {
    if (maxSamples == 0) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isOurs(reader)) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    if (qos_.presentation.ordered_access &&
        qos_.presentation.access_scope == vexa::dds::GROUP_PRESENTATION_QOS) {
        maxSamples = 1;
    }
    if (!reader->isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    if (reader->getRTPS() == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;
    }
    reset_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
    // `next` makes `handle` a starting point, the samples coming from an instance after it;
    // otherwise they come from the instance of `handle` itself.
    return next ? reader->loanNextInstanceSamples(seq, read, handle, maxSamples, sampleMask,
                                                  viewMask, instanceMask)
                : reader->loanInstanceSamples(seq, read, handle, maxSamples, sampleMask, viewMask,
                                              instanceMask);
}

ReturnCode_t Subscriber::returnLoan(api::SampleSeq& seq, Reader* reader) {
    // Nothing was lent, so this is OK without the mutex and without looking at `reader`, even one
    // that is not ours.
    if (seq.empty()) {
        return vexa::dds::RETCODE_OK;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isOurs(reader)) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    return reader->returnLoan(seq);
}

// Works in two steps: under the mutex it copies what it needs and enters the gate, then it waits
// with the mutex let go. Holding the mutex while waiting would block the intake pass that has to
// file the very changes waited for.
ReturnCode_t Subscriber::waitForHistoricalData(vexa::dds::Duration_t limit, Reader* reader) {
    std::shared_ptr<ReaderGate> gate;
    RTPS::Reader* engine = nullptr;
    std::string topic;  // for the reason of a wait that fails: the reader may be gone by then
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        if (!isOurs(reader)) {
            return vexa::dds::RETCODE_BAD_PARAMETER;
        }
        if (!reader->isEnabled() || reader->getRTPS() == nullptr) {
            return vexa::dds::RETCODE_NOT_ENABLED;
        }
        if (reader->getQoS().durability.kind == vexa::dds::VOLATILE_DURABILITY_QOS) {
            return vexa::dds::RETCODE_OK;
        }
        topic = reader->getTopic()->getName();
        gate = reader->gate();
        // A successful enter must be paired with the leave after the loop, so the loop is left by
        // break and not by return. On null nothing was entered and nothing is left.
        engine = gate->enter();
        if (engine == nullptr) {
            return vexa::dds::RETCODE_NOT_ENABLED;
        }
    }
    // From here on only the gate and the engine reader are touched: the reader may be deleted
    // meanwhile, and its engine reader is closed only after this call leaves the gate.
    bool const infinite = limit == vexa::dds::DURATION_INFINITE;
    // Microseconds, with the rest of the nanoseconds dropped: 2 s and 500000000 ns give 2500000.
    // The cast comes before the multiplication because 32 bits would overflow for long limits.
    // Negative seconds count as no time at all.
    uint64_t const total =
        limit.sec < 0 ? 0 : static_cast<uint64_t>(limit.sec) * 1000000u + limit.nanosec / 1000u;
    uint64_t const deadline = vexa::OsGetMonotonicMks() + total;
    ReturnCode_t result = vexa::dds::RETCODE_TIMEOUT;
    for (;;) {
        if (gate->released()) {
            result = vexa::dds::RETCODE_ALREADY_DELETED;
            break;
        }
        uint64_t const now = vexa::OsGetMonotonicMks();
        // A limit of 250 ms is waited for in slices of about 100000, 100000 and 50000. The
        // comparison with `now` keeps the unsigned subtraction from wrapping once the deadline has
        // passed.
        uint64_t const slice =
            infinite ? SLICE_MKS : std::min(SLICE_MKS, deadline > now ? deadline - now : 0);
        vexa::dds::Duration_t d;
        d.sec = static_cast<int32_t>(slice / 1000000u);
        d.nanosec = static_cast<uint32_t>(slice % 1000000u) * 1000u;
        // The filing is waited for only after the engine reports its history complete, with a
        // slice counted from that moment and never below 1 microsecond. If either wait gives
        // false, the loop takes another turn.
        try {
            // What the engine has is readable once the intake has filed it.
            if (engine->waitForHistoricalData(d) &&
                waitFiled(reader, std::chrono::steady_clock::now() +
                                      std::chrono::microseconds(std::max<uint64_t>(slice, 1)))) {
                result = vexa::dds::RETCODE_OK;
                break;
            }
        } catch (std::exception const&) {
            // Caught here so that an engine failure still reaches the leave below.
            result = vexa::dds::RETCODE_ERROR;
            break;
        }
        // Tested after the waits, so a limit of 0 still gets one try. `result` is then still
        // TIMEOUT.
        if (!infinite && vexa::OsGetMonotonicMks() >= deadline) {
            break;
        }
    }
    // The engine reader may be closed from here on and must not be used again.
    gate->leave();
    if (result == vexa::dds::RETCODE_TIMEOUT) {
        refusal::noteText(historicalDataTimeout(topic, participant_->getDomainId(), limit).c_str());
    }
    return result;
}

ReturnCode_t Subscriber::getKeyValue(void* keyHolder, vexa::dds::InstanceHandle_t handle,
                                     Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getKeyValue(keyHolder, handle)
                          : vexa::dds::RETCODE_BAD_PARAMETER;
}

// Has no return code to give, so a reader that is not ours yields HANDLE_NIL.
vexa::dds::InstanceHandle_t Subscriber::lookupInstance(void const* data, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->lookupInstance(data) : vexa::dds::HANDLE_NIL;
}

ReturnCode_t Subscriber::setReaderListener(api::DREventForwarder* listener, uint32_t mask,
                                           Reader* reader) {
    api::DREventForwarder* old;
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        if (!isOurs(reader)) {
            return vexa::dds::RETCODE_BAD_PARAMETER;
        }
        // Read and replaced under one lock, so two concurrent callers each get the listener they
        // really replaced.
        old = reader->getListener();
        reader->setListener(listener, mask);
    }
    // Made after the mutex is let go: it may wait for a call of the old listener to end, and that
    // call may itself need this mutex.
    participant_->listenerCalls().replaced(old, listener);
    return vexa::dds::RETCODE_OK;
}

ReadCondition* Subscriber::createReadCondition(uint32_t sampleMask, uint32_t viewMask,
                                               uint32_t instanceMask, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->createReadCondition(sampleMask, viewMask, instanceMask)
                          : nullptr;
}

// A reader that is not ours gives PRECONDITION_NOT_MET here and in deleteAllReadConditions, not
// the BAD_PARAMETER of the status getters.
ReturnCode_t Subscriber::deleteReadCondition(ReadCondition* condition, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->deleteReadCondition(condition)
                          : vexa::dds::RETCODE_PRECONDITION_NOT_MET;
}

ReturnCode_t Subscriber::deleteAllReadConditions(Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->deleteAllReadConditions()
                          : vexa::dds::RETCODE_PRECONDITION_NOT_MET;
}

// Engine threads assert liveliness without the participant mutex, so this mutex is what keeps the
// status from being copied half updated. `out` is not written when the reader is not ours.
ReturnCode_t Subscriber::getLivelinessChangedStatus(vexa::dds::LivelinessChangedStatus& out,
                                                    Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getLivelinessChangedStatus(out)
                          : vexa::dds::RETCODE_BAD_PARAMETER;
}

ReturnCode_t Subscriber::getRequestedDeadlineMissedStatus(vexa::dds::DeadlineMissedStatus& out,
                                                          Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getRequestedDeadlineMissedStatus(out)
                          : vexa::dds::RETCODE_BAD_PARAMETER;
}

ReturnCode_t Subscriber::getRequestedIncompatibleQosStatus(vexa::dds::IncompatibleQosStatus& out,
                                                           Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getRequestedIncompatibleQosStatus(out)
                          : vexa::dds::RETCODE_BAD_PARAMETER;
}

// Losses announced through samplesLost are added by the next filing pass, so one reported a moment
// ago may not show yet.
ReturnCode_t Subscriber::getSampleLostStatus(vexa::dds::SampleLostStatus& out, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getSampleLostStatus(out) : vexa::dds::RETCODE_BAD_PARAMETER;
}

ReturnCode_t Subscriber::getSampleRejectedStatus(vexa::dds::SampleRejectedStatus& out,
                                                 Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getSampleRejectedStatus(out) : vexa::dds::RETCODE_BAD_PARAMETER;
}

ReturnCode_t Subscriber::getSubscriptionMatchedStatus(vexa::dds::SubscriptionMatchedStatus& out,
                                                      Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return isOurs(reader) ? reader->getSubscriptionMatchedStatus(out)
                          : vexa::dds::RETCODE_BAD_PARAMETER;
}

}  // namespace vexa::dcps
