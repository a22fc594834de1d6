#!/usr/bin/env bash
# The editor as a host opens it: the built VST3 loaded by varistane-host, its
# editor put on an X display of its own (Xvfb) and captured as PNG.
# Checks the window's size, that it is the product's own drawing over the
# shipped background, and that it shows the pattern the host set.
set -euo pipefail

tool=$1
vst3_module=$2
background_png=$3
vst3_bundle=$(dirname "$(dirname "$(dirname "$vst3_module")")")

source "$(dirname "$0")/../common/own-display.sh"

command -v convert >/dev/null || { echo "ImageMagick missing: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

pixel() { convert "$1" -format "%[fx:int(255*p{$2}.r)] %[fx:int(255*p{$2}.g)] %[fx:int(255*p{$2}.b)]" info:; }

# near <rgb> <rgb>: every channel within 3.
near() {
    local -a a=($1) b=($2)
    for i in 0 1 2; do
        (( ${a[i]} - ${b[i]} <= 3 && ${b[i]} - ${a[i]} <= 3 )) || return 1
    done
}

out=$("$tool" load "$vst3_bundle" --set "Polar Pattern=0.5" --editor-snapshot "$work/editor.png")
grep -q "editor snapshot 550 x 370" <<<"$out" || fail "unexpected snapshot: $out"
[[ $(identify -format "%w x %h" "$work/editor.png") == "550 x 370" ]] || fail "the PNG is not 550 x 370"

# Where only the background lies, the capture holds the shipped bitmap.
for p in 5,5 420,150 545,365 130,200 275,296; do
    near "$(pixel "$work/editor.png" $p)" "$(pixel "$background_png" $p)" \
        || fail "pixel $p is $(pixel "$work/editor.png" $p), the background there is $(pixel "$background_png" $p)"
done

# Pattern 0.5 is the fifth step: its button is lit green, the first is not.
green="157 196 28"
near "$(pixel "$work/editor.png" 278,361)" "$green" || fail "step button 4 is not lit: $(pixel "$work/editor.png" 278,361)"
near "$(pixel "$work/editor.png" 46,361)" "$green" && fail "step button 0 is lit"

# The logo and the plot are drawn over the background.
for p in 20,23 275,90; do
    near "$(pixel "$work/editor.png" $p)" "$(pixel "$background_png" $p)" && fail "nothing drawn at $p"
done

echo "the hosted editor opens at 550 x 370 and draws the set pattern"
