// The two applications a case runs, each a process of its own started by the driver: a writer
// and a reader of the Delivery topic through the dds:: API over the real engine, with the
// case's QoS. Each says what happened as lines on its standard output, which the driver reads
// and checks; its standard input stays open until the driver wants it to end.
//
// Writer lines: "matched", "mark" (after markAt samples), "write-timeout N" (the first write
// that found no room within the blocking time), "written", "timeouts N",
// "acked N" (wait_for_acknowledgments returned normally after samples 0..N) or "ack-timeout",
// "pubmatched TOTAL CURRENT", "rss IDLE PEAK" (KiB).
// A writer to a best-effort reader waits after "matched" for a line on its input.
// Reader lines: "ready" (its reader is made), "matched", "got ID NUMBER" per valid sample
// taken, then at the end "lost N" (sample_lost total), "rejected N" (sample_rejected total),
// "submatched TOTAL CURRENT", "rss IDLE PEAK", "end".
#pragma once

#include "DeliveryCase.h"

namespace delivery {

// Exit codes of a side: 0, or where it gave up.
constexpr int SIDE_NO_MATCH = 10;
constexpr int SIDE_API_ERROR = 30;

int runWriter(Case const& c);
int runReader(Case const& c);

}  // namespace delivery
