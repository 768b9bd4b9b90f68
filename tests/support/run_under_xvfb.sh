#!/usr/bin/env bash
# Runs a command on a private Xvfb display whose number Xvfb picks itself, so parallel tests
# never share one; the display goes away with the command. The one place tests start an X
# server (through scripts/xvfb, which also serves runs inside a LAN rig).
#   run_under_xvfb.sh [--screen WxHxD] COMMAND...      (default screen 1280x800x24)
set -euo pipefail
screen=1280x800x24
if [ "${1:-}" = --screen ]; then
  screen=$2
  shift 2
fi
dir=$(mktemp -d)
"$(dirname "$0")/../../scripts/xvfb" -displayfd 3 -screen 0 "$screen" -nolisten tcp \
  3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
