#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UBSan) in
# build-fuzz/ and runs each for a bounded number of inputs, one process per
# core, starting from the checked-in corpus and with the format's dictionary.
# Fails on any crash, leak, timeout, broken invariant, allocation of more
# than 256 MB at once or process larger than 512 MB: no input within the XML
# gate's 1 MB bound needs either, and a harness process stays below 100 MB.
#
#     tools/test-fuzz.sh [inputs per harness] [seconds per harness]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-200000}"
seconds="${2:-60}"
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARISTANE_SANITIZERS=fuzzer-no-link,address,undefined -DVARISTANE_FUZZ=ON \
    -DBUILD_TESTING=OFF -DVARISTANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target VaristaneStateFuzzer VaristanePresetFuzzer

# A small quarantine and no fill of new blocks: the harnesses allocate a lot
# per input, and page faults would otherwise take most of the time.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=8:max_malloc_fill_size=0:malloc_context_size=10}"

# The presets harness writes below HOME/Documents: a private home per process.
homes=$(mktemp -d)
trap 'rm -rf "$homes"' EXIT

status=0
for harness in state preset; do
    fuzzer="$build/tests/fuzz/Varistane${harness^}Fuzzer"
    work="$build/fuzz/$harness"
    crashes="$work/crashes"
    rm -rf "$work/logs"
    mkdir -p "$work/corpus" "$crashes" "$work/logs"

    # New inputs go to the first folder, never into the checked-in corpus.
    pids=()
    for ((job = 1; job <= jobs; ++job)); do
        mkdir -p "$homes/$harness-$job"
        HOME="$homes/$harness-$job" "$fuzzer" "$work/corpus" "$root/tests/fuzz/corpus/$harness" \
            -runs=$(((runs + jobs - 1) / jobs)) -max_total_time="$seconds" -seed="$job" \
            -dict="$root/tests/fuzz/corpus/$harness.dict" -max_len=4096 -timeout=10 \
            -malloc_limit_mb=256 -rss_limit_mb=512 -artifact_prefix="$crashes/" \
            -print_final_stats=1 >"$work/logs/$job.log" 2>&1 &
        pids+=($!)
    done

    failed=0
    for ((job = 1; job <= jobs; ++job)); do
        if ! wait "${pids[job - 1]}"; then
            failed=1
            echo "fuzz $harness: process $job FAILED ($work/logs/$job.log); inputs in $crashes" >&2
            tail -n 30 "$work/logs/$job.log" >&2
        fi
    done

    # Stopped processes print their statistics too, unlike the "Done" line.
    total=$(cat "$work"/logs/*.log | awk '/^stat::number_of_executed_units/ { n += $2 } END { print n + 0 }')
    rate=$(cat "$work"/logs/*.log | awk '/^stat::average_exec_per_sec/ { n += $2 } END { print n + 0 }')
    echo "fuzz $harness: $total inputs in $jobs processes, $rate inputs/s together"
    [ "$failed" = 0 ] || status=1
done
exit $status
