#!/usr/bin/env bash
# Loss soak of the control gear search (bench/bench_search_loss_soak.cpp): new installation and
# expansion side by side, each in a private network namespace of its own; the run lines and both
# tables go to stdout. Extra arguments go to both programs, e.g. --seeds 1-20 --loss 0.3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
cmake --build "$build" --target bench_search_loss_soak >/dev/null
soak=$build/bench/bench_search_loss_soak
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$root/scripts/netns.sh" --fresh "$soak" --modes new "$@" >"$out/new" &
bash "$root/scripts/netns.sh" --fresh "$soak" --modes expansion "$@" >"$out/expansion" &
wait
cat "$out/new" "$out/expansion"
