#!/usr/bin/env bash
# --help and --version of the desktop programs: the text on standard output and exit 0, with
# no display to connect to, nothing on standard error and nothing made in the working or home
# directory (no store, no settings).
#   info_options_test.sh BIN_DIR VERSION
set -euo pipefail
bin=$1 version=$2
scratch=$(mktemp -d /tmp/tavrin-info-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The programs run in a network namespace of their own: should --help ever start one, it could
# broadcast only there.
if [ "$(id -u)" = 0 ]; then
  alone=(unshare --net --)
elif unshare -rn true 2>/dev/null; then
  alone=(unshare -rn --)
else
  echo "skipped: no network namespace of its own to run in"
  exit 77
fi
status=0
for program in TavrinSearcher TavrinPlayer TavrinPatrol; do
  for option in --help --version; do
    case_dir=$scratch/$program$option
    mkdir -p "$case_dir/home"
    rc=0
    (cd "$case_dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
       HOME="$case_dir/home" XDG_CONFIG_HOME="$case_dir/home/config" \
       XDG_DATA_HOME="$case_dir/home/data" XDG_RUNTIME_DIR="$case_dir/home" \
       timeout 20 "${alone[@]}" "$bin/$program" "$option" >"$scratch/out" 2>"$scratch/err" </dev/null) || rc=$?
    made=$(find "$case_dir" -mindepth 1 -not -path "$case_dir/home" | head -n3)
    if [ "$option" = --help ]; then expected=Usage:; else expected="$program $version"; fi
    if [ "$rc" != 0 ] || ! grep -q "^$expected" "$scratch/out" || [ -s "$scratch/err" ] ||
       [ -n "$made" ]; then
      echo "FAIL: $program $option: exit $rc, out '$(head -c 200 "$scratch/out")'," \
           "err '$(head -c 200 "$scratch/err")', made '$made'"
      status=1
    else
      echo "ok   $program $option: $(head -n1 "$scratch/out")"
    fi
  done
done
exit "$status"
