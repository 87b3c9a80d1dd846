// The publisher's life (made, torn down, its writers' table) and the identifiers it hands out:
// writer ids and the instance handles of their keys.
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

using vexa::dds::InstanceHandle_t;

namespace {
// The highest index a writer id may carry: getNewWriterID still hands out 2042 and refuses at
// 2043.
constexpr uint32_t LAST_WRITER_INDEX = 2042;
constexpr uint32_t OBJECT_PREFIX_MASK = 0xFFF00000u;
constexpr size_t WRITER_TABLE_GROWTH = 10;
constexpr size_t OBJECT_TABLE_GROWTH = 100;

// Grows a full table by a fixed step instead of leaving the growth to push_back. Growth may move
// the elements, so no pointer or reference into the table may be kept across a call.
template <class Growing>
void appendGrowing(std::vector<Growing>& table, Growing const& entry, size_t growth) {
    if (table.size() == table.capacity()) {
        table.reserve(table.capacity() + growth);
    }
    table.push_back(entry);
}

}  // namespace

// Both counters carry the publisher's id above a running index that starts at 1. With id 3, the
// first instance handle is (3 << 20) | 0x40000001 = 0x40300001.
Publisher::Publisher(DomainParticipant* participant, int32_t id, vexa::dds::PublisherQos const* qos)
    : Entity(id, participant),
      defaultDWQos_(vexa::dds::predefDataWriterQos()),
      participant_(participant),
      nextWriterId_((static_cast<uint32_t>(id) << 16) | entity_id::WRITER | 1u),
      nextObjectId_((static_cast<uint32_t>(id) << 20) | 0x40000001u),
      mutex_(LockLevel::Entity, "Publisher"),
      gateMutex_(LockLevel::Leaf, "Publisher writer resources") {
    if (qos != nullptr) {
        qos_ = *qos;
    } else {
        participant->getDefaultPubQos(qos_);
    }
    writers_.reserve(WRITER_TABLE_GROWTH);
    // Slot 0 is a placeholder: the first writer id has index 1, so each later slot lines up with
    // the id it was appended for.
    writers_.push_back(nullptr);
    localObjects_.reserve(OBJECT_TABLE_GROWTH);
    // The same placeholder for handles, whose index bits also start at 1.
    localObjects_.push_back({nullptr, 0});
    // Without an engine participant, publicationWriter_ keeps its null initialiser.
    if (RTPS::Participant* rtps = participant->getRTPS()) {
        publicationWriter_ = rtps->getDCPSPublicationWriter();
    }
}

Publisher::~Publisher() {
    // Waiters on the gate are woken before the writers are destroyed.
    signalForWriterResources();
    for (Writer*& w : writers_) {
        delete w;
        w = nullptr;
    }
}

TimeService& Publisher::getTimeService() const {
    return participant_->getTimeService();
}

Writer* Publisher::writerAt(uint32_t index) {
    return tableEntry(writers_, index);
}

void Publisher::requireOwn(Writer const* writer, char const* module) const {
    fatalUnless(writer != nullptr && writer->getPublisher() == this, module,
                "writer && (writer->getPublisher() == this)");
}

// ---- identifiers ----

uint32_t Publisher::getNewWriterID() {
    // The test and the increment are separate atomic steps; it is the publisher mutex that keeps
    // them, and the append below, together.
    if ((nextWriterId_.load() & entity_id::ENDPOINT_INDEX_MASK) > LAST_WRITER_INDEX) {
        return 0;
    }
    uint32_t const id = nextWriterId_.fetch_add(1);
    // Reserves the new id's slot with null, so writers_ and nextWriterId_ advance in step.
    appendGrowing<Writer*>(writers_, nullptr, WRITER_TABLE_GROWTH);
    return id;
}

InstanceHandle_t Publisher::getNewObjectID(Writer const* writer, uint32_t index) {
    // Stops once all index bits are set, as another increment would carry out of them. That last
    // index is itself never handed out.
    if ((nextObjectId_ & entity_id::OBJECT_INDEX_MASK) == entity_id::OBJECT_INDEX_MASK) {
        return vexa::dds::HANDLE_NIL;
    }
    uint32_t const handle = nextObjectId_++;
    // Lands at the position given by the handle's index bits, which lets lookups subscript the
    // table directly.
    appendGrowing(localObjects_, LocalObject{const_cast<Writer*>(writer), index},
                  OBJECT_TABLE_GROWTH);
    return static_cast<InstanceHandle_t>(handle);
}

// For publisher 3 the prefix is 0x40300000: handle 0x40300005 reads entry 5, while 0x40400005
// belongs to publisher 4 and yields NO_INDEX.
uint32_t Publisher::getLocalObjectIndex(InstanceHandle_t handle) const {
    uint32_t const h = static_cast<uint32_t>(handle);
    uint32_t const prefix = (static_cast<uint32_t>(getId()) << 20) | 0x40000000u;
    uint32_t const n = h & entity_id::OBJECT_INDEX_MASK;
    if ((h & OBJECT_PREFIX_MASK) != prefix || n >= localObjects_.size()) {
        return NO_INDEX;
    }
    return localObjects_[n].index;
}

uint32_t Publisher::getLocalObjectIndex(InstanceHandle_t handle, Writer const* owner) const {
    uint32_t const index = getLocalObjectIndex(handle);
    // The first lookup has already checked prefix and range, so the subscript here stays within
    // the table.
    if (index == NO_INDEX ||
        localObjects_[static_cast<uint32_t>(handle) & entity_id::OBJECT_INDEX_MASK].writer !=
            owner) {
        return NO_INDEX;
    }
    return index;
}

bool Publisher::setLocalObjectIndex(InstanceHandle_t handle, uint32_t index) {
    uint32_t const h = static_cast<uint32_t>(handle);
    uint32_t const prefix = (static_cast<uint32_t>(getId()) << 20) | 0x40000000u;
    uint32_t const n = h & entity_id::OBJECT_INDEX_MASK;
    if ((h & OBJECT_PREFIX_MASK) != prefix || n >= localObjects_.size()) {
        return false;
    }
    // Only the index changes; the entry keeps its writer. Storing NO_INDEX makes later lookups
    // answer as for an unknown handle.
    localObjects_[n].index = index;
    return true;
}

}  // namespace vexa::dcps
