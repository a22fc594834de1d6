#!/usr/bin/env bash
# The built plug-in in Ardour 7, headless (ardour7-lua, dummy audio backend):
# a stereo track plays the two-capsule test signal into the plug-in, the
# session is exported, saved, reopened by a new Ardour process and exported
# again. Checks Ardour's view of the plug-in (name, maker, IDs, channels,
# parameters), each export's front and rear stretches against the pattern and
# volume gains, and that the reopened session exports the same samples.
#
# ardour_test.sh VST3|LV2 PLUGIN WORK_DIR
#   PLUGIN: the VST3 module (.so inside the bundle) or the LV2 bundle folder.
#   WORK_DIR: emptied, then holds HOME, the sessions, the exports and logs,
#   and WORK_DIR/launches.tsv, a line per Ardour process started
#   (launch_summary.sh sums them up).
# Exit status 77 (skipped) when Ardour 7 is not installed.
set -euo pipefail

format=$1
plugin=$(realpath -- "$2")
work=$(realpath -m -- "$3")
here=$(cd "$(dirname "$0")" && pwd)
# No launches from an earlier run may stand for this one, skipped or not.
rm -f "$work/launches.tsv"

lua=$(command -v ardour7-lua || true)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [[ -z $lua || ! -x $scanner ]]; then
    echo "SKIP: Ardour 7 is not installed (ardour7-lua, $scanner); tools/install-deps.sh --tests installs it"
    exit 77
fi

# The last line of every run says how many Ardour crashes were retried.
retries=()
retry_note() {
    local count=${#retries[@]} joined
    (( count == 1 )) && echo -n "1 retry" || echo -n "$count retries"
    if (( count )); then
        joined=$(printf '; %s' "${retries[@]}")
        echo -n ": ${joined#; }"
    fi
}
fail() { echo "FAIL: $* ($(retry_note))" >&2; exit 1; }

command -v python3 >/dev/null || fail "python3 is needed to measure the exports"
command -v gdb >/dev/null || fail "gdb is needed to tell Ardour's crashes from the plug-in's (tools/install-deps.sh --tests installs it)"
lv2_uri=http://www.korvan.example/plugins/varistane-v2
case $format in
    VST3)
        [[ -f $plugin ]] || fail "no VST3 module at $plugin (build Varistane_VST3 first)"
        bundle=$(dirname "$(dirname "$(dirname "$plugin")")")
        plugin_id="Varistane v2"
        modules=("$plugin") ;;
    LV2)
        [[ -f $plugin/manifest.ttl ]] || fail "no LV2 bundle at $plugin (build Varistane_LV2 first)"
        bundle=$plugin
        plugin_id=$lv2_uri
        mapfile -t modules < <(find "$bundle" -maxdepth 1 -type f -name '*.so')
        (( ${#modules[@]} )) || fail "no shared library in the LV2 bundle $bundle" ;;
    *) fail "unknown format $format" ;;
esac

rm -rf "$work"
mkdir -p "$work/home" "$work/none"

# Ardour's configuration, caches and plug-in search paths all inside WORK_DIR,
# so that nothing installed in the user's ~/.vst3 or ~/.lv2 stands in for the build.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export VST3_PATH=$work/none LV2_PATH=$work/none
if [[ $format == VST3 ]]; then VST3_PATH=$(dirname "$bundle"); else LV2_PATH=$(dirname "$bundle"); fi
config=$XDG_CONFIG_HOME/ardour7
mkdir -p "$config/scripts" "$config/export"
cp "$here/two_capsule_signal.lua" "$config/scripts/"
cp "$here"/export/* "$config/export/"

# Ardour lists a VST3 only once its scanner has written the plug-in to the cache.
if [[ $format == VST3 ]]; then
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 10 60 "$scanner" -f "$bundle" >"$work/vst3-scan.log" 2>&1 \
        || { cat "$work/vst3-scan.log"; fail "Ardour's VST3 scanner failed on $bundle"; }
fi

# shellcheck source-path=SCRIPTDIR source=crashes.sh
source "$here/crashes.sh"

# launched OUTCOME STEP TRY [WHAT]: one line of launches.tsv, a line per
# Ardour process: the format, the case and step, the try, completed, retried
# or failed, and what ended it.
launched() {
    local what=${4:-}
    printf '%s\t%s\t%s\t%s\t%s\n' "$format" "$2" "$3" "$1" "${what%%$'\n'*}" >>"$work/launches.tsv"
}

# ardour <log> <folder to empty before each try> <session.lua arguments...>:
# one Ardour process under gdb, bounded in time. Ardour's own recognised
# crashes (crashes.sh) are retried, at most five times, each logged; anything
# else fails at once. A crash leaves its report (every thread's backtrace)
# beside the log, <log>.crash; a retried try's files end in .retried-<try>.
ardour() {
    local log=$1 fresh=$2 attempt status verdict what kept tries=6 report=$1.crash
    shift 2
    for (( attempt = 1; attempt <= tries; ++attempt )); do
        rm -rf "$fresh" "$report"
        mkdir -p "$fresh"
        status=0 what=
        # ardour7-lua is a shell script that execs Ardour: gdb follows the exec.
        CRASH_REPORT=$report PROGRAM_LOG=$log timeout -k 10 120 \
            gdb -q -batch -nx -x "$here/crash_report.py" --args /bin/sh "$lua" "$here/session.lua" -- "$@" \
            >"$log.gdb" 2>&1 || status=$?
        if (( status == 0 )); then
            launched completed "$label $1" "$attempt"
            break
        fi
        verdict=0
        what=$(classify_crash "$status" "$log" "$report" "${modules[@]}") || verdict=$?
        if (( verdict == 2 )); then
            launched failed "$label $1" "$attempt" "$what"
            echo "$what"
            echo "== the crashing thread's stack (every thread's: $report)"
            crashing_stack "$report"
            fail "Ardour run ($*): ${what%%$'\n'*}, not retried"
        fi
        if (( verdict != 0 || attempt == tries )); then
            launched failed "$label $1" "$attempt" "${what:-status $status}"
            break
        fi
        launched retried "$label $1" "$attempt" "$what"
        retries+=("$label $1: $what")
        echo "RETRY: Ardour crashed ($what), with no plug-in frame on the crashing thread's stack; try $((attempt + 1)) of $tries"
        for kept in "$log" "$log.gdb" "$report"; do mv "$kept" "$kept.retried-$attempt"; done
    done
    if (( status != 0 )) || grep -q '^FAIL:' "$log" || ! grep -q '^exported: ' "$log" \
        || { [[ $1 == create ]] && ! grep -q '^saved: ' "$log"; }; then
        cat "$log"
        if [[ -f $report ]]; then
            echo "== the crashing thread's stack (every thread's: $report)"
            crashing_stack "$report"
        fi
        [[ -z $what ]] || echo "$what"
        fail "Ardour run ($*) ended with status $status${what:+: ${what%%$'\n'*}}"
    fi
}

# The one WAV file an export wrote.
exported() {
    local files=("$1"/*.wav)
    [[ ${#files[@]} == 1 && -f ${files[0]} ]] || fail "expected one WAV file in $1"
    echo "${files[0]}"
}

# Ardour's view of the plug-in, from the first session's log.
check_identity() {
    local log=$1 line
    line=$(grep '^plugin: ' "$log") || fail "no plug-in description in $log"
    IFS='|' read -r name maker id category inputs outputs <<<"${line#plugin: }"
    trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }
    [[ $(trim "$name") == "Varistane v2" ]] || fail "Ardour names the plug-in \"$(trim "$name")\""
    [[ $(trim "$maker") == KORVAN ]] || fail "Ardour shows the maker \"$(trim "$maker")\""
    [[ $(trim "$inputs") == "2 in" && $(trim "$outputs") == "2 out" ]] \
        || fail "the insert runs with$inputs/$outputs, expected 2 in / 2 out"
    if [[ $format == VST3 ]]; then
        # JUCE forms the class ID from the maker code "Kvrn" and the plug-in code "Vrst".
        [[ $(trim "$id") == *4B76726E56727374 ]] || fail "VST3 class ID $(trim "$id") does not carry Kvrn/Vrst"
        [[ $(trim "$category") == Fx ]] || fail "VST3 category \"$(trim "$category")\", expected Fx"
        grep -qxF "plugin path: $plugin" "$log" || fail "Ardour loaded $(grep '^plugin path: ' "$log"), not $plugin"
    else
        [[ $(trim "$id") == "$lv2_uri" ]] || fail "LV2 URI $(trim "$id")"
    fi
    grep -Eq '^parameters: Plugin State \| Polar Pattern \| Volume( \||$)' "$log" \
        || fail "Ardour lists $(grep '^parameters: ' "$log")"
}

# Each case: the plug-in's settings, then the gains expected for the front
# tone in the left and right outputs and for the rear tone in both. "mono":
# both outputs carry the same samples. Volume law: 0 -> 1, -12 -> 0.316373
# (linear). Each case costs two Ardour processes: kept few.
cases=(
    "front-cardioid|Plugin State=1;Polar Pattern=0.25;Volume=0|1 1 0 0|mono"
    "rear-cardioid|Plugin State=1;Polar Pattern=0.75;Volume=-12|0 0 -0.316373 -0.316373|mono"
    "off|Plugin State=0;Polar Pattern=0.5;Volume=-24|1 0 0 1|stereo"
)

first=1
for entry in "${cases[@]}"; do
    IFS='|' read -r label settings gains layout <<<"$entry"
    IFS=';' read -r -a parameters <<<"$settings"
    dir=$work/$label
    mkdir -p "$dir"

    echo "== $format, $label: ${settings//;/, }"
    # The new session and its export, made again on a retry.
    ardour "$dir/create.log" "$dir/first" create "$dir/first/session" "$label" "$dir/first/export" "$format" "$plugin_id" "${parameters[@]}"
    if (( first )); then
        check_identity "$dir/create.log"
        first=0
    fi
    mono=()
    [[ $layout == mono ]] && mono=(--mono)
    # shellcheck disable=SC2086 # the gains are four words
    python3 "$here/check_export.py" levels "$(exported "$dir/first/export")" $gains "${mono[@]}" \
        || fail "$format, $label: the export does not match the pattern and volume"

    ardour "$dir/open.log" "$dir/reopened" open "$dir/first/session" "$label" "$dir/reopened"
    python3 "$here/check_export.py" same "$(exported "$dir/first/export")" "$(exported "$dir/reopened")" \
        || fail "$format, $label: the reopened session exports other samples"
done

echo "PASS: Ardour plays, exports and reopens the $format as expected ($(retry_note))"
