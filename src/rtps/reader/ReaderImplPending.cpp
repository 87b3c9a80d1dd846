// The pending list: fragments put together and the key-only and data-only halves of a keyed
// sample joined, within the reader's ReassemblyLimits (the budget of a sample's size, room made
// by dropping the writer's later samples), a best-effort reader's entries dropped after the
// fragment time-out, a writer's entries purged, and the missing fragments a NACK_FRAG asks for.
//
// The list and its charge are under the pending mutex, a leaf.

#include "rtps/reader/ReaderImpl.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/EngineLog.h"
#include "rtps/history/CacheChange.h"
#include "rtps/wire/NAckFragData.h"
#include "rtps/wire/RTPSMessage.h"

namespace RTPS {

namespace {

// Bytes the fragment map of a sample of that many fragments takes.
uint64_t fragmentMapBytes(uint64_t fragments) {
    using Map = decltype(CacheChange::fragmentMap);
    // The map's own type picks the formula at compile time: a vector<bool> is counted as one bit a
    // fragment, rounded up to bytes, so 9 fragments take (9 + 7) / 8 = 2.
    return std::is_same<Map, std::vector<bool>>::value ? (fragments + 7) / 8
                                                       : fragments * sizeof(Map::value_type);
}

char const* verdictText(FragmentVerdict v) {
    switch (v) {
        case FragmentVerdict::Accepted:
            return "принят";
        case FragmentVerdict::ZeroFragmentSize:
            return "размер фрагмента 0";
        case FragmentVerdict::BadSampleSize:
            return "размер сэмпла 0 или больше предела читателя";
        case FragmentVerdict::GeometryChanged:
            return "размеры не совпадают с прежними фрагментами";
        case FragmentVerdict::BadFirstFragment:
            return "номер первого фрагмента 0 или за концом сэмпла";
        case FragmentVerdict::ZeroCount:
            return "нет фрагментов";
        case FragmentVerdict::ShortData:
            return "данных меньше, чем фрагментов";
    }
    // Reached only by a value that no case names. The switch has no default, so a compiler can
    // warn when an enumerator is added without a text.
    return "?";
}

}  // namespace

// Called with the pending mutex held. Gives the entry's charge back to the total, stopping at zero
// so that the unsigned total can't wrap. Iterators and indexes at or behind the entry are stale
// afterwards; a loop goes on from the returned one.
std::vector<ReaderImpl::Pending>::iterator ReaderImpl::erasePending(
    std::vector<Pending>::iterator entry) {
    m_pendingBytes -= std::min(m_pendingBytes, entry->charge);
    return m_pending.erase(entry);
}

// Returns the complete change, owned by the caller, or null while the sample is incomplete or when
// the piece is refused. The caller still deletes `change` itself; only a half's message reference
// and record may have moved out of it.
std::unique_ptr<CacheChange> ReaderImpl::addPending(CacheChange* change) {
    bool const fragment = change->fragmentsInSubmessage != 0;
    SequenceNumber_t const sn = change->sampleInfo.sequenceNumber;
    std::unique_ptr<CacheChange> done;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        uint64_t const now = nowMks();
        auto same = [&](Pending const& p) {
            return p.change->writerGUID == change->writerGUID &&
                   p.change->sampleInfo.sequenceNumber == sn;
        };
        // Remembers that the arriving piece belongs to a sample this very sweep drops. Without it
        // the piece would open a new entry lacking everything just thrown away.
        bool expiredMatch = false;
        // There is no timer: expired entries go when the next piece of any sample comes in. Only a
        // best-effort reader drops them by time; a reliable reader's entries wait for repairs.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            uint64_t const expiry = it->change->expiryTime;
            if (m_reliabilityLevel == RELIABILITY_BEST_EFFORT && expiry != 0 && expiry <= now) {
                expiredMatch = expiredMatch || same(*it);
                it = erasePending(it);
            } else {
                ++it;
            }
        }
        if (expiredMatch) {
            logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG,
                                vexares::RTPS_MSG_READER_FRAGMENT_DROPPED, m_logName.c_str(),
                                unsigned{sn.low}, "время сборки истекло");
            return nullptr;
        }
        auto entry = std::find_if(m_pending.begin(), m_pending.end(), same);
        // Also tells addFragment what a refusal may do: an entry made for this fragment is erased,
        // an older one keeps what it has gathered.
        bool const created = entry == m_pending.end();
        if (created) {
            Pending p;
            p.change.reset(new CacheChange(change->writerGUID, &change->sampleInfo));
            CacheChange& c = *p.change;
            c.setSequenceNumber(sn);
            c.payloadKind = OWNER_RECEIVED;
            c.readerId = change->readerId;
            if (fragment) {
                // The data is what the fragments bring.
                c.setData(nullptr, 0);
                c.completeness = 0;
                // The object alone for now; addFragment raises the charge by the fragment map and
                // the data.
                p.charge = sizeof(CacheChange);
            } else {
                c.completeness = change->completeness;
                // The half's data (if any) lives in its datagram, or is a discovery record
                // decoded from it that the half owns: the reference or the record moves over.
                c.message = change->message;
                change->message = nullptr;
                c.ownsRecord = std::exchange(change->ownsRecord, false);
                p.charge = sizeof(CacheChange) + (c.message != nullptr ? c.sampleInfo.length : 0);
            }
            // Set once, when the entry is made; later pieces don't extend it here. With a time-out
            // of 500 ms, an entry made at 1,000,000 µs is dropped by the first sweep at or after
            // 1,500,000.
            if (m_reliabilityLevel == RELIABILITY_BEST_EFFORT) {
                c.expiryTime = now + uint64_t{m_fragmentTimeoutMs} * 1000;
            }
            // The new entry is not in the list yet, so makeRoom has no index to protect. A half
            // passes sample size 0, which gives it the whole budget.
            size_t none = NO_ENTRY;
            if (!makeRoom(change->writerGUID, sn, p.charge, fragment ? change->sampleSize : 0,
                          none)) {
                logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG,
                                    vexares::RTPS_MSG_READER_FRAGMENT_DROPPED, m_logName.c_str(),
                                    unsigned{sn.low}, "предел памяти сборки");
                if (!fragment) {
                    // The reference goes back with the half, which its caller deletes. A
                    // fragment keeps its own: it never gave it up.
                    change->message = c.message;
                    c.message = nullptr;
                    change->ownsRecord = std::exchange(c.ownsRecord, false);
                }
                return nullptr;
            }
            m_pendingBytes += p.charge;
            m_pending.push_back(std::move(p));
            entry = std::prev(m_pending.end());
        }
        CacheChange& m = *entry->change;
        if (fragment) {
            // An index, not the iterator: addFragment may erase other entries to make room, which
            // shifts this one. The iterator is made again from the corrected index.
            size_t index = static_cast<size_t>(entry - m_pending.begin());
            if (!addFragment(index, change, created)) {
                return nullptr;
            }
            entry = m_pending.begin() + static_cast<std::ptrdiff_t>(index);
            // Fragments 5 to 7 come as start 5, count 3: 5 + 3 - 1 = 7. The maximum keeps a late
            // repair of a lower number from pulling it back; leaveOutRecent relies on it.
            entry->highestFragment =
                std::max(entry->highestFragment,
                         change->fragmentStartingNum + change->fragmentsInSubmessage - 1);
            entry->lastFragmentMks = now;
        } else if (!created) {
            // 1 is the key half, 2 the data half, 3 both. When the data came first, only the
            // instance handle is taken from the key half. A repeat of the half already held
            // matches neither branch and changes nothing.
            if (m.completeness == 2 && change->completeness == 1) {
                m.sampleInfo.instanceHandle = change->sampleInfo.instanceHandle;
                m.completeness = 3;
            } else if (m.completeness == 1 && change->completeness == 2) {
                // The data half's datagram holds the data: its reference is the one kept.
                m.setData(change->sampleInfo.data, change->sampleInfo.length);
                // The key half's reference is given up before the pointer is overwritten, or its
                // message would never be released.
                if (m.message != nullptr) {
                    m.message->removeReference();
                }
                m.message = change->message;
                change->message = nullptr;
                m.ownsRecord = std::exchange(change->ownsRecord, false);
                m.completeness = 3;
                // Added to the total and to the entry alike, so that erasePending takes off
                // exactly what was put on.
                m_pendingBytes += m.sampleInfo.length;
                entry->charge += m.sampleInfo.length;
            }
        }
        if (!m.allFragmentPresent() || (m_topicKind != TOPIC_KIND_NO_KEY && m.completeness != 3)) {
            return nullptr;
        }
        // The change is moved out first; erasePending needs only the charge, so the emptied entry
        // can still be erased.
        done = std::move(entry->change);
        erasePending(entry);
    }
    // Zero means no expiry to the sweep above: a finished sample is no longer subject to the
    // fragment time-out.
    done->expiryTime = 0;
    return done;
}

uint64_t ReaderImpl::pendingBudget(uint32_t sampleSize) const {
    // Size 0 is a half, which has no fragmented size to scale by. Past this test the size is at
    // least 1 and at most maxSampleSize, so the division below has a divisor above zero.
    if (sampleSize == 0 || sampleSize > m_limits.maxSampleSize) {
        return m_limits.maxPendingBytes;
    }
    // Room for as many samples of this size as of the largest, each with its bookkeeping and
    // an eighth more for its fragments' pieces and map; and at least for one of the largest,
    // so that smaller samples still come in parallel.
    uint64_t const samples =
        std::max<uint64_t>(1, m_limits.maxPendingBytes / m_limits.maxSampleSize);
    // With limits of 1,000,000 a sample and 4,000,000 in all, `samples` is 4. Leaving out
    // sizeof(CacheChange), a sample of 800,000 counts 900,000 and gets 3,600,000; one of 8,000
    // would get 36,000 and is raised to 1,000,000; one of 1,000,000 would get 4,500,000 and is cut
    // to 4,000,000.
    uint64_t const each = uint64_t{sampleSize} + sampleSize / 8 + sizeof(CacheChange);
    return std::min(m_limits.maxPendingBytes,
                    std::max<uint64_t>(samples * each, m_limits.maxSampleSize));
}

// Makes `more` bytes fit by dropping this writer's samples later than `sn`, the latest first: with
// 5, 7 and 9 pending, room for 6 costs 9, then 7, never 5. Earlier samples thus finish instead of
// all blocking each other. Other writers' entries count towards the total but are not dropped. On
// false, what was already dropped stays dropped. Called under the pending mutex.
bool ReaderImpl::makeRoom(GUID_t const& writer, SequenceNumber_t sn, uint64_t more,
                          uint32_t sampleSize, size_t& keep) {
    uint64_t const budget = pendingBudget(sampleSize);
    while (m_pendingBytes + more > budget) {
        // The list's size stands for "none found".
        size_t latest = m_pending.size();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            CacheChange const& c = *m_pending[i].change;
            if (i == keep || c.writerGUID != writer || !(sn < c.sampleInfo.sequenceNumber)) {
                continue;
            }
            if (latest == m_pending.size() ||
                m_pending[latest].change->sampleInfo.sequenceNumber < c.sampleInfo.sequenceNumber) {
                latest = i;
            }
        }
        if (latest == m_pending.size()) {
            return false;
        }
        logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG,
                            vexares::RTPS_MSG_READER_FRAGMENT_DROPPED, m_logName.c_str(),
                            unsigned{m_pending[latest].change->sampleInfo.sequenceNumber.low},
                            "место для более раннего сэмпла");
        erasePending(m_pending.begin() + static_cast<std::ptrdiff_t>(latest));
        // Erasing an entry in front of the protected one moves it down by one: keep 3 becomes 2
        // when entry 1 goes. The caller's index is corrected through the reference.
        if (keep != NO_ENTRY && latest < keep) {
            --keep;
        }
    }
    return true;
}

// False when the fragment was refused; the entry is then gone if `created` was true by that time,
// so the caller must not touch it. `index` may come back lower than it went in.
bool ReaderImpl::addFragment(size_t& index, CacheChange const* fragment, bool created) {
    SequenceNumber_t const sn = fragment->sampleInfo.sequenceNumber;
    GUID_t const writer = fragment->writerGUID;
    // Reads `created` and `index` by reference, at the time of the refusal: setting `created`
    // beforehand makes it drop an older entry too, and an index corrected by makeRoom still names
    // the right one.
    auto refuse = [&](char const* why) {
        logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG,
                            vexares::RTPS_MSG_READER_FRAGMENT_DROPPED, m_logName.c_str(),
                            unsigned{sn.low}, why);
        if (created) {
            erasePending(m_pending.begin() + static_cast<std::ptrdiff_t>(index));
        }
        return false;
    };
    uint32_t const sampleSize = fragment->sampleSize;
    uint16_t const fragmentSize = fragment->fragmentSize;
    // Checked before the divisions below, which need a size above zero.
    if (fragmentSize == 0) {
        return refuse(verdictText(FragmentVerdict::ZeroFragmentSize));
    }
    // Rounded up for a short last fragment: 1000 bytes in fragments of 300 make 3 + 1 = 4.
    uint64_t const fragments =
        uint64_t{sampleSize} / fragmentSize + (sampleSize % fragmentSize != 0 ? 1 : 0);
    uint64_t const length = fragment->sampleInfo.length;
    // Repeated fragments are added too, so the sum is capped at the sample: 900 + 300 of 1000
    // counts as 1000.
    uint64_t const received = std::min<uint64_t>(m_pending[index].received + length, sampleSize);
    // The least this fragment will cost; the whole sample buffer, when it comes, is counted
    // below from what was really allocated.
    uint64_t const least = sizeof(CacheChange) + fragmentMapBytes(fragments) + received;
    // An oversized sample pushes nothing out; addFragmentData is given the limit and judges it.
    // Only the growth is asked for, and the inner minimum keeps it from wrapping: least 1200
    // against a charge of 900 asks for 300, against 5000 for 0.
    if (sampleSize <= m_limits.maxSampleSize &&
        !makeRoom(writer, sn, least - std::min(least, m_pending[index].charge), sampleSize,
                  index)) {
        return refuse("предел памяти сборки");
    }
    Pending& p = m_pending[index];
    // `p` points into the vector and is stale after the next makeRoom that erases something. `m`
    // is the heap object behind the entry's pointer, so it outlives such a shift and can still be
    // read at the end.
    CacheChange& m = *p.change;
    FragmentVerdict verdict;
    try {
        verdict = m.addFragmentData(sampleSize, fragmentSize, fragment->fragmentStartingNum,
                                    fragment->fragmentsInSubmessage, fragment->sampleInfo.data,
                                    length, m_limits.maxSampleSize);
    } catch (std::bad_alloc const&) {
        created = true;  // whatever it holds goes
        return refuse("нет памяти");
    }
    if (verdict != FragmentVerdict::Accepted) {
        return refuse(verdictText(verdict));
    }
    p.received = received;
    // Once the sample buffer exists it counts in full, however few bytes have arrived; until then
    // only the received bytes do.
    uint64_t const held = m.sampleInfo.data != nullptr ? uint64_t{m.sampleSize} : received;
    uint64_t const charge = sizeof(CacheChange) + fragmentMapBytes(m.fragmentCount) + held;
    m_pendingBytes = m_pendingBytes - p.charge + charge;
    p.charge = charge;
    // The new charge is already in the total, hence 0 more. If later samples can't make up for it,
    // this sample goes as a whole, with the fragments it had before.
    if (!makeRoom(writer, sn, 0, sampleSize, index)) {
        created = true;
        return refuse("предел памяти сборки");
    }
    logger().logMessage("ReaderImpl::addChange", vexalog::Logger::SEV_DEBUG_2,
                        vexares::RTPS_MSG_READER_FRAGMENT, m_logName.c_str(), unsigned{sn.low},
                        fragment->fragmentStartingNum, m.fragmentCount);
    return true;
}

// A participant's GUID purges the entries of all writers with its prefix, any other GUID those of
// that one writer.
void ReaderImpl::purgePending(GUID_t const& writer) {
    bool const participant = writer.entityId == _ENTITYID_PARTICIPANT;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        GUID_t const& w = it->change->writerGUID;
        bool const gone = prefixEq(w.guidPrefix, writer.guidPrefix) &&
                          (participant || w.entityId == writer.entityId);
        it = gone ? erasePending(it) : std::next(it);
    }
}

// Appends to `out` one or more records for each of the writer's fragmented samples that lacks
// something to ask for now; the caller owns them. `partial` gets every such sample with a gap,
// even if all its fragments were left out as recent. Halves have no fragments and are skipped.
void ReaderImpl::collectMissingFragments(GUID_t const& writer, GUID_t const& reader,
                                         std::vector<NAckFragData*>& out,
                                         std::vector<SequenceNumber_t>& partial, uint64_t nowMks,
                                         uint64_t waitMks) {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (Pending& p : m_pending) {
        CacheChange& c = *p.change;
        if (c.writerGUID != writer || c.fragmentCount == 0) {
            continue;
        }
        bool missing = false;
        uint32_t start = 1;
        // One record's bitmap may not reach the sample's end: getMissingFragmentSet returns where
        // the next one starts, or 0 when done.
        do {
            std::unique_ptr<NAckFragData> record(new NAckFragData);
            record->readerGUID = reader;
            record->writerGUID = writer;
            record->writerSN = c.sampleInfo.sequenceNumber;
            record->fragmentNumberState.bitmapBase = start;
            start = c.getMissingFragmentSet(record->fragmentNumberState);
            // Noted before leaveOutRecent thins the set, so that a sample merely being waited for
            // still counts as partial.
            missing = missing || record->fragmentNumberState.numBits != 0;
            if (waitMks != 0) {
                leaveOutRecent(p, record->fragmentNumberState, nowMks, waitMks);
            }
            if (record->fragmentNumberState.numBits != 0) {
                record->count = ++c.nackFragCount;
                out.push_back(record.release());
            }
        } while (start != 0);
        if (missing) {
            partial.push_back(c.sampleInfo.sequenceNumber);
        }
    }
}

void ReaderImpl::leaveOutRecent(Pending& p, FragmentNumberSet& set, uint64_t nowMks,
                                uint64_t waitMks) {
    // A HEARTBEAT may overtake the fragments after it (the writer's data to a group, the
    // HEARTBEAT of a repair to this reader alone); the repair of one asked for may be on its way.
    bool const flowing = nowMks < p.lastFragmentMks + waitMks;
    // Made at the first filtered request, one time for each fragment, all zero; zero means never
    // asked for.
    if (!p.askedAtMks) {
        p.askedAtMks.reset(new uint64_t[p.change->fragmentCount]());
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < set.numBits; ++i) {
        if (!set.isSet(i)) {
            continue;
        }
        uint32_t const number = set.bitmapBase + i;
        uint64_t& asked = p.askedAtMks[number - 1];
        // Say the highest fragment so far is 10 and the last came 5 ms ago, with a wait of 20 ms:
        // a missing 11 is left out as still coming, a missing 8 is asked for unless that was done
        // within the last 20 ms. Sums are compared, not differences, so a `nowMks` older than a
        // stored time can't wrap.
        if ((flowing && number > p.highestFragment) || (asked != 0 && nowMks < asked + waitMks)) {
            set.bitmap[i / 32] &= ~(1u << (i % 32));
            continue;
        }
        // Stamped only for a fragment that stays in the request; one left out keeps its old time
        // and comes up again at a later call.
        asked = nowMks;
        kept = i + 1;
    }
    // Cuts the set after the last fragment kept: bits 0 and 3 of 8 give 4. With none kept it is 0,
    // and the caller drops the record.
    set.numBits = kept;
}

size_t ReaderImpl::pendingCount() {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}

// The sum of the entries' charges, bookkeeping and whole buffers included, not just the bytes
// received. It may have changed by the time the caller looks at it.
uint64_t ReaderImpl::pendingBytes() {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pendingBytes;
}

}  // namespace RTPS
