#!/usr/bin/env python3
"""The shipped scrape example and alert rules in Debian's Prometheus and Alertmanager, against
two VLANs that use the same addresses: two LAN rigs (prometheus_rig_test.sh builds each), each
with its own exporter, joined by a veth pair between their workstation namespaces.
Alertmanager hands every notice to a webhook here that keeps it.

    rig_prometheus.py vlan-a|vlan-b BINDIR RULES SCRAPE_EXAMPLE

vlan-a, in the first rig, is the scenario: it starts the second rig (vlan-b: its exporter and
a Prometheus of its own, until the first is done). Shown: a host down fires with its own room
and resolves when it is back; an exporter restarted while a host is down sends no resolved
notice for it; one Prometheus over both VLANs gives exactly the true alerts; a listed host the
exporter does not know alerts; a federating Prometheus keeps the two VLANs' series apart."""
import datetime
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import poll

STAGE, BINDIR, RULES, EXAMPLE = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
desktop.require_rig()
D = os.environ["TAVRIN_RIG_DIR"]
SHARED = os.environ.get("TAVRIN_PROM_SHARED", os.path.join(D, "shared"))
os.environ["PATH"] = BINDIR + os.pathsep + os.environ["PATH"]
os.environ["TAVRINCTL_INVENTORY"] = os.path.join(D, "inventory.json")
# Loopback and the rigs' own addresses only, whatever proxy the environment names.
WEB = urllib.request.build_opener(urllib.request.ProxyHandler({}))

procs = desktop.Processes()


def path(*names):
    return os.path.join(D, *names)


def read(name, default=""):
    try:
        with open(name, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return default


def write(name, text, mode=0o644):
    with open(name, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(name, mode)
    return name


def fetch(url, headers=None, timeout=10):
    """The status and body of an HTTP answer; (0, "") without one."""
    try:
        with WEB.open(urllib.request.Request(url, headers=headers or {}), timeout=timeout) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""
    except (OSError, ValueError):
        return 0, ""


def api(port, what, **params):
    """The "data" of a good answer of the Prometheus on PORT's API, or None."""
    url = "http://127.0.0.1:%d/api/v1/%s" % (port, what)
    if params:
        url += "?" + urllib.parse.urlencode(params)
    status, body = fetch(url)
    try:
        return json.loads(body)["data"] if status == 200 else None
    except (ValueError, KeyError):
        return None


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    if STAGE == "vlan-a":
        targets = api(9090, "targets") or {"activeTargets": []}
        for t in targets["activeTargets"]:
            print("target", t["labels"].get("job"), t["labels"].get("instance"), t["health"],
                  t["lastError"], file=sys.stderr)
        logs = sorted(os.path.join(where, name) for where in (D, SHARED) if os.path.isdir(where)
                      for name in os.listdir(where)
                      if name.endswith((".log", ".err")) and (where == SHARED or re.match(
                          "(prometheus|alertmanager|serve)", name)))
        for log in logs + [path("vlan-b.out")]:
            text = read(log)
            if text:
                print("== " + log, file=sys.stderr)
                sys.stderr.write("".join(text.splitlines(True)[-8:]))
        sys.stderr.flush()
    sys.exit(1)


def start(args, log, **kw):
    """ARGS started, their standard output and error into LOG."""
    with open(log, "w") as out:
        return procs.start(args, stdout=out, stderr=subprocess.STDOUT, **kw)


def serve(creds, log, *extra):
    with open(log, "a") as err:
        return procs.start(["tavrinctl", "serve", "10.77.1.1", "10.77.1.2", "10.77.1.3",
                            "--credentials", creds, "--listen", ":9720", "--interval", "1",
                            "--timeout", "1000", *extra], stderr=err)


def vlan_b():
    # The second VLAN: its exporter answers on both ends of the veth pair to the first's
    # workstation; it has a login for host 3 only and expects no storage.
    a_net = "--net=/proc/%s/ns/net" % os.environ["TAVRIN_PROM_A_PID"]
    for args in (["ip", "link", "add", "pb", "type", "veth", "peer", "name", "pa", "netns",
                  os.environ["TAVRIN_PROM_A_PID"]],
                 ["ip", "addr", "add", "10.99.0.2/30", "dev", "pb"],
                 ["ip", "link", "set", "pb", "up"],
                 ["nsenter", a_net, "ip", "addr", "add", "10.99.0.1/30", "dev", "pa"],
                 ["nsenter", a_net, "ip", "link", "set", "pa", "up"]):
        if subprocess.run(args, check=False).returncode != 0:
            fail(" ".join(args))
    creds = write(path("creds"), "10.77.1.3 admin 123456\n", 0o600)
    serve(creds, os.path.join(SHARED, "serve-b.err"))
    start(["prometheus", "--config.file=" + os.path.join(SHARED, "vlan-b.yml"),
           "--storage.tsdb.path=" + path("tsdb"), "--web.listen-address=10.99.0.2:9091"],
          os.path.join(SHARED, "prometheus-b.log"))
    write(os.path.join(SHARED, "b-ready"), "")
    if not poll(lambda: os.path.exists(os.path.join(SHARED, "done")), 300, 0.25):
        fail("the first VLAN's run did not end")


def edit(src, dst, *pairs):
    """SRC into DST with each OLD of PAIRS (OLD, NEW, ...) replaced; each must be there."""
    text = read(src)
    for old, new in zip(pairs[::2], pairs[1::2]):
        if old not in text:
            fail("the example has no %r" % old)
        text = text.replace(old, new)
    return write(dst, text)


INTERVALS = ("scrape_interval: 15s", "scrape_interval: 2s",
             "evaluation_interval: 15s", "evaluation_interval: 1s")


def one_vlan(dst, label, sd_dir):
    """The example for one VLAN's own Prometheus, for federation: its own exporter, its hosts,
    its own external label, and no Alertmanager (the one here is the first Prometheus's)."""
    text = read(edit(EXAMPLE, dst, *INTERVALS,
                     '"10.1.0.5:9720", "10.2.0.5:9720"', '"127.0.0.1:9720"',
                     "replacement: 10.1.0.5:9720", "replacement: 127.0.0.1:9720",
                     "/etc/prometheus/tavrin-hosts/1/", sd_dir + "/",
                     "prometheus: tavrin-1", "prometheus: " + label))
    kept, alerting = [], False
    for line in text.splitlines(True):
        if line.rstrip("\n") == "  - job_name: tavrin-hosts-2":
            break
        if line.startswith("alerting:"):
            alerting = True
        elif line.startswith("scrape_configs:"):
            alerting = False
        if not alerting:
            kept.append(line)
    write(dst, "".join(kept))


FEDERATE = """global: {scrape_interval: 2s, evaluation_interval: 2s}
scrape_configs:
  - job_name: federate
    honor_labels: true
    metrics_path: /federate
    params: {"match[]": ['{job=~"tavrinctl|tavrin-hosts.*"}']}
    static_configs: [{targets: ["127.0.0.1:9091", "10.99.0.2:9091"]}]
"""

ALERTMANAGER = """route:
  receiver: log
  group_by: ["..."]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: log
    webhook_configs: [{url: "http://127.0.0.1:9095/", send_resolved: true}]
"""


class Webhook(http.server.BaseHTTPRequestHandler):
    """Alertmanager's receiver: each delivery's alerts, one entry per alert with the
    delivery's time."""
    lock = threading.Lock()
    deliveries = []

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        with self.lock:
            for a in body["alerts"]:
                self.deliveries.append({"at": time.time(), "status": a["status"],
                                        "labels": a["labels"],
                                        "summary": a["annotations"].get("summary", "")})
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass

    @classmethod
    def notices(cls):
        with cls.lock:
            return list(cls.deliveries)


def delivered(status, name, job, instance):
    """How many such notices the webhook got."""
    return sum(1 for a in Webhook.notices()
               if a["status"] == status and a["labels"]["alertname"] == name
               and a["labels"].get("job") == job and a["labels"].get("instance") == instance)


def query(port, expression):
    """An instant query's result as "labels=value" lines, sorted; "" without one."""
    data = api(port, "query", query=expression)
    if data is None:
        return ""
    return "\n".join(sorted(",".join("%s=%s" % kv for kv in sorted(r["metric"].items()))
                            + "=" + r["value"][1] for r in data["result"]))


def firing():
    """The first Prometheus's firing alerts: "NAME JOB INSTANCE [STORAGE]" lines (also kept in
    firing.txt for the failure messages)."""
    data = api(9090, "query", query='ALERTS{alertstate="firing"}')
    lines = "" if data is None else "\n".join(sorted(
        " ".join(r["metric"].get(k, "") for k in ("alertname", "job", "instance", "storage"))
        .strip() for r in data["result"]))
    write(path("firing.txt"), lines)
    return lines


def wait_until(seconds, what, fn):
    """FN every 0.25 s until it gives something true, or the case fails."""
    for _ in range(seconds * 4):
        if fn():
            return
        time.sleep(0.25)
    now = read(path("firing.txt"))
    fail("%s (after %d s)%s" % (what, seconds, "; firing:\n" + now if now else ""))


def down_target(field):
    """FIELD of the down host's target in the first Prometheus; lastScrape as Unix time."""
    data = api(9090, "targets")
    found = [t for t in (data or {"activeTargets": []})["activeTargets"]
             if t["labels"]["job"] == "tavrin-hosts-1" and t["labels"]["instance"] == "10.77.1.2"]
    if not found:
        fail("no target for 10.77.1.2 in tavrin-hosts-1")
    t = found[0]
    if field != "lastScrape":
        return t[field]
    # RFC 3339 with nanoseconds: whole seconds and zone to datetime, the fraction added.
    stamp = t["lastScrape"].replace("Z", "+00:00")
    whole, frac = stamp[:19], stamp[19:]
    digits = frac[1:].split("+")[0].split("-")[0] if frac.startswith(".") else ""
    zone = frac[1 + len(digits):] if digits else frac
    return (datetime.datetime.fromisoformat(whole + zone).timestamp()
            + float("0." + (digits or "0")))


def active_at():
    data = api(9090, "alerts") or {"alerts": []}
    return [a["activeAt"] for a in data["alerts"] if a["labels"]["alertname"] == "TavrinHostDown"]


def vlan_a():
    os.makedirs(SHARED, exist_ok=True)
    for n in ("1", "2"):
        os.makedirs(path("sd", n), exist_ok=True)
    creds = write(path("creds"), "* admin 123456\n", 0o600)

    # The shipped example with only addresses, paths and intervals changed (each change must
    # find its text), and the rules with short `for:` durations.
    rules = re.sub(r"(?m)^( *for: ).*", r"\g<1>3s", read(RULES))
    write(path("tavrin-alerts.yml"), rules)
    write(os.path.join(SHARED, "tavrin-alerts.yml"), rules)
    edit(EXAMPLE, path("prometheus.yml"), *INTERVALS,
         '"10.1.0.5:9720", "10.2.0.5:9720"', '"127.0.0.1:9720", "10.99.0.2:9720"',
         "replacement: 10.1.0.5:9720", "replacement: 127.0.0.1:9720",
         "replacement: 10.2.0.5:9720", "replacement: 10.99.0.2:9720",
         "/etc/prometheus/tavrin-hosts/", path("sd") + "/")
    one_vlan(os.path.join(SHARED, "vlan-b.yml"), "vlan-b", path("sd", "2"))
    one_vlan(path("vlan-a.yml"), "vlan-a", path("sd", "1"))
    # VLAN 1's target files list 10.77.1.9 as well, which its exporter does not know.
    write(path("sd", "1", "hosts.yml"), "- targets: [10.77.1.1, 10.77.1.2, 10.77.1.3, 10.77.1.9]\n")
    write(path("sd", "2", "hosts.yml"), "- targets: [10.77.1.1, 10.77.1.2, 10.77.1.3]\n")
    for config in (path("prometheus.yml"), path("vlan-a.yml"), os.path.join(SHARED, "vlan-b.yml")):
        if subprocess.run(["promtool", "check", "config", config], stdout=subprocess.DEVNULL,
                          check=False).returncode != 0:
            fail("promtool check config " + config)
    write(path("federate.yml"), FEDERATE)
    write(path("alertmanager.yml"), ALERTMANAGER)

    hook = http.server.HTTPServer(("127.0.0.1", 9095), Webhook)
    threading.Thread(target=hook.serve_forever, daemon=True).start()

    # The second VLAN, its own rig: the same addresses, other titles.
    vlan_b_rig = start([os.path.join(HERE, "prometheus_rig_test.sh"), BINDIR, RULES, EXAMPLE, "B"],
                       path("vlan-b.out"), env=dict(os.environ, TAVRIN_PROM_SHARED=SHARED,
                                                    TAVRIN_PROM_A_PID=str(os.getpid())))
    # The second rig's stage ends by itself once "done" is there, and its rig goes with it:
    # never killed outright, or its namespaces stay behind.
    done = os.path.join(SHARED, "done")
    try:
        wait_until(60, "the second VLAN is not up",
                   lambda: os.path.exists(os.path.join(SHARED, "b-ready")))
        scenario(creds)
        write(done, "")
        rc = procs.ended(vlan_b_rig, 60)
        if rc is None:
            fail("the second VLAN's rig did not end")
        if rc != 0:
            fail("the second VLAN's rig ended with %d: %s" % (
                rc, "".join(read(path("vlan-b.out")).splitlines(True)[-5:])))
    finally:
        write(done, "")
        if vlan_b_rig in procs.started and procs.ended(vlan_b_rig, 30) is None:
            procs.stop(vlan_b_rig, 30)
        hook.shutdown()
    print("prometheus: ok")


def scenario(creds):
    serve_a = serve(creds, path("serve-a.err"), "--storage", "usb")
    for port, config, tsdb in ((9090, "prometheus.yml", "tsdb"), (9091, "vlan-a.yml", "tsdb-a"),
                               (9092, "federate.yml", "tsdb-global")):
        log = "prometheus.log" if port == 9090 else (
            "prometheus-a.log" if port == 9091 else "prometheus-global.log")
        start(["prometheus", "--config.file=" + path(config), "--storage.tsdb.path=" + path(tsdb),
               "--web.listen-address=127.0.0.1:%d" % port], path(log))
    start(["prometheus-alertmanager", "--config.file=" + path("alertmanager.yml"),
           "--storage.path=" + path("am"), "--web.listen-address=127.0.0.1:9093",
           "--cluster.listen-address="], path("alertmanager.log"))
    # Listens inside the rigs only: on an address of one of their namespaces or loopback.
    for url in ("http://127.0.0.1:9090/-/ready", "http://127.0.0.1:9091/-/ready",
                "http://10.99.0.2:9091/-/ready", "http://127.0.0.1:9092/-/ready",
                "http://127.0.0.1:9093/-/ready", "http://10.99.0.2:9720/"):
        wait_until(30, "nothing answers at " + url, lambda: 200 <= fetch(url, timeout=5)[0] < 400)

    # Both VLANs in one Prometheus: each host once (one job per purpose), the true alerts only.
    wait_until(30, "not every host is scraped",
               lambda: query(9090, "count(tavrin_host_up)") == "=6")
    counted = query(9090, "count(tavrin_host_up) by (address)")
    if counted != "address=10.77.1.1=2\naddress=10.77.1.2=2\naddress=10.77.1.3=2":
        fail("hosts counted: " + counted)
    expected = ("TavrinHostNotProbed tavrin-hosts-1 10.77.1.9\n"
                "TavrinNoLogin tavrin-hosts-2 10.77.1.1\n"
                "TavrinNoLogin tavrin-hosts-2 10.77.1.2\n"
                "TavrinStorageNotReady tavrin-hosts-1 10.77.1.3 usb")
    wait_until(30, "the alerts of two VLANs", lambda: firing() == expected)
    time.sleep(3)
    if firing() != expected:
        fail("the alerts changed by themselves: " + firing())
    for name, job, instance in (("TavrinNoLogin", "tavrin-hosts-2", "10.77.1.1"),
                                ("TavrinHostNotProbed", "tavrin-hosts-1", "10.77.1.9")):
        wait_until(20, "no notice for %s %s %s" % (name, job, instance),
                   lambda: delivered("firing", name, job, instance) >= 1)
    print("two VLANs: exactly the true alerts", flush=True)

    # VLAN 1's 10.77.1.2 goes silent, VLAN 2's (B-102) stays up: the notice names A-102.
    rig_ctl = os.environ["TAVRIN_RIG_CTL"]
    subprocess.run([rig_ctl, "link", "2", "down"], check=True)
    wait_until(40, "no notice of the host down",
               lambda: delivered("firing", "TavrinHostDown", "tavrin-hosts-1", "10.77.1.2") >= 1)
    summary = next(a["summary"] for a in Webhook.notices()
                   if a["labels"]["alertname"] == "TavrinHostDown")
    if summary != "Recording host 10.77.1.2 (A-102) is down":
        fail("summary: " + summary)
    with_down = "\n".join(sorted(expected.split("\n")
                                 + ["TavrinHostDown tavrin-hosts-1 10.77.1.2"]))
    if firing() != with_down:
        fail("alerts with a host down: " + firing())
    before = active_at()
    print("host down: " + summary, flush=True)

    # The exporter restarts while the host is down, timed so that Prometheus scrapes that host
    # early in the new exporter's first pass (which waits a second on the silent host): 0.5 s
    # before the target's next scrape (every 2 s).
    time.sleep((down_target("lastScrape") + 1.5 - time.time()) % 2)
    rc = procs.stop(serve_a, 30)
    if rc != 0:
        fail("the exporter ended with %d" % (128 - rc if rc < 0 else rc))
    restarted = time.time()
    serve(creds, path("serve-a.err"), "--storage", "usb")
    # In its first pass: no host and no last pass yet (never a pass at 0).
    early = ""
    for _ in range(40):
        status, early = fetch("http://127.0.0.1:9720/metrics",
                              {"X-Prometheus-Scrape-Timeout-Seconds": "0.6"})
        if status == 200:
            break
        early = ""
        time.sleep(0.02)
    if not early:
        fail("no page early in the first pass")
    if re.search(r"^tavrin_host_up\{", early, re.M):
        fail("host series before the first pass")
    if re.search(r"^tavrin_last_poll_timestamp_seconds ", early, re.M):
        fail("a last pass before the first")
    waited = 0
    for _ in range(20):
        waited = max(waited, int(float(down_target("lastScrapeDuration")) * 1000))
        time.sleep(0.2)
    time.sleep(4)
    if delivered("resolved", "TavrinHostDown", "tavrin-hosts-1", "10.77.1.2") != 0:
        fail("a resolved notice for a host still down after the restart")
    if waited < 150:
        fail("no scrape of the down host waited for the first pass (%d ms)" % waited)
    if active_at() != before:
        fail("the alert started again: %s, now %s" % (before, active_at()))
    if firing() != with_down:
        fail("alerts after the restart: " + firing())
    stalled = api(9090, "query", query='count_over_time(ALERTS{alertname="TavrinPollStalled"}[10m])')
    if stalled is None or stalled["result"]:
        fail("TavrinPollStalled after a start: %s" % query(
            9090, 'count_over_time(ALERTS{alertname="TavrinPollStalled"}[10m])'))
    print("restart: no resolved notice (the scrape waited %d ms, %.1f s watched)"
          % (waited, time.time() - restarted), flush=True)

    # The host comes back: its alert resolves.
    subprocess.run([rig_ctl, "link", "2", "up"], check=True)
    wait_until(40, "no resolved notice when the host is back",
               lambda: delivered("resolved", "TavrinHostDown", "tavrin-hosts-1", "10.77.1.2") >= 1)
    print("host back: resolved", flush=True)

    # Federation: the two per-VLAN servers' series stay apart by their external label.
    wait_until(40, "federated hosts apart",
               lambda: query(9092, "count(tavrin_host_up) by (prometheus)")
               == "prometheus=vlan-a=3\nprometheus=vlan-b=3")
    # The model names the room where the exporter has no login to read the title.
    info = query(9092, 'tavrin_host_info{address="10.77.1.1"}')
    rooms = "\n".join(re.sub(r".*model=([^,=]*).*(prometheus=[^,=]*).*", r"\2 \1", line)
                      for line in info.split("\n"))
    if rooms != "prometheus=vlan-a A-101\nprometheus=vlan-b B-101":
        fail("federated rooms: " + info)
    status, own = fetch("http://127.0.0.1:9092/metrics")
    if status != 200:
        fail("no metrics of the federating server")
    dropped = sum(float(line.split()[1]) for line in own.splitlines() if re.match(
        r"prometheus_target_scrapes_sample_(duplicate_timestamp|out_of_order)_total", line))
    if dropped != 0:
        fail("the federating server dropped %g samples" % dropped)

    # No notice but the true ones, in all.
    want = {("TavrinHostNotProbed", "tavrin-hosts-1", "10.77.1.9"),
            ("TavrinNoLogin", "tavrin-hosts-2", "10.77.1.1"),
            ("TavrinNoLogin", "tavrin-hosts-2", "10.77.1.2"),
            ("TavrinStorageNotReady", "tavrin-hosts-1", "10.77.1.3"),
            ("TavrinHostDown", "tavrin-hosts-1", "10.77.1.2")}
    notices = Webhook.notices()
    got = {(a["labels"]["alertname"], a["labels"].get("job"), a["labels"].get("instance"))
           for a in notices}
    if not got <= want:
        fail("notices that are not true: %r" % (got - want))
    resolved = [a["labels"]["alertname"] for a in notices if a["status"] == "resolved"]
    if resolved != ["TavrinHostDown"]:
        fail("resolved notices: %r" % resolved)
    print("notices:", len(notices), flush=True)


STAGES = {"vlan-a": vlan_a, "vlan-b": vlan_b}

try:
    if STAGE not in STAGES:
        print("unknown stage " + STAGE, flush=True)
        sys.exit(2)
    STAGES[STAGE]()
finally:
    procs.finish()
