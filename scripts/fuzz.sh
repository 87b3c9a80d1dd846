#!/bin/sh
# Builds the libFuzzer targets with clang, checks that the build stops on undefined behaviour,
# then runs each target for a few seconds on its seed corpus, as many at a time as there are
# cores (each run is one process on one core). Every run's log is kept in <build>/fuzz-runs/,
# with the input of any failing run.
# Usage: fuzz.sh [BUILD [SECONDS [build|run]]]: by default both the build and the runs.
set -e
build=${1:-build-fuzz}
seconds=${2:-15}
what=${3:-all}
if [ "$what" != run ]; then
    # A report needs functions and lines: line tables only, a third less to compile.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF -DVEXA_PRECOMPILER=ON
    # The targets and what they link, not the libraries and examples nothing here runs.
    cmake --build "$build" -j "$(nproc)" --target fuzz/all
    ctest --test-dir "$build/fuzz" --output-on-failure
fi
[ "$what" != build ] || exit 0
out="$build/fuzz-runs"
rm -rf "$out"
mkdir -p "$out"
targets=$(find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort)
if [ -z "$targets" ]; then
    echo "fuzz: no targets yet"
    exit 0
fi
# xargs exits non-zero when any run failed; every run still goes its full time.
# shellcheck disable=SC2016
printf '%s\n' "$targets" | xargs -P "$(nproc)" -I{} sh -c \
    'name=$(basename "$1"); sh scripts/fuzz_one.sh "$1" "$2" "$3" "fuzz/corpus/${name#fuzz_}"' \
    sh {} "$seconds" "$out"
