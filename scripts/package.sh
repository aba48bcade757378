#!/usr/bin/env bash
# Installs what is missing, builds the programs in Release into build-release/ (or
# $ZEL_PACKAGE_BUILD_DIR) and makes the Debian package there with CPack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${ZEL_PACKAGE_BUILD_DIR:-$root/build-release}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && gen=()
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target zel_programs -j "$(nproc)"
cd "$build"
rm -f ./*.deb
cpack -G DEB
