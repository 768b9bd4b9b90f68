#!/usr/bin/env bash
# The wall's cost beside one cvlc per stream, in a LAN rig of 25 simulated hosts sending
# 720p H.264 at 25 frames a second (a key frame a second), on a private Xvfb (root):
#   bench/patrol_wall_bench.sh [BUILD] [--seconds S] [--sizes 4,9,16,25]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$(cd "$1" && pwd)
  shift
fi
[ "$(id -u)" -eq 0 ] || { echo "patrol_wall_bench: the LAN rig needs root" >&2; exit 77; }
colours=(red green blue white)
hostArgs=()
for i in $(seq 0 24); do
  # Each cell of a 2x2 page changes colour from page to page (the rotation figure).
  hostArgs+=(--host-args "$((i + 1))" "--video-pattern ${colours[$(((i + i / 4) % 4))]}")
done
exec "$root/scripts/lanrig" --build "$build" --hosts 25 --hostsim-args "--video-size 1280x720" \
  "${hostArgs[@]}" -- python3 "$here/patrol_wall_bench.py" "$build" "$@"
