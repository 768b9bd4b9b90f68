#!/usr/bin/env python3
"""RTP over UDP cannot reach the player: the player (its own namespace) reaches the host
(another namespace) through a TCP relay beside the host, so the host sends its UDP packets to
the relay's address, where nobody listens. The player asks for UDP first and must fall back to
RTP over the RTSP connection. Needs root (network namespaces); they go, also on failure.

    udp_fallback_test.py HOSTSIM CLIENT ARTIFACTS_DIR

The player's picture goes to ARTIFACTS_DIR as vlcplugin-udp-fallback.png."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import desktop
from desktop import poll

HOSTSIM, CLIENT, ARTIFACTS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
URL = "rtsp://10.213.0.1:8557/PSIA/Streaming/channels/2?videoCodecType=H.264"


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def main(work, procs, nets):
    host, player = nets.add("h"), nets.add("p")
    if not host or not player or not nets.link(host, "10.213.0.1/30", player, "10.213.0.2/30"):
        fail("the namespaces could not be made")
    ready, relay_out = os.path.join(work, "ready"), os.path.join(work, "relay.out")
    with open(os.path.join(work, "hostsim.out"), "w") as out:
        procs.start(nets.exec(host) + [HOSTSIM, "--address", "127.0.0.1", "--http-port", "8080",
                                       "--udp-bind", "127.0.0.1", "--udp-port", "8992",
                                       "--rtsp-port", "8557", "--ready-file", ready],
                    stdout=out, stderr=subprocess.STDOUT)
    with open(relay_out, "w") as out:
        procs.start(nets.exec(host) + [CLIENT, "relay", "10.213.0.1", "8557", "8557", "60"],
                    stdout=out, stderr=subprocess.STDOUT)
    poll(lambda: read(ready) and "relay ready" in read(relay_out), 10, 0.1)
    if not read(ready):
        print(read(os.path.join(work, "hostsim.out")), end="")
        fail("tavrin-hostsim did not start")

    os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        played = subprocess.run(nets.exec(player) + [CLIENT, "play", URL, os.path.join(
            ARTIFACTS, "vlcplugin-udp-fallback.png")], stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=60, check=False)
    except subprocess.TimeoutExpired:
        fail("the player still ran after 60 s")
    print(played.stdout, end="", flush=True)
    if played.returncode != 0:
        fail("the player failed (%d)" % played.returncode)
    # What the player asked for, as the relay saw it: UDP first, then TCP.
    seen = read(relay_out)
    print(seen, end="", flush=True)
    if "Transport: RTP/AVP/UDP" not in seen:
        fail("the player never tried UDP")
    if "Transport: RTP/AVP/TCP" not in seen:
        fail("the player never fell back to TCP")
    if not any(line.startswith("TEARDOWN ") for line in seen.splitlines()):
        fail("the stop sent no TEARDOWN")
    print("UDP gave nothing, TCP played", flush=True)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: network namespaces need root", flush=True)
        sys.exit(77)
    scratch = tempfile.mkdtemp(prefix="tavrin-udpfallback-")
    running, namespaces = desktop.Processes(), desktop.Namespaces("vfb%d" % os.getpid())
    try:
        main(scratch, running, namespaces)
    finally:
        running.finish()
        namespaces.remove()
        shutil.rmtree(scratch, ignore_errors=True)
