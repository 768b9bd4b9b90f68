#!/usr/bin/env bash
# Runs a program in a new network namespace that has only its loopback device: nothing it
# sends can leave the machine's own namespace. Needs root; exits 77 (skipped) without it.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "skipped: a network namespace needs root" >&2
  exit 77
fi
exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' in_own_netns "$@"
