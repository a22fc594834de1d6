#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 on Linux with MinGW-w64, in Release, into
# build-windows/ (or $VARISTANE_WINDOWS_BUILD_DIR):
#
#   build-windows/Varistane_artefacts/Release/VST3/Varistane v2.vst3
#
# With --tests it also builds the host tool and the hosting tests for Windows
# (tools/test-windows.sh runs them under wine). Further arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_WINDOWS_BUILD_DIR:-$root/build-windows}"

tests=OFF
targets=(Varistane_VST3)
if [[ ${1:-} == --tests ]]; then
    shift
    tests=ON
    targets+=(VaristaneHost HostedPluginTests Vst3FactoryTests)
fi

prefix=$("$root/tools/mingw-deps.sh" "$build/deps")

# JUCE's CMake package lies in the build machine's multiarch folder, which a
# cross-build does not search.
juce_config=$(find /usr/lib /usr/local/lib -path '*/cmake/JUCE-*/JUCEConfig.cmake' -print -quit 2>/dev/null)
[[ -n $juce_config ]] || { echo "build-windows: JUCE's CMake package is missing (juce-modules-source)" >&2; exit 1; }

configure=(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW-w64-x86_64.cmake"
    -DVARISTANE_MINGW_PREFIX="$prefix"
    -DJUCE_DIR="$(dirname "$juce_config")"
    "-DBUILD_TESTING=$tests" -DVARISTANE_BENCHMARKS=OFF "$@")
# Configured again only when the command or a library's version changed:
# each configure has JUCE write its binary data's input list anew, which is
# then generated again. Changes to the CMake files themselves the build
# notices on its own.
configured="$build/varistane-configured"
wanted=$(printf '%q ' "${configure[@]}"; echo; cat "$build/deps/stamps/"* 2>/dev/null)
if [[ ! -f $build/build.ninja || $(cat "$configured" 2>/dev/null) != "$wanted" ]]; then
    rm -f "$configured"
    "${configure[@]}" >/dev/null
    echo "$wanted" >"$configured"
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# Said last, where it is seen: a library older than the apt sources list.
if [[ -s $build/deps/warnings ]]; then
    sed 's/^/build-windows: warning: /' "$build/deps/warnings" >&2
fi
