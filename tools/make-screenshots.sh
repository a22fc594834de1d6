#!/usr/bin/env bash
# Renders the editor offscreen at scale 1 and 2 into docs/editor.png and
# docs/editor@2x.png (a cardioid pattern, meters showing a tone). Builds the
# renderer first; needs no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VARISTANE_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target varistane-screenshot

mkdir -p "$root/docs"
"$build/bin/varistane-screenshot" "$root/docs/editor.png" 1
"$build/bin/varistane-screenshot" "$root/docs/editor@2x.png" 2
