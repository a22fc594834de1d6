#!/usr/bin/env bash
# varistane-host end to end: a two-capsule recording rendered through the
# built VST3 (and LV2, where there is one) at the pattern steps, levels per
# source, a state file carried from one run of the tool to the next, and the
# editor's size. The plug-ins are used exactly as loaded (--as-loaded).
#
#   host_tool_test.sh <tool> <vst3 module> [<lv2 bundle>]
#
# $VARISTANE_RUNNER runs a tool built for another system (wine-run.sh).
set -euo pipefail

tool=$1
vst3_module=$2
lv2_bundle=${3:-}
vst3_bundle=$(dirname "$(dirname "$(dirname "$vst3_module")")")
read -r -a runner <<<"${VARISTANE_RUNNER:-}"

# Never reading the script's own input (the table of steps below).
run_tool() { "${runner[@]}" "$tool" "$@" </dev/null; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# peak <file> <section>: the section's peak in dBFS as "levels --sections" prints it.
peak() { run_tool levels "$1" --sections | awk -v s="$2" '$1 == s { print $4 }'; }

expect_peak() {
    local file=$1 section=$2 expected=$3 actual
    actual=$(peak "$file" "$section")
    if [[ $expected == -inf ]]; then
        [[ $actual == -inf ]] || fail "$file, $section source: peak $actual dBFS, expected silence"
    else
        awk -v a="$actual" -v e="$expected" 'BEGIN { exit !(a != "-inf" && (a - e) ^ 2 < 0.01 ^ 2) }' \
            || fail "$file, $section source: peak $actual dBFS, expected $expected"
    fi
}

run_tool make-recording "$work/recording.wav" >/dev/null
expect_peak "$work/recording.wav" front -12.04
expect_peak "$work/recording.wav" rear -12.04

# Cardioid towards the front: the rear source disappears.
run_tool load "$vst3_bundle" --as-loaded --set "Polar Pattern=0.25" --render "$work/recording.wav" "$work/vst3-front.wav" \
    --save-state "$work/front.state" >/dev/null
expect_peak "$work/vst3-front.wav" front -12.04
expect_peak "$work/vst3-front.wav" rear -inf

# Rear cardioid at -12 dB volume (-9.996 dB gain), through the LV2 if there is one.
rear_bundle=${lv2_bundle:-$vst3_bundle}
run_tool load "$rear_bundle" --as-loaded --set "Polar Pattern=0.75" --set "Volume=-12" \
    --render "$work/recording.wav" "$work/rear.wav" >/dev/null
expect_peak "$work/rear.wav" front -inf
expect_peak "$work/rear.wav" rear -22.04

# Each step button's pattern, on the front source alone and the rear source
# alone: capsule weights of 1, 1/2 and 0 give -12.04 dBFS, -18.06 dBFS and silence.
while read -r pattern front rear; do
    run_tool load "$vst3_bundle" --as-loaded --set "Polar Pattern=$pattern" \
        --render "$work/recording.wav" "$work/step.wav" >/dev/null
    expect_peak "$work/step.wav" front "$front"
    expect_peak "$work/step.wav" rear "$rear"
done <<'STEPS'
0     -12.04 -12.04
0.125 -12.04 -18.06
0.25  -12.04 -inf
0.375 -12.04 -18.06
0.5   -12.04 -12.04
0.625 -18.06 -12.04
0.75  -inf   -12.04
0.875 -18.06 -12.04
1     -12.04 -12.04
STEPS

# A state file brings the front cardioid back in a new run of the tool.
run_tool load "$vst3_bundle" --as-loaded --load-state "$work/front.state" --render "$work/recording.wav" "$work/restored.wav" >/dev/null
expect_peak "$work/restored.wav" front -12.04
expect_peak "$work/restored.wav" rear -inf

# As loaded: the identity, one stereo bus each way, switched on.
description=$(run_tool load "$vst3_bundle" --as-loaded --describe)
for line in '^Name: +Varistane v2$' '^Maker: +KORVAN$' '^Version: +2\.0\.0$' \
            '^  0: "Input" Stereo \(2 channels\), default Stereo \(2 channels\)$' \
            '^  0: "Output" Stereo \(2 channels\), default Stereo \(2 channels\)$'; do
    grep -Eq "$line" <<<"$description" || fail "--describe shows no line matching $line:"$'\n'"$description"
done
for name in "Plugin State" "Polar Pattern" "Volume"; do
    grep -q "\"$name\"" <<<"$description" || fail "--describe lists no $name"
done

status=0
run_tool load "$vst3_bundle" --no-such-option 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "an unknown option gives exit status $status, expected 2"

status=0
run_tool load "$vst3_bundle" --set "No Such Parameter=1" 2>/dev/null || status=$?
[[ $status == 1 ]] || fail "an unknown parameter gives exit status $status, expected 1"

# The editor opens at its fixed size. On Linux the snapshot shows what the
# plug-in drew in its own window, which a snapshot of the host's components
# alone would miss (one flat colour); elsewhere the tool has only the latter.
if [[ -n ${DISPLAY:-} ]]; then
    for bundle in "$vst3_bundle" ${lv2_bundle:+"$lv2_bundle"}; do
        out=$(run_tool load "$bundle" --as-loaded --editor-snapshot "$work/editor.png") \
            || fail "no editor snapshot from $bundle"
        grep -q "editor snapshot 550 x 370" <<<"$out" || fail "the editor of $bundle: $out"

        if (( ! ${#runner[@]} )) && command -v convert >/dev/null; then
            spread=$(convert "$work/editor.png" -format "%[fx:standard_deviation]" info:)
            awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' \
                || fail "the editor snapshot of $bundle is one flat colour"
        fi
    done
else
    echo "no display: the editor was not opened"
fi

echo "varistane-host renders, measures and restores state as expected"
