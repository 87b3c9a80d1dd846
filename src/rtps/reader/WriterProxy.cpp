/*
 * Tracks one writer's sequence numbers in a sliding window, puts its changes in order and builds
 * the acknowledgements sent back. The window starts at m_base, the lowest number not yet done, and
 * holds one state per number; data, GAPs and HEARTBEATs change states, then advance() drops the
 * done ones from the front. Changes that come early wait in m_held, and a turn lets one delivery
 * run at a time: offer() or takeDue() starts it, and delivered() ends it and may hand out the
 * next. No method takes a lock on the proxy's state, so calls on one proxy must not overlap.
 */
#include "rtps/reader/WriterProxy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "rtps/history/CacheChange.h"
#include "rtps/io/MessageComposer.h"
#include "rtps/reader/StatefulReader.h"

namespace RTPS {

namespace {

// Done numbers leave the window; missing, held and delivering ones keep it open.
bool isDone(uint8_t state) {
    return state == WriterProxy::LOST || state == WriterProxy::RECEIVED ||
           state == WriterProxy::IRRELEVANT;
}

}  // namespace

// With a resume number the window starts there and losses count at once; with 0 it starts at 1 and
// they count only after the first HEARTBEAT taken.
WriterProxy::WriterProxy(StatefulReader* owner, GUID_t const& writer, RTPSOutSocket* socket,
                         uint64_t resume)
    : m_owner(owner),
      m_writer(writer),
      m_socket(socket),
      m_base(resume != 0 ? resume : 1),
      m_countsLost(resume != 0) {
    m_nodes.keepSwing();
}

WriterProxy::~WriterProxy() {
    MessageComposer::release(m_socket);  // the use makeProxy took
}

uint32_t WriterProxy::nextAckNackCount() {
    return m_owner != nullptr ? m_owner->nextAckNackCount() : ++m_ackNackCount;
}

bool WriterProxy::valueOf(SequenceNumber_t sn, uint64_t& value) {
    if (sn.high < 0) {
        return false;
    }
    // High 1 and low 2 give 4294967298. Negative numbers are refused above, so the result stays
    // below 2^63 and sequenceOf() can turn it back.
    value = (uint64_t{static_cast<uint32_t>(sn.high)} << 32) | sn.low;
    return true;
}

SequenceNumber_t WriterProxy::sequenceOf(uint64_t value) {
    return SequenceNumber_t{static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value)};
}

// Makes the window reach last, giving the new numbers the state fill. With base 5 and three states
// the highest is 7, so last 9 appends 8 and 9. An empty window has highest m_base - 1. The base
// may move here, so callers must compare their number with it again.
void WriterProxy::updateTo(uint64_t last, State fill) {
    uint64_t const highest = m_base + m_states.size() - 1;
    if (last <= highest) {
        return;
    }
    if (last - m_base + 1 > MAX_WINDOW) {
        // Slide: what would fall out of the window is declared lost, held changes with it.
        uint64_t const newBase = last - MAX_WINDOW + 1;
        // If the window held 4, base 1 with two states and last 10 would give newBase 7: two
        // states are dropped, and 3 to 6, which never had a state, are added to the loss
        // separately.
        uint64_t const drop = std::min<uint64_t>(newBase - m_base, m_states.size());
        if (m_countsLost) {
            m_lost += static_cast<uint64_t>(std::count_if(
                m_states.begin(), m_states.begin() + static_cast<std::ptrdiff_t>(drop),
                [](uint8_t state) { return !isDone(state); }));
            m_lost += newBase - m_base - drop;  // never announced, and gone already
        }
        m_states.erase(m_states.begin(), m_states.begin() + static_cast<std::ptrdiff_t>(drop));
        m_base = newBase;
        dropHeldBelowBase();
    }
    // One by one at the back: insert into an emptied deque places them before its start, in a
    // fresh block each time, and a stream empties it with almost every datagram.
    for (uint64_t n = m_base + m_states.size(); n <= last; ++n) {
        m_states.push_back(fill);
    }
}

void WriterProxy::dropHeldBelowBase() {
    auto const end = m_held.lower_bound(m_base);
    for (auto it = m_held.begin(); it != end; ++it) {
        // The byte total has to be lowered while the entries still exist; erasing them frees the
        // changes.
        m_heldBytes -= it->second.cost;
    }
    m_held.erase(m_held.begin(), end);
}

// Settles the numbers below first that the writer no longer has. With base 5 and 5 to 8 missing,
// first 8 makes 5, 6 and 7 lost and moves the base to 8. If 6 is held instead, the base stays, 5
// and 7 become lost, and 6 still goes out in its order. Numbers that had no state are not counted
// here; heartbeat() adds them.
void WriterProxy::loseBelow(uint64_t first) {
    if (first <= m_base) {
        return;
    }
    uint64_t const span = std::min<uint64_t>(first - m_base, m_states.size());
    bool waiting = false;
    for (uint64_t i = 0; i < span; ++i) {
        uint8_t& s = m_states[i];
        if (s == MISSING) {
            s = LOST;
            m_lost += m_countsLost ? 1 : 0;
        } else if (s == HELD || s == DELIVERING) {
            waiting = true;
        }
    }
    if (!waiting) {
        m_states.erase(m_states.begin(), m_states.begin() + static_cast<std::ptrdiff_t>(span));
        m_base = first;  // everything below first is done
        return;
    }
    // What arrived below first still goes out in order; the numbers up to it are done.
    updateTo(first - 1, LOST);
}

void WriterProxy::setState(uint64_t value, State state) {
    if (value < m_base) {
        return;
    }
    updateTo(value);
    if (value < m_base) {
        return;  // slid out of the window
    }
    uint8_t& s = m_states[value - m_base];
    // The first outcome stands: a GAP cannot turn a held or delivering number irrelevant.
    if (s == MISSING) {
        s = state;
    }
}

// Drops the done numbers at the front: received, lost, missing from base 4 leaves base 6. The
// owner is told when the window becomes empty, once until it fills again, and once when the
// announced history is through; if both happen together it gets a single call. The flags are set
// before that call.
void WriterProxy::advance() {
    while (!m_states.empty() && isDone(m_states.front())) {
        m_states.pop_front();
        ++m_base;
    }
    bool const delivered = m_states.empty();
    bool const history = m_announced && !m_historyReported && historyDelivered();
    m_historyReported = m_historyReported || history;
    if (delivered && !m_allDelivered) {
        m_allDelivered = true;
        if (m_owner != nullptr) {
            m_owner->reportAllDelivered();
        }
    } else if (history && m_owner != nullptr) {
        m_owner->reportAllDelivered();
    }
    if (!delivered) {
        m_allDelivered = false;
    }
}

bool WriterProxy::received_change_check(SequenceNumber_t sn) {
    uint64_t value;
    if (!valueOf(sn, value) || value == 0) {
        // An unusable number counts as already received, so the caller has no reason to take it.
        return true;
    }
    if (value < m_base) {
        return true;
    }
    uint64_t const index = value - m_base;
    return index < m_states.size() && m_states[index] != MISSING;
}

void WriterProxy::received_change_set(SequenceNumber_t sn) {
    uint64_t value;
    if (!valueOf(sn, value) || value == 0) {
        return;
    }
    setState(value, RECEIVED);
    advance();
}

void WriterProxy::arrived(SequenceNumber_t sn, uint64_t nowMks) {
    uint64_t value;
    if (valueOf(sn, value)) {
        // Both values feed leaveOutRecent(): a late, lower number renews the time but does not
        // lower the highest.
        m_highestArrived = std::max(m_highestArrived, value);
        m_lastArrivalMks = nowMks;
    }
}

uint64_t WriterProxy::newTurn() {
    // Process-wide, so a proxy that replaced this one never takes this one's turn for its own.
    static std::atomic<uint64_t> turns{0};
    // Incremented before use, so a turn is never 0, the value that means no delivery is running.
    m_turn = ++turns;
    return m_turn;
}

// Decides what happens to a change that came in. On Held the proxy owns it; on Deliver and Refused
// it stays with the caller. With base 5 and no turn open, 5 is delivered at once; 6 coming during
// that delivery is held until delivered() hands it out.
WriterProxy::Offer WriterProxy::offer(CacheChange* change, SequenceNumber_t sn, uint64_t& turn) {
    uint64_t value;
    if (change == nullptr || !valueOf(sn, value) || value == 0) {
        return Offer::Refused;
    }
    if (value < m_base) {
        return Offer::Refused;
    }
    // Done before any refusal for lack of room, so the numbers below this one are known to be
    // missing from now on.
    updateTo(value);
    if (value < m_base) {
        return Offer::Refused;  // slid out of the window
    }
    uint8_t& s = m_states[value - m_base];
    if (s != MISSING) {
        return Offer::Refused;
    }
    if (value == m_base && m_turn == 0) {
        s = DELIVERING;
        turn = newTurn();
        m_allDelivered = false;
        return Offer::Deliver;
    }
    uint64_t const cost = sizeof(CacheChange) + change->sampleInfo.length;
    // The state stays MISSING on this refusal, so the number can be asked for again later.
    if (m_held.size() >= MAX_HELD || m_heldBytes + cost > heldBytesLimit(cost)) {
        return Offer::Refused;
    }
    s = HELD;
    m_allDelivered = false;
    m_held[value] = Held{std::unique_ptr<CacheChange>(change), cost};
    m_heldBytes += cost;
    return Offer::Held;
}

// Room for about as many changes as the reserve, each of this one's cost, kept between
// MIN_HELD_BYTES and MAX_HELD_BYTES. Reserve 10 and cost 2000 give 20000 before the bounds apply.
uint64_t WriterProxy::heldBytesLimit(uint64_t cost) const {
    uint32_t const reserve = m_owner != nullptr ? m_owner->getHistoryReserve() : 0;
    if (reserve == 0) {
        return MAX_HELD_BYTES;
    }
    return std::min(MAX_HELD_BYTES, std::max(MIN_HELD_BYTES, uint64_t{reserve} * cost));
}

CacheChange* WriterProxy::claimDue(uint64_t& value, uint64_t& turn) {
    // Nothing is due while a delivery runs or while the lowest open number has not come; this
    // keeps the order.
    if (m_turn != 0 || m_states.empty() || m_states.front() != HELD) {
        return nullptr;
    }
    auto it = m_held.find(m_base);
    if (it == m_held.end()) {
        m_states.front() = MISSING;  // cannot happen: a held number always has its change
        return nullptr;
    }
    // Ownership passes to the caller. The cost is read before the erase, which ends the entry.
    CacheChange* change = it->second.change.release();
    m_heldBytes -= it->second.cost;
    m_held.erase(it);
    m_states.front() = DELIVERING;
    turn = newTurn();
    value = m_base;
    return change;
}

// Ends the delivery that turn stands for and hands out the next held change, if due, with a new
// turn and its number in next. With 5 delivering and 6 held, settling 5 moves the base to 6 and
// returns the change of 6. A turn that is 0 or no longer the current one changes nothing.
CacheChange* WriterProxy::delivered(uint64_t& turn, SequenceNumber_t sn, bool settled,
                                    SequenceNumber_t& next) {
    uint64_t value = 0;
    bool const valid = valueOf(sn, value);
    if (turn == 0 || turn != m_turn) {
        return nullptr;
    }
    m_turn = 0;
    // The window may have slid past the number while it was being delivered.
    if (valid && value >= m_base && value - m_base < m_states.size()) {
        uint8_t& s = m_states[value - m_base];
        if (s == DELIVERING) {
            // An unsettled number is missing again and holds back those after it until it comes
            // once more or is given up.
            s = settled ? RECEIVED : MISSING;
        }
    }
    advance();
    uint64_t due = 0;
    CacheChange* change = claimDue(due, turn);
    if (change != nullptr) {
        next = sequenceOf(due);
    }
    return change;
}

// Starts a delivery when no other has just ended: if 5 was missing and 6 held, a GAP over 5 moves
// the base to 6, but advance() hands nothing out itself.
CacheChange* WriterProxy::takeDue(SequenceNumber_t& sn, uint64_t& turn) {
    uint64_t due = 0;
    CacheChange* change = claimDue(due, turn);
    if (change != nullptr) {
        sn = sequenceOf(due);
    }
    return change;
}

size_t WriterProxy::heldCount() {
    return m_held.size();
}

void WriterProxy::missing_changes_update(SequenceNumber_t last) {
    uint64_t value;
    if (!valueOf(last, value)) {
        return;
    }
    updateTo(value);
    advance();
}

// Closes the window for good: missing numbers count as lost, and the held changes pass to the
// caller in order, whatever holes lie between them. A delivery still running keeps its turn, and
// delivered() then finds its number below the base.
std::vector<std::unique_ptr<CacheChange>> WriterProxy::writerGone() {
    if (m_countsLost) {
        m_lost += static_cast<uint64_t>(std::count(m_states.begin(), m_states.end(), MISSING));
    }
    std::vector<std::unique_ptr<CacheChange>> held;
    for (auto& entry : m_held) {  // in number order
        held.push_back(std::move(entry.second.change));
    }
    m_held.clear();
    m_heldBytes = 0;
    m_base += m_states.size();
    m_states.clear();
    advance();
    return held;
}

void WriterProxy::lost_changes_update(SequenceNumber_t first) {
    uint64_t value;
    if (!valueOf(first, value)) {
        return;
    }
    loseBelow(value);
    advance();
}

bool WriterProxy::irrelevant_change_set(SequenceNumber_t gapStart,
                                        SequenceNumberSet const& gapList) {
    uint64_t start;
    uint64_t listBase;
    if (!valueOf(gapStart, start) || !valueOf(gapList.bitmapBase, listBase) || start == 0 ||
        listBase == 0 || gapList.numBits > MAX_SET_BITS) {
        return false;
    }
    // The list also announces its clear bits. From an empty window at base 1, start 3 with list
    // base 6 and bits 0 and 2 of 3 makes 3, 4, 5, 6 and 8 irrelevant, while 7 stays open.
    updateTo(listBase + gapList.numBits - 1);
    // Only numbers inside the window can change, however wide the GAP is.
    uint64_t const end = std::min<uint64_t>(listBase, m_base + m_states.size());
    for (uint64_t s = std::max(start, m_base); s < end; ++s) {
        setState(s, IRRELEVANT);
    }
    for (uint32_t i = 0; i < gapList.numBits; ++i) {
        if (gapList.isSet(i)) {
            setState(listBase + i, IRRELEVANT);
        }
    }
    advance();
    return true;
}

// Base 5 with states missing, held, missing gives bitmap base 5, three bits, and bits 0 and 2 set.
// What lies beyond MAX_SET_BITS waits for a later set.
void WriterProxy::missing_changes(SequenceNumberSet& set) {
    set = SequenceNumberSet{};
    set.bitmapBase = sequenceOf(m_base);
    uint64_t const n = std::min<uint64_t>(m_states.size(), MAX_SET_BITS);
    set.numBits = static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < set.numBits; ++i) {
        if (m_states[i] == MISSING) {
            set.set(i);
        }
    }
}

WriterProxy::HeartbeatVerdict WriterProxy::heartbeat(HeartbeatData const& heartbeat) {
    bool const hasFirst = heartbeat.firstSN != SEQUENCENUMBER_UNKNOWN;
    bool const hasLast = heartbeat.lastSN != SEQUENCENUMBER_UNKNOWN;
    uint64_t first = 0;
    uint64_t last = 0;
    // Checked before the count is accepted, so an invalid HEARTBEAT does not use one up. First may
    // be last + 1, as in 8 and 7: the writer then has nothing left to send.
    if ((hasFirst && !valueOf(heartbeat.firstSN, first)) ||
        (hasLast && !valueOf(heartbeat.lastSN, last)) ||
        (hasFirst && hasLast && first > last + 1)) {
        return HeartbeatVerdict::Invalid;
    }
    if (!m_heartbeatCount.accept(heartbeat.count)) {
        return HeartbeatVerdict::Old;
    }
    if (hasLast) {
        // Comes before loseBelow(), so that announced numbers already gone get a state and can be
        // counted lost.
        updateTo(last);
    }
    if (hasFirst) {
        uint64_t const known = m_base + m_states.size();
        loseBelow(first);
        // Numbers above what was announced before that are gone already were not missing yet.
        if (m_countsLost && first > known) {
            m_lost += first - known;
        }
    }
    if (!m_announced) {
        m_announced = true;
        // Fixed by the first HEARTBEAT taken, and set before advance(), which looks at the history
        // once m_announced is true.
        m_owedLast = hasLast ? last : 0;
    }
    advance();
    // From the first HEARTBEAT on, the reader is due what the writer announces.
    m_countsLost = true;
    if (!heartbeat.finalFlag) {
        m_responseRequired = true;
    }
    return HeartbeatVerdict::Taken;
}

// True only for the first call until makeAckNack() clears the mark, so several HEARTBEATs can
// share one response.
bool WriterProxy::scheduleResponse() {
    if (m_responsePending) {
        return false;
    }
    m_responsePending = true;
    return true;
}

// Clears the bits of numbers not to be asked for yet and notes the time for the others. The set
// must come from missing_changes() with the base unmoved, since bit i is read as m_base + i.
void WriterProxy::leaveOutRecent(SequenceNumberSet& set, uint64_t nowMks) {
    // The writer's HEARTBEAT may overtake data still on its way (its data to a group, the
    // HEARTBEAT of a repair to this reader alone).
    bool const flowing = nowMks < m_lastArrivalMks + REPAIR_WAIT_MKS;
    for (uint32_t i = 0; i < set.numBits; ++i) {
        if (!set.isSet(i)) {
            continue;
        }
        uint64_t const value = m_base + i;
        if (flowing && value > m_highestArrived) {
            set.bitmap[i / 32] &= ~(1u << (i % 32));
            continue;
        }
        if (!m_asked) {
            m_asked.reset(new Asked[MAX_SET_BITS]);
        }
        // A slot serves every number with the same remainder, so the stored value tells whether
        // the time belongs to this one. A set spans at most MAX_SET_BITS numbers, so no two of its
        // numbers share a slot.
        Asked& a = m_asked[value % MAX_SET_BITS];
        if (a.value == value && nowMks < a.atMks + REPAIR_WAIT_MKS) {
            set.bitmap[i / 32] &= ~(1u << (i % 32));
            continue;
        }
        a.value = value;
        a.atMks = nowMks;
    }
}

// Returns a new message the caller owns, or null when no response is required and the window is
// empty. A window with only held numbers still gets an answer, with no bit set. A nowMks of 0
// turns off the holding back of recent requests.
AckNAckData* WriterProxy::makeAckNack(GUID_t const& reader, bool askRepairs,
                                      SequenceNumber_t firstHeld,
                                      std::vector<SequenceNumber_t> const& byFragments,
                                      uint64_t nowMks) {
    SequenceNumberSet set;
    missing_changes(set);
    m_responsePending = false;
    bool const nothingMissing = set.numBits == 0 || m_states.empty();
    if (!m_responseRequired && nothingMissing) {
        return nullptr;
    }
    for (SequenceNumber_t const& sn : byFragments) {
        uint64_t v;
        if (valueOf(sn, v) && v >= m_base && v - m_base < set.numBits) {
            uint64_t const i = v - m_base;
            set.bitmap[i / 32] &= ~(1u << (i % 32));
        }
    }
    if (nowMks != 0 && askRepairs) {
        leaveOutRecent(set, nowMks);
    }
    bool asked = false;
    for (uint32_t w = 0; w < MAX_SET_WORDS; ++w) {
        asked = asked || set.bitmap[w] != 0;
    }
    m_responseRequired = false;
    uint64_t held = 0;
    if (!askRepairs) {
        set = SequenceNumberSet{};
        // The base acknowledges everything below it, so it must not pass the first held number:
        // with firstHeld 4 and m_base 9 it is 4.
        set.bitmapBase = sequenceOf(valueOf(firstHeld, held) ? std::min(held, m_base) : m_base);
    }
    auto* acknack = new AckNAckData;
    acknack->readerGUID = reader;
    acknack->writerGUID = m_writer;
    acknack->readerSNState = set;
    acknack->count = nextAckNackCount();
    // Not final only when some number is really asked for.
    acknack->finalFlag = nothingMissing || !askRepairs || !asked;
    return acknack;
}

// Asks for nothing but leaves the final flag off, which calls for a HEARTBEAT from the writer.
// takeAnswerAtOnce() then yields true once.
AckNAckData* WriterProxy::makePreemptiveAckNack(GUID_t const& reader) {
    auto* acknack = new AckNAckData;
    acknack->readerGUID = reader;
    acknack->writerGUID = m_writer;
    acknack->readerSNState = SequenceNumberSet{};
    acknack->readerSNState.bitmapBase = sequenceOf(m_base);
    acknack->count = nextAckNackCount();
    acknack->finalFlag = false;
    m_answerAtOnce = true;
    return acknack;
}

bool WriterProxy::takeAnswerAtOnce() {
    return std::exchange(m_answerAtOnce, false);
}

bool WriterProxy::allDelivered() {
    return m_states.empty();
}

bool WriterProxy::outstanding(uint64_t first, uint64_t last) const {
    // The range is cut to the window: numbers below it are done, and those above it are not known
    // yet. An empty window gives to below from, hence false.
    uint64_t const from = std::max(first, m_base);
    uint64_t const to = std::min(last, m_base + m_states.size() - 1);
    for (uint64_t v = from; v <= to; ++v) {
        if (!isDone(m_states[static_cast<size_t>(v - m_base)])) {
            return true;
        }
    }
    return false;
}

uint64_t WriterProxy::windowSize() {
    return m_states.size();
}

uint64_t WriterProxy::base() {
    return m_base;
}

uint64_t WriterProxy::highest() {
    // One below the base when the window is empty.
    return m_base + m_states.size() - 1;
}

}  // namespace RTPS
