"""serve's web monitor in a real browser (Debian's chromium, headless), inside the LAN rig.

  web_monitor_browser.py [ROOMS]   (run by web_monitor_browser_test.sh through scripts/lanrig)

tavrinctl serve polls the rig's hosts with a web configuration file (TLS with a certificate
made here, one bcrypt user): without a login the page, the data and a snapshot answer 401;
with it (the browser sends it as a header, through the DevTools protocol over a pipe) the
page shows every room with its title, a title with markup as text, and a screenshot is kept.
With tavrin-picture built, serve checks the pictures every PICTURE_INTERVAL s: each tile's
snapshot, read back from the page through a canvas, has its host's colour, and a room made
black moves to the top with its state within an interval, a check and a page refresh; one
check as short as the key-frame interval + 0.3 s prints its time to a snapshot.
With ROOMS, also a page of that many rooms (addresses where no host answers), and the time
from the navigation to its first tiles on screen is printed."""
import base64
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # bcrypt hashes as htpasswd -B makes them; deprecated, still in Python 3.11

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.dont_write_bytecode = True
import desktop
from desktop import poll

desktop.require_rig()
ROOMS = int(sys.argv[1]) if len(sys.argv) > 1 else 0
D = os.environ["TAVRIN_RIG_DIR"]
HOSTS = os.environ["TAVRIN_RIG_HOSTS"].split()
ARTIFACTS = os.environ.get("TAVRIN_ARTIFACTS", os.path.join(os.getcwd(), "artifacts"))
HOSTILE = '<b id="injected">bold</b><img src=x onerror="document.title=1">'
USER, PASSWORD = "alice", "wonder land"
# The hosts' colours (tavrin-hostsim --video-pattern), as the dominant channel, in rig order.
COLOURS = ["red", "green", "blue"]
PICTURE_INTERVAL, CHECK_SECONDS = 5, 4
PICTURES = os.access(os.path.join(os.path.dirname(os.environ["TAVRIN_HOSTSIM"]),
                                  "tavrin-picture"), os.X_OK)
AUTH = "Basic " + base64.b64encode((USER + ":" + PASSWORD).encode()).decode()
os.environ["TAVRINCTL_INVENTORY"] = os.path.join(D, "inventory.json")
procs = desktop.Processes()
work = tempfile.mkdtemp(prefix="tavrin-webmon-")


def fail(text):
    print("FAIL: " + text, flush=True)
    procs.finish()
    sys.exit(1)


def path(name):
    return os.path.join(work, name)


def write(name, text, mode=0o600):
    with open(path(name), "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path(name), mode)
    return path(name)


def make_tls():
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path("server.key"),
                    "-out", path("server.crt")], check=True, capture_output=True)
    ctx = ssl.create_default_context(cafile=path("server.crt"))
    return ctx


def fetch(url, ctx, auth=None):
    """Status and body of a GET; (0, error) when nothing answered."""
    request = urllib.request.Request(url, headers={"Authorization": auth} if auth else {})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                         urllib.request.HTTPSHandler(context=ctx))
    try:
        with opener.open(request, timeout=5) as r:
            return r.status, r.read().decode("utf-8", "replace"), dict(r.headers)
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace"), dict(e.headers)
    except (urllib.error.URLError, OSError) as e:
        return 0, str(e), {}


class Browser:
    """Chromium headless, driven through the DevTools protocol on a pipe (fds 3 and 4): no
    websocket library needed. One page; every request it makes carries the login header."""

    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)

        args = ["chromium", "--headless=new", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                "--disable-default-apps", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--window-size=1280,900", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.proc = procs.start(args, preexec_fn=fds, pass_fds=(3, 4),
                                stdout=subprocess.DEVNULL, stderr=open(path("chromium.err"), "w"))
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True, browser=True)["sessionId"]
        self.call("Security.setIgnoreCertificateErrors", ignore=True, browser=True)
        self.call("Network.enable")
        self.call("Page.enable")

    def call(self, method, browser=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not browser:
            message["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.next_id:
                    if "error" in answer:
                        fail("%s: %s" % (method, answer["error"]))
                    return answer.get("result", {})
            chunk = os.read(self.from_chrome, 1 << 20)
            if not chunk:
                fail("chromium went away: " + open(path("chromium.err")).read()[-2000:])
            self.buffer += chunk
        fail("no answer to " + method)
        return {}

    def evaluate(self, expression):
        got = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return got.get("result", {}).get("value")

    def login(self, auth):
        self.call("Network.setExtraHTTPHeaders", headers={"Authorization": auth} if auth else {})

    def open(self, url):
        self.call("Page.navigate", url=url)

    def screenshot(self, name):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        os.makedirs(ARTIFACTS, exist_ok=True)
        target = os.path.join(ARTIFACTS, name)
        with open(target, "wb") as f:
            f.write(base64.b64decode(data))
        return target


def start_serve(hosts_args, web_config, *extra):
    with open(path("serve.err"), "a") as err:
        return procs.start(["tavrinctl", "serve", *hosts_args, "--credentials", path("creds"),
                            "--interval", "2", "--listen", "127.0.0.1:9720",
                            "--web.config.file", web_config, *extra], stderr=err)


# Per tile in page order: address, picture badge, and the snapshot's mean R, G, B as drawn in
# the page (null until the image has loaded).
PICTURES_JS = """Array.from(document.querySelectorAll('#rooms .tile')).map(t => {
  const img = t.querySelector('img'), badge = t.querySelector('.badge.picture');
  let rgb = null;
  if (img && !img.hidden && img.complete && img.naturalWidth > 0) {
    const c = document.createElement('canvas');
    c.width = 32; c.height = 18;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 32, 18);
    const d = g.getImageData(0, 0, 32, 18).data;
    rgb = [0, 0, 0];
    for (let i = 0; i < d.length; i += 4) for (let k = 0; k < 3; k++) rgb[k] += d[i + k];
    rgb = rgb.map(v => Math.round(v / (d.length / 4)));
  }
  return [t.dataset.address, badge ? badge.textContent : '', rgb];
})"""


def dominant(rgb):
    """The channel well above both others ("red", "green", "blue"), else None."""
    if not rgb:
        return None
    top = max(range(3), key=lambda k: rgb[k])
    return ("red", "green", "blue")[top] if all(rgb[top] > rgb[k] + 80 for k in range(3) if k != top) else None


def snapshot_latency(ctx):
    """A figure, not a check: one check of host 1 only its stream's key-frame interval + 0.3 s
    long (the interval as serve measured it), timed from its start to its snapshot on disk."""
    _, metrics, _ = fetch("https://127.0.0.1:9720/metrics", ctx, AUTH)
    line = re.search(r'^tavrin_host_picture_key_frame_interval_seconds\{address="%s"\} (\S+)$'
                     % re.escape(HOSTS[0]), metrics, re.M)
    if not line:
        print("snapshot latency: no key-frame interval for %s" % HOSTS[0], flush=True)
        return
    key = float(line[1])
    shots = path("latency")
    os.makedirs(shots, exist_ok=True)
    start = time.monotonic()
    done = subprocess.run(["tavrin-picture", "--seconds", "%.1f" % max(1.0, key + 0.3),
                           "--snapshot", shots, HOSTS[0]], capture_output=True, text=True,
                          check=False)
    took = time.monotonic() - start
    try:
        report = json.loads(done.stdout.splitlines()[-1])
    except (ValueError, IndexError):
        report = {}
    print("snapshot latency of %s: %.2f s from the check's start to its snapshot (%s; the check "
          "itself %s s), against key-frame interval %.2f s + 0.3 s = %.2f s" % (
              HOSTS[0], took, "kept" if report.get("snapshot") else "none",
              report.get("seconds"), key, key + 0.3), flush=True)


def check_pictures(browser, ctx):
    # The first round starts with serve; snapshots appear when it ends.
    bound = 2 + PICTURE_INTERVAL + CHECK_SECONDS + 5
    want = dict(zip(HOSTS, COLOURS))

    def coloured():
        got = browser.evaluate(PICTURES_JS) or []
        ok = len(got) == len(HOSTS) and all(
            badge == "picture ok" and dominant(rgb) == want.get(address)
            for address, badge, rgb in got)
        return got if ok else None
    shown = poll(coloured, bound, 0.5)
    if not shown:
        fail("snapshots not in their hosts' colours within %d s: %s; want %s"
             % (bound, browser.evaluate(PICTURES_JS), want))
    shot = browser.screenshot("ctl-web-monitor-pictures.png")
    print("snapshots in their hosts' colours: %s; screenshot %s" % (
        ", ".join("%s %s %s" % (a, dominant(rgb), rgb) for a, _, rgb in shown), shot), flush=True)

    snapshot_latency(ctx)

    # Host 2 (second in address order) goes black: first on the page, "picture black", by
    # itself within the next round's start, its check and one page refresh.
    black = HOSTS[1]
    subprocess.run([os.environ["TAVRIN_RIG_CTL"], "picture", "2", "black"], check=True)
    start = time.monotonic()
    bound = PICTURE_INTERVAL + CHECK_SECONDS + 2 + 2
    first = poll(lambda: (lambda t: t if t and t[0][0] == black and t[0][1] == "picture black"
                          else None)(browser.evaluate(PICTURES_JS)), bound, 0.25)
    if not first:
        fail("the black room not first within %d s: %s" % (bound, browser.evaluate(PICTURES_JS)))
    took = time.monotonic() - start
    browser.screenshot("ctl-web-monitor-black.png")
    print("black room %s first with \"picture black\" after %.1f s (bound %d s: interval %d s, "
          "check %d s, page refresh 2 s, 2 s spare)" % (black, took, bound,
                                                      PICTURE_INTERVAL, CHECK_SECONDS),
          flush=True)


def rooms(ctx):
    status, body, _ = fetch("https://127.0.0.1:9720/rooms.json", ctx, AUTH)
    try:
        return json.loads(body)["rooms"] if status == 200 else []
    except ValueError:
        return []


def main():
    ctx = make_tls()
    write("creds", "* admin 123456\n")
    web = write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                "basic_auth_users:\n  %s: %s\n" % (USER, crypt.crypt(PASSWORD, crypt.mksalt(
                    crypt.METHOD_BLOWFISH, rounds=1 << 10))), 0o644)
    pictures = ["--picture-interval", str(PICTURE_INTERVAL), "--seconds", str(CHECK_SECONDS)]
    serve = start_serve(["--scan", "--window", "500"], web, *(pictures if PICTURES else []))
    if not poll(lambda: len(rooms(ctx)) == len(HOSTS), 20, 0.3):
        fail("rooms: %s; %s" % (rooms(ctx), open(path("serve.err")).read()))

    # Without a login: 401 with a challenge for the page, its data and a snapshot; the
    # password refused too. The attack ran: each request reached the server and was answered.
    for url in ["/", "/rooms.json", "/monitor.js", "/snapshot?target=" + HOSTS[0], "/metrics"]:
        for auth in [None, "Basic " + base64.b64encode(b"alice:guess").decode()]:
            status, body, headers = fetch("https://127.0.0.1:9720" + url, ctx, auth)
            if status != 401 or headers.get("WWW-Authenticate") != 'Basic realm="tavrinctl"':
                fail("%s without a login: %d %s" % (url, status, body[:200]))
            if "10.77." in body:
                fail(url + " told a host without a login")
    status, body, _ = fetch("http://127.0.0.1:9720/", ctx)
    if status != 0 and "10.77." in body:
        fail("plain HTTP got a page")

    browser = Browser(path("profile"))
    browser.login(None)
    browser.open("https://127.0.0.1:9720/")
    status_js = ("(performance.getEntriesByType('navigation')[0] || {}).responseStatus + ' ' + "
                 "location.href + ' ' + (document.body ? document.body.innerText : '')")
    answer = poll(lambda: (lambda v: v if v and v.startswith("401 ") else None)(
        browser.evaluate(status_js)), 10)
    if not answer or "10.77." in answer:
        fail("the browser without a login: %s" % browser.evaluate(status_js))
    print("browser without a login: %s" % answer.replace("\n", " ").strip(), flush=True)

    browser.login(AUTH)
    browser.open("https://127.0.0.1:9720/")
    tiles_js = ("Array.from(document.querySelectorAll('#rooms .tile')).map(t => "
                "[t.dataset.address, t.querySelector('.title').textContent, t.hidden])")
    tiles = poll(lambda: (lambda t: t if t and len(t) == len(HOSTS) else None)(
        browser.evaluate(tiles_js)), 15)
    if not tiles:
        fail("tiles: %s" % browser.evaluate(tiles_js))
    addresses = sorted(t[0] for t in tiles)
    if addresses != sorted(HOSTS):
        fail("tiles %s, hosts %s" % (addresses, HOSTS))
    titles = {t[0]: t[1] for t in tiles}
    if titles.get(HOSTS[1]) != HOSTILE:
        fail("hostile title shown as %r" % titles.get(HOSTS[1]))
    if browser.evaluate("document.getElementById('injected') !== null || document.title === '1'"):
        fail("the title's markup ran in the page")
    if titles.get(HOSTS[0]) != "TVR-1000":
        fail("room 1's title: %r" % titles.get(HOSTS[0]))
    shot = browser.screenshot("ctl-web-monitor.png")
    print("rooms shown: %d, hostile title as text; screenshot %s" % (len(tiles), shot), flush=True)
    if PICTURES:
        check_pictures(browser, ctx)
    else:
        print("built without tavrin-picture: snapshots not checked", flush=True)

    # A room that goes down moves to the top by itself, without a reload.
    marker = browser.evaluate("window.tavrinMarker = 1")
    subprocess.run([os.environ["TAVRIN_RIG_CTL"], "stop", str(len(HOSTS))], check=True)
    first = poll(lambda: (lambda t: t if t and t[0][0] == HOSTS[-1] else None)(
        browser.evaluate(tiles_js)), 30)
    if not first or browser.evaluate("window.tavrinMarker") != marker:
        fail("the stopped room did not move to the top in place: %s" % browser.evaluate(tiles_js))
    print("stopped room %s first without a reload" % HOSTS[-1], flush=True)
    procs.stop(serve)

    if ROOMS:
        listed = write("rooms.txt", "".join("10.77.%d.%d\n" % (8 + i // 250, 1 + i % 250)
                                            for i in range(ROOMS)))
        start_serve(["--hosts-file", listed, "--parallel", "1024", "--timeout", "200",
                     "--retries", "0"], web, "--inventory", "-")
        if not poll(lambda: len(rooms(ctx)) == ROOMS, 60, 0.5):
            fail("%d rooms: %d" % (ROOMS, len(rooms(ctx))))
        figures = []
        for _ in range(3):
            browser.open("about:blank")
            browser.open("https://127.0.0.1:9720/")
            ms = poll(lambda: browser.evaluate("document.documentElement.dataset.renderedMs"), 15)
            count = browser.evaluate("document.querySelectorAll('#rooms .tile').length")
            if not ms or count != ROOMS:
                fail("%d rooms page: rendered %s, %s tiles" % (ROOMS, ms, count))
            figures.append(int(ms))
        browser.screenshot("ctl-web-monitor-%d.png" % ROOMS)
        print("BENCH web monitor, %d rooms: first tiles on screen %d ms after the navigation "
              "(median of %s; goal 1000 ms)" % (ROOMS, sorted(figures)[1], figures), flush=True)
    procs.finish()
    print("ok", flush=True)


main()
