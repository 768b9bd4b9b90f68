#!/usr/bin/env bash
# Soak benchmark (by hand, not in CI; root): the real TavrinPlayer previewing a simulated host
# in a LAN rig for a bounded time, with forced reconnects (the host's RTSP service stopped for
# 3 s and started again, evenly spread), printing the console's resident size after the first
# minute, after each reconnect and at the end, and the growth per reconnect. A console that ends
# during the soak ends it (status 1) with how it ended and where its output was kept.
#   bench/console_soak.sh [--minutes M] [--reconnects K] [BUILD_DIR]      (default 30 and 5)
set -euo pipefail
minutes=30
reconnects=5
if [ "${1:-}" = "--inside" ]; then
  build=$2 minutes=$3 reconnects=$4
  here=$(cd "$(dirname "$0")" && pwd)
  host=${TAVRIN_RIG_HOSTS%% *}
  exec {fd}<> <(:)
  "$here/../scripts/xvfb" -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 -u "$fd" display || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  log=$(mktemp /tmp/tavrin-soak-player.XXXXXX)
  "$build/bin/TavrinPlayer" "$host" admin 123456 0 >"$log" 2>&1 &
  player=$!
  trap 'kill "$player" "$xvfb" 2>/dev/null || true' EXIT
  # A console that ends during the soak is the finding: said with how it ended, its last
  # output kept.
  ended() {
    kill -0 "$player" 2>/dev/null && return 1
    local status=0
    wait "$player" || status=$?
    if [ "$status" -gt 128 ]; then
      echo "TavrinPlayer ended by signal $((status - 128)) after $((SECONDS - start)) s; its output: $log"
    else
      echo "TavrinPlayer ended with status $status after $((SECONDS - start)) s; its output: $log"
    fi
    tail -n 5 "$log"
    return 0
  }
  # Sleeps until $1 s after the start, watching the console.
  until_s() {
    while [ $((SECONDS - start)) -lt "$1" ]; do
      if ended; then exit 1; fi
      sleep 1
    done
  }
  rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$player/status"; }
  start=$SECONDS
  until_s 60
  first=$(rss)
  echo "after the first minute: RSS $first kB"
  total=$((minutes * 60))
  previous=$first
  for k in $(seq "$reconnects"); do
    # Evenly spread over the time after the first minute, the last one 60 s before the end.
    at=$((60 + k * (total - 120) / reconnects))
    until_s "$at"
    "$TAVRIN_RIG_CTL" rtsp 1 stop
    sleep 3
    "$TAVRIN_RIG_CTL" rtsp 1 start
    until_s $((SECONDS - start + 15))
    now=$(rss)
    echo "reconnect $k at $((SECONDS - start)) s: RSS $now kB ($((now - previous)) kB since the last mark)"
    previous=$now
  done
  until_s "$total"
  end=$(rss)
  clients=$(grep -c '"event":"rtsp-client"' "$TAVRIN_RIG_DIR/host-1.log" || true)
  echo "at the end ($minutes min): RSS $end kB; growth since the first minute $((end - first)) kB," \
       "$(((end - first) / (reconnects > 0 ? reconnects : 1))) kB per reconnect; the host saw $clients connections"
  rm -f "$log"
  exit 0
fi
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --reconnects) reconnects=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ "$minutes" -lt 3 ] || [ "$minutes" -gt 120 ]; then echo "--minutes takes 3 to 120" >&2; exit 2; fi
if [ "$reconnects" -lt 0 ] || [ "$reconnects" -gt 50 ]; then echo "--reconnects takes 0 to 50" >&2; exit 2; fi
[ "$(id -u)" -eq 0 ] || { echo "needs root (LAN rig)" >&2; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
exec "$here/../scripts/lanrig" --build "$build" --hosts 1 -- \
  "$here/console_soak.sh" --inside "$build" "$minutes" "$reconnects"
