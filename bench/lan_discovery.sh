#!/bin/bash
# Discovery across the hosts of a LAN: PER_HOST processes of lan_discovery_participant in each of
# HOSTS hosts (one participant a process, each with a writer and a reader of one topic), on a
# bridge of MTU 1500 that drops LOSS frames in a thousand (the isolation launcher's hosts; nothing
# leaves the machine). Each host runs from a directory of its own holding the shipped rtps.cfg and
# trellis.cfg with the host's address lines set, as a user sets them (README "Across hosts"):
#
#   VEXA_HOME=$PWD/build/stage bench/lan_discovery.sh [LOSS [HOSTS [PER_HOST]]]
#
# LOSS defaults to 0, HOSTS to 4, PER_HOST to 10. The processes are started host by host, in the
# background, as fast as the shell goes. A participant's own writer and reader never match each
# other, so a process has matched fully at HOSTS x PER_HOST - 1 readers and as many writers,
# those of every other participant. Prints one line: the time to full match (from the first
# process's start to the last process's full match; NO FULL MATCH when a process had not matched
# fully LIMIT_S seconds after its start, default 300), the median and slowest process's own time
# from its start, the time the launches took, the median and largest resident size and the
# median CPU time at full match (or at the limit), and the hosts' UDP counters then: datagrams
# in, and those the kernel dropped for a full socket receive buffer. KEEP=DIR copies the hosts' directories (each process's log
# and error output) and the processes' lines there.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=${VEXA_BENCH_BIN:-$here/../build/bench}
isolate=$here/../tools/isolate
loss=${1:-0}
hosts=${2:-4}
per_host=${3:-10}
limit=${LIMIT_S:-300}
if [ -z "$VEXA_LAN" ]; then
    exec "$isolate" --hosts "$hosts" --loss "$loss" "$here/${0##*/}" "$@"
fi
. "$here/lan_host_config.sh"
total=$((hosts * per_host))
load=$(cut -d' ' -f1-3 /proc/loadavg)
# Every process writes its one line into this pipe; holding it open for reading and writing
# here means the reads below never see its end while a process is still to report.
mkfifo lines
exec 3<>lines
pids=()
for h in $(seq 1 "$hosts"); do
    host_config "$h" "host$h"
    for p in $(seq 1 "$per_host"); do
        (cd "host$h" && exec "$isolate" --host "$h" "$bin/lan_discovery_participant" \
            $((total - 1)) "$limit") > lines 2> "host$h/p$p.err" &
        pids+=($!)
    done
done
got=0
: > all.out
# A process reports by LIMIT_S after its start; one that died reports never.
while [ $got -lt $total ] && read -r -t $((limit + 30)) line <&3; do
    echo "$line" >> all.out
    got=$((got + 1))
done
# The hosts' UDP counters before anyone leaves: datagrams in, and those the kernel dropped for
# want of room in a socket's receive buffer.
for h in $(seq 1 "$hosts"); do
    "$isolate" --host "$h" cat /proc/net/snmp | awk '$1 == "Udp:" && $2 ~ /^[0-9]/ {
        print "udp in=" $2 " rcvbuf_drops=" $6 }' >> all.out
done
kill -TERM "${pids[@]}" 2> /dev/null || true
wait || true
awk -v load="$load" -v end="$(cut -d' ' -f1-3 /proc/loadavg)" -v loss="$loss" -v limit="$limit" \
    -v total="$total" -v hosts="$hosts" -v per_host="$per_host" '
    function field(name,   i, kv) {
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    }
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; ++i) {
            t = a[i]
            for (j = i - 1; j > 0 && a[j] > t; --j) a[j + 1] = a[j]
            a[j + 1] = t
        }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == "udp" { udpIn += field("in"); drops += field("rcvbuf_drops"); next }
    $1 == "participant" {
        s = field("start_ns"); w = field("writer_ns"); r = field("reader_ns")
        if (n == 0 || s < first) first = s
        if (s > lastStart) lastStart = s
        ++n
        rss[n] = field("rss_kib")
        cpu[n] = field("cpu_us") / 1e6
        if (w == 0 || r == 0) { ++unmatched; next }
        m = w > r ? w : r
        if (m > lastMatch) lastMatch = m
        own[++matched] = (m - s) / 1e9
    }
    END {
        printf "discovery %d hosts x %d, loss %.1f %%: ", hosts, per_host, loss / 10
        slowest = 0
        for (i = 1; i <= matched; ++i) if (own[i] > slowest) slowest = own[i]
        if (matched == total) {
            printf "full match %.2f s from the first start (own time median %.2f s, slowest " \
                   "%.2f s), ", (lastMatch - first) / 1e9, median(own, matched), slowest
        } else {
            printf "NO FULL MATCH within %d s: %d of %d processes matched fully", limit,
                   matched, total
            if (matched > 0) printf " (the last %.2f s from the first start)", \
                (lastMatch - first) / 1e9
            printf ", "
        }
        printf "launches took %.2f s; ", (lastStart - first) / 1e9
        big = 0
        for (i = 1; i <= n; ++i) if (rss[i] > big) big = rss[i]
        printf "resident at match or limit median %.1f MiB, largest %.1f MiB; CPU then median " \
               "%.2f s; %d of %d reported, %d not fully matched; UDP datagrams in %d, dropped " \
               "for a full receive buffer %d; loadavg %s -> %s\n",
               n ? median(rss, n) / 1024 : 0, big / 1024, n ? median(cpu, n) : 0, n, total,
               total - n + unmatched, udpIn, drops, load, end
    }' all.out
if [ -n "$KEEP" ]; then
    mkdir -p "$KEEP" && cp -r host* all.out "$KEEP"/
fi
