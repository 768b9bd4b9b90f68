#!/usr/bin/env python3
"""全屏 and Escape on the real TavrinPlayer against a simulated host, on a private Xvfb with or
without a window manager: full screen leaves no caption and fills the screen; Escape gives
back the caption (the window manager's frame) and the window's size and place. Run by
window_state_test.sh inside a LAN rig; state comes from the widget probe and X properties.

    window_state_test.py BUILD_DIR ARTIFACTS_DIR openbox|none"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import xdo

BUILD, ARTIFACTS, WM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
desktop.require_rig()
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
SCREEN = (1280, 800)
desk = desktop.Desktop("tavrin-winstate-")


class Failure(Exception):
    pass


def wait(what, fn, timeout=20.0):
    value = desktop.poll(fn, timeout)
    if not value:
        raise Failure("waiting for " + what)
    return value


def console_window():
    return next((w for w in desk.windows("TavrinPlayer", "Tavrin播放器 - " + HOST) if control(w, "1012")), None)


def control(win, name):
    return desktop.find(win, name=name)


def frame_extents(xid):
    """left, right, top, bottom of the window manager's frame, or None without one."""
    out = subprocess.run(["xprop", "-id", str(xid), "_NET_FRAME_EXTENTS"], stdout=subprocess.PIPE,
                         text=True).stdout
    if "=" not in out:
        return None
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def geometry(win):
    return (win["x"], win["y"], win["w"], win["h"])


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("%dx%dx24" % SCREEN):
        raise Failure("Xvfb did not start")
    env = desk.program_env(BUILD)
    if WM == "openbox":
        desk.start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        wait("openbox", lambda: b"Openbox" in subprocess.run(
            ["wmctrl", "-m"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout)
    player = desk.start([os.path.join(BUILD, "bin", "TavrinPlayer"), HOST, "admin", "-", "0"],
                        env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    player.stdin.write(b"123456\n")
    player.stdin.close()

    win = wait("the console window", console_window)
    first_place = (win["x"], win["y"])
    xid = int(win["window"])
    xdo("windowmove", xid, 300, 91)
    wait("the window at 300,91",
         lambda: (lambda v: v if v and (v["x"], v["y"]) == (300, 91) else None)(console_window()))
    time.sleep(0.5)
    before = console_window()
    frame_before = frame_extents(xid)
    if WM == "openbox" and not (frame_before and frame_before[2] > 0):
        raise Failure("openbox gave the console no title bar: %r" % (frame_before,))
    print("before: %r frame %r" % (geometry(before), frame_before), flush=True)

    desktop.click(control(before, "1006"))
    wide = wait("the full-screen view", lambda: (lambda v: v if v and v["w"] >= SCREEN[0] - 2 and
                                                 control(v, "1006") is None else None)(console_window()))
    frame_full = frame_extents(xid)
    print("full screen: %r frame %r" % (geometry(wide), frame_full), flush=True)
    if frame_full and any(frame_full):
        raise Failure("full screen still has a frame: %r" % (frame_full,))
    desktop.screenshot(os.path.join(ARTIFACTS, "window-state-%s-full.png" % WM))

    xdo("windowactivate" if WM == "openbox" else "windowfocus", "--sync", xid)
    xdo("key", "--window", xid, "Escape")
    try:
        wait("the window back at its size and place",
             lambda: (lambda v: v if v and geometry(v) == geometry(before) else None)(console_window()),
             10)
    except Failure:
        pass  # told below with what it is
    time.sleep(0.5)
    back = console_window()
    frame_back = frame_extents(xid)
    print("after Escape: %r frame %r" % (geometry(back), frame_back), flush=True)
    desktop.screenshot(os.path.join(ARTIFACTS, "window-state-%s-back.png" % WM))
    if geometry(back) != geometry(before):
        raise Failure("after Escape the window is at %r, before it was at %r" % (geometry(back), geometry(before)))
    if frame_back != frame_before:
        raise Failure("after Escape the frame is %r, before it was %r" % (frame_back, frame_before))
    missing = [i for i in ("1000", "1001", "1006", "1015", "1023", "1026") if control(back, i) is None]
    if missing:
        raise Failure("buttons not shown again: %s" % missing)

    # A second console (maintenance mode: no second preview) opens beside where the first
    # opened, not on top of it.
    second = desk.start([os.path.join(BUILD, "bin", "TavrinPlayer"), HOST, "0", "0", "1"],
                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    other = wait("the second console", lambda: next(
        (w for w in desk.windows("TavrinPlayer", "Tavrin播放器 - " + HOST) if w["pid"] == second.pid), None))
    time.sleep(0.5)
    other = next(w for w in desk.windows("TavrinPlayer") if w["pid"] == second.pid)
    print("first console opened at %r, the second at %r" % (first_place, (other["x"], other["y"])), flush=True)
    desktop.screenshot(os.path.join(ARTIFACTS, "window-state-%s-two-consoles.png" % WM))
    if (other["x"], other["y"]) == first_place:
        raise Failure("the second console opened on top of the first, at %r" % (first_place,))


if __name__ == "__main__":
    status = 0
    try:
        main()
    except Failure as e:
        print("FAIL %s" % e, flush=True)
        desktop.screenshot(os.path.join(ARTIFACTS, "window-state-%s-failure.png" % WM))
        status = 1
    finally:
        desk.finish()
    print("PASS" if status == 0 else "FAILED", flush=True)
    sys.exit(status)
