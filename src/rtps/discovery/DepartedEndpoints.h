#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>

#include "rtps/wire/Guid.h"

namespace RTPS {

// The remote endpoints that announced their departure, the latest kKept of them. Endpoint ids
// are never used again, so an announcement of one listed here was made before its departure
// and came after it (a discovery reader takes records as they come, not in their writer's
// order): it must not bring the endpoint back, nor match it again with a local endpoint that
// would then wait for it.
//
// No lock of its own: its discovery reader's store mutex guards every call.
class DepartedEndpoints {
public:
    static constexpr size_t kKept = 256;

    // Lists the endpoint, once; the oldest goes when kKept are listed.
    void add(GUID_t const& endpoint) {
        if (contains(endpoint)) {
            return;
        }
        if (m_departed.size() >= kKept) {
            m_departed.pop_front();
        }
        m_departed.push_back(endpoint);
    }
    bool contains(GUID_t const& endpoint) const {
        return std::find(m_departed.begin(), m_departed.end(), endpoint) != m_departed.end();
    }

private:
    std::deque<GUID_t> m_departed;  // oldest first
};

}  // namespace RTPS
