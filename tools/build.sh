#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tools, tests, benchmarks) in Release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
