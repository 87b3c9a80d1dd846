// The flat tables of lost remote participants.
#include "dcps/subscriber/LostParticipants.h"

#include <algorithm>
#include <limits>

namespace vexa::dcps {

namespace {

bool before(LostParticipants::Participant const& a, LostParticipants::Participant const& b) {
    return std::lexicographical_compare(a.prefix, a.prefix + 3, b.prefix, b.prefix + 3);
}

}  // namespace

void LostParticipants::add(uint32_t const (&prefix)[3], vexa::dds::Time_t const& activity,
                           vexa::dds::Time_t const& writerLiveliness,
                           std::vector<Endpoint> const& writers,
                           std::vector<Endpoint> const& readers) {
    Participant p{{prefix[0], prefix[1], prefix[2]},
                  LOST,
                  activity,
                  writerLiveliness,
                  static_cast<uint32_t>(endpoints_.size()),
                  static_cast<uint32_t>(writers.size()),
                  static_cast<uint32_t>(readers.size())};
    endpoints_.insert(endpoints_.end(), writers.begin(), writers.end());
    endpoints_.insert(endpoints_.end(), readers.begin(), readers.end());
    table_.push_back(p);
}

void LostParticipants::merge() {
    if (sorted_ == table_.size()) {
        return;
    }
    auto const middle = table_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, table_.end(), before);
    std::inplace_merge(table_.begin(), middle, table_.end(), before);
    sorted_ = table_.size();
}

LostParticipants::Participant* LostParticipants::find(uint32_t const* prefix) {
    if (table_.empty()) {
        return nullptr;
    }
    merge();
    Participant key{};
    std::copy(prefix, prefix + 3, key.prefix);
    auto range = std::equal_range(table_.begin(), table_.end(), key, before);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->flags != 0) {
            return &*it;
        }
    }
    return nullptr;
}

void LostParticipants::sweep(int64_t nowSec, int32_t keptSec) {
    merge();
    auto const stays = [nowSec, keptSec](Participant const& p) {
        return p.flags != 0 && static_cast<int64_t>(p.activity.sec) + keptSec >= nowSec;
    };
    // Rebuilt rather than erased in place: a table emptied after a flood gives its whole
    // allocation back instead of keeping the capacity the flood grew.
    std::vector<Participant> table;
    std::vector<Endpoint> endpoints;
    size_t keptEndpoints = 0;
    size_t kept = 0;
    for (Participant const& p : table_) {
        if (stays(p)) {
            ++kept;
            keptEndpoints += p.writers + p.readers;
        }
    }
    table.reserve(kept);
    endpoints.reserve(keptEndpoints);
    for (Participant const& p : table_) {
        if (!stays(p)) {
            continue;
        }
        Participant q = p;
        q.first = static_cast<uint32_t>(endpoints.size());
        auto const from = endpoints_.begin() + static_cast<std::ptrdiff_t>(p.first);
        endpoints.insert(endpoints.end(), from, from + p.writers + p.readers);
        table.push_back(q);
    }
    table_.swap(table);
    endpoints_.swap(endpoints);
    sorted_ = table_.size();
}

int64_t LostParticipants::due(int32_t keptSec) const {
    int64_t first = std::numeric_limits<int64_t>::max();
    for (Participant const& p : table_) {
        if (p.flags != 0) {
            first = std::min(first, static_cast<int64_t>(p.activity.sec) + keptSec + 1);
        }
    }
    return first;
}

size_t LostParticipants::size() const {
    return static_cast<size_t>(std::count_if(table_.begin(), table_.end(),
                                             [](Participant const& p) { return p.flags != 0; }));
}

}  // namespace vexa::dcps
