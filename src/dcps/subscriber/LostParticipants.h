#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexa/dds/BasicTypes.h"

namespace vexa::dcps {

// What the built-in subscriber keeps of remote participants whose lease ended: enough to match
// their endpoints again under the same ids when they come back, and to declare them gone after a
// while. A flood of made-up participants leaves thousands of these, so each is a few fixed fields
// in two flat tables, given back together when emptied, not maps and strings left among the
// pages the flood took.
//
// A participant is found by its GUID prefix. Lookups merge what was added since the last one into
// the sorted table (one sort for a burst of losses); a participant heard again is marked dead in
// place and both tables are rebuilt by the next sweep, which also drops those kept long enough.
// Not thread-safe: the built-in subscriber's mutex guards it.
class LostParticipants {
public:
    static constexpr uint32_t LOST = 1;  // kept: it may come back

    // A remote writer or reader of a lost participant and its local id.
    struct Endpoint {
        uint32_t entityId;
        uint32_t id;
    };
    struct Participant {
        uint32_t prefix[3];
        uint32_t flags;                      // 0: heard again, dropped by the next sweep
        vexa::dds::Time_t activity;          // the loss, or a later liveliness report
        vexa::dds::Time_t writerLiveliness;  // last assertion by its writers
        uint32_t first;                      // its writers, then its readers, in the endpoint table
        uint32_t writers;
        uint32_t readers;
    };

    // Keeps a participant just lost with its writers and readers (those it had when lost).
    void add(uint32_t const (&prefix)[3], vexa::dds::Time_t const& activity,
             vexa::dds::Time_t const& writerLiveliness, std::vector<Endpoint> const& writers,
             std::vector<Endpoint> const& readers);
    // The kept participant of that prefix, or null.
    Participant* find(uint32_t const* prefix);
    Endpoint const* writersOf(Participant const& p) const { return &endpoints_[p.first]; }
    Endpoint const* readersOf(Participant const& p) const {
        return &endpoints_[p.first + p.writers];
    }
    // Heard again: the record leaves the tables (it stays in place, dead, until the next sweep).
    void forget(Participant& p) { p.flags = 0; }
    // Participants heard again and those whose activity plus `keptSec` seconds is below `nowSec`
    // leave; the tables are rebuilt to fit what stays.
    void sweep(int64_t nowSec, int32_t keptSec);
    // The first second at which a sweep drops a kept participant (INT64_MAX: none kept). Early
    // when an activity moved on since it was kept: a sweep then drops nothing.
    int64_t due(int32_t keptSec) const;
    // Kept participants.
    size_t size() const;
    // Slots held by both tables, dead ones included (what the sweep gives back).
    size_t slots() const { return table_.size() + endpoints_.size(); }

private:
    void merge();

    std::vector<Participant> table_;  // [0, sorted_) by prefix, then added since
    size_t sorted_ = 0;
    std::vector<Endpoint> endpoints_;
};

}  // namespace vexa::dcps
