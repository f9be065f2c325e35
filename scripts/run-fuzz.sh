#!/bin/sh
# Runs every fuzz target of a fuzz build for a given time each, starting from
# seeds made by the program's own encoders: run-fuzz.sh <build folder> <seconds>.
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")/.." && pwd)
corpus="$build/corpus"
"$build/fuzz/fuzz_make_seeds" "$corpus" "$here/tests/payments/fixtures/stripe-fixtures-2024-06-20.json"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=""
for target in json decimal history queue stripe dodo polar analytics; do
    echo "== fuzz_$target for ${seconds}s"
    mkdir -p "$build/crashes/$target"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$target/" "$corpus/$target"; then
        failed="$failed $target"
    fi
done
if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed (inputs under $build/crashes/)"
    exit 1
fi
echo "Every fuzz target ran ${seconds}s without a fault."
