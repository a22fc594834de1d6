#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UBSan) in
# build-fuzz/ and runs each for a bounded number of inputs, one process per
# core, starting from the checked-in corpus and with the format's dictionary.
# Fails on any crash, leak, timeout, broken invariant, allocation of more
# than 256 MB at once or process larger than 512 MB: no input within the XML
# gate's 1 MB bound needs either, and a harness process stays below 100 MB.
# Fails too when a harness ran fewer new inputs than its checked-in corpus
# holds: a run that only read the corpus has tested nothing.
#
#     tools/test-fuzz.sh [inputs per harness] [seconds per harness]
#
# The inputs are new ones, beyond each process's first pass over the corpus:
# at least that many, at most about the corpus's size more. 0: no input
# limit, the time alone bounds the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-200000}"
seconds="${2:-60}"
jobs=$(nproc)

if [[ ! $runs =~ ^[0-9]+$ || ! $seconds =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [inputs per harness] [seconds per harness] (whole numbers; 0 inputs: no input limit)" >&2
    exit 2
fi
if (( runs == 0 && seconds == 0 )); then
    echo "$0: no input limit and no time limit: the first harness would never end" >&2
    exit 2
fi
# shellcheck source-path=SCRIPTDIR source=fuzz-counts.sh
source "$root/tools/fuzz-counts.sh"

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

    # The limit counts the first pass over both folders; the corpus in $work
    # grows from run to run.
    seeds=$(find "$root/tests/fuzz/corpus/$harness" -type f | wc -l)
    mapfile -t limit < <(fuzz_runs_option "$runs" "$jobs" $((seeds + $(find "$work/corpus" -type f | wc -l))))

    # New inputs go to the first folder, never into the checked-in corpus.
    pids=()
    for ((job = 1; job <= jobs; ++job)); do
        mkdir -p "$homes/$harness-$job"
        HOME="$homes/$harness-$job" "$fuzzer" "$work/corpus" "$root/tests/fuzz/corpus/$harness" \
            "${limit[@]}" -max_total_time="$seconds" -seed="$job" \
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
    fuzz_check "$harness" "$seeds" "$work"/logs/*.log || failed=1
    [ "$failed" = 0 ] || status=1
done
exit $status
