// The datagram gate: received datagrams pass to the message receiver only while the
// participant is started, each counted in flight so that closing the gate waits for them.
//
// The gate mutex guards the gate's state and the count; it is a leaf, released before the
// receiver is called.
// The whole lock order is in ParticipantImpl.h.

#include "rtps/participant/ParticipantImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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
// A delivery through the gate, counted in flight until it ends however it ends: shutdown
// waits for it.
class ParticipantImpl::GatePass {
public:
    explicit GatePass(ParticipantImpl& participant) : m_participant(participant) {
        std::lock_guard<std::mutex> lock(participant.m_gateMutex);
        m_open = participant.m_gateOpen;
        if (m_open) {
            ++participant.m_deliveriesInFlight;
        }
    }
    ~GatePass() {
        if (!m_open) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_participant.m_gateMutex);
        if (--m_participant.m_deliveriesInFlight == 0 && !m_participant.m_gateOpen) {
            m_participant.m_gateIdle.notify_all();
        }
    }
    GatePass(GatePass const&) = delete;
    GatePass& operator=(GatePass const&) = delete;
    bool open() const { return m_open; }

private:
    ParticipantImpl& m_participant;
    bool m_open = false;
};

void ParticipantImpl::dataRecipient(void* data, unsigned short length) {
    GatePass pass(*this);
    if (pass.open()) {
        m_receiver->receiveMessage(data, length);
    }
}

void ParticipantImpl::datagramsRecipient(TransportBuffer* const* buffers, unsigned count) {
    GatePass pass(*this);
    if (!pass.open()) {
        return;
    }
    // Settled before the pass ends: shutdown waits for the filing too. Also once the datagrams
    // since the last settling hold kReadBatchBytes: a large sample is taken while its bytes are
    // still in the cache, not after the read's other fragments pushed them out.
    ReceiveBatch batch;
    size_t bytes = 0;
    eachDatagram("ParticipantImpl::datagramsRecipient", buffers, count,
                 [this, &bytes](TransportBuffer& b) {
                     m_receiver->receiveMessage(b.data, b.length);
                     bytes += b.length;
                     if (bytes >= kReadBatchBytes) {
                         ReceiveBatch::settle();
                         bytes = 0;
                     }
                 });
}

void ParticipantImpl::closeGate() {
    std::unique_lock<std::mutex> lock(m_gateMutex);
    m_gateOpen = false;
    m_started = false;
    m_gateIdle.wait(lock, [this] { return m_deliveriesInFlight == 0; });
}

}  // namespace RTPS
