#!/usr/bin/env bash
# Draws the editor's bitmaps into resources/: background, info-button strip and
# logo, each at 1x and 2x. Every picture is drawn from its geometry at the
# target density (nothing is upscaled), written as 8-bit RGBA PNG.
#
# Needs ImageMagick 6 (convert). Fonts come from resources/ so the artwork
# matches the typefaces the plug-in embeds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
res="$root/resources"
bold_font="$res/HelveticaNowText-Bold.ttf"
name_font="$res/Inter-Medium.ttf"

accent="#9dc41c"        # the product's "on" green
accent_dark="#33430b"   # pressed fill of the info button

# Reproducible files: no timestamps, no random seed drift.
png_opts=(-define png:exclude-chunks=date,time,tIME -strip)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# $1 scale (1 or 2), $2 output file
draw_background()
{
    local s=$1 out=$2
    local w=$((550 * s)) h=$((370 * s))

    # Soft grey glow centred behind the polar plot (its centre is 275, 147),
    # an elliptic Gaussian falloff with a half-LSB dither against banding.
    local cx=$((275 * s)) cy=$((147 * s)) rx=$((250 * s)) ry=$((205 * s))
    convert -size "${w}x${h}" xc:black -seed 11 \
        -fx "dx=(i-$cx)/$rx; dy=(j-$cy)/$ry; d=dx*dx+dy*dy; 0.165*exp(-1.6*d) + 0.012*exp(-0.5*d) + (rand()-0.5)/255" \
        "$tmp/glow.png"

    # Dark tray along the bottom for the pattern slider and its step buttons
    # (slider 17..539 x 305..353, buttons down to 364; the meter boxes end at
    # 300): near-black with a faint lit top edge and a softer bottom edge.
    local top=$((302 * s)) bottom=$((368 * s))
    local line=$s
    convert "$tmp/glow.png" \
        -fill "#040404" -draw "rectangle 0,$top $((w - 1)),$((bottom - 1))" \
        -fill "#262626" -draw "rectangle 0,$((top - line)) $((w - 1)),$((top - 1))" \
        -fill "#111111" -draw "rectangle 0,$bottom $((w - 1)),$((bottom + line - 1))" \
        "$tmp/band.png"

    # Fade the tray's lit edge out towards both sides.
    convert -size "${w}x${h}" xc:white \
        -fx "x=(i-$((w / 2)))/$((w / 2)); 1 - 0.85*x*x*x*x" "$tmp/edgefade.png"
    convert "$tmp/glow.png" "$tmp/band.png" "$tmp/edgefade.png" \
        -compose over -composite "$tmp/banded.png"

    convert "$tmp/banded.png" -alpha opaque "${png_opts[@]}" "PNG32:$out"
}

# $1 scale, $2 output file. Two frames of 22 x 19: idle (outline) and pressed (filled).
draw_info_button()
{
    local s=$1 out=$2
    local fw=$((22 * s)) fh=$((19 * s))
    local sw=$s
    # ImageMagick puts pixel centres on whole coordinates: an inset of half the
    # stroke, less half a pixel, keeps the outline on whole pixels at any scale.
    local inset
    inset=$(awk "BEGIN { print $sw / 2 - 0.5 }")
    local x0 y0 x1 y1 r
    x0=$(awk "BEGIN { print 2 * $s + $inset }")
    y0=$(awk "BEGIN { print 1 * $s + $inset }")
    x1=$(awk "BEGIN { print 20 * $s - 1 - $inset }")
    y1=$(awk "BEGIN { print 18 * $s - 1 - $inset }")
    r=$((3 * s))

    local frame
    for frame in idle pressed; do
        local fill=none
        [[ $frame == pressed ]] && fill=$accent_dark
        convert -size "${fw}x${fh}" xc:none \
            -fill "$fill" -stroke "$accent" -strokewidth "$sw" \
            -draw "roundrectangle $x0,$y0 $x1,$y1 $r,$r" \
            -stroke none -fill "$accent" -font "$bold_font" -pointsize $((13 * s)) \
            -gravity center -annotate "+0+$((s / 2))" "i" \
            "$tmp/info_$frame.png"
    done

    convert "$tmp/info_idle.png" "$tmp/info_pressed.png" -append \
        "${png_opts[@]}" "PNG32:$out"
}

# $1 scale, $2 output file. 90 x 27: the maker's mark over the product name.
draw_logo()
{
    local s=$1 out=$2
    local w=$((90 * s)) h=$((27 * s))
    local name_size=$((13 * s))

    # "v2" follows the name after one word space, measured at this density.
    local name_width
    name_width=$(convert -font "$name_font" -pointsize "$name_size" label:"Varistane" \
        -trim -format "%w" info:)
    local v2_x=$((name_width + 4 * s))

    convert -size "${w}x${h}" xc:none \
        -font "$bold_font" -pointsize $((10 * s)) -kerning $((3 * s)) \
        -fill "#e6e6e6" -gravity northwest -annotate "+0+0" "KORVAN" \
        -fill "$accent" -draw "rectangle 0,$((12 * s)) $((14 * s - 1)),$((13 * s - 1))" \
        -font "$name_font" -pointsize "$name_size" -kerning 0 \
        -fill "#a8a8a8" -annotate "+0+$((12 * s))" "Varistane" \
        -fill "$accent" -annotate "+$v2_x+$((12 * s))" "v2" \
        "${png_opts[@]}" "PNG32:$out"
}

# Draws every picture, or only those named on the command line
# (background, info_button, logo).
parts=("$@")
(( ${#parts[@]} )) || parts=(background info_button logo)

for part in "${parts[@]}"; do
    case $part in
        background|info_button|logo) ;;
        *) echo "unknown picture: $part" >&2; exit 1 ;;
    esac
    for s in 1 2; do
        suffix=""
        (( s == 2 )) && suffix="@2x"
        "draw_$part" "$s" "$res/$part$suffix.png"
    done
done

identify -format "%f: %wx%h %[channels] %z-bit\n" "$res"/*.png
