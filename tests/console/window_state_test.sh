#!/usr/bin/env bash
# 全屏 and Escape on the real console in a LAN rig of one simulated host (needs root), on a
# private Xvfb under a window manager or none:
#   window_state_test.sh BUILD_DIR ARTIFACTS_DIR openbox|none
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: the LAN rig needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$2"
exec "$repo/scripts/lanrig" --build "$1" --hosts 1 -- python3 "$here/window_state_test.py" "$@"
