#!/bin/sh
# Runs the user-like round-trip pair (user_roundtrip pong, then ping) the way a person would
# from a shell. Run it inside the isolation launcher:
#
#   VEXA_HOME=$PWD/build/stage tools/isolate $PWD/bench/user_roundtrip.sh SIZE COUNT
#
# Prints the ping's line with the load average before and after.
set -e
bin=${VEXA_BENCH_BIN:-$(cd "$(dirname "$0")/../build/bench" && pwd)}
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$bin/user_roundtrip" pong &
"$bin/user_roundtrip" ping "$1" "$2"
wait
echo "loadavg $load -> $(cut -d' ' -f1-3 /proc/loadavg)"
