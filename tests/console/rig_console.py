#!/usr/bin/env python3
"""End to end inside a LAN rig of one simulated host, on an Xvfb of its own: the real
TavrinPlayer (the password given on standard input, as the searcher does) shows the live
picture in its video area, then the in-process window test (console_rig_test) runs on the
same display.

    rig_console.py BUILD_DIR ARTIFACTS_DIR

The program window's picture goes to ARTIFACTS_DIR as console-rig-program.png."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import poll

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
desktop.require_rig()
desktop.require_probe(BUILD)
PLAYER = "TavrinPlayer"
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
VLC = os.path.join(BUILD, "lib", "tavrin", "vlc") + (
    ":" + os.environ["VLC_PLUGIN_PATH"] if os.environ.get("VLC_PLUGIN_PATH") else "")
LOG = os.path.join(ARTIFACTS, "console-rig-player.log")
PICTURE = os.path.join(ARTIFACTS, "console-rig-program.png")

desk = desktop.Desktop("tavrin-console-rig-")


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def program():
    with open(LOG, "w") as log:
        player = desk.start([os.path.join(BUILD, "bin", PLAYER), HOST, "admin", "-", "0"],
                            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT,
                            env=desk.program_env(BUILD, VLC_PLUGIN_PATH=VLC))
    # The searcher's form: the password on standard input, not in the process list.
    player.stdin.write(b"123456\n")
    player.stdin.close()
    win = poll(lambda: next((w for w in desk.windows(PLAYER) if w["pid"] == player.pid), None),
               20)
    if not win:
        with open(LOG, errors="replace") as f:
            fail("no console window; its output:\n" + "".join(f.readlines()[-30:]))
    spread = 0.0
    for _ in range(60):
        time.sleep(0.5)
        current = desk.window(PLAYER, win)
        if not current:
            continue
        desktop.screenshot(PICTURE, crop=current, quiet=True)
        w, h = current["w"], current["h"]
        # The middle of the video area (the upper two thirds of the window).
        spread = desktop.grey_spread(PICTURE, crop={"x": w // 10, "y": h // 10,
                                                    "w": w * 8 // 10, "h": h * 4 // 10},
                                     quiet=True)
        if int(spread) > 50:
            break
    else:
        fail("the video area stayed uniform (spread %d)" % int(spread))
    print("program window %s shows the live picture (grey spread %d/1000)"
          % (win["window"], int(spread)), flush=True)
    if '"auth":"match","auth_user":"admin"' not in desktop.host_log(1):
        fail("the host saw no request with the password read from stdin")
    with open("/proc/%d/cmdline" % player.pid, "rb") as f:
        if b"123456" in f.read():
            fail("password in the process list")
    # The browser window's web engine is loaded with that window, not at start.
    with open("/proc/%d/maps" % player.pid) as f:
        if "libQt6WebEngineCore" in f.read():
            fail("web engine mapped at start")
    desk.stop(player)


try:
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1280x800x24"):
        fail("Xvfb did not start")
    program()
    rc = subprocess.run([os.path.join(BUILD, "bin", "console_rig_test")], check=False,
                        env=dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                                 VLC_PLUGIN_PATH=VLC)).returncode
finally:
    desk.finish()
sys.exit(rc)
