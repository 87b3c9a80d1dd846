#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "rtps/wire/Guid.h"
#include "rtps/wire/SequenceNumber.h"

namespace RTPS {

// The reliable writer's memory of readers it holds no proxy for. Unreached: matched reliable
// readers no proxy could be made for, each owed every change from a first number on and never
// acknowledging one, so each holds back what it is owed. Left: readers whose proxy went, each
// with the first number it had not acknowledged, oldest first and at most kLeftKept of them;
// endpoint ids are never reused, so a reader found there is the one that left.
//
// No lock of its own: the writer's matched-readers mutex guards every call.
class AbsentReaders {
public:
    static constexpr size_t kLeftKept = 256;

    bool anyUnreached() const { return !m_unreached.empty(); }
    bool isUnreached(GUID_t const& reader) const;
    // Lists the reader as owed every change from `from` on.
    void addUnreached(GUID_t const& reader, SequenceNumber_t const& from);
    // Takes that reader (every reader of a participant for its GUID) off the list. True when
    // it was listed.
    bool forgetUnreached(GUID_t const& reader);
    // Keeps the unreached readers `listed` holds for; returns how many went.
    template <class Listed>
    size_t keepUnreached(Listed listed) {
        const size_t before = m_unreached.size();
        m_unreached.erase(std::remove_if(m_unreached.begin(), m_unreached.end(),
                                         [&](Unreached const& u) { return !listed(u.reader); }),
                          m_unreached.end());
        return before - m_unreached.size();
    }
    // Whether an unreached reader is owed sn: it never acknowledges it.
    bool unreachedOwe(SequenceNumber_t const& sn) const;
    // Whether no unreached reader is owed anything below `next` yet.
    bool unreachedOweNothingBelow(SequenceNumber_t const& next) const;

    // Remembers a reader that left with the first number it had not acknowledged; the oldest
    // goes when kLeftKept are kept.
    void rememberLeft(GUID_t const& reader, SequenceNumber_t const& firstOwed);
    // Takes the reader off the list of those that left: the first number it had not
    // acknowledged, or nothing when it is not there.
    std::optional<SequenceNumber_t> takeLeft(GUID_t const& reader);

private:
    struct Unreached {
        GUID_t reader;
        SequenceNumber_t from;
    };
    std::vector<Unreached> m_unreached;
    std::vector<std::pair<GUID_t, SequenceNumber_t>> m_left;
};

}  // namespace RTPS
