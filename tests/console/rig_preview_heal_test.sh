#!/usr/bin/env bash
# The preview heals itself, end to end in a LAN rig of one host (needs root):
#   rig_preview_heal_test.sh SCENARIO BUILD_DIR ARTIFACTS_DIR
# SCENARIO: reboot, rtsp, link, stop (see rig_preview_heal.py).
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
rig_require_root
[ -e "$2/e2e-plugins/generic/libtavrinprobe.so" ] || skip "no widget probe in $2"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$3"
exec "$lanrig" --build "$2" --hosts 1 --host-args 1 "--reboot-seconds 4" -- \
  python3 "$here/rig_preview_heal.py" "$2" "$3" "$1"
