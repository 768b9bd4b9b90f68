#!/usr/bin/env bash
# The preview heals itself, end to end in a LAN rig of one host (needs root):
#   rig_preview_heal_test.sh SCENARIO BUILD_DIR ARTIFACTS_DIR
# SCENARIO: reboot, rtsp, link, stop (see rig_preview_heal.py).
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: the LAN rig needs root"; exit 77; }
[ -e "$2/e2e-plugins/generic/libtavrinprobe.so" ] || { echo "skipped: no widget probe in $2"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$3"
exec "$repo/scripts/lanrig" --build "$2" --hosts 1 --host-args 1 "--reboot-seconds 4" -- \
  python3 "$here/rig_preview_heal.py" "$2" "$3" "$1"
