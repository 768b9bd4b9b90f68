#!/usr/bin/env bash
# The shipped scrape example and alert rules in Debian's Prometheus and Alertmanager, against
# two VLANs that use the same addresses: two LAN rigs, each with its own exporter, joined by a
# veth pair between their workstation namespaces (needs root: network namespaces; exit 77
# without). Alertmanager hands every notice to a webhook that logs it.
#   prometheus_rig_test.sh BINDIR RULES SCRAPE_EXAMPLE
# Shown: a host down fires with its own room and resolves when it is back; an exporter
# restarted while a host is down sends no resolved notice for it; one Prometheus over both
# VLANs gives exactly the true alerts; a listed host the exporter does not know alerts; a
# federating Prometheus keeps the two VLANs' series apart.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
rules=$2
example=$3
stage=${4:-outer}
here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")

fail() {
  echo "FAIL: $*" >&2
  local log
  curl -s http://127.0.0.1:9090/api/v1/targets 2>/dev/null | python3 -c '
import json, sys
for t in json.load(sys.stdin)["data"]["activeTargets"]:
    print("target", t["labels"].get("job"), t["labels"].get("instance"), t["health"], t["lastError"])
' >&2 || true
  for log in "${d:-/nonexistent}"/{prometheus,alertmanager,serve}*.{log,err} "${d:-/nonexistent}/vlan-b.out" \
    "${shared:-/nonexistent}"/*.{log,err}; do
    [ -s "$log" ] && { echo "== $log" >&2; tail -n 8 "$log" >&2; }
  done
  exit 1
}
json() {  # python expression over the JSON document on stdin, bound to d
  python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"
}
# wait_until SECONDS WHAT COMMAND...: COMMAND every 0.25 s until it succeeds, or fail.
wait_until() {
  local seconds=$1 what=$2 _
  shift 2
  for _ in $(seq $((seconds * 4))); do
    "$@" && return 0
    sleep 0.25
  done
  fail "$what (after ${seconds} s)$([ -s "${d:-/nonexistent}/firing.txt" ] && printf '; firing:\n%s' "$(cat "$d/firing.txt")")"
}
# Listens inside the rig only: on an address of one of its namespaces or their loopback.
wait_listening() {  # URL
  wait_until 30 "nothing answers at $1" curl -sf -o /dev/null "$1"
}

# The titles tell the VLANs apart: the same addresses, other rooms.
hosts_of() {  # A or B -> rig_args: lanrig's arguments for its three hosts, 3 without USB stick
  rig_args=(--hosts 3 --host-args 1 "--no-rtsp --title $1-101" --host-args 2 "--no-rtsp --title $1-102"
    --host-args 3 "--no-rtsp --title $1-103 --usbinsert 0")
}

case "$stage" in
  outer)
    rig_require_root
    rig_require_tools prometheus prometheus-alertmanager curl python3 nsenter
    export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
    hosts_of A
    exec "$lanrig" "${rig_args[@]}" -- "$self" "$bindir" "$rules" "$example" vlan-a ;;

  vlan-b)
    # The second VLAN: its exporter answers on both ends of the veth pair to the first's
    # workstation; it has a login for host 3 only and expects no storage.
    rig_require_inside
    shared=$TAVRIN_PROM_SHARED
    export PATH=$bindir:$PATH TAVRINCTL_INVENTORY=$TAVRIN_RIG_DIR/inventory.json
    ip link add pb type veth peer name pa netns "$TAVRIN_PROM_A_PID"
    ip addr add 10.99.0.2/30 dev pb
    ip link set pb up
    nsenter --net="/proc/$TAVRIN_PROM_A_PID/ns/net" ip addr add 10.99.0.1/30 dev pa
    nsenter --net="/proc/$TAVRIN_PROM_A_PID/ns/net" ip link set pa up
    printf '10.77.1.3 admin 123456\n' > "$TAVRIN_RIG_DIR/creds"
    chmod 600 "$TAVRIN_RIG_DIR/creds"
    tavrinctl serve 10.77.1.1 10.77.1.2 10.77.1.3 --credentials "$TAVRIN_RIG_DIR/creds" \
      --listen :9720 --interval 1 --timeout 1000 2> "$shared/serve-b.err" &
    rig_track $!
    prometheus --config.file="$shared/vlan-b.yml" --storage.tsdb.path="$TAVRIN_RIG_DIR/tsdb" \
      --web.listen-address=10.99.0.2:9091 > "$shared/prometheus-b.log" 2>&1 &
    rig_track $!
    touch "$shared/b-ready"
    for _ in $(seq 1200); do
      [ -e "$shared/done" ] && exit 0
      sleep 0.25
    done
    fail "the first VLAN's run did not end" ;;

  vlan-a)
    rig_require_inside
    d=$TAVRIN_RIG_DIR
    shared=$d/shared
    mkdir -p "$shared" "$d/sd/1" "$d/sd/2"
    export PATH=$bindir:$PATH TAVRINCTL_INVENTORY=$d/inventory.json
    printf '* admin 123456\n' > "$d/creds"
    chmod 600 "$d/creds"

    # The shipped example with only addresses, paths and intervals changed (each change must
    # find its text), and the rules with short `for:` durations.
    sed -E 's/^( *for: ).*/\13s/' "$rules" > "$d/tavrin-alerts.yml"
    cp "$d/tavrin-alerts.yml" "$shared/tavrin-alerts.yml"
    edit() {  # IN OUT [OLD NEW]...
      python3 - "$@" <<'PY'
import sys
src, dst, *pairs = sys.argv[1:]
text = open(src).read()
for old, new in zip(pairs[::2], pairs[1::2]):
    assert old in text, f"the example has no {old!r}"
    text = text.replace(old, new)
open(dst, "w").write(text)
PY
    }
    intervals=("scrape_interval: 15s" "scrape_interval: 2s" "evaluation_interval: 15s" "evaluation_interval: 1s")
    edit "$example" "$d/prometheus.yml" "${intervals[@]}" \
      '"10.1.0.5:9720", "10.2.0.5:9720"' '"127.0.0.1:9720", "10.99.0.2:9720"' \
      "replacement: 10.1.0.5:9720" "replacement: 127.0.0.1:9720" \
      "replacement: 10.2.0.5:9720" "replacement: 10.99.0.2:9720" \
      "/etc/prometheus/tavrin-hosts/" "$d/sd/"
    # Per VLAN, for federation: its own exporter, its hosts, its own external label, and no
    # Alertmanager (the one here is the first Prometheus's).
    one_vlan() {  # OUT LABEL SD_DIR
      edit "$example" "$1.tmp" "${intervals[@]}" \
        '"10.1.0.5:9720", "10.2.0.5:9720"' '"127.0.0.1:9720"' \
        "replacement: 10.1.0.5:9720" "replacement: 127.0.0.1:9720" \
        "/etc/prometheus/tavrin-hosts/1/" "$3/" "prometheus: tavrin-1" "prometheus: $2"
      sed -e '/^  - job_name: tavrin-hosts-2$/,$d' -e '/^alerting:/,/^scrape_configs:/{/^scrape_configs:/!d}' \
        "$1.tmp" > "$1"
    }
    one_vlan "$shared/vlan-b.yml" vlan-b "$d/sd/2"
    one_vlan "$d/vlan-a.yml" vlan-a "$d/sd/1"
    # VLAN 1's target files list 10.77.1.9 as well, which its exporter does not know.
    printf -- '- targets: [10.77.1.1, 10.77.1.2, 10.77.1.3, 10.77.1.9]\n' > "$d/sd/1/hosts.yml"
    printf -- '- targets: [10.77.1.1, 10.77.1.2, 10.77.1.3]\n' > "$d/sd/2/hosts.yml"
    for config in "$d/prometheus.yml" "$d/vlan-a.yml" "$shared/vlan-b.yml"; do
      promtool check config "$config" > /dev/null || fail "promtool check config $config"
    done
    cat > "$d/federate.yml" <<YML
global: {scrape_interval: 2s, evaluation_interval: 2s}
scrape_configs:
  - job_name: federate
    honor_labels: true
    metrics_path: /federate
    params: {"match[]": ['{job=~"tavrinctl|tavrin-hosts.*"}']}
    static_configs: [{targets: ["127.0.0.1:9091", "10.99.0.2:9091"]}]
YML
    cat > "$d/alertmanager.yml" <<YML
route:
  receiver: log
  group_by: ["..."]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: log
    webhook_configs: [{url: "http://127.0.0.1:9095/", send_resolved: true}]
YML
    # The webhook: each delivery's alerts, one JSON line per alert with the delivery's time.
    cat > "$d/webhook.py" <<'PY'
import http.server, json, sys, time
log = sys.argv[1]
class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        with open(log, "a") as out:
            for a in body["alerts"]:
                out.write(json.dumps({"at": time.time(), "status": a["status"],
                                      "labels": a["labels"],
                                      "summary": a["annotations"].get("summary", "")}) + "\n")
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", 9095), Hook).serve_forever()
PY
    touch "$d/deliveries.jsonl"
    python3 "$d/webhook.py" "$d/deliveries.jsonl" &
    rig_track $!

    # The second VLAN, its own rig: the same addresses, other titles.
    hosts_of B
    TAVRIN_PROM_A_PID=$$ TAVRIN_PROM_SHARED=$shared \
      "$lanrig" "${rig_args[@]}" -- "$self" "$bindir" "$rules" "$example" vlan-b \
      > "$d/vlan-b.out" 2>&1 &
    vlan_b=$!
    rig_track "$vlan_b"
    rig_at_exit "touch '$shared/done'"
    wait_until 60 "the second VLAN is not up" test -e "$shared/b-ready"

    serve_a() {
      tavrinctl serve 10.77.1.1 10.77.1.2 10.77.1.3 --credentials "$d/creds" --listen :9720 \
        --interval 1 --timeout 1000 --storage usb 2>> "$d/serve-a.err" &
      serve_pid=$!
      rig_track "$serve_pid"
    }
    serve_a
    prometheus --config.file="$d/prometheus.yml" --storage.tsdb.path="$d/tsdb" \
      --web.listen-address=127.0.0.1:9090 > "$d/prometheus.log" 2>&1 &
    rig_track $!
    prometheus --config.file="$d/vlan-a.yml" --storage.tsdb.path="$d/tsdb-a" \
      --web.listen-address=127.0.0.1:9091 > "$d/prometheus-a.log" 2>&1 &
    rig_track $!
    prometheus --config.file="$d/federate.yml" --storage.tsdb.path="$d/tsdb-global" \
      --web.listen-address=127.0.0.1:9092 > "$d/prometheus-global.log" 2>&1 &
    rig_track $!
    prometheus-alertmanager --config.file="$d/alertmanager.yml" --storage.path="$d/am" \
      --web.listen-address=127.0.0.1:9093 --cluster.listen-address= > "$d/alertmanager.log" 2>&1 &
    rig_track $!
    for url in http://127.0.0.1:9090/-/ready http://127.0.0.1:9091/-/ready \
      http://10.99.0.2:9091/-/ready http://127.0.0.1:9092/-/ready http://127.0.0.1:9093/-/ready \
      http://10.99.0.2:9720/; do
      wait_listening "$url"
    done

    query() {  # PORT EXPR -> the result as "labels=value" lines, sorted
      curl -sf --get "http://127.0.0.1:$1/api/v1/query" --data-urlencode "query=$2" |
        json '"\n".join(sorted(",".join(f"{k}={v}" for k, v in sorted(r["metric"].items())) + "=" + r["value"][1] for r in d["data"]["result"]))'
    }
    query_is() { [ "$(query "$1" "$2")" = "$3" ]; }  # PORT EXPR WANT
    firing() {  # the first Prometheus's firing alerts: "NAME JOB INSTANCE [STORAGE]" lines
      curl -sf --get http://127.0.0.1:9090/api/v1/query --data-urlencode 'query=ALERTS{alertstate="firing"}' |
        python3 -c '
import json, sys
for m in sorted(" ".join(r["metric"].get(k, "") for k in ("alertname", "job", "instance", "storage")).strip()
                for r in json.load(sys.stdin)["data"]["result"]):
    print(m)' | tee "$d/firing.txt"
    }
    delivered() {  # STATUS NAME JOB INSTANCE -> how many such notices the webhook got
      python3 - "$d/deliveries.jsonl" "$@" <<'PY'
import json, sys
log, status, name, job, instance = sys.argv[1:]
print(sum(1 for line in open(log) for a in [json.loads(line)]
          if a["status"] == status and a["labels"]["alertname"] == name
          and a["labels"].get("job") == job and a["labels"].get("instance") == instance))
PY
    }
    delivered_some() { [ "$(delivered "$@")" -ge 1 ]; }

    # Both VLANs in one Prometheus: each host once (one job per purpose), the true alerts only.
    wait_until 30 "not every host is scraped" query_is 9090 'count(tavrin_host_up)' "=6"
    [ "$(query 9090 'count(tavrin_host_up) by (address)')" = "address=10.77.1.1=2
address=10.77.1.2=2
address=10.77.1.3=2" ] || fail "hosts counted: $(query 9090 'count(tavrin_host_up) by (address)')"
    expected="TavrinHostNotProbed tavrin-hosts-1 10.77.1.9
TavrinNoLogin tavrin-hosts-2 10.77.1.1
TavrinNoLogin tavrin-hosts-2 10.77.1.2
TavrinStorageNotReady tavrin-hosts-1 10.77.1.3 usb"
    same_alerts() { [ "$(firing)" = "$1" ]; }
    wait_until 30 "the alerts of two VLANs" same_alerts "$expected"
    sleep 3
    same_alerts "$expected" || fail "the alerts changed by themselves: $(firing)"
    for name_job_instance in "TavrinNoLogin tavrin-hosts-2 10.77.1.1" "TavrinHostNotProbed tavrin-hosts-1 10.77.1.9"; do
      read -ra a <<< "$name_job_instance"
      wait_until 20 "no notice for ${a[*]}" delivered_some firing "${a[@]}"
    done
    echo "two VLANs: exactly the true alerts"

    # VLAN 1's 10.77.1.2 (A-102) goes silent, VLAN 2's (B-102) stays up: the notice names A-102.
    "$TAVRIN_RIG_CTL" link 2 down
    wait_until 40 "no notice of the host down" \
      delivered_some firing TavrinHostDown tavrin-hosts-1 10.77.1.2
    summary=$(grep '"TavrinHostDown"' "$d/deliveries.jsonl" | head -n 1 | json 'd["summary"]')
    [ "$summary" = "Recording host 10.77.1.2 (A-102) is down" ] || fail "summary: $summary"
    with_down=$(printf '%s\nTavrinHostDown tavrin-hosts-1 10.77.1.2\n' "$expected" | sort)
    same_alerts "$with_down" || fail "alerts with a host down: $(firing)"
    active_at() {
      curl -sf http://127.0.0.1:9090/api/v1/alerts |
        json '[a["activeAt"] for a in d["data"]["alerts"] if a["labels"]["alertname"] == "TavrinHostDown"]'
    }
    before=$(active_at)
    echo "host down: $summary"

    # The exporter restarts while the host is down, timed so that Prometheus scrapes that host
    # early in the new exporter's first pass (which waits a second on the silent host).
    target() {  # the down host's target in the first Prometheus: FIELD
      curl -sf http://127.0.0.1:9090/api/v1/targets | python3 -c '
import datetime, json, sys
t = [t for t in json.load(sys.stdin)["data"]["activeTargets"]
     if t["labels"]["job"] == "tavrin-hosts-1" and t["labels"]["instance"] == "10.77.1.2"][0]
if sys.argv[1] == "lastScrape":  # RFC 3339 with nanoseconds -> Unix time
    stamp = t["lastScrape"].replace("Z", "+00:00")
    whole, frac = stamp[:19], stamp[19:]
    digits = frac[1:].split("+")[0].split("-")[0] if frac.startswith(".") else ""
    zone = frac[1 + len(digits):] if digits else frac
    print(datetime.datetime.fromisoformat(whole + zone).timestamp() + float("0." + (digits or "0")))
else:
    print(t[sys.argv[1]])' "$1"
    }
    # Restart 0.5 s before the target's next scrape (every 2 s).
    sleep "$(python3 -c 'import sys, time; print((float(sys.argv[1]) + 1.5 - time.time()) % 2)' "$(target lastScrape)")"
    kill -TERM "$serve_pid"
    wait "$serve_pid" || fail "the exporter ended with $?"
    rig_forget "$serve_pid"
    restarted=$(date +%s.%N)
    serve_a
    # In its first pass: no host and no last pass yet (never a pass at 0).
    early=""
    for _ in $(seq 40); do
      early=$(curl -sf -H 'X-Prometheus-Scrape-Timeout-Seconds: 0.6' http://127.0.0.1:9720/metrics) &&
        break
      sleep 0.02
    done
    [ -n "$early" ] || fail "no page early in the first pass"
    ! grep -q '^tavrin_host_up{' <<< "$early" || fail "host series before the first pass"
    ! grep -q '^tavrin_last_poll_timestamp_seconds ' <<< "$early" || fail "a last pass before the first"
    waited=0
    for _ in $(seq 20); do
      ms=$(python3 -c 'import sys; print(int(float(sys.argv[1]) * 1000))' "$(target lastScrapeDuration)")
      [ "$ms" -gt "$waited" ] && waited=$ms
      sleep 0.2
    done
    sleep 4
    [ "$(delivered resolved TavrinHostDown tavrin-hosts-1 10.77.1.2)" -eq 0 ] ||
      fail "a resolved notice for a host still down after the restart"
    [ "$waited" -ge 150 ] || fail "no scrape of the down host waited for the first pass ($waited ms)"
    [ "$(active_at)" = "$before" ] || fail "the alert started again: $before, now $(active_at)"
    same_alerts "$with_down" || fail "alerts after the restart: $(firing)"
    stalled=$(query 9090 'count_over_time(ALERTS{alertname="TavrinPollStalled"}[10m])')
    [ -z "$stalled" ] || fail "TavrinPollStalled after a start: $stalled"
    echo "restart: no resolved notice (the scrape waited $waited ms, $(python3 -c "import time; print(round(time.time() - $restarted, 1))") s watched)"

    # The host comes back: its alert resolves.
    "$TAVRIN_RIG_CTL" link 2 up
    wait_until 40 "no resolved notice when the host is back" \
      delivered_some resolved TavrinHostDown tavrin-hosts-1 10.77.1.2
    echo "host back: resolved"

    # Federation: the two per-VLAN servers' series stay apart by their external label.
    wait_until 40 "federated hosts apart" query_is 9092 'count(tavrin_host_up) by (prometheus)' \
      "prometheus=vlan-a=3
prometheus=vlan-b=3"
    # The model names the room where the exporter has no login to read the title.
    [ "$(query 9092 'tavrin_host_info{address="10.77.1.1"}' | sed -E 's/.*model=([^,=]*).*(prometheus=[^,=]*).*/\2 \1/')" = "prometheus=vlan-a A-101
prometheus=vlan-b B-101" ] || fail "federated rooms: $(query 9092 'tavrin_host_info{address="10.77.1.1"}')"
    dropped=$(curl -sf http://127.0.0.1:9092/metrics |
      awk '/^prometheus_target_scrapes_sample_(duplicate_timestamp|out_of_order)_total/ {s += $2} END {print s + 0}')
    [ "$dropped" = 0 ] || fail "the federating server dropped $dropped samples"

    # No notice but the true ones, in all.
    python3 - "$d/deliveries.jsonl" <<'PY'
import json, sys
want = {("TavrinHostNotProbed", "tavrin-hosts-1", "10.77.1.9"),
        ("TavrinNoLogin", "tavrin-hosts-2", "10.77.1.1"), ("TavrinNoLogin", "tavrin-hosts-2", "10.77.1.2"),
        ("TavrinStorageNotReady", "tavrin-hosts-1", "10.77.1.3"), ("TavrinHostDown", "tavrin-hosts-1", "10.77.1.2")}
got = {(a["labels"]["alertname"], a["labels"].get("job"), a["labels"].get("instance"))
       for a in map(json.loads, open(sys.argv[1]))}
assert got <= want, got - want
resolved = [a["labels"]["alertname"] for a in map(json.loads, open(sys.argv[1])) if a["status"] == "resolved"]
assert resolved == ["TavrinHostDown"], resolved
print("notices:", len(open(sys.argv[1]).readlines()))
PY
    touch "$shared/done"
    wait "$vlan_b" || fail "the second VLAN's rig ended with $?: $(tail -n 5 "$d/vlan-b.out")"
    rig_forget "$vlan_b"
    echo "prometheus: ok" ;;

  *) echo "unknown stage $stage"; exit 2 ;;
esac
