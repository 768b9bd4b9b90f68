#!/usr/bin/env bash
# The real TavrinPlayer's dialogs and browser windows, end to end in a LAN rig of one host
# (needs root):
#   rig_dialogs_test.sh change_ip|no_return|browser_windows BUILD_DIR ARTIFACTS_DIR
# (see rig_dialogs.py).
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
scenario=$1 build=$2 artifacts=$3
rig_require_root
[ -e "$build/e2e-plugins/generic/libtavrinprobe.so" ] || skip "no widget probe in $build"
rig_require_tools Xvfb xdotool import convert compare ss python3
case "$scenario" in
  change_ip) rig=() ;;
  no_return) rig=(--host-args 1 "--no-return") ;;
  browser_windows) rig=(--hostsim-args "--pages-open --usbinsert 0 --hddinsert 3") ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
exec "$lanrig" --build "$build" --hosts 1 "${rig[@]}" -- \
  python3 "$here/rig_dialogs.py" "$build" "$artifacts" "$scenario"
