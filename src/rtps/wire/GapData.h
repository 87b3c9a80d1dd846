#pragma once

#include "rtps/wire/EntityId.h"
#include "rtps/wire/Guid.h"
#include "rtps/wire/SequenceNumber.h"
#include "rtps/wire/SequenceNumberSet.h"

namespace RTPS {

// A GAP: the writer's sequence numbers from gapStart up to gapList's base, and those set in
// gapList, will never come. Given to the composer, which deletes it.
struct GapData {
    EntityId_t readerId{};
    GUID_t writerGUID{};
    SequenceNumber_t gapStart{};
    SequenceNumberSet gapList{};
};

// The highest number the GAP gives up; null when it gives up none.
inline SequenceNumber_t lastGivenUp(GapData const& gap) {
    for (uint32_t i = gap.gapList.numBits; i-- > 0;) {
        if (gap.gapList.isSet(i)) {
            return gap.gapList.bitmapBase + i;
        }
    }
    SequenceNumber_t last = gap.gapList.bitmapBase;
    --last;
    return gap.gapStart <= last ? last : SEQUENCENUMBER_NULL;
}

}  // namespace RTPS
