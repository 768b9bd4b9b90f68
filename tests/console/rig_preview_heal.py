#!/usr/bin/env python3
"""The real TavrinPlayer in a LAN rig under its own Xvfb, against a simulated host that goes
away and comes back; the preview must come back by itself. Run by rig_preview_heal_test.sh:

    rig_preview_heal.py BUILD_DIR ARTIFACTS_DIR SCENARIO

SCENARIO: reboot (重启 pressed, the host away for --reboot-seconds), rtsp (its RTSP service
stopped and started), link (the host's link down for 15 s), stop (停止 pressed while the
preview is retrying). Each: the live picture (not black, two screenshots a second apart
differ) back within 3 s of the host's RTSP being back, never two viewers at once, and no
attempt after 停止. Prints the time from RTSP back to the first new frame."""
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import click

BUILD, ARTIFACTS, SCENARIO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
desktop.require_rig()
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
RIG_DIR = os.environ["TAVRIN_RIG_DIR"]
RIG_CTL = os.environ["TAVRIN_RIG_CTL"]
RECONNECTING = "连接中断，正在重新连接…"
BACK_WITHIN = 3.0

desk = desktop.Desktop("tavrin-heal-")


def fail(text):
    print("FAIL " + text, flush=True)
    sys.exit(1)


def wait(fn, timeout, interval=0.1):
    return desktop.poll(fn, timeout, interval)


def console_window():
    return desk.windows("TavrinPlayer")


def control(name, windows=None):
    for win in windows if windows is not None else console_window():
        for c in win["controls"]:
            if c["name"] == name:
                return c
    return None


def shot(path):
    return desktop.screenshot(path, crop=video, quiet=True)


def spread(path):
    return desktop.grey_spread(path, quiet=True)


def picture_shown(name):
    return spread(shot(os.path.join(ARTIFACTS, name))) > 50


def live(name):
    """A picture now and a different one a second later: neither black nor frozen."""
    a, b = os.path.join(ARTIFACTS, name + "-a.png"), os.path.join(ARTIFACTS, name + "-b.png")
    first = spread(shot(a))
    if first <= 50:
        note("live? first shot spread %.0f" % first)
        return False
    time.sleep(1.0)
    second = spread(shot(b))
    differ = desktop.differing_pixels(a, b, "8%")
    note("live? spreads %.0f %.0f, %d pixels differ, text %r" % (first, second, differ, video_text()))
    return second > 50 and differ > 200


def events():
    out = []
    try:
        with open(os.path.join(RIG_DIR, "host-1.log")) as f:
            for line in f:
                try:
                    j = json.loads(line)
                except ValueError:
                    continue
                if "event" in j:
                    out.append(j)
    except OSError:
        pass
    return out


def event_ms(name):
    for e in events():
        if e["event"] == name:
            return e["ms"] / 1000.0
    return None


class ViewerCount(threading.Thread):
    """The console's RTSP connections to the host (established or being set up), sampled five
    times a second from the workstation namespace, where the console is the only client."""

    def __init__(self):
        super().__init__(daemon=True)
        self.most = 0
        self.running = True

    def run(self):
        while self.running:
            count = 0
            with open("/proc/net/tcp") as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    remote, state = fields[2], fields[3]
                    if remote.endswith(":216D") and state in ("01", "02"):
                        count += 1
            self.most = max(self.most, count)
            time.sleep(0.2)


def video_text():
    c = control("1012")
    return c.get("text", "") if c else ""


timeline = []


def note(what):
    timeline.append("%.2f %s" % (time.time(), what))


def explain():
    print("timeline (wall clock s):", flush=True)
    for line in timeline[-40:]:
        print("  " + line)
    for e in events()[-15:]:
        print("  %.2f host %s %s" % (e["ms"] / 1000.0, e["event"], e.get("detail", "")))


def back_after(t_back, label):
    """Waits for the first new frame after the host's RTSP is back; returns seconds."""
    note("rtsp back")

    def shown():
        ok = picture_shown("heal-%s-first.png" % SCENARIO)
        note("picture %s, text %r" % (ok, video_text()))
        return ok and time.time()
    first = wait(shown, 30, 0.05)
    if not first:
        fail("%s: no picture within 30 s of RTSP back" % label)
    took = first - t_back
    # Live: within the goal and the second a live check takes.
    if not wait(lambda: live("heal-%s-back" % SCENARIO), BACK_WITHIN + 1.5 - (time.time() - t_back)):
        explain()
        fail("%s: the picture after RTSP back is not live" % label)
    print("figure: %s: RTSP back to first new frame %.2f s (goal <= %.0f s; by hand, 停止 then "
          "开始: about 10 s)" % (label, took, BACK_WITHIN), flush=True)
    if took > BACK_WITHIN:
        fail("%s: picture back only after %.2f s" % (label, took))
    text = wait(lambda: not video_text(), 1.0) or video_text()  # the probe looks 5 times a second
    if text is not True and text:
        explain()
        fail("%s: the video area still says %r" % (label, text))


def main():
    global video
    viewers = None
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1280x800x24"):
        fail("Xvfb did not start")
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"))
    out = open(os.path.join(ARTIFACTS, "heal-%s-player.log" % SCENARIO), "w")
    desk.start([os.path.join(BUILD, "bin", "TavrinPlayer"), HOST, "admin", "123456", "0"],
               env=env, stdout=out, stderr=subprocess.STDOUT)
    if not wait(lambda: control("1012"), 30):
        fail("no console window")
    video = control("1012")
    if not wait(lambda: live("heal-%s-start" % SCENARIO), 30, 0.2):
        fail("no live picture at start")
    print("ok   the live picture at start", flush=True)
    viewers = ViewerCount()
    viewers.start()

    if SCENARIO == "reboot":
        click(control("1013"))
        box = wait(lambda: next((w for w in console_window() if w["class"] == "QMessageBox"), None), 10)
        yes = box and next((c for c in box["controls"] if c["class"] == "QPushButton"
                            and "Yes" in c.get("text", "")), None)
        if not yes:
            fail("no 是否要重启? box with a Yes button")
        click(yes)
        if not wait(lambda: event_ms("reboot-down"), 10):
            fail("the host did not go down after 重启")
        if not wait(lambda: video_text() == RECONNECTING, 10):
            fail("the video area never said %s" % RECONNECTING)
        print("ok   重启: the host went away, the video area says so", flush=True)
        t_back = wait(lambda: event_ms("reboot-up"), 30)
        if not t_back:
            fail("the host did not come back")
        back_after(t_back, "reboot by 重启")
    elif SCENARIO == "rtsp":
        subprocess.run([RIG_CTL, "rtsp", "1", "stop"], check=True)
        if not wait(lambda: video_text() == RECONNECTING, 10):
            fail("the video area never said %s" % RECONNECTING)
        time.sleep(3)
        t_back = time.time()
        subprocess.run([RIG_CTL, "rtsp", "1", "start"], check=True)
        back_after(t_back, "RTSP restarted")
    elif SCENARIO == "link":
        t_down = time.time()
        subprocess.run([RIG_CTL, "link", "1", "down"], check=True)
        if not wait(lambda: video_text() == RECONNECTING, 14):
            fail("the video area never said %s" % RECONNECTING)
        note("link down at %.2f, reconnecting shown" % t_down)
        while time.time() - t_down < 15:
            note("down: text %r, picture %s" % (video_text(), picture_shown("heal-link-down.png")))
            time.sleep(0.5)
        t_back = time.time()
        subprocess.run([RIG_CTL, "link", "1", "up"], check=True)
        back_after(t_back, "link down 15 s")
    elif SCENARIO == "stop":
        subprocess.run([RIG_CTL, "rtsp", "1", "stop"], check=True)
        if not wait(lambda: video_text() == RECONNECTING, 10):
            fail("the video area never said %s" % RECONNECTING)
        time.sleep(2.5)  # at least one attempt went by
        click(control("1001"))
        if not wait(lambda: control("1000") and control("1000")["enabled"], 5):
            fail("开始 not enabled after 停止")
        t_stop = time.time()
        subprocess.run([RIG_CTL, "rtsp", "1", "start"], check=True)
        time.sleep(6)  # three early slots
        late = [e for e in events() if e["event"] == "rtsp-client" and e["ms"] / 1000.0 > t_stop]
        if late:
            fail("%d attempt(s) after 停止" % len(late))
        if picture_shown("heal-stop-after.png"):
            fail("a picture after 停止")
        if video_text():
            fail("the video area still says %r after 停止" % video_text())
        print("ok   停止 during the retries: no attempt after it, the video area black and empty",
              flush=True)
    else:
        fail("unknown scenario " + SCENARIO)

    viewers.running = False
    if viewers.most > 1:
        fail("%d RTSP connections of the console at once" % viewers.most)
    print("ok   never more than one RTSP connection of the console", flush=True)


try:
    main()
finally:
    desk.finish()
