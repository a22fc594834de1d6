#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Debian's wine64:
#
#   tools/wine-run.sh <program.exe> [arguments]
#
# in a wine prefix of the build's own (build-windows/wine, or $WINEPREFIX),
# which the first run creates. No installer dialogs, no wine diagnostics, no
# menu entries in the user's home. The program's output reaches the caller
# with Unix line ends; the exit status is the program's. Windows need a
# display (xvfb-run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_WINDOWS_BUILD_DIR:-$root/build-windows}"

export WINEPREFIX="${WINEPREFIX:-$build/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Debian's wine64 package installs no launcher in /usr/bin.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[[ -x $wine ]] || wine=$(command -v wine64) || { echo "wine-run: wine64 is missing" >&2; exit 127; }
[[ -x $wineserver ]] || wineserver=$(command -v wineserver) || { echo "wine-run: wineserver is missing" >&2; exit 127; }

if [[ ! -f $WINEPREFIX/.varistane-ready ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Runs started in parallel create the prefix once.
    (
        flock 9
        if [[ ! -f $WINEPREFIX/.varistane-ready ]]; then
            "$wine" wineboot --init >/dev/null 2>&1
            "$wineserver" -w
            touch "$WINEPREFIX/.varistane-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

"$wine" "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
