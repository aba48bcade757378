#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private network namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build=${ZEL_BUILD_DIR:-$root/build}
cd "$build"
# The tests spend their time waiting on the emulator and on scaled pauses, not computing: three
# entries per core keep the run short (ZEL_TEST_JOBS overrides).
jobs=${ZEL_TEST_JOBS:-$(( 3 * $(nproc) ))}
exec bash "$root/scripts/netns.sh" ctest --output-on-failure -j "$jobs" "$@"
