#!/usr/bin/env bash
# Runs a command in a private network namespace: loopback up and a veth pair carrying the default
# route, so the tool's broadcasts and port 57277 never reach a real network.
# With --fresh it always makes a new namespace, even inside one: each test program gets its own,
# so tests running side by side never hear each other's broadcasts or steal each other's answers.
set -euo pipefail
if [ "${1:-}" = --fresh ]; then
  shift
elif [ "${ZEL_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
userns=()
[ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
# The tool locks port 57277 with a file in the runtime folder; the port is the namespace's own, so
# the lock is too.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zel-netns.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
set +e
# (The shell's own stderr is silenced for the run, so that a command killed by a signal is reported
# by the caller alone, as if started directly.)
{ unshare --net "${userns[@]}" env ZEL_IN_NETNS=1 XDG_RUNTIME_DIR="$runtime" bash -c '
  set -e
  ip link set lo up
  ip link add v0 type veth peer name v1
  ip link set v0 up
  ip link set v1 up
  ip addr add 10.213.0.1/24 dev v0
  ip route add default dev v0
  # Addresses of this computer that are not loopback by number, for gateways moved to a host
  # address the tool accepts.
  ip route add local 10.214.0.0/24 dev lo table local
  exec "$@"' netns "$@" 2>&3 3>&-; } 3>&2 2>/dev/null
exit $?
