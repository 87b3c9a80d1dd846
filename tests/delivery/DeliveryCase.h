// One case of the delivery check: which road (the family), the QoS of each side, what the
// writer writes and how it ends, and what is done to the processes meanwhile. A case is drawn
// from (seed, index) alone, so the driver and every side process it starts draw the same case,
// and one command line repeats it. The family is drawn before anything else and whatever the
// skip list says, so skipping families never changes the other cases of a seed. The first
// cases of a seed take the families in turn, from a place that follows the seed, so that a
// few seeds of twenty cases reach every family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace delivery {

enum class Durability { VOLATILE, TRANSIENT_LOCAL, TRANSIENT };

// How the writer process ends once everything is written.
enum class Ending {
    STAY,               // waits for acknowledgements, then for the driver to end it
    EXIT_AFTER_ACK,     // waits for acknowledgements, then exits at once
    DELETE_WRITER,      // deletes the writer right after the last write, then waits
    CLOSE_PARTICIPANT,  // closes its participant right after the last write and exits
};

// What the driver does to a process when the writer has written `markAt` samples.
enum class Fault { NONE, STOP_WRITER, STOP_READER, KILL_READER, KILL_SERVICE, STOP_SERVICE };

struct SideQos {
    bool reliable = true;
    bool keepAll = true;
    int32_t depth = 1;  // KEEP_LAST
    // KEEP_ALL: the resource limit (also per instance); KEEP_LAST: max_samples when > 0
    int32_t maxSamples = -1;
    // KEEP_ALL: max_instances is the case's instance count, or left unlimited (-1).
    bool limitInstances = true;
};

struct Case {
    uint64_t seed = 0;
    uint32_t index = 0;
    std::string family;
    uint32_t domain = 0;

    SideQos writer;
    SideQos reader;
    Durability durability = Durability::VOLATILE;
    // The service's history for TRANSIENT: KEEP_ALL, or KEEP_LAST of this depth when > 0.
    int32_t serviceDepth = 0;

    size_t payload = 0;  // bytes of each sample's payload (with `sizes`, the largest)
    // When not empty, the sizes sample numbers go through in turn instead (SizeEdges.h).
    std::vector<size_t> sizes;
    uint32_t count = 0;  // samples of the first pass, numbered 0.., instance = number % instances
    uint32_t instances = 1;
    int32_t rewrite = -1;   // an instance written once more after the pass (a hole behind it)
    uint32_t periodUs = 0;  // between writes; 0: back to back
    Ending ending = Ending::STAY;

    bool lateReader = false;  // the reader starts once the writer has written everything
    // TRANSIENT: the late reader comes while the writer lives (it stays), not once it has gone.
    bool liveWriter = false;
    // ... and comes at the mark, while the writer still writes, with the fault just applied.
    // Without a fault and a service its process starts with the writer's, and only its reader
    // is made at the mark (joinsInStandby).
    bool joinsAtMark = false;
    bool service = false;      // a vexads serves the domain
    bool serviceLate = false;  // ... started once the writer has written everything
    bool readerExits = false;  // the reader exits at once when it has taken the last sample
    // After the pass the writer tries one sample larger than any reader takes, which must be
    // refused and leave its history as it was.
    bool oversizedLast = false;
    // The writer also has a matched reliable reader that nothing can reach (UnreachedReader.h).
    bool unreachedReader = false;
    uint32_t lossPercent = 0;  // send shim in both sides
    uint32_t reorderPercent = 0;
    bool shortLease = false;  // quick announcements and a lease of LEASE_MS
    Fault fault = Fault::NONE;
    uint32_t markAt = 0;   // samples written when the fault comes
    uint32_t faultMs = 0;  // how long a process stays stopped, or a killed one stays away
    // The reader keeps each take on loan this long, as a slow application does: a best-effort
    // reader's history, all of it on loan, then rejects what comes, the stream's tail too.
    uint32_t holdLoanMs = 0;
    // The writer, the reader and vexads each run in a host of their own on a bridge of MTU
    // 1500 that drops this many frames in a thousand (HostPlacement.h).
    bool acrossHosts = false;
    uint32_t bridgeLossPermille = 0;
    // The reader's application takes in bursts: once something has come it waits this long,
    // then takes everything, so that its history fills and drains again and again while the
    // writer waits for room.
    uint32_t burstPauseMs = 0;

    // Every sample written, in order: number i is the i-th write.
    uint32_t total() const { return count + (rewrite >= 0 ? 1 : 0); }
    uint32_t instanceOf(uint32_t number) const {
        return number < count ? number % instances : static_cast<uint32_t>(rewrite);
    }
    uint32_t perInstance(uint32_t id) const;
    size_t payloadOf(uint32_t number) const {
        return sizes.empty() ? payload : sizes[number % sizes.size()];
    }
    std::string describe() const;
};

constexpr int32_t LEASE_MS = 2000;
// Payload of the sample too large for any reader (readers take up to 16 MiB).
constexpr size_t OVERSIZED_PAYLOAD = 16 * 1024 * 1024 + 1;

// Every family name, in the order they are drawn from.
std::vector<std::string> const& families();

Case drawCase(uint64_t seed, uint32_t index);

// The late reader's process starts with the writer's and makes its reader at the mark.
inline bool joinsInStandby(Case const& c) {
    return c.joinsAtMark && !c.service && c.fault == Fault::NONE;
}

// About how many samples a full reader's burst takes (Case::burstPauseMs).
uint32_t fullReaderBurst(Case const& c);

}  // namespace delivery
