#!/bin/bash
# End to end inside the LAN rig: the real TavrinPlayer under a private Xvfb against a
# simulated host, driven through its windows with xdotool (control places come from the widget
# probe, tests/e2e/probe, as in the other end-to-end runs). Screenshots go to ARTIFACTS_DIR.
#   rig_dialogs_test.sh change_ip|no_return|browser_windows BUILD_DIR ARTIFACTS_DIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
scenario=$1 build=$2 artifacts=$3

if [ "${4:-}" != "--inside" ]; then
  rig_require_root
  [ -e "$build/e2e-plugins/generic/libtavrinprobe.so" ] || skip "no widget probe in $build"
  rig_require_tools Xvfb xdotool import convert compare ss python3
  mkdir -p "$artifacts"
  case "$scenario" in
    change_ip) rig=() ;;
    no_return) rig=(--host-args 1 "--no-return") ;;
    browser_windows) rig=(--hostsim-args "--pages-open --usbinsert 0 --hddinsert 3") ;;
    *) echo "unknown scenario $scenario"; exit 2 ;;
  esac
  exec "$lanrig" --build "$build" --hosts 1 "${rig[@]}" -- \
    "$repo/tests/support/run_under_xvfb.sh" --screen 1600x1000x24 \
    "$0" "$scenario" "$build" "$artifacts" --inside
fi

# --- inside the workstation namespace, on the private display ----------------------------
rig_scratch console-dialogs
export LC_ALL=C.UTF-8
export VLC_PLUGIN_PATH="$build/lib/tavrin/vlc${VLC_PLUGIN_PATH:+:$VLC_PLUGIN_PATH}"

host=${TAVRIN_RIG_HOSTS%% *}
new=${host%.*}.50
log=$TAVRIN_RIG_DIR/host-1.log
title="Tavrin播放器"              # the message boxes
console_title="$title - $host"   # the console names the host it shows
prefix="dialogs-rig-$scenario"

shot() {  # name [window]
  import -window "${2:-root}" "$artifacts/$prefix-$1.png" 2>/dev/null || true
}
fail() {
  echo "FAIL: $*"
  shot failure
  exit 1
}
# Window ids of the player's visible windows called $1, one a line.
windows_named() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$player" 2>/dev/null); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ]; then echo "$w"; fi
  done
}
# The first visible window called $1 that is not among the ids after it (waits up to 20 s).
wait_new_window() {
  local name=$1 w known
  shift
  for _ in $(seq 100); do
    for w in $(windows_named "$name"); do
      known=0
      for k in "$@"; do [ "$k" = "$w" ] && known=1; done
      [ "$known" = 0 ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
window_gone() {  # window id: waits up to 20 s for it to be unmapped or destroyed
  for _ in $(seq 100); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    windows_named "$(xdotool getwindowname "$1" 2>/dev/null)" | grep -x "$1" >/dev/null || return 0
    sleep 0.2
  done
  return 1
}
place() {  # window id, control id -> "x y w h" inside the window, from the probe (waits 10 s)
  local at
  for _ in $(seq 50); do
    at=$(python3 - "$work/probe" "$1" "$2" <<'PY'
import json, os, sys
probe, window, control = sys.argv[1:]
for name in os.listdir(probe):
    try:
        with open(os.path.join(probe, name)) as f:
            snap = json.load(f)
    except (OSError, ValueError):
        continue
    for win in snap["windows"]:
        if win["window"] != window:
            continue
        for c in win["controls"]:
            if c["name"] == control:
                print(c["x"] - win["x"], c["y"] - win["y"], c["w"], c["h"])
                sys.exit(0)
PY
)
    if [ -n "$at" ]; then echo "$at"; return 0; fi
    sleep 0.2
  done
}
click() {  # window, control id
  local x y w h
  read -r x y w h < <(place "$1" "$2") || true
  [ -n "${h:-}" ] || fail "no control $2 in window $1"
  # No window manager: windows overlap as they were mapped, so bring this one up first.
  xdotool windowraise "$1" || true
  xdotool mousemove --window "$1" $((x + w / 2)) $((y + h / 2)) click 1 || true
  sleep 0.3
}
set_field() {  # window, control id, text
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
}
answer_box() {  # waits for a message box of the program, answers it with Return
  local box
  box=$(wait_new_window "$title" "$main") || fail "no message box"
  shot "box-$1" "$box"
  xdotool windowraise "$box"
  xdotool mousemove --window "$box" 20 20
  xdotool key Return
  window_gone "$box" || fail "message box stayed"
}
log_lines() {  # local address, text in the request line
  grep -F "\"local\":\"$1:80\"" "$log" | grep -cF "$2" || true
}
wait_log() {  # local address, text, count, seconds
  for _ in $(seq $(($4 * 5))); do
    [ "$(log_lines "$1" "$2")" -ge "$3" ] && return 0
    sleep 0.2
  done
  return 1
}
# Grey spread (x1000) of a rectangle of a window picture.
rect_spread() {  # window, x, y, w, h
  import -window "$1" "$work/spread.png" 2>/dev/null || { echo 0; return; }
  convert "$work/spread.png" -crop "$4x$5+$2+$3" -colorspace gray \
    -format '%[fx:standard_deviation*1000]' info: | cut -d. -f1
}
spread() {  # window, control id: the middle of that control's area
  local x y w h
  read -r x y w h < <(place "$1" "$2") || { echo 0; return; }
  rect_spread "$1" $((x + w / 10)) $((y + h / 10)) $((w * 8 / 10)) $((h * 8 / 10))
}
wait_picture() {  # window, control: waits up to 30 s for a non-uniform area
  for _ in $(seq 60); do
    [ "$(spread "$1" "$2")" -gt 50 ] && return 0
    sleep 0.5
  done
  return 1
}
rtsp_peers() {
  ss -tnH state established '( dport = :8557 )' | awk '{ print $4 }' | cut -d: -f1 | sort -u
}

mkdir -p "$work/probe"
printf '123456\n' | QT_PLUGIN_PATH="$build/e2e-plugins" QT_QPA_GENERIC_PLUGINS=tavrinprobe \
  TAVRIN_PROBE_DIR="$work/probe" "$build/bin/TavrinPlayer" "$host" admin - 0 \
  >"$artifacts/$prefix-player.log" 2>&1 &
player=$!
rig_track "$player"
main=$(wait_new_window "$console_title") || fail "no console window '$console_title'"

case "$scenario" in
change_ip)
  wait_picture "$main" 1012 || fail "no picture from $host"
  click "$main" 1010
  net=$(wait_new_window "网络配置") || fail "更改IP opened no dialog"
  set_field "$net" 1039 "${new##*.}"
  shot dialog "$net"
  click "$net" 1027
  answer_box update-ok
  window_gone "$net" || fail "the dialog stayed open after 更新成功"
  expected="GET /vb.htm?netip=$new&netmask=255.255.0.0&gateway=10.77.0.1&dnsip=10.77.0.1&httpport=80&title=TVR-1000 HTTP/1.1"
  [ "$(log_lines "$host" "$expected")" = 1 ] || fail "assignment not seen at $host: $expected"
  # The check at the new address, then the poller's own questions there.
  wait_log "$new" "GET /vb.htm?getalarmstatus " 2 20 || fail "the poller does not ask at $new"
  wait_picture "$main" 1012 || fail "no picture after the move"
  for _ in $(seq 50); do rtsp_peers | grep -x "$new" >/dev/null && break; sleep 0.2; done
  rtsp_peers | grep -x "$new" >/dev/null || fail "the preview is not connected to $new:8557 ($(rtsp_peers))"
  shot preview-new-address "$main"
  [ "$(xdotool getwindowname "$main")" = "$title - $new" ] ||
    fail "the caption does not follow the move: $(xdotool getwindowname "$main")"
  click "$main" 1021
  wait_log "$new" "display_mode=2&channel_id=0" 1 10 || fail "四画面 did not reach $new"
  echo "moved to $new: poller, preview and commands follow"
  ;;
no_return)
  wait_picture "$main" 1012 || fail "no picture from $host"
  click "$main" 1010
  net=$(wait_new_window "网络配置") || fail "更改IP opened no dialog"
  set_field "$net" 1039 "${new##*.}"
  click "$net" 1027
  for _ in $(seq 100); do grep -q '"event":"move"' "$log" && break; sleep 0.2; done
  grep -q '"event":"move"' "$log" || fail "the host never moved"
  sleep 1
  shot unconfirmed-dialog "$net"
  # No message; 退出 becomes usable again and closes the dialog.
  for _ in $(seq 40); do
    click "$net" 1028
    windows_named "网络配置" | grep -x "$net" >/dev/null || break
    sleep 0.5
  done
  windows_named "网络配置" | grep -x "$net" >/dev/null && fail "the dialog did not become usable"
  ! windows_named "$title" | grep -vx "$main" >/dev/null || fail "a message was shown"
  # Preview stopped: no stream, a uniform video area.
  [ -z "$(rtsp_peers)" ] || fail "the preview still streams from $(rtsp_peers)"
  # Its last frame may stay drawn, but it no longer changes (the clock stands still).
  shot preview-stopped "$main"
  sleep 1.5
  shot preview-stopped-later "$main"
  changed=$(compare -metric AE "$artifacts/$prefix-preview-stopped.png" \
            "$artifacts/$prefix-preview-stopped-later.png" null: 2>&1 | cut -d' ' -f1) || true
  [ "${changed%%.*}" = 0 ] || fail "the video area still changes ($changed pixels)"
  # The host comes back at the new address: the paused poller stays quiet for two periods,
  # while a command goes to the new address.
  "$TAVRIN_RIG_CTL" start 1 --pages-open || fail "cannot restart the host"
  before=$(log_lines "$new" "GET /vb.htm?getalarmstatus ")
  sleep 11
  [ "$(log_lines "$new" "GET /vb.htm?getalarmstatus ")" = "$before" ] || fail "the poller asked while paused"
  click "$main" 1021
  wait_log "$new" "display_mode=2&channel_id=0" 1 10 || fail "四画面 did not reach $new"
  echo "unconfirmed: dialog usable, preview stopped, poller paused, console at $new"
  ;;
browser_windows)
  click "$main" 1026
  schedule=$(wait_new_window "浏览器") || fail "课程表 opened no window"
  xdotool windowmove "$schedule" 0 0  # cascaded, so the screenshot shows every window
  wait_log "$host" "GET /showclass.cgi " 1 20 || fail "no schedule page request"
  for _ in $(seq 60); do
    [ "$(rect_spread "$schedule" 10 10 400 200)" -gt 50 ] && break
    sleep 0.5
  done
  [ "$(rect_spread "$schedule" 10 10 400 200)" -gt 50 ] || fail "the schedule page was not drawn"
  shot schedule-page "$schedule"
  click "$schedule" 1018
  wait_log "$host" "GET /addclass.cgi " 1 20 || fail "添加课程 did not open addclass.cgi"
  sleep 1
  shot addclass-page "$schedule"

  click "$main" 1024
  usb=$(wait_new_window "浏览器" "$schedule") || fail "U盘 opened no window"
  xdotool windowmove "$usb" 270 230
  click "$usb" 1018
  answer_box usb-confirm
  answer_box usb-result
  wait_log "$host" "usbformat=1" 1 10 || fail "no usbformat=1"
  click "$main" 1025
  hdd=$(wait_new_window "浏览器" "$schedule" "$usb") || fail "硬盘 opened no window"
  xdotool windowmove "$hdd" 540 370
  sleep 1
  [ "$(windows_named "浏览器" | wc -l)" -ge 3 ] || fail "the windows are not open at once"
  shot three-windows
  click "$usb" 1018
  answer_box usb-confirm-2
  answer_box usb-result-2
  wait_log "$host" "usbformat=1" 2 10 || fail "the U盘 window stopped formatting USB storage"
  click "$hdd" 1018
  answer_box hdd-confirm
  answer_box hdd-result
  wait_log "$host" "hddformat=1" 1 10 || fail "no hddformat=1"
  # Escape closes the U盘 window; the 硬盘 window keeps working.
  click "$usb" 1019
  xdotool key Escape
  window_gone "$usb" || fail "Escape left the window open"
  click "$hdd" 1018
  answer_box hdd-confirm-2
  answer_box hdd-result-2
  wait_log "$host" "hddformat=1" 2 10 || fail "the 硬盘 window stopped working"
  [ "$(log_lines "$host" "usbformat=1")" = 2 ] || fail "unexpected usbformat=1 count"
  echo "browser windows: schedule page, addclass.cgi, USB and hard-disk formats in separate windows"
  ;;
esac
exit 0
