#!/usr/bin/env python3
"""The LAN rig and the simulated hosts in it, one case a run (rig_test.sh gives each its rig):

    rig_hostsim.py CASE                        inside the rig that rig_test.sh built
    rig_hostsim.py CASE LANRIG RIG_ARGS...     isolation, signal, display: the rig itself,
                                               built and watched from the machine's side

CASE: discovery, liveness, move, hosts100, isolation, signal, display, noroute, links,
firewall, picture. A case of the second kind runs LANRIG RIG_ARGS -- this script CASE, whose
part inside the rig reports what the outside then checks. tavrin-discover comes from the
build's bin/ on PATH (scripts/lanrig); the hosts' logs are TAVRIN_RIG_DIR/host-I.log."""
import glob
import ipaddress
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import host_log, host_log_count, poll

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
# The workstation's probe as every host logs it: a broadcast from the link's address.
PROBE = (r'"peer":"%s:[0-9]*","local":"0\.0\.0\.0:8992","to":"255\.255\.255\.255",'
         r'"length":26')

procs = desktop.Processes()


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    sys.exit(1)


def run(args, timeout=60, **kw):
    """ARGS run to their end, whatever their status: the CompletedProcess (text output)."""
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, text=True, timeout=timeout,
                              check=False, **kw)
    except subprocess.TimeoutExpired:
        fail("%s: still running after %d s" % (" ".join(args), timeout))


def discover(*args, **env):
    """tavrin-discover's output (ENV on top of ours), printed; its exit status is no verdict."""
    out = run(["tavrin-discover", *args], env=dict(os.environ, **env)).stdout.rstrip("\n")
    print(out, flush=True)
    return out


def exit_status(rc):
    """An exit status as the shell gives it: 128 + N for a process ended by signal N."""
    return 128 - rc if rc < 0 else rc


def rig_ctl(*args):
    return run([os.environ["TAVRIN_RIG_CTL"], *args])


def expect_senders(out, *expected):
    """The senders of the replies tavrin-discover accepted, in address order, are EXPECTED."""
    got = sorted((line.split()[0] for line in out.splitlines()
                  if line.split() and line.split()[2:3] != ["rejected"]),
                 key=ipaddress.ip_address)
    if got != list(expected):
        fail("senders: missing %r, unexpected %r, in order %r" % (
            sorted(set(expected) - set(got)), sorted(set(got) - set(expected)),
            got if len(got) <= 10 else "(%d)" % len(got)))


def expect_probe_logged(hosts, sender):
    for i in hosts:
        if not re.search(PROBE % re.escape(sender), host_log(i)):
            fail("host %d logged no broadcast probe from %s" % (i, sender))


def expect_logged(i, text):
    if text not in host_log(i):
        fail("host %d's log has no %s" % (i, text))


def discovery():
    # Three hosts, one of them answering with 89 bytes: only the other two count.
    out = discover()
    expect_senders(out, "10.77.1.1", "10.77.1.2")
    lines = out.splitlines()
    if "10.77.1.3 89 rejected" not in lines or "10.77.1.1 88 TVR-1000" not in lines:
        fail("the replies as read: %r" % lines)
    if len(lines) != 3:
        fail("%d lines" % len(lines))
    # Every host saw the probe as a broadcast from the workstation.
    expect_probe_logged((1, 2, 3), "10.77.0.2")


def liveness():
    if discover("--alive", "10.77.1.2") != "10.77.1.2 10.77.1.2:YES":
        fail("the liveness answer")
    for i in (1, 2, 3):
        expect_logged(i, '"text":"10.77.1.2,are you alive?"')


def move():
    # The network assignment moves host 1; it then answers (HTTP, UDP, RTSP) only there.
    out = discover("--set", "10.77.1.1", "netip=10.77.1.77&netmask=255.255.0.0&gateway=10.77.0.1"
                   "&dnsip=10.77.0.1&httpport=80&title=TVR%2B2000")
    if not re.search(r"^0 ", out, re.M):
        fail("the assignment was not accepted")
    if discover("--set", "10.77.1.77", "getalarmstatus") != "0 0":
        fail("no status at the new address")
    if discover("--set", "10.77.1.77", "title") != "0 TVR+2000":
        fail("the title at the new address")
    if rig_ctl("addr", "1").stdout.strip() != "10.77.1.77":
        fail("lanrig-ctl addr 1")
    expect_senders(discover(), "10.77.1.2", "10.77.1.77")
    if discover("--alive", "10.77.1.77") != "10.77.1.77 10.77.1.77:YES":
        fail("the liveness answer at the new address")
    codecs = run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                  "stream=codec_name", "-of", "csv=p=0",
                  "rtsp://10.77.1.77:8557/PSIA/Streaming/channels/2?videoCodecType=H.264"]).stdout
    if "h264" not in codecs.splitlines():
        fail("no H.264 stream at the new address: %r" % codecs)
    expect_logged(1, '"event":"move","detail":"10.77.1.1 -> 10.77.1.77"')


def hosts100():
    expect_senders(discover(), *("10.77.1.%d" % i for i in range(1, 101)))


def isolation_inside():
    """The rig's side of isolation: its tag, then its checks, then status 5 when they hold."""
    ns = run(["ip", "netns", "identify"]).stdout.strip()
    if not ns:
        fail("no namespace of the rig")
    tag = ns[:-3] if ns.endswith("-ws") else ns
    print("tag " + tag, flush=True)
    if run(["ip", "route", "show", "default"]).stdout.strip():
        fail("a default route on the workstation")
    for i in (1, 2):
        if rig_ctl("exec", str(i), "ip", "route", "show", "default").stdout.strip():
            fail("a default route on host %d" % i)
    if run(["ip", "netns", "exec", tag + "-sw", "ip", "-4", "-o", "addr", "show", "scope",
            "global"]).stdout.strip():
        fail("the switch holds an address")
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(b"x\n", ("192.0.2.1", 9))
    except OSError:
        sys.exit(5)
    fail("192.0.2.1 is reachable")


def isolation(*rig):
    # No default route anywhere, the switch holds no address, an outside address is
    # unreachable; the command's status comes back and nothing of the rig is left.
    r = run([*rig, "--", sys.executable, __file__, "isolation"], timeout=100)
    print(r.stdout, end="", flush=True)
    if r.returncode != 5:
        fail("the rig gave %d, its command 5" % r.returncode)
    tag = next((line.split()[1] for line in r.stdout.splitlines()
                if line.startswith("tag ") and len(line.split()) == 2), "")
    if not tag:
        fail("no tag came out")
    left = [n for n in run(["ip", "netns", "list"]).stdout.splitlines()
            if n.startswith(tag + "-")]
    if left:
        fail("namespaces left behind: %r" % left)


def signal_inside(work):
    """The rig's side of signal: the hosts' pids and the namespace into WORK, then a wait."""
    pids = ""
    for name in sorted(glob.glob(os.path.join(os.environ["TAVRIN_RIG_DIR"], "host-*.pid"))):
        with open(name) as f:
            pids += f.read()
    with open(os.path.join(work, "pids"), "w") as f:
        f.write(pids)
    with open(os.path.join(work, "ns"), "w") as f:
        f.write(run(["ip", "netns", "identify"]).stdout)
    os.execvp("sleep", ["sleep", "60"])


def signal(*rig):
    # SIGTERM to the rig ends the command and the hosts and removes the namespaces.
    work = tempfile.mkdtemp(prefix="tavrin-hostsim-signal-")
    try:
        p = procs.start([*rig, "--", sys.executable, __file__, "signal", work])
        if not poll(lambda: os.path.getsize(os.path.join(work, "ns"))
                    if os.path.exists(os.path.join(work, "ns")) else 0, 10, 0.05):
            fail("the rig's command did not start")
        status = exit_status(procs.stop(p, wait=60))
        if status != 143:
            fail("the rig ended with %d after SIGTERM" % status)
        with open(os.path.join(work, "ns")) as f:
            tag = re.sub(r"-ws$", "", f.read().strip())
        if any(n.startswith(tag + "-") for n in run(["ip", "netns", "list"]).stdout.splitlines()):
            fail("namespaces left behind")
        with open(os.path.join(work, "pids")) as f:
            pids = f.read().split()
        if len(pids) != 2:
            fail("host pids: %r" % pids)
        alive = [pid for pid in pids if os.path.exists("/proc/" + pid)]
        if alive:
            fail("hosts still running: %r" % alive)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def display_inside(number):
    name = run(["xdpyinfo"]).stdout
    if not re.search(r"^name of display: *:%s$" % re.escape(number), name, re.M):
        fail("xdpyinfo in the rig: %r" % name[:200])


def display(*rig):
    # An X client in the workstation namespace reaches an X server started outside it.
    desk = desktop.Desktop("tavrin-hostsim-display-")
    try:
        shown = desk.start_xvfb("320x240x24")
        if not shown:
            fail("no X server")
        r = run([*rig, "--", sys.executable, __file__, "display", shown[1:]], timeout=100)
        if r.returncode != 0:
            fail("the X client in the rig failed (%d)" % r.returncode)
    finally:
        desk.finish()


def noroute():
    # The one-link rig without its host route: nothing routes 255.255.255.255, the probe
    # and the liveness question still go out through the link.
    if run(["ip", "route", "get", "255.255.255.255"], stderr=subprocess.DEVNULL).returncode == 0:
        fail("a route for the broadcast")
    expect_senders(discover(), "10.77.1.1", "10.77.1.2")
    if discover("--alive", "10.77.1.2") != "10.77.1.2 10.77.1.2:YES":
        fail("the liveness answer")


def links():
    # Two links on two bridges: one probe reaches both LANs, each copy from that link's
    # address to the limited broadcast; the interfaces setting keeps to the links it names.
    if os.environ.get("TAVRIN_RIG_WS_LINKS") != "eth0=10.77.0.2 eth1=10.78.0.2":
        fail("the rig's links: %r" % os.environ.get("TAVRIN_RIG_WS_LINKS"))
    expect_senders(discover(), "10.77.1.1", "10.77.1.2", "10.78.1.1", "10.78.1.2")
    expect_probe_logged((1, 3), "10.77.0.2")
    expect_probe_logged((2, 4), "10.78.0.2")
    expect_senders(discover(TAVRIN_INTERFACES="eth1"), "10.78.1.1", "10.78.1.2")
    conf = os.path.join(os.environ["TAVRIN_RIG_DIR"], "tavrin.conf")
    with open(conf, "w") as f:
        f.write("interfaces = eth0\n")
    expect_senders(discover(TAVRIN_CONFIG=conf), "10.77.1.1", "10.77.1.2")
    if discover("--alive", "10.78.1.2", TAVRIN_INTERFACES="eth0") != "":
        fail("the liveness question left through a link not named")
    if discover("--alive", "10.78.1.2") != "10.78.1.2 10.78.1.2:YES":
        fail("the liveness answer on the second link")


FIREWALL = """table inet filter {
  chain input {
    type filter hook input priority filter; policy drop;
    ct state established,related accept
    iif lo accept
  }
}
"""


def firewall():
    # Debian nftables with a stateful drop policy on the workstation: the answers come from
    # port 8992 to the probe's port, which no connection tracks, so all are dropped until
    # the README's rule is added.
    with open(README, encoding="utf-8") as f:
        rules = re.findall(r"^    (nft add rule .*)$", f.read(), re.M)
    if not rules:
        fail("no nft rule in the README")
    if run(["nft", "-f", "-"], input=FIREWALL).returncode != 0:
        fail("nft did not take the drop policy")

    def answered():
        return sum(host_log_count(i, '"answer":"info"') for i in (1, 2))
    before = answered()
    out = discover("--wait-ms", "1500")
    if out:
        fail("answers passed the drop policy: " + out)
    if answered() < before + 2:
        fail("the hosts did not answer")
    for rule in rules:
        if run(shlex.split(rule)).returncode != 0:
            fail("the README's rule failed: " + rule)
    expect_senders(discover(), "10.77.1.1", "10.78.1.1")


def url(i):
    return "rtsp://10.77.1.%d:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" % i


def size(i):
    return run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v:0",
                "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", url(i)],
               timeout=20).stdout.strip()


def picture():
    # An --encoded rig: host 1 sends the rig's 720p loop, host 2 (arguments of its own)
    # encodes; lanrig-ctl changes what a playing viewer sees, and what a new one gets.
    d = os.environ["TAVRIN_RIG_DIR"]
    if size(1) != "h264,1280,720":
        fail("host 1's stream: %r" % size(1))
    encoded = os.environ.get("TAVRIN_RIG_ENCODED", "")
    if not encoded or not os.path.exists(encoded) or os.path.getsize(encoded) == 0:
        fail("no encoded loop")
    progress, seen = os.path.join(d, "progress"), os.path.join(d, "viewer")
    with open(seen, "w") as out:
        viewer = procs.start(["ffmpeg", "-nostdin", "-v", "info", "-rtsp_transport", "tcp",
                              "-i", url(2), "-t", "6", "-vf",
                              "blackdetect=d=2:pix_th=0.10:pic_th=0.98", "-progress", progress,
                              "-f", "null", "-"], stdout=out, stderr=subprocess.STDOUT)

    def playing():
        try:
            with open(progress) as f:
                return re.search(r"^frame=[1-9][0-9]", f.read(), re.M)
        except OSError:
            return None
    poll(playing, 20, 0.1)
    if rig_ctl("picture", "2", "black").returncode != 0:
        fail("lanrig-ctl picture 2 black")
    status = procs.ended(viewer, 30)
    if status is None:
        fail("the viewer still ran after 30 s")
    if status != 0:
        fail("the viewer failed (%d)" % status)
    with open(seen, encoding="utf-8", errors="replace") as f:
        black = re.findall(r"black_start:[0-9.]*", f.read())
    if not black:
        fail("the viewer saw no black")
    print("\n".join(black), flush=True)
    if rig_ctl("picture", "2", "size", "800x448").returncode != 0:
        fail("lanrig-ctl picture 2 size")
    if size(2) != "h264,800,448":
        fail("host 2's new size: %r" % size(2))
    if rig_ctl("picture", "1", "absent").returncode != 0:
        fail("lanrig-ctl picture 1 absent")
    args = ["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url(1),
            "-frames:v", "1", "-f", "null", "-", "-progress", "pipe:1"]
    try:
        text = subprocess.run(args, stdout=subprocess.PIPE, timeout=6, check=False).stdout
    except subprocess.TimeoutExpired as e:
        text = e.stdout or b""
    counts = re.findall(r"^frame=(\d+)", text.decode("utf-8", "replace"), re.M)
    frames = int(counts[-1]) if counts else 0
    print("frames while absent: %d" % frames, flush=True)
    if frames != 0:
        fail("a picture while absent")
    expect_logged(1, '"event":"picture","detail":"picture absent"')
    if rig_ctl("picture", "2", "grey").returncode == 0:
        fail("lanrig-ctl took an unknown picture")


CASES = {f.__name__: f for f in (discovery, liveness, move, hosts100, isolation, signal,
                                 display, noroute, links, firewall, picture)}
# The rig's own cases: their part inside the rig they build.
INSIDE = {"isolation": isolation_inside, "signal": signal_inside, "display": display_inside}

if __name__ == "__main__":
    CASE = sys.argv[1]
    if CASE not in CASES:
        fail("unknown case " + CASE)
    step = CASES[CASE]
    if CASE in INSIDE and desktop.inside_rig():
        step = INSIDE[CASE]
    elif CASE not in INSIDE:
        desktop.require_rig()
    try:
        step(*sys.argv[2:])
    finally:
        procs.finish()
    print("%s: ok" % CASE, flush=True)
