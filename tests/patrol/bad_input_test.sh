#!/usr/bin/env bash
# TavrinPatrol refuses bad input with one line on stderr and exit status 2, before it opens a
# window or sends anything (no display is needed):
#   bad_input_test.sh PROGRAM
set -euo pipefail
program=$1
# A case that is wrongly taken would start the program, which broadcasts its discovery probe:
# the cases run in a network namespace of their own (nothing but its loopback), never in the
# machine's.
# The script runs itself there with a second argument that only this step passes (not a
# variable, which a caller's environment could already hold).
if [ "${2:-}" != "--in-own-netns" ]; then
  if [ "$(id -u)" = 0 ]; then
    exec unshare --net -- "$0" "$program" --in-own-netns
  fi
  unshare --user --map-root-user --net -- true 2>/dev/null ||
    { echo "SKIP: no network namespace of our own"; exit 77; }
  exec unshare --user --map-root-user --net -- "$0" "$program" --in-own-netns
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '* admin secret\n' >"$work/open-logins"
chmod 644 "$work/open-logins"
failures=0
# arguments | what the one line must say
while IFS='|' read -r args expected; do
  read -ra argv <<<"$args"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    "$program" "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
  lines=$(wc -l <"$work/err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 1 ] || ! grep -q "^TavrinPatrol: .*$expected" "$work/err" \
    || [ -s "$work/out" ]; then
    echo "FAIL '$args': status $status, $lines lines: $(cat "$work/err")"
    failures=$((failures + 1))
  else
    echo "ok   '$args': $(cat "$work/err")"
  fi
done <<EOF2
10.1.2.0/33|malformed range
10.1.2|malformed address
10.1.2.3 10.1.0.0/15|larger than a /16
10.1.0.0/21|more than a wall shows
--grid 0x2 10.1.2.3|--grid takes CxR
--grid 9x9|--grid takes CxR
--grid 3|--grid takes CxR
--rotate 0|--rotate takes a number from 1 to 3600
--rotate 5s|--rotate takes a number from 1 to 3600
--rotate|--rotate needs a value
--bogus|unknown option '--bogus'
--keyframes=1|--keyframes takes no value
--credentials $work/missing 10.1.2.3|$work/missing
--credentials $work/open-logins 10.1.2.3|others
EOF2
[ "$failures" -eq 0 ]
