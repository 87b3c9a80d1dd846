#pragma once

#include <cstdint>
#include <functional>

namespace RTPS {

// Named shared-memory object holding the host's participant counter (one byte).
inline constexpr char HOST_WIDE_PARTICIPANT_ID[] = "HostWideParticipantID";
// Indices run 0 .. HOST_WIDE_PARTICIPANT_INDICES - 1 and then start at 0 again.
inline constexpr uint8_t HOST_WIDE_PARTICIPANT_INDICES = 120;
// What takeHostWideParticipantIndex gives when no index may be taken.
inline constexpr int NO_HOST_WIDE_INDEX = -1;

// Whether an index may be taken now; asked under the counter's lock.
using HostWideIndexCheck = std::function<bool(uint8_t index)>;

// Takes an index from the counter that every process of the host shares in the named object:
// the counter's own index if isFree accepts it, else the next one round the range that it
// accepts, each asked at most once. The counter then points past the index taken, so new
// participants keep spreading round the range instead of crowding the lowest free indices, and
// two processes taking at the same time start from different places. When isFree accepts none
// the counter stays and the result is NO_HOST_WIDE_INDEX. A null isFree accepts every index.
// The counter counts creations, not live participants: isFree is what keeps a live one's
// index from being handed out again.
// A lock that cannot be had within its bounded wait is warned about and the index is taken
// without it; when the object cannot be created or mapped the walk starts at 0. A counter byte
// outside the index range (a damaged object) restarts the sequence at 0.
// objectName names another counter; the engine always uses HOST_WIDE_PARTICIPANT_ID.
int takeHostWideParticipantIndex(const char* objectName = HOST_WIDE_PARTICIPANT_ID,
                                 const HostWideIndexCheck& isFree = nullptr);

}  // namespace RTPS
