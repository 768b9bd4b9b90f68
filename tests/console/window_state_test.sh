#!/usr/bin/env bash
# 全屏 and Escape on the real console in a LAN rig of one simulated host (needs root), on a
# private Xvfb under a window manager or none:
#   window_state_test.sh BUILD_DIR ARTIFACTS_DIR openbox|none
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
rig_require_root
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$2"
exec "$lanrig" --build "$1" --hosts 1 -- python3 "$here/window_state_test.py" "$@"
