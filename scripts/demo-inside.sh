#!/usr/bin/env bash
# Runs inside the namespace: emulated gateways in the background, then the tool in the foreground.
set -euo pipefail
build=$1; shift
n=${ZEL_DEMO_GATEWAYS:-2}
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
for i in $(seq 1 "$n"); do
  "$build/sim/zel2dali-gwsim" --ip "127.0.0.$((i + 1))" --name "Demo GW $i" \
    --mac "02-00-00-00-00-0$i" --gear0 4 --gear1 3 --dt8 0:0,0:1 &
  pids+=($!)
done
sleep 0.5
if [ -x "$build/src/app/zel2dali" ]; then
  "$build/src/app/zel2dali" "$@"
else
  echo "The tool is not built yet; the emulators run until Ctrl+C."
  wait
fi
