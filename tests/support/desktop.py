"""What the end-to-end drivers share to run the real programs on a private X display: the
display itself (scripts/xvfb, or weston's headless compositor with Xwayland), the environment
a program under test gets, the widget probe's snapshots (TAVRIN_PROBE_DIR/<program>-<pid>.json:
"windows", each with its "controls"), xdotool, screenshots and their measures (ImageMagick),
bounded polling, ending what was started, and the rig's host logs; the rig drivers without a
display use the last three. A driver that needs no rig, only a machine without a network
interface, runs in a namespace of its own holding lo alone (alone_on_loopback) and may add
and remove an interface there. A driver fails in one of two ways given here, or in its own: a
Failure raised from its steps ends the run (run()), or Checks go on past a failed one and fail
the run at its end. Nothing else here fails a test: it gives back None, 0 or a false value and
the driver says what that means."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
XVFB = os.path.join(SCRIPTS, "xvfb")


class Processes:
    """The processes a test started, which finish() ends, last started first (the Python
    drivers' counterpart of rig_preamble.sh's rig_track and its exit handler)."""

    def __init__(self):
        self.started = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.started.append(p)
        return p

    def stop(self, p, wait=5):
        """Ends P, one of the processes started here (TERM, then KILL after WAIT seconds), and
        forgets it; its exit status (negative: the signal that ended it)."""
        p.terminate()
        try:
            p.wait(wait)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        self.started.remove(p)
        return p.returncode

    def forget(self, p):
        """P, ended by the test itself, is none of finish()'s business any more."""
        self.started.remove(p)

    def ended(self, p, seconds):
        """P's exit status once it ends by itself within SECONDS, and P forgotten; None while it
        still runs (still finish()'s to end)."""
        try:
            status = p.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        self.forget(p)
        return status

    def finish(self):
        for p in reversed(list(self.started)):
            self.stop(p)


class Desktop(Processes):
    """A work directory with the probe's directory in it, and the processes started for the
    test, which finish() ends (last started first) before it removes the work directory."""

    def __init__(self, prefix):
        super().__init__()
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.probe_dir = os.path.join(self.work, "probe")
        os.makedirs(self.probe_dir)

    def start_xvfb(self, screen):
        """An Xvfb of SCREEN ("WxHxD") on a display it picks itself; its name (":N"), also set
        as DISPLAY here for the X tools, or None when the server did not start."""
        r, w = os.pipe()
        self.start([XVFB, "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
                   pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)  # ours: the server's copy is the only writer left, so its end reads as EOF
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            return None
        os.environ["DISPLAY"] = ":" + number
        return os.environ["DISPLAY"]

    def start_weston(self, width, height):
        """Debian's weston on its headless backend (pixman renderer, so that it can take
        screenshots) with Xwayland, in the machine's network namespace like every X server
        here (scripts/machine-netns). The environment of a Wayland session on it (also set
        here for the tools), or None when it did not come up."""
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(self.work, "weston.ini")
        with open(config, "w") as f:
            f.write("[core]\nxwayland=true\nidle-time=0\n[shell]\nlocking=false\n"
                    "panel-position=none\n")
        log = os.path.join(self.work, "weston.log")
        self.start([os.path.join(SCRIPTS, "machine-netns"), "weston",
                    "--backend=headless-backend.so", "--use-pixman", "--debug",
                    "--width=%d" % width, "--height=%d" % height, "--socket=wayland-tavrin",
                    "--config=" + config, "--log=" + log],
                   env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            try:
                with open(log) as f:
                    return re.search(r"xserver listening on display (:\d+)", f.read())
            except OSError:
                return None
        found = poll(listening, 15)
        if not found or not os.path.exists(os.path.join(runtime, "wayland-tavrin")):
            return None
        session = dict(WAYLAND_DISPLAY="wayland-tavrin", XDG_RUNTIME_DIR=runtime,
                       XDG_SESSION_TYPE="wayland", DISPLAY=found.group(1))
        os.environ.update(session)
        return session

    def weston_screenshot(self, path):
        """The compositor's whole output into PATH (weston-screenshooter); PATH, or None."""
        shots = tempfile.mkdtemp(dir=self.work)
        try:
            subprocess.run(["weston-screenshooter"], cwd=shots, timeout=20, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
        made = os.listdir(shots)
        if not made:
            return None
        shutil.move(os.path.join(shots, made[0]), path)
        shutil.rmtree(shots, ignore_errors=True)
        return path

    def program_env(self, build, **extra):
        """The environment of a program under test: Qt on this X display with the widget probe
        from BUILD's e2e-plugins, and the C locale in UTF-8; EXTRA on top."""
        return dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                    QT_QPA_GENERIC_PLUGINS="tavrinprobe",
                    QT_PLUGIN_PATH=os.path.join(build, "e2e-plugins"),
                    TAVRIN_PROBE_DIR=self.probe_dir, **extra)

    def probe_pids(self, program):
        """The pids of PROGRAM that ever wrote a snapshot, running or not."""
        prefix = program + "-"
        return [int(name[len(prefix):-5]) for name in os.listdir(self.probe_dir)
                if name.startswith(prefix) and name.endswith(".json")]

    def snapshots(self, program):
        """The latest snapshot of each running PROGRAM; an ended one's file stays behind."""
        out = []
        for pid in self.probe_pids(program):
            try:
                with open(os.path.join(self.probe_dir, "%s-%d.json" % (program, pid))) as f:
                    data = json.load(f)
            except (OSError, ValueError):
                continue
            if os.path.exists("/proc/%d" % pid):
                out.append(data)
        return out

    def windows(self, program, title=None):
        """The shown windows of the running PROGRAM (those titled TITLE), each with its "pid"."""
        found = []
        for snap in self.snapshots(program):
            for win in snap["windows"]:
                if title is None or win["title"] == title:
                    win["pid"] = snap["pid"]
                    found.append(win)
        return found

    def window(self, program, win):
        """The latest snapshot of the shown window WIN (its "window" id) of PROGRAM, or None
        once it has gone."""
        return next((w for w in self.windows(program) if w["window"] == win["window"]), None)

    def new_window(self, program, title, known=()):
        """A shown window of PROGRAM titled TITLE whose id is none of KNOWN's (windows or
        ids), or None."""
        ids = {k["window"] if isinstance(k, dict) else k for k in known}
        return next((w for w in self.windows(program, title) if w["window"] not in ids), None)

    def move(self, program, win, x, y, timeout=10):
        """Moves WIN to X, Y (screen) and waits until PROGRAM's probe shows it there: the
        moved window's snapshot, or None."""
        xdo("windowmove", win["window"], x, y)

        def moved():
            w = self.window(program, win)
            return w if w and w["x"] == x and w["y"] == y else None
        return poll(moved, timeout)

    def finish(self):
        super().finish()
        shutil.rmtree(self.work, ignore_errors=True)


def inside_rig():
    """Whether this process runs inside scripts/lanrig: the rig's hosts given, and a network
    namespace other than the machine's one (TAVRIN_RIG_OUTER_NETNS, while the rig lives). The
    rig's variables copied into a shell of the machine are not enough."""
    try:
        return bool(os.environ.get("TAVRIN_RIG_HOSTS")) and (
            os.readlink(os.environ["TAVRIN_RIG_OUTER_NETNS"]) != os.readlink("/proc/self/ns/net"))
    except (KeyError, OSError):
        return False


def require_rig():
    """Ends the run (77, skipped) unless it is inside scripts/lanrig: what the rig's drivers
    start broadcasts or talks to the rig's hosts."""
    if not inside_rig():
        print("skipped: runs inside scripts/lanrig", flush=True)
        sys.exit(77)


def require_probe(build):
    """Ends the run (77, skipped) unless BUILD has the widget probe, through which the driver
    sees the programs' windows."""
    if not os.path.exists(os.path.join(build, "e2e-plugins", "generic", "libtavrinprobe.so")):
        print("skipped: no widget probe in " + build, flush=True)
        sys.exit(77)


class Failure(Exception):
    """A step that failed, with its reason: it ends the run (see run())."""


def ok(text):
    """Says that a step passed."""
    print("ok   " + text, flush=True)


def run(main, desk):
    """The driver's run: MAIN, its steps, until one raises Failure, whose reason is said ("FAIL
    reason") and ends the run with 1; DESK is finished either way."""
    try:
        main()
    except Failure as e:
        print("FAIL " + str(e), flush=True)
        sys.exit(1)
    finally:
        desk.finish()


class Checks:
    """Checks that go on past a failed one: each said as it is made ("ok   " or "FAIL "), the
    failed ones named in the run's last line."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, text):
        """Says whether CONDITION holds, TEXT naming it; CONDITION itself."""
        print(("ok   " if condition else "FAIL ") + text, flush=True)
        if not condition:
            self.failures.append(text)
        return condition

    def run(self, main, desk):
        """MAIN, the driver's steps (one that raises is a failed check, with the reason), then
        DESK finished; "PASS" or "FAILED: " and the failed checks, and the run ends (1 on a
        failure)."""
        try:
            main()
        except Exception as e:  # a broken step is a failure too, with its reason
            self(False, repr(e))
        finally:
            desk.finish()
        print("PASS" if not self.failures else "FAILED: " + "; ".join(self.failures))
        sys.exit(1 if self.failures else 0)


LONE_NETNS = "TAVRIN_LONE_NETNS"  # the machine's namespace, as the script first saw it


def alone_on_loopback(argv):
    """Runs this script again (sys.executable ARGV) in a network namespace of its own (unshare
    --net: root, else the run ends with 77, skipped), lo up, unless it already runs in the one
    made so; then it gives back the names of the namespace's interfaces (["lo"] when nothing
    else is there). What the script starts there reaches loopback only, until add_interface;
    display servers still start in the machine's namespace (scripts/xvfb)."""
    here = os.readlink("/proc/self/ns/net")
    outer = os.environ.get(LONE_NETNS)
    if outer and outer != here:
        return [name for _, name in socket.if_nameindex()]
    if os.geteuid() != 0:
        print("skipped: a network namespace of its own needs root", flush=True)
        sys.exit(77)
    os.environ[LONE_NETNS] = here
    os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c",
                          'ip link set lo up && exec "$@"', "sh", sys.executable] + list(argv))


def add_interface(name, address):
    """In this (the script's own) namespace: a veth pair NAME and NAME + "p", both up, NAME
    with ADDRESS (a.b.c.d/n), so a broadcast leaves through NAME and reaches only its peer.
    True when it was made."""
    steps = [["ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"],
             ["ip", "address", "add", address, "dev", name],
             ["ip", "link", "set", name + "p", "up"], ["ip", "link", "set", name, "up"]]
    return all(subprocess.run(s, check=False).returncode == 0 for s in steps)


def remove_interface(name):
    """Removes the veth pair NAME of add_interface; True when it went."""
    return subprocess.run(["ip", "link", "del", name], check=False).returncode == 0


class Namespaces:
    """Named network namespaces of the test's own (TAG + a suffix, `ip netns add`: root), lo
    up in each and nothing else until link() joins two of them: what runs there (exec(name) +
    its arguments) reaches only what the test made. remove() deletes them, their links with
    them; call it also on failure."""

    def __init__(self, tag):
        self.tag = tag
        self.made = []

    def add(self, suffix):
        """The namespace TAG + SUFFIX, lo up: its name, or None."""
        name = self.tag + suffix
        if subprocess.run(["ip", "netns", "add", name], check=False).returncode != 0:
            return None
        self.made.append(name)
        up = subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=False)
        return name if up.returncode == 0 else None

    def link(self, a, a_address, b, b_address):
        """A veth pair between the namespaces A and B, each end up, named after its namespace
        (so at most 15 characters) and with its address (a.b.c.d/n). True when it was made."""
        steps = [["ip", "link", "add", a, "netns", a, "type", "veth", "peer", "name", b,
                  "netns", b],
                 ["ip", "-n", a, "address", "add", a_address, "dev", a],
                 ["ip", "-n", b, "address", "add", b_address, "dev", b],
                 ["ip", "-n", a, "link", "set", a, "up"], ["ip", "-n", b, "link", "set", b, "up"]]
        return all(subprocess.run(s, check=False).returncode == 0 for s in steps)

    @staticmethod
    def exec(name):
        """The start of a command line that runs in the namespace NAME."""
        return ["ip", "netns", "exec", name]

    def remove(self):
        for name in reversed(self.made):
            subprocess.run(["ip", "netns", "del", name], check=False, stderr=subprocess.DEVNULL)
        self.made = []


def host_log(i):
    """The text of the rig's host I's log (TAVRIN_RIG_DIR/host-I.log: a JSON object a line),
    "" while there is none."""
    try:
        with open(os.path.join(os.environ["TAVRIN_RIG_DIR"], "host-%d.log" % i),
                  encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def host_log_count(i, text):
    """How many lines of host I's log hold TEXT (grep -cF)."""
    return sum(1 for line in host_log(i).splitlines() if text in line)


def poll(fn, timeout, interval=0.2):
    """Calls fn until it gives something true or TIMEOUT seconds have gone; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def find(win, name=None, text=None, cls=None):
    """The first control of WIN with that object name, text and class (those given)."""
    for c in win["controls"]:
        if name is not None and c["name"] != name:
            continue
        if text is not None and c.get("text") != text:
            continue
        if cls is not None and c["class"] != cls:
            continue
        return c
    return None


def xdo(*args):
    # Unchecked: a window gone meanwhile shows in the next snapshot, where the driver looks.
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False)


def bring(win):
    """Raises WIN and gives it the focus: without a window manager, windows overlap in the
    order they were mapped, and a click or a key goes to what is on top."""
    xdo("windowraise", win["window"])
    xdo("windowfocus", "--sync", win["window"])


def click(ctrl, double=False, dx=None):
    """Clicks CTRL (screen coordinates) in its middle, or DX from its left edge."""
    x = ctrl["x"] + (dx if dx is not None else ctrl["w"] // 2)
    y = ctrl["y"] + ctrl["h"] // 2
    xdo("mousemove", "--sync", x, y)
    if double:
        xdo("click", "--repeat", 2, "--delay", 120, 1)
    else:
        xdo("click", 1)


def _geometry(g):
    return "%dx%d+%d+%d" % (g["w"], g["h"], g["x"], g["y"])


def screenshot(path, crop=None, quiet=False):
    """The root window into PATH, or only the rectangle CROP (x, y, w, h) of it."""
    args = ["import", "-window", "root"]
    if crop:
        args += ["-crop", _geometry(crop), "+repage"]
    subprocess.run(args + [path], check=False, stderr=subprocess.DEVNULL if quiet else None)
    return path


def grey_spread(path, crop=None, quiet=False):
    """Standard deviation (x1000) of the grey levels of a picture, or of its rectangle CROP:
    near 0 for a black or flat picture; 0 when there is none."""
    args = ["convert", path]
    if crop:
        args += ["-crop", _geometry(crop)]
    out = subprocess.run(args + ["-colorspace", "gray", "-format", "%[fx:standard_deviation*1000]",
                                 "info:"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL if quiet else None, text=True).stdout
    try:
        return float(out.strip() or 0)
    except ValueError:
        return 0.0


def mean_colour(path=None, crop=None):
    """The mean red, green and blue (0..255) of a picture, or of the screen when PATH is None;
    of its rectangle CROP only when given. (0, 0, 0) when there is none (a screenshot taken
    while the window changed)."""
    args = ["convert", path] if path else ["import", "-window", "root"]
    if crop:
        args += ["-crop", _geometry(crop), "+repage"]
    out = subprocess.run(args + ["-resize", "1x1!", "-format",
                                 "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    values = out.split()
    try:
        return tuple(int(v) for v in values) if len(values) == 3 else (0, 0, 0)
    except ValueError:
        return (0, 0, 0)


def changed_pixels(a, b, gap, crop=None, shoot=None, fuzz="10%"):
    """How many pixels differ between two screenshots GAP seconds apart, into the files A and
    B: of the screen (its rectangle CROP), or through SHOOT(path), false when it took none. 0
    when one could not be taken."""
    shoot = shoot or (lambda path: screenshot(path, crop))
    if not shoot(a):
        return 0
    time.sleep(gap)
    if not shoot(b):
        return 0
    return differing_pixels(a, b, fuzz)


def differing_pixels(a, b, fuzz):
    """How many pixels of two same-sized pictures differ by more than FUZZ; 0 when they
    cannot be compared."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    try:
        return float(out.split()[0])
    except (ValueError, IndexError):
        return 0.0
