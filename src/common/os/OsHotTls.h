#pragma once

// For a thread-local read once or more for every received or written change. In a shared
// library the default model calls __tls_get_addr at each access; initial-exec reads it at a
// fixed offset from the thread pointer. The library is then marked as using static TLS: loaded
// by dlopen, it takes its thread-locals from the spare room the loader keeps for that.
#define VEXA_HOT_TLS __attribute__((tls_model("initial-exec")))
