#!/usr/bin/env bash
# tavrinctl against simulated hosts in LAN rigs (needs root: network namespaces; exit 77 without).
#   rig_test.sh CASE BINDIR ALERT_RULES
#   CASE: scan | status | run | serve | badinput | sweep | interrupt | terminal |
#         own_login_scan | discovery_flood | run_record | picture
#         | serve_pictures | serve_bandwidth
# Each case gets a rig of its own, built here, and runs inside it (rig_ctl.py).
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
case_name=$1
bindir=$2
rules=$3
here=$(cd "$(dirname "$0")" && pwd)
common=(--hostsim-args "--no-rtsp")
case "$case_name" in
  scan) rig=(--hosts 2 --routed 3 "${common[@]}") ;;
  status) rig=(--hosts 5 "${common[@]}" --host-args 1 "--code-page GBK --title 教室一"
    --host-args 2 "--refuse-login"
    --host-args 3 "--alarmstatus 16 --usbinsert 0" --host-args 4 "--http-silent --udp-silent"
    --host-args 5 "--html-reply") ;;
  run) rig=(--hosts 5 "${common[@]}" --host-args 2 "--refuse-login"
    --host-args 3 "--alarmstatus 16" --host-args 4 "--http-silent --udp-silent") ;;
  serve) rig=(--hosts 3 "${common[@]}") ;;
  badinput) rig=(--hosts 1 "${common[@]}") ;;
  sweep) rig=(--hosts 6 --routed 2 "${common[@]}" --host-args 6 "--http-silent --udp-silent") ;;
  interrupt) rig=(--hosts 6 --hostsim-args "--no-rtsp --http-delay-ms 250") ;;
  terminal) rig=(--hosts 3 "${common[@]}" --host-args 3 "--http-silent --udp-silent") ;;
  own_login_scan) rig=(--hosts 2 "${common[@]}") ;;
  discovery_flood)
    [ -x "$bindir/udp_reply_flood" ] || skip "built without bench/udp_reply_flood"
    rig=(--hosts 3 "${common[@]}") ;;
  run_record) rig=(--hosts 40 "${common[@]}") ;;
  picture) rig=(--hosts 5 --host-args 2 "--picture black" --host-args 3 "--video-codec none"
    --host-args 4 "--picture frozen" --host-args 5 "--picture absent") ;;
  serve_pictures) rig=(--hosts 6 --host-args 2 "--picture black"
    --host-args 3 "--picture frozen" --host-args 4 "--picture absent"
    --host-args 5 "--video-codec h265" --host-args 6 "--video-pattern red") ;;
  serve_bandwidth) rig=(--hosts 4) ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
rig_require_root
rig_require_tools python3
export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
exec "$lanrig" "${rig[@]}" -- python3 "$here/rig_ctl.py" "$case_name" "$rules"
