#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --tests, the test suite)
# needs. Runs apt-get only when something is missing.
set -euo pipefail

packages=(juce-modules-source cmake ninja-build pkg-config ccache g++ libx11-dev libexpat1-dev imagemagick)
if [[ "${1:-}" == "--tests" ]]; then
    # Unit and hosted tests; clang for libFuzzer and the sanitizer run times;
    # MinGW-w64, wine and Debian's source tools for the Windows cross-build;
    # Ardour as a real DAW, and python3 to measure its exports.
    packages+=(libgtest-dev libbenchmark-dev lilv-utils xvfb xauth
               clang libclang-rt-14-dev
               g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev
               ardour python3 gdb)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if (( ${#missing[@]} )); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
