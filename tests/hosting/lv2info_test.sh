#!/usr/bin/env bash
# lilv's lv2info, as other LV2 hosts see the bundle: the plug-in is listed
# under its URI, with its name, maker and version, and two audio inputs and
# outputs that a host must connect.
set -euo pipefail

lv2info=$1
bundle=$2
uri=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

export LV2_PATH
LV2_PATH=$(dirname "$bundle")
info=$("$lv2info" "$uri") || fail "lv2info does not know $uri"

[[ $(head -n 1 <<<"$info") == "$uri" ]] || fail "first line is not the URI: $(head -n 1 <<<"$info")"
grep -Eq $'^\tName: +Varistane v2$' <<<"$info" || fail "name is not \"Varistane v2\""
grep -Eq $'^\tAuthor: +KORVAN$' <<<"$info" || fail "author is not \"KORVAN\""

# lv2info prints no version; the release that hosts read is in the bundle's data.
grep -q 'doap:revision "2.0.0"' "$bundle/dsp.ttl" || fail "the bundle does not declare release 2.0.0"

# Each "Port N:" block lists its types and properties on one or more lines.
# An audio port must not be optional: a host may leave such a port
# unconnected, and JUCE's LV2 client then reads its buffer all the same.
read -r inputs outputs optional < <(awk '
    function finish() {
        if (audio && input) ins++
        if (audio && output) outs++
        if (audio && optional) opts++
        audio = input = output = optional = 0
    }
    /^\tPort [0-9]+:/ { finish(); inPort = 1; next }
    inPort && /lv2core#AudioPort/          { audio = 1 }
    inPort && /lv2core#InputPort/          { input = 1 }
    inPort && /lv2core#OutputPort/         { output = 1 }
    inPort && /lv2core#connectionOptional/ { optional = 1 }
    END { finish(); print ins + 0, outs + 0, opts + 0 }' <<<"$info")

[[ $inputs == 2 ]] || fail "$inputs audio inputs, expected 2"
[[ $outputs == 2 ]] || fail "$outputs audio outputs, expected 2"
[[ $optional == 0 ]] || fail "$optional audio ports are declared lv2:connectionOptional"
echo "lv2info lists $uri with 2 audio inputs and 2 audio outputs, none optional"
