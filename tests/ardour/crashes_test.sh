#!/usr/bin/env bash
# The crash classification of the Ardour test (crashes.sh), on crash reports
# and logs recorded from real Ardour runs (recorded-crashes/): Ardour's own
# heap abort with the LV2 loaded (the plug-in's threads on other stacks), and
# a plug-in build made to crash while Ardour saves its state, with a SIGSEGV
# (LV2, after the export) and with an abort in glibc's free (VST3, on a
# message Ardour's own aborts also give). Needs neither Ardour nor gdb.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=crashes.sh
source "$here/crashes.sh"
recorded=$here/recorded-crashes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The modules as another build folder would name them: matched by file name.
vst3_module="/elsewhere/Varistane v2.vst3/Contents/x86_64-linux/Varistane v2.so"
lv2_module="/elsewhere/Varistane v2.lv2/libVaristane v2.so"

# Ardour's own abort, with one of its frames placed in no module.
sed 's/^\(frame\t9\t[^\t]*\t\)[^\t]*/\1?/' "$recorded/ardour-abort-lv2.crash" >"$scratch/unplaced.crash"

# The same, as if a SIGSEGV had come first and a handler then aborted.
sed '1s/.*/signal: SIGSEGV (11)/' "$recorded/ardour-abort-lv2.crash" >"$scratch/segv-then-abort.crash"

# Ardour's abort of the same kind with another of glibc's messages, seen in
# Ardour's export teardown (ExportProfileManager) with no plug-in frame.
sed 's/munmap_chunk(): invalid pointer/free(): invalid next size (normal)/' "$recorded/ardour-abort-lv2.log" >"$scratch/next-size.log"

# A frame in a library that is the plug-in's module under another name.
touch "$scratch/module.so"
ln -s module.so "$scratch/link.so"
printf 'signal: SIGSEGV (11)\nframe\t0\t0x7f0000001000\t%s\tprocess\n' "$scratch/link.so" >"$scratch/linked.crash"
printf 'exported: /tmp/export\n' >"$scratch/exported.log"

failures=0
# check NAME EXPECTED_VERDICT EXPECTED_TEXT STATUS LOG REPORT MODULE...
check() {
    local name=$1 expected=$2 text=$3 verdict=0 said
    shift 3
    said=$(classify_crash "$@") || verdict=$?
    if (( verdict == expected )) && [[ $said == *"$text"* ]]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: verdict $verdict (expected $expected), said:"$'\n'"$said"
        failures=1
    fi
}

# Verdicts: 0 retried as Ardour's own, 1 fails, 2 fails with the plug-in's frames.
check "Ardour's own abort, the plug-in only on other threads' stacks" 0 "SIGABRT, glibc: munmap_chunk(): invalid pointer" \
    134 "$recorded/ardour-abort-lv2.log" "$recorded/ardour-abort-lv2.crash" "$lv2_module"
check "Ardour's own abort on glibc's next-size check" 0 "SIGABRT, glibc: free(): invalid next size (normal)" \
    134 "$scratch/next-size.log" "$recorded/ardour-abort-lv2.crash" "$lv2_module"
check "a SIGSEGV in the plug-in after the export" 2 "#0 0x7f7f03be6360 in KVPluginProcessorBase::getStateInformation" \
    139 "$recorded/plugin-segv-lv2.log" "$recorded/plugin-segv-lv2.crash" "$lv2_module"
check "glibc's abort in free called by the plug-in, deep in the stack" 2 "#8 0x7f00abc2569c in KVPluginProcessorBase::getStateInformation" \
    134 "$recorded/plugin-abort-vst3.log" "$recorded/plugin-abort-vst3.crash" "$vst3_module"
check "the same abort, the other format's module given" 0 "SIGABRT, glibc: free(): invalid pointer" \
    134 "$recorded/plugin-abort-vst3.log" "$recorded/plugin-abort-vst3.crash" "$lv2_module"
check "the plug-in's module through a symbolic link" 2 "in process from $scratch/link.so" \
    139 "$scratch/exported.log" "$scratch/linked.crash" "$scratch/module.so"
check "an abort without a recognised glibc message" 1 "SIGABRT, not one of Ardour's known crashes" \
    134 "$recorded/plugin-segv-lv2.log" "$recorded/ardour-abort-lv2.crash" "$vst3_module"
check "a SIGSEGV before the export" 1 "SIGSEGV, not one of Ardour's known crashes" \
    139 "$recorded/plugin-abort-vst3.log" "$recorded/plugin-segv-lv2.crash" "$vst3_module"
check "a SIGSEGV status with a report of SIGABRT" 1 "SIGABRT, not one of Ardour's known crashes" \
    139 "$recorded/ardour-abort-lv2.log" "$recorded/ardour-abort-lv2.crash" "$lv2_module"
check "a SIGABRT status with a report of SIGSEGV" 1 "SIGSEGV, not one of Ardour's known crashes" \
    134 "$recorded/ardour-abort-lv2.log" "$scratch/segv-then-abort.crash" "$lv2_module"
check "Ardour's own abort, with a frame in no known module" 1 "with code in no known module" \
    134 "$recorded/ardour-abort-lv2.log" "$scratch/unplaced.crash" "$lv2_module"
check "a crash that left no report" 1 "" \
    134 "$recorded/ardour-abort-lv2.log" "$scratch/missing.crash" "$lv2_module"

(( failures == 0 )) || exit 1
echo "PASS: the Ardour test's crash classification"
