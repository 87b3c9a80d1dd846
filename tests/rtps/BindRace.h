#pragma once

#include <atomic>

namespace vexatest {

// Another process winning the race for a port: while g_bindRacePort holds a port, the next bind
// of a socket to a given address on that port is preceded by a socket that takes the port first
// (on the same address, shared as a careless program would) and stays open in g_bindRaceSocket.
// Binds to the wildcard address, which is how a port is probed, pass untouched.
extern std::atomic<unsigned> g_bindRacePort;
extern std::atomic<int> g_bindRaceSocket;

}  // namespace vexatest
