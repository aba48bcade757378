#!/usr/bin/env bash
# Installs what is missing, builds the programs in Release (with Debian's hardening build flags)
# into build-release/ (or $ZEL_PACKAGE_BUILD_DIR), makes the Debian package there with CPack and
# checks it with lintian. Arguments go to CMake, e.g.
#   bash scripts/package.sh -DZEL_PACKAGE_MAINTAINER="Jane Doe <jane@example.com>"
#       -DZEL_PROJECT_URL=https://... -DZEL_UPDATE_FEED_BASE=https://...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${ZEL_PACKAGE_BUILD_DIR:-$root/build-release}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && gen=()
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" --target zel_programs -j "$(nproc)"
cd "$build"
rm -f ./*.deb
cpack -G DEB
if command -v lintian >/dev/null; then
  # Errors and warnings fail the package; informational tags are shown.
  lintian --info --display-info --fail-on error,warning ./*.deb
fi
