// A subscriber's life, its identifiers and instance handles, its QoS and listener, and the
// collector's pass over its readers.
//
// Guarded by the subscriber mutex (recursive); the lock order is in Subscriber.h.

#include "dcps/subscriber/Subscriber.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "dcps/api/SubEventForwarder.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/InstanceCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/SampleList.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/dsvc/HistoryRefusal.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/reader/Reader.h"
#include "rtps/writer/Writer.h"
#include "vexa/DataReaderImpl.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {

// The highest table index getNewReaderID gives out; after it, requests get 0.
constexpr uint32_t LAST_READER_INDEX = 2042;
// Leading bits of an instance handle, joined with the subscriber's id shifted by 20: subscriber 3
// gives 0x60300001 as its first handle.
constexpr uint32_t OBJECT_KIND = 0x60000000u;

}  // namespace

vexa::dds::DataReaderQos const Subscriber::default_dr_qos_predef_ =
    vexa::dds::predefDataReaderQos();

// Both counters start at index 1, and both tables get a dummy entry at 0, so a valid reader or
// object number is never 0. Without an RTPS participant, subscriptionWriter_ is not assigned here.
Subscriber::Subscriber(DomainParticipant* participant, int32_t id,
                       vexa::dds::SubscriberQos const& qos, bool builtin)
    : Entity(id, participant),
      participant_(participant),
      clock_(participant->getTimeService()),
      qos_(qos),
      defaultDrQos_(default_dr_qos_predef_),
      nextReaderId_(entity_id::READER | (static_cast<uint32_t>(id) << 16) | 1u),
      nextObjectId_(OBJECT_KIND | (static_cast<uint32_t>(id) << 20) | 1u),
      pool_(std::make_unique<SampleList>()),
      mutex_(LockLevel::Entity, builtin ? "SubscriberBuiltin" : "Subscriber", builtin),
      queueMutex_(LockLevel::InputQueue, "Subscriber input queue") {
    readers_.reserve(10);
    readers_.push_back(nullptr);
    objects_.reserve(100);
    objects_.emplace_back(nullptr, 0);
    queue_.reserve(100);
    working_.reserve(100);
    if (RTPS::Participant* rtps = participant->getRTPS()) {
        subscriptionWriter_ = rtps->getDCPSSubscriptionWriter();
    }
}

Subscriber::~Subscriber() {
    // Done while the readers still exist, the same order collectGarbage keeps for a single reader.
    dropEntries(nullptr);
    for (Reader*& r : readers_) {
        delete r;
        r = nullptr;
    }
}

// Finds the table entry by the reader's own id and compares pointers. The id is read from the
// object, so the pointer must still refer to an existing reader.
bool Subscriber::isOurs(Reader const* reader) const {
    return reader != nullptr &&
           tableEntry(readers_, entity_id::endpointIndexOf(reader->getId())) == reader;
}

// A marked reader stays in the table until the collector deletes it, so a non-null entry alone
// does not mean it is in use.
bool Subscriber::live(Reader const* reader) const {
    return reader != nullptr && !reader->isMarked();
}

std::vector<Reader*> Subscriber::readers() {
    // The lock covers the copying only. The copy keeps the table's null entries and marked
    // readers, so callers have to test each pointer.
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return readers_;
}

uint32_t Subscriber::getNewReaderID() {
    uint32_t const k = nextReaderId_ & entity_id::ENDPOINT_INDEX_MASK;
    if (k > LAST_READER_INDEX) {
        return 0;
    }
    // Makes entry k exist, as null, before the id is returned; storing the reader there is left to
    // the caller.
    while (readers_.size() <= k) {
        if (readers_.size() == readers_.capacity()) {
            readers_.reserve(readers_.size() + 10);
        }
        readers_.push_back(nullptr);
    }
    return nextReaderId_++;
}

vexa::dds::InstanceHandle_t Subscriber::getNewObjectID(Reader* reader, int32_t index) {
    uint32_t const n = nextObjectId_ & entity_id::OBJECT_INDEX_MASK;
    // Stops before the last index, so that the increment below cannot carry into the subscriber's
    // id bits.
    if (n == entity_id::OBJECT_INDEX_MASK) {
        return vexa::dds::HANDLE_NIL;
    }
    if (objects_.size() == objects_.capacity()) {
        objects_.reserve(objects_.size() + 100);
    }
    // One entry is appended per number given out, so the new entry lands at position n, where the
    // lookups expect it.
    objects_.emplace_back(reader, index);
    return static_cast<vexa::dds::InstanceHandle_t>(nextObjectId_++);
}

// Gives the index stored for a handle, or -1 when the handle has another subscriber's prefix,
// number 0, a number not yet given out, or a different owner. A null owner skips the last check.
int32_t Subscriber::getLocalObjectIndex(vexa::dds::InstanceHandle_t handle,
                                        Reader const* owner) const {
    auto const h = static_cast<uint32_t>(handle);
    uint32_t const n = h & entity_id::OBJECT_INDEX_MASK;
    if ((h & ~entity_id::OBJECT_INDEX_MASK) !=
            (OBJECT_KIND | (static_cast<uint32_t>(getId()) << 20)) ||
        n == 0 || n >= objects_.size()) {
        return -1;
    }
    if (owner != nullptr && objects_[n].first != owner) {
        return -1;
    }
    return objects_[n].second;
}

// Repoints an existing handle to another index; the handle's value and its owner stay the same.
bool Subscriber::setLocalObjectIndex(vexa::dds::InstanceHandle_t handle, int32_t index) {
    auto const h = static_cast<uint32_t>(handle);
    uint32_t const n = h & entity_id::OBJECT_INDEX_MASK;
    if ((h & ~entity_id::OBJECT_INDEX_MASK) !=
            (OBJECT_KIND | (static_cast<uint32_t>(getId()) << 20)) ||
        n == 0 || n >= objects_.size()) {
        return false;
    }
    objects_[n].second = index;
    return true;
}

// The slot has left the free stack but is not in the arrival list yet: the caller still has to
// fill it and pass it to addSample.
int32_t Subscriber::getFreeSampleSlot(SampleCB*& cb, vexa::dds::SampleInfo*& info) {
    int32_t const slot = pool_->getFreeSample();
    pool_->findSample(slot, cb, info);
    cb->reader = nullptr;
    return slot;
}

SubscriberBuiltin* Subscriber::getBuiltinSubscriber() const {
    return participant_->getBuiltinSubscriber();
}

ReturnCode_t Subscriber::enable_childs() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (qos_.entity_factory.autoenable_created_entities) {
        for (Reader* r : readers_) {
            if (live(r)) {
                r->enable();
            }
        }
    }
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Subscriber::setListener(api::SubEventForwarder* listener, uint32_t mask) {
    api::SubEventForwarder* old;
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        old = listener_;
        listener_ = listener;
        listenerMask_ = mask;
    }
    // Called after the block above has given up its lock, with the old listener saved there, since
    // listener_ already holds the new one.
    participant_->listenerCalls().replaced(old, listener);
    return vexa::dds::RETCODE_OK;
}

void Subscriber::getQoS(vexa::dds::SubscriberQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = qos_;
}

void Subscriber::getDefaultDRQoS(vexa::dds::DataReaderQos& out) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    out = defaultDrQos_;
}

ReturnCode_t Subscriber::setDefaultDRQoS(vexa::dds::DataReaderQos const& qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    defaultDrQos_ = qos;
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t Subscriber::setQoS(vexa::dds::SubscriberQos const& qos) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The differences must be gathered before the assignments below overwrite the old values. If
    // both partition and group data changed, the mask is 128 | 4 = 132.
    unsigned mask = 0;
    if (qos.partition.name != qos_.partition.name) {
        mask |= 128;
    }
    if (qos.group_data.value != qos_.group_data.value) {
        mask |= 4;
    }
    qos_.presentation = qos.presentation;
    qos_.partition = qos.partition;
    qos_.group_data = qos.group_data;
    qos_.entity_factory = qos.entity_factory;
    // A change of presentation or entity factory alone is stored without passing anything to the
    // readers' RTPS side.
    if (mask == 0) {
        return vexa::dds::RETCODE_OK;
    }
    RTPS::RTPS_AdditionalTopicData extra{};
    // Taken once, so all readers report this change with the same time.
    extra.timestamp = clock_.now();
    for (Reader* r : readers_) {
        if (!live(r) || r->getRTPS() == nullptr) {
            continue;
        }
        // Rebuilt first, because setQoS below is handed this data.
        r->refreshSubscriptionData();
        try {
            r->getRTPS()->setQoS(r->subscriptionData(), extra, mask);
        } catch (std::exception const&) {
            return vexa::dds::RETCODE_ERROR;  // the remaining readers keep the old values
        }
    }
    return vexa::dds::RETCODE_OK;
}

bool Subscriber::inUse() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Marked readers do not count, even though they are still in the table.
    for (Reader* r : readers_) {
        if (live(r)) {
            return true;
        }
    }
    return false;
}

bool Subscriber::contains_entity(int32_t handle) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    Reader* r = tableEntry(readers_, entity_id::endpointIndexOf(handle));
    // The index covers just part of an id, so the whole id is compared as well.
    return live(r) && r->getId() == handle;
}

// Deletes a marked reader over separate passes: one pass finds it marked and calls setReady, and a
// later one that finds it ready deletes it. Readers not marked collect their own garbage instead.
void Subscriber::collectGarbage() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    for (Reader*& r : readers_) {
        if (r == nullptr) {
            continue;
        }
        if (r->isReady()) {
            // Must come before the delete, as it is given the reader's pointer.
            dropEntries(r);
            delete r;
            // The entry is emptied rather than erased, so the other readers keep the positions
            // their ids point to.
            r = nullptr;
        } else if (!r->isMarked()) {
            r->collectGarbage();
        } else {
            r->setReady();
        }
    }
}

}  // namespace vexa::dcps
