#!/usr/bin/env python3
"""Both programs on a real Wayland compositor, run by scripts/lanrig in the workstation
namespace of a rig with one simulated host: Debian's weston (headless, with Xwayland), the
session's environment and no platform chosen. Each program must take the xcb platform through
XWayland by itself; the searcher lists the host, and the console's live picture moves in the
compositor's own screenshots (what weston shows, not what an X server holds).

    weston_xwayland.py BUILD_DIR ARTIFACTS_DIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BIN = os.path.join(BUILD, "bin")
desktop.require_rig()
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
desk = desktop.Desktop("tavrin-weston-")
check = desktop.Checks()


def platform_plugins(pid):
    """The Qt platform plugins the process has loaded."""
    try:
        with open("/proc/%d/maps" % pid) as f:
            maps = f.read()
    except OSError:
        return set()
    return {name for name in ("libqxcb.so", "libqwayland-generic.so", "libqwayland-egl.so")
            if name in maps}


def window(program, title=None):
    return desktop.poll(lambda: next(iter(desk.windows(program, title)), None), 30)


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    session = desk.start_weston(1280, 800)
    if not check(session, "weston (headless) with Xwayland started"):
        return
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           TAVRIN_REGISTRY_ROOT=os.path.join(desk.work, "registry"))
    del env["QT_QPA_PLATFORM"]  # the session's own choice
    env.pop("TAVRIN_CREDENTIAL_KEY_FILE", None)
    subprocess.run([os.path.join(BIN, "tavrin-registry-seed")], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    start = os.path.join(desk.work, "start")
    os.makedirs(start)

    out_path = os.path.join(desk.work, "searcher.out")
    with open(out_path, "w") as out:
        searcher = desk.start([os.path.join(BIN, "TavrinSearcher")], cwd=start, env=env,
                              stdout=out, stderr=subprocess.STDOUT)
    check(window("TavrinSearcher", "Tavrin搜索器"), "the searcher's window is shown")
    check(platform_plugins(searcher.pid) == {"libqxcb.so"},
          "the searcher took the xcb platform (XWayland): %s" % platform_plugins(searcher.pid))

    def listed():
        with open(out_path) as f:
            return "Add new device:%s\n" % HOST in f.read()
    check(desktop.poll(listed, 30), "the searcher found the host %s" % HOST)

    console = desk.start([os.path.join(BIN, "TavrinPlayer"), HOST, "admin", "-", "0"], cwd=start,
                         env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.STDOUT)
    console.stdin.write(b"123456\n")
    console.stdin.close()
    check(window("TavrinPlayer"), "the console's window is shown")
    check(platform_plugins(console.pid) == {"libqxcb.so"},
          "the console took the xcb platform (XWayland): %s" % platform_plugins(console.pid))

    # The picture moves (the host's clock runs in it): two screenshots of the compositor's
    # output a second apart differ, in the console's area only, as nothing else there moves.
    shots = [os.path.join(ARTIFACTS, "weston-%d.png" % i) for i in (1, 2)]

    def moving():
        return desktop.changed_pixels(*shots, 1.0, shoot=desk.weston_screenshot) > 500
    check(desktop.poll(moving, 30, 1.0),
          "the console's live picture moves on weston's output (two screenshots)")


if __name__ == "__main__":
    check.run(main, desk)
