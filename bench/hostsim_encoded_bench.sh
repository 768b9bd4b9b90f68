#!/usr/bin/env bash
# What the simulated hosts of a rig cost the machine: N hosts each encoding its picture
# beside N hosts sending one pre-encoded 720p loop (scripts/lanrig --encoded), each host
# with one viewer (ffmpeg over TCP, copying, not decoding). Prints one line per kind: the
# hosts' CPU (cores, summed over the measured seconds), resident memory (total and per host)
# and proportional memory (PSS: the shared libraries' pages split among the hosts, what N more
# hosts cost). Root (the rigs). --encoded-only: the pre-encoded rig alone (for many hosts).
#   bench/hostsim_encoded_bench.sh BUILD [--hosts N] [--seconds S] [--encoded-only]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inner ]; then  # in the rig: --inner LABEL SECONDS
  # Only in the rig's workstation namespace, never in the machine's own one.
  machine=$(readlink "${TAVRIN_RIG_OUTER_NETNS:-/nonexistent}" 2>/dev/null || true)
  if [ -z "$machine" ] || [ "$machine" = "$(readlink /proc/self/ns/net)" ]; then
    echo "$(basename "$0"): runs inside scripts/lanrig" >&2
    exit 2
  fi
  label=$2
  seconds=$3
  work=$(mktemp -d /tmp/tavrin-hostsim-bench-XXXXXX)
  viewers=()
  trap 'for p in "${viewers[@]}"; do kill "$p" 2>/dev/null || true; done; wait; rm -rf "$work"' EXIT
  read -r -a addresses <<<"$TAVRIN_RIG_HOSTS"
  for a in "${addresses[@]}"; do
    ffmpeg -nostdin -v error -rtsp_transport tcp \
      -i "rtsp://$a:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" -c copy -f null - \
      -progress "$work/$a.progress" >/dev/null 2>&1 &
    viewers+=($!)
  done
  pids=()
  for i in $(seq "${#addresses[@]}"); do pids+=("$(cat "$TAVRIN_RIG_DIR/host-$i.pid")"); done
  ticks() {  # user and system time of every host, in clock ticks
    local total=0 p fields
    for p in "${pids[@]}"; do
      read -r -a fields <<<"$(sed 's/^.*) //' "/proc/$p/stat")"
      total=$((total + fields[11] + fields[12]))
    done
    echo "$total"
  }
  frames() {  # the fewest frames any viewer has had
    local f min=""
    for a in "${addresses[@]}"; do
      f=$(awk -F= '$1 == "frame" { n = $2 } END { print n + 0 }' "$work/$a.progress" 2>/dev/null || echo 0)
      [ -n "$min" ] && [ "$min" -le "$f" ] || min=$f
    done
    echo "${min:-0}"
  }
  sleep 5  # every viewer connected, the encoders past their start
  before=$(ticks)
  frames_before=$(frames)
  sleep "$seconds"
  after=$(ticks)
  frames_after=$(frames)
  rss=0
  pss=0
  for p in "${pids[@]}"; do
    rss=$((rss + $(awk '/^VmRSS/ { print $2 }' "/proc/$p/status")))
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup")))
  done
  awk -v l="$label" -v n="${#pids[@]}" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    -v s="$seconds" -v rss="$rss" -v pss="$pss" -v f=$((frames_after - frames_before)) 'BEGIN {
      printf "%s: %d hosts, CPU %.2f cores (%.3f a host), RSS %.0f MB (%.1f MB a host), " \
        "PSS %.0f MB (%.1f MB a host), slowest viewer %.1f fps\n", l, n, t / hz / s,
        t / hz / s / n, rss / 1024, rss / 1024 / n, pss / 1024, pss / 1024 / n, f / s }'
  exit 0
fi

build=$(cd "$1" && pwd)
shift
hosts=20
seconds=20
encoding=1
while [ $# -gt 0 ]; do
  case $1 in
    --hosts) hosts=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --encoded-only) encoding=0; shift ;;
    *) echo "usage: bench/hostsim_encoded_bench.sh BUILD [--hosts N] [--seconds S] [--encoded-only]" >&2
       exit 2 ;;
  esac
done
rig=$root/scripts/lanrig
if [ "$encoding" -eq 1 ]; then
  "$rig" --build "$build" --hosts "$hosts" --hostsim-args "--video-size 1280x720" -- \
    "$0" --inner "Encoding 720p" "$seconds"
fi
"$rig" --build "$build" --hosts "$hosts" --encoded -- "$0" --inner "Pre-encoded 720p" "$seconds"
