#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3, the host tool and the hosting tests with
# MinGW-w64 (tools/build-windows.sh --tests) and runs the tests under wine:
# the module's exports and imports, its VST3 factory, the plug-in hosted by
# JUCE as loaded, and the host tool end to end, editor included.
#
# Skipped, saying so, only where MinGW-w64 or wine is not installed
# (tools/install-deps.sh --tests installs both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_WINDOWS_BUILD_DIR:-$root/build-windows}"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=("MinGW-w64 (g++-mingw-w64-x86-64-posix)")
[[ -x /usr/lib/wine/wine64 ]] || command -v wine64 >/dev/null || missing+=("wine (wine64)")
if (( ${#missing[@]} )); then
    echo "Windows tests SKIPPED: ${missing[*]} not installed (tools/install-deps.sh --tests installs it)"
    exit 0
fi

"$root/tools/build-windows.sh" --tests

# One wine prefix and one wine server for the whole run, inside the build
# folder; the server is stopped however the run ends.
export VARISTANE_WINDOWS_BUILD_DIR="$build"
export WINEPREFIX="$build/wine"
wine_run="$root/tools/wine-run.sh"
trap '"$wine_run" --stop-server' EXIT

cd "$build"
# Windows programs need a display under wine, even without a window.
# The wine server goes before the display does.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    trap "\"\$1\" --stop-server" EXIT
    "$1" --start-server
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
' wine-tests "$wine_run"
