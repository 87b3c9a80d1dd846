#!/bin/sh
# Participants made and deleted beside a long-lived reader, past the host's 120 participant
# indices (participant_soak): the reader process starts first, then one churning process makes
# and deletes a participant with a reliable writer ROUNDS times (150 by default), each writing
# SAMPLES samples (20); with LINGER_S the reader then stays that long, printing its resident size
# and heap every 15 s. Run it inside the isolation launcher, which gives it a fresh working
# directory, /dev/shm and network:
#
#   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/bench/participant_soak.sh [ROUNDS [SAMPLES [LINGER_S]]]
#
# Prints both processes' lines and a verdict; fails when a sample was lost or a unicast port
# was bound twice.
set -e
bin=${VEXA_BENCH_BIN:-$(cd "$(dirname "$0")/../build/bench" && pwd)}
rounds=${1:-150}
samples=${2:-20}
linger=${3:-0}
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$bin/participant_soak" reader "$rounds" "$samples" 0 "$linger" > reader.out 2> reader.err &
reader=$!
# The reader's participant is made (and its index taken) before the first churning one.
while ! grep -q '^reader ready' reader.out 2>/dev/null; do
    kill -0 $reader 2>/dev/null || break
    sleep 0.1
done
status=0
"$bin/participant_soak" churn "$rounds" "$samples" > churn.out 2> churn.err || status=1
wait $reader || status=1
grep -v '^reader ready' reader.out
cat churn.out
sort -u reader.err churn.err | head -20 >&2
echo "loadavg $load -> $(cut -d' ' -f1-3 /proc/loadavg); $([ $status -eq 0 ] && echo PASS || echo FAIL)"
exit $status
