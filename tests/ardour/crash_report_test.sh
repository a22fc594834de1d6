#!/usr/bin/env bash
# crash_report.py, the gdb script every Ardour process of the Ardour test runs
# under, on a shell: the program's output and arguments arrive untouched, its
# exit status or fatal signal comes back as gdb's exit status, and a fatal
# signal, and only that, leaves a report whose frames crashes.sh can read.
# Exit status 77 (skipped) when gdb is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
command -v gdb >/dev/null || { echo "SKIP: gdb is not installed; tools/install-deps.sh --tests installs it"; exit 77; }
# shellcheck source-path=SCRIPTDIR source=crashes.sh
source "$here/crashes.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=1; }

# run NAME SHELL_COMMAND [ARGUMENTS...]: sh -c SHELL_COMMAND under the script;
# sets status, log and report.
run() {
    local name=$1
    shift
    log=$scratch/$name.log report=$scratch/$name.crash status=0
    CRASH_REPORT=$report PROGRAM_LOG=$log timeout -k 10 120 \
        gdb -q -batch -nx -x "$here/crash_report.py" --args /bin/sh -c "$@" >"$scratch/$name.gdb" 2>&1 || status=$?
}

# Each case: name, shell command, the exit status expected, and the signal
# the report names ("" when there must be no report).
cases=(
    'exit|echo "out: $1 + $2"; echo "err: $CRASH_REPORT$PROGRAM_LOG" >&2; exit 3|3|'
    'abort|echo "out: $1 + $2"; kill -ABRT $$|134|SIGABRT'
    'segv|echo "out: $1 + $2"; kill -SEGV $$|139|SIGSEGV'
    'handled|trap "echo handled" USR1; kill -USR1 $$; echo "out: $1 + $2"|0|'
    'terminated|echo "out: $1 + $2"; kill -TERM $$|143|'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name command expected signal <<<"$entry"
    # The arguments as a session's parameters look: spaces, quotes, a dollar.
    run "$name" "$command" sh "Plugin State=1" "it's \"\$HOME\""
    (( status == expected )) || fail "$name: exit status $status, expected $expected"
    grep -qxF "out: Plugin State=1 + it's \"\$HOME\"" "$log" || fail "$name: the program's output reads: $(cat "$log")"
    [[ $name != exit ]] || grep -qxF "err: " "$log" || fail "$name: the program saw: $(grep '^err:' "$log")"
    if [[ -z $signal ]]; then
        [[ ! -e $report ]] || fail "$name: a report without a fatal signal"
    elif [[ ! -f $report ]]; then
        fail "$name: no report"
    else
        grep -qx "signal: $signal ([0-9]*)" "$report" || fail "$name: the report says $(head -n 1 "$report")"
        # The shell signalled itself from C library code, called from the shell.
        frames_in "$report" libc.so.6 >/dev/null || fail "$name: no libc frame on the crashing thread's stack"
        frames_in "$report" "$(realpath /bin/sh)" >/dev/null || fail "$name: no frame of the shell on the crashing thread's stack"
        ! frames_in "$report" "?" >/dev/null || fail "$name: frames in no known module"
        grep -q '^== every thread$' "$report" || fail "$name: no backtrace of every thread"
    fi
done

if (( failures )); then
    for file in "$scratch"/*; do echo "== $file"; cat "$file"; done
    exit 1
fi
echo "PASS: crash_report.py"
