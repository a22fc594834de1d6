#!/usr/bin/env bash
# What tools/test-fuzz.sh counts as fuzzed and hands libFuzzer as its limit
# (tools/fuzz-counts.sh), on logs recorded from the state harness with the
# 66 checked-in seeds (logs/): a process stopped by its -runs limit
# (-runs=433), one stopped by its time alone (-max_total_time=1), one whose
# -runs limit (40) lay below its first pass over the corpus, one with
# -runs=0, and one interrupted (SIGINT) before its pass ended. Needs no fuzz
# build.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../tools/fuzz-counts.sh
source "$here/../../tools/fuzz-counts.sh"
logs=$here/logs
seeds=66

failures=0
fail() { echo "FAIL: $*"; failures=1; }

# Each case: the logs of one harness's processes, then the new inputs and the
# inputs of the corpus passes they ran, and whether the run passes.
cases=(
    "runs-limit|363 70|pass"
    "time-limit|2760 70|pass"
    "runs-below-corpus-pass|0 70|fail"
    "runs-0|0 70|fail"
    "interrupted-before-inited|0 66|fail"
    "runs-0 runs-below-corpus-pass interrupted-before-inited|0 206|fail"
    "runs-limit interrupted-before-inited|363 136|pass"
    "time-limit runs-0 runs-limit|3123 210|pass"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r names expected verdict <<<"$entry"
    files=()
    for name in $names; do files+=("$logs/$name.log"); done
    counted=$(fuzz_new_inputs "${files[@]}")
    [[ ${counted% *} == "$expected" ]] || fail "$names: new and corpus-pass inputs \"${counted% *}\", expected \"$expected\""

    status=0
    said=$(fuzz_check state "$seeds" "${files[@]}" 2>&1) || status=$?
    grep -qF "fuzz state: ${expected% *} new inputs in ${#files[@]} processes (and ${expected#* } in their first pass" <<<"$said" \
        || fail "$names: the run says: $said"
    if [[ $verdict == pass ]]; then
        (( status == 0 )) || fail "$names: the run failed: $said"
    else
        if (( status != 1 )) || ! grep -qF "FAILED: 0 new inputs, fewer than the $seeds of the checked-in corpus ($logs/)" <<<"$said"; then
            fail "$names: a run that only read the corpus was not failed (status $status): $said"
        fi
    fi
done

# The limit for INPUTS new inputs over PROCESSES processes and FILES corpus
# files: beyond each process's corpus pass (at most 1 + 2 * FILES inputs),
# together at least INPUTS, each at most its share. 0: no option at all,
# never libFuzzer's -runs=0.
for entry in "0 8 66" "0 1 0" "1 8 0" "2000 8 66" "7 3 5" "200000 8 1400"; do
    read -r inputs processes files <<<"$entry"
    option=$(fuzz_runs_option "$inputs" "$processes" "$files")
    if (( inputs == 0 )); then
        [[ -z $option ]] || fail "$entry: \"$option\" for no input limit"
        continue
    fi
    [[ $option =~ ^-runs=([0-9]+)$ ]] || { fail "$entry: \"$option\""; continue; }
    beyond=$((BASH_REMATCH[1] - 1 - 2 * files))
    (( beyond * processes >= inputs && beyond <= (inputs + processes - 1) / processes )) \
        || fail "$entry: $option leaves $beyond new inputs to each of $processes processes"
done

(( failures == 0 )) || exit 1
echo "PASS: test-fuzz.sh's counts"
