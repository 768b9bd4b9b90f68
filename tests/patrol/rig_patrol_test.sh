#!/usr/bin/env bash
# The real TavrinPatrol in a LAN rig (needs root):
#   rig_patrol_test.sh SCENARIO BUILD_DIR ARTIFACTS_DIR [openbox|none]
# SCENARIO: wall, rotate, discovery, states, keyframes, login (see rig_patrol.py). Hosts draw solid colours
# (red, green, blue, white, red) and are titled 教室1 (in GBK), TITLE2..TITLE5; for states host 1 sends H.265,
# host 3 has no RTSP service and host 4 sends sound only.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
rig_require_root
rig_require_tools xdotool import convert compare
[ -e "$2/e2e-plugins/generic/libtavrinprobe.so" ] || skip "no widget probe in $2"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$3"
colours=(red green blue white red)
extra=(" --code-page GBK" "" "" "" "")
if [ "$1" = states ]; then
  extra=(" --code-page GBK --video-codec h265" "" " --no-rtsp" " --video-codec none" "")
fi
hostArgs=()
for i in 1 2 3 4 5; do
  title=TITLE$i
  [ "$i" != 1 ] || title=教室1  # held in GBK (--code-page), the hosts' code page
  hostArgs+=(--host-args "$i" "--video-pattern ${colours[$((i - 1))]} --title $title${extra[$((i - 1))]}")
done
exec "$lanrig" --build "$2" --hosts 5 "${hostArgs[@]}" -- \
  python3 "$here/rig_patrol.py" "$2" "$3" "$1" "${4:-none}"
