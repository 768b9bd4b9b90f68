#!/usr/bin/env bash
# tavrinctl against simulated hosts in LAN rigs (needs root: network namespaces; exit 77 without).
#   rig_test.sh CASE BINDIR ALERT_RULES
#   CASE: scan | status | run | serve | badinput | sweep | interrupt | terminal
# Each case builds its rig and runs itself inside it as "inner-CASE".
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
case_name=$1
bindir=$2
rules=$3
here=$(cd "$(dirname "$0")" && pwd)
rig=$lanrig
self=$here/$(basename "$0")

fail() { echo "FAIL: $*" >&2; exit 1; }
# The logins every case uses; a credentials file must be the owner's alone.
make_credentials() {
  printf '# the rig hosts\n* admin 123456\n' > "$TAVRIN_RIG_DIR/creds"
  chmod 600 "$TAVRIN_RIG_DIR/creds"
  echo "$TAVRIN_RIG_DIR/creds"
}
log_count() {  # host number, fixed text: how many log lines of that host hold it
  grep -cF -- "$2" "$TAVRIN_RIG_DIR/host-$1.log" || true
}
json() {  # python expression over the JSON document on stdin, bound to d
  python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"
}

# Inside a rig: first sightings go to the rig's directory, never to the home directory.
[ -z "${TAVRIN_RIG_DIR:-}" ] || export TAVRINCTL_INVENTORY=$TAVRIN_RIG_DIR/inventory.json

# The inner cases broadcast and sweep: only inside the rig their outer case made.
case "$case_name" in inner-*) rig_require_inside ;; esac

case "$case_name" in
  scan|status|run|serve|badinput|sweep|interrupt|terminal)
    rig_require_root
    export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim TAVRIN_TEST_RULES=$rules
    common=(--hostsim-args "--no-rtsp")
    case "$case_name" in
      scan) exec "$rig" --hosts 2 --routed 3 "${common[@]}" -- "$self" inner-scan "$bindir" "$rules" ;;
      status) exec "$rig" --hosts 5 "${common[@]}" --host-args 1 "--code-page GBK --title 教室一" \
        --host-args 2 "--refuse-login" \
        --host-args 3 "--alarmstatus 16 --usbinsert 0" --host-args 4 "--http-silent --udp-silent" \
        --host-args 5 "--html-reply" -- "$self" inner-status "$bindir" "$rules" ;;
      run) exec "$rig" --hosts 5 "${common[@]}" --host-args 2 "--refuse-login" \
        --host-args 3 "--alarmstatus 16" --host-args 4 "--http-silent --udp-silent" \
        -- "$self" inner-run "$bindir" "$rules" ;;
      serve) exec "$rig" --hosts 3 "${common[@]}" -- "$self" inner-serve "$bindir" "$rules" ;;
      badinput) exec "$rig" --hosts 1 "${common[@]}" -- "$self" inner-badinput "$bindir" "$rules" ;;
      sweep) exec "$rig" --hosts 6 --routed 2 "${common[@]}" --host-args 6 "--http-silent --udp-silent" \
        -- "$self" inner-sweep "$bindir" "$rules" ;;
      interrupt) exec "$rig" --hosts 6 --hostsim-args "--no-rtsp --http-delay-ms 250" \
        -- "$self" inner-interrupt "$bindir" "$rules" ;;
      terminal) exec "$rig" --hosts 3 "${common[@]}" --host-args 3 "--http-silent --udp-silent" \
        -- "$self" inner-terminal "$bindir" "$rules" ;;
    esac ;;

  inner-scan)
    # Broadcast: the local subnet only; the routed hosts answer only the range probes.
    got=$(tavrinctl scan --csv | tail -n +2 | cut -d, -f1 | tr -d '\r' | tr '\n' ' ')
    [ "$got" = "10.77.1.1 10.77.1.2 " ] || fail "broadcast scan found '$got'"
    out=$(tavrinctl scan --range 10.90.1.0/24 --json)
    got=$(echo "$out" | json '" ".join(h["address"] for h in d)')
    [ "$got" = "10.77.1.1 10.77.1.2 10.90.1.1 10.90.1.2 10.90.1.3" ] || fail "with --range: '$got'"
    [ "$(echo "$out" | json '[h for h in d if h["address"]=="10.90.1.2"][0]["identifier"]')" = "00:1c:27:5a:01:02" ]
    [ "$(echo "$out" | json '[h for h in d if h["address"]=="10.90.1.2"][0]["gateway"]')" = "10.90.0.1" ]
    got=$(tavrinctl scan --no-broadcast --range 10.90.1.0/30 --json | json '" ".join(h["address"] for h in d)')
    [ "$got" = "10.90.1.1 10.90.1.2" ] || fail "range only: '$got'"
    for i in 3 4 5; do
      [ "$(log_count "$i" '"to":"255.255.255.255"')" -eq 0 ] || fail "host $i saw a broadcast"
    done
    # An address is probed again only while it has not answered: host 3 (10.90.1.1) was in two
    # scans, host 5 (10.90.1.3) in one, each answering the first probe.
    [ "$(log_count 3 'vostrami:get network info')" -eq 2 ] || fail "host 3 probes: $(log_count 3 'vostrami:get network info')"
    [ "$(log_count 5 'vostrami:get network info')" -eq 1 ] || fail "host 5 probes"
    echo "scan: ok" ;;

  inner-status)
    creds=$(make_credentials)
    # Host 1 keeps its title in GBK, as a Chinese host does.
    export TAVRIN_HOST_CODE_PAGE=936
    # Host 1 was first seen in an earlier run (2020-09-13T12:26:40Z); that is kept.
    printf '{"kind":"tavrinctl-inventory","version":1,"hosts":{"10.77.1.1":{"first_seen":1600000000}}}\n' \
      > "$TAVRINCTL_INVENTORY"
    start=$(date +%s%N)
    set +e
    read -ra hosts <<< "$TAVRIN_RIG_HOSTS"
    tavrinctl status "${hosts[@]}" --credentials "$creds" --json > "$TAVRIN_RIG_DIR/s.json" \
      2> "$TAVRIN_RIG_DIR/s.err"
    rc=$?
    set -e
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$rc" -eq 1 ] || fail "status with a host down: exit $rc"
    # A hung host costs its time-outs, not more; the others are not held up.
    [ "$elapsed_ms" -lt 4000 ] || fail "status took $elapsed_ms ms"
    # No progress bar when standard error is no terminal; on a terminal, one for work over 1 s.
    [ ! -s "$TAVRIN_RIG_DIR/s.err" ] || fail "stderr without a terminal: $(cat "$TAVRIN_RIG_DIR/s.err")"
    script -qec "tavrinctl status 10.77.1.1 10.77.1.4 --credentials $creds" /dev/null \
      > "$TAVRIN_RIG_DIR/tty.out" || true
    grep -q 'status \[#* *\] [0-9]/2' "$TAVRIN_RIG_DIR/tty.out" || fail "no progress on a terminal"
    python3 - "$TAVRIN_RIG_DIR/s.json" <<'PY'
import json, sys
hosts = {h["address"]: h for h in json.load(open(sys.argv[1]))}
def check(address, **want):
    for key, value in want.items():
        got = hosts[address][key]
        ok = value(got) if callable(value) else got == value
        assert ok, f"{address} {key}: {got!r}"
check("10.77.1.1", up=True, alive=True, login="accepted", recording=False, usb_ready=True,
      first_seen="2020-09-13T12:26:40Z",
      hdd_ready=True, title="教室一", identifier="00:1c:27:4d:01:01", model="教室一",
      rtt_ms=lambda v: isinstance(v, float) and 0 <= v < 1000, last_seen=lambda v: v.endswith("Z"))
check("10.77.1.2", up=True, login="refused", recording=None, usb=None)
check("10.77.1.3", up=True, recording=True, alarm_status=16, usb=0, usb_ready=False)
check("10.77.1.4", up=False, alive=False, last_seen=None,
      error=lambda v: "no answer within 1000 ms" in v)
check("10.77.1.5", up=True, alive=True, login="unknown", error=lambda v: "web page" in v)
print("status fields: ok")
PY
    # export: the same fields as status --json (first seen included), as CSV and JSON.
    tavrinctl export --csv 10.77.1.1 10.77.1.3 --credentials "$creds" > "$TAVRIN_RIG_DIR/e.csv"
    tavrinctl export --json 10.77.1.1 10.77.1.3 --credentials "$creds" > "$TAVRIN_RIG_DIR/e.json"
    python3 - "$TAVRIN_RIG_DIR" <<'PY'
import csv, json, sys
d = sys.argv[1]
status = json.load(open(f"{d}/s.json"))
rows = list(csv.DictReader(open(f"{d}/e.csv", newline="")))
exported = json.load(open(f"{d}/e.json"))
assert list(rows[0].keys()) == list(status[0].keys()), rows[0].keys()
assert [list(h.keys()) for h in exported] == [list(status[0].keys())] * 2
assert [r["address"] for r in rows] == ["10.77.1.1", "10.77.1.3"]
assert rows[1]["recording"] == "true" and rows[0]["recording"] == "false"
assert rows[0]["first_seen"] == "2020-09-13T12:26:40Z", rows[0]
assert "2020-09-14" < rows[1]["first_seen"] <= rows[1]["last_seen"], rows[1]
inventory = json.load(open(f"{d}/inventory.json"))["hosts"]
assert inventory["10.77.1.1"]["first_seen"] == 1600000000, inventory
assert "10.77.1.3" in inventory and "10.77.1.4" not in inventory, inventory
print("export: ok")
PY
    # --watch marks what changed between passes.
    tavrinctl status 10.77.1.1 --credentials "$creds" --watch --every 1 --count 2 --json \
      > "$TAVRIN_RIG_DIR/w.json" &
    watch_pid=$!
    sleep 0.5
    tavrinctl run record-start 10.77.1.1 --credentials "$creds" > /dev/null
    wait "$watch_pid"
    [ "$(sed -n 2p "$TAVRIN_RIG_DIR/w.json" | json 'd["changes"]')" = "['10.77.1.1 started recording']" ] ||
      fail "watch: $(cat "$TAVRIN_RIG_DIR/w.json")"
    echo "status: ok" ;;

  inner-run)
    creds=$(make_credentials)
    d=$TAVRIN_RIG_DIR
    # A dry run shows who would get what and sends nothing.
    out=$(tavrinctl run record-start 10.77.1.1 10.77.1.2 --credentials "$creds" --dry-run)
    echo "$out" | grep -q '^10.77.1.2  admin  GET /vb.htm?start_rc=1$' || fail "dry run: $out"
    [ "$(log_count 1 start_rc)$(log_count 2 start_rc)" = "00" ] || fail "dry run sent"
    # One failure (login refused), one success; exit 1 because one failed.
    set +e
    tavrinctl run record-start 10.77.1.1 10.77.1.2 --credentials "$creds" --json > "$d/r1.json"
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "run with a failure: exit $rc"
    [ "$(json '[(r["address"], r["result"], r["reason"]) for r in d["results"]]' < "$d/r1.json")" = \
      "[('10.77.1.1', 'ok', ''), ('10.77.1.2', 'failed', 'login refused')]" ] || fail "$(cat "$d/r1.json")"
    # The host is fixed; --retry-failed repeats only the failed one.
    "$TAVRIN_RIG_CTL" start 2 --no-rtsp
    tavrinctl run --retry-failed "$d/r1.json" --credentials "$creds" --json > "$d/r2.json"
    [ "$(json '[(r["address"], r["result"]) for r in d["results"]]' < "$d/r2.json")" = \
      "[('10.77.1.2', 'ok')]" ] || fail "retry: $(cat "$d/r2.json")"
    [ "$(log_count 1 'start_rc=1 HTTP')" -eq 1 ] || fail "host 1 asked again"
    [ "$(log_count 2 'start_rc=1 HTTP')" -ge 1 ] || fail "host 2 not asked again: $(cat "$d/host-2.log")"
    # Destructive without --yes: the hosts are listed, nothing is sent, exit 3.
    set +e
    err=$(tavrinctl run reboot 10.77.1.3 10.77.1.5 --credentials "$creds" 2>&1 >/dev/null)
    rc=$?
    set -e
    if [ "$rc" -ne 3 ] || ! echo "$err" | grep -q '10.77.1.3 10.77.1.5'; then
      fail "reboot without --yes: $rc $err"
    fi
    [ "$(log_count 3 "?ipcamrestartcmd HTTP")$(log_count 5 "?ipcamrestartcmd HTTP")" = "00" ] || fail "sent without --yes"
    # With --yes: the recording host and the silent one are skipped, the other reboots.
    tavrinctl run reboot 10.77.1.3 10.77.1.4 10.77.1.5 --credentials "$creds" --yes --json > "$d/r3.json"
    [ "$(json '[(r["address"], r["result"], r["reason"].split(" ")[0]) for r in d["results"]]' < "$d/r3.json")" = \
      "[('10.77.1.3', 'skipped', 'recording'), ('10.77.1.4', 'skipped', 'offline:'), ('10.77.1.5', 'ok', '')]" ] ||
      fail "reboot: $(cat "$d/r3.json")"
    [ "$(log_count 3 "?ipcamrestartcmd HTTP")$(log_count 5 "?ipcamrestartcmd HTTP")" = "01" ] || fail "reboot requests: $(grep ipcam "$d"/host-[35].log)"
    tavrinctl run reboot 10.77.1.3 --credentials "$creds" --yes --while-recording > /dev/null
    [ "$(log_count 3 "?ipcamrestartcmd HTTP")" -eq 1 ] || fail "--while-recording"
    # A UDP command goes to the host's own address and is confirmed by it.
    out=$(tavrinctl run reset-web-config 10.77.1.5 --credentials "$creds" --yes --json)
    [ "$(echo "$out" | json 'd["results"][0]["result"]')" = ok ] || fail "UDP command: $out"
    [ "$(log_count 5 '10.77.1.5,reset web config')" -ge 1 ] || fail "UDP command not seen"
    echo "run: ok" ;;

  inner-serve)
    creds=$(make_credentials)
    d=$TAVRIN_RIG_DIR
    # The hosts are those a broadcast finds; one that vanishes later stays listed, as down.
    tavrinctl serve --scan --window 500 --credentials "$creds" --interval 1 2> "$d/serve.err" &
    serve_pid=$!
    rig_track "$serve_pid"
    for _ in $(seq 100); do
      curl -sf http://127.0.0.1:9720/metrics 2>/dev/null | grep -q '^tavrin_polls_total [1-9]' && break
      sleep 0.1
    done
    curl -sf http://127.0.0.1:9720/metrics > "$d/metrics.txt" || fail "no metrics: $(cat "$d/serve.err")"
    promtool check metrics < "$d/metrics.txt" || fail "promtool check metrics"
    grep -q '^tavrin_host_up{address="10.77.1.2"} 1$' "$d/metrics.txt" ||
      fail "host line: $(grep tavrin_host_up "$d/metrics.txt")"
    grep -q '^tavrin_host_info{address="10.77.1.2",identifier="00:1c:27:4d:01:02",title="TVR-1000",model="[^"]*"} 1$' \
      "$d/metrics.txt" || fail "info line: $(grep tavrin_host_info "$d/metrics.txt")"
    grep -q '^tavrinctl_build_info{version="[0-9.]*"} 1$' "$d/metrics.txt" || fail "no build info"
    grep -q '^process_resident_memory_bytes [0-9]' "$d/metrics.txt" || fail "no process metrics"
    # One host blackbox-style; HEAD answered like GET, without the body.
    curl -sf 'http://127.0.0.1:9720/probe?target=10.77.1.3' > "$d/probe.txt" || fail "no /probe"
    grep -q '^tavrin_host_up{address="10.77.1.3"} 1$' "$d/probe.txt" || fail "probe: $(cat "$d/probe.txt")"
    ! grep -q '10.77.1.2' "$d/probe.txt" || fail "probe page has other hosts"
    [ "$(curl -s -o /dev/null -w '%{http_code}' 'http://127.0.0.1:9720/probe?target=10.77.1.9')" = 404 ] ||
      fail "probe of an unknown host"
    [ "$(curl -sI -o /dev/null -w '%{http_code}' http://127.0.0.1:9720/metrics)" = 200 ] || fail "HEAD"
    # A real Prometheus scrapes the exporter, with the shipped alert rules loaded.
    cat > "$d/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ["$TAVRIN_TEST_RULES"]
scrape_configs:
  - job_name: tavrinctl
    static_configs: [{targets: ["127.0.0.1:9720"]}]
YML
    prometheus --config.file="$d/prometheus.yml" --storage.tsdb.path="$d/tsdb" \
      --web.listen-address=127.0.0.1:9090 > "$d/prometheus.log" 2>&1 &
    rig_track $!
    query() {
      curl -sf --get http://127.0.0.1:9090/api/v1/query --data-urlencode "query=$1" |
        json 'd["data"]["result"][0]["value"][1] if d["data"]["result"] else "none"'
    }
    tavrinctl run record-start 10.77.1.1 10.77.1.2 --credentials "$creds" > /dev/null
    got=none
    for _ in $(seq 120); do
      got=$(query 'sum(tavrin_host_recording)' 2>/dev/null || echo none)
      [ "$got" = 2 ] && break
      sleep 0.25
    done
    [ "$got" = 2 ] || fail "recording hosts by Prometheus: $got; $(tail -n 5 "$d/prometheus.log")"
    [ "$(query 'tavrin_hosts')" = 3 ] || fail "tavrin_hosts"
    [ "$(query 'count(tavrin_host_up == 1)')" = 3 ] || fail "hosts up"
    # The rules loaded and evaluate (none fires here).
    rules_now=$(curl -sf http://127.0.0.1:9090/api/v1/rules) || fail "no rules API"
    for rule in TavrinHostDown TavrinPollStalled TavrinNoLogin; do
      grep -q "$rule" <<< "$rules_now" || fail "rule $rule not loaded: $(grep -i rule "$d/prometheus.log" | tail -n 3)"
    done
    "$TAVRIN_RIG_CTL" stop 3
    for _ in $(seq 120); do
      got=$(query 'tavrin_host_up{address="10.77.1.3"}' 2>/dev/null || echo none)
      [ "$got" = 0 ] && break
      sleep 0.25
    done
    [ "$got" = 0 ] || fail "a vanished host is not down: $got"
    [ "$(query 'tavrin_hosts')" = 3 ] || fail "tavrin_hosts after one vanished"
    kill -TERM "$serve_pid"
    wait "$serve_pid" || fail "serve ended with $?"

    # Restarted while host 3 is still down: it is known (the inventory), so it stays listed as
    # down, with when it was last seen, instead of vanishing and resolving its alert. Its UDP
    # questions now wait 5 s, so every pass is under way for seconds.
    tavrinctl serve --scan --window 500 --credentials "$creds" --interval 1 --timeout 5000 \
      2> "$d/serve2.err" &
    serve_pid=$!
    rig_track "$serve_pid"
    page() { curl -sf http://127.0.0.1:9720/metrics 2>/dev/null || true; }
    for _ in $(seq 150); do
      grep -q '^tavrin_polls_total [1-9]' <<< "$(page)" && break
      sleep 0.1
    done
    page > "$d/metrics2.txt"
    grep -q '^tavrin_host_up{address="10.77.1.3"} 0$' "$d/metrics2.txt" ||
      fail "a known host is gone after a restart: $(grep tavrin_host_up "$d/metrics2.txt")"
    grep -q '^tavrin_host_last_seen_timestamp_seconds{address="10.77.1.3"} [1-9]' "$d/metrics2.txt" ||
      fail "no last seen for the known host"
    grep -q '^tavrin_host_info{address="10.77.1.3",identifier="00:1c:27:4d:01:03",title="TVR-1000"' \
      "$d/metrics2.txt" || fail "the known host's names: $(grep 'info{address="10.77.1.3"' "$d/metrics2.txt")"
    # Until an operator forgets it; the running exporter drops it at its next pass.
    [ "$(tavrinctl forget 10.77.1.3)" = "forgot 10.77.1.3" ] || fail "forget"
    set +e
    tavrinctl forget 10.77.1.3 2> "$d/forget.err"
    rc=$?
    set -e
    if [ "$rc" -ne 1 ] || ! grep -q 'none of the hosts was known' "$d/forget.err"; then
      fail "forget twice: $rc"
    fi
    for _ in $(seq 150); do
      ! grep -q 'address="10.77.1.3"' <<< "$(page)" && break
      sleep 0.1
    done
    ! grep -q 'address="10.77.1.3"' <<< "$(page)" || fail "a forgotten host is still served"
    grep -q '^tavrin_hosts 2$' <<< "$(page)" || fail "tavrin_hosts after forget"
    # SIGTERM while a pass waits on a host that takes requests and never answers (its
    # time-out 5 s): the exporter ends within 2 s.
    before=$(log_count 3 getalarmstatus)
    "$TAVRIN_RIG_CTL" start 3 --no-rtsp --http-silent
    for _ in $(seq 150); do
      [ "$(log_count 3 getalarmstatus)" -gt "$before" ] && break
      sleep 0.1
    done
    [ "$(log_count 3 getalarmstatus)" -gt "$before" ] || fail "the hanging host was not asked"
    start=$(date +%s%N)
    kill -TERM "$serve_pid"
    wait "$serve_pid" || fail "serve ended with $?"
    stop_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$stop_ms" -lt 2000 ] || fail "serve took $stop_ms ms to stop"
    echo "serve: ok (stopped in $stop_ms ms)" ;;

  inner-badinput)
    d=$TAVRIN_RIG_DIR
    printf '* admin 123456\n' > "$d/open"; chmod 644 "$d/open"
    printf 'not-an-address admin s3cr3t-pw\n' > "$d/badline"; chmod 600 "$d/badline"
    printf '{"kind":"something-else","version":1,"results":[]}\n' > "$d/other.json"
    printf 'garbage\n' > "$d/garbage.txt"
    # args | what the one line of standard error says
    while IFS='|' read -r args expected; do
      [ -n "$args" ] || continue
      read -ra argv <<< "$args"
      set +e
      TAVRINCTL_STORE=$d/none.db tavrinctl "${argv[@]}" > "$d/out" 2> "$d/err"
      rc=$?
      set -e
      [ "$rc" -eq 2 ] || fail "'$args': exit $rc"
      [ "$(wc -l < "$d/err")" -eq 1 ] || fail "'$args': stderr $(cat "$d/err")"
      [ ! -s "$d/out" ] || fail "'$args': wrote $(cat "$d/out")"
      grep -qF -- "${expected# }" "$d/err" || fail "'$args': $(cat "$d/err")"
      ! grep -q 's3cr3t' "$d/err" || fail "'$args' showed a secret"
    done <<TABLE
frobnicate 10.77.1.1 | unknown command 'frobnicate'
status 10.77.1.300 | malformed address or range '10.77.1.300'
status 10.077.1.1 | malformed address
status 10.77.1.0/x | malformed range '10.77.1.0/x'
status 10.77.0.0/15 | larger than a /16
scan --range 10.0.0.0/8 | larger than a /16
status | no hosts
status 10.77.1.1 --credentials $d/missing | cannot be read
status 10.77.1.1 --credentials $d/open | is open to others (mode 0644)
status 10.77.1.1 --credentials $d/badline | line 1: want ADDRESS USER PASSWORD
status 10.77.1.1 --password=s3cr3t | unknown option '--password'
status 10.77.1.1 --timeout 0 | --timeout takes a number
run frobnicate 10.77.1.1 | unknown host command 'frobnicate'
run record-start | no hosts
run --retry-failed $d/other.json | is not one of tavrinctl's run results
run --retry-failed $d/garbage.txt | is not one of tavrinctl's run results
export 10.77.1.1 | export needs --csv or --json
serve 10.77.1.1 --listen 10.77.1 | malformed listen address
TABLE
    set +e
    TAVRINCTL_TIMEOUT_MS=soon tavrinctl status 10.77.1.1 2> "$d/err"
    rc=$?
    set -e
    if [ "$rc" -ne 2 ] || ! grep -q TAVRINCTL_TIMEOUT_MS "$d/err"; then fail "bad environment: $rc"; fi
    # Nothing reached the host.
    [ "$(log_count 1 '"proto"')" -eq 0 ] || fail "a bad command line sent: $(grep proto "$d/host-1.log")"
    echo "badinput: ok" ;;

  inner-sweep)
    creds=$(make_credentials)
    d=$TAVRIN_RIG_DIR
    # Host 6 (silent) was seen in an earlier run: it is a row, as down; nobody else is.
    printf '{"kind":"tavrinctl-inventory","version":1,"hosts":{"10.77.1.6":{"first_seen":1600000000}}}\n' \
      > "$TAVRINCTL_INVENTORY"
    set +e
    tavrinctl status 10.77.1.0/24 --credentials "$creds" --json > "$d/s.json"
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "status of a range with a known host down: exit $rc"
    [ "$(json '[(h["address"], h["up"]) for h in d]' < "$d/s.json")" = \
      "[('10.77.1.1', True), ('10.77.1.2', True), ('10.77.1.3', True), ('10.77.1.4', True), ('10.77.1.5', True), ('10.77.1.6', False)]" ] ||
      fail "rows: $(json '[h["address"] for h in d]' < "$d/s.json")"
    # A directly attached range is swept by broadcast: no host got a probe of its own.
    for i in 1 2 3 4 5; do
      [ "$(grep -F 'vostrami:get network info' "$d/host-$i.log" | grep -vcF '"to":"255.255.255.255"' || true)" -le 1 ] ||
        fail "host $i got unicast sweep probes"
    done
    # a-b ranges and a hosts file; a routed range is swept address by address at --rate.
    printf '10.77.1.4  # the fourth room\n\n10.90.1.1-10.90.1.40\n' > "$d/hosts"
    start=$(date +%s%N)
    tavrinctl status 10.77.1.1-2 --hosts-file "$d/hosts" --credentials "$creds" --json --rate 100 \
      > "$d/f.json"
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$(json '" ".join(h["address"] for h in d)' < "$d/f.json")" = "10.77.1.1 10.77.1.2 10.77.1.4 10.90.1.1 10.90.1.2" ] ||
      fail "a-b and hosts file: $(json '[h["address"] for h in d]' < "$d/f.json")"
    # 40 addresses at 100 a second, 38 of them twice: at least 0.7 s of sending.
    [ "$elapsed_ms" -ge 700 ] || fail "the sweep took $elapsed_ms ms: not paced"
    # A directly attached /16 in one broadcast window; a routed one would take 26 s.
    out=$(timeout 60 tavrinctl scan --range 10.77.0.0/16 --json)
    [ "$(echo "$out" | json 'len(d)')" -eq 5 ] || fail "on-link /16: $out"
    # run: only the hosts that answer the sweep are acted on.
    tavrinctl run record-start 10.77.1.0/24 --credentials "$creds" --json > "$d/r.json" || true
    [ "$(json '[(r["address"], r["result"]) for r in d["results"]]' < "$d/r.json")" = \
      "[('10.77.1.1', 'ok'), ('10.77.1.2', 'ok'), ('10.77.1.3', 'ok'), ('10.77.1.4', 'ok'), ('10.77.1.5', 'ok'), ('10.77.1.6', 'skipped')]" ] ||
      fail "run on a range: $(cat "$d/r.json")"
    # The addresses one command takes are capped.
    set +e
    err=$(tavrinctl status 10.1.0.0/16 10.2.0.0/16 10.3.0.0/16 10.4.0.0/16 10.5.0.0/16 2>&1 >/dev/null)
    rc=$?
    set -e
    if [ "$rc" -ne 2 ] || ! echo "$err" | grep -q 'more than 262144 addresses'; then fail "cap: $rc $err"; fi
    echo "sweep: ok" ;;

  inner-interrupt)
    creds=$(make_credentials)
    d=$TAVRIN_RIG_DIR
    read -ra hosts <<< "$TAVRIN_RIG_HOSTS"
    # One host at a time, 0.5 s each (two delayed exchanges): the signal comes once the second
    # host got its command, while the third is under way or about to be.
    tavrinctl run record-start "${hosts[@]}" --credentials "$creds" --parallel 1 --json \
      > "$d/r1.json" 2> "$d/r1.err" &
    pid=$!
    for _ in $(seq 100); do
      [ "$(log_count 2 'start_rc=1 HTTP')" -eq 0 ] || break
      sleep 0.05
    done
    kill -TERM "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    [ "$rc" -eq 143 ] || fail "interrupted run: exit $rc, $(cat "$d/r1.err")"
    grep -q 'interrupted by SIGTERM' "$d/r1.err" || fail "no word on stderr: $(cat "$d/r1.err")"
    python3 - "$d" <<'PY'
import json, sys
d = sys.argv[1]
r = json.load(open(f"{d}/r1.json"))
assert r["interrupted"] == "SIGTERM", r
outcomes = [x["result"] for x in r["results"]]
done = outcomes.count("ok")
# What was under way finished; nothing new was started; every host has a row.
assert len(outcomes) == 6 and 2 <= done <= 4, outcomes
assert outcomes == ["ok"] * done + ["not-reached"] * (6 - done), outcomes
for i, x in enumerate(r["results"]):
    sent = sum("start_rc=1 HTTP" in line for line in open(f"{d}/host-{i + 1}.log"))
    assert sent == (1 if x["result"] == "ok" else 0), (x, sent)
print("interrupted run:", outcomes)
PY
    # --retry-failed goes on with the hosts not reached, and only with them.
    tavrinctl run --retry-failed "$d/r1.json" --credentials "$creds" --json > "$d/r2.json"
    python3 - "$d" <<'PY'
import json, sys
d = sys.argv[1]
first = json.load(open(f"{d}/r1.json"))["results"]
again = json.load(open(f"{d}/r2.json"))["results"]
assert [x["address"] for x in again] == [x["address"] for x in first if x["result"] != "ok"], again
assert all(x["result"] == "ok" for x in again), again
for i in range(6):
    sent = sum("start_rc=1 HTTP" in line for line in open(f"{d}/host-{i + 1}.log"))
    assert sent == 1, (i + 1, sent)
PY
    echo "interrupt: ok" ;;

  inner-terminal)
    creds=$(make_credentials)
    d=$TAVRIN_RIG_DIR
    read -ra hosts <<< "$TAVRIN_RIG_HOSTS"
    # The default table fits 80 columns and ends with a summary; --wide has every column.
    tavrinctl status "${hosts[@]}" --credentials "$creds" > "$d/t.txt" || true
    awk 'length($0) > 80 { print "too wide: " $0; bad = 1 } END { exit bad }' "$d/t.txt" || fail "$(cat "$d/t.txt")"
    [ "$(tail -n 1 "$d/t.txt")" = "3 hosts: 2 up, 1 down; 0 recording" ] || fail "summary: $(tail -n 1 "$d/t.txt")"
    tavrinctl status "${hosts[@]}" --credentials "$creds" --wide > "$d/w.txt" || true
    head -n 1 "$d/w.txt" | grep -q 'IDENTIFIER.*LAST SEEN.*NOTE' || fail "wide: $(head -n 1 "$d/w.txt")"
    # --down: only the host that is down; its RTT is unknown, not a time-out's length.
    tavrinctl status "${hosts[@]}" --credentials "$creds" --down --json > "$d/down.json" || true
    [ "$(json '[(h["address"], h["rtt_ms"]) for h in d]' < "$d/down.json")" = "[('10.77.1.3', None)]" ] ||
      fail "--down: $(cat "$d/down.json")"
    # --watch ends with the status of its last pass.
    set +e
    tavrinctl status 10.77.1.3 --credentials "$creds" --watch --count 1 > /dev/null
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "--watch with a host down: exit $rc"
    # Output that cannot be written fails the command.
    set +e
    tavrinctl export --csv 10.77.1.1 --credentials "$creds" > /dev/full 2> "$d/full.err"
    rc=$?
    set -e
    if [ "$rc" -ne 4 ] || ! grep -q 'cannot write the output' "$d/full.err"; then
      fail "/dev/full: $rc $(cat "$d/full.err")"
    fi
    # Without --credentials and ./nothing.db: the searcher's store, and a word on where.
    mkdir -p "$d/home" "$d/cwd"
    (cd "$d/cwd" && HOME=$d/home XDG_DATA_HOME='' tavrinctl status 10.77.1.1 > /dev/null 2> "$d/store.err") || true
    grep -qF "looked in ./nothing.db, then $d/home/.local/share/tavrin/nothing.db" "$d/store.err" ||
      fail "store: $(cat "$d/store.err")"
    # --listen :PORT (every interface) and a host name.
    for listen in :9731 localhost:9732; do
      tavrinctl serve 10.77.1.1 --credentials "$creds" --listen "$listen" --interval 60 2> "$d/serve.err" &
      pid=$!
      port=${listen##*:}
      ok=""
      for _ in $(seq 50); do
        curl -sf "http://127.0.0.1:$port/metrics" > /dev/null 2>&1 && { ok=1; break; }
        sleep 0.1
      done
      kill -TERM "$pid"
      wait "$pid" || true
      [ -n "$ok" ] || fail "--listen $listen: $(cat "$d/serve.err")"
    done
    echo "terminal: ok" ;;

  *) echo "unknown case $case_name"; exit 2 ;;
esac
