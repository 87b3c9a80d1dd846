// The participant's side of discovery (DiscoveryHost): what the discovery directory asks of the
// participant's endpoints, composer, receiver and DSVC link.

#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/io/MessageReceiver.h"
#include "rtps/participant/DsvcLink.h"
#include "rtps/participant/ParticipantImpl.h"

namespace RTPS {

namespace {

// An id counts as built-in when both top bits of its kind byte are set. For example 0xC2 & 0xC0
// gives 0xC0 and passes, while a user kind such as 0x02 gives 0 and does not; comparing with 0xC0
// rather than with non-zero also keeps out kinds that have just one of the two bits.
bool isBuiltinKind(EntityId_t const& id) {
    return (id.entityKind & 0xC0) == 0xC0;
}

}  // namespace

RTPSOutSocket* ParticipantImpl::getSocket(Locator_t& locator) {
    return m_composer ? m_composer->getSocket(locator) : nullptr;
}

void ParticipantImpl::releaseSocket(RTPSOutSocket* socket) {
    MessageComposer::release(socket);
}

void ParticipantImpl::manualResend() {
    if (WriterHandle spdp = builtinWriter(BuiltinTopic::PARTICIPANT)) {
        spdp->manualResend();
    }
}

bool ParticipantImpl::matchRemoteWriter(EntityId_t const& localReader,
                                        WriterProxyInfo const& remote) {
    // False covers two cases: no local reader has this id, or the reader did not take the match.
    // The handle keeps the reader in use during the call.
    ReaderHandle reader = getReader(localReader);
    return reader && reader->matchedWriterAdd(remote);
}

bool ParticipantImpl::matchRemoteReader(EntityId_t const& localWriter,
                                        ReaderProxyInfo const& remote) {
    WriterHandle writer = getWriter(localWriter);
    return writer && writer->matchedReaderAdd(remote);
}

void ParticipantImpl::checkMatchedWriter(DiscoveredWriterData const& remote) {
    // The walk goes over a snapshot of held handles, so the reader-list mutex is already free when
    // each reader is called.
    for (ReaderHandle& r : readerHandles()) {
        if (!isBuiltinKind(r->getGuid().entityId)) {
            r->checkMatchedWriter(&remote);
        }
    }
}

void ParticipantImpl::checkMatchedReader(DiscoveredReaderData const& remote) {
    for (WriterHandle& w : writerHandles()) {
        if (!isBuiltinKind(w->getGuid().entityId)) {
            w->checkMatchedReader(&remote);
        }
    }
}

bool ParticipantImpl::addReceiver(Locator_t const& group) {
    Locator_t locator = group;
    return m_receiver && m_receiver->addReceiver(locator) != nullptr;
}

void ParticipantImpl::reannounceReader(LocalReader* reader) {
    if (reader == nullptr) {
        return;
    }
    // The reader's own timestamp is passed back in, so modifyReader announces and matches the
    // reader again without moving its time.
    RTPS_AdditionalTopicData extra{};
    extra.timestamp = reader->getTimestamp();
    modifyReader(reader, extra, false);
}

void ParticipantImpl::discoveredForDSVC(GUID_t const& reader,
                                        vexa::dds::SubscriptionBuiltinTopicData const& data) {
    if (DsvcLink* link = m_dsvc.get()) {
        link->discoveredForDSVC(reader, data);
    }
}

}  // namespace RTPS
