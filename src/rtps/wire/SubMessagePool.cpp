#include "rtps/wire/SubMessagePool.h"

#include <algorithm>
#include <chrono>

#include "common/log/Logger.h"
#include "common/os/OsFreedMemory.h"
#include "common/res/RtpsMessages.h"

namespace RTPS {

namespace {
constexpr std::chrono::milliseconds WAIT_STEP(25);
// Deleting this many builders frees 1 MiB among pages other blocks still use: worth asking the
// allocator to let their pages go.
constexpr size_t RELEASE_PAGES_MIN = 16;
}  // namespace

SubMessagePool::SubMessagePool(unsigned int count, Clock::duration idlePeriod)
    : m_count(count), m_idlePeriod(idlePeriod), m_periodEnd(Clock::now() + idlePeriod) {
    m_stack.reserve(count);
    publishAvailable();
}

size_t SubMessagePool::made() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_made;
}

void SubMessagePool::takeIdleLocked(Clock::time_point now, std::vector<SubMessage*>& idle) {
    if (now < m_periodEnd) {
        return;
    }
    // The stack is last-returned first: the bottom m_lowPooled were not taken all period.
    size_t const stayed = std::min(m_lowPooled, m_stack.size());
    size_t const surplus = stayed > KEPT_IDLE ? stayed - KEPT_IDLE : 0;
    if (surplus > 0) {
        auto const end = m_stack.begin() + static_cast<std::ptrdiff_t>(surplus);
        idle.assign(m_stack.begin(), end);
        m_stack.erase(m_stack.begin(), end);
        // Builders given to the pool from elsewhere were never counted as made.
        m_made -= static_cast<unsigned int>(std::min<size_t>(surplus, m_made));
        publishAvailable();
    }
    m_lowPooled = m_stack.size();
    m_periodEnd = now + m_idlePeriod;
}

void SubMessagePool::deleteIdle(std::vector<SubMessage*>& idle) {
    for (SubMessage* s : idle) {
        delete s;
    }
    if (idle.size() >= RELEASE_PAGES_MIN) {
        vexa::osReleaseFreedMemory();
    }
    idle.clear();
}

SubMessagePool::~SubMessagePool() {
    stop();
    for (SubMessage* s : m_stack) {
        delete s;
    }
}

bool SubMessagePool::waitFor(std::unique_lock<std::mutex>& lock, size_t count) {
    ++m_waiters;
    while (m_running && handable() < count) {
        if (!m_changed.wait_for(lock, WAIT_STEP,
                                [this, count] { return !m_running || handable() >= count; })) {
            // The pool's mutex is a leaf: the logger is called without it.
            lock.unlock();
            vexalog::Logger::getLogger().logMessage("SubMessagePool::getSubmessage",
                                                    vexalog::Logger::SEV_WARNING,
                                                    vexares::RTPS_MSG_NO_FREE_SUBMESSAGE);
            lock.lock();
        }
    }
    --m_waiters;
    if (!m_running) {
        m_changed.notify_all();  // stop() may wait for the last waiter
        return false;
    }
    return true;
}

SubMessage* SubMessagePool::popLocked() {
    SubMessage* s = nullptr;
    if (m_stack.empty()) {
        s = new SubMessage();  // std::bad_alloc leaves the count as it was
        ++m_made;
    } else {
        s = m_stack.back();
        m_stack.pop_back();
    }
    m_lowPooled = std::min(m_lowPooled, m_stack.size());
    publishAvailable();
    return s;
}

SubMessage* SubMessagePool::getSubmessage(SubmessageKind kind, TransportPriorityLevel priority) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!waitFor(lock, 1)) {
        return nullptr;
    }
    SubMessage* s = popLocked();
    lock.unlock();
    s->init(kind, priority);
    return s;
}

bool SubMessagePool::getSubmessagePair(SubmessageKind kind, TransportPriorityLevel priority,
                                       SubMessage*& first, SubMessage*& second) {
    first = nullptr;
    second = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!waitFor(lock, 2)) {
        return false;
    }
    first = popLocked();
    try {
        second = popLocked();
    } catch (...) {
        m_stack.push_back(first);  // no allocation: it came from there or from an empty stack
        publishAvailable();
        first = nullptr;
        throw;
    }
    lock.unlock();
    first->init(kind, priority);
    second->init(kind, priority);
    return true;
}

void SubMessagePool::freeSubmessage(SubMessage* submessage) {
    if (submessage == nullptr) {
        return;
    }
    Clock::time_point const now = Clock::now();
    // Empty, and so without a heap block, unless builders go.
    std::vector<SubMessage*> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stack.push_back(submessage);
        publishAvailable();
        takeIdleLocked(now, idle);
    }
    // All: a pair taker may wait behind a single one.
    m_changed.notify_all();
    deleteIdle(idle);
}

void SubMessagePool::freeSubmessages(std::vector<SubMessage*>& submessages) {
    if (submessages.empty()) {
        return;
    }
    Clock::time_point const now = Clock::now();
    std::vector<SubMessage*> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (SubMessage* s : submessages) {
            if (s != nullptr) {
                m_stack.push_back(s);
            }
        }
        publishAvailable();
        takeIdleLocked(now, idle);
    }
    submessages.clear();
    m_changed.notify_all();
    deleteIdle(idle);
}

void SubMessagePool::stop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_waiters == 0; });
}

}  // namespace RTPS
