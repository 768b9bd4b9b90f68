#!/usr/bin/env bash
# LAN rig cases (need root: network namespaces; exit 77 without).
#   rig_test.sh CASE BINDIR
#   CASE: discovery | liveness | move | hosts100 | isolation | signal | display | noroute |
#         links | firewall | picture
# Each case gets a rig of its own, described here, and runs inside it (rig_hostsim.py);
# isolation, signal and display test the rig itself, so rig_hostsim.py builds theirs.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
case_name=$1
bindir=$2
here=$(cd "$(dirname "$0")" && pwd)
common=(--hostsim-args "--no-rtsp")
outside=0
case "$case_name" in
  discovery) rig=(--hosts 3 --host-args 3 "--udp-reply-size 89") ;;
  liveness) rig=(--hosts 3 "${common[@]}") ;;
  move) rig=(--hosts 2) ;;
  hosts100) rig=(--hosts 100 "${common[@]}") ;;
  isolation | signal) rig=(--hosts 2 "${common[@]}") outside=1 ;;
  display) rig=(--hosts 1 "${common[@]}") outside=1 ;;
  noroute) rig=(--hosts 2 --no-broadcast-route "${common[@]}") ;;
  links) rig=(--hosts 4 --lans 2 "${common[@]}") ;;
  firewall) rig=(--hosts 2 --lans 2 "${common[@]}") ;;
  picture) rig=(--hosts 2 --encoded --host-args 2 "--video-pattern ball") ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
rig_require_root
rig_require_tools python3
[ "$case_name" != display ] || rig_require_tools Xvfb
export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
if [ "$outside" -eq 1 ]; then
  exec python3 "$here/rig_hostsim.py" "$case_name" "$lanrig" "${rig[@]}"
fi
exec "$lanrig" "${rig[@]}" -- python3 "$here/rig_hostsim.py" "$case_name"
