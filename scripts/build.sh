#!/usr/bin/env bash
# Configures and builds into build/ (or $ZEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE="${ZEL_BUILD_TYPE:-Debug}" >/dev/null
cmake --build "$build" -j "$(nproc)" "$@"
