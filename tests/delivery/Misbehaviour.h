// The check's own self-test: the side processes can be told to misbehave as a faulty system
// would, on the first sample the reader takes or on the writer's acknowledgement wait, and the
// driver then expects every case to fail by the rule that catches that misbehaviour. Nothing
// of this reaches the libraries: the sides only report what they took differently.
#pragma once

#include <string>

namespace delivery {

enum class Misbehaviour {
    NONE,
    DROP,        // the reader does not report the first sample it took
    REPEAT,      // ... reports it twice
    SWAP,        // ... reports it after the next sample of its instance
    CORRUPT,     // ... changes a byte of it (or its length) before checking it
    ACK_EARLY,   // the writer returns from the acknowledgement wait after 1 ms without waiting
    LOST_OVER,   // the reader reports sample_lost 1 000 higher
    LOST_UNDER,  // ... 1 lower
    HANG,        // the reader takes nothing after its first take: the writer never gets done
    STALE,       // the reader says it was made an hour later: all it takes is older than it
    DOZE,        // the reader, woken by its first samples, dozes well past the dwell bound
                 // before it takes: a wake-up slept through until a timer
    CRAWL,       // the writer spreads its writes over the whole time its case may take: a
                 // road that waits for a timer at each step, though everything arrives
};

// false when `name` is none of them.
bool misbehaviourNamed(std::string const& name, Misbehaviour& out);
char const* nameOf(Misbehaviour m);
// Words of the failure line that the rule catching `m` prints.
char const* caughtBy(Misbehaviour m);

}  // namespace delivery
