#include "rtps/writer/ReaderProxy.h"

#include <algorithm>
#include <utility>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/writer/StatefulWriter.h"

namespace RTPS {

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// Sequence-number order as one signed integer: high is signed, low unsigned.
int64_t orderOf(SequenceNumber_t const& sn) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sn.high)) << 32) |
                                sn.low);
}

constexpr int64_t kNoneOwed = INT64_MAX;

}  // namespace

ReaderProxy::ReaderProxy(StatefulWriter* writer, GUID_t const& reader, RTPSOutSocket* unicast,
                         bool flag, bool reliable)
    : m_writer(writer),
      m_readerGUID(reader),
      m_unicastSocket(unicast),
      m_flag(flag),
      m_reliable(reliable) {
    m_blocks.keepSwing();
}

ReaderProxy::~ReaderProxy() {
    {
        Lock lock(m_mutex);
        m_changes.clear();
    }
    // The uses the writer took for this reader's destinations.
    MessageComposer::release(m_unicastSocket);
    MessageComposer::release(m_multicastSocket.load());
}

void ReaderProxy::setMulticastSocket(RTPSOutSocket* socket) {
    MessageComposer::release(m_multicastSocket.exchange(socket));
}

uint64_t ReaderProxy::find(SequenceNumber_t const& sn, uint64_t from) const {
    if (from >= end()) {
        return end();
    }
    auto first = m_changes.begin() + static_cast<std::ptrdiff_t>(from - m_base);
    auto it = std::lower_bound(
        first, m_changes.end(), sn,
        [](ChangeForReader const& e, SequenceNumber_t const& s) { return e.sequenceNumber < s; });
    if (it == m_changes.end() || it->sequenceNumber != sn) {
        return end();
    }
    return m_base + static_cast<uint64_t>(it - m_changes.begin());
}

ChangeForReader* ReaderProxy::addChange(HistoryCache* history, CacheChange* change,
                                        ChangeForReaderStatusKind status, bool relevant,
                                        bool loaned) {
    if (history == nullptr || change == nullptr) {
        return nullptr;
    }
    Lock lock(m_mutex);
    if (!m_changes.empty() &&
        change->sampleInfo.sequenceNumber <= m_changes.back().sequenceNumber) {
        return nullptr;
    }
    const uint64_t index = end();
    ChangeForReader& entry = loaned ? m_changes.emplace_back(history, change, status, relevant,
                                                             ChangeForReader::LoanTaken{})
                                    : m_changes.emplace_back(history, change, status, relevant);
    if (m_nextNumber != SEQUENCENUMBER_NULL && m_nextNumber < entry.sequenceNumber) {
        entry.gapFrom = m_nextNumber;
    }
    m_nextNumber = entry.sequenceNumber + 1;
    m_goneBelow = SEQUENCENUMBER_NULL;  // the entry's HEARTBEAT begins at or past it
    m_allAcked = false;
    if (status == UNSENT) {
        if (!m_unsentPending) {
            m_firstUnsent = index;
        }
        m_unsentPending = true;
    } else if (status == UNACKNOWLEDGED) {
        m_unackedPresent = true;
    }
    if (!relevant && index == m_firstRelevant) {
        m_firstRelevant = index + 1;
    }
    publishAcked();
    return &entry;
}

void ReaderProxy::coverFrom(SequenceNumber_t const& first) {
    Lock lock(m_mutex);
    if (m_changes.empty() && m_nextNumber == SEQUENCENUMBER_NULL) {
        m_nextNumber = first;
    }
}

void ReaderProxy::owedOnlyFrom(SequenceNumber_t const& first) {
    Lock lock(m_mutex);
    m_firstOwed = first;
}

SequenceNumber_t ReaderProxy::unownedEnd() {
    Lock lock(m_mutex);
    const SequenceNumber_t one{0, 1};
    if (!m_changes.empty() || m_firstOwed == SEQUENCENUMBER_NULL || !(one < m_firstOwed)) {
        return SEQUENCENUMBER_NULL;
    }
    return m_firstOwed;
}

void ReaderProxy::goneBelow(SequenceNumber_t const& from, SequenceNumber_t const& next) {
    Lock lock(m_mutex);
    if (!m_reliable || !(SequenceNumber_t{0, 0} < from) || !(from < next)) {
        return;
    }
    // Numbers between held entries are holes the writer skipped (a GAP tells the reader); only
    // those below the first entry were given up while the reader was away.
    m_givenUpBelow = next;
    if (!m_changes.empty()) {
        if (m_changes.front().sequenceNumber < next) {
            m_givenUpBelow = m_changes.front().sequenceNumber;
        }
        return;
    }
    m_goneFrom = from;
    m_goneBelow = next;
    m_unackedPresent = true;
    m_allAcked = false;
    publishAcked();
}

std::vector<ChangeForReader*> ReaderProxy::unsent_changes() {
    std::vector<ChangeForReader*> out;
    unsent_changes(out);
    return out;
}

void ReaderProxy::unsent_changes(std::vector<ChangeForReader*>& out) {
    out.clear();
    if (!m_unsentPending) {
        return;
    }
    Lock lock(m_mutex);
    for (uint64_t i = m_firstUnsent; i < end(); ++i) {
        ChangeForReader* e = at(i);
        if (e->status == UNSENT) {
            e->status = UNDERWAY;
            out.push_back(e);
        }
    }
    m_unsentPending = false;
    m_firstUnsent = m_base;
    if (!out.empty()) {
        m_dataSent = true;
    }
}

std::vector<ChangeForReader*> ReaderProxy::requested_changes() {
    std::vector<ChangeForReader*> out;
    Lock lock(m_mutex);
    if (m_firstRequested == kNoneRequested) {
        return out;
    }
    const uint64_t from = std::max(m_firstRequested, m_firstNotAcked);
    m_firstRequested = kNoneRequested;
    for (uint64_t i = from; i < end(); ++i) {
        ChangeForReader* e = at(i);
        if (e->status == REQUESTED) {
            e->status = UNDERWAY;
            out.push_back(e);
        }
    }
    return out;
}

bool ReaderProxy::unackedFrom(uint64_t i) {
    for (; i < end(); ++i) {
        if (at(i)->status == UNACKNOWLEDGED) {
            return true;
        }
    }
    return false;
}

void ReaderProxy::sentToBestEffort(ChangeForReader* entry) {
    if (entry == nullptr) {
        return;
    }
    entry->status = ACKNOWLEDGED;
    while (m_firstNotAcked < end() && at(m_firstNotAcked)->status == ACKNOWLEDGED) {
        ++m_firstNotAcked;
    }
    if (m_firstNotAcked >= end()) {
        m_allAcked = true;
    }
    publishAcked();
}

void ReaderProxy::unacked_changes_set(std::vector<ChangeForReader*> const& entries) {
    Lock lock(m_mutex);
    if (!m_reliable) {
        for (ChangeForReader* e : entries) {
            sentToBestEffort(e);
        }
        return;
    }
    for (ChangeForReader* e : entries) {
        if (e != nullptr && e->status != ACKNOWLEDGED) {
            e->status = UNACKNOWLEDGED;
        }
    }
    m_unackedPresent = true;
}

void ReaderProxy::unacked_changes_set(ChangeForReader* entry) {
    Lock lock(m_mutex);
    if (!m_reliable) {
        sentToBestEffort(entry);
        return;
    }
    if (entry != nullptr && entry->status != ACKNOWLEDGED) {
        entry->status = UNACKNOWLEDGED;
    }
    m_unackedPresent = true;
}

bool ReaderProxy::acked_changes_set(SequenceNumber_t const& base) {
    Lock lock(m_mutex);
    if (m_goneBelow != SEQUENCENUMBER_NULL) {
        if (base < m_goneBelow) {
            return false;
        }
        m_goneBelow = SEQUENCENUMBER_NULL;
        publishAcked();
    }
    if (m_firstNotAcked >= end()) {
        m_unackedPresent = false;
        m_allAcked = true;
        return true;
    }
    // The entries are in number order: those below base are a prefix.
    uint64_t i = m_firstNotAcked;
    for (; i < end() && at(i)->sequenceNumber < base; ++i) {
        at(i)->status = ACKNOWLEDGED;
    }
    m_firstNotAcked = i;
    m_unackedPresent = unackedFrom(i);
    if (m_firstNotAcked >= end()) {
        m_allAcked = true;
    }
    publishAcked();
    return m_allAcked;
}

void ReaderProxy::requested_changes_set(std::vector<SequenceNumber_t> const& requested) {
    Lock lock(m_mutex);
    for (SequenceNumber_t const& sn : requested) {
        const uint64_t i = find(sn, m_base);
        if (i == end()) {
            if (m_givenUpBelow != SEQUENCENUMBER_NULL && sn < m_givenUpBelow) {
                m_askedGivenUp = true;  // lost while the reader was away
                continue;
            }
            // Below the last number entered, so the writer has given it up, or below the first
            // one owed; a number above both may still come.
            const bool enteredPast = m_nextNumber != SEQUENCENUMBER_NULL && sn < m_nextNumber;
            const bool neverOwed = m_firstOwed != SEQUENCENUMBER_NULL && sn < m_firstOwed;
            if ((enteredPast || neverOwed) && m_unheld.size() < kMaxUnheld) {
                // The hole runs up to the next entry; from that entry's GAP start when it
                // has one, so that a reader far behind is not told a number at a time.
                auto next =
                    std::lower_bound(m_changes.begin(), m_changes.end(), sn,
                                     [](ChangeForReader const& e, SequenceNumber_t const& s) {
                                         return e.sequenceNumber < s;
                                     });
                const bool last = next == m_changes.end();
                SequenceNumber_t holeEnd = last ? m_nextNumber : next->sequenceNumber;
                if (last && neverOwed &&
                    (holeEnd == SEQUENCENUMBER_NULL || holeEnd < m_firstOwed)) {
                    holeEnd = m_firstOwed;
                }
                const SequenceNumber_t holeStart =
                    !last && next->gapFrom <= sn ? next->gapFrom : sn;
                m_unheld.emplace_back(holeStart, holeEnd);
            }
            continue;
        }
        if (i < m_firstNotAcked) {
            // Acknowledged before and asked for again: the reader started over (it lost this
            // writer's participant and found it again), so what it had is due once more.
            m_firstNotAcked = i;
            m_allAcked = false;
        }
        ChangeForReader* e = at(i);
        e->status = REQUESTED;
        m_firstRequested = std::min(m_firstRequested, i);
        if (!e->fragmentsRequested) {
            // Asked for without a NACK_FRAG: the reader has none of it, all of it goes again.
            e->setFragments(REQUESTED);
        }
    }
    m_unackedPresent = unackedFrom(m_firstNotAcked) || m_goneBelow != SEQUENCENUMBER_NULL;
    publishAcked();
}

void ReaderProxy::takeUnheld(std::vector<Range>& out) {
    out.clear();
    std::vector<Range> taken;
    {
        Lock lock(m_mutex);
        taken.swap(m_unheld);
    }
    std::sort(taken.begin(), taken.end());
    for (Range const& r : taken) {
        if (!out.empty() && r.first <= out.back().second) {
            out.back().second = std::max(out.back().second, r.second);
        } else {
            out.push_back(r);
        }
    }
}

void ReaderProxy::setIrrelevantAt(uint64_t index) {
    vexalog::Logger::getLogger().logMessage(
        "ReaderProxy::setIrrelevant", vexalog::Logger::SEV_DEBUG_2,
        vexares::RTPS_MSG_PROXY_CHANGE_IRRELEVANT, static_cast<unsigned long long>(index),
        static_cast<unsigned long long>(m_firstRelevant));
    at(index)->relevant = false;
    if (index == m_firstRelevant) {
        uint64_t next = index + 1;
        while (next < end() && !at(next)->relevant) {
            ++next;
        }
        m_firstRelevant = next;
    }
}

void ReaderProxy::setIrrelevant(SequenceNumber_t const& sn) {
    Lock lock(m_mutex);
    const uint64_t i = find(sn, m_firstRelevant);
    if (i != end()) {
        setIrrelevantAt(i);
    }
}

void ReaderProxy::removeChange(SequenceNumber_t const& sn) {
    Lock lock(m_mutex);
    removeLocked(sn, nullptr, nullptr);
}

void ReaderProxy::removeChanges(SequenceNumber_t const* numbers, size_t count,
                                HistoryCache const* history, std::vector<CacheChange*>& loaned) {
    Lock lock(m_mutex);
    for (size_t i = 0; i < count; ++i) {
        removeLocked(numbers[i], history, &loaned);
    }
}

void ReaderProxy::removeLocked(SequenceNumber_t const& sn, HistoryCache const* history,
                               std::vector<CacheChange*>* loaned) {
    auto forget = [&](ChangeForReader& entry) {
        entry.relevant = false;
        if (loaned != nullptr) {
            entry.handLoanOver(history, *loaned);
        } else {
            entry.releaseChange();
        }
    };
    // Readers acknowledge in order, so the change that goes is nearly always the oldest: it
    // leaves from the front without a search.
    if (!m_changes.empty() && m_changes.front().sequenceNumber == sn) {
        forget(m_changes.front());
        dropRemovedFront();
        return;
    }
    const uint64_t i = find(sn, m_base);
    if (i == end()) {
        return;
    }
    if (i >= m_firstRelevant && at(i)->relevant) {
        setIrrelevantAt(i);
    }
    forget(*at(i));
    dropRemovedFront();
}

void ReaderProxy::dropRemovedFront() {
    while (!m_changes.empty() && m_changes.front().change == nullptr) {
        m_changes.pop_front();
        ++m_base;
    }
    m_firstUnsent = std::max(m_firstUnsent, m_base);
    m_firstNotAcked = std::max(m_firstNotAcked, m_base);
    if (m_firstRelevant < m_base) {
        // The first relevant entry may have left with the front: look on from the new front.
        m_firstRelevant = m_base;
        while (m_firstRelevant < end() && !at(m_firstRelevant)->relevant) {
            ++m_firstRelevant;
        }
    }
    publishAcked();
}

void ReaderProxy::publishAcked() {
    int64_t owed = kNoneOwed;
    if (m_firstNotAcked < end()) {
        owed = orderOf(at(m_firstNotAcked)->sequenceNumber);
    } else if (m_goneBelow != SEQUENCENUMBER_NULL) {
        owed = orderOf(m_goneFrom);
    }
    m_owedFrom.store(owed, std::memory_order_release);
}

void ReaderProxy::getRelevantRange(SequenceNumber_t& first, SequenceNumber_t& last) {
    Lock lock(m_mutex);
    if (m_firstRelevant < end()) {
        first = at(m_firstRelevant)->gapFrom;
        last = m_changes.back().sequenceNumber;
    } else if (m_goneBelow != SEQUENCENUMBER_NULL) {
        first = m_goneBelow;
        last = m_goneBelow;
        --last;
    } else if (m_firstNotAcked < end()) {
        // Held for it, but none due to it: their GAP may have been lost, and an empty range past
        // them has it acknowledge them all the same, so that the history may free them.
        first = m_nextNumber;
        last = m_nextNumber;
        --last;
    } else {
        first = SEQUENCENUMBER_NULL;
        last = SEQUENCENUMBER_NULL;
    }
}

bool ReaderProxy::checkAcknowledged(SequenceNumber_t const& sn) {
    if (m_allAcked) {
        return true;
    }
    const int64_t owed = m_owedFrom.load(std::memory_order_acquire);
    return owed == kNoneOwed || orderOf(sn) < owed;
}

SequenceNumber_t ReaderProxy::firstOwed(SequenceNumber_t const& next) const {
    const int64_t owed = m_owedFrom.load(std::memory_order_acquire);
    if (m_allAcked || owed == kNoneOwed) {
        return next;
    }
    return SequenceNumber_t{static_cast<int32_t>(static_cast<uint64_t>(owed) >> 32),
                            static_cast<uint32_t>(owed)};
}

ChangeForReaderStatusKind ReaderProxy::getFragmentStatus(ChangeForReader* entry, uint32_t index) {
    Lock lock(m_mutex);
    if (entry == nullptr || !entry->fragmentStatus || index >= entry->fragmentCount) {
        return UNACKNOWLEDGED;
    }
    return static_cast<ChangeForReaderStatusKind>(entry->fragmentStatus[index]);
}

void ReaderProxy::setFragmentStatus(ChangeForReader* entry, uint32_t index,
                                    ChangeForReaderStatusKind status) {
    Lock lock(m_mutex);
    if (entry != nullptr && entry->fragmentStatus && index < entry->fragmentCount) {
        entry->fragmentStatus[index] = status;
    }
}

void ReaderProxy::setFragmentsRequested(SequenceNumber_t const& sn, FragmentNumberSet const& set) {
    Lock lock(m_mutex);
    const uint64_t i = find(sn, m_firstNotAcked);
    if (i == end()) {
        return;
    }
    ChangeForReader* e = at(i);
    // Fragment numbers on the wire count from 1; a base of 0 names no fragment.
    if (set.bitmapBase == 0 || e->status == UNSENT) {
        return;
    }
    if (!e->fragmentStatus) {
        // Sent, but never cut for this reader: it came in another reader's fragments to their
        // group. It goes again whole, cut as the group's was; ignored, the reader would ask for
        // it for good, and never by an ACKNACK, since it holds some of it.
        e->status = REQUESTED;
        m_firstRequested = std::min(m_firstRequested, i);
        return;
    }
    const uint32_t f0 = set.bitmapBase - 1;
    if (f0 >= e->fragmentCount || set.numBits == 0) {
        return;
    }
    if (!e->fragmentsRequested) {
        // The reader has the rest: sending the whole sample again for a few fragments would
        // overrun its socket buffer and lose the tail once more. Further NACK_FRAGs before the
        // answer (a set holds 256 fragments) add to these.
        e->setFragments(UNACKNOWLEDGED);
        e->fragmentsRequested = true;
    }
    for (uint32_t j = 0; j < set.numBits && j < e->fragmentCount - f0; ++j) {
        if (set.isSet(j)) {
            e->fragmentStatus[f0 + j] = REQUESTED;
        }
    }
    e->status = REQUESTED;
    m_firstRequested = std::min(m_firstRequested, i);
}

void ReaderProxy::fragmentsAnswered(ChangeForReader* entry) {
    Lock lock(m_mutex);
    entry->fragmentsRequested = false;
}

void ReaderProxy::holdSuppressed(uint64_t token, std::vector<SequenceNumber_t> sent) {
    Lock lock(m_mutex);
    m_suppressed[token] = std::move(sent);
}

bool ReaderProxy::releaseSuppressed(uint64_t token) {
    Lock lock(m_mutex);
    auto it = m_suppressed.find(token);
    if (it == m_suppressed.end()) {
        return false;
    }
    // Only what is still on its way: an entry acknowledged or asked for again meanwhile keeps
    // its newer state.
    for (SequenceNumber_t const& sn : it->second) {
        const uint64_t i = find(sn, m_firstNotAcked);
        if (i != end() && at(i)->status == UNDERWAY) {
            at(i)->status = UNACKNOWLEDGED;
        }
    }
    m_suppressed.erase(it);
    m_unackedPresent = true;
    return true;
}

uint32_t ReaderProxy::nextHeartbeatCount() {
    Lock lock(m_mutex);
    m_heartbeatCount = m_writer != nullptr ? m_writer->nextHeartbeatCount() : m_heartbeatCount + 1;
    return m_heartbeatCount;
}

bool ReaderProxy::acceptAckNackCount(uint32_t count) {
    Lock lock(m_mutex);
    return m_ackNackCount.accept(count);
}

bool ReaderProxy::acceptNackFragCount(uint32_t count) {
    Lock lock(m_mutex);
    return m_nackFragCount.accept(count);
}

size_t ReaderProxy::entryCount() {
    Lock lock(m_mutex);
    return m_changes.size();
}

}  // namespace RTPS
