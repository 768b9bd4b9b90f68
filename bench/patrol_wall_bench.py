#!/usr/bin/env python3
"""What a wall of live tiles costs: TavrinPatrol beside one cvlc per stream, side by side in one
run inside a LAN rig (run by patrol_wall_bench.sh, which makes the rig of 720p hosts):

    patrol_wall_bench.py BUILD_DIR [--seconds S] [--sizes 4,9,16,25]

For each size N: TavrinPatrol showing N hosts (N tiles on one page), its CPU (% of one core,
over S seconds after the pictures came) and proportional set size (PSS), and the time from its
window showing to every tile's first picture (read from the widget probe, 0.2 s steps). For
16: the same with --keyframes, and 16 cvlc processes (the project's plugin) playing the same
streams. Then rotation: 16 hosts on pages of 2x2 switching every 4 s, the time from a switch
to the new page's pictures on the screen. For 16 tiles, where the CPU goes (perf samples by
library, when perf is there).
CPU figures on a shared machine are noisy: the rows that are compared are measured one after
the other within the run."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
sys.dont_write_bytecode = True
import desktop

BUILD = os.path.abspath(sys.argv[1])
args = sys.argv[2:]
SECONDS = float(args[args.index("--seconds") + 1]) if "--seconds" in args else 8.0
SIZES = [int(s) for s in (args[args.index("--sizes") + 1] if "--sizes" in args
                          else "4,9,16,25").split(",")]
desktop.require_rig()
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()
TICKS = os.sysconf("SC_CLK_TCK")
desk = desktop.Desktop("tavrin-patrol-bench-")


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def cpu_percent(pids, seconds):
    start, t0 = cpu_ticks(pids), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_ticks(pids) - start) / TICKS / (time.monotonic() - t0)


def tiles_playing():
    wins = desk.windows("TavrinPatrol", "Tavrin巡课")
    if not wins:
        return 0
    videos = [c for c in wins[0]["controls"] if c["name"] == "video"
              and c["parent"].startswith("tile-")]
    return sum(1 for c in videos if c.get("text", "x") == "")


def start_patrol(env, extra, hosts):
    p = desk.start([os.path.join(BUILD, "bin", "TavrinPatrol")] + extra + hosts, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = desktop.poll(lambda: desk.windows("TavrinPatrol", "Tavrin巡课"), 20, 0.05)
    t_shown = time.monotonic()
    if not shown:
        return p, None
    done = desktop.poll(lambda: tiles_playing() == len(hosts), 30, 0.05)
    first = time.monotonic() - t_shown if done else None
    return p, first


def row(name, value, beside=""):
    print("| %-56s | %12s | %-40s |" % (name, value, beside), flush=True)


def where_cost_goes(pid, seconds=4):
    """The share of the process's samples per library (perf, when there is one)."""
    data = os.path.join(desk.work, "perf.data")
    try:
        subprocess.run(["perf", "record", "-q", "-F", "499", "-p", str(pid), "-o", data, "--",
                        "sleep", str(seconds)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=seconds + 20)
        out = subprocess.run(["perf", "report", "-i", data, "--sort", "dso", "--stdio", "-q"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return {}
    shares = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith("%"):
            shares[parts[1]] = float(parts[0][:-1])
    return shares


def patrol_row(env, n, extra, label):
    grid = ["--grid", "5x5"] if n == 25 else []
    p, first = start_patrol(env, grid + extra, HOSTS[:n])
    time.sleep(2)  # pictures settle
    cpu = cpu_percent([p.pid], SECONDS)
    pss = pss_mb([p.pid])
    shares = where_cost_goes(p.pid) if n == 16 else {}
    desk.stop(p)
    first_text = "%.2f s" % first if first is not None else "not all"
    row("%s, %d tiles: CPU (%% of a core)" % (label, n),
        "%.0f %%" % cpu, "PSS %.0f MB, first pictures within %s" % (pss, first_text))
    if shares:
        top = sorted(shares.items(), key=lambda kv: -kv[1])[:6]
        row("  where it goes (perf, by library)", "",
            ", ".join("%s %.0f%%" % (name, share) for name, share in top))
    return cpu, pss


def cvlc_row(env, n):
    home = os.path.join(desk.work, "vlc-home")
    os.makedirs(home, exist_ok=True)
    os.chmod(home, 0o777)
    plugins = os.path.join(BUILD, "lib", "tavrin", "vlc")
    procs = []
    for address in HOSTS[:n]:
        url = "rtsp://%s:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" % address
        # vlc refuses to run as root: as nobody (setpriv execs, so the pid is cvlc's).
        procs.append(desk.start(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "cvlc", "--no-audio", "--no-video-title-show", url],
                                env=dict(env, HOME=home, VLC_PLUGIN_PATH=plugins),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(6)  # every player's picture is up by then
    pids = [p.pid for p in procs]
    cpu = cpu_percent(pids, SECONDS)
    pss = pss_mb(pids)
    alive = sum(1 for p in procs if p.poll() is None)
    for p in procs:
        desk.stop(p)
    row("%d cvlc (plugin): CPU %% / PSS MB" % n, "%.0f %%" % cpu,
        "PSS %.0f MB, %d of %d running" % (pss, alive, n))
    return cpu, pss


def bright(rgb):
    return max(rgb) > 120


def rotation_row(env):
    # Host i draws COLOURS[(i + i // 4) % 4] (patrol_wall_bench.sh): each cell changes colour
    # from page to page. Watched: the first cell's middle.
    p = desk.start([os.path.join(BUILD, "bin", "TavrinPatrol"), "--grid", "2x2", "--rotate",
                    "4"] + HOSTS[:16], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wins = desktop.poll(lambda: desk.windows("TavrinPatrol", "Tavrin巡课"), 20, 0.05)
    delays = []
    if wins:
        desktop.poll(lambda: tiles_playing() == 4, 20, 0.05)
        video = next(c for c in desk.windows("TavrinPatrol", "Tavrin巡课")[0]["controls"]
                     if c["name"] == "video")
        cell = {"x": video["x"] + video["w"] // 3, "y": video["y"] + video["h"] // 3,
                "w": video["w"] // 3, "h": video["h"] // 3}
        last = desktop.mean_colour(crop=cell)
        deadline = time.monotonic() + 4 * 4 + 2
        changed_at = None
        while time.monotonic() < deadline and len(delays) < 3:
            now_colour = desktop.mean_colour(crop=cell)
            now = time.monotonic()
            differs = max(abs(a - b) for a, b in zip(now_colour, last)) > 60
            if differs and changed_at is None:
                changed_at = now  # the old picture is gone: the switch
            if changed_at is not None and bright(now_colour) and differs:
                delays.append(now - changed_at)
                last, changed_at = now_colour, None
            elif changed_at is not None and now - changed_at > 3:
                delays.append(float("inf"))
                last, changed_at = now_colour, None
    desk.stop(p)
    text = ", ".join("%.2f" % d for d in delays) if delays else "none seen"
    row("Rotation: switch to the page's picture (s)", "%.2f" % max(delays) if delays else "-",
        "switches: %s (screenshot steps ~0.1 s)" % text)


def main():
    if not desk.start_xvfb("1920x1080x24"):
        print("Xvfb did not start")
        return 1
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           XDG_DATA_HOME=os.path.join(desk.work, "data"))
    print("| %-56s | %12s | %-40s |" % ("Figure", "Value", "Beside"))
    print("|%s|%s|%s|" % ("-" * 58, "-" * 14, "-" * 42), flush=True)
    results = {}
    for n in SIZES:
        results[n] = patrol_row(env, n, [], "TavrinPatrol")
    if 16 in SIZES:
        live_cpu, live_pss = results[16]
        key_cpu, _ = patrol_row(env, 16, ["--keyframes"], "TavrinPatrol --keyframes")
        cvlc_cpu, cvlc_pss = cvlc_row(env, 16)
        row("16 tiles: CPU beside 16 cvlc (goal at most 1.0x)", "%.2fx" % (live_cpu / cvlc_cpu))
        row("16 tiles: PSS beside 16 cvlc (goal at most 0.5x)", "%.2fx" % (live_pss / cvlc_pss))
        row("--keyframes CPU beside the live grid (goal 0.15x)", "%.2fx" % (key_cpu / live_cpu))
    rotation_row(env)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        desk.finish()
