#!/usr/bin/env bash
# A discovery flood against `serve --scan`: a machine on the LAN answers each of four probes
# with 10,000 replies from made-up addresses (bench/udp_reply_flood; every other round the
# replies also name their made-up sender, so the cap and the cheap check are what stops
# them). Scraped throughout: the two real hosts are on every page, a pass takes at most twice
# its quiet time and the page at most twice its quiet size, and the answers are counted as
# dropped. In a LAN rig (root; exit 77 without).
#   flood_test.sh BINDIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" != inner ]; then
  rig_require_root
  [ -x "$bindir/udp_reply_flood" ] || skip "built without bench/udp_reply_flood"
  export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
  exec "$lanrig" --build "$(dirname "$bindir")" --hosts 3 --hostsim-args "--no-rtsp" \
    -- "$self" "$bindir" inner
fi

rig_require_inside
d=$TAVRIN_RIG_DIR
ctl=$TAVRIN_RIG_CTL
"$ctl" stop 3  # its namespace is the flooder's
printf '* admin 123456\n' > "$d/creds"
chmod 600 "$d/creds"
tavrinctl serve --scan --window 1000 --timeout 500 --interval 1 --credentials "$d/creds" \
  --inventory "$d/inventory.json" --listen 127.0.0.1:9720 2> "$d/serve.err" &
serve_pid=$!
rig_track "$serve_pid"

# One scrape into $d/page: fails unless both real hosts are on it, up.
scrape() {
  curl -sf --max-time 5 http://127.0.0.1:9720/metrics > "$d/page" || fail "no page: $(cat "$d/serve.err")"
  local h
  for h in 10.77.1.1 10.77.1.2; do
    grep -q "^tavrin_host_up{address=\"$h\"} 1$" "$d/page" ||
      fail "host $h missing from a scrape: $(grep -c '^tavrin_host_up' "$d/page") hosts on it"
  done
}
value() { awk -v n="$1" '$1 == n { print $2 }' "$d/page"; }

for _ in $(seq 100); do
  curl -sf http://127.0.0.1:9720/metrics 2>/dev/null | grep -q '^tavrin_polls_total [3-9]' && break
  sleep 0.1
done
# Quiet: the longest pass and the largest page of a few scrapes.
quiet_pass=0 quiet_page=0
for _ in $(seq 12); do
  scrape
  quiet_pass=$(python3 -c 'import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))' "$quiet_pass" "$(value tavrin_poll_duration_seconds)")
  size=$(stat -c %s "$d/page")
  [ "$size" -gt "$quiet_page" ] && quiet_page=$size
  sleep 0.25
done
[ "$(value tavrin_discovery_dropped_total)" = 0 ] || fail "dropped while quiet: $(value tavrin_discovery_dropped_total)"

# The flood: four rounds, each answering the next probe it sees from addresses of its own (two
# rounds may meet one pass's three broadcasts).
(
  for round in 1 2 3 4; do
    named=""
    [ $((round % 2)) -eq 0 ] && named=named
    "$ctl" exec 3 "$bindir/udp_reply_flood" 10000 0.3 "10.77.$((round * 40 - 20)).1" $named || exit 1
  done
) > "$d/flood.out" 2>&1 &
flood_pid=$!
rig_track "$flood_pid"
flood_pass=0 flood_page=0 scrapes=0 polls_at_end=""
for _ in $(seq 400); do  # 100 s at most
  scrape
  scrapes=$((scrapes + 1))
  flood_pass=$(python3 -c 'import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))' "$flood_pass" "$(value tavrin_poll_duration_seconds)")
  size=$(stat -c %s "$d/page")
  [ "$size" -gt "$flood_page" ] && flood_page=$size
  polls=$(value tavrin_polls_total)
  if [ -z "$polls_at_end" ] && ! kill -0 "$flood_pid" 2>/dev/null; then polls_at_end=$polls; fi
  # Two whole passes after the last round.
  [ -n "$polls_at_end" ] && [ "$polls" -ge $((polls_at_end + 2)) ] && break
  sleep 0.25
done
[ -n "$polls_at_end" ] || fail "the flood did not end: $(cat "$d/flood.out")"
wait "$flood_pid" || fail "the flooder failed: $(cat "$d/flood.out")"
rig_forget "$flood_pid"
sent=$(awk '/^udp_reply_flood:/ { s += $2 } END { print s + 0 }' "$d/flood.out")
dropped=$(value tavrin_discovery_dropped_total)
echo "quiet: pass ${quiet_pass} s, page ${quiet_page} B; flood: pass ${flood_pass} s, page ${flood_page} B; ${scrapes} scrapes; ${sent} replies sent, ${dropped} dropped"
[ "$sent" -eq 40000 ] || fail "the flooder sent $sent of 40000: $(cat "$d/flood.out")"
# Most of them reached a scan's window and were counted (a round set off by the last of
# a pass's broadcasts runs past its window: those answers are never read).
[ "$dropped" -ge 30000 ] || fail "only $dropped of $sent answers counted as dropped"
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= 2 * float(sys.argv[2]) else 1)' \
  "$flood_pass" "$quiet_pass" || fail "a pass took ${flood_pass} s under the flood, ${quiet_pass} s quiet"
[ "$flood_page" -le $((2 * quiet_page)) ] || fail "the page grew to $flood_page B from $quiet_page B"
[ "$(grep -c '^tavrin_host_info' "$d/page")" -eq 2 ] || fail "info series: $(grep -c '^tavrin_host_info' "$d/page")"
hosts=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["hosts"]))' "$d/inventory.json" 2>/dev/null || echo "?")
[ "$hosts" = 2 ] || fail "the inventory holds $hosts hosts"
kill -TERM "$serve_pid"
wait "$serve_pid" || fail "serve ended with $?"
rig_forget "$serve_pid"
echo "discovery flood: ok"
