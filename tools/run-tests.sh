#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh" --tests
"$root/tools/build.sh" -DBUILD_TESTING=ON -DVARISTANE_BENCHMARKS=ON
cd "$build"
# GUI tests render offscreen; the few that need a real window get a virtual display.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 || status=$?
# A passing test's output stays in ctest's log: the Ardour processes that had
# to be retried after Ardour's own crashes are counted here.
"$root/tests/ardour/launch_summary.sh" "$build"/tests/ardour/work-*
(( status == 0 )) || exit "$status"
# The Windows VST3, cross-built with MinGW-w64 and tested under wine.
"$root/tools/test-windows.sh"
# Bounded libFuzzer runs of the state and preset readers, in build-fuzz/.
"$root/tools/test-fuzz.sh"
# The suite again under the address, leak and undefined-behaviour sanitizers, and the stress test under the thread sanitizer.
"$root/tools/test-sanitizers.sh"
