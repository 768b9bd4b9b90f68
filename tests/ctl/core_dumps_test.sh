#!/usr/bin/env bash
# tavrinctl writes no core dump, though the shell allows one: SIGSEGV during `serve`, after it
# has read its logins. With TAVRIN_CORE_DUMPS=1 the limit stays as set, and (where the
# kernel writes cores to files) the core holds the password: what is kept out otherwise.
# In a network namespace of its own (root; exit 77 without): nothing it sends leaves. Its
# scratch directory, where that core is written, goes at exit whatever the outcome.
#   core_dumps_test.sh TAVRINCTL
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
[ "$(id -u)" -eq 0 ] || skip "a network namespace needs root"
rig_scratch tavrinctl-core
unshare --net -- python3 - "$1" "$work" <<'PY'
import os, resource, signal, subprocess, sys, time

tavrinctl = os.path.abspath(sys.argv[1])
work = sys.argv[2]
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
secret = "core-secret-7Qx"
creds = os.path.join(work, "creds")
with open(creds, "w") as f:
    f.write(f"* admin {secret}\n")
os.chmod(creds, 0o600)
config = os.path.join(work, "tavrin.conf")
open(config, "w").close()
with open("/proc/sys/kernel/core_pattern") as f:
    cores_to_files = f.read().strip() == "core"
failed = False

def check(what, ok):
    global failed
    print(("ok: " if ok else "FAIL: ") + what)
    failed |= not ok

for setting in (None, "1"):
    run = os.path.join(work, "on" if setting else "off")
    os.mkdir(run)
    env = {k: v for k, v in os.environ.items() if k != "TAVRIN_CORE_DUMPS"}
    env.update(TAVRIN_CONFIG=config, TAVRINCTL_INVENTORY="-", HOME=work)
    if setting:
        env["TAVRIN_CORE_DUMPS"] = setting
    unlimited = lambda: resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)
    p = subprocess.Popen([tavrinctl, "serve", "127.0.0.1", "--listen", "127.0.0.1:19720",
                          "--credentials", creds, "--interval", "1"], cwd=run, env=env,
                         preexec_fn=unlimited, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(1.5)  # it has read the logins and asked the host once
    with open(f"/proc/{p.pid}/limits") as f:
        limit = [l for l in f if l.startswith("Max core file size")][0].split()[4]
    os.kill(p.pid, signal.SIGSEGV)
    status = p.wait()
    cores = [n for n in os.listdir(run) if n.startswith("core")]
    name = "TAVRIN_CORE_DUMPS=1" if setting else "by default"
    check(f"{name}: ended by SIGSEGV ({status})", status == -signal.SIGSEGV)
    if setting:
        check(f"{name}: core size limit as the shell set it ({limit})", limit == "unlimited")
        if cores_to_files:
            data = open(os.path.join(run, cores[0]), "rb").read() if cores else b""
            check(f"{name}: a core written, holding the password", secret.encode() in data)
    else:
        check(f"{name}: core size limit 0 ({limit})", limit == "0")
        check(f"{name}: no core written ({cores})", not cores)
sys.exit(1 if failed else 0)
PY
