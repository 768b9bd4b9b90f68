#!/usr/bin/env bash
# End to end inside the LAN rig: the real TavrinPlayer under a private Xvfb against a
# simulated host (picture in its video area, password given on standard input), then the
# in-process window test. Usage: rig_console_test.sh BUILD_DIR ARTIFACTS_DIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
if [ "${1:-}" = "--inside" ]; then
  # In the workstation namespace, on the private display.
  build=$2 artifacts=$3
  host=${TAVRIN_RIG_HOSTS%% *}
  export VLC_PLUGIN_PATH="$build/lib/tavrin/vlc${VLC_PLUGIN_PATH:+:$VLC_PLUGIN_PATH}"
  export LC_ALL=C.UTF-8
  log="$TAVRIN_RIG_DIR/host-1.log"
  # The searcher's form: the password on standard input, not in the process list.
  printf '123456\n' | "$build/bin/TavrinPlayer" "$host" admin - 0 >"$artifacts/console-rig-player.log" 2>&1 &
  player=$!
  rig_track "$player"
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$player" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || { echo "FAIL: no console window; its output:"; tail -n 30 "$artifacts/console-rig-player.log"; exit 1; }
  ok=
  for _ in $(seq 60); do
    sleep 0.5
    import -window "$wid" "$artifacts/console-rig-program.png" 2>/dev/null || continue
    read -r w h < <(identify -format '%w %h\n' "$artifacts/console-rig-program.png") || continue
    # The middle of the video area (the upper two thirds of the window).
    spread=$(convert "$artifacts/console-rig-program.png" -crop "$((w*8/10))x$((h*4/10))+$((w/10))+$((h/10))" \
             -colorspace gray -format '%[fx:standard_deviation*1000]' info: | cut -d. -f1) || spread=0
    if [ "${spread:-0}" -gt 50 ]; then ok=1; break; fi
  done
  [ -n "$ok" ] || { echo "FAIL: the video area stayed uniform (spread ${spread:-?})"; exit 1; }
  echo "program window $wid shows the live picture (grey spread $spread/1000)"
  grep -q '"auth":"match","auth_user":"admin"' "$log" || { echo "FAIL: the host saw no request with the password read from stdin"; exit 1; }
  if ps -o args= -p "$player" | grep 123456 >/dev/null; then echo "FAIL: password in the process list"; exit 1; fi
  # The browser window's web engine is loaded with that window, not at start.
  if grep -q libQt6WebEngineCore "/proc/$player/maps"; then echo "FAIL: web engine mapped at start"; exit 1; fi
  kill "$player"; wait "$player" 2>/dev/null || true
  exec "$build/bin/console_rig_test"
fi
rig_require_root
build=$1 artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
exec "$lanrig" --build "$build" --hosts 1 -- \
  "$here/../support/run_under_xvfb.sh" "$here/rig_console_test.sh" --inside "$build" "$artifacts"
