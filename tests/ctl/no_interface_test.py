#!/usr/bin/env python3
"""tavrinctl with no network interface to broadcast on, in a network namespace of the test's
own holding only lo (up: loopback counts as none), root only:

    no_interface_test.py TAVRINCTL

scan and every --scan say so in one line on standard error and end with status 4, before
anything is sent; with a host given besides the command goes on with it (serve keeps
serving, says so once); TAVRIN_INTERFACES naming no interface there is the same and is named;
once an interface is there (a veth pair inside the namespace) scan just works."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop

TAVRINCTL = os.path.abspath(sys.argv[1])
names = desktop.alone_on_loopback(sys.argv)
LINE = ("tavrinctl: no network interface to broadcast on (none up with IPv4 and broadcast, "
        "loopback aside")
failed = []


def check(what, good, detail=""):
    print(("ok   " if good else "FAIL ") + what + ("" if good else ": " + detail), flush=True)
    if not good:
        failed.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main(work):
    check("the namespace holds lo only", names == ["lo"], repr(names))
    creds = os.path.join(work, "logins")
    with open(os.open(creds, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write("* admin 123456\n")
    config = os.path.join(work, "tavrin.conf")
    open(config, "w").close()
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("TAVRINCTL_") and k != "TAVRIN_INTERFACES"}
    env.update(TAVRIN_CONFIG=config, TAVRINCTL_INVENTORY="-", HOME=work,
               TAVRINCTL_TIMEOUT_MS="300")

    def run(args, extra=None):
        p = subprocess.run([TAVRINCTL] + args, env=dict(env, **(extra or {})), timeout=60,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return p.returncode, p.stdout, p.stderr

    # Nothing else to ask: one line, status 4, nothing written on standard output.
    port = str(free_port())
    ends = [["scan"], ["scan", "--json"], ["status", "--scan", "--credentials", creds],
            ["status", "--scan", "--watch", "--count", "2", "--credentials", creds],
            ["export", "--csv", "--scan", "--credentials", creds],
            ["run", "layout-quad", "--scan", "--dry-run", "--credentials", creds],
            ["serve", "--scan", "--listen", "127.0.0.1:" + port, "--credentials", creds]]
    for args in ends:
        rc, out, err = run(args)
        shown = " ".join(a for a in args if a not in ("--credentials", creds))
        check(shown + ": status 4, one line, no output",
              rc == 4 and err == LINE + ")\n" and out == "",
              "status %d, stdout %r, stderr %r" % (rc, out[:200], err))

    # A host besides: said once, and the host is asked (127.0.0.1 answers nothing: down).
    rc, out, err = run(["status", "--scan", "127.0.0.1", "--credentials", creds])
    check("status --scan HOST: the line, then the host's row",
          rc == 1 and err == LINE + "); going on with the hosts and ranges given\n"
          and "127.0.0.1" in out, "status %d, stdout %r, stderr %r" % (rc, out, err))

    # serve with a host besides keeps serving it, and says so once over several passes.
    log = os.path.join(work, "serve.err")
    with open(log, "w") as errors:
        serve = subprocess.Popen([TAVRINCTL, "serve", "--scan", "127.0.0.1", "--interval", "1",
                                  "--listen", "127.0.0.1:" + port, "--credentials", creds],
                                 env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        def scraped():
            try:
                with urllib.request.urlopen("http://127.0.0.1:%s/metrics" % port,
                                            timeout=5) as r:
                    text = r.read().decode()
                    return text if 'tavrin_host_up{address="127.0.0.1"}' in text else None
            except OSError:
                return None
        metrics = desktop.poll(scraped, 20)
        check("serve --scan HOST keeps serving the host", bool(metrics), "no scrape")
        def polls():
            found = re.search(r"^tavrin_polls_total (\d+)", scraped() or "", re.M)
            return int(found.group(1)) if found else 0
        desktop.poll(lambda: polls() >= 3, 20)
        with open(log) as f:
            said = f.read()
        check("serve says it once over %d passes" % polls(),
              polls() >= 3 and said.count(LINE) == 1 and
              LINE + "); serving the hosts and ranges given, the broadcast tried again every "
              "pass\n" in said, repr(said))
    finally:
        serve.terminate()
        serve.wait(10)
    check("serve ends with status 0 on SIGTERM", serve.returncode == 0, str(serve.returncode))

    # An interface now: the setting naming another is still none (and named), the rest works.
    check("a veth pair is made", desktop.add_interface("tvn0", "10.77.250.1/24"))
    rc, out, err = run(["scan", "--window", "300"], {"TAVRIN_INTERFACES": "nosuch0"})
    check("scan, TAVRIN_INTERFACES=nosuch0: status 4, the setting named",
          rc == 4 and err == LINE + ", among the ones named by the interfaces setting: "
          "nosuch0)\n", "status %d, stderr %r" % (rc, err))
    rc, out, err = run(["scan", "--window", "300"])
    check("scan with an interface: status 0, no line", rc == 0 and err == "",
          "status %d, stderr %r" % (rc, err))


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="tavrin-ctl-noiface-") as scratch:
        main(scratch)
    if failed:
        print("FAILED: " + ", ".join(failed), flush=True)
        sys.exit(1)
    print("PASS", flush=True)
