#pragma once

#include <memory>
#include <vector>

#include "dcps/entity/EndpointGate.h"
#include "rtps/wire/SequenceNumber.h"

namespace RTPS {
class Reader;
struct SampleInfo;
}  // namespace RTPS

namespace vexa::dcps {

class RTPSCommunicationObject;

// A change filed into its reader but still held by the engine. It is removed only after the
// application's waiter was told and the subscriber mutex let go: removing a large change gives
// its payload back to the system, and a loaded host may take the processor away there for a
// time slice, once per change. The gate entry keeps the engine reader open until then.
struct FiledChange {
    RTPS::SampleInfo* handle;
    RTPS::SequenceNumber_t seq;  // for the log line of a failed removal
    RTPS::Reader* engine;
    bool wasPostponed;
    // Entered for the first change of a run of one reader's changes and left after the run's
    // last, null for the others: one gate entry a run, not one a change.
    std::shared_ptr<EndpointGate<RTPS::Reader>> gate;
};

// Removes each change from its engine reader, counts it out of `comm`, leaves its gate, and
// empties `filed`. Holding no subscriber mutex.
void removeFiledChanges(std::vector<FiledChange>& filed, RTPSCommunicationObject& comm);

}  // namespace vexa::dcps
