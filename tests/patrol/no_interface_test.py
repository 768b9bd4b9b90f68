#!/usr/bin/env python3
"""The real TavrinPatrol, looking for hosts, on a machine without a network interface: a network
namespace of the test's own holding only lo (up: loopback counts as none), root only, with the
program's windows on a private Xvfb in the machine's namespace:

    no_interface_test.py BUILD_DIR ARTIFACTS_DIR

Where the tiles would be the wall says there is no network interface (and so does its status
line) instead of searching forever; once an interface comes up (a veth pair made inside the
namespace) it is back to searching, and when that interface goes the words come back."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import Failure, ok

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
names = desktop.alone_on_loopback(sys.argv)
NONE = "没有可用的网络接口（接上网络后自动搜索）"
SEARCHING = "正在搜索主机…（未发现主机）"
desk = desktop.Desktop("tavrin-patrol-noiface-")


def texts():
    """The placeholder's and the status line's texts, or None without the wall."""
    wins = desk.windows("TavrinPatrol", "Tavrin巡课")
    if not wins:
        return None
    empty, status = desktop.find(wins[0], name="empty"), desktop.find(wins[0], name="status")
    return (empty or {}).get("text"), (status or {}).get("text", "")


def says(placeholder, timeout):
    """Waits until the wall shows PLACEHOLDER, its status line naming the missing interface
    exactly while the placeholder does; the texts last seen."""
    def shown():
        t = texts()
        return t if t and t[0] == placeholder and (("没有可用的网络接口" in t[1]) ==
                                                   (placeholder == NONE)) else None
    return desktop.poll(shown, timeout) or texts()


def main():
    if names != ["lo"]:
        raise Failure("the namespace holds %r, not lo alone" % names)
    desktop.require_probe(BUILD)
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not desk.start_xvfb("1280x800x24"):
        raise Failure("Xvfb did not start")
    config = os.path.join(desk.work, "tavrin.conf")
    open(config, "w").close()
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           XDG_DATA_HOME=os.path.join(desk.work, "data"), TAVRIN_CONFIG=config)
    env.pop("TAVRIN_INTERFACES", None)
    with open(os.path.join(desk.work, "patrol.log"), "w") as out:
        desk.start([os.path.join(BUILD, "bin", "TavrinPatrol")], env=env, stdout=out,
                   stderr=subprocess.STDOUT)
    seen = says(NONE, 30)
    if not seen or seen[0] != NONE:
        raise Failure("no interface, and the wall shows %r" % (seen,))
    desktop.screenshot(os.path.join(ARTIFACTS, "patrol-no-interface.png"), quiet=True)
    ok("lo alone: the wall says %s, its status line %r" % (NONE, seen[1]))
    if not desktop.add_interface("tvn0", "10.77.250.1/24"):
        raise Failure("no veth pair could be made")
    seen = says(SEARCHING, 20)
    if seen[0] != SEARCHING:
        raise Failure("an interface came up, and the wall shows %r" % (seen,))
    ok("an interface came up: back to %s" % SEARCHING)
    desktop.remove_interface("tvn0")
    seen = says(NONE, 20)
    if seen[0] != NONE:
        raise Failure("the interface went, and the wall shows %r" % (seen,))
    ok("the interface went: %s again" % NONE)


if __name__ == "__main__":
    desktop.run(main, desk)
