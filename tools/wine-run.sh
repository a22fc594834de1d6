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
#
#   tools/wine-run.sh --start-server
#   tools/wine-run.sh --stop-server
#
# keep one wine server, with wine's services and desktop, running for the
# prefix between the two, for a caller that runs many programs (ctest). The
# first program of a prefix starts those background processes, and they keep
# its output open: whoever reads that output would wait for them to exit.
# Started here they hold /dev/null instead.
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

stop_server() {
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
}

if [[ ${1:-} == --stop-server ]]; then
    stop_server
    exit 0
fi

if [[ ! -f $WINEPREFIX/.varistane-ready ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Runs started in parallel create the prefix once.
    (
        flock 9
        if [[ ! -f $WINEPREFIX/.varistane-ready ]]; then
            "$wine" wineboot --init </dev/null >/dev/null 2>&1
            "$wineserver" -w
            touch "$WINEPREFIX/.varistane-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [[ ${1:-} == --start-server ]]; then
    # A server left by a run that was killed would refuse a second one.
    stop_server
    # Debian's wineserver launcher makes the server quit with its last
    # program; -p keeps it until -k.
    "$wineserver" -p </dev/null >/dev/null 2>&1

    # The desktop process quits a second after the last program on the
    # desktop has, and the next program to need it starts it again, with
    # that program's error output: a command prompt waiting on a pipe that
    # is never written keeps the first one.
    hold="$WINEPREFIX.hold"
    rm -f "$hold" "$hold.out"
    mkfifo "$hold"
    "$wine" cmd /q /k echo ready <>"$hold" >"$hold.out" 2>/dev/null &
    for (( tries = 0; tries < 1200; ++tries )); do
        grep -q ready "$hold.out" 2>/dev/null && break
        kill -0 $! 2>/dev/null || break
        sleep 0.1
    done
    grep -q ready "$hold.out" 2>/dev/null || { echo "wine-run: no wine command prompt came up" >&2; exit 1; }
    rm -f "$hold" "$hold.out"

    # A program that asks for the desktop window brings up the desktop, and
    # the services with it.
    "$wine" rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
    exit 0
fi

"$wine" "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
