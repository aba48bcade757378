#!/usr/bin/env bash
# Runs inside the namespace: two emulated gateways in the background, then the tool in the
# foreground. The first (127.0.0.2) is the supported type 12 with gear on both DALI lines, two of
# them colour-temperature gear and one whose lamp has failed (the device list's Status shows it
# after Refresh); the second (127.0.0.3) is a type 13 the tool must refuse.
set -euo pipefail
build=$1; shift
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
"$build/sim/zel2dali-gwsim" --ip 127.0.0.2 --name "Demo GW 1" --mac 02-00-00-00-00-01 \
  --gear0 4 --gear1 3 --dt8 0:0,0:1 --lamp-failure 0:2 &
pids+=($!)
"$build/sim/zel2dali-gwsim" --ip 127.0.0.3 --name "Demo GW 2" --mac 02-00-00-00-00-02 --type 13 &
pids+=($!)
sleep 0.5
if [ -x "$build/src/app/zel2dali" ]; then
  "$build/src/app/zel2dali" "$@"
else
  echo "The tool is not built yet; the emulators run until Ctrl+C."
  wait
fi
