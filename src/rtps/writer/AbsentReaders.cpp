/*
 * Keeps two lists of readers that have no proxy: those still owed changes, which answer whether a
 * number is held back, and those that left, which are asked for the number to resume from. Both
 * are plain vectors searched from the front, and the lookups lock nothing.
 */
#include "rtps/writer/AbsentReaders.h"

#include "rtps/wire/EntityId.h"

namespace RTPS {

bool AbsentReaders::isUnreached(GUID_t const& reader) const {
    return std::any_of(m_unreached.begin(), m_unreached.end(),
                       [&](Unreached const& u) { return u.reader == reader; });
}

void AbsentReaders::addUnreached(GUID_t const& reader, SequenceNumber_t const& from) {
    m_unreached.push_back(Unreached{reader, from});
}

bool AbsentReaders::forgetUnreached(GUID_t const& reader) {
    // The participant's entity id stands for all its readers, so only the GUID prefix is compared
    // then.
    const bool wholeParticipant = reader.entityId == _ENTITYID_PARTICIPANT;
    const size_t before = m_unreached.size();
    m_unreached.erase(
        std::remove_if(m_unreached.begin(), m_unreached.end(),
                       [&](Unreached const& u) {
                           return prefixEq(u.reader.guidPrefix, reader.guidPrefix) &&
                                  (wholeParticipant || u.reader.entityId == reader.entityId);
                       }),
        m_unreached.end());
    return m_unreached.size() != before;
}

bool AbsentReaders::unreachedOwe(SequenceNumber_t const& sn) const {
    for (Unreached const& u : m_unreached) {
        // The bound is inclusive: a reader owed from 5 on is owed 5 but not 4.
        if (u.from <= sn) {
            return true;
        }
    }
    return false;
}

bool AbsentReaders::unreachedOweNothingBelow(SequenceNumber_t const& next) const {
    bool all = true;
    for (Unreached const& u : m_unreached) {
        // With from at 5, next may be 5 but not 6, because 5 would lie below it. An empty list
        // gives true.
        all = all && next <= u.from;  // owed nothing yet
    }
    return all;
}

void AbsentReaders::rememberLeft(GUID_t const& reader, SequenceNumber_t const& firstOwed) {
    // Dropping the front before appending keeps the list within its limit.
    if (m_left.size() >= kLeftKept) {
        m_left.erase(m_left.begin());
    }
    m_left.emplace_back(reader, firstOwed);
}

std::optional<SequenceNumber_t> AbsentReaders::takeLeft(GUID_t const& reader) {
    auto it = std::find_if(m_left.begin(), m_left.end(),
                           [&](auto const& left) { return left.first == reader; });
    if (it == m_left.end()) {
        return std::nullopt;
    }
    // Copied first, as the erase invalidates the iterator.
    SequenceNumber_t const from = it->second;
    m_left.erase(it);
    return from;
}

}  // namespace RTPS
