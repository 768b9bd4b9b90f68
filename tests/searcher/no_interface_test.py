#!/usr/bin/env python3
"""The real TavrinSearcher on a machine without a network interface: a network namespace of the
test's own holding only lo (up: loopback counts as none), root only, with the program's windows
on a private Xvfb in the machine's namespace:

    no_interface_test.py BUILD_DIR ARTIFACTS_DIR

A box says there is no network interface, once: answered, it does not come back while the
outage lasts (several discovery cycles), nor when an interface comes up (a veth pair made
inside the namespace); the next outage (the interface removed) brings one box again."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import Failure, ok

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
names = desktop.alone_on_loopback(sys.argv)
TEXT = "没有可用的网络接口，搜索不到主机；接上网络后将自动继续搜索"
CYCLE = 6  # seconds: the discovery loop's wait and pause
desk = desktop.Desktop("tavrin-searcher-noiface-")


def boxes():
    """The shown windows of the searcher that carry the text."""
    return [w for w in desk.windows("TavrinSearcher") if desktop.find(w, text=TEXT)]


def answer(box):
    """Presses the box's one button and waits until no such box is shown."""
    buttons = [c for c in box["controls"] if c["class"] == "QPushButton"]
    if len(buttons) != 1:
        raise Failure("the box has buttons %r" % [b.get("text") for b in buttons])
    desktop.bring(box)
    desktop.click(buttons[0])
    if not desktop.poll(lambda: not boxes(), 10):
        raise Failure("the box stayed after its button was pressed")


def none_for(seconds):
    """No box during SECONDS; else the failure."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if boxes():
            raise Failure("a further box within %d s" % seconds)
        time.sleep(0.2)


def main():
    if names != ["lo"]:
        raise Failure("the namespace holds %r, not lo alone" % names)
    desktop.require_probe(BUILD)
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1024x768x24"):
        raise Failure("Xvfb did not start")
    config = os.path.join(desk.work, "tavrin.conf")
    open(config, "w").close()
    # An installed workstation (the registry seeded): no box about VLC at start.
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           TAVRIN_REGISTRY_ROOT=os.path.join(desk.work, "registry"),
                           TAVRIN_CONFIG=config)
    for name in ("TAVRIN_INTERFACES", "TAVRIN_CREDENTIAL_KEY_FILE"):
        env.pop(name, None)
    subprocess.run([os.path.join(BUILD, "bin", "tavrin-registry-seed")], env=env, check=True)
    start = os.path.join(desk.work, "start")
    os.makedirs(start)
    with open(os.path.join(desk.work, "searcher.log"), "w") as out:
        desk.start([os.path.join(BUILD, "bin", "TavrinSearcher")], env=env, cwd=start,
                   stdout=out, stderr=subprocess.STDOUT)
    shown = desktop.poll(boxes, 30)
    if len(shown or []) != 1:
        others = [(w["title"], [c.get("text") for c in w["controls"] if c.get("text")])
                  for w in desk.windows("TavrinSearcher")]
        raise Failure("lo alone: %d boxes saying so; windows %r" % (len(shown or []), others))
    desktop.screenshot(os.path.join(ARTIFACTS, "searcher-no-interface.png"), quiet=True)
    if not desk.windows("TavrinSearcher", "Tavrin搜索器"):
        raise Failure("no main window")
    ok("lo alone: one box says %s" % TEXT)
    answer(shown[0])
    none_for(2 * CYCLE + 2)
    ok("answered, it does not come back over two more discovery cycles")
    if not desktop.add_interface("tvn0", "10.77.250.1/24"):
        raise Failure("no veth pair could be made")
    none_for(CYCLE + 2)
    ok("an interface came up: no box")
    desktop.remove_interface("tvn0")
    shown = desktop.poll(boxes, 2 * CYCLE + 2)
    if len(shown or []) != 1:
        raise Failure("the interface went: %d boxes saying so" % len(shown or []))
    ok("the interface went: one box again")
    answer(shown[0])


if __name__ == "__main__":
    desktop.run(main, desk)
