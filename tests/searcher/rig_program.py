#!/usr/bin/env python3
"""The real TavrinSearcher on an Xvfb of its own, inside a LAN rig of two simulated hosts
(scripts/lanrig runs this in the workstation namespace):

    rig_program.py BUILD_DIR ARTIFACTS_DIR

An installed workstation: the registry store seeded by tavrin-registry-seed, so start-up moves
to VLC's directory without a message; both hosts are announced on stdout; the credential
database appears, encrypted and owner-only, in the start-up directory with a key made at first
start; 搜索 fills the view (screenshot searcher-program-rig.png); Escape ends the program."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import poll, xdo

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
desktop.require_rig()
desktop.require_probe(BUILD)
SEARCHER = "TavrinSearcher"
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()

desk = desktop.Desktop("tavrin-searcher-program-")
work = desk.work


def output(name, tail=None):
    try:
        with open(os.path.join(work, name), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines(True)
    except OSError:
        return ""
    return "".join(lines[-tail:] if tail else lines)


def fail(text):
    print("FAIL: " + text)
    print("--- searcher stdout\n" + output("stdout"))
    print("--- searcher stderr\n" + output("stderr", 30), flush=True)
    sys.exit(1)


def mode(name):
    return "%o" % (os.stat(name).st_mode & 0o777)


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1024x768x24"):
        fail("Xvfb did not start")
    env = desk.program_env(BUILD, TAVRIN_REGISTRY_ROOT=os.path.join(work, "registry"),
                           XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("TAVRIN_CREDENTIAL_KEY_FILE", None)
    subprocess.run([os.path.join(BUILD, "bin", "tavrin-registry-seed")], env=env, check=True)
    value = os.path.join(env["TAVRIN_REGISTRY_ROOT"], "HKEY_LOCAL_MACHINE", "SoftWare", "Clients",
                         "Media", "VLC", "InstallInfo", "ReinstallCommand.value")
    with open(value, "rb") as f:
        command = f.read()[4:].replace(b"\0", b"").decode("utf-8", "replace")
    found = [m.group(1) for m in
             (re.fullmatch(r'"(.*)spad-setup.exe"', line) for line in command.splitlines()) if m]
    vlc_dir = found[0] if found else ""
    if not os.path.isdir(vlc_dir):
        fail("seeded VLC directory '%s' does not exist" % vlc_dir)

    start = os.path.join(work, "start")
    os.makedirs(start)
    with open(os.path.join(work, "stdout"), "w") as out, \
            open(os.path.join(work, "stderr"), "w") as err:
        app = desk.start([os.path.join(BUILD, "bin", SEARCHER)], cwd=start, env=env, stdout=out,
                         stderr=err)

    def announced():
        if app.poll() is not None:
            fail("TavrinSearcher ended early")
        lines = output("stdout").splitlines()
        return all("Add new device:" + h in lines for h in HOSTS)
    if not poll(announced, 20, 0.1):
        fail("not every host was announced")
    added = [line for line in output("stdout").splitlines() if line.startswith("Add new device:")]
    if len(added) != len(HOSTS):
        fail("a host was added twice")

    if os.path.realpath("/proc/%d/cwd" % app.pid) != os.path.realpath(vlc_dir):
        fail("current directory is not VLC's")
    db = os.path.join(start, "nothing.db")
    if not os.path.isfile(db):
        fail("nothing.db missing")
    if mode(db) != "600":
        fail("nothing.db is not owner-only")
    with open(db, "rb") as f:
        if f.read(15) == b"SQLite format 3":
            fail("nothing.db is not encrypted")
    key = os.path.join(env["XDG_CONFIG_HOME"], "tavrin", "credential-key")
    if mode(key) != "600":
        fail("credential key is not owner-only")
    with open(key, "rb") as f:
        if len(f.readline().rstrip(b"\n")) != 16:
            fail("credential key is not 16 characters")

    win = poll(lambda: next(iter(desk.windows(SEARCHER, "Tavrin搜索器")), None), 10, 0.1)
    if not win:
        fail("no window")
    # Focus starts on the list view; Tab moves to 搜索, Space presses it.
    desktop.bring(win)
    xdo("key", "Tab", "space")
    time.sleep(0.5)
    desktop.screenshot(os.path.join(ARTIFACTS, "searcher-program-rig.png"), quiet=True)

    desktop.bring(win)
    xdo("key", "Escape")
    rc = desk.ended(app, 10)
    if rc is None:
        fail("Escape did not end the program")
    if rc != 0:
        fail("exit status %d" % rc)
    if "SQL error" in output("stderr"):
        fail("stderr: " + output("stderr"))
    print("PASS: %d hosts announced, database encrypted, VLC directory current, Escape ended it"
          % len(HOSTS))


try:
    main()
finally:
    desk.finish()
