#!/usr/bin/env python3
"""The desktop in the operator's language, run by scripts/lanrig in the workstation namespace
of a rig with one simulated host: the real TavrinSearcher under LANG=zh_CN.UTF-8 (no LC_ALL,
as a Chinese desktop session starts it) on an Xvfb of its own. Its message boxes answer with
Qt's Chinese buttons (确定), and the login dialog's labels are screenshotted.

    desktop_language.py BUILD_DIR ARTIFACTS_DIR"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import find

BUILD, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BIN = os.path.join(BUILD, "bin")
desktop.require_rig()
HOST = os.environ["TAVRIN_RIG_HOSTS"].split()[0]
desk = desktop.Desktop("tavrin-language-")
check = desktop.Checks()


def window(title, cls=None):
    def look():
        return next((w for w in desk.windows("TavrinSearcher", title)
                     if cls is None or w["class"] == cls), None)
    return desktop.poll(look, 30)


def box_with(text):
    def look():
        return next((w for w in desk.windows("TavrinSearcher") if w["class"] == "QMessageBox"
                     and find(w, text=text, cls="QLabel")), None)
    return desktop.poll(look, 20)


def press(win, ctrl, double=False, dx=None):
    desktop.xdo("windowraise", win["window"])
    desktop.xdo("windowfocus", "--sync", win["window"])
    desktop.click(ctrl, double, dx)


def buttons(win):
    return sorted(c["text"] for c in win["controls"] if c["class"] == "QPushButton")


def chinese_locale():
    """The environment's LOCPATH for zh_CN.UTF-8, built privately where the machine lacks it."""
    have = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout.lower()
    if "zh_cn.utf8" in have.split():
        return {}
    path = tempfile.mkdtemp(dir=desk.work)
    subprocess.run(["localedef", "-c", "-i", "zh_CN", "-f", "UTF-8",
                    os.path.join(path, "zh_CN.UTF-8")], check=True)
    return {"LOCPATH": path}


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    if not check(desk.start_xvfb("1280x800x24"), "Xvfb started"):
        return
    env = desk.program_env(BUILD, XDG_CONFIG_HOME=os.path.join(desk.work, "config"),
                           TAVRIN_REGISTRY_ROOT=os.path.join(desk.work, "registry"),
                           LANG="zh_CN.UTF-8", **chinese_locale())
    del env["LC_ALL"]
    env.pop("LANGUAGE", None)
    env.pop("TAVRIN_CREDENTIAL_KEY_FILE", None)
    subprocess.run([os.path.join(BIN, "tavrin-registry-seed")], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    start = os.path.join(desk.work, "start")
    os.makedirs(start)
    desk.start([os.path.join(BIN, "TavrinSearcher")], cwd=start, env=env,
               stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    main_win = window("Tavrin搜索器")
    if not check(main_win, "the searcher's window is shown"):
        return

    # 配置IE's answer is a box of the system: its button in the desktop's language.
    press(main_win, find(main_win, name="1030"))
    box = box_with("配置IE成功")
    if check(box, "配置IE shows 配置IE成功"):
        desktop.screenshot(os.path.join(ARTIFACTS, "zh_CN-box.png"))
        check(buttons(box) == ["确定"], "the box's button reads 确定: %s" % buttons(box))
        press(box, find(box, cls="QPushButton"))
        desktop.poll(lambda: not any(w["class"] == "QMessageBox"
                                     for w in desk.windows("TavrinSearcher")), 10)

    # 搜索 lists the host; its row opens 登录, whose 登录 with no user name asks in Chinese too.
    main_win = window("Tavrin搜索器")
    press(main_win, find(main_win, name="1027"))
    rows = desktop.poll(lambda: find(window("Tavrin搜索器"), name="1026")["rows"], 30)
    if not check(rows, "搜索 lists the host"):
        return
    press(window("Tavrin搜索器"), rows[0], double=True, dx=20)
    login = window("登录")
    if not check(login, "a double-click opens 登录"):
        return
    desktop.screenshot(os.path.join(ARTIFACTS, "zh_CN-login.png"),
                       crop=login)
    press(login, find(login, name="1028"))
    box = box_with("用户名为空")
    check(box and buttons(box) == ["确定"],
          "登录 without a user name says 用户名为空 with 确定: %s" % (buttons(box) if box else None))


if __name__ == "__main__":
    check.run(main, desk)
