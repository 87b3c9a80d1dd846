// The two applications a case runs, each a process of its own started by the driver: a writer
// and a reader of the Delivery topic through the dds:: API over the real engine, with the
// case's QoS. Each says what happened as lines on its standard output, which the driver reads
// and checks; its standard input stays open until the driver wants it to end.
//
// Times (T) are microseconds of the monotonic clock, which the processes of a case share.
// Writer lines: "matched", "wrote N T" (where a case judges when a reader started: after each
// write), "matched-before N TOTAL T" (where a reader joins mid-stream: just before write N the
// writer's publication_matched total was TOTAL, a new match, at T), "waited N FROM TO" (where the
// reader takes in bursts: write N waited for room from FROM to TO), "mark" (after markAt samples),
// "write-timeout N" (the first write that found no room within the blocking time), "written T",
// "timeouts N", "acked N T" (wait_for_acknowledgments returned normally after samples 0..N, at T)
// or "ack-timeout", "pubmatched TOTAL CURRENT", "rss IDLE PEAK" (KiB). A writer that exits after
// the acknowledgement does so at once, without deleting anything, so that nothing after the wait
// can make up for an early return. A writer to a best-effort reader waits after "matched" for a
// line on its input. Reader lines: "standby" (where it joins mid-stream in a participant up a
// while: it makes its reader once the driver writes a line on its input), "ready T" (its reader
// is made), "historical T" or
// "historical-timeout" (a late TRANSIENT reader's wait_for_historical_data), "matched T", "got ID
// NUMBER T" per valid sample taken, "bad ID NUMBER WHY" after it when its payload is not what that
// sample carries, "burst WOKE TOOK N" before the samples of a take in bursts (its wait returned at
// WOKE, the take after the pause at TOOK, with N samples), "returned T" after them (the loan of
// that take went back at T: the history is drained then), then at the end "lost N" (sample_lost
// total), "rejected N" (sample_rejected total), "submatched TOTAL CURRENT", "rss IDLE PEAK", "end".
#pragma once

#include "DeliveryCase.h"
#include "Misbehaviour.h"

namespace delivery {

// Exit codes of a side: 0, or where it gave up.
constexpr int SIDE_NO_MATCH = 10;
constexpr int SIDE_API_ERROR = 30;

int runWriter(Case const& c, Misbehaviour m);
// `takeKBps` above 0: the reader takes no faster than that many kB/s.
int runReader(Case const& c, Misbehaviour m, int64_t takeKBps);

}  // namespace delivery
