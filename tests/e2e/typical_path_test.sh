#!/usr/bin/env bash
# The typical path end to end in a LAN rig of two simulated hosts (needs root):
#   typical_path_test.sh BUILD_DIR ARTIFACTS_DIR [--prefix DIR]
# --prefix DIR: the installed programs of DIR/bin, the simulated host among them.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: the LAN rig needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$2"
if [ "${3:-}" = --prefix ]; then
  export TAVRIN_HOSTSIM=$4/bin/tavrin-hostsim
fi
exec "$repo/scripts/lanrig" --build "$1" --hosts 2 -- python3 "$here/typical_path.py" "$@"
