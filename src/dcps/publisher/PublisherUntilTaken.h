#pragma once

// The loop every sample operation of a writer runs in: the operation under the locks, a wait
// for room with no core mutex held between the rounds. A template, so its callers in the
// publisher's rooms include it.

#include <chrono>

#include "dcps/domain/DomainParticipant.h"
#include "dcps/publisher/BothLocks.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

template <class Operation>
ReturnCode_t Publisher::untilTaken(Writer* writer, bool assertsLiveliness, Operation operation,
                                   bool bounded) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max();
    bool first = true;
    // The rounds and the waits between them count as one engine call on the writer and the
    // participant, begun while both mutexes are held: neither the writer, nor its engine
    // writer, nor the engine participant goes before the operation returns.
    struct Counted {
        DomainParticipant* participant;
        Writer* writer;
        bool on = false;
        ~Counted() {
            if (on) {
                writer->engineCalls().end();
                participant->endEngineCall();
            }
        }
    } counted{participant_, writer};
    for (;;) {
        ReturnCode_t rc;
        Writer::Room wanted;
        uint64_t seen = 0;
        {
            BothLocks locks(participant_->getMutex(), mutex_);
            if (assertsLiveliness) {
                participant_->assertLivelinessByDWLocked();
            }
            if (!counted.on && participant_->beginEngineCall()) {
                writer->engineCalls().begin();
                counted.on = true;
            }
            locks.releaseParticipant();
            if (assertsLiveliness) {
                writer->assertLiveliness();
            }
            writer->takeRoomWanted();
            rc = operation();
            wanted = writer->takeRoomWanted();
            if (wanted == Writer::Room::None) {
                return rc;
            }
            vexa::dds::Duration_t const& max = writer->qos().reliability.max_blocking_time;
            if (first) {
                first = false;
                // A full DCPS history asks only when the writer may block.
                if (wanted == Writer::Room::Engine &&
                    (writer->qos().reliability.kind != vexa::dds::RELIABLE_RELIABILITY_QOS ||
                     max.sec < 0 || (max.sec == 0 && max.nanosec == 0))) {
                    return rc;
                }
                if (bounded && max == vexa::dds::DURATION_INFINITE) {
                    return rc;
                }
                if (max != vexa::dds::DURATION_INFINITE) {
                    deadline = Clock::now() + std::chrono::seconds(max.sec) +
                               std::chrono::nanoseconds(max.nanosec);
                }
            }
            if (!counted.on) {
                return vexa::dds::RETCODE_ALREADY_DELETED;  // the engine participant has gone
            }
            if (wanted == Writer::Room::History) {
                // Before the mutex goes: a sample that leaves after it is not missed.
                seen = enterWriterResourcesWait();
            }
        }
        // The sample went back; wait for room with no core mutex held: the engine's parser
        // thread takes them on its way to the acknowledgements that make room in the engine,
        // and only other operations of this publisher make room in a DCPS history.
        ReturnCode_t const waited = waitForRoom(writer, wanted, seen, deadline);
        if (wanted == Writer::Room::History) {
            leaveWriterResourcesWait();
        }
        if (waited != vexa::dds::RETCODE_OK) {
            // A DCPS history that stays full fails as it would without waiting.
            return waited == vexa::dds::RETCODE_TIMEOUT && wanted == Writer::Room::History ? rc
                                                                                           : waited;
        }
    }
}

}  // namespace vexa::dcps
