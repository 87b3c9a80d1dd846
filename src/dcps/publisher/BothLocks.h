#pragma once

#include "dcps/lock/OrderedMutex.h"

namespace vexa::dcps {
// The participant and publisher mutexes, taken together and released early when an engine call
// follows.
class BothLocks {
public:
    BothLocks(CoreRecursiveMutex& participant, CoreRecursiveMutex& publisher)
        : participant_(participant), publisher_(publisher) {
        lockJoint(participant_, publisher_);
    }
    ~BothLocks() { unlock(); }
    BothLocks(BothLocks const&) = delete;
    BothLocks& operator=(BothLocks const&) = delete;

    void unlock() {
        if (held_) {
            held_ = false;
            publisher_.unlock();
            releaseParticipant();
        }
    }
    // Keeps the publisher mutex only.
    void releaseParticipant() {
        if (participantHeld_) {
            participantHeld_ = false;
            participant_.unlock();
        }
    }

private:
    CoreRecursiveMutex& participant_;
    CoreRecursiveMutex& publisher_;
    bool held_ = true;
    bool participantHeld_ = true;
};

}  // namespace vexa::dcps
