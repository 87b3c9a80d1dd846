// Where the processes of a case run. A case across hosts runs its writer in host 1, its readers
// in host 2 and its vexads in host 3 of the launcher's bridge (isolate --hosts: MTU 1500, frames
// dropped at the bridge at the case's rate), each started from its host's directory inside the
// case's directory. That directory holds the shipped rtps.cfg and trellis.cfg with only the
// lines a user changes for a host of a LAN: its own address for unicast and for multicast, and
// where vexads runs (nowhere when the case has none). Every other case runs its processes in
// the driver's own namespace, on loopback, from the case's directory.
#pragma once

#include <string>
#include <vector>

#include "DeliveryCase.h"

namespace delivery {

enum class Role { WRITER, READER, SERVICE };

// Hosts a run needs on the bridge for cases across hosts.
constexpr int HOSTS_ACROSS = 3;

// True when this process runs beside a bridge of at least HOSTS_ACROSS hosts.
bool hostsAvailable();

// Writes each host's directory and configuration under `caseDir` and sets the bridge's loss
// to the case's; false (with the reason in `trouble`) when it cannot. Nothing for a case on
// loopback. A `datagram` size, when given, replaces the shipped TRANSPORT.MAX_TR_DATA_SIZE.
bool placeHosts(Case const& c, std::string const& caseDir, std::string const& datagram,
                std::string& trouble);

// The directory a role's process starts from.
std::string placedDir(Case const& c, Role role, std::string const& caseDir);

// The command line that runs `argv` where the role's process belongs: in its host through the
// launcher (the same process, so that signals reach it), or as it is.
std::vector<std::string> placedArgv(Case const& c, Role role, std::vector<std::string> argv);

// Samples the bridge drops and nobody sends again: a best-effort side across a lossy bridge.
bool lossNotRepaired(Case const& c);

}  // namespace delivery
