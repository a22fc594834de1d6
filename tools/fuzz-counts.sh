# shellcheck shell=bash
# Sourced by test-fuzz.sh (and by tests/fuzz/fuzz_counts_test.sh, on recorded
# logs): the input limit handed to each libFuzzer process, and what their
# logs say they ran.
#
# libFuzzer starts with one pass over its corpus folders (an empty input,
# then each file once, twice where its leak check runs it again) and ends
# that pass with a "#N INITED" line; it counts the pass against -runs, and
# -runs=0 does nothing else. Only what a process runs after that line is
# fuzzing.

# fuzz_runs_option INPUTS PROCESSES FILES: the option for each of PROCESSES
# processes, so that together they run at least INPUTS new inputs after
# their passes over FILES corpus files. Prints nothing for 0 INPUTS: no
# option sets no limit, and the time alone bounds the run.
fuzz_runs_option() {
    local inputs=$1 processes=$2 files=$3
    (( inputs == 0 )) || echo "-runs=$(((inputs + processes - 1) / processes + 1 + 2 * files))"
}

# fuzz_new_inputs LOG...: "NEW PASS RATE" over one log per process: the
# inputs the processes ran after their first pass over the corpus, the inputs
# of those passes, and their inputs per second together. The numbers are
# each log's own: a process that stopped before its INITED line ran nothing
# new, however many inputs of its pass it ran.
fuzz_new_inputs() {
    awk '
        function settle() {
            if (inited >= 0) pass += inited
            if (units >= 0) {
                if (inited < 0) pass += units
                else if (units > inited) fresh += units - inited
            }
        }
        BEGIN { inited = -1; units = -1 }
        FNR == 1 { settle(); inited = -1; units = -1 }
        /^#[0-9]+[ \t]+INITED/ && inited < 0 { inited = substr($1, 2) + 0 }
        /^stat::number_of_executed_units:/ { units = $2 + 0 }
        /^stat::average_exec_per_sec:/ { rate += $2 }
        END { settle(); print fresh + 0, pass + 0, rate + 0 }' "$@"
}

# fuzz_check HARNESS SEEDS LOG...: prints what the harness's processes ran
# (one LOG each). Status 1, saying so, when they ran fewer new inputs than
# SEEDS, the size of its checked-in corpus: a run that only read the corpus
# has tested nothing.
fuzz_check() {
    local harness=$1 seeds=$2 fresh pass rate
    shift 2
    read -r fresh pass rate < <(fuzz_new_inputs "$@")
    echo "fuzz $harness: $fresh new inputs in $# processes (and $pass in their first pass over the corpus), $rate inputs/s together"
    if (( fresh < seeds )); then
        echo "fuzz $harness: FAILED: $fresh new inputs, fewer than the $seeds of the checked-in corpus ($(dirname "$1")/)" >&2
        return 1
    fi
}
