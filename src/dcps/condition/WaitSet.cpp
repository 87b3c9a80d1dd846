#include "dcps/condition/WaitSet.h"

#include <chrono>
#include <mutex>

#include "common/log/Logger.h"
#include "common/res/DcpsMessages.h"

namespace vexa::dcps {

using vexa::dds::ReturnCode_t;

namespace {
char const MODULE_WAIT[] = "DCPS::WaitSet::wait";
char const MODULE_SIGNALS[] = "DCPS::WaitSet::signals";
}  // namespace

WaitSet::WaitSet() : mutex_(LockLevel::WaitSet, "WaitSet") {}

WaitSet::~WaitSet() {
    lockJoint(Condition::mt_, mutex_);
    for (Condition* c : conditions_) {
        c->removeWaitSet(this);
    }
    conditions_.clear();
    Condition::mt_.unlock();
    // The waiter needs mt_ on its way out: wait for it with only our own mutex held.
    std::unique_lock<CoreMutex> lock(mutex_, std::adopt_lock);
    if (release()) {
        sleep_.wakeAll();
    }
    left_.wait(lock, [this] { return !inWait_; });
}

bool WaitSet::release() {
    if (!waiting_) {
        return false;
    }
    waiting_ = false;
    sleep_.bump();
    // The waiter itself, filing in its sleep what it read, looks at its conditions next.
    return !inWait_ || waiter_ != std::this_thread::get_id();
}

ReturnCode_t WaitSet::attachCondition(Condition* condition) {
    bool wake = false;
    {
        JointLock<CoreRecursiveMutex, CoreMutex> lock(Condition::mt_, mutex_);
        if (!conditions_.insert(condition).second) {
            return vexa::dds::RETCODE_OK;
        }
        condition->addWaitSet(this);
        wake = condition->isTriggered() && release();
    }
    if (wake) {
        sleep_.wakeAll();
    }
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t WaitSet::detachCondition(Condition* condition) {
    bool wake = false;
    {
        JointLock<CoreRecursiveMutex, CoreMutex> lock(Condition::mt_, mutex_);
        if (conditions_.erase(condition) == 0) {
            return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
        }
        condition->removeWaitSet(this);
        wake = conditions_.empty() && release();
    }
    if (wake) {
        sleep_.wakeAll();
    }
    return vexa::dds::RETCODE_OK;
}

ReturnCode_t WaitSet::getConditions(ConditionArray& out, unsigned& count) {
    std::lock_guard<CoreRecursiveMutex> lock(Condition::mt_);
    count = 0;
    for (Condition* c : conditions_) {
        if (count == MAX_CONDITIONS) {
            break;
        }
        out[count++] = c;
    }
    return vexa::dds::RETCODE_OK;
}

unsigned WaitSet::collectTriggered(ConditionArray& out) const {
    unsigned count = 0;
    for (Condition* c : conditions_) {
        if (count == MAX_CONDITIONS) {
            break;
        }
        if (c->isTriggered()) {
            out[count++] = c;
        }
    }
    return count;
}

ReturnCode_t WaitSet::wait(ConditionArray& out, unsigned& count, vexa::dds::Duration_t limit) {
    count = 0;
    // Not mt_: a signalling thread holds it through its wake-up call, and this set's mutex is
    // enough to read the set.
    std::unique_lock<CoreMutex> lock(mutex_);
    if (inWait_) {
        vexalog::Logger::getLogger().logMessage(MODULE_WAIT, 3, vexares::DCPS_MSG_WAITSET_BUSY);
        return vexa::dds::RETCODE_PRECONDITION_NOT_MET;
    }
    count = collectTriggered(out);
    if (count > 0) {
        return vexa::dds::RETCODE_OK;
    }

    auto deadline = WaiterSleep::Deadline::max();
    if (limit == vexa::dds::DURATION_INFINITE) {
        vexalog::Logger::getLogger().logMessage(MODULE_WAIT, 7,
                                                vexares::DCPS_MSG_WAITSET_WAIT_INFINITE);
    } else {
        int64_t const ms = static_cast<int64_t>(limit.sec) * 1000 + limit.nanosec / 1000000;
        if (ms <= 0) {
            return vexa::dds::RETCODE_TIMEOUT;
        }
        vexalog::Logger::getLogger().logMessage(MODULE_WAIT, 7, vexares::DCPS_MSG_WAITSET_WAIT,
                                                static_cast<long long>(ms));
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    waiting_ = true;
    inWait_ = true;
    waiter_ = std::this_thread::get_id();
    sleep_.beginWait();
    while (waiting_) {
        if (deadline != WaiterSleep::Deadline::max() &&
            std::chrono::steady_clock::now() >= deadline) {
            waiting_ = false;
            inWait_ = false;
            left_.notify_all();  // a destructor may wait for us
            return vexa::dds::RETCODE_TIMEOUT;
        }
        sleep_.sleep(lock, deadline);
    }

    // Woken: the set changes only with this mutex held as well, and a condition leaves it
    // before it is destroyed, so the mutex alone is enough to collect. The signaller may still
    // hold mt_: needing it here would make every wake wait for the signaller's unlock.
    count = collectTriggered(out);
    inWait_ = false;
    // Under the mutex: a destructor waiting for us may free the wait set once it is released.
    left_.notify_all();
    return vexa::dds::RETCODE_OK;
}

void WaitSet::signals() {
    vexalog::Logger::getLogger().logMessage(MODULE_SIGNALS, 7, vexares::DCPS_MSG_WAITSET_SIGNALS);
    bool wake = false;
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        wake = release();
    }
    if (wake) {
        sleep_.wakeAll();
    }
}

void WaitSet::forgetCondition(Condition* condition) {
    bool wake = false;
    {
        std::lock_guard<CoreMutex> lock(mutex_);
        conditions_.erase(condition);
        wake = conditions_.empty() && release();
    }
    // After the unlock (the caller's mt_ keeps the wait set alive): the waiter does not wait
    // for this mutex first.
    if (wake) {
        sleep_.wakeAll();
    }
}

}  // namespace vexa::dcps
