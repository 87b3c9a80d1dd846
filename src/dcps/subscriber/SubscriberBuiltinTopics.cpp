// Remote topics: a topic's announcement, change and removal passed to the participant, and the
// count of known remote topics that disagree with a local one.
//
// The records are guarded by this subscriber's mutex, taken jointly with the participant mutex.
#include "dcps/subscriber/SubscriberBuiltin.h"

#include <mutex>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/lock/OrderedMutex.h"
#include "dcps/subscriber/SubscriberBuiltinShared.h"
#include "dcps/topic/Topic.h"
#include "rtps/history/SampleInfo.h"

namespace vexa::dcps {

using Joint = JointLock<CoreRecursiveMutex, CoreRecursiveMutex>;
using builtin::NAMES;
using builtin::removal;

namespace {

char const MODULE_TOPIC[] = "DCPS::SubscriberBuiltin::handleDCPSTopicReader";

}  // namespace

// False is returned for a malformed sample alone, be it found by beginSample or by the empty name
// check; a sample that is ignored or already dealt with gives true.
bool SubscriberBuiltin::handleDCPSTopicReader(RTPS::SampleInfo* handle) {
    auto& log = vexalog::Logger::getLogger();
    // Both mutexes stay held to the end, so the calls into the participant below run under them,
    // unlike the endpoint handlers, which release this subscriber's mutex first.
    Joint lock(dp_->getMutex(), getMutex());
    RTPS::SampleInfo s{};
    unsigned entityId = 0;
    bool malformed = false;
    RemoteDP* r =
        beginSample(TOPIC, handle, s, entityId, sizeof(vexa::dds::TopicBuiltinTopicData),
                    MODULE_TOPIC, vexares::DCPS_MSG_REMOTE_PUBLISHER_OF_REMOVED, malformed);
    if (r == nullptr) {
        return !malformed;
    }
    auto const& data = *static_cast<vexa::dds::TopicBuiltinTopicData const*>(s.data);
    // The name is the key of the topic table, so it is checked before the look-up below, which
    // would otherwise add a record under an empty key.
    if (data.name.empty()) {
        log.logMessage(MODULE_TOPIC, 3, vexares::DCPS_MSG_BUILTIN_SAMPLE_MALFORMED, NAMES[TOPIC]);
        return false;
    }
    RemoteTopic& t = r->topics[data.name];
    char const* name = data.name.c_str();
    // The flag is not cleared in this function: once a topic is removed, further samples of that
    // name from the same participant end here.
    if ((t.flags & RemoteTopic::REMOVED) != 0) {
        log.logMessage(MODULE_TOPIC, 3, vexares::DCPS_MSG_REMOTE_WRITER_HANDLED, name);
        return true;
    }
    if (removal(s)) {
        log.logMessage(MODULE_TOPIC, 4, vexares::DCPS_MSG_REMOTE_WRITER_REMOVED, name);
        t.flags |= RemoteTopic::REMOVED;
        dp_->looseRemoteTopic(t.data);
        return true;
    }
    // Read before stored is set, as it tells a first announcement from a change.
    bool const known = t.stored;
    t.data = data;
    t.stored = true;
    log.logMessage(
        MODULE_TOPIC, 4,
        known ? vexares::DCPS_MSG_REMOTE_WRITER_CHANGED : vexares::DCPS_MSG_REMOTE_WRITER_NEW,
        name);
    vexa::dds::TopicBuiltinTopicData const copy = t.data;
    if (known) {
        dp_->changeRemoteTopicQoS(copy);
    } else {
        dp_->discoverRemoteTopic(copy);
    }
    return true;
}

// Topics are keyed by name within each participant, so a participant adds at most one: with three
// announcing the name, one of them removed and one consistent, the result is 1.
int32_t SubscriberBuiltin::countInconsistentRemoteTopics(Topic const& topic) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    int32_t n = 0;
    for (auto const& entry : remotes_) {
        if ((entry.second.flags & RemoteDP::REMOVED) != 0) {
            continue;
        }
        auto t = entry.second.topics.find(topic.getName());
        if (t != entry.second.topics.end() && t->second.stored &&
            (t->second.flags & RemoteTopic::REMOVED) == 0 && !topic.isConsistent(t->second.data)) {
            ++n;
        }
    }
    return n;
}

}  // namespace vexa::dcps
