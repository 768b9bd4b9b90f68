#!/usr/bin/env bash
# What serve's picture checks cost: tavrinctl serve over the rig's hosts (scripts/bench starts
# it with 250 hosts sending one pre-encoded 720p loop) checking every picture once a
# --picture-interval; CPU of the exporter and its tavrin-picture children (its long-lived
# decoder and any check run again alone; reaped, so in its children's times) averaged over
# INTERVALS intervals after the first, the exporter's peak resident memory, and the largest
# sums of the exporter's and its running children's resident and proportional memory (PSS:
# shared libraries split among them) seen, with the most checks at once (the decoder's threads
# but its main one, and each other child; sampled every 0.5 s). Runs inside scripts/lanrig:
#   serve_pictures_bench.sh BUILD [INTERVAL] [INTERVALS]
set -euo pipefail
build=$1
interval=${2:-60}
intervals=${3:-2}
# Only in the rig's workstation namespace, never in the machine's own one.
machine=$(readlink "${TAVRIN_RIG_OUTER_NETNS:-/nonexistent}" 2>/dev/null || true)
if [ -z "$machine" ] || [ "$machine" = "$(readlink /proc/self/ns/net)" ]; then
  echo "serve_pictures_bench: runs inside scripts/lanrig" >&2
  exit 2
fi
work=$(mktemp -d /tmp/tavrin-serve-pictures-bench-XXXXXX)
exporter=""
trap '[ -z "$exporter" ] || kill "$exporter" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
printf '* admin 123456\n' >"$work/credentials"
chmod 600 "$work/credentials"
read -r -a addresses <<<"$TAVRIN_RIG_HOSTS"
"$build/bin/tavrinctl" serve "${addresses[@]}" --credentials "$work/credentials" \
  --listen 127.0.0.1:9720 --interval 15 --picture-interval "$interval" 2>"$work/serve.err" &
exporter=$!
decoder() {  # the exporter's long-lived tavrin-picture child, if one runs
  local child children
  read -r -a children <<<"$(cat /proc/"$exporter"/task/*/children 2>/dev/null | tr '\n' ' ')"
  for child in "${children[@]}"; do
    if tr '\0' '\n' <"/proc/$child/cmdline" 2>/dev/null | grep -qx -- --checks-from-stdin; then
      echo "$child"
      return
    fi
  done
}
ticks() {  # the exporter's, its reaped children's and its running decoder's user and system time
  local fields own child=() pid
  read -r -a fields <<<"$(sed 's/^.*) //' "/proc/$exporter/stat")"
  own=$((fields[11] + fields[12] + fields[13] + fields[14]))
  pid=$(decoder)
  if [ -n "$pid" ]; then
    read -r -a child <<<"$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null)"
  fi
  echo $((own + ${child[11]:-0} + ${child[12]:-0}))
}
memory() {  # "RSS PSS CHECKS": the exporter's and its running children's, kB
  local rss pss child children checks=0 threads
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$exporter/status")
  pss=$(awk '/^Pss:/ { print $2 }' "/proc/$exporter/smaps_rollup")
  read -r -a children <<<"$(cat /proc/"$exporter"/task/*/children 2>/dev/null | tr '\n' ' ')"
  for child in "${children[@]}"; do
    # A child just ended (a zombie has no VmRSS, a reaped one no file) counts 0.
    rss=$((rss + $(awk '/^VmRSS/ { r = $2 } END { print r + 0 }' "/proc/$child/status" 2>/dev/null || echo 0)))
    pss=$((pss + $(awk '/^Pss:/ { r = $2 } END { print r + 0 }' "/proc/$child/smaps_rollup" 2>/dev/null || echo 0)))
    if tr '\0' '\n' <"/proc/$child/cmdline" 2>/dev/null | grep -qx -- --checks-from-stdin; then
      threads=$(awk '/^Threads:/ { print $2 }' "/proc/$child/status" 2>/dev/null || echo 1)
      checks=$((checks + ${threads:-1} - 1))
    else
      checks=$((checks + 1))
    fi
  done
  echo "$rss $pss $checks"
}
sleep "$interval"  # the first round: the fleet's first pass, then every host's turn
before=$(ticks)
start=$(date +%s%N)
peak=0
peak_pss=0
most=0
for _ in $(seq $((interval * intervals * 2))); do
  read -r rss pss children <<<"$(memory)"
  [ "$rss" -le "$peak" ] || peak=$rss
  [ "$pss" -le "$peak_pss" ] || peak_pss=$pss
  [ "$children" -le "$most" ] || most=$children
  sleep 0.5
done
after=$(ticks)
seconds=$(( ($(date +%s%N) - start) / 1000000 ))
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$exporter/status")
metrics=$(curl -s --noproxy '*' http://127.0.0.1:9720/metrics)
states=$(grep -c '^tavrin_host_picture_state{.*} 1$' <<<"$metrics" || true)
ok=$(grep -c '^tavrin_host_picture_state{.*state="ok"} 1$' <<<"$metrics" || true)
awk -v n="${#addresses[@]}" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
  -v ms="$seconds" -v hwm="$hwm" -v peak="$peak" -v pss="$peak_pss" -v most="$most" \
  -v i="$interval" -v states="$states" -v ok="$ok" 'BEGIN {
    printf "serve pictures: %d hosts every %d s: CPU %.3f cores on average (exporter and " \
      "checks), exporter peak RSS %.1f MB, exporter and its decoder RSS at most %.1f MB, PSS at " \
      "most %.1f MB, %d checks at once at most; %d checked, %d ok\n", n, i,
      t / hz / (ms / 1000), hwm / 1024, peak / 1024, pss / 1024, most, states, ok }'
