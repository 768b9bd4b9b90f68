#!/usr/bin/env bash
# The real TavrinPlayer with three arguments, on a private display: one box titled
# "Tavrin播放器" (picture kept), and after it is answered the program ends by itself. Also
# when the arguments are Qt's own options (a user name may be anything): Qt never takes them,
# so the box still comes on this X display.
# Usage: program_invalid_arguments_test.sh PROGRAM ARTIFACTS_DIR (run under run_under_xvfb.sh)
set -euo pipefail
program=$1 artifacts=$2
mkdir -p "$artifacts"

one_case() {  # NAME ARGUMENTS...
  local name=$1 pid wid title rc
  shift
  LC_ALL=C.UTF-8 "$program" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "FAIL ($name): no window"; return 1; }
  sleep 0.3
  [ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -eq 1 ] || { echo "FAIL ($name): more than the box is shown"; return 1; }
  title=$(xdotool getwindowname "$wid")
  [ "$title" = "Tavrin播放器" ] || { echo "FAIL ($name): box title '$title'"; return 1; }
  import -window "$wid" "$artifacts/console-invalid-arguments$name.png" || true
  xdotool key --window "$wid" Return
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then echo "FAIL ($name): the program did not end"; return 1; fi
  rc=0
  wait "$pid" || rc=$?
  trap - EXIT
  echo "box '$title' answered, program ended with $rc ($name)"
  return "$rc"
}

one_case "" 127.0.0.1 admin - || exit 1
one_case "-qt-options" 127.0.0.1 -platform offscreen || exit 1
one_case "-qt-path" 127.0.0.1 -platformpluginpath /nonexistent || exit 1
