#!/usr/bin/env python3
"""tavrinctl against simulated hosts, inside the LAN rig that rig_test.sh builds for each case:

    rig_ctl.py CASE ALERT_RULES

CASE: scan, status, run, serve, badinput, sweep, interrupt, terminal, own_login_scan,
discovery_flood, run_record, picture, serve_pictures, serve_bandwidth (rig_test.sh gives each its hosts). tavrinctl comes from
the build's bin/ on PATH (scripts/lanrig); the hosts' logs are TAVRIN_RIG_DIR/host-I.log.
Every case broadcasts or sweeps: it runs only inside the rig."""
import csv
import ctypes
import glob
import json
import os
import re
import shutil
import signal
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
from desktop import host_log, host_log_count as log_count, poll

CASE, RULES = sys.argv[1], sys.argv[2]
desktop.require_rig()
D = os.environ["TAVRIN_RIG_DIR"]
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()
RIG_CTL = os.environ["TAVRIN_RIG_CTL"]
# First sightings go to the rig's directory, never to the home directory.
os.environ["TAVRINCTL_INVENTORY"] = os.path.join(D, "inventory.json")
# Loopback only, whatever proxy the environment names.
WEB = urllib.request.build_opener(urllib.request.ProxyHandler({}))

procs = desktop.Processes()


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    sys.exit(1)


def path(name):
    return os.path.join(D, name)


def read(name):
    with open(path(name), encoding="utf-8", errors="replace") as f:
        return f.read()


def write(name, text, mode=0o600):
    with open(path(name), "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path(name), mode)
    return path(name)


def ctl(*args, expect=0, stdout=subprocess.PIPE, timeout=120, **kw):
    """tavrinctl ARGS run to its end: its exit status, standard output and error (text). A
    status other than EXPECT (None: any) fails the case."""
    try:
        r = subprocess.run(["tavrinctl", *args], stdout=stdout, stderr=subprocess.PIPE,
                           text=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        fail("tavrinctl %s: still running after %d s" % (" ".join(args), timeout))
    if expect is not None and r.returncode != expect:
        fail("tavrinctl %s: exit %d, %s" % (" ".join(args), r.returncode, r.stderr.strip()))
    return r


def rig_ctl(*args):
    if subprocess.run([RIG_CTL, *args], check=False).returncode != 0:
        fail("lanrig-ctl %s failed" % " ".join(args))


def make_credentials():
    """The logins every case uses; a credentials file must be the owner's alone."""
    return write("creds", "# the rig hosts\n* admin 123456\n")


def elapsed_ms(start):
    return int((time.monotonic() - start) * 1000)


def exit_status(rc):
    """An exit status as the shell gives it: 128 + N for a process ended by signal N."""
    return 128 - rc if rc < 0 else rc


def fetch(url, method="GET", timeout=10):
    """The status and body of an HTTP answer; (0, "") without one."""
    try:
        with WEB.open(urllib.request.Request(url, method=method), timeout=timeout) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""
    except (OSError, ValueError):
        return 0, ""


def page(url):
    """The body of a good answer, "" for anything else."""
    status, body = fetch(url)
    return body if status == 200 else ""


def has_line(text, pattern):
    return re.search(pattern, text, re.M) is not None


def scan():
    # Broadcast: the local subnet only; the routed hosts answer only the range probes.
    got = [line.split(",")[0] for line in ctl("scan", "--csv").stdout.splitlines()[1:]]
    if got != ["10.77.1.1", "10.77.1.2"]:
        fail("broadcast scan found %r" % got)
    found = json.loads(ctl("scan", "--range", "10.90.1.0/24", "--json").stdout)
    got = " ".join(h["address"] for h in found)
    if got != "10.77.1.1 10.77.1.2 10.90.1.1 10.90.1.2 10.90.1.3":
        fail("with --range: '%s'" % got)
    routed = [h for h in found if h["address"] == "10.90.1.2"][0]
    if routed["identifier"] != "00:1c:27:5a:01:02" or routed["gateway"] != "10.90.0.1":
        fail("a routed host's fields: %r" % routed)
    found = json.loads(ctl("scan", "--no-broadcast", "--range", "10.90.1.0/30", "--json").stdout)
    got = " ".join(h["address"] for h in found)
    if got != "10.90.1.1 10.90.1.2":
        fail("range only: '%s'" % got)
    for i in (3, 4, 5):
        if log_count(i, '"to":"255.255.255.255"') != 0:
            fail("host %d saw a broadcast" % i)
    # An address is probed again only while it has not answered: host 3 (10.90.1.1) was in two
    # scans, host 5 (10.90.1.3) in one, each answering the first probe.
    if log_count(3, "vostrami:get network info") != 2:
        fail("host 3 probes: %d" % log_count(3, "vostrami:get network info"))
    if log_count(5, "vostrami:get network info") != 1:
        fail("host 5 probes")
    print("scan: ok")


def check_fields(hosts, address, **want):
    for key, value in want.items():
        got = hosts[address][key]
        ok = value(got) if callable(value) else got == value
        if not ok:
            fail("%s %s: %r" % (address, key, got))


def status():
    creds = make_credentials()
    # Host 1 keeps its title in GBK, as a Chinese host does.
    os.environ["TAVRIN_HOST_CODE_PAGE"] = "936"
    # Host 1 was first seen in an earlier run (2020-09-13T12:26:40Z); that is kept.
    write("inventory.json", '{"kind":"tavrinctl-inventory","version":1,'
          '"hosts":{"10.77.1.1":{"first_seen":1600000000}}}\n')
    start = time.monotonic()
    r = ctl("status", *HOSTS, "--credentials", creds, "--json", expect=1)
    took = elapsed_ms(start)
    write("s.json", r.stdout)
    # A hung host costs its time-outs, not more; the others are not held up.
    if took >= 4000:
        fail("status took %d ms" % took)
    # No progress bar when standard error is no terminal; on a terminal, one for work over 1 s.
    if r.stderr:
        fail("stderr without a terminal: " + r.stderr)
    tty = subprocess.run(["script", "-qec", "tavrinctl status 10.77.1.1 10.77.1.4 --credentials "
                          + creds, "/dev/null"], stdout=subprocess.PIPE, text=True,
                         errors="replace", check=False).stdout
    if not re.search(r"status \[#* *\] [0-9]/2", tty):
        fail("no progress on a terminal")
    hosts = {h["address"]: h for h in json.loads(r.stdout)}
    check_fields(hosts, "10.77.1.1", up=True, alive=True, login="accepted", recording=False,
                 usb_ready=True, first_seen="2020-09-13T12:26:40Z", hdd_ready=True,
                 title="教室一", identifier="00:1c:27:4d:01:01", model="教室一",
                 rtt_ms=lambda v: isinstance(v, float) and 0 <= v < 1000,
                 last_seen=lambda v: v.endswith("Z"))
    check_fields(hosts, "10.77.1.2", up=True, login="refused", recording=None, usb=None)
    check_fields(hosts, "10.77.1.3", up=True, recording=True, alarm_status=16, usb=0,
                 usb_ready=False)
    check_fields(hosts, "10.77.1.4", up=False, alive=False, last_seen=None,
                 error=lambda v: "no answer within 1000 ms" in v)
    check_fields(hosts, "10.77.1.5", up=True, alive=True, login="unknown",
                 error=lambda v: "web page" in v)
    print("status fields: ok")

    # export: the same fields as status --json (first seen included), as CSV and JSON.
    status_rows = json.loads(r.stdout)
    text = ctl("export", "--csv", "10.77.1.1", "10.77.1.3", "--credentials", creds).stdout
    rows = list(csv.DictReader(text.splitlines(keepends=True)))
    exported = json.loads(ctl("export", "--json", "10.77.1.1", "10.77.1.3", "--credentials",
                              creds).stdout)
    columns = list(status_rows[0].keys())
    if list(rows[0].keys()) != columns:
        fail("CSV columns: %r" % list(rows[0].keys()))
    if [list(h.keys()) for h in exported] != [columns] * 2:
        fail("JSON fields: %r" % exported)
    if [row["address"] for row in rows] != ["10.77.1.1", "10.77.1.3"]:
        fail("CSV rows: %r" % rows)
    if rows[1]["recording"] != "true" or rows[0]["recording"] != "false":
        fail("CSV recording: %r" % rows)
    if rows[0]["first_seen"] != "2020-09-13T12:26:40Z":
        fail("CSV first seen: %r" % rows[0])
    if not "2020-09-14" < rows[1]["first_seen"] <= rows[1]["last_seen"]:
        fail("CSV first and last seen: %r" % rows[1])
    inventory = json.loads(read("inventory.json"))["hosts"]
    if inventory["10.77.1.1"]["first_seen"] != 1600000000:
        fail("inventory: %r" % inventory)
    if "10.77.1.3" not in inventory or "10.77.1.4" in inventory:
        fail("inventory: %r" % inventory)
    print("export: ok")

    # --watch marks what changed between passes.
    with open(path("w.json"), "w") as out:
        watch = procs.start(["tavrinctl", "status", "10.77.1.1", "--credentials", creds,
                             "--watch", "--every", "1", "--count", "2", "--json"], stdout=out)
    time.sleep(0.5)
    ctl("run", "record-start", "10.77.1.1", "--credentials", creds, stdout=subprocess.DEVNULL)
    rc = watch.wait(60)
    procs.forget(watch)
    if rc != 0:
        fail("watch: exit %d" % rc)
    passes = read("w.json").splitlines()
    if len(passes) < 2 or json.loads(passes[1])["changes"] != ["10.77.1.1 started recording"]:
        fail("watch: " + read("w.json"))
    print("status: ok")


def results(text, *fields):
    return [tuple(row[f] for f in fields) for row in json.loads(text)["results"]]


def run():
    creds = make_credentials()
    # A dry run shows who would get what and sends nothing.
    out = ctl("run", "record-start", "10.77.1.1", "10.77.1.2", "--credentials", creds,
              "--dry-run").stdout
    if "10.77.1.2  admin  GET /vb.htm?start_rc=1" not in out.splitlines():
        fail("dry run: " + out)
    if log_count(1, "start_rc") or log_count(2, "start_rc"):
        fail("dry run sent")
    # One failure (login refused), one success; exit 1 because one failed.
    r = ctl("run", "record-start", "10.77.1.1", "10.77.1.2", "--credentials", creds, "--json",
            expect=None)
    if r.returncode != 1:
        fail("run with a failure: exit %d" % r.returncode)
    write("r1.json", r.stdout)
    if results(r.stdout, "address", "result", "reason") != [
            ("10.77.1.1", "ok", ""), ("10.77.1.2", "failed", "login refused")]:
        fail(r.stdout)
    # The host is fixed; --retry-failed repeats only the failed one.
    rig_ctl("start", "2", "--no-rtsp")
    out = ctl("run", "--retry-failed", path("r1.json"), "--credentials", creds, "--json").stdout
    if results(out, "address", "result") != [("10.77.1.2", "ok")]:
        fail("retry: " + out)
    if log_count(1, "start_rc=1 HTTP") != 1:
        fail("host 1 asked again")
    if log_count(2, "start_rc=1 HTTP") < 1:
        fail("host 2 not asked again: " + host_log(2))
    # Destructive without --yes: the hosts are listed, nothing is sent, exit 3.
    r = ctl("run", "reboot", "10.77.1.3", "10.77.1.5", "--credentials", creds,
            stdout=subprocess.DEVNULL, expect=None)
    if r.returncode != 3 or "10.77.1.3 10.77.1.5" not in r.stderr:
        fail("reboot without --yes: %d %s" % (r.returncode, r.stderr))
    restart = "?ipcamrestartcmd HTTP"
    if log_count(3, restart) or log_count(5, restart):
        fail("sent without --yes")
    # With --yes: the recording host and the silent one are skipped, the other reboots.
    out = ctl("run", "reboot", "10.77.1.3", "10.77.1.4", "10.77.1.5", "--credentials", creds,
              "--yes", "--json").stdout
    got = [(a, result, reason.split(" ")[0])
           for a, result, reason in results(out, "address", "result", "reason")]
    if got != [("10.77.1.3", "skipped", "recording"), ("10.77.1.4", "skipped", "offline:"),
               ("10.77.1.5", "ok", "")]:
        fail("reboot: " + out)
    if (log_count(3, restart), log_count(5, restart)) != (0, 1):
        fail("reboot requests: %d %d" % (log_count(3, restart), log_count(5, restart)))
    ctl("run", "reboot", "10.77.1.3", "--credentials", creds, "--yes", "--while-recording",
        stdout=subprocess.DEVNULL)
    if log_count(3, restart) != 1:
        fail("--while-recording")
    # A UDP command goes to the host's own address and is confirmed by it.
    out = ctl("run", "reset-web-config", "10.77.1.5", "--credentials", creds, "--yes",
              "--json").stdout
    if json.loads(out)["results"][0]["result"] != "ok":
        fail("UDP command: " + out)
    if log_count(5, "10.77.1.5,reset web config") < 1:
        fail("UDP command not seen")
    print("run: ok")


METRICS = "http://127.0.0.1:9720/metrics"


def start_serve(creds, err, *extra):
    with open(path(err), "w") as f:
        return procs.start(["tavrinctl", "serve", "--scan", "--window", "500", "--credentials",
                            creds, "--interval", "1", *extra], stderr=f)


def polled(text):
    return has_line(text, r"^tavrin_polls_total [1-9]")


def query(expression):
    """One value of an instant query to the Prometheus beside the exporter; "none" without."""
    status, body = fetch("http://127.0.0.1:9090/api/v1/query?"
                         + urllib.parse.urlencode({"query": expression}))
    try:
        found = json.loads(body)["data"]["result"] if status == 200 else []
    except (ValueError, KeyError):
        found = []
    return found[0]["value"][1] if found else "none"


def serve():
    creds = make_credentials()
    # The hosts are those a broadcast finds; one that vanishes later stays listed, as down.
    exporter = start_serve(creds, "serve.err")
    poll(lambda: polled(page(METRICS)), 10, 0.1)
    metrics = page(METRICS)
    if not metrics:
        fail("no metrics: " + read("serve.err"))
    if subprocess.run(["promtool", "check", "metrics"], input=metrics, text=True,
                      check=False).returncode != 0:
        fail("promtool check metrics")
    if not has_line(metrics, r'^tavrin_host_up\{address="10\.77\.1\.2"\} 1$'):
        fail("host line: " + "".join(re.findall(r"^tavrin_host_up.*\n", metrics, re.M)))
    if not has_line(metrics, r'^tavrin_host_info\{address="10\.77\.1\.2",identifier='
                    r'"00:1c:27:4d:01:02",title="TVR-1000",model="[^"]*"\} 1$'):
        fail("info line: " + "".join(re.findall(r"^tavrin_host_info.*\n", metrics, re.M)))
    if not has_line(metrics, r'^tavrinctl_build_info\{version="[0-9.]*"\} 1$'):
        fail("no build info")
    if not has_line(metrics, r"^process_resident_memory_bytes [0-9]"):
        fail("no process metrics")
    # One host blackbox-style; HEAD answered like GET, without the body.
    probe = page("http://127.0.0.1:9720/probe?target=10.77.1.3")
    if not probe:
        fail("no /probe")
    if not has_line(probe, r'^tavrin_host_up\{address="10\.77\.1\.3"\} 1$'):
        fail("probe: " + probe)
    if "10.77.1.2" in probe:
        fail("probe page has other hosts")
    if fetch("http://127.0.0.1:9720/probe?target=10.77.1.9")[0] != 404:
        fail("probe of an unknown host")
    if fetch(METRICS, "HEAD")[0] != 200:
        fail("HEAD")
    # A real Prometheus scrapes the exporter, with the shipped alert rules loaded.
    write("prometheus.yml", """global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ["%s"]
scrape_configs:
  - job_name: tavrinctl
    static_configs: [{targets: ["127.0.0.1:9720"]}]
""" % RULES, 0o644)
    with open(path("prometheus.log"), "w") as log:
        procs.start(["prometheus", "--config.file=" + path("prometheus.yml"),
                     "--storage.tsdb.path=" + path("tsdb"), "--web.listen-address=127.0.0.1:9090"],
                    stdout=log, stderr=subprocess.STDOUT)
    ctl("run", "record-start", "10.77.1.1", "10.77.1.2", "--credentials", creds,
        stdout=subprocess.DEVNULL)
    got = poll(lambda: query("sum(tavrin_host_recording)") == "2", 30, 0.25)
    if not got:
        fail("recording hosts by Prometheus: %s; %s" % (
            query("sum(tavrin_host_recording)"), "".join(read("prometheus.log").splitlines(True)[-5:])))
    if query("tavrin_hosts") != "3":
        fail("tavrin_hosts")
    if query("count(tavrin_host_up == 1)") != "3":
        fail("hosts up")
    # The rules loaded and evaluate (none fires here).
    status, rules_now = fetch("http://127.0.0.1:9090/api/v1/rules")
    if status != 200:
        fail("no rules API")
    for rule in ("TavrinHostDown", "TavrinPollStalled", "TavrinNoLogin"):
        if rule not in rules_now:
            fail("rule %s not loaded: %s" % (rule, "".join(
                [line for line in read("prometheus.log").splitlines(True)
                 if "rule" in line.lower()][-3:])))
    rig_ctl("stop", "3")
    if not poll(lambda: query('tavrin_host_up{address="10.77.1.3"}') == "0", 30, 0.25):
        fail("a vanished host is not down: " + query('tavrin_host_up{address="10.77.1.3"}'))
    if query("tavrin_hosts") != "3":
        fail("tavrin_hosts after one vanished")
    rc = procs.stop(exporter, 30)
    if rc != 0:
        fail("serve ended with %d" % exit_status(rc))

    # Restarted while host 3 is still down: it is known (the inventory), so it stays listed as
    # down, with when it was last seen, instead of vanishing and resolving its alert. Its UDP
    # questions now wait 5 s, so every pass is under way for seconds.
    exporter = start_serve(creds, "serve2.err", "--timeout", "5000")
    poll(lambda: polled(page(METRICS)), 15, 0.1)
    metrics = page(METRICS)
    if not has_line(metrics, r'^tavrin_host_up\{address="10\.77\.1\.3"\} 0$'):
        fail("a known host is gone after a restart: "
             + "".join(re.findall(r"^tavrin_host_up.*\n", metrics, re.M)))
    if not has_line(metrics,
                    r'^tavrin_host_last_seen_timestamp_seconds\{address="10\.77\.1\.3"\} [1-9]'):
        fail("no last seen for the known host")
    if not has_line(metrics, r'^tavrin_host_info\{address="10\.77\.1\.3",identifier='
                    r'"00:1c:27:4d:01:03",title="TVR-1000"'):
        fail("the known host's names: "
             + "".join(re.findall(r'^.*info\{address="10\.77\.1\.3".*\n', metrics, re.M)))
    # Until an operator forgets it; the running exporter drops it at its next pass.
    if ctl("forget", "10.77.1.3", expect=None).stdout.rstrip("\n") != "forgot 10.77.1.3":
        fail("forget")
    r = ctl("forget", "10.77.1.3", expect=None)
    if r.returncode != 1 or "none of the hosts was known" not in r.stderr:
        fail("forget twice: %d" % r.returncode)

    def forgotten():
        text = page(METRICS)
        return text if text and 'address="10.77.1.3"' not in text else None
    metrics = poll(forgotten, 15, 0.1)
    if not metrics:
        fail("a forgotten host is still served")
    if not has_line(metrics, r"^tavrin_hosts 2$"):
        fail("tavrin_hosts after forget")
    # SIGTERM while a pass waits on a host that takes requests and never answers (its
    # time-out 5 s): the exporter ends within 2 s.
    before = log_count(3, "getalarmstatus")
    rig_ctl("start", "3", "--no-rtsp", "--http-silent")
    if not poll(lambda: log_count(3, "getalarmstatus") > before, 15, 0.1):
        fail("the hanging host was not asked")
    start = time.monotonic()
    rc = procs.stop(exporter, 30)
    stop_ms = elapsed_ms(start)
    if rc != 0:
        fail("serve ended with %d" % exit_status(rc))
    if stop_ms >= 2000:
        fail("serve took %d ms to stop" % stop_ms)
    print("serve: ok (stopped in %d ms)" % stop_ms)


# tavrinctl's arguments | what the one line of standard error says ({d}: the rig's directory)
BAD_LINES = """
frobnicate 10.77.1.1 | unknown command 'frobnicate'
status 10.77.1.300 | malformed address or range '10.77.1.300'
status 10.077.1.1 | malformed address
status 10.77.1.0/x | malformed range '10.77.1.0/x'
status 10.77.0.0/15 | larger than a /16
scan --range 10.0.0.0/8 | larger than a /16
status | no hosts
status 10.77.1.1 --credentials {d}/missing | cannot be read
status 10.77.1.1 --credentials {d}/open | is open to others (mode 0644)
status 10.77.1.1 --credentials {d}/badline | line 1: want ADDRESS USER PASSWORD
status 10.77.1.1 --password=s3cr3t | unknown option '--password'
status 10.77.1.1 --timeout 0 | --timeout takes a number
run frobnicate 10.77.1.1 | unknown host command 'frobnicate'
run record-start | no hosts
run --retry-failed {d}/other.json | is not one of tavrinctl's run results
run --retry-failed {d}/garbage.txt | is not one of tavrinctl's run results
export 10.77.1.1 | export needs --csv or --json
serve 10.77.1.1 --listen 10.77.1 | malformed listen address
"""


def badinput():
    write("open", "* admin 123456\n", 0o644)
    write("badline", "not-an-address admin s3cr3t-pw\n")
    write("other.json", '{"kind":"something-else","version":1,"results":[]}\n')
    write("garbage.txt", "garbage\n")
    env = dict(os.environ, TAVRINCTL_STORE=path("none.db"))
    for line in BAD_LINES.format(d=D).strip().splitlines():
        args, expected = (part.strip() for part in line.split("|"))
        r = ctl(*args.split(), expect=None, env=env)
        if r.returncode != 2:
            fail("'%s': exit %d" % (args, r.returncode))
        if r.stderr.count("\n") != 1:
            fail("'%s': stderr %s" % (args, r.stderr))
        if r.stdout:
            fail("'%s': wrote %s" % (args, r.stdout))
        if expected not in r.stderr:
            fail("'%s': %s" % (args, r.stderr))
        if "s3cr3t" in r.stderr:
            fail("'%s' showed a secret" % args)
    r = ctl("status", "10.77.1.1", expect=None, env=dict(os.environ, TAVRINCTL_TIMEOUT_MS="soon"))
    if r.returncode != 2 or "TAVRINCTL_TIMEOUT_MS" not in r.stderr:
        fail("bad environment: %d" % r.returncode)
    # Nothing reached the host.
    if log_count(1, '"proto"') != 0:
        fail("a bad command line sent: " + host_log(1))
    print("badinput: ok")


def addresses(text):
    return " ".join(h["address"] for h in json.loads(text))


def sweep():
    creds = make_credentials()
    # Host 6 (silent) was seen in an earlier run: it is a row, as down; nobody else is.
    write("inventory.json", '{"kind":"tavrinctl-inventory","version":1,'
          '"hosts":{"10.77.1.6":{"first_seen":1600000000}}}\n')
    r = ctl("status", "10.77.1.0/24", "--credentials", creds, "--json", expect=None)
    if r.returncode != 1:
        fail("status of a range with a known host down: exit %d" % r.returncode)
    rows = [(h["address"], h["up"]) for h in json.loads(r.stdout)]
    if rows != [("10.77.1.%d" % i, i != 6) for i in range(1, 7)]:
        fail("rows: " + addresses(r.stdout))
    # A directly attached range is swept by broadcast: no host got a probe of its own.
    for i in range(1, 6):
        own = [line for line in host_log(i).splitlines() if "vostrami:get network info" in line
               and '"to":"255.255.255.255"' not in line]
        if len(own) > 1:
            fail("host %d got unicast sweep probes" % i)
    # a-b ranges and a hosts file; a routed range is swept address by address at --rate.
    write("hosts", "10.77.1.4  # the fourth room\n\n10.90.1.1-10.90.1.40\n")
    start = time.monotonic()
    out = ctl("status", "10.77.1.1-2", "--hosts-file", path("hosts"), "--credentials", creds,
              "--json", "--rate", "100").stdout
    took = elapsed_ms(start)
    if addresses(out) != "10.77.1.1 10.77.1.2 10.77.1.4 10.90.1.1 10.90.1.2":
        fail("a-b and hosts file: " + addresses(out))
    # 40 addresses at 100 a second, 38 of them twice: at least 0.7 s of sending.
    if took < 700:
        fail("the sweep took %d ms: not paced" % took)
    # A directly attached /16 in one broadcast window; a routed one would take 26 s.
    out = ctl("scan", "--range", "10.77.0.0/16", "--json", timeout=60).stdout
    if len(json.loads(out)) != 5:
        fail("on-link /16: " + out)
    # run: only the hosts that answer the sweep are acted on.
    out = ctl("run", "record-start", "10.77.1.0/24", "--credentials", creds, "--json",
              expect=None).stdout
    if results(out, "address", "result") != [("10.77.1.%d" % i, "ok" if i != 6 else "skipped")
                                             for i in range(1, 7)]:
        fail("run on a range: " + out)
    # The addresses one command takes are capped.
    r = ctl("status", *("10.%d.0.0/16" % i for i in range(1, 6)), stdout=subprocess.DEVNULL,
            expect=None)
    if r.returncode != 2 or "more than 262144 addresses" not in r.stderr:
        fail("cap: %d %s" % (r.returncode, r.stderr))
    print("sweep: ok")


def sent_record_start(i):
    return log_count(i, "start_rc=1 HTTP")


def interrupt():
    creds = make_credentials()
    # One host at a time, 0.5 s each (two delayed exchanges): the signal comes once the second
    # host got its command, while the third is under way or about to be.
    with open(path("r1.json"), "w") as out, open(path("r1.err"), "w") as err:
        running = procs.start(["tavrinctl", "run", "record-start", *HOSTS, "--credentials", creds,
                               "--parallel", "1", "--json"], stdout=out, stderr=err)
    poll(lambda: sent_record_start(2) != 0, 5, 0.05)
    running.send_signal(signal.SIGTERM)
    rc = exit_status(running.wait(30))
    procs.forget(running)
    if rc != 143:
        fail("interrupted run: exit %d, %s" % (rc, read("r1.err")))
    if "interrupted by SIGTERM" not in read("r1.err"):
        fail("no word on stderr: " + read("r1.err"))
    r = json.loads(read("r1.json"))
    if r["interrupted"] != "SIGTERM":
        fail("not marked interrupted: %r" % r)
    outcomes = [x["result"] for x in r["results"]]
    done = outcomes.count("ok")
    # What was under way finished; nothing new was started; every host has a row.
    if len(outcomes) != 6 or not 2 <= done <= 4:
        fail("outcomes: %r" % outcomes)
    if outcomes != ["ok"] * done + ["not-reached"] * (6 - done):
        fail("outcomes: %r" % outcomes)
    for i, x in enumerate(r["results"]):
        sent = sent_record_start(i + 1)
        if sent != (1 if x["result"] == "ok" else 0):
            fail("%r: sent %d" % (x, sent))
    print("interrupted run:", outcomes)
    # --retry-failed goes on with the hosts not reached, and only with them.
    again = json.loads(ctl("run", "--retry-failed", path("r1.json"), "--credentials", creds,
                           "--json").stdout)["results"]
    if [x["address"] for x in again] != [x["address"] for x in r["results"] if x["result"] != "ok"]:
        fail("retried: %r" % again)
    if not all(x["result"] == "ok" for x in again):
        fail("retried: %r" % again)
    for i in range(1, 7):
        if sent_record_start(i) != 1:
            fail("host %d got record-start %d times" % (i, sent_record_start(i)))
    print("interrupt: ok")


def terminal():
    creds = make_credentials()
    # The default table fits 80 columns and ends with a summary; --wide has every column.
    table = ctl("status", *HOSTS, "--credentials", creds, expect=None).stdout
    wide_lines = [line for line in table.splitlines() if len(line) > 80]
    if wide_lines:
        fail("too wide: %s\n%s" % (wide_lines, table))
    if table.splitlines()[-1:] != ["3 hosts: 2 up, 1 down; 0 recording"]:
        fail("summary: %s" % table.splitlines()[-1:])
    wide = ctl("status", *HOSTS, "--credentials", creds, "--wide", expect=None).stdout
    if not re.search(r"IDENTIFIER.*LAST SEEN.*NOTE", wide.split("\n", 1)[0]):
        fail("wide: " + wide.split("\n", 1)[0])
    # --down: only the host that is down; its RTT is unknown, not a time-out's length.
    out = ctl("status", *HOSTS, "--credentials", creds, "--down", "--json", expect=None).stdout
    if [(h["address"], h["rtt_ms"]) for h in json.loads(out)] != [("10.77.1.3", None)]:
        fail("--down: " + out)
    # --watch ends with the status of its last pass.
    r = ctl("status", "10.77.1.3", "--credentials", creds, "--watch", "--count", "1",
            stdout=subprocess.DEVNULL, expect=None)
    if r.returncode != 1:
        fail("--watch with a host down: exit %d" % r.returncode)
    # Output that cannot be written fails the command.
    with open("/dev/full", "w") as full:
        r = ctl("export", "--csv", "10.77.1.1", "--credentials", creds, stdout=full, expect=None)
    if r.returncode != 4 or "cannot write the output" not in r.stderr:
        fail("/dev/full: %d %s" % (r.returncode, r.stderr))
    # Without --credentials and ./nothing.db: the searcher's store, and a word on where.
    for name in ("home", "cwd"):
        os.makedirs(path(name), exist_ok=True)
    r = ctl("status", "10.77.1.1", stdout=subprocess.DEVNULL, expect=None, cwd=path("cwd"),
            env=dict(os.environ, HOME=path("home"), XDG_DATA_HOME=""))
    if ("looked in ./nothing.db, then %s/.local/share/tavrin/nothing.db" % path("home")
            not in r.stderr):
        fail("store: " + r.stderr)
    # --listen :PORT (every interface) and a host name.
    for listen in (":9731", "localhost:9732"):
        with open(path("serve.err"), "w") as err:
            exporter = procs.start(["tavrinctl", "serve", "10.77.1.1", "--credentials", creds,
                                    "--listen", listen, "--interval", "60"], stderr=err)
        port = listen.rsplit(":", 1)[1]
        ok = poll(lambda: page("http://127.0.0.1:%s/metrics" % port), 5, 0.1)
        procs.stop(exporter, 30)
        if not ok:
            fail("--listen %s: %s" % (listen, read("serve.err")))
    print("terminal: ok")


def own_login_scan():
    # A hosts list that was dead on deployment day: a room with a login of its own that never
    # answered (no host at its address, in no inventory) is a row, down, under --scan: in
    # status and in serve's page, so its alert fires.
    creds = write("creds", "* admin 123456\n10.77.1.9 admin 123456\n")
    out = ctl("status", "--scan", "--window", "500", "--timeout", "500", "--credentials", creds,
              "--json", expect=1).stdout
    rows = [(h["address"], h["up"]) for h in json.loads(out)]
    if rows != [("10.77.1.1", True), ("10.77.1.2", True), ("10.77.1.9", False)]:
        fail("rows: %r" % rows)
    exporter = start_serve(creds, "serve.err", "--timeout", "500", "--listen", "127.0.0.1:9720")
    poll(lambda: polled(page(METRICS)), 10, 0.1)
    metrics = page(METRICS)
    if not metrics:
        fail("no metrics: " + read("serve.err"))
    if not has_line(metrics, r'^tavrin_host_up\{address="10\.77\.1\.9"\} 0$'):
        fail("the dead room is not served down: "
             + "".join(re.findall(r"^tavrin_host_up.*\n", metrics, re.M)))
    if not has_line(metrics, r"^tavrin_hosts_down 1$"):
        fail("hosts down: " + "".join(re.findall(r"^.*hosts_down.*\n", metrics, re.M)))
    rc = procs.stop(exporter, 30)
    if rc != 0:
        fail("serve ended with %d" % exit_status(rc))
    print("own logins under --scan: ok")


def value(text, name):
    """The value of the sample NAME (without labels) on a metrics page, or None."""
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == name:
            return parts[1]
    return None


class FloodRounds(threading.Thread):
    """bench/udp_reply_flood in host 3's namespace, ROUNDS times one after the other, each
    answering the next probe it sees with 10,000 replies from made-up addresses of its own
    (every other round naming its made-up sender too); its output into OUT."""

    def __init__(self, flooder, rounds, out):
        super().__init__()
        self.flooder, self.rounds, self.out = flooder, rounds, out
        self.failed = None  # the exit status of a round that failed
        self.lock = threading.Lock()
        self.current = None
        self.stopping = False

    def run(self):
        for n in range(1, self.rounds + 1):
            args = [RIG_CTL, "exec", "3", self.flooder, "10000", "0.3", "10.77.%d.1" % (n * 40 - 20)]
            with self.lock:
                if self.stopping:
                    return
                self.current = subprocess.Popen(args + (["named"] if n % 2 == 0 else []),
                                                stdout=self.out, stderr=subprocess.STDOUT)
            rc = self.current.wait()
            if rc != 0:
                self.failed = rc
                return

    def stop(self):
        with self.lock:
            self.stopping = True
            if self.current and self.current.poll() is None:
                self.current.terminate()
        self.join(30)


def discovery_flood():
    # A machine on the LAN answers each of four probes with 10,000 replies from made-up
    # addresses; every other round the replies also name their made-up sender, so the cap
    # and the cheap check are what stops them. Scraped throughout: the two real hosts are on
    # every page, a pass takes at most twice its quiet time and the page at most twice its
    # quiet size, and the answers are counted as dropped.
    flooder = shutil.which("udp_reply_flood")
    if not flooder:
        print("skipped: built without bench/udp_reply_flood", flush=True)
        sys.exit(77)
    rig_ctl("stop", "3")  # its namespace is the flooder's
    creds = make_credentials()
    with open(path("serve.err"), "w") as err:
        exporter = procs.start(["tavrinctl", "serve", "--scan", "--window", "1000", "--timeout",
                                "500", "--interval", "1", "--credentials", creds, "--inventory",
                                path("inventory.json"), "--listen", "127.0.0.1:9720"], stderr=err)

    def scrape():
        """One page, with both real hosts on it, up."""
        status, text = fetch(METRICS, timeout=5)
        if status != 200:
            fail("no page: " + read("serve.err"))
        for h in ("10.77.1.1", "10.77.1.2"):
            if not has_line(text, r'^tavrin_host_up\{address="%s"\} 1$' % re.escape(h)):
                fail("host %s missing from a scrape: %d hosts on it"
                     % (h, len(re.findall(r"^tavrin_host_up", text, re.M))))
        return text, len(text.encode("utf-8"))

    poll(lambda: int(value(page(METRICS), "tavrin_polls_total") or 0) >= 3, 10, 0.1)
    # Quiet: the longest pass and the largest page of a few scrapes.
    quiet_pass, quiet_page = 0.0, 0
    for _ in range(12):
        text, size = scrape()
        quiet_pass = max(quiet_pass, float(value(text, "tavrin_poll_duration_seconds")))
        quiet_page = max(quiet_page, size)
        time.sleep(0.25)
    if value(text, "tavrin_discovery_dropped_total") != "0":
        fail("dropped while quiet: %s" % value(text, "tavrin_discovery_dropped_total"))

    # The flood: four rounds (two may meet one pass's three broadcasts).
    with open(path("flood.out"), "w") as out:
        flood = FloodRounds(flooder, 4, out)
        flood.start()
        try:
            flood_pass, flood_page, scrapes, polls_at_end = 0.0, 0, 0, None
            for _ in range(400):  # 100 s at most
                text, size = scrape()
                scrapes += 1
                flood_pass = max(flood_pass, float(value(text, "tavrin_poll_duration_seconds")))
                flood_page = max(flood_page, size)
                polls = int(value(text, "tavrin_polls_total"))
                if polls_at_end is None and not flood.is_alive():
                    polls_at_end = polls
                # Two whole passes after the last round.
                if polls_at_end is not None and polls >= polls_at_end + 2:
                    break
                time.sleep(0.25)
        finally:
            flood.stop()
    if polls_at_end is None:
        fail("the flood did not end: " + read("flood.out"))
    if flood.failed is not None:
        fail("the flooder failed: " + read("flood.out"))
    sent = sum(int(line.split()[1]) for line in read("flood.out").splitlines()
               if line.startswith("udp_reply_flood:"))
    dropped = int(value(text, "tavrin_discovery_dropped_total"))
    print("quiet: pass %s s, page %d B; flood: pass %s s, page %d B; %d scrapes; %d replies "
          "sent, %d dropped" % (quiet_pass, quiet_page, flood_pass, flood_page, scrapes, sent,
                                dropped), flush=True)
    if sent != 40000:
        fail("the flooder sent %d of 40000: %s" % (sent, read("flood.out")))
    # Most of them reached a scan's window and were counted (a round set off by the last of a
    # pass's broadcasts runs past its window: those answers are never read).
    if dropped < 30000:
        fail("only %d of %d answers counted as dropped" % (dropped, sent))
    if flood_pass > 2 * quiet_pass:
        fail("a pass took %s s under the flood, %s s quiet" % (flood_pass, quiet_pass))
    if flood_page > 2 * quiet_page:
        fail("the page grew to %d B from %d B" % (flood_page, quiet_page))
    info = len(re.findall(r"^tavrin_host_info", text, re.M))
    if info != 2:
        fail("info series: %d" % info)
    try:
        hosts = len(json.loads(read("inventory.json"))["hosts"])
    except (OSError, ValueError, KeyError):
        hosts = "?"
    if hosts != 2:
        fail("the inventory holds %s hosts" % hosts)
    rc = procs.stop(exporter, 30)
    if rc != 0:
        fail("serve ended with %d" % exit_status(rc))
    print("discovery flood: ok")


def whole_rows(name):
    """The whole result rows in a results file (a row cut short by a full disk is none)."""
    n = 0
    try:
        text = read(name)
    except OSError:
        return 0
    for line in text.splitlines():
        if line.startswith('    {"address"'):
            try:
                json.loads(line.strip().rstrip(","))
                n += 1
            except ValueError:
                pass
    return n


def numbered(first, last):
    """The hosts FIRST..LAST, each given (a range would be swept first)."""
    return ["10.77.1.%d" % i for i in range(first, last + 1)]


def asked(first, last):
    """The hosts FIRST..LAST that got record-start."""
    return [i for i in range(first, last + 1) if sent_record_start(i) >= 1]


CLONE_NEWNS = 0x00020000


def run_on_full_disk(hosts, creds):
    """record-start for HOSTS, one at a time, with standard output into a file on a full file
    system: a tmpfs of 8 KiB in a mount namespace of a child of this process alone, full but
    for the rest of the page the record starts in (2600 bytes are written before it), some
    1.5 KB. Leaves full.rc ("exit N"), full.err and r3.json (what the run wrote)."""
    child = os.fork()
    if child:
        os.waitpid(child, 0)
        return
    status = 1
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            raise OSError(ctypes.get_errno(), "unshare")
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        full = path("full")
        os.makedirs(full, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full], check=True)
        try:
            with open(os.path.join(full, "filler"), "wb") as f:
                f.write(bytes(4096))
            with open(os.path.join(full, "r.json"), "wb") as out, open(path("full.err"), "w") as err:
                out.write(bytes(2600))
                out.flush()
                rc = subprocess.run(["tavrinctl", "run", "record-start", *hosts, "--parallel", "1",
                                     "--credentials", creds, "--json"], stdout=out,
                                    stderr=err).returncode
            write("full.rc", "exit %d\n" % exit_status(rc))
            with open(os.path.join(full, "r.json"), "rb") as f:
                f.seek(2600)
                record = f.read()
            with open(path("r3.json"), "wb") as f:
                f.write(record)
        finally:
            subprocess.run(["umount", full], check=False)
        status = 0
    except BaseException as e:  # the child never returns into the case
        print("full disk: %s" % e, file=sys.stderr, flush=True)
    finally:
        os._exit(status)


def run_record():
    # run --json > FILE as a record of what was done, from the fault's side: a run killed
    # with SIGKILL after some hosts leaves a file --retry-failed takes up (only the hosts not
    # yet done); on a full file system the run acts on no host after the record failed and
    # says "No space left on device"; standard output on /dev/full says so too.
    os.environ["TAVRINCTL_INVENTORY"] = "-"
    creds = make_credentials()
    # Killed: hosts 1-3 answer, 4 is cut off (its probe takes the whole time-out), then 5-6.
    rig_ctl("link", "4", "down")
    with open(path("r1.json"), "w") as out, open(path("r1.err"), "w") as err:
        running = procs.start(["tavrinctl", "run", "record-start", *numbered(1, 6), "--parallel",
                               "1", "--timeout", "1000", "--credentials", creds, "--json"],
                              stdout=out, stderr=err)
    poll(lambda: whole_rows("r1.json") >= 3, 5, 0.05)
    running.kill()
    running.wait()
    procs.forget(running)
    if whole_rows("r1.json") != 3:
        fail("rows before the kill: " + read("r1.json"))
    if asked(1, 6) != [1, 2, 3]:
        fail("asked before the kill: %r" % asked(1, 6))
    try:
        json.loads(read("r1.json"))
        fail("the killed run's file is whole: " + read("r1.json"))
    except ValueError:
        pass
    rig_ctl("link", "4", "up")
    poll(lambda: fetch("http://10.77.1.4/", timeout=1)[0] != 0, 5, 0.1)
    out = ctl("run", "--retry-failed", path("r1.json"), "--credentials", creds, "--json").stdout
    if results(out, "address", "result") != [("10.77.1.4", "ok"), ("10.77.1.5", "ok"),
                                             ("10.77.1.6", "ok")]:
        fail("retry after the kill: " + out)
    for i in range(1, 7):
        if sent_record_start(i) != 1:
            fail("host %d asked %d times" % (i, sent_record_start(i)))
    print("killed run taken up: ok", flush=True)

    # A full disk: the rows that fit are written, then no further host is asked.
    run_on_full_disk(numbered(7, 40), creds)
    rc = read("full.rc").strip() if os.path.exists(path("full.rc")) else "none"
    err = read("full.err").rstrip("\n") if os.path.exists(path("full.err")) else ""
    if rc != "exit 4":
        fail("run on a full disk: %s, %s" % (rc, err))
    if "cannot write the results: No space left on device" not in err:
        fail("the message: " + err)
    written = whole_rows("r3.json")
    n_asked = len(asked(7, 40))
    print("full disk: %d rows written, %d of 34 hosts asked; %s" % (written, n_asked, err),
          flush=True)
    if written < 5:
        fail("only %d rows fitted" % written)
    # The one host whose row did not fit was asked; none after it.
    if n_asked != written + 1:
        fail("%d hosts asked, %d rows written" % (n_asked, written))
    if len(asked(7, 7 + n_asked - 1)) != n_asked:
        fail("not the first hosts: %r" % asked(7, 40))
    # --retry-failed takes every host without a row, the one asked last included.
    out = ctl("run", "--retry-failed", path("r3.json"), "--credentials", creds, "--json").stdout
    again = [r for r in json.loads(out)["results"] if r["result"] == "ok"]
    if len(again) != 34 - written:
        fail("the retry after the full disk took %d hosts" % len(again))

    # Standard output on /dev/full: the right cause, whatever ran meanwhile.
    for command in ("run record-start 10.77.1.1", "status 10.77.1.1"):
        with open("/dev/full", "w") as full:
            r = ctl(*command.split(), "--credentials", creds, "--json", stdout=full, expect=None)
        if r.returncode != 4:
            fail("%s > /dev/full: exit %d, %s" % (command, r.returncode, r.stderr))
        if "No space left on device" not in r.stderr:
            fail("%s > /dev/full: %s" % (command, r.stderr))
    print("full disk and /dev/full: ok")


def picture():
    """tavrinctl picture with the real tavrin-picture: a live, a black, a sound-only, a frozen
    and an absent picture, and an address nobody holds."""
    beside = os.path.join(os.path.dirname(shutil.which("tavrinctl") or ""), "tavrin-picture")
    if not os.access(beside, os.X_OK):
        fail("no tavrin-picture beside tavrinctl: " + beside)
    creds = make_credentials()  # the titles; and no word on where logins were looked for
    rooms = path("rooms")
    start = time.monotonic()
    r = ctl("picture", "--scan", "10.77.1.99", "--credentials", creds, "--window", "1000",
            "--seconds", "4", "--json", "--snapshot", rooms, expect=1)
    took = elapsed_ms(start)
    # The scan's window, then the checks side by side: the slowest is the absent picture (its
    # 4 s bound) or the silent address (its connection time-out).
    if took > 12000:
        fail("picture took %d ms" % took)
    rows = {row["address"]: row for row in json.loads(r.stdout)}
    if sorted(rows) != ["10.77.1.%d" % i for i in (1, 2, 3, 4, 5, 99)]:
        fail("rows: %r" % sorted(rows))

    def near(value, within):
        return lambda got: got is not None and abs(got - value) <= within

    def snapshot(address):
        return os.path.join(rooms, address + ".jpg")

    check_fields(rows, "10.77.1.1", up=True, state="ok", codec="h264", width=640, height=360,
                 frame_rate=near(25, 0.5), key_frame_interval=near(1.0, 0.05),
                 bit_rate=lambda v: v > 10000, snapshot=snapshot("10.77.1.1"))
    check_fields(rows, "10.77.1.2", state="black", detail=lambda v: v.startswith("black for"),
                 snapshot=snapshot("10.77.1.2"))
    check_fields(rows, "10.77.1.3", up=True, state="no-video", codec=None, snapshot=None)
    check_fields(rows, "10.77.1.4", state="frozen", codec="h264")
    check_fields(rows, "10.77.1.5", up=True, state="no-video", snapshot=None)
    check_fields(rows, "10.77.1.99", up=False, state="unreachable", detail=lambda v: v != "")
    for address in ("10.77.1.1", "10.77.1.2"):
        with open(snapshot(address), "rb") as f:
            jpeg = f.read()
        if jpeg[:2] != b"\xff\xd8" or len(jpeg) > 40 * 1024:
            fail("snapshot of %s: %d bytes" % (address, len(jpeg)))
    if os.path.exists(snapshot("10.77.1.3")):
        fail("a snapshot of a host without video")
    if os.stat(rooms).st_mode & 0o777 != 0o750:
        fail("snapshot directory mode %o" % (os.stat(rooms).st_mode & 0o777))
    # One live host: exit 0, the table and its summary.
    table = ctl("picture", "10.77.1.1", "--credentials", creds).stdout
    if not has_line(table, r"^10\.77\.1\.1 +ok +h264 +640x360 +25\.0 "):
        fail("table: " + table)
    if table.splitlines()[-1:] != ["1 host: 1 ok"]:
        fail("summary: " + table)
    # The same host's picture going black while it runs: the next check says so.
    rig_ctl("picture", "1", "black")
    out = ctl("picture", "10.77.1.1", "--credentials", creds, "--json", expect=1).stdout
    if json.loads(out)[0]["state"] != "black":
        fail("after the host's picture went black: " + out)
    # Without the picture program: one line naming the package, every row not-checked, 4.
    r = ctl("picture", "10.77.1.1", "--credentials", creds, "--json", expect=4,
            env=dict(os.environ, TAVRINCTL_PICTURE=path("none")))
    if "install the package tavrinctl-picture" not in r.stderr or len(r.stderr.splitlines()) != 1:
        fail("stderr without tavrin-picture: " + r.stderr)
    if json.loads(r.stdout)[0]["state"] != "not-checked":
        fail("without tavrin-picture: " + r.stdout)
    print("picture: ok")


def serve_pictures():
    """serve's picture checks every 5 s over a live, a black, a frozen, an absent, an H.265
    and a red host (resized while it runs): each one's state on /metrics within an interval
    and a check, healing back to ok as quickly; the red host's snapshot red and small, and
    scaled to the widths asked."""
    import crypt  # bcrypt, as htpasswd -B makes it; deprecated, still in Python 3.11
    creds = make_credentials()
    web = path("web.yml")
    write(web, "basic_auth_users:\n  admin: %s\ntavrin:\n  metrics_without_login: true\n"
          % crypt.crypt("pw", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)))
    interval = 5
    exporter = start_serve(creds, "serve_pictures.err", "--picture-interval", str(interval),
                           "--seconds", "4", "--web.config.file", web)
    # One round after the first pass, each check at most its 4 s (and the round's spread).
    bound = 2 + interval + 4 + 3

    def state_is(address, state):
        return has_line(page(METRICS), r'^tavrin_host_picture_state\{address="%s",state="%s"\} 1$'
                        % (re.escape(address), state))

    want = {"10.77.1.1": "ok", "10.77.1.2": "black", "10.77.1.3": "frozen",
            "10.77.1.4": "no-video", "10.77.1.5": "ok", "10.77.1.6": "ok"}
    start = time.monotonic()
    for address, state in want.items():
        if not poll(lambda: state_is(address, state), bound - (time.monotonic() - start), 0.25):
            fail("%s not %s within %d s: %s" % (address, state, bound, page(METRICS)))
    metrics = page(METRICS)
    if not has_line(metrics, r'^tavrin_host_picture_codec_info\{address="10\.77\.1\.5",'
                    r'codec="hevc"\} 1$'):
        fail("the H.265 host's codec: " + metrics)
    lint = subprocess.run(["promtool", "check", "metrics"], input=metrics, text=True,
                          capture_output=True, check=False)
    if lint.returncode != 0:
        fail("promtool check metrics: " + lint.stdout + lint.stderr)
    probe = page("http://127.0.0.1:9720/probe?target=10.77.1.2")
    if not has_line(probe, r'^tavrin_host_picture_state\{address="10\.77\.1\.2",'
                    r'state="black"\} 1$') or "10.77.1.1" in probe:
        fail("probe: " + probe)

    # The red host's snapshot, behind the login: red, a JPEG, small.
    url = "http://127.0.0.1:9720/snapshot?target=10.77.1.6&width=320"
    try:
        WEB.open(url, timeout=10)
        fail("a snapshot without a login")
    except urllib.error.HTTPError as e:
        if e.code != 401:
            fail("a snapshot without a login: %d" % e.code)
    request = urllib.request.Request(url, headers={"Authorization": "Basic YWRtaW46cHc="})
    with WEB.open(request, timeout=10) as r:
        jpeg, headers = r.read(), r.headers
    if headers.get("Content-Type") != "image/jpeg" or not headers.get("Last-Modified") \
            or not headers.get("Cache-Control", "").startswith("private, max-age="):
        fail("snapshot headers: %s" % dict(headers))
    if jpeg[:2] != b"\xff\xd8" or len(jpeg) > 40 * 1024:
        fail("snapshot: %d bytes" % len(jpeg))

    def red_of_width(jpeg):
        """The picture's width when it is red (None when not)."""
        seen = subprocess.run(["convert", "jpeg:-", "-format", "%w ", "-write", "info:-",
                               "-resize", "1x1!", "-depth", "8", "txt:-"],
                              input=jpeg, capture_output=True, check=True).stdout.decode()
        rgb = re.search(r"\((\d+),(\d+),(\d+)", seen)
        if not rgb or not (int(rgb[1]) > 180 and int(rgb[2]) < 70 and int(rgb[3]) < 70):
            fail("the red host's snapshot is not red: " + seen)
        return int(seen.split()[0])

    stored = red_of_width(jpeg)
    if stored != 320:
        fail("the red host's snapshot is %d px wide" % stored)

    # Scaled to the width asked, never enlarged, with the kept one's headers; a width that is
    # no number from 16 to 8192 refused; the login still wanted.
    def snapshot_answer(width, login=True):
        request = urllib.request.Request(
            "http://127.0.0.1:9720/snapshot?target=10.77.1.6&width=" + width,
            headers={"Authorization": "Basic YWRtaW46cHc="} if login else {})
        try:
            with WEB.open(request, timeout=10) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    for width, wide in (("160", 160), ("8192", stored), ("17", 17)):
        status, headers, scaled = snapshot_answer(width)
        if status != 200 or headers.get("Content-Type") != "image/jpeg" \
                or not headers.get("Last-Modified") \
                or not headers.get("Cache-Control", "").startswith("private, max-age="):
            fail("width=%s: %d %s" % (width, status, dict(headers)))
        if red_of_width(scaled) != wide:
            fail("width=%s: not %d px wide" % (width, wide))
    for width in ("abc", "9999", "15"):
        status, _, body = snapshot_answer(width)
        if status != 400 or body != b"width wants a number from 16 to 8192\n":
            fail("width=%s: %d %r" % (width, status, body))
    if snapshot_answer("160", login=False)[0] != 401:
        fail("a scaled snapshot without a login")
    request = urllib.request.Request("http://127.0.0.1:9720/snapshot?target=10.77.1.99",
                                     headers={"Authorization": "Basic YWRtaW46cHc="})
    try:
        WEB.open(request, timeout=10)
        fail("a snapshot of an unknown host")
    except urllib.error.HTTPError as e:
        if e.code != 404:
            fail("a snapshot of an unknown host: %d" % e.code)

    # Resized, and healed: within an interval and a check again.
    rig_ctl("picture", "6", "size", "480x270")
    rig_ctl("picture", "2", "live")
    rig_ctl("picture", "3", "live")
    start = time.monotonic()
    bound = interval + 4 + 3
    for address in ("10.77.1.2", "10.77.1.3"):
        if not poll(lambda: state_is(address, "ok"), bound - (time.monotonic() - start), 0.25):
            fail("%s not back to ok within %d s: %s" % (address, bound, page(METRICS)))
    if not poll(lambda: has_line(page(METRICS),
                                 r'^tavrin_host_picture_width_pixels\{address="10\.77\.1\.6"\} 480$'),
                bound - (time.monotonic() - start), 0.25):
        fail("the resized host's width: " + page(METRICS))

    # The one decoder process killed while it checks: it comes back, and every host is judged
    # as it is (checks in flight checked again alone), none undecodable.
    def decoder():
        """The exporter's long-lived tavrin-picture child: (pid, its threads) or None."""
        def proc(name):
            with open(name, encoding="utf-8", errors="replace") as f:
                return f.read()
        children = []
        for task in glob.glob("/proc/%d/task/*/children" % exporter.pid):
            children += proc(task).split()
        for child in children:
            try:
                if "--checks-from-stdin" in proc("/proc/%s/cmdline" % child).split("\0"):
                    return int(child), len(os.listdir("/proc/%s/task" % child))
            except OSError:
                pass
        return None
    if not poll(lambda: (decoder() or (0, 0))[1] > 1, interval + 4, 0.05):
        fail("no decoder child with a check under way: %s" % (decoder(),))
    killed = decoder()[0]
    os.kill(killed, signal.SIGKILL)
    want = dict(want, **{"10.77.1.2": "ok", "10.77.1.3": "ok"})
    since = time.time()
    start = time.monotonic()
    bound = interval + 4 + 3

    def all_judged():
        metrics = page(METRICS)
        if re.search(r'state="undecodable"\} 1$', metrics, re.M):
            fail("after the decoder was killed: " + metrics)
        checked = [float(m) for m in re.findall(
            r'^tavrin_host_picture_last_check_timestamp_seconds\{[^}]*\} (\S+)$', metrics, re.M)]
        return len(checked) == len(want) and min(checked) >= since - 1 and all(
            state_is(a, st) for a, st in want.items())
    if not poll(all_judged, bound, 0.25):
        fail("not every host judged within %d s of the decoder's kill: %s" % (bound, page(METRICS)))
    again = decoder()
    if not again or again[0] == killed:
        fail("no new decoder after the kill: %s" % (again,))

    # Without tavrin-picture: one line naming the package, the page says why, no series.
    with open(path("serve_nopictures.err"), "w") as f:
        bare = procs.start(["tavrinctl", "serve", "10.77.1.1", "--credentials", creds,
                            "--interval", "1", "--listen", "127.0.0.1:9721",
                            "--web.config.file", web], stderr=f,
                           env=dict(os.environ, TAVRINCTL_PICTURE="/nonexistent"))
    other = "http://127.0.0.1:9721"
    if not poll(lambda: polled(page(other + "/metrics")), 10, 0.1):
        fail("no second exporter: " + read("serve_nopictures.err"))
    if "tavrin_host_picture_state{" in page(other + "/metrics"):
        fail("picture series without tavrin-picture")
    with WEB.open(urllib.request.Request(other + "/rooms.json",
                                         headers={"Authorization": "Basic YWRtaW46cHc="}),
                  timeout=10) as r:
        note = json.loads(r.read())["pictures"]
    procs.stop(bare)
    err = read("serve_nopictures.err")
    if "install the package tavrinctl-picture" not in note["note"] or note["shown"]:
        fail("the page without tavrin-picture: %r" % note)
    if len([line for line in err.splitlines() if "tavrin-picture" in line]) != 1:
        fail("stderr without tavrin-picture: " + err)
    print("serve_pictures: ok")


def serve_bandwidth():
    """serve's picture checks under --picture-bandwidth 2 (Mbit/s) over four live hosts whose
    streams (about 2.6 Mbit/s, each above the cap) would need three times the cap every 2 s:
    the bytes the workstation's link received stay within the cap over the run plus its burst
    and one check (started in debt), and every host is still checked (without the cap the run
    receives about twice the cap);
    the round over its interval is said once on standard error."""
    creds = make_credentials()
    cap = 2e6 / 8  # bytes a second
    interval = 2
    rx = "/sys/class/net/eth0/statistics/rx_bytes"

    def received():
        with open(rx, encoding="ascii") as f:
            return int(f.read())

    first = received()
    start = time.monotonic()
    serve = start_serve(creds, "serve_bandwidth.err", "--picture-interval", str(interval),
                        "--seconds", "4", "--streams", "2", "--picture-bandwidth", "2")
    time.sleep(9)
    took, got = time.monotonic() - start, received() - first
    metrics = page(METRICS)
    procs.stop(serve)
    checked = re.findall(r'^tavrin_host_picture_bytes_per_second\{address="([^"]+)"\} (\S+)$',
                         metrics, re.M)
    if sorted(a for a, _ in checked) != sorted(HOSTS):
        fail("hosts checked: %s of %s: %s" % (checked, HOSTS, metrics))
    # What the checks would read without the cap: each host's stream for about a second, every
    # interval.
    demand = sum(float(rate) for _, rate in checked) / interval
    if demand < 2 * cap:
        fail("the hosts' demand %.0f B/s is not above twice the cap %.0f" % (demand, cap))
    check = max(float(rate) for _, rate in checked) * 1.3  # a check's bytes, overhead included
    allowed = cap * took + cap + check
    print("serve_bandwidth: %d bytes in %.1f s (%.2f Mbit/s) against a cap of 2 Mbit/s (at "
          "most %d), a demand of %.1f Mbit/s" % (got, took, got * 8 / took / 1e6, allowed,
                                                 demand * 8 / 1e6))
    if got > allowed:
        fail("%d bytes received in %.1f s, over %d" % (got, took, allowed))
    err = read("serve_bandwidth.err")
    if len([line for line in err.splitlines() if "holds them back" in line]) != 1:
        fail("stderr: " + err)
    print("serve_bandwidth: ok")


CASES = {"scan": scan, "status": status, "run": run, "serve": serve, "badinput": badinput,
         "sweep": sweep, "interrupt": interrupt, "terminal": terminal,
         "own_login_scan": own_login_scan, "discovery_flood": discovery_flood,
         "run_record": run_record, "picture": picture,
         "serve_pictures": serve_pictures, "serve_bandwidth": serve_bandwidth}

try:
    if CASE not in CASES:
        print("unknown case " + CASE, flush=True)
        sys.exit(2)
    CASES[CASE]()
finally:
    procs.finish()
