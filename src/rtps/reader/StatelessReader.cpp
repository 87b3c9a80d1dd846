/*
 * Filters incoming changes by sequence number before they reach the base reader, and counts what a
 * user reader misses. A change passes checkLast, then ReaderImpl::addChange, and only if that
 * keeps it does advance() raise the writer's mark and give reportLost the numbers skipped; a GAP
 * raises the same mark without a change. Matching and departure add, mark and remove entries in
 * m_last under m_lastMutex, and purgePending and the communication object are called after it is
 * released. The receive methods hold m_receiveBusy, which stop() waits on once it has cleared
 * m_running.
 */
#include "rtps/reader/StatelessReader.h"

#include <algorithm>
#include <cstring>

#include "rtps/discovery/DiscoveryRecords.h"
#include "rtps/history/CacheChange.h"
#include "rtps/participant/CommunicationObject.h"
#include "rtps/participant/Participant.h"
#include "rtps/wire/GapData.h"
#include "rtps/wire/HeartbeatData.h"

namespace RTPS {

namespace {

// Initial capacity only: the table still grows past 16 writers.
constexpr size_t TABLE_RESERVE = 16;

// A sequence number as one count; 0 for the invalid (negative) ones.
uint64_t valueOf(SequenceNumber_t const& sn) {
    if (sn.high < 0) {
        return 0;
    }
    return (uint64_t{static_cast<uint32_t>(sn.high)} << 32) | sn.low;
}

}  // namespace

StatelessReader::StatelessReader(Participant* participant, EndpointConfig const* config,
                                 vexa::dds::SubscriptionBuiltinTopicData const* description,
                                 void* userData, CommunicationObject* communicationObject,
                                 COMMUNICATION_MODE mode, ReassemblyLimits const* limits)
    : ReaderImpl(participant, config, description, userData, communicationObject, mode, limits) {
    m_last.reserve(TABLE_RESERVE);
}

StatelessReader::~StatelessReader() {
    // The wait has to happen here: m_receiveBusy and the table are destroyed right after this
    // body, before the base class, so a receive call still inside would use dead members.
    if (m_running.load()) {
        stop();
    }
}

bool StatelessReader::isSpdpReader() const {
    return m_guid.entityId == _ENTITYID_SPDP_BUILTIN_PARTICIPANT_READER;
}

bool StatelessReader::takesMatchedOnly() const {
    return isUserReader();
}

void StatelessReader::stop() {
    // The flag goes first. A receive method enters m_receiveBusy before it reads m_running, so it
    // either sees false and leaves, or is already counted and waited for below.
    m_running = false;
    stopHistoryLoading();
    m_receiveBusy.waitIdle();
}

bool StatelessReader::waitForHistoricalData(vexa::dds::Duration_t) {
    return true;
}

CacheChange* StatelessReader::addChange(CacheChange* change) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || change == nullptr) {
        return nullptr;
    }
    expireLeaving();
    GUID_t writer = change->writerGUID;
    SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
    bool const spdp = isSpdpReader();
    // The SPDP reader skips both this check and the mark below, so a repeated number passes and
    // its writers get no table entry here.
    if (!spdp && !checkLast(writer, sn)) {
        return nullptr;
    }
    CacheChange* kept = ReaderImpl::addChange(change);
    if (kept != nullptr && !spdp) {
        // Only a kept change moves the mark: after a refusal by the base class the same number can
        // still be taken if it comes again.
        reportLost(advance(writer, sn));
    }
    return kept;
}

bool StatelessReader::gap(GapData* gap) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || gap == nullptr || !takesMatchedOnly()) {
        return false;
    }
    expireLeaving();
    uint64_t const start = valueOf(gap->gapStart);
    uint64_t const base = valueOf(gap->gapList.bitmapBase);
    // With start at least 1 and base not below it, base - 1 cannot wrap.
    if (start == 0 || base < start) {
        return false;
    }
    // The run of numbers the GAP covers from its start: up to the base, then the set bits that
    // follow it without a hole.
    uint64_t last = base - 1;
    // Base 8 with bits 0, 1 and 3 set gives 9. The run stops at the first clear bit, because a
    // mark above 10 would refuse 10 if it came.
    for (uint32_t i = 0; i < gap->gapList.numBits && gap->gapList.isSet(i); ++i) {
        last = base + i;
    }
    uint64_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        auto it = std::find_if(m_last.begin(), m_last.end(),
                               [&](Last const& l) { return l.writer == gap->writerGUID; });
        if (it == m_last.end()) {
            return false;
        }
        // Before the writer's first number taken, nothing counts; the first data sets the mark.
        if (!it->taken || last < start) {
            return true;
        }
        uint64_t const taken = valueOf(it->sn);
        if (last <= taken) {
            return true;
        }
        // The writer sends in order: what it did not declare irrelevant below the GAP and has
        // not come is lost, and would be dropped now if it came.
        if (start > taken + 1) {
            // With 3 taken and a GAP from 5, only 4 is lost: 5 - 3 - 1.
            lost = start - taken - 1;
        }
        // The declared numbers are now below the mark, so the next data does not count them as
        // skipped: after a GAP up to 9, number 10 skips none.
        it->sn = SequenceNumber_t{static_cast<int32_t>(last >> 32), static_cast<uint32_t>(last)};
    }
    reportLost(lost);
    return true;
}

// Works out the skipped numbers from the old mark, then moves it. A user reader without an entry
// for the writer, say one unmatched since checkLast, gets 0 and no new entry.
uint64_t StatelessReader::advance(GUID_t const& writer, SequenceNumber_t sn) {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    for (Last& l : m_last) {
        if (l.writer == writer) {
            uint64_t skipped = 0;
            if (l.taken && takesMatchedOnly() && l.sn < sn) {
                uint64_t const from = valueOf(l.sn);
                uint64_t const to = valueOf(sn);
                // Mark 7 and new number 10 give 2, for 8 and 9; neighbours give 0.
                skipped = to > from + 1 ? to - from - 1 : 0;
            }
            // An untaken entry holds only a placeholder, so the first number replaces it outright;
            // after that the mark can only rise.
            l.sn = l.taken ? std::max(l.sn, sn) : sn;
            l.taken = true;
            return skipped;
        }
    }
    if (!takesMatchedOnly()) {
        m_last.push_back(Last{writer, sn, true});
    }
    return 0;
}

void StatelessReader::reportLost(uint64_t count) {
    if (count != 0 && isUserReader() && m_communicationObject != nullptr) {
        m_communicationObject->samplesLost(this, m_userData, count);
    }
}

void StatelessReader::heatrbeat(HeartbeatData* heartbeat) {
    BusyScope busy(m_receiveBusy);
    if (!m_running.load() || heartbeat == nullptr || !heartbeat->livelinessFlag ||
        !heartbeat->finalFlag || m_communicationObject == nullptr) {
        return;
    }
    EntityId_t id = heartbeat->writerGUID.entityId;
    // Cleared in the local copy: the writer is reported without its kind, and the heartbeat stays
    // as it came.
    id.entityKind = 0;
    unsigned int prefix[3];
    std::memcpy(prefix, heartbeat->writerGUID.guidPrefix, sizeof prefix);
    m_communicationObject->assertLiveliness(this, m_userData, prefix, entityIdToU32(id));
}

void StatelessReader::checkMatchedWriters(std::vector<WriterProxyInfo*> writers) {
    if (!takesMatchedOnly()) {
        return;
    }
    std::vector<GUID_t> gone;
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        // Built aside so that a writer already known keeps its mark; a fresh entry would let its
        // old numbers in again.
        std::vector<Last> next;
        next.reserve(writers.size());
        for (WriterProxyInfo const* w : writers) {
            if (w == nullptr || w->remoteWriterGuid == GUID_UNKNOWN) {
                continue;
            }
            GUID_t const& g = w->remoteWriterGuid;
            auto known = std::find_if(m_last.begin(), m_last.end(),
                                      [&](Last const& l) { return l.writer == g; });
            bool const listed =
                std::any_of(next.begin(), next.end(), [&](Last const& l) { return l.writer == g; });
            if (!listed) {
                next.push_back(known != m_last.end() ? *known
                                                     : Last{g, SEQUENCENUMBER_NULL, false});
                // Being listed again cancels a departure under way.
                next.back().leavingUntil = 0;
            }
        }
        for (Last const& l : m_last) {
            if (std::any_of(next.begin(), next.end(),
                            [&](Last const& n) { return n.writer == l.writer; })) {
                continue;
            }
            // Discovery forgot a departed writer at once: it leaves in its own time.
            if (l.leavingUntil != 0) {
                next.push_back(l);
            } else {
                gone.push_back(l.writer);
            }
        }
        m_last.swap(next);
        countLeavingLocked();
    }
    unmatch(gone);
    // Needs the mutex released, as it locks it again and std::mutex cannot be locked twice by one
    // thread.
    expireLeaving();
}

void StatelessReader::checkMatchedWriter(DiscoveredWriterData const* data) {
    if (data == nullptr || !takesMatchedOnly()) {
        return;
    }
    vexa::dds::SubscriptionBuiltinTopicData* own = takeDCPSConfig();
    if (own == nullptr) {
        return;  // stopped
    }
    // Copied so that the config is given back before the matching runs.
    vexa::dds::SubscriptionBuiltinTopicData const description = *own;
    freeDCPSConfig();
    GUID_t const& writer = data->writerProxy.remoteWriterGuid;
    bool const matches = m_participant->endpointsMatch(data->publicationData, description);
    bool known;
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        auto it = std::find_if(m_last.begin(), m_last.end(),
                               [&](Last const& l) { return l.writer == writer; });
        known = it != m_last.end();
        if (matches && !known) {
            m_last.push_back(Last{writer, SEQUENCENUMBER_NULL, false});
        } else if (matches) {
            it->leavingUntil = 0;  // announced again
        } else if (known) {
            m_last.erase(it);
        }
        countLeavingLocked();
    }
    if (!matches && known) {
        unmatch({writer});
    }
}

void StatelessReader::unmatch(std::vector<GUID_t> const& writers) {
    for (GUID_t const& w : writers) {
        purgePending(w);
    }
}

namespace {

// A remote with the participant's entity id stands for every writer under that prefix; otherwise
// the entity id must agree too.
bool isOf(GUID_t const& writer, GUID_t const& remote) {
    return prefixEq(writer.guidPrefix, remote.guidPrefix) &&
           (remote.entityId == _ENTITYID_PARTICIPANT || writer.entityId == remote.entityId);
}

}  // namespace

void StatelessReader::removeMatchedWriters(GUID_t remote) {
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        m_last.erase(std::remove_if(m_last.begin(), m_last.end(),
                                    [&](Last const& l) { return isOf(l.writer, remote); }),
                     m_last.end());
        countLeavingLocked();
    }
    purgePending(remote);
}

void StatelessReader::removeDepartedWriters(GUID_t remote) {
    // Only user readers let a writer linger; a built-in reader forgets it now.
    if (!takesMatchedOnly()) {
        removeMatchedWriters(remote);
        return;
    }
    uint64_t const until = nowMks() + DEPARTURE_LINGER_MKS;
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        for (Last& l : m_last) {
            // A repeated announcement does not push the deadline back.
            if (isOf(l.writer, remote) && l.leavingUntil == 0) {
                l.leavingUntil = until;
            }
        }
        countLeavingLocked();
    }
    expireLeaving();
}

// Call with m_lastMutex held, after any change to which entries are leaving. A stale zero would
// make expireLeaving() return early and keep departed writers in the table.
void StatelessReader::countLeavingLocked() {
    m_leaving.store(static_cast<size_t>(std::count_if(
        m_last.begin(), m_last.end(), [](Last const& l) { return l.leavingUntil != 0; })));
}

void StatelessReader::expireLeaving() {
    if (m_leaving.load() == 0) {
        return;
    }
    uint64_t const now = nowMks();
    std::vector<GUID_t> gone;
    {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        for (auto it = m_last.begin(); it != m_last.end();) {
            if (it->leavingUntil != 0 && now >= it->leavingUntil) {
                gone.push_back(it->writer);
                it = m_last.erase(it);
            } else {
                ++it;
            }
        }
        countLeavingLocked();
    }
    unmatch(gone);
}

// Only tests; advance() moves the mark later. Mark 7 passes 8 and refuses 7, while a matched
// writer with nothing taken yet passes any number.
bool StatelessReader::checkLast(GUID_t& writer, SequenceNumber_t sn) {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    for (Last const& l : m_last) {
        if (l.writer == writer) {
            return !l.taken || sn > l.sn;
        }
    }
    return !takesMatchedOnly();
}

// The skipped count is discarded, so numbers passed over this way are not reported lost.
void StatelessReader::setLast(GUID_t& writer, SequenceNumber_t sn) {
    (void)advance(writer, sn);
}

size_t StatelessReader::knownWriterCount() {
    // Overdue writers go first, so they are not counted.
    expireLeaving();
    std::lock_guard<std::mutex> lock(m_lastMutex);
    return m_last.size();
}

}  // namespace RTPS
