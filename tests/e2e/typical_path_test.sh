#!/usr/bin/env bash
# The typical path end to end in a LAN rig of two simulated hosts (needs root):
#   typical_path_test.sh BUILD_DIR ARTIFACTS_DIR
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: the LAN rig needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$2"
exec "$repo/scripts/lanrig" --build "$1" --hosts 2 -- python3 "$here/typical_path.py" "$1" "$2"
