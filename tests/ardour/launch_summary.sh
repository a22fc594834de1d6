#!/usr/bin/env bash
# One line on the Ardour processes the Ardour tests started, from the
# launches.tsv ardour_test.sh leaves in each work folder: how many, and which
# were retried after one of Ardour's own crashes. ctest keeps a passing
# test's output in its log only, so tools/run-tests.sh prints this line
# after the suite.
#
# launch_summary.sh WORK_DIR...
set -euo pipefail

records=()
for dir in "$@"; do
    [[ ! -f $dir/launches.tsv ]] || records+=("$dir/launches.tsv")
done
if (( ${#records[@]} == 0 )); then
    echo "Ardour: no launches (the Ardour tests were skipped or did not run)"
    exit 0
fi
awk -F '\t' -v records="${records[*]}" '
    { ++launches }
    $4 == "retried" { crashes = crashes (retried++ ? "; " : "") $1 " " $2 ": " $5 }
    $4 == "failed" { ++failed }
    END {
        line = "Ardour: " launches (launches == 1 ? " launch, " : " launches, ") retried + 0 " retried after Ardour'\''s own crash"
        if (retried) line = line " (" crashes ")"
        if (failed) line = line ", " failed " failed"
        print line "; records: " records
    }' "${records[@]}"
