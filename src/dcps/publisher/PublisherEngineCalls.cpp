// The engine calls of the writers' histories: a change sent, deleted once acknowledged, or
// dropped at once.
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

char const MODULE_SEND[] = "DCPS::Publisher::sendRTPSmsg";
char const MODULE_DELETE_MSG[] = "DCPS::Publisher::deleteRTPSmsg";

// What addNow gives back in place of a handle when the engine did not take the sample. Split by
// the two functions below it reads as high word -1 and low word 0, which no real sequence number
// has.
constexpr int64_t NOT_TAKEN = 0xFFFFFFFF;

// The engine's change handle holds the sequence number's high word in bits 0-31 and its low
// word in bits 32-63.
int32_t seqHigh(int64_t handle) {
    // Sequence number 5 (high 0, low 5) has the handle 0x0000000500000000: this gives 0 and seqLow
    // gives 5. As the high word sits in the low bits, handles compared as plain integers do not
    // follow the order of the sequence numbers.
    return static_cast<int32_t>(static_cast<uint64_t>(handle) & 0xFFFFFFFFu);
}
uint32_t seqLow(int64_t handle) {
    return static_cast<uint32_t>(static_cast<uint64_t>(handle) >> 32);
}

}  // namespace

// Turns the outcome of addNow into a return code, so that none of its exceptions reaches the
// writer: a handle gives RETCODE_OK, NOT_TAKEN gives RETCODE_TIMEOUT and an exception gives
// RETCODE_ERROR. It takes no lock itself; the caller holds the publisher mutex.
ReturnCode_t Publisher::sendRTPSmsg(RTPS::Writer* rtpsWriter, RTPS::SampleInfo& sample,
                                    int64_t& changeHandle) {
    // Set before the first return, so that on every path but success the caller finds NOT_TAKEN
    // and not a handle left over from an earlier send.
    changeHandle = NOT_TAKEN;
    if (rtpsWriter == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;
    }
    auto& log = vexalog::Logger::getLogger();
    try {
        int64_t const handle = rtpsWriter->addNow(&sample);
        if (handle == NOT_TAKEN) {
            log.logMessage(MODULE_SEND, 7, vexares::DCPS_MSG_CHANGE_NOT_TAKEN,
                           static_cast<long long>(handle));
            return vexa::dds::RETCODE_TIMEOUT;
        }
        changeHandle = handle;
        return vexa::dds::RETCODE_OK;
    } catch (std::exception const& e) {
        // The engine's reason (an oversized sample names its size and the limit) is the
        // application's too.
        refusal::note(MODULE_SEND, 3, vexares::DCPS_MSG_ADD_CHANGE_FAILED, e.what());
    } catch (...) {
        log.logMessage(MODULE_SEND, 3, vexares::DCPS_MSG_ADD_CHANGE_FAILED, "?");
    }
    return vexa::dds::RETCODE_ERROR;
}

// RETCODE_TIMEOUT means that the engine still holds the change, so the caller must keep its handle
// and may try again later. The log entries give the handle as the two halves of the sequence
// number.
ReturnCode_t Publisher::deleteRTPSmsg(RTPS::Writer* rtpsWriter, long changeHandle) {
    if (rtpsWriter == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    auto& log = vexalog::Logger::getLogger();
    try {
        if (rtpsWriter->deleteChange(changeHandle)) {
            return vexa::dds::RETCODE_OK;
        }
        log.logMessage(MODULE_DELETE_MSG, 3, vexares::DCPS_MSG_WRITER_CHANGE_KEPT,
                       seqHigh(changeHandle), seqLow(changeHandle));
        return vexa::dds::RETCODE_TIMEOUT;
    } catch (std::exception const& e) {
        log.logMessage(MODULE_DELETE_MSG, 3, vexares::DCPS_MSG_DELETE_CHANGE_FAILED,
                       seqHigh(changeHandle), seqLow(changeHandle), e.what());
    } catch (...) {
        log.logMessage(MODULE_DELETE_MSG, 3, vexares::DCPS_MSG_DELETE_CHANGE_FAILED,
                       seqHigh(changeHandle), seqLow(changeHandle), "?");
    }
    return vexa::dds::RETCODE_ERROR;
}

// Unlike deleteRTPSmsg, this has no "kept" outcome: the result of dropChange is not looked at, so
// once it returns without throwing, the caller can count the change as gone from the engine's
// history.
ReturnCode_t Publisher::dropRTPSmsg(RTPS::Writer* rtpsWriter, long changeHandle) {
    if (rtpsWriter == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    auto& log = vexalog::Logger::getLogger();
    try {
        rtpsWriter->dropChange(changeHandle);  // not held: it has gone already
        return vexa::dds::RETCODE_OK;
    } catch (std::exception const& e) {
        log.logMessage(MODULE_DELETE_MSG, 3, vexares::DCPS_MSG_DELETE_CHANGE_FAILED,
                       seqHigh(changeHandle), seqLow(changeHandle), e.what());
    } catch (...) {
        log.logMessage(MODULE_DELETE_MSG, 3, vexares::DCPS_MSG_DELETE_CHANGE_FAILED,
                       seqHigh(changeHandle), seqLow(changeHandle), "?");
    }
    return vexa::dds::RETCODE_ERROR;
}

}  // namespace vexa::dcps
