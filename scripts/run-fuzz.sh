#!/bin/sh
# Runs every fuzz target of a fuzz build for a given time each, starting from
# seeds made by the program's own encoders: run-fuzz.sh <build folder> <seconds>.
# Up to FUZZ_JOBS targets (default: the number of processors) run at once; each
# writes its log to <build folder>/logs/<target>.log.
set -eu
build=$1
seconds=$2
jobs=${FUZZ_JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
corpus="$build/corpus"
logs="$build/logs"
"$build/fuzz/fuzz_make_seeds" "$corpus" "$here/tests/payments/fixtures/stripe-fixtures-2024-06-20.json"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$logs"
targets="json decimal history queue stripe dodo polar analytics"

run_target() {
    mkdir -p "$build/crashes/$1"
    if "$build/fuzz/fuzz_$1" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$1/" "$corpus/$1" >"$logs/$1.log" 2>&1; then
        echo ok >"$logs/$1.result"
    else
        echo failed >"$logs/$1.result"
    fi
}

running=0
for target in $targets; do
    rm -f "$logs/$target.result"
    echo "== fuzz_$target for ${seconds}s"
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

failed=""
for target in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -n 1)
    result=$(cat "$logs/$target.result" 2>/dev/null || echo failed)
    echo "fuzz_$target: $result, ${runs:-?} runs"
    [ "$result" = ok ] || failed="$failed $target"
done
if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed (inputs under $build/crashes/, logs under $logs/)"
    exit 1
fi
echo "Every fuzz target ran ${seconds}s without a fault."
