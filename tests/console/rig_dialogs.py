#!/usr/bin/env python3
"""The real TavrinPlayer in a LAN rig of one simulated host, on an Xvfb of its own, driven
through its windows with xdotool (control places from the widget probe, tests/e2e/probe).
Run by rig_dialogs_test.sh:

    rig_dialogs.py BUILD_DIR ARTIFACTS_DIR SCENARIO

SCENARIO: change_ip (更改IP moves the host; the poller, the preview, the caption and the
commands follow it), no_return (the host moves and never answers: the dialog becomes usable
again without a message, the preview stops, the poller pauses, commands go to the new
address), browser_windows (课程表, U盘 and 硬盘 each in a window of its own, all working at
once). Screenshots go to ARTIFACTS_DIR as dialogs-rig-SCENARIO-*.png."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import find, poll, xdo

BUILD, ARTIFACTS, SCENARIO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
desktop.require_rig()
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
NEW = HOST.rsplit(".", 1)[0] + ".50"
RIG_CTL = os.environ["TAVRIN_RIG_CTL"]
PLAYER = "TavrinPlayer"
TITLE = "Tavrin播放器"  # the message boxes
CONSOLE_TITLE = TITLE + " - " + HOST  # the console names the host it shows
PREFIX = "dialogs-rig-" + SCENARIO

desk = desktop.Desktop("tavrin-console-dialogs-")
main_win = None


def artifact(name):
    return os.path.join(ARTIFACTS, "%s-%s.png" % (PREFIX, name))


def shot(name, win=None):
    """The screen, or WIN's rectangle of it, into the artifacts."""
    current = desk.window(PLAYER, win) if win else None
    return desktop.screenshot(artifact(name), crop=current or win, quiet=True)


def fail(text):
    print("FAIL: " + text, flush=True)
    shot("failure")
    sys.exit(1)


def new_window(title, *known):
    """The first shown window called TITLE that is none of KNOWN (waits up to 20 s)."""
    return poll(lambda: desk.new_window(PLAYER, title, known), 20)


def gone(win, timeout=20):
    return poll(lambda: desk.window(PLAYER, win) is None, timeout)


def place(win, control):
    """WIN's latest snapshot and its control CONTROL (waits up to 10 s), or None."""
    def look():
        current = desk.window(PLAYER, win)
        c = current and find(current, name=control)
        return (current, c) if c else None
    return poll(look, 10)


def click(win, control):
    found = place(win, control)
    if not found:
        fail("no control %s in window %s" % (control, win["window"]))
    desktop.bring(found[0])
    desktop.click(found[1])
    time.sleep(0.3)


def set_field(win, control, text):
    click(win, control)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", 20, text)


def answer_box(name):
    """Waits for a message box of the program and answers it with Return."""
    box = new_window(TITLE, main_win)
    if not box:
        fail("no message box")
    shot("box-" + name, box)
    desktop.bring(box)
    xdo("mousemove", box["x"] + 20, box["y"] + 20)
    xdo("key", "Return")
    if not gone(box):
        fail("message box stayed")


def log_lines(local, text):
    """The host's log lines of requests to LOCAL:80 with TEXT in them."""
    at = '"local":"%s:80"' % local
    return sum(1 for line in desktop.host_log(1).splitlines() if at in line and text in line)


def wait_log(local, text, count, seconds):
    return poll(lambda: log_lines(local, text) >= count, seconds)


def host_moved():
    return '"event":"move"' in desktop.host_log(1)


def rect_spread(win, x, y, w, h):
    """Grey spread (x1000) of a rectangle of WIN (from its top left corner), as it is on screen."""
    current = desk.window(PLAYER, win)
    if not current:
        return 0
    path = os.path.join(desk.work, "spread.png")
    desktop.screenshot(path, crop={"x": current["x"] + x, "y": current["y"] + y, "w": w, "h": h},
                       quiet=True)
    return desktop.grey_spread(path, quiet=True)


def spread(win, control):
    """The grey spread of the middle of CONTROL's area."""
    found = place(win, control)
    if not found:
        return 0
    current, c = found
    x, y, w, h = c["x"] - current["x"], c["y"] - current["y"], c["w"], c["h"]
    return rect_spread(win, x + w // 10, y + h // 10, w * 8 // 10, h * 8 // 10)


def wait_picture(win, control):
    """Waits up to 30 s for a non-uniform area."""
    return poll(lambda: spread(win, control) > 50, 30, 0.5)


def rtsp_peers():
    """The addresses the workstation holds RTSP connections to."""
    out = subprocess.run(["ss", "-tnH", "state", "established", "( dport = :8557 )"],
                         stdout=subprocess.PIPE, text=True, check=False).stdout
    return sorted({line.split()[3].rsplit(":", 1)[0] for line in out.splitlines() if line.split()})


def network_dialog():
    """With the host's picture shown, 更改IP's dialog opened and its last field set to NEW's;
    the dialog."""
    if not wait_picture(main_win, "1012"):
        fail("no picture from " + HOST)
    click(main_win, "1010")
    net = new_window("网络配置")
    if not net:
        fail("更改IP opened no dialog")
    set_field(net, "1039", NEW.rsplit(".", 1)[1])
    return net


def change_ip():
    net = network_dialog()
    shot("dialog", net)
    click(net, "1027")
    answer_box("update-ok")
    if not gone(net):
        fail("the dialog stayed open after 更新成功")
    expected = ("GET /vb.htm?netip=%s&netmask=255.255.0.0&gateway=10.77.0.1&dnsip=10.77.0.1"
                "&httpport=80&title=TVR-1000 HTTP/1.1" % NEW)
    if log_lines(HOST, expected) != 1:
        fail("assignment not seen at %s: %s" % (HOST, expected))
    # The check at the new address, then the poller's own questions there.
    if not wait_log(NEW, "GET /vb.htm?getalarmstatus ", 2, 20):
        fail("the poller does not ask at " + NEW)
    if not wait_picture(main_win, "1012"):
        fail("no picture after the move")
    if not poll(lambda: NEW in rtsp_peers(), 10):
        fail("the preview is not connected to %s:8557 (%s)" % (NEW, " ".join(rtsp_peers())))
    shot("preview-new-address", main_win)
    caption = poll(lambda: (desk.window(PLAYER, main_win) or {}).get("title") == TITLE + " - " + NEW, 1)
    if not caption:
        fail("the caption does not follow the move: %s"
             % (desk.window(PLAYER, main_win) or {}).get("title"))
    click(main_win, "1021")
    if not wait_log(NEW, "display_mode=2&channel_id=0", 1, 10):
        fail("四画面 did not reach " + NEW)
    print("moved to %s: poller, preview and commands follow" % NEW, flush=True)


def no_return():
    net = network_dialog()
    click(net, "1027")
    if not poll(host_moved, 20):
        fail("the host never moved")
    time.sleep(1)
    shot("unconfirmed-dialog", net)
    # No message; 退出 becomes usable again and closes the dialog.
    for _ in range(40):
        if not desk.window(PLAYER, net):
            break
        click(net, "1028")
        if gone(net, 0.5):
            break
    if desk.window(PLAYER, net):
        fail("the dialog did not become usable")
    if desk.new_window(PLAYER, TITLE, [main_win]):
        fail("a message was shown")
    # Preview stopped: no stream, a uniform video area.
    if rtsp_peers():
        fail("the preview still streams from " + " ".join(rtsp_peers()))
    # Its last frame may stay drawn, but it no longer changes (the clock stands still).
    shot("preview-stopped", main_win)
    time.sleep(1.5)
    shot("preview-stopped-later", main_win)
    shots = [artifact("preview-stopped"), artifact("preview-stopped-later")]
    if not all(os.path.isfile(shot) and os.path.getsize(shot) for shot in shots):
        fail("no pictures of the stopped preview to compare")
    changed = desktop.differing_pixels(*shots, "0%")
    if changed != 0:
        fail("the video area still changes (%d pixels)" % changed)
    # The host comes back at the new address: the paused poller stays quiet for two periods,
    # while a command goes to the new address.
    if subprocess.run([RIG_CTL, "start", "1", "--pages-open"], check=False).returncode != 0:
        fail("cannot restart the host")
    before = log_lines(NEW, "GET /vb.htm?getalarmstatus ")
    time.sleep(11)
    if log_lines(NEW, "GET /vb.htm?getalarmstatus ") != before:
        fail("the poller asked while paused")
    click(main_win, "1021")
    if not wait_log(NEW, "display_mode=2&channel_id=0", 1, 10):
        fail("四画面 did not reach " + NEW)
    print("unconfirmed: dialog usable, preview stopped, poller paused, console at " + NEW,
          flush=True)


def browser_window(what, x, y, *known):
    """The new 浏览器 window that WHAT opened, moved to X, Y (cascaded, so that the
    screenshots show every window)."""
    win = new_window("浏览器", *known)
    if not win:
        fail(what + " opened no window")
    return desk.move(PLAYER, win, x, y) or win


def browser_windows():
    click(main_win, "1026")
    schedule = browser_window("课程表", 0, 0)
    if not wait_log(HOST, "GET /showclass.cgi ", 1, 20):
        fail("no schedule page request")
    if not poll(lambda: rect_spread(schedule, 10, 10, 400, 200) > 50, 30, 0.5):
        fail("the schedule page was not drawn")
    shot("schedule-page", schedule)
    click(schedule, "1018")
    if not wait_log(HOST, "GET /addclass.cgi ", 1, 20):
        fail("添加课程 did not open addclass.cgi")
    time.sleep(1)
    shot("addclass-page", schedule)

    click(main_win, "1024")
    usb = browser_window("U盘", 270, 230, schedule)
    click(usb, "1018")
    answer_box("usb-confirm")
    answer_box("usb-result")
    if not wait_log(HOST, "usbformat=1", 1, 10):
        fail("no usbformat=1")
    click(main_win, "1025")
    hdd = browser_window("硬盘", 540, 370, schedule, usb)
    time.sleep(1)
    if len(desk.windows(PLAYER, "浏览器")) < 3:
        fail("the windows are not open at once")
    shot("three-windows")
    click(usb, "1018")
    answer_box("usb-confirm-2")
    answer_box("usb-result-2")
    if not wait_log(HOST, "usbformat=1", 2, 10):
        fail("the U盘 window stopped formatting USB storage")
    click(hdd, "1018")
    answer_box("hdd-confirm")
    answer_box("hdd-result")
    if not wait_log(HOST, "hddformat=1", 1, 10):
        fail("no hddformat=1")
    # Escape closes the U盘 window; the 硬盘 window keeps working.
    click(usb, "1019")
    xdo("key", "Escape")
    if not gone(usb):
        fail("Escape left the window open")
    click(hdd, "1018")
    answer_box("hdd-confirm-2")
    answer_box("hdd-result-2")
    if not wait_log(HOST, "hddformat=1", 2, 10):
        fail("the 硬盘 window stopped working")
    if log_lines(HOST, "usbformat=1") != 2:
        fail("unexpected usbformat=1 count")
    print("browser windows: schedule page, addclass.cgi, USB and hard-disk formats in separate "
          "windows", flush=True)


SCENARIOS = {"change_ip": change_ip, "no_return": no_return, "browser_windows": browser_windows}


def main():
    global main_win
    if SCENARIO not in SCENARIOS:
        print("unknown scenario " + SCENARIO, flush=True)
        sys.exit(2)
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1600x1000x24"):
        fail("Xvfb did not start")
    vlc = os.path.join(BUILD, "lib", "tavrin", "vlc")
    if os.environ.get("VLC_PLUGIN_PATH"):
        vlc += ":" + os.environ["VLC_PLUGIN_PATH"]
    with open(os.path.join(ARTIFACTS, PREFIX + "-player.log"), "w") as out:
        player = desk.start([os.path.join(BUILD, "bin", PLAYER), HOST, "admin", "-", "0"],
                            env=desk.program_env(BUILD, VLC_PLUGIN_PATH=vlc),
                            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT)
    player.stdin.write(b"123456\n")  # the password, from standard input
    player.stdin.close()
    main_win = new_window(CONSOLE_TITLE)
    if not main_win:
        fail("no console window '%s'" % CONSOLE_TITLE)
    SCENARIOS[SCENARIO]()


try:
    main()
finally:
    desk.finish()
