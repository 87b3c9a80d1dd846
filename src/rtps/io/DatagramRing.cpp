#include "rtps/io/DatagramRing.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace RTPS {

namespace {
constexpr size_t PAGE = 4096;
constexpr size_t MAX_DATAGRAM = 65535;
}  // namespace

DatagramRing::DatagramRing(size_t maxBytes, size_t minLength) {
    if (minLength == 0) {
        minLength = 1;
    }
    // What `maxBytes` of the shortest datagrams take with their headers and padding, and room
    // for the largest record twice over: once for the end of the block a wrap leaves unused,
    // once so that a record always fits on one side of the oldest.
    size_t const records = maxBytes / minLength + 1;
    size_t const worst = maxBytes + records * (HEADER + 7) + 2 * recordSize(MAX_DATAGRAM) + 8;
    m_capacity = (worst + PAGE - 1) / PAGE * PAGE;
    void* block = ::mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "mmap of a datagram queue");
    }
    m_block = static_cast<uint8_t*>(block);
}

DatagramRing::~DatagramRing() {
    ::munmap(m_block, m_capacity);
}

uint32_t DatagramRing::lengthAt(size_t offset) const {
    uint32_t length;
    std::memcpy(&length, m_block + offset, sizeof length);
    return length;
}

bool DatagramRing::push(void const* data, uint16_t length, uint64_t arrivedMks) {
    size_t const need = recordSize(length);
    size_t at = m_tail;
    if (m_count == 0) {
        if (need > m_capacity) {
            return false;
        }
        at = 0;
    } else if (m_tail >= m_head) {
        if (m_capacity - m_tail < need) {
            // The oldest record must stay ahead of the tail, or full would look empty.
            if (need >= m_head) {
                return false;
            }
            if (m_capacity - m_tail >= HEADER) {
                uint32_t const wrap = WRAP;
                std::memcpy(m_block + m_tail, &wrap, sizeof wrap);
            }
            at = 0;
        }
    } else if (m_tail + need >= m_head) {
        return false;
    }
    uint32_t const length32 = length;
    std::memcpy(m_block + at, &length32, sizeof length32);
    std::memcpy(m_block + at + 8, &arrivedMks, sizeof arrivedMks);
    std::memcpy(m_block + at + HEADER, data, length);
    m_tail = at + need;
    if (m_tail > m_touched) {
        m_touched = m_tail;
    }
    ++m_count;
    return true;
}

uint8_t const* DatagramRing::frontData() const {
    return m_block + m_head + HEADER;
}

uint16_t DatagramRing::frontLength() const {
    return static_cast<uint16_t>(lengthAt(m_head));
}

uint64_t DatagramRing::frontArrivedMks() const {
    uint64_t arrived;
    std::memcpy(&arrived, m_block + m_head + 8, sizeof arrived);
    return arrived;
}

void DatagramRing::pop() {
    m_head += recordSize(lengthAt(m_head));
    if (--m_count == 0) {
        // Empty: start again at the block's warm start.
        m_head = 0;
        m_tail = 0;
        if (m_touched > KEPT_BYTES) {
            giveBack();
        }
        return;
    }
    if (m_capacity - m_head < HEADER || lengthAt(m_head) == WRAP) {
        m_head = 0;
    }
}

void DatagramRing::giveBack() {
    size_t const end = (m_touched + PAGE - 1) / PAGE * PAGE;
    ::madvise(m_block + KEPT_BYTES, end - KEPT_BYTES, MADV_DONTNEED);
    m_touched = KEPT_BYTES;
}

}  // namespace RTPS
