#pragma once

#include <cstddef>
#include <cstdint>

namespace RTPS {

// Datagrams waiting in the order they came, copied into one block reserved for them alone
// instead of the heap of whichever thread received them. A burst then leaves nothing behind
// in those threads' malloc areas: once the ring is empty again the next datagram goes back to
// its start, and the pages a burst touched beyond the first KEPT_BYTES are given back to the
// system.
//
// Holds `maxBytes` of datagrams of at least `minLength` bytes each whatever way they wrap, so a
// caller that bounds the bytes it queues never finds it full. The block is reserved at
// construction (std::system_error when the system refuses it) and touched only as used.
// Not thread-safe: the owner's mutex guards every call.
class DatagramRing {
public:
    static constexpr size_t KEPT_BYTES = size_t{16} << 10;

    DatagramRing(size_t maxBytes, size_t minLength);
    ~DatagramRing();

    DatagramRing(DatagramRing const&) = delete;
    DatagramRing& operator=(DatagramRing const&) = delete;

    // Copies one datagram behind the others with the time it arrived (the owner's clock,
    // kept as given); false, with nothing changed, when it does not fit.
    bool push(void const* data, uint16_t length, uint64_t arrivedMks = 0);
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    // The oldest datagram; only while not empty. Valid until the next pop.
    uint8_t const* frontData() const;
    uint16_t frontLength() const;
    uint64_t frontArrivedMks() const;
    // Forgets the oldest datagram; only while not empty.
    void pop();

private:
    // Each datagram sits behind a header (its length, then its arrival time at offset 8) and
    // starts 8-aligned.
    static constexpr size_t HEADER = 16;
    static constexpr uint32_t WRAP = UINT32_MAX;  // the next record is at the block's start
    static size_t recordSize(size_t length) { return HEADER + (length + 7) / 8 * 8; }
    uint32_t lengthAt(size_t offset) const;
    void giveBack();

    uint8_t* m_block = nullptr;
    size_t m_capacity = 0;
    size_t m_head = 0;  // offset of the oldest record
    size_t m_tail = 0;  // where the next one goes
    size_t m_count = 0;
    size_t m_touched = 0;  // high-water mark of m_tail since the last giveBack
};

}  // namespace RTPS
