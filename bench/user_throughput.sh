#!/bin/sh
# Runs the user-like throughput pair (user_throughput_writer and user_throughput_reader) the
# way a person would from a shell: READERS reader processes started first, then the writer. Run
# it inside the isolation launcher, which gives it a fresh working directory:
#
#   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/bench/user_throughput.sh SIZE COUNT [READERS [INSTANCES]]
#
# More than 1 024 instances need the writer's and readers' sample limits raised, which an
# application does in the dcps.cfg of its working directory. Prints one line: the aggregate
# rate from the first write to the last take of all readers, the sum of the readers' own rates,
# CPU time, waits and page faults per sample of the writer and of all readers (each sample
# counted once per reader for the readers), and the load average.
set -e
bin=${VEXA_BENCH_BIN:-$(cd "$(dirname "$0")/../build/bench" && pwd)}
size=$1
count=$2
readers=${3:-1}
instances=${4:-1}
if [ "$instances" -gt 1024 ]; then
    # Never over one the user keeps here (outside the launcher's fresh directory).
    if [ -e dcps.cfg ]; then
        echo "user_throughput.sh: ./dcps.cfg is there already; run inside tools/isolate" >&2
        exit 2
    fi
    sed -e 's/^\(DCPS\.MAX_SAMPLES_PER_D[WR]_LIMIT\) *=.*/\1 = 10000/' \
        "$VEXA_HOME/conf/dcps.cfg" > dcps.cfg
fi
load=$(cut -d' ' -f1-3 /proc/loadavg)
i=0
while [ $i -lt "$readers" ]; do
    i=$((i + 1))
    "$bin/user_throughput_reader" "$count" > "reader$i.out" &
done
"$bin/user_throughput_writer" "$size" "$count" "$readers" "$instances" > writer.out
wait
cat writer.out reader*.out | awk -v load="$load" -v end="$(cut -d' ' -f1-3 /proc/loadavg)" '
    function field(name,   i, kv) {
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    }
    $1 == "writer" { first = field("first_ns"); wcpu = field("cpu_us"); n = field("count");
                     wwait = field("waits"); wfault = field("page_faults");
                     size = field("size"); inst = field("instances"); to = field("timeouts") }
    $1 == "reader" { r++; l = field("last_ns"); if (l > last) last = l; own += field("own_rate");
                     rcpu += field("cpu_us"); rwait += field("waits");
                     rfault += field("page_faults");
                     takes += field("takes"); bad += field("missing") + field("twice") }
    END {
        s = (last - first) / 1e9
        printf "user %d B, %d reader(s), %d instance(s): %.0f samples/s first write to last take " \
               "(%.3f s), own rate %.0f; CPU/sample writer %.2f us, readers %.2f us; waits per " \
               "1 000 samples writer %.1f, readers %.1f; page faults per 1 000 samples writer " \
               "%.1f, readers %.1f; %.1f samples a take; timeouts %d, faults %d; " \
               "loadavg %s -> %s\n",
               size, r, inst, r * n / s, s, own, wcpu / n, rcpu / (r * n), 1000 * wwait / n,
               1000 * rwait / (r * n), 1000 * wfault / n, 1000 * rfault / (r * n), r * n / takes,
               to, bad, load, end
    }'
