#!/usr/bin/env bash
# Runs a Qt Test program without the items that CTest runs as entries of their own.
# Usage: run_rest.sh <program> <item>...   (item: "function" or "function:data tag")
# Everything the program lists that no item names runs in one invocation.
set -euo pipefail
program=$1
shift
declare -A skipFunction skipRow
for item in "$@"; do
  if [[ $item == *:* ]]; then skipRow[$item]=1; else skipFunction[$item]=1; fi
done
args=()
# -datatags lists "<class> <function>" or "<class> <function> <tag>", one a line.
while IFS= read -r line; do
  rest=${line#* }
  function=${rest%% *}
  [ -n "$function" ] || continue
  [ -z "${skipFunction[$function]:-}" ] || continue
  if [ "$rest" = "$function" ]; then
    args+=("$function")
  else
    tag=${rest#* }
    [ -z "${skipRow[$function:$tag]:-}" ] || continue
    args+=("$function:$tag")
  fi
done < <("$program" -datatags)
if [ ${#args[@]} -eq 0 ]; then
  echo "run_rest.sh: every function of $program runs as an entry of its own"
  exit 0
fi
exec "$program" "${args[@]}"
