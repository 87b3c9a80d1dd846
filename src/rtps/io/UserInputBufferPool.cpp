/*
 * Lends memory blocks in power-of-two sizes and takes them back for reuse. getFreeBuffer rounds
 * the length up, then pops an idle block of that size or allocates one; returnBuffer lists the
 * block again or frees it, and trims idle blocks above a cap. The lists, idle bytes and lent bytes
 * change only under the owner's mutex, while allocation, deletion and logging stay outside it.
 */
#include "rtps/io/UserInputBufferPool.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"

namespace RTPS {

namespace {

constexpr char BUFFER_POOL_MODULE[] = "UserInputBufferPool::getFreeBuffer";

void logGrown(uint32_t added) {
    vexalog::Logger::getLogger().logMessage(BUFFER_POOL_MODULE, vexalog::Logger::SEV_DEBUG,
                                            vexares::RTPS_MSG_USER_BUFFER_POOL_GROWN, added);
}

void logTaken(size_t freeLeft, uint32_t nominalCount) {
    vexalog::Logger::getLogger().logMessage(
        BUFFER_POOL_MODULE, vexalog::Logger::SEV_DEBUG_2, vexares::RTPS_MSG_USER_BUFFER_TAKEN,
        "WriterImpl", "userInputBufferPool", static_cast<uint32_t>(freeLeft), nominalCount);
}

// A block with a data area of size bytes, or null.
std::unique_ptr<UserInputBuffer> makeBlock(uint64_t size) {
    if (size > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return nullptr;
    }
    std::unique_ptr<UserInputBuffer> block(new (std::nothrow) UserInputBuffer);
    if (!block) {
        return nullptr;
    }
    block->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!block->data) {
        return nullptr;
    }
    block->capacity = size;
    return block;
}

}  // namespace

// A count of 0 with 1024-byte blocks still keeps 2048 idle bytes; the reserve is computed from
// m_nominalCount, so that member must stay declared before it.
UserInputBufferPool::UserInputBufferPool(uint32_t count, uint64_t blockSize, std::mutex& ownerLock)
    : m_nominalCount(std::max<uint32_t>(count, 2)),
      m_blockSize(blockSize),
      m_keptIdleBytes(uint64_t{m_nominalCount} * blockSize),
      m_lock(ownerLock) {}

UserInputBufferPool::~UserInputBufferPool() = default;

uint64_t UserInputBufferPool::blockSizeFor(uint64_t length) {
    // Lengths 0 to 64 give 64 and 100 gives 128; doubling stops at 2^62, the size of the last
    // class, and a longer request gives 0.
    uint64_t size = MIN_BLOCK;
    while (size < length) {
        if (size > (uint64_t{1} << (kClasses - 2))) {
            return 0;
        }
        size <<= 1;
    }
    return size;
}

unsigned UserInputBufferPool::classOf(uint64_t capacity) {
    // Finds the smallest class whose power of two holds the capacity: 128 is class 7.
    unsigned c = 0;
    while (c + 1 < kClasses && (uint64_t{1} << c) < capacity) {
        ++c;
    }
    return c;
}

UserInputBuffer* UserInputBufferPool::getFreeBuffer(uint64_t length) {
    const uint64_t size = blockSizeFor(length);
    if (size == 0) {
        return nullptr;
    }
    std::vector<std::unique_ptr<UserInputBuffer>>& list = m_free[classOf(size)];
    std::unique_ptr<UserInputBuffer> taken;
    size_t freeLeft = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!list.empty()) {
            taken = std::move(list.back());
            list.pop_back();
            --m_freeCount;
            m_idleBytes -= taken->capacity;
            m_lentBytes += taken->capacity;
            freeLeft = m_freeCount;
        }
    }
    const bool made = !taken;
    if (made) {
        taken = makeBlock(size);  // outside the lock: other writers need not wait for it
        if (!taken) {
            return nullptr;
        }
        // Counted as lent only once the memory exists, so a failed allocation leaves the totals as
        // they were.
        std::lock_guard<std::mutex> guard(m_lock);
        m_lentBytes += taken->capacity;
        freeLeft = m_freeCount;
    }
    if (made) {
        logGrown(1);
    }
    logTaken(freeLeft, m_nominalCount);
    return taken.release();
}

void UserInputBufferPool::returnBuffer(UserInputBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    std::unique_ptr<UserInputBuffer> block(buffer);
    std::vector<std::unique_ptr<UserInputBuffer>> freed;  // freed after the lock is released
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t size = block->capacity;
        // The capacity is read from the block itself, so one enlarged while lent could subtract
        // more than was added; the min keeps the unsigned total from wrapping.
        m_lentBytes -= std::min(m_lentBytes, size);
        const uint64_t stream =
            size > m_blockSize && size <= STREAM_BLOCK_MAX ? STREAM_KEPT_BYTES : 0;
        // The returned block no longer counts as lent here. With a count of 2 and a blockSize of
        // 1024, if four 1024-byte blocks are lent, the first two returned are kept (caps 3072 and
        // 2048) and the other two are freed.
        const uint64_t cap = std::max({m_keptIdleBytes, m_lentBytes, stream});
        // Only a block of a size class is listed: one enlarged behind the pool's back is freed.
        if (size == blockSizeFor(size) && m_idleBytes + size <= cap) {
            m_free[classOf(size)].push_back(std::move(block));
            ++m_freeCount;
            m_idleBytes += size;
        }
        // Fewer blocks lent now: idle ones beyond the cap go, the largest first.
        for (unsigned c = kClasses; m_idleBytes > cap && c-- > 0;) {
            // A block listed just above leaves the total within the cap, so trimming happens only
            // when it was not listed. The loop condition has already lowered c, which runs from 62
            // to 0.
            std::vector<std::unique_ptr<UserInputBuffer>>& list = m_free[c];
            while (m_idleBytes > cap && !list.empty()) {
                m_idleBytes -= list.back()->capacity;
                --m_freeCount;
                freed.push_back(std::move(list.back()));
                list.pop_back();
            }
        }
    }
}

// Takes the owner's mutex, which is not recursive, so the caller must not already hold it; the
// count may be out of date on return.
size_t UserInputBufferPool::freeCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_freeCount;
}

uint64_t UserInputBufferPool::idleBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_idleBytes;
}

uint64_t UserInputBufferPool::lentBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lentBytes;
}

}  // namespace RTPS
