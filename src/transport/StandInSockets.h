#pragma once

#include <cstddef>
#include <memory>

#include "rtps/io/StandInSocket.h"

namespace RTPS {

// The process's list of stand-in sockets (every receiver's), which wait sets read through
// standInSockets. A receiver adds its own once its read thread runs and takes it off when told
// to stop.
void addStandInSocket(std::shared_ptr<StandInSocket> socket);
void removeStandInSocket(StandInSocket const* socket);
// A datagram of `length` bytes was read: a large one is a batch (streamReadOnThisCore).
void noteDatagram(size_t length);
// A read thread has read: the core it runs on now is where it reads the stream.
void noteReadThreadCore();

}  // namespace RTPS
