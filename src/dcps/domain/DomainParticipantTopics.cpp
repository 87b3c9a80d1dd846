// Type supports and topics: registered, found, made, announced, deleted, closed by the API,
// their QoS changed, and the writers and readers that use them.
//
// Guarded by the participant mutex (recursive); the lock order is in DomainParticipant.h.

#include "dcps/domain/DomainParticipant.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

#include "common/log/Logger.h"
#include "common/os/OsThread.h"
#include "common/res/DcpsMessages.h"
#include "common/res/ResourceManager.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/entity/EntityId.h"
#include "dcps/entity/TwoPassCollection.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/service/TypeSupportCB.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/participant/Participant.h"
#include "rtps/writer/Writer.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {
// Tracks type supports by type name, and topics both by name and by id index. A type must be
// registered before createTopic can use it; the new topic is then filed in both places, announced
// through topicWriter_ and compared with the remote topics already known. deleteTopic marks the
// topic and frees its name but leaves the table entry. Writers and readers attach and detach
// through the table check, which proves that the topic belongs to this participant.
char const MODULE_CREATE_TOPIC[] = "DCPS::DomainParticipant::createTopic";
constexpr uint32_t FLAGS_ALIVE = 1;

// Logs why createTopic refuses and hands the same text to a caller that asked for it.
void refuseTopic(std::string* why, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    va_list copy;
    // Logging uses up args, and a va_list cannot be walked twice, so the copy for the caller's
    // text is made beforehand.
    va_copy(copy, args);
    vexalog::Logger::getLogger().vlogMessage(MODULE_CREATE_TOPIC, 3, id, args);
    char const* format = vexares::ResourceManager::getString(id);
    if (why != nullptr && format != nullptr) {
        char text[512];
        // Longer text is cut to 511 characters plus the terminator. Without a format string for
        // the id, the caller's string is left as it was.
        std::vsnprintf(text, sizeof text, format, copy);
        *why = text;
    }
    va_end(copy);
    va_end(args);
}
}  // namespace

ReturnCode_t DomainParticipant::registerTypeSupport(char const* typeName,
                                                    TypeSupportCB* typeSupport) {
    if (typeName == nullptr || typeSupport == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // emplace never overwrites. Registering the same pointer again under a name succeeds, while a
    // different one is refused and the first stays.
    auto const inserted = types_.emplace(typeName, typeSupport);
    if (inserted.second || inserted.first->second == typeSupport) {
        return vexa::dds::RETCODE_OK;
    }
    return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
}

// Takes no lock itself, so the caller must hold the participant mutex; the same goes for
// findTopic.
TypeSupportCB* DomainParticipant::findTypeSupport(std::string const& typeName) const {
    auto it = types_.find(typeName);
    return it == types_.end() ? nullptr : it->second;
}

Topic* DomainParticipant::findTopic(std::string const& topicName) const {
    auto it = topicNames_.find(topicName);
    return it == topicNames_.end() ? nullptr : it->second;
}

Topic* DomainParticipant::lookupTopicDescription(std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    return findTopic(topicName);
}

// Turns an exception from addChange into false, so that a failed announcement does not break off
// the caller's work halfway. The writer must not be null; announceTopic checks that first.
bool DomainParticipant::announce(RTPS::Writer* writer, int32_t handle, uint32_t flags, void* data,
                                 uint64_t length, std::string* error) {
    RTPS::SampleInfo info{};
    info.instanceHandle = handle;
    info.statusFlags = flags;
    info.sourceTimestamp = clock_.now();
    info.data = data;
    info.length = length;
    try {
        writer->addChange(&info);
        return true;
    } catch (std::exception const& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    } catch (...) {
        if (error != nullptr) {
            *error = "?";
        }
    }
    return false;
}

// The caller gets no result: without a topic writer nothing happens, and a failed announcement is
// at most logged.
void DomainParticipant::announceTopic(Topic* topic, uint32_t flags, bool logFailure) {
    if (topicWriter_ == nullptr) {
        return;
    }
    std::string error;
    // SampleInfo takes a non-const pointer, hence the cast. The sample points at the topic's own
    // record, not at a copy made here.
    auto& record = const_cast<vexa::dds::TopicBuiltinTopicData&>(topic->getAnnouncedData());
    // The announcement is made whatever logFailure says, because it is the left operand; the flag
    // only decides about the log entry.
    if (!announce(topicWriter_, topic->getId(), flags, &record, sizeof record, &error) &&
        logFailure) {
        vexalog::Logger::getLogger().logMessage(MODULE_CREATE_TOPIC, 3,
                                                vexares::DCPS_MSG_ANNOUNCE_FAILED,
                                                topic->getName().c_str(), error.c_str());
    }
}

Topic* DomainParticipant::createTopic(std::string const& topicName, std::string const& typeName,
                                      vexa::dds::TopicQos const* qos, TopicEventForwarder* listener,
                                      uint32_t mask, std::string* why) {
    if (topicName.empty() || typeName.empty()) {
        refuseTopic(why, vexares::DCPS_MSG_TOPIC_EMPTY_NAME, topicName.c_str(), typeName.c_str());
        return nullptr;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Names are unique among the topics in topicNames_. Since deleteTopic removes the name, it can
    // be used again at once, with a new id.
    if (findTopic(topicName) != nullptr) {
        refuseTopic(why, vexares::DCPS_MSG_TOPIC_EXISTS, topicName.c_str());
        return nullptr;
    }
    TypeSupportCB* type = findTypeSupport(typeName);
    if (type == nullptr) {
        refuseTopic(why, vexares::DCPS_MSG_TOPIC_TYPE_UNKNOWN, topicName.c_str(), typeName.c_str());
        return nullptr;
    }
    // Checked after the other refusals, so a request turned down for its name or type uses up no
    // id.
    if ((nextTopicId_ & entity_id::INDEX_MASK) > entity_id::LAST_TOPIC_INDEX) {
        refuseTopic(why, vexares::DCPS_MSG_TOPIC_NO_ID, topicName.c_str());
        return nullptr;
    }
    auto* topic =
        new Topic(this, type, topicName, typeName, static_cast<int32_t>(nextTopicId_++), qos);
    if (listener != nullptr) {
        topic->setListener(listener, mask);
    }
    topics_.push_back(topic);
    topicNames_[topicName] = topic;
    if (qos_.entity_factory.autoenable_created_entities) {
        topic->enable();
    }
    // The topic is already filed, and is returned even if this fails.
    announceTopic(topic, FLAGS_ALIVE, true);
    // Remote topics found before this one existed had no local topic to be checked against, so
    // they are compared now. If 2 of them disagree, the topic's count is raised by 2.
    if (builtinSubscriber_ != nullptr) {
        int32_t const n = builtinSubscriber_->countInconsistentRemoteTopics(*topic);
        if (n > 0) {
            topic->addInconsistentTopics(n);
        }
    }
    return topic;
}

ReturnCode_t DomainParticipant::deleteTopic(Topic* topic) {
    if (topic == nullptr) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (tableEntry(topics_, entity_id::indexOf(topic->getId())) != topic || topic->inUse()) {
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    // Must come before the erase below: after the first delete the name may belong to a newer
    // topic, and erasing it again would make that one impossible to find.
    if (topic->isMarked()) {
        return vexa::dds::RETCODE_OK;
    }
    topic->markToDelete();
    topicNames_.erase(topic->getName());
    if (topicWriter_ != nullptr) {
        // The same topic id as in the alive announcement, now with the gone flag, ties the removal
        // to the earlier sample. A failure is not logged.
        announceTopic(topic, RTPS::SAMPLE_GONE, false);
        vexa::OsYieldCPU();
    }
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t DomainParticipant::closeTopicByApi(Topic* topic) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // A null topic, or one not in this participant's table, counts as closed and returns OK,
    // whereas deleteTopic refuses both. Only a topic in use is turned down.
    if (topic != nullptr && tableEntry(topics_, entity_id::indexOf(topic->getId())) == topic) {
        if (topic->inUse()) {
            return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
        }
        topic->closedByApi();
    }
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t DomainParticipant::setTopicQos(Topic* topic, vexa::dds::TopicQos const& qos) {
    if (topic == nullptr) {
        return vexa::dds::RETCODE_OK;
    }
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // The table is not consulted here, so the caller must pass a topic that still exists and
    // belongs to this participant.
    topic->setQoS(qos);
    announceTopic(topic, FLAGS_ALIVE, false);
    // Counted again, because remote topics that agreed with the old QoS may not agree with the new
    // one.
    if (builtinSubscriber_ != nullptr) {
        int32_t const n = builtinSubscriber_->countInconsistentRemoteTopics(*topic);
        if (n > 0) {
            topic->addInconsistentTopics(n);
        }
    }
    return vexa::dds::RETCODE_OK;
}

TypeSupportCB* DomainParticipant::addTopicWriter(Topic* topic, Writer* writer) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // A marked topic takes no new endpoints. Null means the writer was not attached, so the caller
    // must test the result; addTopicReader works the same way.
    if (topic == nullptr || tableEntry(topics_, entity_id::indexOf(topic->getId())) != topic ||
        topic->isMarked()) {
        return nullptr;
    }
    return topic->addTopicWriter(writer);
}

TypeSupportCB* DomainParticipant::addTopicReader(Topic* topic, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (topic == nullptr || tableEntry(topics_, entity_id::indexOf(topic->getId())) != topic ||
        topic->isMarked()) {
        return nullptr;
    }
    return topic->addTopicReader(reader);
}

bool DomainParticipant::removeTopicWriter(Topic* topic, Writer* writer) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    // Unlike addTopicWriter, this does not test for a marked topic, so a writer can still detach
    // from one that is being deleted. The same holds for readers below.
    if (topic == nullptr || tableEntry(topics_, entity_id::indexOf(topic->getId())) != topic) {
        return false;
    }
    return topic->removeTopicWriter(writer);
}

bool DomainParticipant::removeTopicReader(Topic* topic, Reader* reader) {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (topic == nullptr || tableEntry(topics_, entity_id::indexOf(topic->getId())) != topic) {
        return false;
    }
    return topic->removeTopicReader(reader);
}

}  // namespace vexa::dcps
