/*
 * Turns the core's description of a local writer into the record remote participants receive, and
 * puts it in place of that writer's previous announcement. The GUID and locators come from the
 * live writer or, for a removal after it has closed, from the announcement still in the history.
 * That lookup takes and releases the announcement mutex before the replacement locks it again,
 * since the mutex is not recursive.
 */
#include "rtps/discovery/SEDPBuiltinPublicationWriter.h"

#include <cstring>
#include <vector>

#include "rtps/discovery/DiscoveredWriterData.h"
#include "rtps/participant/ParticipantImpl.h"

namespace RTPS {

int64_t SEDPBuiltinPublicationWriter::addChange(SampleInfo* sample) {
    if (sample == nullptr || sample->data == nullptr ||
        sample->length != sizeof(vexa::dds::PublicationBuiltinTopicData)) {
        throw BAD_PARAMETERS("Неверные данные сэмпла");
    }
    auto const& publication =
        *static_cast<vexa::dds::PublicationBuiltinTopicData const*>(sample->data);
    auto record = std::make_unique<DiscoveredWriterData>();
    record->publicationData = publication;
    // Either flag alone is enough to make it a removal.
    bool const removal = (sample->statusFlags & (SAMPLE_DISPOSED | SAMPLE_UNREGISTERED)) != 0;
    WriterProxyInfo& proxy = record->writerProxy;
    {
        // Only the first key word selects the writer: a key starting with 7 asks for writer 7.
        WriterHandle local = m_owner->getWriter(static_cast<int>(publication.key.value[0]));
        if (local) {
            proxy.remoteWriterGuid = local->getGuid();
            // Without a valid unicast locator the list stays empty, and
            // SEDPBuiltinPublicationReader drops such a record.
            if (local->getUnicastLocator().kind != LOCATOR_KIND_INVALID) {
                proxy.unicastLocatorList.push_back(local->getUnicastLocator());
            }
            local->getMulticastLocatorList(proxy.multicastLocatorList);
        } else if (!removal || !announced(publication.key, proxy)) {
            // A writer's removal comes once the writer has closed (it sends its stream's tail
            // first): the announcement it replaces names it.
            throw BAD_PARAMETERS("Не найден соответствующий Writer");
        }
    }
    // Copied before the record is moved away, because the predicate below still needs it.
    GUID_t const guid = record->writerProxy.remoteWriterGuid;
    return replaceAnnouncement<DiscoveredWriterData>(
        *sample, std::move(record),
        [&guid](DiscoveredWriterData const& r) { return r.writerProxy.remoteWriterGuid == guid; });
}

bool SEDPBuiltinPublicationWriter::announced(vexa::dds::BuiltinTopicKey_t const& key,
                                             WriterProxyInfo& proxy) {
    std::lock_guard<std::mutex> lock(m_announceMutex);
    std::vector<CacheChange*> changes;
    m_history.upload(changes);
    for (CacheChange const* c : changes) {
        auto const* r = static_cast<DiscoveredWriterData const*>(c->sampleInfo.data);
        // Withdrawn changes may still be in the history, so they are skipped; the whole key must
        // match here.
        if (!c->removalRequested && r != nullptr &&
            std::memcmp(&r->publicationData.key, &key, sizeof key) == 0) {
            proxy = r->writerProxy;
            return true;
        }
    }
    return false;
}

}  // namespace RTPS
