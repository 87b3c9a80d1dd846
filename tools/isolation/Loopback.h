#pragma once

namespace isolate {

// In a network namespace of the launcher's own: brings lo up and routes multicast
// (224.0.0.0/4) to it, so that discovery's multicast stays on loopback. Exits 125 on failure.
void bringUpLoopback();

}  // namespace isolate
