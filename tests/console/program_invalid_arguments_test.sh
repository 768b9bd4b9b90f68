#!/bin/bash
# The real TavrinPlayer with three arguments, on a private display: one box titled
# "Tavrin播放器" (picture kept), and after it is answered the program ends by itself.
# Usage: program_invalid_arguments_test.sh PROGRAM ARTIFACTS_DIR (run under run_under_xvfb.sh)
set -u
program=$1 artifacts=$2
mkdir -p "$artifacts"
LC_ALL=C.UTF-8 "$program" 127.0.0.1 admin - </dev/null >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null' EXIT
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "FAIL: no window"; exit 1; }
sleep 0.3
[ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -eq 1 ] || { echo "FAIL: more than the box is shown"; exit 1; }
title=$(xdotool getwindowname "$wid")
[ "$title" = "Tavrin播放器" ] || { echo "FAIL: box title '$title'"; exit 1; }
import -window "$wid" "$artifacts/console-invalid-arguments.png"
xdotool key --window "$wid" Return
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program did not end"; exit 1; fi
wait "$pid"; rc=$?
trap - EXIT
echo "box '$title' answered, program ended with $rc"
exit "$rc"
