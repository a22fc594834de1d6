#!/usr/bin/env bash
# varistane-host end to end: a two-capsule recording rendered through the
# built VST3 and LV2 at two patterns, levels per source, and a state file
# carried from one run of the tool to the next.
set -euo pipefail

tool=$1
vst3_module=$2
lv2_bundle=$3
vst3_bundle=$(dirname "$(dirname "$(dirname "$vst3_module")")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# peak <file> <section>: the section's peak in dBFS as "levels --sections" prints it.
peak() { "$tool" levels "$1" --sections | awk -v s="$2" '$1 == s { print $4 }'; }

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

"$tool" make-recording "$work/recording.wav" >/dev/null
expect_peak "$work/recording.wav" front -12.04
expect_peak "$work/recording.wav" rear -12.04

# Cardioid towards the front: the rear source disappears.
"$tool" load "$vst3_bundle" --set "Polar Pattern=0.25" --render "$work/recording.wav" "$work/vst3-front.wav" \
    --save-state "$work/front.state" >/dev/null
expect_peak "$work/vst3-front.wav" front -12.04
expect_peak "$work/vst3-front.wav" rear -inf

# Rear cardioid at -12 dB volume (-9.996 dB gain), through the LV2.
"$tool" load "$lv2_bundle" --set "Polar Pattern=0.75" --set "Volume=-12" \
    --render "$work/recording.wav" "$work/lv2-rear.wav" >/dev/null
expect_peak "$work/lv2-rear.wav" front -inf
expect_peak "$work/lv2-rear.wav" rear -22.04

# A state file brings the front cardioid back in a new run of the tool.
"$tool" load "$vst3_bundle" --load-state "$work/front.state" --render "$work/recording.wav" "$work/restored.wav" >/dev/null
expect_peak "$work/restored.wav" front -12.04
expect_peak "$work/restored.wav" rear -inf

description=$("$tool" load "$vst3_bundle" --describe)
grep -Eq '^Name: +Varistane v2$' <<<"$description" || fail "--describe shows no name"
grep -q '"Polar Pattern"' <<<"$description" || fail "--describe lists no Polar Pattern"

status=0
"$tool" load "$vst3_bundle" --no-such-option 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "an unknown option gives exit status $status, expected 2"

status=0
"$tool" load "$vst3_bundle" --set "No Such Parameter=1" 2>/dev/null || status=$?
[[ $status == 1 ]] || fail "an unknown parameter gives exit status $status, expected 1"

# The editor snapshot shows what the plug-in drew in its own window, which a
# snapshot of the host's components alone would miss (one flat colour).
if [[ -n ${DISPLAY:-} ]] && command -v convert >/dev/null; then
    for bundle in "$vst3_bundle" "$lv2_bundle"; do
        "$tool" load "$bundle" --editor-snapshot "$work/editor.png" >/dev/null \
            || fail "no editor snapshot from $bundle"
        spread=$(convert "$work/editor.png" -format "%[fx:standard_deviation]" info:)
        awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' \
            || fail "the editor snapshot of $bundle is one flat colour"
    done
fi

echo "varistane-host renders, measures and restores state as expected"
