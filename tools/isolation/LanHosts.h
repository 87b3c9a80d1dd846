#pragma once

#include <string>

namespace isolate {

// Hosts on a LAN, all inside the launcher's own namespaces: N network namespaces ("hosts"),
// each joined to a Linux bridge in the launcher's namespace by a veth pair of MTU 1500. Host k
// (1..N) has 10.9.0.k/24 on its eth0, lo up, and multicast (224.0.0.0/4) routed to eth0; the
// bridge floods multicast to every port (no snooping, so no querier is needed). Frames crossing
// the bridge are dropped at random by an nftables rule (table `bridge lan`, chain `forward`),
// and each bridge port may be rate-limited towards its host (tc tbf).
//
// Host k's namespace is kept as the bind-mounted file <dir>/hostk.net and its /dev/shm as the
// tmpfs <dir>/hostk.shm, so that a process of the launcher's command can enter them (enterHost)
// and the host's processes share a /dev/shm of their own, as on a machine of their own.
// Every step that fails exits the launcher with 125 (Failure.h).
namespace lan_hosts {

constexpr int kMaxHosts = 32;

// Builds the hosts and the bridge. `lossPermille` (0..1000) frames in a thousand are dropped;
// `rate` (tc's notation, e.g. "1gbit") limits each port, none when empty.
void build(const std::string& dir, int hosts, int lossPermille, const std::string& rate);

// From now on drops `lossPermille` frames in a thousand at the bridge. Run in the launcher's
// namespace, where the bridge is.
void setLoss(int lossPermille);

// Moves the calling (single-threaded) process into host k's network namespace and a mount
// namespace of its own where host k's /dev/shm is mounted; the working directory stays.
void enterHost(const std::string& dir, int k);

// Unmounts what build mounted under `dir`, so that the directory can be removed; the
// namespaces go once nothing is left in them.
void release(const std::string& dir, int hosts);

// "10.9.0.k"
std::string addressOf(int k);

}  // namespace lan_hosts

}  // namespace isolate
