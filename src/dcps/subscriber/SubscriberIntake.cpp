// The way in of received samples: the engine's announcements queued on its thread, then read,
// handed to the readers and removed from the engine on the data-handling thread.
#include <chrono>
#include <iterator>
#include <mutex>

#include "dcps/domain/DomainParticipant.h"
#include "dcps/domain/RTPSCommunicationObject.h"
#include "dcps/entity/EndpointGate.h"
#include "dcps/subscriber/Reader.h"
#include "dcps/subscriber/Subscriber.h"
#include "rtps/history/SampleInfo.h"
#include "rtps/reader/Reader.h"

namespace vexa::dcps {

bool Subscriber::ddsisampleHandler(Reader* reader, RTPS::SampleInfo* sample) {
    std::lock_guard<CoreMutex> lock(queueMutex_);
    if (reader->isMarked()) {
        return false;
    }
    if (queue_.size() == queue_.capacity()) {
        queue_.reserve(queue_.size() + 100);
    }
    IntakeEntry entry;
    entry.handle = sample;
    entry.reader = reader;
    entry.seq = sample->sequenceNumber;
    queue_.push_back(entry);
    return true;
}

void Subscriber::samplesLost(Reader* reader, uint64_t count) {
    reader->engineLost(count);
    lostPending_ = true;
}

void Subscriber::ddsicashHandler() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    if (isMarked()) {
        return;
    }
    if (lostPending_.exchange(false)) {
        for (Reader* r : readers_) {
            if (live(r)) {
                r->countEngineLost();
            }
        }
    }
    struct Pass {
        explicit Pass(Subscriber& s) : s(s) { s.currentPass_ = ++s.passes_; }
        ~Pass() { s.currentPass_ = 0; }
        Subscriber& s;
    } const pass(*this);
    // Postponed entries first, in their order; those postponed again make the new list.
    again_.clear();
    for (IntakeEntry const& entry : postponed_) {
        process(entry, true, again_);
    }
    postponed_.swap(again_);
    again_.clear();
    uint64_t swap = 0;
    {
        std::lock_guard<CoreMutex> queue(queueMutex_);
        queue_.swap(working_);
        swap = ++swaps_;
    }
    for (IntakeEntry const& entry : working_) {
        process(entry, false, postponed_);
    }
    working_.clear();
    {
        std::lock_guard<CoreMutex> filed(filed_->mutex);
        filed_->swap = swap;
    }
    filed_->cv.notify_all();
}

bool Subscriber::waitFiled(Reader const* reader, std::chrono::steady_clock::time_point until) {
    uint64_t target = 0;
    std::shared_ptr<FiledPasses> const passes = filed_;
    {
        std::lock_guard<CoreMutex> queue(queueMutex_);
        for (IntakeEntry const& entry : queue_) {
            if (entry.reader == reader) {
                target = swaps_ + 1;  // the next pass takes it over
                break;
            }
        }
    }
    if (target == 0) {
        return true;
    }
    std::unique_lock<CoreMutex> filed(passes->mutex);
    return passes->cv.wait_until(filed, until, [&] { return passes->swap >= target; });
}

bool Subscriber::fileWithoutHandoff(std::vector<Condition*>& later,
                                    std::unique_lock<CoreRecursiveMutex>& conditions,
                                    std::vector<FiledChange>& filed) {
    // Never waits: the engine thread may hold what a holder of this mutex waits for (a reader
    // being stopped waits for the receive path).
    std::unique_lock<CoreRecursiveMutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || isMarked() || (listener_ != nullptr && listenerMask_ != 0)) {
        return false;
    }
    for (Reader const* r : readers_) {
        if (live(r) && r->getListener() != nullptr && r->getListenerMask() != 0) {
            return false;
        }
    }
    ddsicashHandler();
    // Handed out under this mutex: the subscriber may go once the participant mutex is let go.
    filed.insert(filed.end(), std::make_move_iterator(leaving_.begin()),
                 std::make_move_iterator(leaving_.end()));
    leaving_.clear();
    // No listener is set, so the batch stays empty. The caller signals the conditions once
    // this mutex is let go: an application woken under it would wait for it again in its take.
    ListenerCalls::Batch none;
    notifyUser(nullptr, 0, none, &later);
    if (!conditions.owns_lock()) {
        conditions.lock();
    }
    lock.unlock();
    return true;
}

void Subscriber::process(IntakeEntry const& entry, bool wasPostponed,
                         std::vector<IntakeEntry>& again) {
    Reader* const reader = entry.reader;
    RTPS::Reader* const engine = reader->getRTPS();
    if (reader->isMarked() || engine == nullptr) {
        leave(entry, nullptr, wasPostponed);  // the engine reader is gone or going
        return;
    }
    // Looked at when filed, under this subscriber's mutex, not when queued: the engine announces
    // a reader before its creation, which holds that mutex, enables it, and a remote writer may
    // answer the announcement with data in between. A change for a reader still disabled is not
    // delivered, but still taken out of the engine's history: a full history would refuse the
    // changes the reader is to get once it is enabled.
    if (!isEnabled() || !reader->isEnabled()) {
        leave(entry, engine, wasPostponed);
        return;
    }
    RTPSCommunicationObject& comm = *participant_->getCommunicationObject();
    if (reader->postponesInPass()) {
        postpone(entry, wasPostponed, again);
        return;
    }
    unsigned prefix[3] = {0, 0, 0};
    unsigned entityId = 0;
    RTPS::SampleInfo sample{};
    if (!comm.readMsg(engine, entry.handle, prefix, entityId, sample, entry.seq)) {
        leave(entry, nullptr, wasPostponed);
        return;
    }
    uint32_t const(&writerPrefix)[3] = prefix;
    int const result = reader->ddsisampleHandler(sample, writerPrefix, entityId);
    if (result == Reader::POSTPONE) {
        postpone(entry, wasPostponed, again);
        return;
    }
    if (result == Reader::ACCEPTED) {
        set_status_changes(vexa::dds::DATA_ON_READERS_STATUS);
    }
    if (sample.length < REMOVED_AFTER_WAKE_BYTES) {
        leave(entry, engine, wasPostponed);
        return;
    }
    leaveAfterPass(entry, reader, wasPostponed);
}

void Subscriber::postpone(IntakeEntry const& entry, bool wasPostponed,
                          std::vector<IntakeEntry>& again) {
    if (again.size() == again.capacity()) {
        again.reserve(again.size() + 100);
    }
    again.push_back(entry);
    if (!wasPostponed) {
        participant_->getCommunicationObject()->postponeMsg();
    }
}

void Subscriber::leave(IntakeEntry const& entry, RTPS::Reader* engine, bool wasPostponed) {
    participant_->getCommunicationObject()->deleteMsg(engine, entry.handle, wasPostponed,
                                                      entry.seq);
}

void Subscriber::leaveAfterPass(IntakeEntry const& entry, Reader* reader, bool wasPostponed) {
    std::shared_ptr<ReaderGate> const& gate = reader->gate();
    if (!leaving_.empty() && leavingGate_ == gate.get()) {
        // The run's gate is entered already (and held alive by the run's first change): the
        // engine reader cannot go before it is left.
        leaving_.push_back(
            FiledChange{entry.handle, entry.seq, leaving_.back().engine, wasPostponed, nullptr});
        return;
    }
    RTPS::Reader* const engine = gate->enter();
    if (engine == nullptr) {
        leave(entry, nullptr, wasPostponed);
        return;
    }
    leavingGate_ = gate.get();
    leaving_.push_back(FiledChange{entry.handle, entry.seq, engine, wasPostponed, gate});
}

void Subscriber::removeFiled() {
    {
        std::lock_guard<CoreRecursiveMutex> lock(mutex_);
        if (leaving_.empty()) {
            return;
        }
        removing_.swap(leaving_);
    }
    removeFiledChanges(removing_, *participant_->getCommunicationObject());
}

void Subscriber::dropEntries(Reader const* reader) {
    auto drop = [&](std::vector<IntakeEntry>& list, bool postponed) {
        size_t kept = 0;
        for (IntakeEntry const& entry : list) {
            if (reader == nullptr || entry.reader == reader) {
                leave(entry, nullptr, postponed);
            } else {
                list[kept++] = entry;
            }
        }
        list.resize(kept);
    };
    drop(postponed_, true);
    std::lock_guard<CoreMutex> queue(queueMutex_);
    drop(queue_, false);
}

void Subscriber::dropQueued() {
    std::lock_guard<CoreRecursiveMutex> lock(mutex_);
    dropEntries(nullptr);
}

}  // namespace vexa::dcps
