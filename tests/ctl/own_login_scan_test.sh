#!/usr/bin/env bash
# A hosts list that was dead on deployment day: a room with a login of its own that never
# answered (no host at its address, in no inventory) is a row, down, under --scan: in status
# and in serve's page, so its alert fires. In a LAN rig (root; exit 77 without).
#   own_login_scan_test.sh BINDIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" != inner ]; then
  rig_require_root
  export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
  exec "$lanrig" --build "$(dirname "$bindir")" --hosts 2 --hostsim-args "--no-rtsp" \
    -- "$self" "$bindir" inner
fi

# Inside the rig: the broadcast scan runs only here.
rig_require_inside
d=$TAVRIN_RIG_DIR
export TAVRINCTL_INVENTORY=$d/inventory.json
printf '* admin 123456\n10.77.1.9 admin 123456\n' > "$d/creds"
chmod 600 "$d/creds"
set +e
tavrinctl status --scan --window 500 --timeout 500 --credentials "$d/creds" --json > "$d/s.json"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "status with a dead room: exit $rc"
rows=$(python3 -c 'import json,sys; print([(h["address"], h["up"]) for h in json.load(open(sys.argv[1]))])' "$d/s.json")
[ "$rows" = "[('10.77.1.1', True), ('10.77.1.2', True), ('10.77.1.9', False)]" ] || fail "rows: $rows"

tavrinctl serve --scan --window 500 --timeout 500 --credentials "$d/creds" --interval 1 \
  --listen 127.0.0.1:9720 2> "$d/serve.err" &
serve_pid=$!
rig_track "$serve_pid"
for _ in $(seq 100); do
  curl -sf http://127.0.0.1:9720/metrics 2>/dev/null | grep -q '^tavrin_polls_total [1-9]' && break
  sleep 0.1
done
curl -sf http://127.0.0.1:9720/metrics > "$d/metrics.txt" || fail "no metrics: $(cat "$d/serve.err")"
grep -q '^tavrin_host_up{address="10.77.1.9"} 0$' "$d/metrics.txt" ||
  fail "the dead room is not served down: $(grep tavrin_host_up "$d/metrics.txt")"
grep -q '^tavrin_hosts_down 1$' "$d/metrics.txt" || fail "hosts down: $(grep hosts_down "$d/metrics.txt")"
kill -TERM "$serve_pid"
wait "$serve_pid" || fail "serve ended with $?"
rig_forget "$serve_pid"
echo "own logins under --scan: ok"
