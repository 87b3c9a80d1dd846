// Remote readers: a reader's announcement, change and removal; its match with the local writers
// of its topic, new ones included; the lists of writers taken out when it is lost; and the
// readers' ids.
//
// The records are guarded by this subscriber's mutex, taken jointly with the participant mutex;
// the local writers' publishers are called after it is released, the participant mutex still
// held, on the writers taken out of the records.
#include "dcps/subscriber/SubscriberBuiltin.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/lock/OrderedMutex.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/publisher/Writer.h"
#include "dcps/subscriber/SubscriberBuiltinShared.h"
#include "dcps/topic/TimeService.h"
#include "rtps/history/SampleInfo.h"

namespace vexa::dcps {

using Joint = JointLock<CoreRecursiveMutex, CoreRecursiveMutex>;
using builtin::REMOTE_ID_MASK;
using builtin::removal;

namespace {

char const MODULE_SUBSCRIPTION[] = "DCPS::SubscriberBuiltin::handleDCPSSubscriptionReader";

}  // namespace

bool SubscriberBuiltin::handleDCPSSubscriptionReader(RTPS::SampleInfo* handle) {
    auto& log = vexalog::Logger::getLogger();
    // Held across the calls into the writers, which run without this subscriber's mutex.
    std::lock_guard<CoreRecursiveMutex> participant(dp_->getMutex());
    RemoteDR* fresh = nullptr;
    std::vector<LostDR> lost;
    std::vector<Writer*> changed;
    unsigned prefix[3] = {0, 0, 0};
    unsigned entityId = 0;
    vexa::dds::SubscriptionBuiltinTopicData data;
    {
        Joint lock(dp_->getMutex(), getMutex());
        RTPS::SampleInfo s{};
        bool malformed = false;
        RemoteDP* r = beginSample(
            SUBSCRIPTION, handle, s, entityId, sizeof(vexa::dds::SubscriptionBuiltinTopicData),
            MODULE_SUBSCRIPTION, vexares::DCPS_MSG_REMOTE_SUBSCRIBER_OF_REMOVED, malformed);
        if (r == nullptr) {
            return !malformed;
        }
        std::copy(r->prefix, r->prefix + 3, prefix);
        data = *static_cast<vexa::dds::SubscriptionBuiltinTopicData const*>(s.data);
        char const* name = data.topic_name.c_str();
        std::unique_ptr<RemoteDR>& slot = r->readers[entityId];
        if (!slot) {
            slot = std::make_unique<RemoteDR>();
        }
        RemoteDR& d = *slot;
        bool const revived = d.handled && d.lapsed && !removal(s);
        if (revived) {
            d.handled = false;
            d.lapsed = false;
        }
        if (d.handled) {
            log.logMessage(MODULE_SUBSCRIPTION, 3, vexares::DCPS_MSG_REMOTE_READER_HANDLED, name);
            return true;
        }
        d.lastSample = getTimeService().now();
        if (removal(s)) {
            log.logMessage(MODULE_SUBSCRIPTION, 4, vexares::DCPS_MSG_REMOTE_READER_REMOVED,
                           d.data.topic_name.c_str());
            d.handled = true;
            lost.push_back({{prefix[0], prefix[1], prefix[2]}, entityId, std::move(d.writers)});
            d.writers.clear();
        } else if (d.id == 0 || revived) {
            uint32_t const id = d.id != 0 ? d.id : getNewRemoteSubID();
            if (id == 0) {
                log.logMessage(MODULE_SUBSCRIPTION, 3, vexares::DCPS_MSG_REMOTE_NO_ID, name);
                r->readers.erase(entityId);
                return true;
            }
            d.id = id;
            d.data = data;
            d.participant = r;
            log.logMessage(MODULE_SUBSCRIPTION, 4, vexares::DCPS_MSG_REMOTE_READER_NEW, name);
            fresh = &d;
        } else {
            log.logMessage(MODULE_SUBSCRIPTION, 4, vexares::DCPS_MSG_REMOTE_READER_CHANGED, name);
            // Only the requested deadline and latency budget can change a match; a partition
            // or user data change is only stored.
            if (d.data.deadline != data.deadline || d.data.latency_budget != data.latency_budget) {
                changed = d.writers;
            }
            d.data.user_data = data.user_data;
            d.data.partition = data.partition;
            d.data.deadline = data.deadline;
            d.data.latency_budget = data.latency_budget;
        }
    }
    looseReaders(lost);
    for (Writer* w : changed) {
        w->getPublisher()->changeDRQoS(w, prefix, entityId, data.deadline, data.latency_budget);
    }
    if (fresh != nullptr) {
        // The record stays: only the collector erases records, and it needs the participant
        // mutex held here.
        std::vector<Writer*> accepted;
        dp_->discoverRemoteDR(fresh, prefix, entityId, data, accepted);
        std::lock_guard<CoreRecursiveMutex> lock(getMutex());
        for (Writer* w : accepted) {
            if (std::find(fresh->writers.begin(), fresh->writers.end(), w) ==
                fresh->writers.end()) {
                fresh->writers.push_back(w);
            }
        }
    }
    return true;
}

void SubscriberBuiltin::takeReaders(RemoteDP& r, std::vector<LostDR>& out, bool lapsed) {
    for (auto& entry : r.readers) {
        RemoteDR& d = *entry.second;
        if (d.handled) {
            continue;
        }
        d.handled = true;
        d.lapsed = lapsed;
        out.push_back({{r.prefix[0], r.prefix[1], r.prefix[2]}, entry.first, std::move(d.writers)});
        d.writers.clear();
    }
}

void SubscriberBuiltin::looseReaders(std::vector<LostDR> const& lost) {
    for (LostDR const& d : lost) {
        for (Writer* w : d.writers) {
            w->getPublisher()->looseDR(w, d.prefix, d.entityId);
        }
    }
}

void SubscriberBuiltin::discoverDRforNewWriter(Writer* writer, std::string const& topicName) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    for (auto& entry : remotes_) {
        RemoteDP& r = entry.second;
        if ((r.flags & RemoteDP::REMOVED) != 0) {
            continue;
        }
        for (auto& rd : r.readers) {
            RemoteDR& d = *rd.second;
            // A handled reader is lost already: a match would outlive its record.
            if (d.handled || d.id == 0 || d.data.topic_name != topicName) {
                continue;
            }
            if (writer->discoverDR(&d, r.prefix, rd.first, d.data) != 0) {
                d.writers.push_back(writer);
            }
        }
    }
}

bool SubscriberBuiltin::getRemoteSubscriberTopicData(RemoteDR const* rdr,
                                                     vexa::dds::SubscriptionBuiltinTopicData& out) {
    assert(rdr != nullptr && "rdr");
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    out = rdr->data;
    return true;
}

void SubscriberBuiltin::freeRemoteSubscriberByWriter(RemoteDR* rdr, Writer* writer) {
    std::lock_guard<CoreRecursiveMutex> lock(getMutex());
    rdr->writers.erase(std::remove(rdr->writers.begin(), rdr->writers.end(), writer),
                       rdr->writers.end());
}

uint32_t SubscriberBuiltin::getNewRemoteSubID() {
    if ((nextSubId_ & REMOTE_ID_MASK) == REMOTE_ID_MASK) {
        return 0;
    }
    return nextSubId_++;
}

}  // namespace vexa::dcps
