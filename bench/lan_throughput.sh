#!/bin/sh
# The user-like throughput pair across two hosts of a LAN: the reader (user_throughput_reader)
# in host 2, the writer (user_throughput_writer) in host 1, on a bridge of MTU 1500 that drops
# LOSS frames in a thousand and limits each port to RATE (the isolation launcher's hosts; nothing
# leaves the machine). Each host runs from a directory of its own holding the shipped rtps.cfg
# and trellis.cfg with the host's address lines set, as a user sets them (README "Across hosts"):
#
#   VEXA_HOME=$PWD/build/stage bench/lan_throughput.sh SIZE COUNT [LOSS [RATE]]
#
# LOSS defaults to 0, RATE to 1gbit. Prints one line: the rate from the first write to the last
# take, the writer's time to acknowledgement, CPU time per sample of each side, what did not
# arrive, the longest write and the reader's longest gap between two takes. A reader that gets
# nothing for 30 s gives up, a writer still running after STALL_S seconds (default 120) is
# ended, and the line says the pair stalled. With LAN_TRACE=DIR both hosts log at the most
# detailed level (the engine's HEARTBEATs, ACKNACKs, NACK_FRAGs and fragments, timed) and their
# directories are copied to DIR/host1 and DIR/host2.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=${VEXA_BENCH_BIN:-$here/../build/bench}
isolate=$here/../tools/isolate
size=$1
count=$2
loss=${3:-0}
rate=${4:-1gbit}
stall=${STALL_S:-120}
if [ -z "$size" ] || [ -z "$count" ]; then
    echo "usage: lan_throughput.sh SIZE COUNT [LOSS_PERMILLE [RATE]]" >&2
    exit 2
fi
if [ -z "$VEXA_LAN" ]; then
    exec "$isolate" --hosts 2 --loss "$loss" --rate "$rate" "$here/${0##*/}" "$@"
fi
. "$here/lan_host_config.sh"
host_config 1 host1
host_config 2 host2
if [ -n "$LAN_TRACE" ]; then
    for h in host1 host2; do
        sed -e "s/^DCPS\.READABLE_LOG_LEVEL *=.*/DCPS.READABLE_LOG_LEVEL = ОТЛАДКА_2/" \
            -e "s/^DCPS\.READABLE_LOG_FILE_SIZE *=.*/DCPS.READABLE_LOG_FILE_SIZE = 1000000000/" \
            "$VEXA_HOME/conf/dcps.cfg" > "$h/dcps.cfg"
    done
fi
load=$(cut -d' ' -f1-3 /proc/loadavg)
(cd host2 && exec timeout "$stall" "$isolate" --host 2 "$bin/user_throughput_reader" "$count") \
    > reader.out 2> reader.err &
status=0
(cd host1 && exec timeout "$stall" "$isolate" --host 1 "$bin/user_throughput_writer" "$size" \
    "$count") > writer.out 2> writer.err || status=$?
wait || true
if [ -n "$LAN_TRACE" ]; then
    mkdir -p "$LAN_TRACE" && cp -r host1 host2 writer.* reader.* "$LAN_TRACE/"
fi
cat writer.out reader.out | awk -v load="$load" -v end="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v loss="$loss" -v rate="$rate" -v status="$status" -v size="$size" -v count="$count" '
    function field(name,   i, kv) {
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    }
    $1 == "writer" { first = field("first_ns"); wcpu = field("cpu_us"); acked = field("acked_s");
                     to = field("timeouts"); mw = field("max_write_ms"); w = 1 }
    $1 == "reader" { last = field("last_ns"); rcpu = field("cpu_us");
                     missing = field("missing"); gap = field("max_gap_ms"); r = 1 }
    END {
        printf "lan %d B, loss %.1f %%, %s: ", size, loss / 10, rate
        if (!w || !r || status != 0) {
            printf "STALLED (writer %s, reader %s, writer status %d)", w ? "done" : "not done",
                   r ? "done" : "not done", status
        } else if (missing > 0) {
            printf "STALLED: the reader took %d of %d samples, then nothing for 30 s", \
                   count - missing, count
        } else {
            s = (last - first) / 1e9
            printf "%.0f samples/s first write to last take (%.3f s, %.1f Mbit/s), acked after " \
                   "%.3f s; CPU/sample writer %.2f us, reader %.2f us; timeouts %d, missing %d; " \
                   "longest write %.1f ms, longest gap between takes %.1f ms",
                   count / s, s, count * size * 8 / s / 1e6, acked, wcpu / count, rcpu / count,
                   to, missing, mw, gap
        }
        printf "; loadavg %s -> %s\n", load, end
    }'
