// The remote readers of the writers (matched, changed, lost, as discovery reports them) and a
// writer's asserted liveliness.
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

// A null writer, or one of another publisher, gives 0 here, where the other calls in this room use
// requireOwn. The same 0 is returned once the publisher or the writer is marked; otherwise the
// result is the writer's own.
int Publisher::discoverDR(Writer* writer, RemoteDR const* record, uint32_t const* guidPrefix,
                          uint32_t entityId, vexa::dds::SubscriptionBuiltinTopicData const& data) {
    if (writer == nullptr || writer->getPublisher() != this) {
        return 0;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (isMarked() || writer->isMarked()) {
        return 0;
    }
    return writer->discoverDR(record, guidPrefix, entityId, data);
}

// A change reported for a publisher or writer already marked is dropped without a word.
void Publisher::changeDRQoS(Writer* writer, uint32_t const* guidPrefix, uint32_t entityId,
                            vexa::dds::DeadlineQosPolicy const& deadline,
                            vexa::dds::LatencyBudgetQosPolicy const& latency) {
    requireOwn(writer, "DCPS::Publisher::changeDRQoS");
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (!isMarked() && !writer->isMarked()) {
        writer->changeDRQoS(guidPrefix, entityId, deadline, latency);
    }
}

// Has no test for marked entities, unlike the two calls above: the loss of a reader is passed on
// to a marked writer too.
void Publisher::looseDR(Writer* writer, uint32_t const* guidPrefix, uint32_t entityId) {
    requireOwn(writer, "DCPS::Publisher::looseDR");
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    writer->looseDR(guidPrefix, entityId);
}

// Asserts in up to three steps: the participant, then the writer, then the engine writer, which is
// called with the mutexes released. Both mutexes are needed at first, since the participant's
// assertion and the writer's are made under the same hold.
ReturnCode_t Publisher::assertLiveliness(Writer* writer) {
    requireOwn(writer, "DCPS::Publisher::assertLiveliness");
    BothLocks locks(participant_->getMutex(), mutex_);
    if (isMarked() || writer->isMarked()) {
        return vexa::dds::RETCODE_ALREADY_DELETED;
    }
    if (!writer->isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    participant_->assertLivelinessByDWLocked();
    // With automatic liveliness the participant's assertion above is enough, so neither the
    // writer's own assertion nor the engine call is made.
    if (writer->qos().liveliness.kind == vexa::dds::AUTOMATIC_LIVELINESS_QOS) {
        return vexa::dds::RETCODE_OK;
    }
    writer->assertLiveliness();
    RTPS::Writer* rtps = writer->getRTPS();
    // Still a success: the participant and the writer have recorded the assertion by now, and only
    // the engine's part is left out.
    if (rtps == nullptr || !participant_->beginEngineCall()) {
        return vexa::dds::RETCODE_OK;
    }
    // Counted before the unlock, so that rtps stays valid during the call made without the
    // mutexes.
    writer->engineCalls().begin();
    locks.unlock();
    try {
        rtps->assertLiveliness();
    } catch (...) {
        // The next assertion tells the readers again.
    }
    writer->engineCalls().end();
    participant_->endEngineCall();
    return vexa::dds::RETCODE_OK;
}

}  // namespace vexa::dcps
