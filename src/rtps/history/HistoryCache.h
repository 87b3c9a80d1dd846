#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rtps/history/CacheChange.h"
#include "rtps/history/NodeArena.h"
#include "rtps/wire/SequenceNumber.h"

namespace RTPS {

struct UserInputBuffer;

// The changes of one writer or reader in insertion order, with indexes by sequence number, by
// sample record and of the changes marked for removal, so that no lookup, removal or look for
// withdrawn changes walks the whole history (but the one that builds an index, once). A change
// taken out is freed at once when nobody holds a loan on it; a loaned one waits in the garbage
// list and is freed by the free_change that ends its last loan, so memory follows what is
// really held.
//
// The indexes take their nodes from the history's own arena, so that adding and taking out a
// change allocates nothing once the history has been as long before. A held change carries its
// own place in the list and in each index, so that a caller holding the change pointer costs
// no lookup and taking it out searches no index; a change is held by one history at a time.
//
// Its work lives in rooms, a file each; each says at its top what it owns and what guards it:
//   HistoryCache.cpp           its life and the list: add, find by number, take out, free; the
//                              ends' numbers and the copy of the list
//   HistoryCacheLoans.cpp      loans, look-ups by record, the writer's removal of acknowledged
//                              changes, the garbage list
//   HistoryCacheWithdrawn.cpp  changes marked for removal and the released bytes
//
// Owns every change given to add_change. Lock order: upload mutex, then the change mutex (which
// also guards the garbage list). Loan counts change only under the change mutex. Changes are
// freed, and the user buffer releaser called, after the change mutex is released.
class HistoryCache {
public:
    explicit HistoryCache(uint32_t reserveHint = 0);
    // Frees every change of both lists, loaned or not.
    ~HistoryCache();

    HistoryCache(HistoryCache const&) = delete;
    HistoryCache& operator=(HistoryCache const&) = delete;

    // Called with the user buffer of every change that is freed, outside the history's locks;
    // it must outlive the history. Set before the first change is added.
    void setUserBufferReleaser(std::function<void(UserInputBuffer*)> releaser);

    // Appends the change; one with an unknown sequence number gets the next number of this
    // history. Returns the number of changes held. A change that is already held is not added
    // again.
    size_t add_change(CacheChange* c);

    // Takes the change out when it is held (freeing it at once when it has no loan); returns
    // its loan count as it was taken out (0xFFFFFFFF for null).
    uint32_t remove_change(CacheChange* c);
    // Takes the first change with that number out, as above; returns its user buffer, which
    // stays the change's until the change is freed (a value to compare only: it may be gone by
    // the time the caller looks). Null when there is none.
    UserInputBuffer* remove_change(SequenceNumber_t const& sn);

    // The first change with that number with one more loan, or null.
    CacheChange* get_change(SequenceNumber_t const& sn);
    // The held change whose record is at that address, or null; no loan is taken. The oldest
    // held change answers at once; an index by address is built for the others while they are
    // asked for, so that histories looked up in order pay nothing for it per change.
    CacheChange* get_change(SampleInfo const* info);
    // The same, or else a change taken out that a loan still keeps: for a holder whose loan
    // outlives the change's place in the history.
    CacheChange* getLoaned(SampleInfo const* info);
    // Ends one loan of the change whose record is at that address, held or taken out (the last
    // loan of one taken out frees it); false when neither has that record.
    bool endLoan(SampleInfo const* info);
    // The reader's removal of a change it announced: takes the held change whose record is at
    // that address out, ending one loan of it first when `endLoan` is set, all under one lock;
    // false when no held change has that record.
    bool removeByRecord(SampleInfo const* info, bool endLoan);
    // Takes out, as remove_change does, every held change of a writer of the participant with
    // that GUID prefix that has no loan (one on loan is its holder's to remove); returns how many.
    size_t removeUnloanedOf(uint8_t const* guidPrefix);
    // One more loan on the change (held or in the garbage); returns the new count.
    uint32_t get_change(CacheChange* c);
    // `count` more loans on it under one hold of the mutex (a writer's entries for all its
    // readers); each ends with a free_change of its own.
    void lend(CacheChange* c, uint32_t count);

    // One loan less, never below 0. The last loan of a change that was taken out frees it: the
    // caller must not touch the change afterwards.
    void free_change(CacheChange* c);
    // A writer's removal of acknowledged changes in one hold of the mutex: ends one loan of
    // each change listed in `loaned` (as free_change), then takes out the first change of each
    // of the `count` numbers (as remove_change). Numbers not held are passed over.
    void removeEndingLoans(SequenceNumber_t const* numbers, size_t count,
                           std::vector<CacheChange*> const& loaned);
    void free_change(SequenceNumber_t const& sn);
    bool check_change(CacheChange* c);

    CacheChange* getEarliestChange();
    SequenceNumber_t getEarliestChangeNum();
    // The number of the earliest held change of that writer, or SEQUENCENUMBER_UNKNOWN. Walks
    // the list from its front until it finds one.
    SequenceNumber_t firstHeldOf(GUID_t const& writer);

    // Marks the change for removal; whether the history holds it.
    bool removalRequest(SequenceNumber_t const& sn);
    // The same, and then the numbers of the first `max` marked changes as getRemovalRequested
    // gives them, under one hold of the mutex.
    bool removalRequest(SequenceNumber_t const& sn, std::vector<SequenceNumber_t>& firstMarked,
                        unsigned long max);
    // Changes marked by removalRequest (or added marked) in list order, at most max (0: all);
    // the cost follows what is returned, not the changes ahead of them. A flag raised on a held
    // change behind the history's back is not seen here.
    void getRemovalRequested(std::vector<CacheChange*>* out, unsigned long max);
    // Their numbers, for callers that do not hold the upload mutex: a change listed by pointer
    // may be freed by another thread as soon as the history's mutex is released.
    void getRemovalRequested(std::vector<SequenceNumber_t>& out, unsigned long max);
    void getNotRemovalRequested(std::vector<CacheChange*>* out);

    // A copy of the list, taken under the upload mutex and the change mutex.
    void upload(std::vector<CacheChange*>& out);

    // The history is a user stream's with that sample limit (0: none): its index nodes and
    // its changes' blocks stay for a swing of up to that many changes, or a default limit's
    // (NodeArena::keepSwing, ChangeBlocks::keepForStream). Set before the first change is added.
    void keepStreamSwing(uint32_t sampleLimit);

    // A preallocation hint only, which the history needs no more (its indexes grow node by
    // node from its arena); kept for callers that size their endpoints.
    void reserve(uint32_t n);

    void resetMulticasted();

    // Frees unloaned changes of the garbage list, at most max of them (0: all); returns how many
    // stay in it. Removal and free_change free changes themselves, so this finds work only
    // after a loan count was lowered behind the history's back.
    unsigned long removeGarbage(unsigned long max);

    // A snapshot, read without the lock.
    size_t size() const { return m_heldCount.load(); }
    // Changes taken out that a loan still keeps.
    size_t garbageSize();
    // Every change this history still owns: held ones and loaned ones taken out. A snapshot,
    // read without the mutex.
    size_t ownedCount() const { return m_owned.load(std::memory_order_relaxed); }
    // Payload bytes of the changes it still owns that its user let go of: marked for removal,
    // or taken out while on loan. A writer's are what it keeps only for readers that have not
    // acknowledged them yet. A snapshot, read without the mutex.
    uint64_t releasedBytes() const { return m_releasedBytes.load(std::memory_order_relaxed); }
    SequenceNumber_t getSeqNumMin();
    SequenceNumber_t getSeqNumMax();
    SequenceNumber_t getNextSequenceNumber();

    // Held by writers while they change and count the history.
    std::recursive_mutex& getUploadMutex() { return m_uploadMutex; }

private:
    using List = HistoryList;

    List::iterator findFirst(SequenceNumber_t const& sn);
    // Takes the change out of the list and its indexes. Returns it when unloaned, for the
    // caller to free once the mutex is released (a change at a time needs no list, so a
    // removal allocates nothing); a loaned one goes to the garbage list, and null is returned.
    CacheChange* takeOut(List::iterator it);
    void freeChange(CacheChange* c);  // null: nothing
    void freeChanges(std::vector<CacheChange*>& changes);
    // The held change with that record (under the change mutex), building the index once.
    CacheChange* findByRecord(SampleInfo const* info);
    // The change taken out and still on loan whose record is that (under the change mutex): a
    // walk of the garbage list, which holds only what loans keep.
    CacheChange* findLoanedByRecord(SampleInfo const* info);
    // Enters a held change at `at` into the sequence index.
    void indexNumber(CacheChange* c, List::iterator at);
    // Drops the sequence index; the next look-up in the middle builds it again.
    void letSequenceIndexGo();
    // Drops the record index with its buckets; the next look-up the front misses builds it.
    void letRecordIndexGo();
    // Lists a held change among the withdrawn ones, once.
    void listWithdrawn(CacheChange* c);
    // Takes a listed change off the withdrawn ones.
    void unlistWithdrawn(CacheChange* c);
    // The withdrawn changes in list order, at most max (0: all), to `take` one by one.
    template <class Take>
    void walkWithdrawn(unsigned long max, Take take);
    // Copies the owned count after the list or the garbage changed; under the mutex.
    void countOwned() {
        m_owned.store(m_list.size() + m_garbage.size(), std::memory_order_relaxed);
    }
    // Adds the change's payload to releasedBytes() once (an empty one counts as one byte, so
    // that it is known to be counted); under the mutex.
    void countReleased(CacheChange* c);
    // Takes it out again when the history no longer owns the change; under the mutex.
    void uncountReleased(CacheChange* c);

    template <class K, class V>
    using Pair = std::pair<K const, V>;

    std::recursive_mutex m_mutex;        // the list, the indexes, the arena and the numbers
    std::atomic<size_t> m_heldCount{0};  // the list's length, written under m_mutex
    NodeArena m_arena;                   // before the containers: it outlives them
    List m_list{ArenaAllocator<CacheChange*>(&m_arena)};
    // Equal numbers: list order. Built by the first look-up that neither end of the list
    // answers and kept until the history is empty or went a while without such a look-up: a
    // writer removes at the front and withdraws at the back, and a reader's history is looked
    // up by record, so most streams need it only while they repair and do not pay a tree
    // insertion and removal per change.
    HistoryBySequence m_bySequence{
        ArenaAllocator<Pair<SequenceNumber_t, List::iterator>>(&m_arena)};
    bool m_bySequenceKept = false;
    static constexpr size_t kSequenceIndexIdle = 1024;
    size_t m_addedSinceLookup = 0;  // while kept
    // Held changes by record address. Built by the first look-up by record that the front of
    // the list does not answer and let go as the sequence index is.
    std::unordered_map<SampleInfo const*, CacheChange*, std::hash<SampleInfo const*>,
                       std::equal_to<SampleInfo const*>,
                       ArenaAllocator<Pair<SampleInfo const*, CacheChange*>>>
        m_byRecord{0, std::hash<SampleInfo const*>(), std::equal_to<SampleInfo const*>(),
                   ArenaAllocator<Pair<SampleInfo const*, CacheChange*>>(&m_arena)};
    bool m_byRecordKept = false;
    static constexpr size_t kRecordIndexIdle = 1024;
    size_t m_addedSinceRecordMiss = 0;  // while kept
    // Held changes marked for removal, in insertion rank (list order, also for equal or
    // unordered numbers). A writer withdraws its changes in the order it wrote them: while
    // they come in rank order they form a run threaded through the changes themselves, which
    // costs no node; the first one out of order moves the run into the tree, which keeps them
    // all until none is left.
    CacheChange* m_withdrawnFirst = nullptr;
    CacheChange* m_withdrawnLast = nullptr;
    HistoryWithdrawn m_withdrawn{ArenaAllocator<Pair<uint64_t, CacheChange*>>(&m_arena)};
    bool m_withdrawnInTree = false;
    uint64_t m_nextOrder = 0;
    std::unordered_set<CacheChange*> m_garbage;  // taken out, still loaned
    std::atomic<size_t> m_owned{0};              // list and garbage sizes, written under the mutex
    std::atomic<uint64_t> m_releasedBytes{0};    // written under the mutex

    std::recursive_mutex m_uploadMutex;

    SequenceNumber_t m_seqNumMin = SEQUENCENUMBER_NULL;  // unless m_minIsFront
    // The front was taken out since the history was last empty: the minimum is the front's.
    bool m_minIsFront = false;
    SequenceNumber_t m_seqNumMax = SEQUENCENUMBER_NULL;
    SequenceNumber_t m_nextSequenceNumber{0, 1};
    // Every change added got its number here: numbers are unique and grow in list order.
    bool m_ownNumbersOnly = true;

    std::function<void(UserInputBuffer*)> m_releaser;
};

}  // namespace RTPS
