// Discovery results given by hand (a participant or endpoint detected or lost), handed to the
// directory as its built-in readers hand it theirs, and the local matches a loss ends.
//
// Called with none of the participant's mutexes held; the directory has its own.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/os/OsTime.h"
#include "common/res/ResourceManager.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/discovery/DiscoveryRecordOps.h"
#include "rtps/discovery/ParticipantMessageKind.h"
#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/io/RTPSDataTransport.h"
#include "rtps/io/RTPSRouter.h"
#include "rtps/io/UserInputBufferPool.h"
#include "rtps/participant/ComponentFactory.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/DiscoveryDirectory.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/PortMapping.h"
#include "rtps/participant/ReceiveBatch.h"
#include "rtps/sched/RTPSTaskScheduler.h"
#include "rtps/wire/AckNAckData.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"
#include "rtps/wire/NAckFragData.h"

namespace RTPS {

namespace {
vexa::dds::Time_t wallClockNow() {
    auto const since = std::chrono::system_clock::now().time_since_epoch();
    auto const sec = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - sec);
    return vexa::dds::Time_t{static_cast<int32_t>(sec.count()), static_cast<uint32_t>(ns.count())};
}

}  // namespace

// Discovery results given by hand go to the directory as a built-in reader hands it a received
// change (and so into that reader's history), past the reliable protocol: their made-up
// sequence numbers must not mark the remote writer's own numbers as received.
namespace {

template <class Record>
void injectRecord(DiscoveryDirectory* directory, BuiltinTopic topic, Record* record,
                  GUID_t const& writer, SequenceNumber_t const& sn,
                  vexa::dds::Time_t const& timestamp, bool leaseExempt) {
    SampleInfo info{};
    info.statusFlags = SAMPLE_ALIVE;
    info.sourceTimestamp = timestamp;
    info.data = record;
    info.length = sizeof(Record);
    std::unique_ptr<CacheChange> change(new CacheChange(writer, &info));
    change->setSequenceNumber(sn);
    change->payloadKind = OWNER_RECEIVED;
    change->ownsRecord = true;
    change->completeness = 3;
    change->leaseExempt = leaseExempt;
    if (directory != nullptr && directory->addBuiltinChange(topic, change.get()) == change.get()) {
        change.release();
    }
}

}  // namespace

int ParticipantImpl::participantDetected(SPDPdiscoveredParticipantData const* data,
                                         bool neverExpires) {
    if (data == nullptr) {
        return 0;
    }
    GUID_t writer{};
    std::memcpy(writer.guidPrefix, data->guidPrefix, GUID_PREFIX_SIZE);
    writer.entityId = _ENTITYID_SPDP_BUILTIN_PARTICIPANT_WRITER;
    injectRecord(m_directory.get(), BuiltinTopic::PARTICIPANT,
                 new SPDPdiscoveredParticipantData(*data), writer, SequenceNumber_t{0, 1},
                 vexa::dds::TIME_INVALID, neverExpires);
    return 1;
}

int ParticipantImpl::subscriptionDetected(DiscoveredReaderData const* data) {
    if (data == nullptr) {
        return 0;
    }
    GUID_t writer = data->readerProxy.remoteReaderGuid;
    writer.entityId = _ENTITYID_SEDP_BUILTIN_SUBSCRIPTIONS_WRITER;
    injectRecord(m_directory.get(), BuiltinTopic::SUBSCRIPTION, new DiscoveredReaderData(*data),
                 writer, SequenceNumber_t{0, ++m_discoverySequence}, wallClockNow(), false);
    return 1;
}

int ParticipantImpl::publicationDetected(DiscoveredWriterData const* data) {
    if (data == nullptr) {
        return 0;
    }
    GUID_t writer = data->writerProxy.remoteWriterGuid;
    writer.entityId = _ENTITYID_SEDP_BUILTIN_PUBLICATIONS_WRITER;
    injectRecord(m_directory.get(), BuiltinTopic::PUBLICATION, new DiscoveredWriterData(*data),
                 writer, SequenceNumber_t{0, ++m_discoverySequence}, wallClockNow(), false);
    return 1;
}

int ParticipantImpl::participantLost(unsigned char const* guidPrefix) {
    if (guidPrefix == nullptr) {
        return 0;
    }
    if (m_directory) {
        m_directory->removeParticipant(guidPrefix);
    }
    return 1;
}

int ParticipantImpl::endpointLost(GUID_t const& guid) {
    removeMatchedEndpoints(guid);
    return 1;
}

}  // namespace RTPS
