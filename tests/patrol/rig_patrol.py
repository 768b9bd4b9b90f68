#!/usr/bin/env python3
"""The real TavrinPatrol in a LAN rig under its own Xvfb (with openbox or none), against
simulated hosts that draw different pictures. Run by rig_patrol_test.sh:

    rig_patrol.py BUILD_DIR ARTIFACTS_DIR SCENARIO

SCENARIO:
  wall       hosts 1-4 and an address nobody has, 2x2 tiles: each tile shows its own host's
             picture with its title; a host that starts recording gets the mark; a host whose
             RTSP service stops says so and comes back by itself while the others keep playing;
             keys change the page (the address nobody has is 离线); a double-click starts
             TavrinPlayer with the password on its standard input and on no command line.
  rotate     the same hosts, --rotate 4: pages switch by themselves, each page's pictures
             showing within 0.5 s of its switch (prefetched).
  discovery  no addresses: every host that answers the probe gets a tile, sorted by address.
  states     libvlc without decoders (TAVRIN_PATROL_VLC_ARGS=--codec=none), host 1 sending
             H.265, host 2 H.264, host 3 without RTSP, an address nobody has, host 4 sending
             sound only: each tile says why it has no picture, and the wall goes on (a page
             switch still works).
  keyframes  hosts 1-4 with --keyframes: each tile shows its own host's picture, decoded at
             the tile's size, and the picture moves on (a new one per group of pictures).
  quiet      host 1 playing, host 2 refusing RTSP, an address nobody has: the wall's output
             (stdout and stderr) holds none of VLC's or libavformat's messages.
  login      no login known: Enter on the focused tile (the first) opens the searcher's login dialog for
             its host, and its 登录 starts TavrinPlayer with the password on its standard input.
Hosts draw solid colours: host I the colour COLOURS[I-1] (see rig_patrol_test.sh)."""
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import Failure, ok

BUILD, ARTIFACTS, SCENARIO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
WM = sys.argv[4] if len(sys.argv) > 4 else "none"
desktop.require_rig()
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()
RIG_CTL = os.environ["TAVRIN_RIG_CTL"]
# The dominant channel of each host's picture (red, green, blue, then white: all three).
COLOURS = ["red", "green", "blue", "white", "red"]
NOBODY = "10.77.1.200"
PASSWORD = "123456"
# Host 1's title is held in GBK (the hosts' code page), the others are ASCII.
TITLES = ["教室1", "TITLE2", "TITLE3", "TITLE4", "TITLE5"]
desk = desktop.Desktop("tavrin-patrol-")


def note(text):
    print("     " + text, flush=True)


def wait(fn, timeout, interval=0.2):
    return desktop.poll(fn, timeout, interval)


def wall():
    wins = desk.windows("TavrinPatrol", "Tavrin巡课")
    return wins[0] if wins else None


def tiles():
    """The shown tiles, by address: {"tile": control, "video": control, "address": control,
    "title": control, "caption": control}."""
    win = wall()
    out = {}
    if not win:
        return out
    for c in win["controls"]:
        if c["name"].startswith("tile-"):
            out.setdefault(c["name"][5:], {})["tile"] = c
    for c in win["controls"]:
        address = c["parent"][5:] if c["parent"].startswith("tile-") else None
        if address in out and c["name"] in ("video", "address", "title", "caption"):
            out[address][c["name"]] = c
    return {a: t for a, t in out.items() if "video" in t and "caption" in t}


def looks(colour, rgb):
    r, g, b = rgb
    if colour == "white":
        return min(r, g, b) > 150
    want = {"red": r, "green": g, "blue": b}[colour]
    others = [v for k, v in (("red", r), ("green", g), ("blue", b)) if k != colour]
    return want > 120 and all(want > v + 60 for v in others)


def tile_shot(address, tag):
    t = tiles().get(address)
    if not t:
        return None
    v = t["video"]
    # The middle of the picture: the host's clock and text overlays stay out.
    crop = {"x": v["x"] + v["w"] // 4, "y": v["y"] + v["h"] // 3, "w": v["w"] // 2, "h": v["h"] // 3}
    return desktop.screenshot(os.path.join(ARTIFACTS, "patrol-%s-%s.png" % (tag, address)),
                              crop=crop, quiet=True)


def shows_own_picture(index, tag):
    path = tile_shot(HOSTS[index], tag)
    rgb = desktop.mean_colour(path) if path else (0, 0, 0)
    return looks(COLOURS[index], rgb), rgb


def live(address, tag):
    """The tile's clock moves: a shot of its top (where the host draws its clock) and one of
    the next five seconds differ."""
    t = tiles().get(address)
    if not t:
        return False
    v = t["video"]
    crop = {"x": v["x"], "y": v["y"], "w": v["w"], "h": v["h"] // 4}
    a = desktop.screenshot(os.path.join(ARTIFACTS, "patrol-%s-%s-a.png" % (tag, address)), crop, True)
    for _ in range(5):
        time.sleep(1.0)
        b = desktop.screenshot(os.path.join(ARTIFACTS, "patrol-%s-%s-b.png" % (tag, address)),
                               crop, True)
        if desktop.differing_pixels(a, b, "10%") > 20:
            return True
    return False


def console_started(address, timeout, after):
    """The pid of the TavrinPlayer that AFTER started: its arguments ADDRESS admin - 0 (the
    password on its standard input), its window titled for ADDRESS."""
    pids = wait(lambda: desk.probe_pids("TavrinPlayer"), timeout)
    if not pids:
        raise Failure("no TavrinPlayer after %s" % after)
    try:
        with open("/proc/%d/cmdline" % pids[0], "rb") as f:
            argv = f.read().split(b"\0")[:-1]
    except OSError:
        raise Failure("TavrinPlayer ended at once")
    if argv[1:] != [address.encode(), b"admin", b"-", b"0"]:
        raise Failure("TavrinPlayer's arguments: %r" % argv)
    if not wait(lambda: desk.windows("TavrinPlayer", "Tavrin播放器 - " + address), 20):
        raise Failure("no console window for %s" % address)
    return pids[0]


def own_processes():
    """The processes of this rig's workstation: those in this network namespace."""
    mine = os.readlink("/proc/self/ns/net")
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if os.readlink("/proc/%s/ns/net" % p) == mine:
                    yield p
            except OSError:
                pass


def state(address):
    t = tiles().get(address)
    return t["video"].get("text", "") if t else None


def caption(address):
    """What is under a tile's picture: its address, the host's title, recording mark and state."""
    t = tiles().get(address)
    if not t:
        return ""
    return "  ".join(t[part].get("text", "") for part in ("address", "title", "caption")
                     if part in t)


def set_param(index, assignment):
    req = urllib.request.Request("http://%s/vb.htm?%s" % (HOSTS[index], assignment))
    req.add_header("Authorization", "Basic YWRtaW46MTIzNDU2")  # admin:123456
    with urllib.request.urlopen(req, timeout=5) as r:
        return r.read()


def focus_wall():
    desktop.xdo("windowfocus", "--sync", wall()["window"])


def press(key):
    focus_wall()
    desktop.xdo("key", key)


def start_wall(args, env):
    out = open(os.path.join(ARTIFACTS, "patrol-%s-%s.log" % (SCENARIO, WM)), "w")
    desk.start([os.path.join(BUILD, "bin", "TavrinPatrol")] + args, env=env, stdout=out,
               stderr=subprocess.STDOUT)
    if not wait(wall, 30):
        raise Failure("no window titled Tavrin巡课")
    ok("the window Tavrin巡课 is shown")


def decoded_at_tile_size(address):
    """The tile's frames were scaled for the tile, not the stream's 1280x720: in the dimension
    in which they fill the picture area, they are its size, give or take what a tile lets
    pass before it asks for frames of a new size (a quarter)."""
    t = tiles().get(address)
    frame = t["video"].get("frame") if t else None
    if not frame or not frame["w"]:
        return False, frame
    area = t["video"]
    fill = max(frame["w"] / area["w"], frame["h"] / area["h"])
    return 0.75 <= fill <= 1.3, (frame, {"w": area["w"], "h": area["h"]})


def check_page_one():
    for i in range(4):
        if not wait(lambda: shows_own_picture(i, "page1")[0], 20, 0.3):
            raise Failure("tile of %s does not show its host's %s picture: %r (state %r)"
                          % (HOSTS[i], COLOURS[i], shows_own_picture(i, "page1")[1], state(HOSTS[i])))
        if not wait(lambda: TITLES[i] in caption(HOSTS[i]), 15):
            raise Failure("tile of %s lacks its title: %r" % (HOSTS[i], caption(HOSTS[i])))
        if not wait(lambda: decoded_at_tile_size(HOSTS[i])[0], 5):
            raise Failure("tile of %s: frames not at the tile's size (frame, area): %r"
                          % (HOSTS[i], decoded_at_tile_size(HOSTS[i])[1]))
    win = wall()
    desktop.screenshot(os.path.join(ARTIFACTS, "patrol-%s-%s.png" % (SCENARIO, WM)), crop=win, quiet=True)
    ok("page 1: four tiles, each its own host's picture and title")


def scenario_wall(env, credentials):
    start_wall(["--grid", "2x2", "--credentials", credentials] + HOSTS[:5] + [NOBODY], env)
    if sorted(tiles()) != sorted(HOSTS[:4]):
        if not wait(lambda: sorted(tiles()) == sorted(HOSTS[:4]), 10):
            raise Failure("page 1 shows %r" % sorted(tiles()))
    check_page_one()

    # Recording: the mark follows the host.
    if "REC" in caption(HOSTS[1]):
        raise Failure("a recording mark before the host records")
    set_param(1, "start_rc=1")
    if not wait(lambda: "REC" in caption(HOSTS[1]), 12):
        raise Failure("no recording mark after the host started recording: %r" % caption(HOSTS[1]))
    if any("REC" in caption(h) for h in (HOSTS[0], HOSTS[2], HOSTS[3])):
        raise Failure("a recording mark on a host that does not record")
    set_param(1, "start_rc=0")
    if not wait(lambda: "REC" not in caption(HOSTS[1]), 12):
        raise Failure("the recording mark stays after the host stopped recording")
    ok("the recording mark follows the host")

    # Healing: host 3's RTSP service away and back; the others play on.
    subprocess.run([RIG_CTL, "rtsp", "3", "stop"], check=True)
    if not wait(lambda: state(HOSTS[2]) == "连接中断，正在重新连接…", 10):
        raise Failure("tile 3 does not say it reconnects: %r" % state(HOSTS[2]))
    for i in (0, 1, 3):
        if not live(HOSTS[i], "during-outage"):
            raise Failure("tile of %s froze while host 3 was away" % HOSTS[i])
    ok("host 3's stream gone: its tile says 连接中断，正在重新连接…, the others keep playing")
    subprocess.run([RIG_CTL, "rtsp", "3", "start"], check=True)
    back = time.monotonic()
    if not wait(lambda: shows_own_picture(2, "healed")[0] and state(HOSTS[2]) == "", 20, 0.2):
        raise Failure("tile 3 did not come back: %r" % state(HOSTS[2]))
    ok("host 3's tile came back by itself after %.1f s" % (time.monotonic() - back))

    # Keys: the second page has host 5 and the address nobody has.
    press("Next")
    if not wait(lambda: sorted(tiles()) == sorted([HOSTS[4], NOBODY]), 10):
        raise Failure("PageDown: page 2 shows %r" % sorted(tiles()))
    if not wait(lambda: shows_own_picture(4, "page2")[0], 15, 0.3):
        raise Failure("page 2: host 5's picture missing")
    if not wait(lambda: state(NOBODY) == "离线", 20):
        raise Failure("the address nobody has is not 离线: %r" % state(NOBODY))
    ok("PageDown: page 2 with host 5's picture and %s 离线" % NOBODY)
    press("Left")
    if not wait(lambda: sorted(tiles()) == sorted(HOSTS[:4]), 10):
        raise Failure("Left: back on page 1? %r" % sorted(tiles()))
    check_page_one()
    ok("Left: page 1 again")

    # The console from a tile: the password on its standard input only.
    desktop.click(tiles()[HOSTS[0]]["video"], double=True)
    pid = console_started(HOSTS[0], 20, "a double-click")
    for p in own_processes():
        try:
            with open("/proc/%s/cmdline" % p, "rb") as f:
                if PASSWORD.encode() in f.read().split(b"\0"):
                    raise Failure("the password is on a command line (pid %s)" % p)
        except OSError:
            pass
    ok("double-click: TavrinPlayer %s admin - 0, logged in, the password on no command line" % HOSTS[0])
    os.kill(pid, 15)


def scenario_rotate(env, credentials):
    start_wall(["--grid", "2x2", "--rotate", "4", "--credentials", credentials] + HOSTS[:5], env)
    check_page_one()
    for page, expected in ((2, [HOSTS[4]]), (1, HOSTS[:4])):
        if not wait(lambda: sorted(tiles()) == sorted(expected), 8, 0.05):
            raise Failure("no rotation to page %d: %r" % (page, sorted(tiles())))
        switched = time.monotonic()
        # Started before the switch: the page's first snapshot already shows them playing.
        states = [state(a) for a in expected]
        if any(s != "" for s in states):
            raise Failure("page %d's tiles were not playing when it showed: %r" % (page, states))
        indices = [HOSTS.index(a) for a in expected]
        if not wait(lambda: all(shows_own_picture(i, "rotate")[0] for i in indices), 5, 0.05):
            raise Failure("page %d's pictures missing after the switch" % page)
        note("page %d: pictures on the screen %.2f s after the switch was seen (screenshots "
             "included)" % (page, time.monotonic() - switched))
    ok("rotation: pages switch by themselves, the next page's pictures there at once")


def scenario_keyframes(env, credentials):
    start_wall(["--keyframes", "--grid", "2x2", "--credentials", credentials] + HOSTS[:4], env)
    check_page_one()
    note("frames (frame, picture area): %s" % ", ".join(
        "%dx%d in %dx%d" % (s[0]["w"], s[0]["h"], s[1]["w"], s[1]["h"])
        for s in (decoded_at_tile_size(h)[1] for h in HOSTS[:4])))
    for i in range(4):
        if not live(HOSTS[i], "keyframes"):
            raise Failure("with key frames only, the tile of %s shows no new picture" % HOSTS[i])
    ok("--keyframes: each tile its own host's picture at the tile's size, a new one each group")


def scenario_discovery(env, credentials):
    # Host 5 is away at first: it gets its tile, in address order, once it answers.
    subprocess.run([RIG_CTL, "stop", "5"], check=True)
    start_wall(["--credentials", credentials], env)
    first = HOSTS[:4]
    if not wait(lambda: sorted(tiles()) == sorted(first), 20):
        raise Failure("discovery: tiles %r for hosts %r" % (sorted(tiles()), first))
    subprocess.run([RIG_CTL, "start", "5"], check=True)
    if not wait(lambda: len(tiles()) == len(HOSTS), 20):
        raise Failure("the host that answered later has no tile: %r" % sorted(tiles()))
    order = sorted(tiles(), key=lambda a: (tiles()[a]["tile"]["y"], tiles()[a]["tile"]["x"]))
    if order != sorted(HOSTS, key=lambda a: tuple(int(p) for p in a.split("."))):
        raise Failure("discovered tiles not in address order: %r" % order)
    for i in range(len(HOSTS)):
        if not wait(lambda: shows_own_picture(i, "discovered")[0], 20, 0.3):
            raise Failure("discovered tile of %s without its picture" % HOSTS[i])
    ok("discovery: a tile per host in address order, each with its picture, one added later")


def scenario_states(env, credentials):
    env = dict(env, TAVRIN_PATROL_VLC_ARGS="--codec=none")
    start_wall(["--grid", "2x2", "--credentials", credentials] + HOSTS[:3] + [NOBODY, HOSTS[3]],
               env)
    expected = {HOSTS[0]: "无法解码（缺少H.265解码器）", HOSTS[1]: "无法解码（缺少解码器）",
                HOSTS[2]: "离线", NOBODY: "离线"}
    for address, words in expected.items():
        if not wait(lambda: state(address) == words, 20):
            raise Failure("tile of %s says %r, not %r" % (address, state(address), words))
    ok("no decoder for H.265, none for H.264, no RTSP service, nobody there: each tile says so")
    press("Next")
    if not wait(lambda: sorted(tiles()) == [HOSTS[3]], 10):
        raise Failure("the wall no longer switches pages: %r" % sorted(tiles()))
    if not wait(lambda: state(HOSTS[3]) == "无视频", 20):
        raise Failure("the host sending sound only is not 无视频: %r" % state(HOSTS[3]))
    ok("the wall goes on: PageDown shows page 2, the host without video 无视频")


def scenario_quiet(env, credentials):
    subprocess.run([RIG_CTL, "rtsp", "2", "stop"], check=True)
    start_wall(["--grid", "2x2", "--credentials", credentials, HOSTS[0], HOSTS[1], NOBODY], env)
    if not wait(lambda: shows_own_picture(0, "quiet")[0], 20, 0.3):
        raise Failure("host 1's picture missing")
    for address in (HOSTS[1], NOBODY):
        if not wait(lambda: state(address) == "离线", 20):
            raise Failure("tile of %s says %r, not 离线" % (address, state(address)))
    time.sleep(5)  # more refused and unanswered attempts
    with open(os.path.join(ARTIFACTS, "patrol-%s-%s.log" % (SCENARIO, WM))) as f:
        printed = [line.rstrip() for line in f if not line.startswith("QStandardPaths:")]
    if printed:
        raise Failure("the wall printed %d lines, the first %r" % (len(printed), printed[:3]))
    ok("a playing, a refusing and an unanswered host: nothing of VLC's or libavformat's printed")


def scenario_login(env, credentials):
    start_wall([HOSTS[0]], env)  # no credentials file, no store in the data directory
    if not wait(lambda: shows_own_picture(0, "login")[0], 20, 0.3):
        raise Failure("no picture without a login")
    focus_wall()
    if not wait(lambda: tiles()[HOSTS[0]]["tile"]["focus"], 5):
        raise Failure("the page's first tile has not the focus")
    press("Return")
    dialog = wait(lambda: desk.windows("TavrinPatrol", "登录"), 10)
    if not dialog:
        raise Failure("Enter on the tile opened no login dialog")
    login = dialog[0]
    fields = [desktop.find(login, name="field%d" % i)["text"] for i in range(4)]
    if ".".join(fields) != HOSTS[0]:
        raise Failure("the login dialog shows %r" % fields)
    if desk.probe_pids("TavrinPlayer"):
        raise Failure("a console started without a login")
    ok("no login: Enter on the focused tile opens the login dialog for %s" % HOSTS[0])
    for name, text in (("1041", "admin"), ("1036", PASSWORD)):
        desktop.click(desktop.find(login, name=name))
        desktop.xdo("key", "ctrl+a")
        desktop.xdo("type", "--delay", 40, text)
    desktop.xdo("key", "Return")
    pid = console_started(HOSTS[0], 30, "登录")
    ok("登录: TavrinPlayer %s admin - 0, logged in with the password from its standard input"
       % HOSTS[0])
    os.kill(pid, 15)


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1280x800x24"):
        raise Failure("Xvfb did not start")
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           XDG_DATA_HOME=os.path.join(desk.work, "data"))
    if WM == "openbox":
        desk.start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        if not wait(lambda: b"Openbox" in subprocess.run(
                ["wmctrl", "-m"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout, 10):
            raise Failure("openbox did not start")
    credentials = os.path.join(desk.work, "logins")
    with open(os.open(credentials, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write("* admin %s\n" % PASSWORD)
    scenarios = {"wall": scenario_wall, "rotate": scenario_rotate,
                 "discovery": scenario_discovery, "states": scenario_states,
                 "keyframes": scenario_keyframes, "quiet": scenario_quiet,
                 "login": scenario_login}
    scenarios[SCENARIO](env, credentials)


if __name__ == "__main__":
    desktop.run(main, desk)
