// The writer's instances: finding and adding them by key, and the operations that send a sample
// of one (write, register, unregister, dispose).
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/entity/FatalAssertion.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/service/Refusal.h"
#include "dcps/topic/TimeService.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "vexa/TypeSupportFactoryImpl.h"

namespace vexa::dcps {

using vexa::dds::InstanceHandle_t;
using vexa::dds::ReturnCode_t;

namespace {

char const MODULE_FIND[] = "DCPS::Writer::findInstance";
char const MODULE_WRITE[] = "DCPS::Writer::write";
char const MODULE_REGISTER[] = "DCPS::Writer::registerInstance";
char const MODULE_UNREGISTER[] = "DCPS::Writer::unregisterInstance";
char const MODULE_UNREGISTER_ALL[] = "DCPS::Writer::unregisterAllInstances";
char const MODULE_DISPOSE[] = "DCPS::Writer::dispose";
char const MODULE_REMOVE[] = "DCPS::Writer::removeInstance";

// Swaps the last-change bits for the new ones and keeps the rest of the state. unregisterFlags
// later reads the result to learn whether the instance is already disposed.
void setLastChange(Writer::InstanceCB& instance, uint32_t flags) {
    instance.state = (instance.state & ~Writer::InstanceCB::LAST_CHANGE) | flags;
}

}  // namespace

// ---- the instance table ----

int Writer::findInstance(void const* sample) {
    fatalUnless(sample != nullptr, MODULE_FIND, "data");
    unsigned const keylen = typeSupport_->keylenPacked(sample);
    if (keylen == 0) {
        // A keyless type has one instance, the last slot.
        return (instances_.empty() || !instances_.back().inUse())
                   ? -1
                   : static_cast<int>(instances_.size() - 1);
    }
    // Different keys can share a hash, so each candidate's key is compared as well, its length
    // first. Removed instances are not in keyIndex_ and are not found here.
    auto const range = keyIndex_.equal_range(typeSupport_->keyHash(sample));
    for (auto it = range.first; it != range.second; ++it) {
        InstanceCB const& instance = instances_[it->second];
        if (instance.key.size() == keylen &&
            typeSupport_->keyEqual(sample, instance.key.data(), keylen, true)) {
            return static_cast<int>(it->second);
        }
    }
    return -1;
}

int Writer::findInstance(InstanceHandle_t handle) {
    // Instances can exist without a handle and are not entered in handleIndex_, so the nil handle
    // matches none of them.
    if (handle == vexa::dds::HANDLE_NIL) {
        return -1;
    }
    auto const it = handleIndex_.find(handle);
    return it == handleIndex_.end() ? -1 : static_cast<int>(it->second);
}

void Writer::packKey(void const* sample, unsigned keylen, std::vector<uint8_t>& key) {
    // Zeroed first, so a byte that packKey leaves untouched has the same value each time;
    // addInstance compares stored keys byte for byte.
    key.assign(keylen, 0);
    unsigned const l = typeSupport_->packKey(key.data(), keylen, sample);
    // The stored key's size is later compared with keylenPacked in findInstance, so a key of
    // another length could never be found again.
    fatalUnless(l == keylen, MODULE_FIND, "l == keylen");
}

int Writer::findOrAddInstance(void const* sample) {
    int const found = findInstance(sample);
    if (found >= 0) {
        return found;
    }
    std::vector<uint8_t> key;
    vexa::dds::KeyHash_t hash;
    unsigned const keylen = typeSupport_->keylenPacked(sample);
    // A keyless type passes an empty key, which addInstance takes as the sign to use the table's
    // first slot.
    if (keylen != 0) {
        hash = typeSupport_->keyHash(sample);
        packKey(sample, keylen, key);
    }
    return addInstance(key, hash, true);
}

int Writer::addInstance(std::vector<uint8_t>& key, vexa::dds::KeyHash_t const& hash,
                        bool withHandle) {
    // The limit counts live instances, not table slots: removed ones keep their slot for a revival
    // but do not use up the limit.
    if (liveInstances_ >= static_cast<uint32_t>(maxInstances_)) {
        return -1;
    }
    int index = -1;
    if (key.empty()) {
        if (!instances_.empty()) {
            index = 0;
        }
    } else {
        // Looks for a removed instance with the same key. The hash only narrows the search; the
        // full key decides.
        auto const range = freeIndex_.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it) {
            InstanceCB const& slot = instances_[it->second];
            if (!slot.inUse() && slot.key == key) {
                index = static_cast<int>(it->second);
                // The erased iterator is no longer valid, so the loop has to end here.
                freeIndex_.erase(it);
                break;
            }
        }
    }
    if (index >= 0) {
        // A removed instance comes back with its old handle.
        InstanceCB& slot = instances_[static_cast<size_t>(index)];
        if (slot.inUse()) {
            return index;
        }
        InstanceHandle_t handle = withHandle ? slot.handle : vexa::dds::HANDLE_NIL;
        // An instance first added without a handle gets one now, made from its existing index.
        if (withHandle && handle == vexa::dds::HANDLE_NIL) {
            handle = publisher_->getNewObjectID(this, static_cast<uint32_t>(index));
            if (handle == vexa::dds::HANDLE_NIL) {
                return -1;
            }
        }
        slot.handle = handle;
        slot.state &= ~InstanceCB::FREE;
    } else {
        InstanceHandle_t handle = vexa::dds::HANDLE_NIL;
        if (withHandle) {
            // The handle is made from the index the new slot is about to get, which is the table
            // size before it grows. Asking first means that a failure leaves the table unchanged.
            handle = publisher_->getNewObjectID(this, static_cast<uint32_t>(instances_.size()));
            if (handle == vexa::dds::HANDLE_NIL) {
                return -1;
            }
        }
        // Geometric growth: a fixed step moved the whole table every few new instances, which
        // made a topic of many instances spend its time copying.
        instances_.emplace_back();
        InstanceCB& slot = instances_.back();
        slot.handle = handle;
        // The key's bytes move into the slot, and the caller's vector is left empty.
        slot.key.swap(key);
        slot.hash = hash;
        index = static_cast<int>(instances_.size() - 1);
    }
    InstanceCB& slot = instances_[static_cast<size_t>(index)];
    slot.samples.reserve(static_cast<size_t>(preallocation_));
    slot.lastWrite = clock().now();
    // The lookups are filled only after the last failing return, so they do not name an instance
    // whose creation failed.
    keyIndex_.emplace(slot.hash, static_cast<uint32_t>(index));
    if (slot.handle != vexa::dds::HANDLE_NIL) {
        handleIndex_[slot.handle] = static_cast<uint32_t>(index);
    }
    ++liveInstances_;
    return index;
}

bool Writer::removeInstance(unsigned index) {
    // Takes the instance out of the lookups but sends nothing and leaves its samples alone.
    // Samples the engine would not delete stay in the slot, where pickEvicted and
    // tryDeleteHistorySample take them first. A slot that is already free gives false, so
    // liveInstances_ is not lowered twice.
    fatalUnless(index < instances_.size(), MODULE_REMOVE,
                "(index >= 0) && (index < instances_.size())");
    InstanceCB& slot = instances_[index];
    if (!slot.inUse()) {
        return false;
    }
    // Key, hash and handle stay for a revival; its last changes are not replaced by a
    // revived instance's.
    slot.state = InstanceCB::FREE;
    slot.recentChanges.clear();
    slot.recentNext = 0;
    auto const range = keyIndex_.equal_range(slot.hash);
    for (auto it = range.first; it != range.second; ++it) {
        // Other instances may share this hash, so only the entry with this slot number is erased,
        // not the whole range.
        if (it->second == index) {
            keyIndex_.erase(it);
            break;
        }
    }
    // A keyless instance needs no entry here: addInstance goes to slot 0 for it without a search.
    if (!slot.key.empty()) {
        freeIndex_.emplace(slot.hash, index);
    }
    if (slot.handle != vexa::dds::HANDLE_NIL) {
        handleIndex_.erase(slot.handle);
    }
    --liveInstances_;
    return true;
}

// ---- sending ----

ReturnCode_t Writer::send(InstanceCB& instance, SampleCB* sample, uint32_t flags) {
    RTPS::SampleInfo info{};
    std::memcpy(info.keyHash, instance.hash.hash, sizeof info.keyHash);
    info.instanceHandle = instance.handle;
    info.statusFlags = flags;
    info.sourceTimestamp = sample->timestamp;
    // The payload is the one the last prepareSample packed, so nothing else may be prepared
    // between that call and this one.
    info.data = packed_;
    info.length = packedLength_;
    int64_t change = 0xFFFFFFFF;
    ReturnCode_t const rc = publisher_->sendRTPSmsg(rtps_, info, change);
    if (rc == vexa::dds::RETCODE_OK) {
        // Set only on success. A sample whose send failed still has the handle -1 from
        // prepareSample, and takeBack then removes it without going to the engine.
        sample->changeHandle = change;
    } else if (rc == vexa::dds::RETCODE_TIMEOUT) {
        // Records that the engine lacked room, as opposed to Room::History, which prepareSample
        // sets when the writer's own history is full.
        roomWanted_ = Room::Engine;
    }
    return rc;
}

void Writer::takeBack(InstanceCB& instance, SampleCB* sample) {
    // Undoes prepareSample after a failed send. With depth 3 and samples 1, 2, 3, preparing 4
    // leaves 2, 3, 4; this call brings back 1, 2, 3. The engine still holds the change of sample
    // 1, because afterSend, which would have removed it, did not run.
    Replaced const replaced = std::exchange(replaced_, Replaced{});
    evicted_ = Evicted{};  // the sample that was to make room stays
    if (isVolatile() || !instance.samples.removeSample(sample)) {
        return;
    }
    if (!replaced.pending) {
        // The failed sample had been counted as an extra one. In the replacement case below the
        // count was not raised, so it is not lowered either.
        sampleLeft();
        return;
    }
    // The sample it was to replace takes its slot again.
    SampleCB* back = instance.samples.getFreeSample();
    back->timestamp = replaced.timestamp;
    instance.samples.addOldest(back);
    // With its old handle back, a later deletion or replacement addresses the right change in the
    // engine.
    back->changeHandle = replaced.changeHandle;
}

ReturnCode_t Writer::afterSend(InstanceCB& instance, SampleCB* sample) {
    if (!isVolatile()) {
        // Runs only after a successful send, when the old samples can go without the risk of
        // losing them for nothing. A write either replaces a sample in its own full instance or
        // evicts one for the total limit, not both, since prepareSample returns early in the first
        // case.
        Replaced const replaced = std::exchange(replaced_, Replaced{});
        if (replaced.pending) {
            // KEEP_LAST drops the replaced change at once, acknowledged or not; KEEP_ALL has
            // the engine keep it until it is acknowledged.
            long const handle = static_cast<long>(replaced.changeHandle);
            if (keepsLast()) {
                publisher_->dropRTPSmsg(rtps_, handle);
            } else {
                publisher_->deleteRTPSmsg(rtps_, handle);
            }
        }
        evict();
        return vexa::dds::RETCODE_OK;
    }
    // The engine has taken the change; a VOLATILE writer keeps no copy, so the engine keeps
    // it until every reader has acknowledged it. With KEEP_LAST the changes beyond the depth
    // are replaced: they go at once, or a reader that does not acknowledge would fill the
    // engine's history and stop the writer.
    int64_t const handle = sample->changeHandle;
    ReturnCode_t const rc = deleteSample(instance, sample);
    if (keepsLast() && qos_.reliability.kind == vexa::dds::RELIABLE_RELIABILITY_QOS) {
        std::vector<int64_t>& recent = instance.recentChanges;
        // recentChanges is a ring of the last depth_ handles. With depth 2, handles 7 and 8 fill
        // it; 9 drops 7 and leaves 9, 8 with the next position 1; then 10 drops 8 and the position
        // returns to 0.
        if (recent.size() < static_cast<size_t>(depth_)) {
            recent.push_back(handle);
        } else {
            int64_t& oldest = recent[instance.recentNext];
            publisher_->dropRTPSmsg(rtps_, static_cast<long>(oldest));
            oldest = handle;
            instance.recentNext = (instance.recentNext + 1) % recent.size();
        }
    }
    return rc;
}

uint32_t Writer::unregisterFlags(InstanceCB const& instance) const {
    // With autodispose on, unregistering also disposes, unless the last change was already a
    // dispose. A write after a dispose resets that, so the dispose is sent again. The answer
    // depends on the old state, so it must be taken before setLastChange.
    bool const disposed = (instance.state & RTPS::SAMPLE_DISPOSED) != 0;
    return (qos_.writer_data_lifecycle.autodispose_unregistered_instances && !disposed)
               ? (RTPS::SAMPLE_UNREGISTERED | RTPS::SAMPLE_DISPOSED)
               : RTPS::SAMPLE_UNREGISTERED;
}

// ---- sample operations ----

ReturnCode_t Writer::write(void const* sample, InstanceHandle_t handle,
                           vexa::dds::Time_t const* timestamp) {
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    fatalUnless(sample != nullptr, MODULE_WRITE, "instance_data");
    if (rtps_ == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;  // closed: no engine writer any more
    }
    // Comparing the live count before and after shows whether this call created or revived the
    // instance; one that existed before must survive a failed write.
    uint32_t const liveBefore = liveInstances_;
    int const index =
        handle == vexa::dds::HANDLE_NIL ? findOrAddInstance(sample) : findInstance(handle);
    if (index < 0) {
        // Without a handle and at the limit, the cause is known and the settings are named.
        // Otherwise it is an unknown handle, or no handle could be made for a new instance.
        if (handle == vexa::dds::HANDLE_NIL &&
            liveInstances_ >= static_cast<uint32_t>(maxInstances_)) {
            // The limit is the tightest of three settings in two places: name them all.
            refusal::note(MODULE_WRITE, 3, vexares::DCPS_MSG_INSTANCE_LIMIT,
                          topic_->getName().c_str(), liveInstances_, maxInstances_,
                          DCPSservice::getInstance().getMaxSamplesPerWriter(),
                          qos_.resource_limits.max_samples, qos_.resource_limits.max_instances);
        } else {
            vexalog::Logger::getLogger().logMessage(MODULE_WRITE, 4, vexares::DCPS_MSG_NO_INSTANCE,
                                                    topic_->getName().c_str(), liveInstances_,
                                                    qos_.resource_limits.max_instances);
        }
        return vexa::dds::RETCODE_OUT_OF_RESOURCES;
    }
    // A write refused below leaves no instance it made: nothing was sent for it, so nothing
    // could ever unregister it, and it would hold an instance slot for good.
    bool const made = liveInstances_ != liveBefore;
    // This reference stays valid to the end of the method, as no instance is added after this
    // point.
    InstanceCB& instance = instances_[static_cast<size_t>(index)];
    SampleCB* scb = prepareSample(instance, sample, timestamp);
    if (scb == nullptr) {
        if (made) {
            removeInstance(static_cast<unsigned>(index));
        }
        return vexa::dds::RETCODE_OUT_OF_RESOURCES;
    }
    ReturnCode_t const rc = send(instance, scb, RTPS::SAMPLE_ALIVE);
    if (rc != vexa::dds::RETCODE_OK) {
        // The sample is taken back before the instance is removed, so the slot keeps no sample
        // that was never sent.
        takeBack(instance, scb);
        if (made) {
            removeInstance(static_cast<unsigned>(index));
        }
        return rc;
    }
    setLastChange(instance, RTPS::SAMPLE_ALIVE);
    // The time of the write by the writer's clock, even when the caller gave the sample its own
    // timestamp.
    instance.lastWrite = clock().now();
    return afterSend(instance, scb);
}

InstanceHandle_t Writer::registerInstance(void const* sample) {
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    fatalUnless(sample != nullptr, MODULE_REGISTER, "instance_data");
    int const index = findOrAddInstance(sample);
    if (index < 0) {
        return vexa::dds::RETCODE_OUT_OF_RESOURCES;
    }
    InstanceCB& instance = instances_[static_cast<size_t>(index)];
    // Registering only marks the instance and sends nothing. Doing it again for the same key
    // returns the same handle. The mark is what unregisterInstance requires.
    instance.state |= InstanceCB::REGISTERED;
    vexalog::Logger::getLogger().logMessage(
        MODULE_REGISTER, 6, vexares::DCPS_MSG_INSTANCE_REGISTERED, topic_->getName().c_str(),
        static_cast<uint32_t>(instance.handle));
    return instance.handle;
}

ReturnCode_t Writer::unregisterSlot(unsigned index, void const* sample,
                                    vexa::dds::Time_t const* timestamp, char const* module) {
    InstanceCB& instance = instances_[index];
    SampleCB* scb = prepareSample(instance, sample, timestamp);
    // Until the send succeeds the instance stays as it was, so the caller can try to unregister it
    // again.
    if (scb == nullptr) {
        return vexa::dds::RETCODE_OUT_OF_RESOURCES;
    }
    uint32_t const flags = unregisterFlags(instance);
    ReturnCode_t rc = send(instance, scb, flags);
    if (rc != vexa::dds::RETCODE_OK) {
        takeBack(instance, scb);
        return rc;
    }
    vexalog::Logger::getLogger().logMessage(module, 6, vexares::DCPS_MSG_INSTANCE_UNREGISTERED,
                                            static_cast<uint32_t>(instance.handle),
                                            topic_->getName().c_str());
    setLastChange(instance, flags);
    // The order matters: afterSend finishes any pending replacement or eviction, deleteHistory
    // then empties the list, including the sample just sent, and the slot is freed last. The
    // instance is removed even if afterSend reports an error, and that error is returned.
    rc = afterSend(instance, scb);
    deleteHistory(instance);
    removeInstance(index);
    return rc;
}

ReturnCode_t Writer::unregisterInstance(void const* sample, InstanceHandle_t handle,
                                        vexa::dds::Time_t const* timestamp) {
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    fatalUnless(sample != nullptr, MODULE_UNREGISTER, "instance_data");
    if (rtps_ == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;
    }
    // The handle wins when both are given. The sample is still needed, as its contents are packed
    // for the message.
    int const index = handle != vexa::dds::HANDLE_NIL ? findInstance(handle) : findInstance(sample);
    if (index < 0 || (instances_[static_cast<size_t>(index)].state & InstanceCB::REGISTERED) == 0) {
        // The text tells the two causes apart: an instance this writer does not have, and one it
        // has but that was not registered.
        std::string const which = handle != vexa::dds::HANDLE_NIL
                                      ? "с дескриптором " + std::to_string(handle)
                                      : std::string("с ключом этого образца");
        // Only register_instance registers: an instance that was only written is refused too.
        std::string const what =
            index < 0 ? " этот писатель не ведёт"
                      : " не зарегистрирован этим писателем: регистрирует только register_instance "
                        "(не write), а unregister_instance и dispose снимают регистрацию";
        refusal::noteText(("экземпляр темы " + topic_->getName() + " " + which + what +
                           "; вызовите register_instance, прежде чем снимать регистрацию")
                              .c_str());
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    return unregisterSlot(static_cast<unsigned>(index), sample, timestamp, MODULE_UNREGISTER);
}

ReturnCode_t Writer::dispose(void const* sample, InstanceHandle_t handle,
                             vexa::dds::Time_t const* timestamp) {
    if (!isEnabled()) {
        return vexa::dds::RETCODE_NOT_ENABLED;
    }
    fatalUnless(sample != nullptr, MODULE_DISPOSE, "instance_data");
    if (rtps_ == nullptr) {
        return vexa::dds::RETCODE_ALREADY_DELETED;
    }
    // Disposing neither creates an instance nor requires registration; one that was only written
    // will do.
    int const index = handle != vexa::dds::HANDLE_NIL ? findInstance(handle) : findInstance(sample);
    if (index < 0) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    InstanceCB& instance = instances_[static_cast<size_t>(index)];
    SampleCB* scb = prepareSample(instance, sample, timestamp);
    if (scb == nullptr) {
        return vexa::dds::RETCODE_OUT_OF_RESOURCES;
    }
    ReturnCode_t rc = send(instance, scb, RTPS::SAMPLE_DISPOSED);
    if (rc != vexa::dds::RETCODE_OK) {
        takeBack(instance, scb);
        return rc;
    }
    // Remembered so that a later unregistration does not send the dispose flag a second time.
    setLastChange(instance, RTPS::SAMPLE_DISPOSED);
    rc = afterSend(instance, scb);
    // The history goes, but unlike unregisterSlot the instance stays live: it keeps its slot and
    // handle, counts towards the limit and can be written again.
    deleteHistory(instance);
    return rc;
}

uint32_t Writer::registeredInstances() const {
    uint32_t n = 0;
    for (InstanceCB const& instance : instances_) {
        // Counts live instances whose last change was not an unregistration. The REGISTERED mark
        // is not consulted, so instances that were only written or have been disposed count as
        // well.
        if (instance.inUse() && (instance.state & RTPS::SAMPLE_UNREGISTERED) == 0) {
            ++n;
        }
    }
    return n;
}

ReturnCode_t Writer::unregisterAllInstances() {
    if (!isEnabled() || rtps_ == nullptr) {
        return vexa::dds::RETCODE_OK;  // after a close nothing can be sent
    }
    bool const keyed = typeSupport_->hasKey();
    // Walks by slot number, which unregisterSlot needs; removing an instance frees its slot but
    // does not shorten the table.
    for (unsigned i = 0; i < instances_.size(); ++i) {
        InstanceCB& instance = instances_[i];
        if (!instance.inUse() || (instance.state & RTPS::SAMPLE_UNREGISTERED) != 0) {
            continue;
        }
        // The history goes with the writer anyway: emptied first, a full one takes the
        // unregistration.
        deleteHistory(instance);
        // The sample that carries the unregistration: the key rebuilt from the packed key, or
        // for a keyless type (whose packed key is empty) a default sample.
        void* block = nullptr;
        void* keyObject = nullptr;
        // The two objects have different owners: an unpacked key is freed with deleteObject, while
        // the default sample lies inside block and is freed through it.
        if (keyed) {
            keyObject = typeSupport_->unpackKey(instance.key.data(),
                                                static_cast<unsigned>(instance.key.size()));
        } else {
            size_t stride = 0;
            keyObject = typeSupport_->allocate(1, block, stride);
        }
        // An instance whose sample cannot be built is skipped, so the others still get their
        // unregistration.
        if (keyObject == nullptr) {
            continue;
        }
        // Goes straight to unregisterSlot, past the registration check in unregisterInstance, so
        // instances that were only written are unregistered too. The null timestamp means the
        // current time.
        ReturnCode_t const rc = unregisterSlot(i, keyObject, nullptr, MODULE_UNREGISTER_ALL);
        // Freed before the result is looked at, so the early return on an error does not leak the
        // object. That return leaves the remaining instances as they are.
        if (keyed) {
            typeSupport_->deleteObject(keyObject);
        } else {
            typeSupport_->deleteAllocatedObjects(block);
        }
        if (rc != vexa::dds::RETCODE_OK) {
            return rc;
        }
    }
    return vexa::dds::RETCODE_OK;
}

InstanceHandle_t Writer::lookupInstance(void const* sample) {
    // A pure lookup: an unknown key gives the nil handle and adds no instance.
    int const index = findInstance(sample);
    return index < 0 ? vexa::dds::HANDLE_NIL : instances_[static_cast<size_t>(index)].handle;
}

ReturnCode_t Writer::getKeyValue(void* keyHolder, InstanceHandle_t handle) {
    // A keyless type has nothing to fill in, so the holder is left untouched and the handle is not
    // checked.
    if (!typeSupport_->hasKey()) {
        return vexa::dds::RETCODE_OK;
    }
    // Only a live instance of this writer: a sibling's handle would index another table.
    uint32_t const index = publisher_->getLocalObjectIndex(handle, this);
    // The bounds are checked before the slot is read. A removed instance keeps its handle for a
    // revival, so the handle comparison alone would accept it; inUse rules it out.
    if (index == NO_INDEX || index >= instances_.size() || !instances_[index].inUse() ||
        instances_[index].handle != handle) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    InstanceCB const& instance = instances_[index];
    if (typeSupport_->unpackKey(keyHolder, instance.key.data(),
                                static_cast<unsigned>(instance.key.size())) == nullptr) {
        return vexa::dds::RETCODE_BAD_PARAMETER;
    }
    return vexa::dds::RETCODE_OK;
}

}  // namespace vexa::dcps
