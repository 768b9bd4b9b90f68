#!/usr/bin/env bash
# scripts/xvfb called from a network namespace of a test's own keeps the displays of the
# servers already running: no server of its own namespace takes their display and removes its
# socket file, which left every client outside the first server's namespace without new
# connections (a console in a rig could no longer open its video output's window).
# Root (namespaces); 77 without. The test is a machine of its own: process 1 of a PID
# namespace, in a network namespace and with a /tmp of its own, so even a broken scripts/xvfb
# touches no display of the real machine, and the servers it starts end with it.
#   xvfb_namespace_test.sh SCRIPTS_DIR
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for namespaces"; exit 77; }
scripts=$(cd "$1" && pwd)
if [ "${2:-}" != "--inside" ]; then
  exec unshare --mount --propagation private --pid --fork --mount-proc --net -- \
    "$0" "$scripts" --inside
fi
# The checkout itself may lie below /tmp: the scripts are read before it is covered.
xvfb_script=$(cat "$scripts/xvfb")
netns_script=$(cat "$scripts/machine-netns")
mount -t tmpfs tmpfs /tmp
ip link set lo up
printf '%s\n' "$xvfb_script" >/tmp/xvfb
printf '%s\n' "$netns_script" >/tmp/machine-netns
chmod +x /tmp/xvfb /tmp/machine-netns
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT

# Starts scripts/xvfb (in the namespace that $1 names: "here" or "own"); sets display.
start() {
  local out
  out=$(mktemp)
  if [ "$1" = own ]; then
    unshare --net -- /tmp/xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$out" \
      >/dev/null 2>&1 &
  else
    /tmp/xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  fi
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  [ -s "$out" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  display=$(cat "$out")
}
# Whether a client in a network namespace of its own reaches display $1 (through its file).
reachable() { unshare --net -- xdpyinfo -display ":$1" >/dev/null 2>&1; }

start here
first=$display
socket=/tmp/.X11-unix/X$first
inode=$(stat -c %i "$socket")
reachable "$first" || { echo "FAIL: display :$first not reachable from another namespace"; exit 1; }
start own
second=$display
echo "first server on :$first, the one started from a namespace of its own on :$second"
[ "$second" != "$first" ] || { echo "FAIL: both servers took :$first"; exit 1; }
[ "$(stat -c %i "$socket" 2>/dev/null)" = "$inode" ] ||
  { echo "FAIL: the first server's socket file was replaced"; exit 1; }
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true
[ -S "$socket" ] || { echo "FAIL: the first server's socket file went with the second server"; exit 1; }
reachable "$first" || { echo "FAIL: display :$first no longer reachable"; exit 1; }
echo "PASS"
