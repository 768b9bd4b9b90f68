#!/usr/bin/env python3
"""The typical path end to end, run by scripts/lanrig in the workstation namespace of a rig
with two simulated hosts: the real TavrinSearcher and TavrinPlayer from the build, on an Xvfb
of their own, driven with xdotool. State is read from the hosts' logs, the credential
database and the widget probe (a test-only Qt plugin); screenshots go to the artifacts dir.

    typical_path.py BUILD_DIR ARTIFACTS_DIR [--demo] [--prefix DIR] [--root DIR USER]

--demo: the same walk for scripts/demo (any number of hosts; it goes on past a failed check
where the next steps can still run).
--prefix DIR: the installed programs of DIR/bin (the package's /usr) instead of the build's,
with the machine's own registry store as the installation seeded it and a user store made
from its defaults at first use; the build still gives the test's own tools. With them the
console also opens its browser window on the host's schedule page, and TavrinPatrol plays a
host.
--root DIR USER: the programs installed in the Debian root DIR (prefix /usr), run there by
chroot as its user USER; this machine's /tmp is mounted at the root's /tmp (scripts/cleanroot),
so the work directory has one path inside and out."""
import json
import os
import shutil
import signal
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import bring, find, xdo
from desktop import host_log_count as host_requests

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
DEMO = "--demo" in sys.argv[3:]
PREFIX = sys.argv[sys.argv.index("--prefix") + 1] if "--prefix" in sys.argv[3:] else None
ROOT, ROOT_USER = (sys.argv[sys.argv.index("--root") + 1:sys.argv.index("--root") + 3]
                   if "--root" in sys.argv[3:] else (None, None))
if ROOT:
    PREFIX = os.path.join(ROOT, "usr")
desktop.require_rig()
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()
RIG_CTL = os.environ["TAVRIN_RIG_CTL"]
BIN = os.path.join(BUILD, "bin")  # the test's tools
PROGRAMS = os.path.join(PREFIX, "bin") if PREFIX else BIN


def root_account():
    """USER's uid, gid and home directory in the root's passwd file."""
    with open(os.path.join(ROOT, "etc", "passwd")) as f:
        for line in f:
            fields = line.rstrip("\n").split(":")
            if fields[0] == ROOT_USER:
                return int(fields[2]), int(fields[3]), fields[5]
    sys.exit("FAILED: no user %s in %s" % (ROOT_USER, ROOT))


# Read once, before anything is started: the account does not change during the run.
ROOT_ACCOUNT = root_account() if ROOT else None

desk = desktop.Desktop("tavrin-e2e-")
work = desk.work
windows = desk.windows
failures = []


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, text):
    if condition:
        log("ok   " + text)
        return True
    log("FAIL " + text)
    failures.append(text)
    if not DEMO:
        raise Failure(text)
    return False


def wait(what, fn, timeout=20.0, interval=0.2):
    value = desktop.poll(fn, timeout, interval)
    if value:
        return value
    check(False, "waiting for " + what)
    return None


def run(*args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout


# --- display, probe, programs -------------------------------------------------------------

def one_window(program, title, pid=None, timeout=20.0):
    def look():
        ws = [w for w in windows(program, title) if pid is None or w["pid"] == pid]
        return ws[0] if ws else None
    return wait("%s window '%s'" % (program, title), look, timeout)


def move(program, win, x, y):
    """Moves a window and waits until the program's probe shows it there."""
    moved = desk.move(program, win, x, y, 10)
    if not moved:
        check(False, "waiting for window moved to %d,%d" % (x, y))
    return moved


def click(win, ctrl, double=False, dx=None):
    bring(win)
    desktop.click(ctrl, double, dx)


def type_into(win, ctrl, text):
    click(win, ctrl)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", 40, text)


def screenshot(name):
    return desktop.screenshot(os.path.join(ARTIFACTS, name))


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def all_cmdlines():
    """The arguments of every process in this network namespace: the rig's workstation, where
    the searcher and every program it starts run. Other rigs on the machine (a test beside
    this one, a soak run) may well run a console with a password among its arguments."""
    own = os.readlink("/proc/self/ns/net")
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if os.readlink("/proc/%s/ns/net" % p) != own:
                    continue
                with open("/proc/%s/cmdline" % p, "rb") as f:
                    yield f.read()
            except OSError:
                pass  # ended meanwhile


def start_program(name, cwd, args=(), **kw):
    """The installed program NAME started in CWD with ARGS: directly, or in the root as its
    user."""
    if not ROOT:
        return desk.start([os.path.join(PROGRAMS, name)] + list(args), cwd=cwd, **kw)
    uid, gid, _ = ROOT_ACCOUNT
    # chroot starts in the root's /; the shell goes to CWD, the same path inside.
    return desk.start(["chroot", "--userspec=%d:%d" % (uid, gid), ROOT, "/bin/sh", "-c",
                       'cd "$1" && shift && exec "$@"', "sh", cwd, "/usr/bin/" + name] + list(args),
                      **kw)


def credentials(host):
    tool = [os.path.join(BIN, "e2e-credentials")]
    if ROOT:  # the store takes only its owner's database
        uid, gid, _ = ROOT_ACCOUNT
        tool = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"] + tool
    out = run(*tool, os.path.join(work, "start", "nothing.db"), host)
    return [tuple(line.split("\t")) for line in out.splitlines()]


def message_box(program, text, timeout=25.0):
    def look():
        for win in windows(program):
            if win["class"] == "QMessageBox" and find(win, text=text, cls="QLabel"):
                return win
        return None
    return wait("message box '%s'" % text, look, timeout)


def dismiss(program, box):
    """Presses the box's OK button, again if need be, until the box has gone."""
    if not box:
        return
    gone = lambda: not any(w["window"] == box["window"] for w in windows(program))
    for _ in range(5):
        current = next((w for w in windows(program) if w["window"] == box["window"]), None)
        if current is None:
            return
        click(current, find(current, cls="QPushButton"))
        if wait_quietly(gone, 2.0):
            return
    check(gone(), "the message box went away")


def wait_quietly(fn, timeout):
    return bool(desktop.poll(fn, timeout, 0.1))


def consoles():
    return {s["pid"] for s in desk.snapshots("TavrinPlayer")}


# --- the path -----------------------------------------------------------------------------

def prepare():
    """The display, and the environment of every program (ours as well: the searcher passes it
    on to the consoles it starts) with the registry store of the mode: the build's seeded by
    tavrin-registry-seed, or the installation's own. The start-up directory and the user's
    registry store."""
    os.makedirs(ARTIFACTS, exist_ok=True)
    for name in os.listdir(ARTIFACTS):
        if name.startswith("e2e-failure"):
            os.remove(os.path.join(ARTIFACTS, name))
    if not desk.start_xvfb("1600x1000x24"):
        raise Failure("Xvfb did not start")
    env = os.environ
    env.update(desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(work, "config")))
    env.pop("TAVRIN_CREDENTIAL_KEY_FILE", None)
    if PREFIX:
        env.pop("TAVRIN_REGISTRY_ROOT", None)
        user_store = os.path.join(work, "config", "tavrin", "registry")
    else:
        env["TAVRIN_REGISTRY_ROOT"] = user_store = os.path.join(work, "registry")
        run(os.path.join(BIN, "tavrin-registry-seed"))
    start = os.path.join(work, "start")
    os.makedirs(start)
    if ROOT:
        hand_work_to_root_user(env)
    return start, user_store


def hand_work_to_root_user(env):
    """The root's user owns the work directory, and loads the probe from there."""
    uid, gid, home = ROOT_ACCOUNT
    shutil.copytree(os.path.join(BUILD, "e2e-plugins"), os.path.join(work, "e2e-plugins"))
    env.update(desk.program_env(work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                                HOME=home, XDG_RUNTIME_DIR=os.path.join(work, "runtime")))
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    for top, dirs, files in os.walk(work):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.lchown(name, uid, gid)


def searcher_window():
    return one_window("TavrinSearcher", "Tavrin搜索器")


def start_searcher(start):
    """1. The searcher starts and creates nothing.db."""
    stdout = open(os.path.join(work, "searcher.out"), "w")
    searcher = start_program("TavrinSearcher", start, stdout=stdout, stderr=subprocess.STDOUT)
    move("TavrinSearcher", searcher_window(), 0, 0)
    check(not [w for w in windows("TavrinSearcher") if w["class"] == "QMessageBox"],
          "the searcher found VLC's key: no message at start")
    check(wait("nothing.db", lambda: os.path.exists(os.path.join(start, "nothing.db"))),
          "the searcher created nothing.db in its start-up directory")
    return searcher


def discovery():
    """2. Every host answers discovery."""
    def announced():
        with open(os.path.join(work, "searcher.out")) as f:
            text = f.read()
        return all("Add new device:%s\n" % h in text for h in HOSTS)
    check(wait("discovery of every host", announced, 30), "discovery found %d hosts" % len(HOSTS))


def search_list():
    """3. 搜索 shows one "Tavrin录播主机" row per host; the rows by host address."""
    main_win = searcher_window()
    click(main_win, find(main_win, name="1027"))

    def rows():
        win = searcher_window()
        r = find(win, name="1026")["rows"]
        return r if len(r) == len(HOSTS) else None
    listed = wait("the list rows", rows) or []
    check(sorted(tuple(r["cells"][:2]) for r in listed) ==
          sorted(("Tavrin录播主机", h) for h in HOSTS),
          "搜索 lists %d rows 'Tavrin录播主机' with the host addresses" % len(HOSTS))
    screenshot("e2e-1-searcher-list.png")
    return {r["cells"][1]: r for r in listed}


def about_dialog():
    """The About dialog from the window menu shows the version resource's FileVersion."""
    main_win = searcher_window()
    bring(main_win)
    xdo("mousemove", "--sync", main_win["x"] + main_win["w"] - 4, main_win["y"] + main_win["h"] - 4)
    xdo("click", 3)
    wait("the window menu", lambda: any(w["class"] == "QMenu" for w in windows("TavrinSearcher")))
    xdo("key", "a")
    about = one_window("TavrinSearcher", "关于Tavrin搜索器")
    check(about and find(about, name="1032")["text"] == "0.1.1.4", "About shows the version 0.1.1.4")
    screenshot("e2e-about.png")
    click(about, find(about, name="1"))
    wait("About closed", lambda: not windows("TavrinSearcher", "关于Tavrin搜索器"))


def configure_ie(user_store):
    """配置IE on the seeded store."""
    main_win = searcher_window()
    click(main_win, find(main_win, name="1030"))
    box = message_box("TavrinSearcher", "配置IE成功")
    check(box, "配置IE shows 配置IE成功")
    dismiss("TavrinSearcher", box)
    zone4 = os.path.join(user_store, "HKEY_CURRENT_USER", "Software", "Microsoft",
                         "Windows", "CurrentVersion", "Internet Settings", "Zones", "4")
    check(os.path.exists(os.path.join(zone4, "1400.value")), "配置IE wrote the zone values")


def open_login(row):
    """A double-click on ROW opens the login dialog for its host."""
    click(searcher_window(), row, double=True, dx=20)
    return one_window("TavrinSearcher", "登录")


def first_login(row, h1, searcher):
    """4. A double-click opens the login dialog for the row's host. 5. Login with 记住密码: the
    check reaches the host, the row is written, the console starts."""
    login = open_login(row)
    fields = [find(login, name="field%d" % i)["text"] for i in range(4)]
    check(".".join(fields) == h1, "the login dialog shows the host address %s" % h1)
    check(find(login, name="1041")["items"] == [], "no user names remembered yet")

    type_into(login, find(login, name="1041"), "admin")
    type_into(login, find(login, name="1036"), "123456")
    click(login, find(login, name="1039"))
    wait("记住密码 checked", lambda: find(one_window("TavrinSearcher", "登录"), name="1039")["checked"])
    xdo("key", "Return")
    first = wait("the console", lambda: consoles(), 30)
    check(first, "登录 started a console")
    check(host_requests(1, "GET /vb.htm?getalarmstatus") >= 1, "the login check reached host 1")
    check(credentials(h1) == [("admin", "123456")], "the database holds admin with the password for " + h1)
    check(not windows("TavrinSearcher", "登录"), "the login dialog closed")
    console_pid = min(first) if first else 0
    if console_pid:
        check(cmdline(console_pid)[1:] == [h1, "admin", "-", "0"],
              "the console's arguments are host, user, '-', 0 (password on its stdin)")
        check(os.path.realpath("/proc/%d/exe" % console_pid) ==
              os.path.realpath(os.path.join(PROGRAMS, "TavrinPlayer")),
              "the console is the TavrinPlayer beside the searcher")
        check(os.readlink("/proc/%d/cwd" % console_pid) == os.readlink("/proc/%d/cwd" % searcher.pid),
              "the console works in the searcher's current directory")
    check(not any(b"123456" in args for args in all_cmdlines()), "the password is in no process's arguments")


def console_live(h1):
    """6. The console shows the live picture. The console's window and where it first opened."""
    console = wait("the console window", lambda: next(iter(windows("TavrinPlayer")), None), 20)
    check(console["title"] == "Tavrin播放器 - " + h1,
          "the console's caption names its host: %r" % console["title"])
    first_place = (console["x"], console["y"])
    console = move("TavrinPlayer", console, 600, 0)
    video = find(console, name="1012")

    def live():
        shot = screenshot("e2e-2-console-live.png")
        return desktop.grey_spread(shot, video) > 50
    check(wait("the live picture", live, 30, 1.0), "the console shows the host's live picture")
    return console, first_place


def picture_moves(console):
    """Moving: another frame of the host's clock a second later."""
    check(desktop.changed_pixels(os.path.join(work, "live-a.png"),
                                 os.path.join(work, "live-b.png"), 1.0,
                                 find(console, name="1012")) > 100,
          "the live picture changes between two screenshots")


def browser_schedule(console):
    """The browser window (the web engine and its helper process) on the schedule page."""
    click(console, find(console, name="1026"))
    page = one_window("TavrinPlayer", "浏览器", pid=console["pid"], timeout=30)
    check(wait("GET /showclass.cgi", lambda: host_requests(1, "GET /showclass.cgi")),
          "课程表 asked host 1 for its schedule page")
    # The page asks for the host's login, the way a browser does.
    prompt = one_window("TavrinPlayer", "需要登录", pid=console["pid"], timeout=30)
    if prompt:
        type_into(prompt, find(prompt, name="user"), "admin")
        type_into(prompt, find(prompt, name="password"), "123456")
        xdo("key", "Return")
    if page:
        area = dict(x=page["x"] + 10, y=page["y"] + 10, w=min(400, page["w"] - 20),
                    h=min(200, page["h"] - 20))
        check(wait("the page drawn", lambda: desktop.grey_spread(
            screenshot("e2e-2b-browser-schedule.png"), area) > 50, 30, 1.0),
            "the browser window shows the schedule page")
        bring(page)
        xdo("key", "Escape")
        check(wait("the browser window closed", lambda: not windows("TavrinPlayer", "浏览器")),
              "Escape closed the browser window")


def quad_view(console):
    """7. 四画面 reaches the host."""
    click(console, find(console, name="1021"))
    check(wait("display_mode=2", lambda: host_requests(1, "display_mode=2&channel_id=0")),
          "四画面 reached host 1 as display_mode=2&channel_id=0")


def recording_caption(console, h1):
    """8. Recording started on the host turns the caption to 停止录制."""
    req = urllib.request.Request("http://%s/vb.htm?start_rc=1" % h1)
    req.add_header("Authorization", "Basic YWRtaW46MTIzNDU2")
    # Straight to the host: proxy settings of the environment never apply inside the rig.
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(req, timeout=5).read()
    check(wait("停止录制", lambda: find(one_window("TavrinPlayer", console["title"], pid=console["pid"]),
                                      name="1023")["text"] == "停止录制", 15),
          "a recording started on the host shows 停止录制")
    screenshot("e2e-3-console-recording.png")


def remembered_login(row):
    """A login with the remembered user name."""
    bring(searcher_window())
    login = open_login(row)
    combo, password = find(login, name="1041"), find(login, name="1036")
    check(combo["items"] == ["admin"] and combo["text"] == "admin" and password["length"] == 6 and
          find(login, name="1039")["checked"],
          "the dialog offers the remembered admin with its password")
    screenshot("e2e-4-login-remembered.png")
    before = consoles()
    bring(login)
    xdo("key", "Return")
    check(wait("a second console", lambda: consoles() - before, 30),
          "a login with the remembered user name started a console")


def refused_password(row):
    """A refused password."""
    login = open_login(row)
    type_into(login, find(login, name="1041"), "admin")
    type_into(login, find(login, name="1036"), "wrong")
    xdo("key", "Return")
    box = message_box("TavrinSearcher", "密码或者用户名错误")
    check(box, "a refused password shows 密码或者用户名错误")
    screenshot("e2e-5-refused.png")
    dismiss("TavrinSearcher", box)


def host_switched_off():
    """A host switched off (host 2, its login dialog still open)."""
    subprocess.run([RIG_CTL, "stop", "2"], check=True)
    login = one_window("TavrinSearcher", "登录")
    type_into(login, find(login, name="1036"), "123456")
    xdo("key", "Return")
    box = message_box("TavrinSearcher", "链接服务器失败")
    check(box, "a host switched off shows 链接服务器失败")
    dismiss("TavrinSearcher", box)


def maintenance_console(h2, first_place):
    """维护模式: a console without login, its maintenance controls disabled."""
    before = consoles()
    login = one_window("TavrinSearcher", "登录")
    wait("idle login dialog", lambda: find(one_window("TavrinSearcher", "登录"), name="1027")["enabled"])
    click(login, find(login, name="1027"))
    new = wait("the maintenance console", lambda: consoles() - before, 30)
    if new:
        pid = min(new)
        # The console blanks its password argument in place at start: the "0" there reads as
        # empty arguments once it has.
        args = cmdline(pid)[1:]
        check(args in ([h2, "0", "0", "1"], [h2, "0", "", "", "1"]),
              "维护模式 starts the console as host 0 0 1")
        win = wait("maintenance window", lambda: next((w for w in windows("TavrinPlayer") if w["pid"] == pid), None))
        check(win["title"] == "Tavrin播放器 - " + h2, "the second console's caption names %s" % h2)
        check((win["x"], win["y"]) != first_place,
              "the second console does not open where the first did (%d,%d)" % first_place)
        disabled = ["1015", "1025", "1016", "1017", "1018", "1019", "1020", "1021", "1023", "1000",
                    "1001", "1010", "1026"]
        enabled = ["1011", "1013", "1014", "1022", "1024", "1006"]
        state = {c["name"]: c["enabled"] for c in win["controls"]}
        check(all(state.get(i) is False for i in disabled) and all(state.get(i) is True for i in enabled),
              "the maintenance console has its 13 maintenance controls disabled")
        move("TavrinPlayer", win, 300, 380)
    screenshot("e2e-6-maintenance.png")
    check(host_requests(2, "GET /vb.htm?getalarmstatus") >= 1, "host 2 saw the refused login check")


def patrol_plays(start, h1):
    """The package's third desktop program: TavrinPatrol plays host 1 in a tile, live and with
    key frames only (VLC's stream output: modules of their own)."""
    for extra, shot in (([], "e2e-7-patrol.png"),
                        (["--keyframes"], "e2e-8-patrol-keyframes.png")):
        patrol = start_program("TavrinPatrol", start, args=extra + [h1],
                               stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wall = one_window("TavrinPatrol", "Tavrin巡课", pid=patrol.pid, timeout=30)
        if wall:
            wall = move("TavrinPatrol", wall, 0, 0)
        if wall:
            shots = [os.path.join(work, "patrol-%d.png" % i) for i in (1, 2)]
            check(wait("TavrinPatrol's tile",
                       lambda: desktop.changed_pixels(*shots, 1.5, wall) > 500, 30, 1.0),
                  "TavrinPatrol %sshows host 1's live picture, moving" % " ".join(extra + [""]))
            screenshot(shot)
        desk.stop(patrol)


def main():
    """The walk: the build's programs, or installed ones (--prefix, --root), which also show
    the browser window, a moving picture and TavrinPatrol."""
    start, user_store = prepare()
    h1, h2 = HOSTS[0], HOSTS[1]
    searcher = start_searcher(start)
    discovery()
    row = search_list()
    about_dialog()
    configure_ie(user_store)
    first_login(row[h1], h1, searcher)
    console, first_place = console_live(h1)
    if PREFIX:
        picture_moves(console)
        browser_schedule(console)
    quad_view(console)
    recording_caption(console, h1)
    remembered_login(row[h1])
    refused_password(row[h2])
    host_switched_off()
    maintenance_console(h2, first_place)
    if PREFIX:
        patrol_plays(start, h1)


def finish():
    # The consoles were started by our searcher; end them and everything we started, by pid.
    for pid in desk.probe_pids("TavrinPlayer"):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    desk.finish()


if __name__ == "__main__":
    status = 0
    try:
        main()
    except Failure:
        status = 1
        # What the screen and the programs looked like when it failed.
        screenshot("e2e-failure.png")
        for program in ("TavrinSearcher", "TavrinPlayer"):
            with open(os.path.join(ARTIFACTS, "e2e-failure-%s.json" % program), "w") as f:
                json.dump(windows(program), f, ensure_ascii=False, indent=1)
    except Exception as e:  # a broken step is a failure too, with its reason
        log("FAIL %r" % e)
        status = 1
    finally:
        finish()
    if failures:
        status = 1
    log("PASS" if status == 0 else "FAILED: " + "; ".join(failures))
    sys.exit(status)
