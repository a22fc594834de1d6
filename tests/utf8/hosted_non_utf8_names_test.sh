#!/usr/bin/env bash
# The built plug-ins' editors, opened by varistane-host as a host does, with
# bytes from the system that are not UTF-8: file names in the fonts folders
# that JUCE's font scan lists (what unpacking an archive with Latin-1 or CP437
# names leaves), and environment variables (HOME, JUCE_FONT_PATH, TMPDIR,
# USER, LANG). Each run opens the editor, lets it draw, closes it, releases
# the instance, and must exit cleanly: no heap corruption, no sanitizer
# report.
#   hosted_non_utf8_names_test.sh <tool> <vst3 module> <font file> [<lv2 bundle>]
set -euo pipefail

tool=$1
vst3_module=$2
font=$3
lv2_bundle=${4:-}
vst3_bundle=$(dirname "$(dirname "$(dirname "$vst3_module")")")

source "$(dirname "$0")/../common/own-display.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# fonts_folder <dir>: names that are not UTF-8 beside one plain font.
fonts_folder() {
    mkdir -p "$1"
    local long
    long=$(printf 'a%.0s' {1..200})
    : >"$1/"$'\x80'"$long.ttf"                  # lone continuation byte
    : >"$1/"$'\xe0'" la carte.ttf"              # truncated sequence
    : >"$1/x"$'\xc0\xaf'".."$'\xc0\xaf'"good.ttf" # overlong "/"
    : >"$1/x"$'\xf0\x80\x80\xaf'"y.ttf"        # overlong "/", four bytes
    : >"$1/"$'\xf4\x90\x80\x80'".ttf"           # above U+10FFFF
    : >"$1/"$'\xf5\x80\x80\x80'".ttf"           # lead byte 0xf5
    : >"$1/"$'\xf7\xbf\xbf\xbf'".ttf"           # lead byte 0xf7
    : >"$1/"$'\xf8\x88\x80\x80\x80'".ttf"       # five-byte form
    : >"$1/"$'\xfc\x84\x80\x80\x80\x80'".ttf"   # six-byte form
    : >"$1/"$'\xed\xa0\x80'".ttf"               # surrogate (listed: JUCE writes such names)
    : >"$1/tail"$'\xe2\x82'                      # truncated at the end
    mkdir -p "$1/x"
    cp "$font" "$1/plain.ttf"
}

# The first sanitizer or allocator message and the stack after it, else the
# end of the host's error output.
report() {
    grep -a -m1 -A14 -E 'ERROR: AddressSanitizer|runtime error|free\(\)|malloc\(\)|corrupted' "$work/stderr" \
        || tail -n 30 "$work/stderr"
}

# open_editors <label>: each built plug-in's editor under the current
# environment.
open_editors() {
    local bundle out status
    for bundle in "$vst3_bundle" ${lv2_bundle:+"$lv2_bundle"}; do
        status=0
        out=$("$tool" load "$bundle" --editor-snapshot "$work/editor.png" 2>"$work/stderr") || status=$?
        (( status == 0 )) || fail "$1: the host exited with status $status opening the editor of $bundle: $(report)"
        grep -q "editor snapshot 550 x 370" <<<"$out" || fail "$1: the editor of $bundle: $out"
        if command -v convert >/dev/null; then
            spread=$(convert "$work/editor.png" -format "%[fx:standard_deviation]" info:)
            awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "$1: the editor of $bundle drew nothing"
        fi
    done
    echo "$1: the editors opened, drew and closed"
}

home="$work/home"
fonts_folder "$home/.fonts"
fonts_folder "$home/.local/share/fonts"
HOME=$home open_editors "font names that are not UTF-8"

# The environment alone: a home and a fonts folder whose own names are not
# UTF-8 (holding only the plain font), and the other variables JUCE reads,
# each long enough that a raw copy overruns the block JUCE sizes by the
# characters before the bad byte.
long=$(printf 'a%.0s' {1..200})
odd_home="$work/h"$'\x80'"$long"
odd_fonts="$work/f"$'\x80'"$long"
odd_tmp="$work/t"$'\xe0'"$long"
mkdir -p "$odd_home/.fonts" "$odd_fonts" "$odd_tmp"
cp "$font" "$odd_home/.fonts/plain.ttf"
cp "$font" "$odd_fonts/plain.ttf"
HOME=$odd_home JUCE_FONT_PATH="$odd_fonts;$work/x"$'\xc0\xaf'"$long" TMPDIR=$odd_tmp \
USER=$'\x80'"$long" LANG=$'\xff\xfe'"$long.UTF-8" \
    open_editors "environment that is not UTF-8"

echo "the editors open, draw and close with names and variables that are not UTF-8"
