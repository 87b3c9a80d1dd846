// What the participant and its endpoints ask of the discovery directory: the local endpoints
// and the remote readers matched with a description, a remote reader's description and its
// locators.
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
// Pairs a remote writer with this participant's own readers. The result holds handles, not plain
// pointers, so a matched reader stays in use, and its removal waits, until the caller drops the
// handle.
void ParticipantImpl::getMatchedReaders(vexa::dds::PublicationBuiltinTopicData const* remoteWriter,
                                        std::vector<ReaderHandle>& out) {
    // Emptied before the early return, so a null description or an absent directory gives no
    // matches instead of leftovers from an earlier call.
    out.clear();
    if (remoteWriter == nullptr || !m_directory) {
        return;
    }
    for (ReaderHandle& r : readerHandles()) {
        vexa::dds::SubscriptionBuiltinTopicData* description = r->takeDCPSConfig();
        if (description == nullptr) {
            // A null description means that no description lock was taken, so this path must skip
            // freeDCPSConfig.
            continue;
        }
        bool const match = m_directory->endpointsMatch(*remoteWriter, *description);
        // Released before the move below, while r still refers to the reader. The lock is needed
        // only as long as the directory reads the description.
        r->freeDCPSConfig();
        if (match) {
            out.push_back(std::move(r));
        }
    }
}

// The mirror of getMatchedReaders, with the same handle and lock rules.
void ParticipantImpl::getMatchedWriters(vexa::dds::SubscriptionBuiltinTopicData const* remoteReader,
                                        std::vector<WriterHandle>& out) {
    out.clear();
    if (remoteReader == nullptr || !m_directory) {
        return;
    }
    for (WriterHandle& w : writerHandles()) {
        vexa::dds::PublicationBuiltinTopicData* description = w->takeDCPSConfig();
        if (description == nullptr) {
            continue;
        }
        // endpointsMatch takes the publication first, so here the local description leads, while
        // in getMatchedReaders it comes second.
        bool const match = m_directory->endpointsMatch(*description, *remoteReader);
        w->freeDCPSConfig();
        if (match) {
            out.push_back(std::move(w));
        }
    }
}

// Without a directory the test stops at the null pointer: the result is false and out is left as
// the caller passed it.
bool ParticipantImpl::getReaderConfig(GUID_t const& reader,
                                      vexa::dds::SubscriptionBuiltinTopicData& out) {
    return m_directory && m_directory->getReaderConfig(reader, out);
}

void ParticipantImpl::getMatchedRemoteReaders(
    vexa::dds::PublicationBuiltinTopicData const& publication, std::vector<ReaderProxyInfo>& out) {
    // With no directory this is the whole effect: a vector that arrives with three entries goes
    // back with none.
    out.clear();
    if (m_directory) {
        m_directory->getMatchedReaders(publication, out);
    }
}

void ParticipantImpl::getReaderLocators(GUID_t const& reader, std::vector<Locator_t>& out) {
    // Old locators must not survive, since a caller could take them for the reader's current
    // destinations.
    out.clear();
    if (m_directory) {
        m_directory->getReaderLocators(reader, out);
    }
}

}  // namespace RTPS
