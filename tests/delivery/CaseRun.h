// Runs one case: starts the processes it needs (vexads, the writer, the reader and any
// reader started again), each in the case's own working directory, does to them what the
// case says when the writer reaches its mark, and collects every line they print. Nothing
// runs past the case's time: at its deadline every process left is killed, and the run says so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeliveryCase.h"

namespace delivery {

struct SideOutput {
    std::string name;
    std::vector<std::string> lines;
    int rc = -1;          // exit code, or 128 + signal
    bool killed = false;  // by the case on purpose
    // Still running past the case's time: its threads as gdb saw them before it was killed,
    // the lines that begin a thread or a frame (empty where gdb is not installed).
    std::vector<std::string> stacks;
};

struct CaseOutput {
    SideOutput writer;
    std::vector<SideOutput> readers;   // in the order they were started
    std::vector<SideOutput> services;  // every vexads, in the order they were started
    int64_t elapsedMs = 0;
    int64_t budgetMs = 0;
    int64_t stallMs = 0;  // longer than this and the case stalled (stallMsOf)
    bool pastTime = false;
    std::string trouble;  // what the driver could not do (a process that never started, ...)
    // Under a sanitizer: the first lines of each report a process of the case wrote.
    std::vector<std::string> sanitizerReports;
    // The case's working directory (the sides' logs and stacks), left for the caller to
    // remove or keep.
    std::string dir;
};

// Removes a case's working directory.
void removeCaseDir(CaseOutput const& run);
// Copies a case's working directory into `into` (made when missing); what the copy is called,
// or why there is none.
std::string keepCaseDir(CaseOutput const& run, std::string const& into);

struct RunSettings {
    std::string self;    // this program, started again as a side
    std::string vexads;  // the durability service
    std::string shim;    // the send shim, empty when not built
    // Each side process waits this long before it starts, as a process under a sanitizer
    // starts several times slower; the case's time grows by as much per side.
    int64_t slowStartMs = 0;
    std::string misbehave;  // passed on to the sides (Misbehaviour.h), empty when none
    // TRANSPORT.MAX_TR_DATA_SIZE in the hosts' trellis.cfg instead of the shipped one, for
    // trying a datagram size across hosts; empty: as shipped.
    std::string hostDatagram;
    // A reader that takes no faster than this many kB/s, as one starved on a loaded host
    // (0: as fast as it can).
    int64_t takeKBps = 0;
    // The measured rates, passed on to the sides (roadRateWords), empty before they are.
    std::string road;
};

CaseOutput runCase(Case const& c, RunSettings const& settings);

// How long a case may take: a floor for start-up and matching, plus its bytes at a slow rate,
// its pacing, its faults and its settling.
int64_t budgetMsOf(Case const& c);

// How long a case may take before it counts as stalled, well inside its budget: a multiple of
// what its start, bytes at a modest rate, pacing, faults and settling need, with room for two
// busy cores (and more under a sanitizer).
int64_t stallMsOf(Case const& c);

}  // namespace delivery
