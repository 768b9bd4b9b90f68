#!/usr/bin/env python3
"""The simulated host's picture modes as a viewer on loopback sees them, judged by ffmpeg's
blackdetect (pixel <= 10 % of the luma range, >= 98 % of the picture) and freezedetect
(difference <= 0.001), the picture changed while that viewer plays (SIGHUP and the control
file, no reconnect).

    picture_test.py black|frozen|size|start_black|encoded HOSTSIM"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import poll

CASE, HOSTSIM = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="tavrin-picture-")
# A loopback address of its own per run, so parallel runs never meet.
ADDRESS = "127.%d.%d.%d" % (random.randint(20, 219), random.randint(1, 250),
                            random.randint(1, 250))
procs = desktop.Processes()


def path(name):
    return os.path.join(WORK, name)


def read(name):
    try:
        with open(path(name), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def fail(text):
    print("FAIL: " + text)
    print("--- viewer")
    print("\n".join([line for line in read("ffmpeg").splitlines()
                     if "Parsed_showinfo" not in line][-20:]), flush=True)
    sys.exit(1)


class Host:
    """tavrin-hostsim on ADDRESS with EXTRA arguments, ready; its stream's address in url."""

    def __init__(self, *extra):
        with open(path("err"), "w") as err:
            self.process = procs.start([HOSTSIM, "--address", ADDRESS, "--udp-bind", ADDRESS,
                                        "--http-port", "0", "--udp-port", "0", "--rtsp-port", "0",
                                        "--ready-file", path("ready"), "--control-file",
                                        path("control"), "--log", path("log"), *extra],
                                       stderr=err)
        if not poll(lambda: os.path.exists(path("ready")) or self.process.poll() is not None,
                    30, 0.1) or not os.path.exists(path("ready")):
            print(read("err"), end="")
            fail("the host was not ready")
        port = next((f[2] for f in (line.split() for line in read("ready").splitlines())
                     if len(f) >= 3 and f[0] == "rtsp"), "")
        self.url = "rtsp://%s:%s/PSIA/Streaming/channels/2" % (ADDRESS, port)

    def picture(self, line):
        """A line for the control file: "picture MODE", "size WxH"."""
        with open(path("control"), "w") as f:
            f.write(line + "\n")
        self.process.send_signal(signal.SIGHUP)

    def log_count(self, text):
        return sum(1 for line in read("log").splitlines() if text in line)


class Viewer:
    """One viewer for SECONDS of stream time: every frame's size, mean and checksum (showinfo),
    and the detectors' verdicts, in WORK/ffmpeg."""

    def __init__(self, host, seconds):
        self.limit = seconds + 20
        with open(path("ffmpeg"), "w") as out:
            self.process = procs.start(
                ["ffmpeg", "-nostdin", "-v", "info", "-rtsp_transport", "tcp", "-i", host.url,
                 "-t", str(seconds), "-vf",
                 "showinfo,blackdetect=d=2:pix_th=0.10:pic_th=0.98,freezedetect=n=0.001:d=2",
                 "-progress", path("progress"), "-f", "null", "-"],
                stdout=out, stderr=subprocess.STDOUT)

    @staticmethod
    def frames():
        counts = re.findall(r"^frame=(\d+)", read("progress"), re.M)
        return int(counts[-1]) if counts else 0

    def wait_frames(self, n):
        """At least N frames decoded, within 20 s."""
        deadline = time.monotonic() + 20
        while self.frames() < n:
            if self.process.poll() is not None:
                fail("the viewer ended before %d frames" % n)
            if time.monotonic() > deadline:
                fail("fewer than %d frames within 20 s" % n)
            time.sleep(0.1)

    def finish(self):
        status = procs.ended(self.process, self.limit)
        if status is None:
            fail("the viewer still ran after %d s" % self.limit)
        if status != 0:
            fail("the viewer failed")
        return read("ffmpeg")


def values(out, key):
    """The detectors' numbers for KEY (black_start, freeze_end, ...), in order."""
    return re.findall(r"%s: *([0-9.]*)" % key, out)


def at_least(found, low):
    """FOUND (the first of a list) as a decimal is LOW or more; none is not."""
    try:
        return float(found[0] if isinstance(found, list) else found) >= low
    except (ValueError, IndexError):
        return False


def at_most(found, high):
    try:
        return float(found[0]) <= high
    except (ValueError, IndexError):
        return False


def fault_comes_and_goes(mode, detector):
    """Live, then MODE for about 4 s, then live again, all in one session; the detector names
    the fault once, ending after the picture came back (a period still open at the end of the
    stream is closed there: too long). Each switch may come late by its signal and the
    encoder's queue, more so on a busy machine: 1.2 s either way. The viewer's output."""
    host = Host()
    viewer = Viewer(host, 10)
    viewer.wait_frames(25)
    host.picture("picture " + mode)
    time.sleep(4)
    host.picture("picture live")
    out = viewer.finish()
    starts, ends = values(out, detector + "_start"), values(out, detector + "_end")
    duration = values(out, detector + "_duration")
    print("%s: start %s end %s duration %s" % (detector, starts, ends, duration))
    if len(starts) != 1:
        fail("one %s period expected" % detector)
    if not at_least(starts, 0.8):
        fail("%s from the start: the live picture was not live" % detector)
    if not ends:
        fail("no end of " + detector)
    if not at_least(duration, 2.8):
        fail(detector + " too short")
    if not at_most(duration, 5.2):
        fail(detector + " too long: the picture did not come back")
    if host.log_count('"event":"rtsp-client"') != 1:
        fail("the viewer reconnected")
    return out


def black():
    out = fault_comes_and_goes("black", "black")
    # Black as a decoder sees it: the luma of every black frame at its floor.
    means = [int(m) for m in re.findall(r"mean:\[([0-9]+)", out)]
    if not means:
        fail("no frame's mean luma")
    print("mean luma: darkest %d, brightest %d" % (min(means), max(means)))
    if min(means) > 17:
        fail("the black frames are not black")
    if max(means) < 60:
        fail("the live frames are dark")


def frozen():
    out = fault_comes_and_goes("frozen", "freeze")
    if values(out, "black_start"):
        fail("a frozen picture is not black")


def size():
    # The size changes while the viewer plays: a key frame of the new size, the same session.
    host = Host()
    viewer = Viewer(host, 5)
    viewer.wait_frames(25)
    host.picture("size 1280x720")
    out = viewer.finish()
    sizes = []
    for s in re.findall(r" s:([0-9]+x[0-9]+)", out):
        if not sizes or sizes[-1] != s:
            sizes.append(s)
    print("sizes: %s" % " ".join(sizes))
    if sizes != ["640x360", "1280x720"]:
        fail("sizes")
    if host.log_count('"event":"rtsp-client"') != 1:
        fail("the viewer reconnected")
    if host.log_count('"event":"picture","detail":"size 1280x720"') == 0:
        fail("no event")


def start_black():
    out = Viewer(Host("--picture", "black"), 4).finish()
    start, duration = values(out, "black_start"), values(out, "black_duration")
    print("black: start %s duration %s" % (start, duration))
    if start != ["0"]:
        fail("not black from the start")
    if not at_least(duration, 3.9):
        fail("not black throughout")


def encoded():
    # 10 s of 720p made once, sent in a loop as it is: it decodes past the loop's end, moves
    # (no freeze, each of the loop's 10 key frames its own), and cannot be made black.
    loop = path("loop.h264")
    if subprocess.run([HOSTSIM, "--make-encoded", loop, "--video-size", "1280x720",
                       "--video-pattern", "ball"], timeout=120, check=False).returncode != 0:
        fail("the loop was not made")
    host = Host("--encoded", loop)
    viewer = Viewer(host, 13)
    viewer.wait_frames(10)
    host.picture("picture black")
    out = viewer.finish()
    lines = out.splitlines()
    frames = sum(1 for line in lines if " s:1280x720 " in line)
    times = re.findall(r"pts_time:([0-9.]*)", out)
    keys = [k for line in lines if "iskey:1" in line for k in re.findall(r" checksum:[0-9A-F]*",
                                                                        line)]
    print("frames %d, last at %s s, key frames %d, distinct %d" % (
        frames, times[-1] if times else "", len(keys), len(set(keys))))
    if frames < 300:
        fail("frames")
    if not times or not at_least(times[-1], 12):
        fail("the loop did not go on")
    if len(keys) < 12:
        fail("key frames")
    if len(set(keys[:10])) != 10:
        fail("key frames repeat")
    if values(out, "freeze_start"):
        fail("the loop froze")
    if values(out, "black_start"):
        fail("the loop went black")
    if host.log_count('"event":"control-failed","detail":"picture black"') == 0:
        fail("black accepted")


CASES = {f.__name__: f for f in (black, frozen, size, start_black, encoded)}

if __name__ == "__main__":
    if CASE not in CASES:
        print("unknown case " + CASE)
        sys.exit(2)
    try:
        CASES[CASE]()
    finally:
        procs.finish()
        shutil.rmtree(WORK, ignore_errors=True)
    print("ok")
