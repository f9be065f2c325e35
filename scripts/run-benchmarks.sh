#!/bin/sh
# Runs every benchmark binary in the given build folder.
set -eu
dir=${1:-build-bench}
found=0
for b in "$dir"/bench/*_bench; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    QT_QPA_PLATFORM=offscreen "$b" --benchmark_counters_tabular=true
done
[ "$found" = 1 ] || echo "no benchmarks built in $dir/bench"
