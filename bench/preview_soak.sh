#!/usr/bin/env bash
# Reconnect soak (root): the real TavrinPlayer on host 1 and a 2x2 TavrinPatrol on hosts 1-4
# of a LAN rig, on a private Xvfb; every host's RTSP service is stopped for 3 s and started
# again, N times, each time long enough for every preview to heal. Prints, for each program,
# its resident size, open descriptors and threads after the first reconnect and after the
# last, and the growth per reconnect between them:
#   bench/preview_soak.sh [BUILD] [--reconnects N]      (default 20, or TAVRIN_SOAK_RECONNECTS)
set -euo pipefail
reconnects=${TAVRIN_SOAK_RECONNECTS:-20}
if [ "${1:-}" = "--inside" ]; then
  build=$2 reconnects=$3
  # Only in the rig's workstation namespace, never in the machine's own one.
  machine=$(readlink "${TAVRIN_RIG_OUTER_NETNS:-/nonexistent}" 2>/dev/null || true)
  if [ -z "$machine" ] || [ "$machine" = "$(readlink /proc/self/ns/net)" ]; then
    echo "$(basename "$0"): runs inside scripts/lanrig" >&2
    exit 2
  fi
  here=$(cd "$(dirname "$0")" && pwd)
  read -r -a hosts <<<"$TAVRIN_RIG_HOSTS"
  exec {fd}<> <(:)
  "$here/../scripts/xvfb" -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 -u "$fd" display || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  work=$(mktemp -d /tmp/tavrin-preview-soak.XXXXXX)
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  "$build/bin/TavrinPlayer" "${hosts[0]}" admin 123456 0 >"$work/player.log" 2>&1 &
  player=$!
  "$build/bin/TavrinPatrol" --grid 2x2 "${hosts[@]:0:4}" >"$work/patrol.log" 2>&1 &
  patrol=$!
  trap 'kill "$player" "$patrol" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  alive() {
    local pid name
    for pid in "$player" "$patrol"; do
      kill -0 "$pid" 2>/dev/null && continue
      name=TavrinPlayer
      [ "$pid" = "$patrol" ] && name=TavrinPatrol
      echo "$name ended during the soak; its last output:"
      tail -n 5 "$work/$([ "$pid" = "$patrol" ] && echo patrol || echo player).log"
      return 1
    done
  }
  # PID: "RSS-kB FDS THREADS"
  sample() {
    echo "$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status") $(find "/proc/$1/fd" -mindepth 1 | wc -l)" \
         "$(awk '/^Threads:/ {print $2}' "/proc/$1/status")"
  }
  sleep 15  # the first pictures
  alive || exit 1
  for k in $(seq "$reconnects"); do
    for i in 1 2 3 4; do "$TAVRIN_RIG_CTL" rtsp "$i" stop; done
    sleep 3
    for i in 1 2 3 4; do "$TAVRIN_RIG_CTL" rtsp "$i" start; done
    sleep 8  # back within about 2.5 s in the outage's first minute
    alive || exit 1
    if [ "$k" = 1 ]; then
      read -r player1 playerFds1 playerThreads1 <<<"$(sample "$player")"
      read -r patrol1 patrolFds1 patrolThreads1 <<<"$(sample "$patrol")"
    fi
  done
  read -r playerN playerFdsN playerThreadsN <<<"$(sample "$player")"
  read -r patrolN patrolFdsN patrolThreadsN <<<"$(sample "$patrol")"
  clients=$(grep -c '"event":"rtsp-client"' "$TAVRIN_RIG_DIR/host-1.log" || true)
  report() {  # NAME RSS1 RSSN FDS1 FDSN THREADS1 THREADSN
    local per
    per=$(awk -v a="$2" -v b="$3" -v k="$reconnects" 'BEGIN { printf "%.3f", (b - a) / 1024 / (k - 1) }')
    printf '%s: reconnects %d, RSS %.1f MB after the first, %.1f MB after the last, %s MB per reconnect; fds %d -> %d, threads %d -> %d\n' \
      "$1" "$reconnects" "$(awk -v v="$2" 'BEGIN { print v / 1024 }')" \
      "$(awk -v v="$3" 'BEGIN { print v / 1024 }')" "$per" "$4" "$5" "$6" "$7"
  }
  report "console" "$player1" "$playerN" "$playerFds1" "$playerFdsN" "$playerThreads1" "$playerThreadsN"
  report "wall of 4" "$patrol1" "$patrolN" "$patrolFds1" "$patrolFdsN" "$patrolThreads1" "$patrolThreadsN"
  echo "host 1 saw $clients RTSP connections (the console's and the wall's)"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
while [ $# -gt 0 ]; do
  case "$1" in
    --reconnects) reconnects=$2; shift 2 ;;
    *) echo "usage: bench/preview_soak.sh [BUILD] [--reconnects N]" >&2; exit 2 ;;
  esac
done
if [ "$reconnects" -lt 2 ] || [ "$reconnects" -gt 500 ]; then
  echo "--reconnects takes 2 to 500" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "preview_soak: the LAN rig needs root" >&2; exit 77; }
build=$(cd "$build" && pwd)
exec "$here/../scripts/lanrig" --build "$build" --hosts 4 -- \
  "$here/preview_soak.sh" --inside "$build" "$reconnects"
