/*
 * Places the processes of a case that runs across hosts, and leaves other cases as they are. One
 * role-to-host number yields the host's address, its directory and the launcher's `--host`
 * argument, so the three agree. `placeHosts` has to succeed before a process starts from
 * `placedDir` with the command of `placedArgv`, since it writes the configuration there and sets
 * the bridge's loss.
 */
#include "HostPlacement.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "common/ShippedSettings.h"

namespace delivery {

namespace {

int hostOf(Role role) {
    switch (role) {
        case Role::WRITER:
            return 1;
        case Role::READER:
            return 2;
        case Role::SERVICE:
            return 3;
    }
    return 1;
}

std::string addressOf(int host) {
    return "10.9.0." + std::to_string(host);
}

std::string hostDir(std::string const& caseDir, int host) {
    return caseDir + "/host" + std::to_string(host);
}

// Runs the launcher's entry that sets the bridge's loss, and waits for it.
bool setBridgeLoss(uint32_t permille) {
    // Made before the fork: the child of a process with busy threads only execs.
    std::string const value = std::to_string(permille);
    pid_t const child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::execl(ISOLATE_PATH, ISOLATE_PATH, "--bridge-loss", value.c_str(),
                static_cast<char*>(nullptr));
        // Reached only when the exec failed. `_exit` skips the exit handlers and stdio buffers
        // copied from the parent, and the nonzero status makes the parent return false.
        _exit(127);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Both variables must be set; a VEXA_HOSTS that is no number reads as 0 and so counts as too few.
bool hostsAvailable() {
    char const* lan = std::getenv("VEXA_LAN");
    char const* hosts = std::getenv("VEXA_HOSTS");
    return lan != nullptr && hosts != nullptr && std::atoi(hosts) >= HOSTS_ACROSS;
}

bool placeHosts(Case const& c, std::string const& caseDir, std::string const& datagram,
                std::string& trouble) {
    if (!c.acrossHosts) {
        return true;
    }
    if (!hostsAvailable()) {
        trouble = "no hosts to place the sides in (run it in isolate --hosts 3)";
        return false;
    }
    std::string const service = c.service ? addressOf(hostOf(Role::SERVICE)) : "";
    for (int host = 1; host <= HOSTS_ACROSS; ++host) {
        std::string const dir = hostDir(caseDir, host);
        std::string const own = addressOf(host);
        ::mkdir(dir.c_str(), 0755);
        std::vector<vexatest::Setting> transport = {{"TRANSPORT.MULTICAST_INTERFACE", own},
                                                    {"DSVC.SERVER_IP", service}};
        if (!datagram.empty()) {
            transport.push_back({"TRANSPORT.MAX_TR_DATA_SIZE", datagram});
        }
        if (!vexatest::writeShippedFileWith("rtps.cfg", dir + "/rtps.cfg",
                                            {{"BUSINESS.DEFAULT_UNICAST_IP", own}}) ||
            !vexatest::writeShippedFileWith("trellis.cfg", dir + "/trellis.cfg", transport)) {
            trouble = "cannot write the configuration of " + dir + " (is VEXA_HOME set?)";
            return false;
        }
    }
    // Sent for a rate of 0 too, so a case without loss does not rely on what the bridge was set to
    // before.
    if (!setBridgeLoss(c.bridgeLossPermille)) {
        trouble = "cannot set the bridge's loss";
        return false;
    }
    return true;
}

std::string placedDir(Case const& c, Role role, std::string const& caseDir) {
    return c.acrossHosts ? hostDir(caseDir, hostOf(role)) : caseDir;
}

// For a reader, {"side", "x"} becomes {ISOLATE_PATH, "--host", "2", "side", "x"}.
std::vector<std::string> placedArgv(Case const& c, Role role, std::vector<std::string> argv) {
    if (!c.acrossHosts) {
        return argv;
    }
    std::vector<std::string> placed = {ISOLATE_PATH, "--host", std::to_string(hostOf(role))};
    placed.insert(placed.end(), argv.begin(), argv.end());
    return placed;
}

// At 20 permille, a reliable writer with a best-effort reader gives true; two reliable sides give
// false, as does a rate of 0.
bool lossNotRepaired(Case const& c) {
    return c.bridgeLossPermille > 0 && !(c.writer.reliable && c.reader.reliable);
}

}  // namespace delivery
