// The publisher's waits, each with no core mutex held: a full writer's wait for room, the
// writer-resources gate it waits on, and the waits for acknowledgements.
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
#include "dcps/publisher/BothLocks.h"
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

using vexa::dds::ReturnCode_t;

namespace {

char const MODULE_ACK[] = "DCPS::Publisher::waitForAcknowledgements";

// The longest single wait before the loops below look again at whether the writer is going or the
// time is up; it bounds how late a deletion is noticed.
constexpr auto DELIVERY_SLICE = std::chrono::milliseconds(100);

}  // namespace

// Waits either for room in the engine (wanted is Engine, seen is not used) or for a signal at the
// gate (seen is the generation from enterWriterResourcesWait). The caller must have counted an
// engine call on the writer, since rtps is used after the mutexes are released.
ReturnCode_t Publisher::waitForRoom(Writer* writer, Writer::Room wanted, uint64_t seen,
                                    std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    RTPS::Writer* rtps = nullptr;
    {
        BothLocks locks(participant_->getMutex(), mutex_);
        rtps = writer->getRTPS();
        if (rtps == nullptr) {
            return vexa::dds::RETCODE_ALREADY_DELETED;
        }
    }
    ReturnCode_t rc = vexa::dds::RETCODE_OK;
    for (;;) {
        // With the deadline 250 ms away the slices end after 100, 200 and 250 ms. An unlimited
        // wait has time_point::max() as its deadline, so min always picks the slice.
        Clock::time_point const sliceEnd = std::min(deadline, Clock::now() + DELIVERY_SLICE);
        bool room = false;
        try {
            room = wanted == Writer::Room::Engine ? rtps->waitForRoom(sliceEnd)
                                                  : waitForWriterResources(seen, sliceEnd);
        } catch (...) {
            rc = vexa::dds::RETCODE_ERROR;
            break;
        }
        // Room is tested before detaching and the deadline, so room found in the very last slice
        // still counts as success.
        if (room) {
            break;
        }
        if (writer->isDetaching()) {
            rc = vexa::dds::RETCODE_ALREADY_DELETED;
            break;
        }
        if (Clock::now() >= deadline) {
            rc = vexa::dds::RETCODE_TIMEOUT;
            break;
        }
    }
    return rc;
}

// Waits for the next signal after entry. With ms at 0 there is no limit and the result is true;
// otherwise false means that the time ran out without a signal. The generation, not the wake-up
// itself, decides, so a spurious wake-up goes back to waiting.
bool Publisher::waitForWriterResources(unsigned long ms) {
    std::unique_lock<CoreMutex> lock(gateMutex_);
    ++gateWaiters_;
    uint64_t const seen = gateGeneration_;
    auto const signalled = [this, seen] { return gateGeneration_ != seen; };
    bool woken = true;
    if (ms == 0) {
        gateCondition_.wait(lock, signalled);
    } else {
        // One deadline, kept across wake-ups.
        woken = gateCondition_.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), signalled);
    }
    --gateWaiters_;
    return woken;
}

// Counts the waiter and takes the generation in one step. The caller does this before it lets go
// of the publisher mutex, and owes one leaveWriterResourcesWait for it.
uint64_t Publisher::enterWriterResourcesWait() {
    std::lock_guard<CoreMutex> lock(gateMutex_);
    ++gateWaiters_;
    return gateGeneration_;
}

// If seen is 7 and a signal has made the generation 8 before this call, the wait returns true at
// once: a signal between entering and waiting is not lost. The waiter count is left alone, as
// enterWriterResourcesWait has already raised it.
bool Publisher::waitForWriterResources(uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock<CoreMutex> lock(gateMutex_);
    return gateCondition_.wait_until(lock, until, [this, seen] { return gateGeneration_ != seen; });
}

void Publisher::leaveWriterResourcesWait() {
    std::lock_guard<CoreMutex> lock(gateMutex_);
    --gateWaiters_;
}

void Publisher::signalForWriterResources() {
    // Waiters enter under the publisher mutex, which every signaller holds: none is missed.
    if (gateWaiters_.load() == 0) {
        return;
    }
    std::lock_guard<CoreMutex> lock(gateMutex_);
    // Raised under gateMutex_, so it cannot slip in between a waiter's test of the generation and
    // its going to sleep. All waiters are woken, as each has to try its own operation again.
    ++gateGeneration_;
    gateCondition_.notify_all();
}

// Asks the engine in slices until delivery is confirmed, stopping says so, or the time is up. It
// must be called with no core mutex held and with the engine calls already counted, because the
// participant and writers are used throughout.
template <class Stopping>
ReturnCode_t Publisher::checkDelivery(RTPS::Participant* rtps, std::vector<RTPS::Writer*>& writers,
                                      vexa::dds::Duration_t const& maxWait, Stopping stopping) {
    using Clock = std::chrono::steady_clock;
    bool const infinite = maxWait == vexa::dds::DURATION_INFINITE;
    Clock::time_point deadline = Clock::now();
    // A negative maxWait leaves the deadline at the present moment, so the engine is asked once
    // with a zero wait before the timeout.
    if (!infinite && maxWait.sec >= 0) {
        deadline += std::chrono::seconds(maxWait.sec) + std::chrono::nanoseconds(maxWait.nanosec);
    }
    auto& log = vexalog::Logger::getLogger();
    for (;;) {
        Clock::duration slice = DELIVERY_SLICE;
        if (!infinite) {
            // The last slice is cut to what is left, so 250 ms is waited as about 100, 100 and 50
            // ms. The lower bound of zero matters when the deadline passes between two rounds: a
            // negative duration would be split into wrong seconds and nanoseconds.
            slice = std::max(Clock::duration::zero(), std::min(slice, deadline - Clock::now()));
        }
        auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
        vexa::dds::Duration_t const d{static_cast<int32_t>(ns / 1000000000),
                                      static_cast<uint32_t>(ns % 1000000000)};
        try {
            if (rtps->checkDelivery(writers, d) != 0) {
                return vexa::dds::RETCODE_OK;
            }
        } catch (RTPS::BAD_PARAMETERS const& e) {
            log.logMessage(MODULE_ACK, 3, vexares::DCPS_MSG_ACK_WAIT_FAILED, e.what());
            return vexa::dds::RETCODE_BAD_PARAMETER;
        } catch (std::exception const& e) {
            log.logMessage(MODULE_ACK, 2, vexares::DCPS_MSG_ACK_WAIT_FAILED, e.what());
            return vexa::dds::RETCODE_ERROR;
        } catch (...) {
            log.logMessage(MODULE_ACK, 2, vexares::DCPS_MSG_ACK_WAIT_FAILED, "?");
            return vexa::dds::RETCODE_ERROR;
        }
        if (stopping()) {
            return vexa::dds::RETCODE_ALREADY_DELETED;
        }
        if (!infinite && Clock::now() >= deadline) {
            return vexa::dds::RETCODE_TIMEOUT;
        }
    }
}

ReturnCode_t Publisher::waitForWriterAcknowledgements(vexa::dds::Duration_t const& maxWait,
                                                      Writer* writer) {
    requireOwn(writer, MODULE_ACK);
    BothLocks locks(participant_->getMutex(), mutex_);
    if (!isEnabled() || !writer->isEnabled() || writer->getRTPS() == nullptr) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    // Without reliable delivery there are no acknowledgements to wait for, so this is an immediate
    // success.
    if (writer->qos().reliability.kind != vexa::dds::RELIABLE_RELIABILITY_QOS) {
        return vexa::dds::RETCODE_OK;
    }
    if (!participant_->beginEngineCall()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    writer->engineCalls().begin();
    // Both engine pointers are fetched before the unlock; the calls counted above keep them valid
    // until the end calls.
    std::vector<RTPS::Writer*> list{writer->getRTPS()};
    RTPS::Participant* rtps = participant_->getRTPS();
    locks.unlock();
    ReturnCode_t const rc =
        checkDelivery(rtps, list, maxWait, [writer] { return writer->isDetaching(); });
    writer->engineCalls().end();
    participant_->endEngineCall();
    return rc;
}

ReturnCode_t Publisher::waitForAcknowledgements(vexa::dds::Duration_t const& maxWait) {
    BothLocks locks(participant_->getMutex(), mutex_);
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    // Two lists filled in step: waiting holds the writers whose calls are counted and watched,
    // list their engine writers for checkDelivery.
    std::vector<Writer*> waiting;
    std::vector<RTPS::Writer*> list;
    for (Writer* w : writers_) {
        if (w != nullptr && w->isEnabled() && w->getRTPS() != nullptr &&
            w->qos().reliability.kind == vexa::dds::RELIABLE_RELIABILITY_QOS) {
            waiting.push_back(w);
            list.push_back(w->getRTPS());
        }
    }
    // The empty list is tested first, so no engine call is counted when there is nothing to wait
    // for.
    if (list.empty() || !participant_->beginEngineCall()) {
        return vexa::dds::RETCODE_OK;
    }
    for (Writer* w : waiting) {
        w->engineCalls().begin();
    }
    RTPS::Participant* rtps = participant_->getRTPS();
    locks.unlock();
    // One writer being detached ends the wait for all of them with RETCODE_ALREADY_DELETED, as the
    // engine is asked about the whole list at once.
    ReturnCode_t const rc = checkDelivery(rtps, list, maxWait, [this, &waiting] {
        return isMarked() || std::any_of(waiting.begin(), waiting.end(),
                                         [](Writer* w) { return w->isDetaching(); });
    });
    for (Writer* w : waiting) {
        w->engineCalls().end();
    }
    participant_->endEngineCall();
    return rc;
}

}  // namespace vexa::dcps
