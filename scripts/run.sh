#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool against emulated gateways, all inside a
# private network namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build=${ZEL_BUILD_DIR:-$root/build}
exec bash "$root/scripts/netns.sh" bash "$root/scripts/demo-inside.sh" "$build" "$@"
