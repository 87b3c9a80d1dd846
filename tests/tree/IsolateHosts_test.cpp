// The isolation launcher's hosts on a bridge: what a test across hosts relies on. A receiver in
// host 2 and a sender in host 1 (perl, so that nothing of the tree is involved) show which
// datagrams cross the bridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

// Host 2 listens on port 9000 (unicast, and the group 239.255.0.1 joined on its address) until
// nothing came for two seconds (a frame held for an address resolution goes once it resolves),
// printing "SIZE from ADDRESS" per datagram, then "end".
const char kReceive[] =
    "use Socket qw(:all);"
    "socket(my $s, PF_INET, SOCK_DGRAM, 0) or die 'socket';"
    "bind($s, pack_sockaddr_in(9000, INADDR_ANY)) or die \"bind $!\";"
    "setsockopt($s, IPPROTO_IP, IP_ADD_MEMBERSHIP,"
    "           pack_ip_mreq(inet_aton('239.255.0.1'), inet_aton('10.9.0.2'))) or die 'join';"
    "$| = 1; open(my $r, '>', 'ready') or die; close $r;"
    "my $in = ''; vec($in, fileno($s), 1) = 1;"
    "while (select(my $out = $in, undef, undef, 2) > 0) {"
    "  my $from = recv($s, my $b, 65536, 0); my ($p, $ad) = unpack_sockaddr_in($from);"
    "  print length($b), ' from ', inet_ntoa($ad), \"\\n\" }"
    "print \"end\\n\";";

// Host 1 sends 3000 B to host 2 (two frames at MTU 1500) and 100 B to the group.
const char kSend[] =
    "use Socket qw(:all);"
    "socket(my $s, PF_INET, SOCK_DGRAM, 0) or die 'socket';"
    "setsockopt($s, IPPROTO_IP, IP_MULTICAST_IF, inet_aton('10.9.0.1')) or die 'interface';"
    "send($s, 'u' x 3000, 0, pack_sockaddr_in(9000, inet_aton('10.9.0.2'))) or die \"$!\";"
    "send($s, 'm' x 100, 0, pack_sockaddr_in(9000, inet_aton('239.255.0.1'))) or die \"$!\";";

// A shell line that runs the receiver in host 2 and, once it listens, the sender in host 1.
std::string exchange() {
    const std::string isolate = VEXA_ISOLATE_PATH;
    return "rm -f ready; " + isolate + " --host 2 /usr/bin/perl -e \"$RECEIVE\" & " +
           "while [ ! -e ready ]; do sleep 0.05; done; " + isolate +
           " --host 1 /usr/bin/perl -e \"$SEND\"; wait; ";
}

std::vector<std::string> hostsRun(const std::vector<std::string>& options,
                                  const std::string& script) {
    std::vector<std::string> argv = {VEXA_ISOLATE_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    return argv;
}

std::vector<std::string> hostsEnv(const std::string& tmp) {
    return {"TMPDIR=" + tmp, std::string("RECEIVE=") + kReceive, std::string("SEND=") + kSend};
}

}  // namespace

// Each host has its own address on an interface of MTU 1500, and multicast routed to it; a
// datagram of two frames and a multicast one cross the bridge from host 1 to host 2.
TEST(IsolateHosts, DatagramsAndMulticastCrossTheBridge) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const std::string isolate = VEXA_ISOLATE_PATH;
    const std::string script =
        isolate + " --host 2 /bin/sh -c 'ip -o link show eth0; ip -4 -o addr show eth0; " +
        "ip route show 224.0.0.0/4'; " + exchange();
    const vexatest::ProgramRun run =
        vexatest::runProgram(hostsRun({"--hosts", "2"}, script), hostsEnv(tmp.path()));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" mtu 1500 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("inet 10.9.0.2/24"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("224.0.0.0/4 dev eth0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3000 from 10.9.0.1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("100 from 10.9.0.1\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the run's directory outlived it";
}

// A bridge that drops every frame lets nothing through; set to drop none, the same exchange
// gets through. (Host 1 forgets its failed address resolution first: retried on its own
// schedule, it might fail after the change and take the second exchange's datagram with it.)
TEST(IsolateHosts, TheBridgeDropsFramesAtTheRateSet) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const std::string isolate = VEXA_ISOLATE_PATH;
    const std::string script = exchange() + "echo dropped-all; " + isolate +
                               " --bridge-loss 0 && " + isolate +
                               " --host 1 ip neigh flush dev eth0; " + exchange();
    const vexatest::ProgramRun run = vexatest::runProgram(
        hostsRun({"--hosts", "2", "--loss", "1000", "--rate", "1gbit"}, script),
        hostsEnv(tmp.path()));
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t cut = run.output.find("dropped-all");
    ASSERT_NE(cut, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(0, cut).find(" from "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3000 from 10.9.0.1\n", cut), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("100 from 10.9.0.1\n", cut), std::string::npos) << run.output;
}

// Each host has a /dev/shm of its own (the engine keeps its host-wide participant counter
// there), apart from the command's; --host refuses a host that is not there.
TEST(IsolateHosts, HostsKeepTheirOwnSharedMemory) {
    vexatest::TempDir tmp("vexa-isolate-test");
    const std::string isolate = VEXA_ISOLATE_PATH;
    const std::string script = isolate + " --host 1 /bin/sh -c ': > /dev/shm/one'; " + isolate +
                               " --host 2 /bin/sh -c 'ls /dev/shm; echo two'; ls /dev/shm; " +
                               isolate + " --host 1 /bin/ls /dev/shm; " + isolate +
                               " --host 3 /bin/true; echo host3 $?";
    const vexatest::ProgramRun run =
        vexatest::runProgram(hostsRun({"--hosts", "2"}, script), hostsEnv(tmp.path()));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("two\none\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("one"), run.output.rfind("one")) << run.output;
    EXPECT_NE(run.output.find("host3 125"), std::string::npos) << run.output;
}
