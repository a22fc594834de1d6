#!/usr/bin/env bash
# Main job, headless: installs what the build needs, builds the plug-ins in
# Release, installs the VST3 and LV2 bundles where Linux hosts look for them,
# writes a two-capsule test recording and renders it through the built VST3
# at the nine pattern steps, then prints the levels of each render.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_BUILD_DIR:-$root/build}"
out="${VARISTANE_RENDER_DIR:-$build/render}"

"$root/tools/install-deps.sh"
# Tests and benchmarks need more packages (tools/run-tests.sh builds them).
"$root/tools/build.sh" -DBUILD_TESTING=OFF -DVARISTANE_BENCHMARKS=OFF

artefacts="$build/Varistane_artefacts/Release"
vst3="$artefacts/VST3/Varistane v2.vst3"
lv2="$artefacts/LV2/Varistane v2.lv2"
host="$build/bin/varistane-host"

install_bundle() {
    local bundle=$1 folder=$2
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "Installed $folder/$(basename "$bundle")"
}

install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"
echo "Standalone app: $artefacts/Standalone/Varistane v2"

mkdir -p "$out"
recording="$out/two-capsule-recording.wav"
"$host" make-recording "$recording"

# "levels --sections" prints: whole file, front source, rear source, both
# sources; field 4 is the peak and field 7 the RMS, in dBFS.
print_levels() {
    local label=$1 file=$2
    "$host" levels "$file" --sections \
        | awk -v label="$label" '{ cell[NR] = sprintf ("%7s /%7s", $4, $7) }
              END { printf "%-38s %-18s %-18s %-18s %s\n", label, cell[2], cell[3], cell[4], cell[1] }'
}

# The pattern each step gives, from its front / rear capsule gains. Each
# source reaches one capsule only, so the levels show each gain's size, not
# its sign: 0, 0.5 and 1 print the same levels, as do 0.125 and 0.375, and
# 0.625 and 0.875; a pattern and its rear-facing twin (p and 1 - p) print the
# front and rear source levels swapped. The name tells them apart.
declare -A pattern_names=(
    [0]="omni"
    [0.125]="wide cardioid"
    [0.25]="cardioid"
    [0.375]="hypercardioid"
    [0.5]="figure-of-eight"
    [0.625]="rear hypercardioid (inverted)"
    [0.75]="rear cardioid (inverted)"
    [0.875]="rear wide cardioid (inverted)"
    [1]="inverted omni"
)

echo
echo "Rendered through $(basename "$vst3") into $out"
echo "Levels in dBFS over both channels, peak / RMS. Front source: 1 kHz on the front capsule; rear source: 400 Hz on the rear capsule."
printf "%-38s %-18s %-18s %-18s %s\n" "pattern" "front source" "rear source" "both sources" "whole file"
print_levels "input" "$recording"

for pattern in 0 0.125 0.25 0.375 0.5 0.625 0.75 0.875 1; do
    rendered="$out/pattern-$pattern.wav"
    "$host" load "$vst3" --set "Polar Pattern=$pattern" --render "$recording" "$rendered" >/dev/null
    print_levels "$(printf "%-5s %s" "$pattern" "${pattern_names[$pattern]}")" "$rendered"
done
