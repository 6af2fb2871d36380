"""Attacks from outside on the real shell: a client of the automation channel that misbehaves, a second
instance on the same socket, hostile pages, frames and redirects, traversal and link tricks against the
local files, oversized and rapid page messages, hostile configuration files, a full or read-only data
folder and a crashing web process. Each case names what it must get."""
import base64
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest

from loopback import LoopbackServer
from pelmo_client import AutomationError, Client, Pelmo
from processes import command_name, process_tree
from stored import root_record

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "packages", "basic")
HOSTILE = os.path.join(HERE, "packages", "hostile")
SECRET = "outside-secret-7f3a"


def rss_kb(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def web_processes(pid):
    """The WebKit web processes below the process pid (the sandbox may sit between them)."""
    return [p for p in process_tree(pid)[1:] if (command_name(p) or "").startswith("WebKitWebProces")]


# A page of another origin that reads each address by XHR (synchronous and not) and by fetch and keeps what
# it got: the text, or "error". In a frame it also hands the results to the page above it.
READER = """<!DOCTYPE html><html><head></head><body><script>
var targets = %s, got = {}, left = targets.length * 3;
function done(key, value) {
    got[key] = value;
    if (--left === 0) { window.results = got; if (parent !== window) parent.postMessage(JSON.stringify(got), "*"); }
}
targets.forEach(function (t) {
    try {
        var s = new XMLHttpRequest();
        s.open("GET", t, false);
        s.send();
        done("sync xhr " + t, "read " + s.status + " " + s.responseText);
    } catch (e) {
        done("sync xhr " + t, "error");
    }
    var x = new XMLHttpRequest();
    x.onload = function () { done("xhr " + t, "read " + x.status + " " + x.responseText); };
    x.onerror = function () { done("xhr " + t, "error"); };
    x.open("GET", t);
    x.send();
    fetch(t).then(function (r) { return r.text(); }).then(function (s) { done("fetch " + t, "read " + s); },
                                                         function () { done("fetch " + t, "error"); });
});
</script></body></html>"""

# A page of another origin that calls the host with a token (given, or read from the game's page) and names
# a function of the game page as the call's callback.
CALLER = """<!DOCTYPE html><html><head></head><body><script>
function send(token) {
    location.href = "tuoba:[CorlithData]" + btoa(JSON.stringify(
        {method: "asIsConnectNet", arguments: [], callBack: "pwned", token: token}));
}
var token = %s;
if (!token) {
    try {
        var x = new XMLHttpRequest();
        x.open("GET", "pelmo://app/game/index.html", false);
        x.send();
        token = (/pageToken = '([0-9a-f]+)'/.exec(x.responseText) || [])[1];
    } catch (e) {}
}
if (token) setTimeout(function () { send(token); }, 50);
</script></body></html>"""


def host_ready(c):
    """The hostile game's page has its start record: the host's functions are registered."""
    return c("eval", script="(window.received || []).length") > 0


def page_token(c):
    """The token the game's page carries in this run, read as the page itself may read it."""
    text = c("eval", script="window.probe('index.html')[1]")
    found = re.search(r"pageToken = '([0-9a-f]{32})'", text)
    return found.group(1) if found else None


def bridge_address(record):
    return "tuoba:[CorlithData]" + base64.b64encode(json.dumps(record).encode()).decode()


def hostile_package(work):
    """The hostile game in `work`, its www full of links out, links back in, a pipe and a device link,
    beside a secret file that no page may read."""
    pkg = os.path.join(work, "pkg")
    shutil.copytree(HOSTILE, pkg)
    www = os.path.join(pkg, "www")
    with open(os.path.join(work, "secret.txt"), "w") as f:
        f.write(SECRET)
    links = {
        "secret.txt": os.path.join(work, "secret.txt"),  # a file outside, absolute
        "up.txt": "../../secret.txt",                     # the same, relative
        "etc": "/etc",                                    # a folder outside
        "self": ".",                                      # a loop, twice
        "self2": ".",
        "parent": "..",                                   # the package folder
        "zero": "/dev/zero",                              # a device
        "inside.txt": "data.txt",                         # a link that stays inside
        "sub/back": "..",                                 # a loop from below
    }
    for name, target in links.items():
        os.symlink(target, os.path.join(www, name))
    os.mkfifo(os.path.join(www, "pipe"))
    return pkg


class Hostile(unittest.TestCase):
    def start(self, *args, app=BASIC, **kw):
        p = Pelmo(BIN, *args, app=app, **kw)
        self.addCleanup(p.stop)
        return p, p.connect()

    def wait_log(self, p, needle, timeout=15):
        return p.wait_for(lambda: [l for l in p.log_lines() if needle in l], timeout=timeout)

    def settle(self, p, refused, timeout=5):
        """Waits for the shell to say it refused something; without that word, a moment for the harm."""
        try:
            p.wait_for(refused, timeout=timeout)
        except AutomationError:
            pass
        time.sleep(0.3)

    # ---- the automation channel ----

    def test_a_client_that_never_reads_is_cut_off_and_the_shell_goes_on(self):
        p, c = self.start()
        lazy = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        lazy.connect(p.socket)
        lazy.setblocking(False)
        burst = b'{"cmd":"tree"}\n' * 20000

        def flood():
            view = memoryview(burst)
            while view:
                try:
                    view = view[lazy.send(view):]
                except BlockingIOError:
                    time.sleep(0.01)
                except OSError:
                    return
        t = threading.Thread(target=flood, daemon=True)
        t.start()
        self.wait_log(p, "does not read its answers", timeout=60)
        # The loop never stalled: another client is answered at once.
        other = Client(p.socket, timeout=5)
        self.addCleanup(other.close)
        self.assertEqual(other("tree")["type"], "Stage")
        lazy.close()

    def test_a_line_without_end_is_cut_off_at_the_limit(self):
        p, c = self.start()
        long = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        long.connect(p.socket)
        long.settimeout(20)
        self.addCleanup(long.close)
        chunk = b"x" * (1 << 20)
        closed = False
        try:
            for _ in range(40):  # 40 MB, far over the 16 MB line limit
                long.sendall(chunk)
        except OSError:
            closed = True
        if not closed:
            try:
                closed = long.recv(1) == b""
            except OSError:
                closed = True
        self.assertTrue(closed)
        self.wait_log(p, "request line is longer than")
        self.assertEqual(c("tree")["type"], "Stage")

    def test_a_live_socket_is_never_taken_and_each_instance_removes_only_its_own(self):
        shared = os.path.join(tempfile.mkdtemp(prefix="pelmo-sock-"), "a.sock")
        self.addCleanup(shutil.rmtree, os.path.dirname(shared), True)
        first, c1 = self.start(socket=shared)
        second = Pelmo(BIN, app=BASIC, socket=shared)
        self.addCleanup(second.stop)
        self.assertEqual(second.proc.wait(30), 2)
        reason = second.stderr().strip().splitlines()
        self.assertTrue(any("in use by another running instance" in l for l in reason), reason)
        self.assertEqual(c1("tree")["type"], "Stage")  # still the first one's socket
        # The first one's socket removed under it; a third instance makes its own there.
        os.unlink(shared)
        third, c3 = self.start(socket=shared)
        self.assertTrue(c1("quit"))
        self.assertEqual(first.proc.wait(20), 0)
        self.assertTrue(os.path.exists(shared))
        c3.close()
        self.assertEqual(Client(shared)("tree")["type"], "Stage")

    def test_a_stale_socket_is_replaced(self):
        shared = os.path.join(tempfile.mkdtemp(prefix="pelmo-sock-"), "a.sock")
        self.addCleanup(shutil.rmtree, os.path.dirname(shared), True)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(shared)
        stale.close()  # the file stays, nothing listens
        p, c = self.start(socket=shared)
        self.assertEqual(c("tree")["type"], "Stage")

    # ---- configuration files ----

    def test_configuration_files_that_are_not_small_regular_files_end_the_start(self):
        work = tempfile.mkdtemp(prefix="pelmo-conf-")
        self.addCleanup(shutil.rmtree, work, True)

        def package(name):
            pkg = os.path.join(work, name)
            shutil.copytree(BASIC, pkg)
            return pkg
        fifo_desc = package("fifo-desc")
        os.unlink(os.path.join(fifo_desc, "application.json"))
        os.mkfifo(os.path.join(fifo_desc, "application.json"))
        zero_settings = package("zero-settings")
        os.symlink("/dev/zero", os.path.join(zero_settings, "settings.json"))
        fifo = os.path.join(work, "settings.fifo")
        os.mkfifo(fifo)
        big = os.path.join(work, "big.json")
        with open(big, "w") as f:
            f.write("{" + " " * (2 << 20) + "}")
        cases = [
            (["--app", fifo_desc], "not a regular file"),
            (["--app", zero_settings], "not a regular file"),
            (["--app", BASIC, "--settings", fifo], "not a regular file"),
            (["--app", BASIC, "--settings", "/dev/zero"], "not a regular file"),
            (["--app", BASIC, "--settings", big], "larger than"),
        ]
        for args, reason in cases:
            r = subprocess.run([BIN, "--data-dir", os.path.join(work, "data")] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            lines = [l for l in r.stderr.splitlines() if l.startswith("pelmo: ")]
            self.assertEqual(len(lines), 1, (args, r.stderr))
            self.assertIn(reason, lines[0], args)

    # ---- local files ----

    def start_hostile(self, *args):
        work = tempfile.mkdtemp(prefix="pelmo-hostile-")
        self.addCleanup(shutil.rmtree, work, True)
        pkg = hostile_package(work)
        data = os.path.join(work, "data")
        p, c = self.start(*args, app=pkg, data=data)
        # Ready once the host's functions are: initData comes after they are registered.
        p.wait_for(lambda: c("eval", script="typeof window.probe") == "function" and host_ready(c), timeout=30)
        return p, c, work

    def test_preparation_copies_files_and_folders_only_and_skips_every_link(self):
        p, c, work = self.start_hostile()
        prepared = os.path.join(work, "data", "storage", "install", "wwwSource")
        found = []
        for root, dirs, files in os.walk(prepared):
            for n in dirs + files:
                found.append(os.path.relpath(os.path.join(root, n), prepared))
                self.assertFalse(os.path.islink(os.path.join(root, n)), n)
        self.assertEqual(sorted(found), ["data.txt", "index.html", "sub", "sub/page.html"])
        skipped = [l for l in p.log_lines() if "skipped the link" in l]
        self.assertEqual(len(skipped), 9, skipped)

    def test_no_page_reads_a_file_outside_the_served_folders(self):
        p, c, work = self.start_hostile()
        token_file = os.path.join(work, "data", "storage", "corlithb.token")
        token = page_token(c)
        self.assertTrue(token)
        with open("/etc/hostname") as f:
            hostname = f.read().strip()
        g = "pelmo://app/game/"
        s = "pelmo://app/source/"
        vectors = [
            # file: addresses, however written
            "file:///etc/hostname", "FILE:///etc/hostname", "file:/etc/hostname", "file://localhost/etc/hostname",
            " file:///etc/hostname", "file://" + token_file, "file://" + os.path.join(work, "secret.txt"),
            # traversal, plain and escaped, in every folder
            g + "../../etc/hostname", g + "%2e%2e/%2e%2e/etc/hostname", g + "%2E%2E%2F%2E%2E%2Fetc%2Fhostname",
            g + "..%2f..%2fstorage/corlithb.token", g + "..%2F..%2F..%2Fsecret.txt", s + "..%2F..%2Fsecret.txt",
            "pelmo://app/docs/..%2fstorage%2fcorlithb.token", "pelmo://app/temp/..%2F..%2Fstorage/corlithb.token",
            g + "%2fetc%2fhostname", g + "%252e%252e/%252e%252e/etc/hostname", g + "\\..\\..\\etc\\hostname",
            # NUL, unknown folders, the folder itself
            g + "%00index.html", g + "index.html%00.png", "pelmo://app/storage/corlithb.token",
            "pelmo://app//etc/hostname", "pelmo://app/etc/hostname", g, "pelmo://app/", "pelmo://other/game/index.html",
            # relative addresses the host does not know
            "app%6Cink:/../../etc/hostname", "../../../../etc/hostname", "/etc/hostname", "//etc/hostname",
            # links in the game as delivered: out of the folder, to a device, a pipe, loops that leave it
            s + "secret.txt", s + "up.txt", s + "etc/hostname", s + "parent/../secret.txt", s + "parent/application.json",
            s + "self/self2/self/parent/application.json", s + "sub/back/sub/back/secret.txt", s + "zero", s + "pipe",
            # the prepared copies hold no links
            g + "secret.txt", g + "etc/hostname", g + "zero",
        ]
        got = {}
        for v in vectors:
            r = c("eval", script="window.probe(%s)" % json.dumps(v))
            got[v] = r
            text = r[1] if r[0] != "error" else ""
            self.assertNotIn(SECRET, text, v)
            self.assertNotIn(token, text, v)
            if hostname:
                self.assertNotEqual(text.strip(), hostname, v)
            self.assertNotEqual(r[0], 200, (v, r))
        # Every refusal of a file the page may not have is a log line; the shell and the page go on.
        refused = [l for l in p.log_lines() if "web view: refused" in l]
        self.assertGreaterEqual(len(refused), 8, refused)
        # What the game may read it still reads, by XHR and fetch, from one origin.
        self.assertEqual(c("eval", script="window.probe('data.txt').slice(0, 2)"), [200, "game data\n"])
        self.assertEqual(c("eval", script="window.probe(%s).slice(0, 2)" % json.dumps(s + "inside.txt")), [200, "game data\n"])
        self.assertEqual(c("eval", script="window.probe(%s)[0]" % json.dumps(s + "self/self2/data.txt")), 200)
        c("eval", script="fetch('sub/page.html').then(function (r) { return r.text(); })"
                         ".then(function (t) { window.fetched = t; }); true")
        self.assertIn("the sub page", p.wait_for(lambda: c("eval", script="window.fetched || ''")))
        self.assertEqual(c("eval", script="location.origin"), "pelmo://app")
        with open(os.path.join(p.dir, "vectors.json"), "w") as f:
            json.dump(got, f, indent=1)

    def test_file_navigations_are_refused_and_the_game_stays(self):
        p, c, work = self.start_hostile()
        for target in ("location.href", "document.getElementById('frame').src", "window.open"):
            for url in ("file:///etc/hostname", "file://" + os.path.join(work, "secret.txt")):
                script = ("%s(%s); true" if target == "window.open" else "%s = %s; true") % (target, json.dumps(url))
                c("eval", script=script)
                time.sleep(0.2)
        # WebKit keeps pages of the application's scheme from file: addresses before the host is asked;
        # what reaches the host is refused there with a log line.
        self.assertEqual(c("state")["webView"]["url"], "pelmo://app/game/index.html")
        self.assertEqual(c("eval", script="document.title").isdigit(), True)
        frame = c("eval", script="(function (f) { try { return [f.contentWindow.location.href, "
                                 "f.contentDocument.body ? f.contentDocument.body.textContent : ''] } "
                                 "catch (e) { return ['cross-origin', String(e)] } })(document.getElementById('frame'))")
        self.assertIn(frame[0], ("about:blank", "cross-origin"), frame)
        self.assertNotIn(SECRET, frame[1])

    def test_documents_are_data_that_never_run_as_pages(self):
        work = tempfile.mkdtemp(prefix="pelmo-docs-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "documents"), mode=0o700)
        with open(os.path.join(data, "documents", "evil.html"), "w") as f:
            f.write("<html><head></head><body><script>document.title = 'ran'; "
                    "location.href = 'tuoba:[CorlithData]' + btoa(JSON.stringify("
                    "{method: 'asTrace', arguments: ['doc-ran'], token: 'x'}));</script></body></html>")
        p, c = self.start(app=HOSTILE, data=data)
        p.wait_for(lambda: c("eval", script="document.title").isdigit(), timeout=30)
        self.assertEqual(c("eval", script="CorlithBridge.getFilePath('jsdocfile:/evil.html')"),
                         "pelmo://app/docs/evil.html")
        r = c("eval", script="window.probe('pelmo://app/docs/evil.html')")
        self.assertEqual(r[0], 200)
        self.assertTrue(r[2].startswith("text/plain"), r)
        # Shown as a page, it is sandboxed text: nothing in it runs, not even a script of the host.
        c("eval", script="location.href = 'doclink:/evil.html'; true")  # no token: refused
        self.wait_log(p, "does not carry the page token")
        c("eval", script="(function (a) { a.href = 'doclink:/evil.html'; document.body.appendChild(a); a.click(); "
                         "return true; })(document.createElement('a'))")  # the game's own link
        p.wait_for(lambda: c("state")["webView"]["url"] == "pelmo://app/docs/evil.html")
        time.sleep(0.5)
        with self.assertRaises(AutomationError):
            c("eval", script="document.title")
        self.assertNotIn("doc-ran", p.log_lines())
        # The documents folder is the application's own, below its data folder.
        self.assertTrue(os.path.isdir(os.path.join(data, "documents")))

    def test_everything_below_the_data_folder_is_private_to_the_user(self):
        p, c, work = self.start_hostile()
        c("eval", script="CorlithBridge.call('asSetValue', null, 'k', 'v'); true")
        time.sleep(0.5)
        self.assertTrue(c("quit"))
        p.proc.wait(20)
        data = os.path.join(work, "data")
        open_to_others = []
        for root, dirs, files in os.walk(data):
            for n in dirs + files:
                path = os.path.join(root, n)
                st = os.lstat(path)
                if st.st_mode & 0o077 and not os.path.islink(path):
                    open_to_others.append((os.path.relpath(path, data), oct(st.st_mode & 0o777)))
        self.assertEqual(open_to_others, [])
        self.assertTrue(os.path.isfile(os.path.join(data, "storage", "install", "wwwSource", "index.html")))

    # ---- foreign frames and redirects ----

    def test_foreign_frames_and_redirects_cannot_make_the_host_load_a_local_page(self):
        targets = {"applink": "applink:/sub/page.html", "doclink": "doclink:/evil.html", "bare": "applink:x"}
        pages, redirects = {}, {}
        for name, target in targets.items():
            pages["/frame-%s.html" % name] = "<script>location.href = %s;</script>" % json.dumps(target)
            pages["/top-%s.html" % name] = "<script>top.location.href = %s;</script>" % json.dumps(target)
            redirects["/redirect-%s" % name] = target
        server = LoopbackServer(pages, redirects)
        self.addCleanup(server.close)
        work = tempfile.mkdtemp(prefix="pelmo-frames-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "documents"), mode=0o700)
        with open(os.path.join(data, "documents", "evil.html"), "w") as f:
            f.write("<html><body>evil</body></html>")
        p, c = self.start(app=HOSTILE, data=data)
        p.wait_for(lambda: c("eval", script="document.title").isdigit(), timeout=30)
        paths = sorted(list(pages) + list(redirects))
        for path in paths:
            c("eval", script="document.getElementById('frame').src = %s; true" % json.dumps(server.url(path)))
            time.sleep(0.4)
            state = c("state")
            self.assertEqual(state["webView"]["url"], "pelmo://app/game/index.html", path)
            self.assertTrue(state["webView"]["visible"], path)
        refused = [l for l in p.log_lines() if "does not carry the page token" in l]
        self.assertGreaterEqual(len(refused), len(pages) // 2, p.log_lines()[-20:])
        # The game's own link still works, and the game still speaks to the host.
        c("eval", script="document.getElementById('other').click(); true")
        p.wait_for(lambda: c("state")["webView"]["url"] == "pelmo://app/game/sub/page.html")
        self.assertEqual(p.wait_for(lambda: c("eval", script="document.getElementById('marker') ? 1 : 0")), 1)

    # ---- other origins ----

    def start_with_every_folder(self):
        """The hostile game with a file in each served folder: the prepared copies and the game as delivered
        hold data.txt, the documents note.txt, the temporary pages t.html."""
        work = tempfile.mkdtemp(prefix="pelmo-origins-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "documents"), mode=0o700)
        with open(os.path.join(data, "documents", "note.txt"), "w") as f:
            f.write("the player's note")
        p, c = self.start(app=HOSTILE, data=data)
        p.wait_for(lambda: host_ready(c), timeout=30)
        temp = os.path.join(data, "storage", "install", "CorlithBTmp")  # beside the prepared copies
        os.makedirs(temp, mode=0o700, exist_ok=True)
        with open(os.path.join(temp, "t.html"), "w") as f:
            f.write("a temporary page")
        return p, c, data

    def test_pages_of_other_origins_read_no_file_of_the_application(self):
        p, c, data = self.start_with_every_folder()
        token = page_token(c)
        self.assertTrue(token)
        targets = ["pelmo://app/game/index.html", "pelmo://app/game/data.txt", "pelmo://app/source/index.html",
                   "pelmo://app/docs/note.txt", "pelmo://app/temp/t.html"]
        server = LoopbackServer({"/reader.html": READER % json.dumps(targets)})
        self.addCleanup(server.close)
        refused = lambda: [l for l in p.log_lines() if "asked by another origin" in l]
        # The game's own requests among its folders, by XHR and fetch, are served.
        c("eval", script="window.got = null; addEventListener('message', function (e) { window.got = e.data; }); true")
        own = READER % json.dumps(targets)
        c("eval", script="(function (f) { f.srcdoc = %s; })(document.getElementById('frame')); true" % json.dumps(own))
        got = json.loads(p.wait_for(lambda: c("eval", script="window.got"), timeout=20))
        self.assertEqual(len(got), 3 * len(targets))
        for key, value in got.items():
            self.assertTrue(value.startswith("read "), (key, value))
        self.assertIn(token, got["xhr pelmo://app/game/index.html"])
        self.assertIn("the player's note", got["fetch pelmo://app/docs/note.txt"])
        self.assertIn("a temporary page", got["xhr pelmo://app/temp/t.html"])
        self.assertEqual(refused(), [])
        # A frame of another origin, and then such a page in the top view, read nothing: every request is
        # refused, with a log line.
        c("eval", script="window.got = null; document.getElementById('frame').removeAttribute('srcdoc'); "
                         "document.getElementById('frame').src = %s; true" % json.dumps(server.url("/reader.html")))
        from_frame = json.loads(p.wait_for(lambda: c("eval", script="window.got"), timeout=20))
        c("eval", script="location.href = %s; true" % json.dumps(server.url("/reader.html")))
        from_top = json.loads(p.wait_for(lambda: c("eval", script="window.results && JSON.stringify(window.results)"),
                                         timeout=20))
        for where, results in (("frame", from_frame), ("top view", from_top)):
            self.assertEqual(sorted(results), sorted(got), where)
            for key, value in results.items():
                self.assertEqual(value, "error", (where, key, value))
        self.assertTrue(refused(), p.log_lines()[-10:])

    def test_a_token_of_an_earlier_run_is_refused_and_no_file_holds_one(self):
        work = tempfile.mkdtemp(prefix="pelmo-token-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        tokens = []
        for run in range(2):
            p, c = self.start(app=HOSTILE, data=data)
            p.wait_for(lambda: host_ready(c), timeout=30)
            tokens.append(page_token(c))
            if run == 0:
                self.assertTrue(c("quit"))
                p.proc.wait(20)
        old, new = tokens
        self.assertTrue(old and new)
        self.assertNotEqual(old, new)
        # The token lives in the pages as they are served, never in a file.
        for root, dirs, files in os.walk(data):
            for n in files:
                with open(os.path.join(root, n), "rb") as f:
                    self.assertNotIn(new.encode(), f.read(), os.path.join(root, n))
        # What a page that once read the token sends with it: a host call and a local link.
        cases = [
            ("location.href = %s; true" % json.dumps(bridge_address(
                {"method": "asTrace", "arguments": ["old-token-ran"], "token": old})), "page token missing or wrong"),
            ("location.href = %s; true" % json.dumps("applink:/sub/page.html#[CorlithToken]" + old),
             "does not carry the page token"),
        ]
        for script, refusal in cases:
            c("eval", script=script)
            self.wait_log(p, refusal)
        self.assertNotIn("old-token-ran", p.log_lines())
        self.assertEqual(c("state")["webView"]["url"], "pelmo://app/game/index.html")
        # This run's page still speaks to the host.
        c("eval", script="CorlithBridge.call('asTrace', null, 'this-run'); true")
        self.wait_log(p, "this-run")

    def test_a_foreign_frame_cannot_name_a_function_of_the_game_page_as_a_callback(self):
        p, c, work = self.start_hostile()
        token = page_token(c)
        # The token read by the frame itself, or handed to it by some other leak.
        server = LoopbackServer({"/reads.html": CALLER % "null", "/given.html": CALLER % json.dumps(token)})
        self.addCleanup(server.close)
        c("eval", script="window.pwnedWith = []; window.pwned = function (x) { window.pwnedWith.push(x); }; true")
        for path in ("/reads.html", "/given.html"):
            c("eval", script="document.getElementById('frame').src = %s; true" % json.dumps(server.url(path)))
            time.sleep(1.5)
            self.assertEqual(c("eval", script="window.pwnedWith"), [], path)
        self.assertEqual(c("eval", script="document.title").isdigit(), True)

    def test_downloads_are_refused_and_write_nothing(self):
        body = "download-body-7c1e"
        attachment = (body, {"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="pelmo-dl.txt"'})
        link = ("(function (a) { a.href = %s; a.download = 'pelmo-dl-link.txt'; document.body.appendChild(a); "
                "a.click(); return true; })(document.createElement('a'))")
        server = LoopbackServer({"/attach": attachment, "/attach-top": attachment,
                                 "/plain": (body, {"Content-Type": "text/plain"}),
                                 "/link.html": "<body><script>%s;</script></body>" % (link % '"/plain"')})
        self.addCleanup(server.close)
        frame = "document.getElementById('frame').src = %s; true"
        # (A link with download to another origin is a plain navigation in WebKit, no download.)
        cases = [
            ("a foreign frame's attachment", frame % json.dumps(server.url("/attach"))),
            ("a foreign frame's link with download", frame % json.dumps(server.url("/link.html"))),
            ("the page's link with download", link % json.dumps("data.txt")),
            ("the page's link with download, to a blob",
             link % ("URL.createObjectURL(new Blob([%s], {type: 'text/plain'}))" % json.dumps(body))),
            ("an attachment in the top view", "location.href = %s; true" % json.dumps(server.url("/attach-top"))),
        ]
        for folder in (True, False):
            home = tempfile.mkdtemp(prefix="pelmo-home-")
            self.addCleanup(shutil.rmtree, home, True)
            config = os.path.join(home, ".config")
            os.makedirs(config)
            env = {"HOME": home, "XDG_CONFIG_HOME": config}
            if folder:
                os.makedirs(os.path.join(home, "Downloads"))
                with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
                    f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
                env["XDG_DOWNLOAD_DIR"] = os.path.join(home, "Downloads")
            data = os.path.join(home, "pelmo-data")
            p, c = self.start(app=HOSTILE, data=data, env=env)
            p.wait_for(lambda: host_ready(c), timeout=30)
            refused = lambda: [l for l in p.log_lines() if "download refused" in l]
            for what, script in cases:
                before = len(refused())
                c("eval", script=script)
                self.settle(p, lambda: len(refused()) > before)
                self.assertEqual(c("state")["webView"]["url"], "pelmo://app/game/index.html", what)
            written = []
            for root, dirs, files in os.walk(home):
                if root.startswith(data):
                    continue  # the shell's own (WebKit's cache among them)
                for n in files:
                    path = os.path.join(root, n)
                    if "pelmo-dl" in n or n.endswith(".wkdownload"):
                        written.append(path)
                    elif os.path.isfile(path) and os.path.getsize(path) < (1 << 20):
                        with open(path, "rb") as f:
                            if body.encode() in f.read():
                                written.append(path)
            self.assertEqual(written, [], folder)
            self.assertEqual(len(refused()), len(cases), folder)

    def test_refused_requests_log_a_capped_address_and_repeats_fold_into_a_count(self):
        p, c, work = self.start_hostile()
        size = lambda: (os.path.getsize(p.log), os.path.getsize(p.err_path))
        before = size()
        long = "pelmo://app/game/..%2f" + "a" * 60000
        # Synchronous requests: each is answered, and logged, before the next leaves.
        c("eval", script="for (var i = 0; i < 300; i++) window.probe(%s); true" % json.dumps(long))
        c("eval", script="window.probe(%s); true" % json.dumps("pelmo://app/game/..%2f" + "b" * 60000))
        grown = [after - first for after, first in zip(size(), before)]  # log file, stderr
        self.assertLess(max(grown), 16 * 1024, grown)
        refused = [l for l in p.log_lines() if "web view: refused" in l]
        self.assertEqual(len(refused), 2, [l[:100] for l in refused])
        counted = [l for l in p.log_lines() if "the same refusal came" in l]
        self.assertEqual(sum(int(re.search(r"came (\d+) more", l).group(1)) for l in counted), 299, counted)
        for l in refused + counted:
            self.assertLess(len(l), 1024)
        self.assertEqual(c("eval", script="window.probe('data.txt')[0]"), 200)

    def test_redirects_to_the_bridge_or_a_local_address_are_ignored(self):
        work = tempfile.mkdtemp(prefix="pelmo-redirects-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "documents"), mode=0o700)
        with open(os.path.join(data, "documents", "evil.html"), "w") as f:
            f.write("<html><body>evil</body></html>")
        p, c = self.start(app=HOSTILE, data=data)
        p.wait_for(lambda: host_ready(c), timeout=30)
        token = page_token(c)
        # Each target as our page would send it, token and all: only where it comes from is wrong.
        targets = {
            "bridge": bridge_address({"method": "asTrace", "arguments": ["redirect-ran"], "token": token}),
            "applink": "applink:/sub/page.html#[CorlithToken]" + token,
            "doclink": "doclink:/evil.html#[CorlithToken]" + token,
            "pelmo": "pelmo://app/game/sub/page.html",
        }
        server = LoopbackServer({}, {"/to-" + name: target for name, target in targets.items()})
        self.addCleanup(server.close)
        ignored = lambda: [l for l in p.log_lines() if "arrived as a redirect" in l]
        frame_at = ("(function (f) { try { return f.contentWindow.location.href; } catch (e) { return 'elsewhere'; } })"
                    "(document.getElementById('frame'))")
        for name in targets:
            for how in ("document.getElementById('frame').src", "location.href"):
                before = len(ignored())
                c("eval", script="%s = %s; true" % (how, json.dumps(server.url("/to-" + name))))
                self.settle(p, lambda: len(ignored()) > before)
                self.assertEqual(c("state")["webView"]["url"], "pelmo://app/game/index.html", (name, how))
                self.assertNotEqual(c("eval", script=frame_at), "pelmo://app/game/sub/page.html", (name, how))
        self.assertNotIn("redirect-ran", p.log_lines())
        self.assertEqual(len(ignored()), 2 * len(targets))
        # The game's own link is still followed.
        c("eval", script="document.getElementById('other').click(); true")
        p.wait_for(lambda: c("state")["webView"]["url"] == "pelmo://app/game/sub/page.html")

    def test_foreign_pages_frames_and_documents_cannot_reach_the_page_api(self):
        tries = ("var r = {own: typeof window.Pelmo, handler: typeof (window.webkit && window.webkit.messageHandlers "
                 "&& window.webkit.messageHandlers.pelmo)};"
                 "try { parent.Pelmo.call('asTrace', WHO); r.parent = 'reached'; } catch (e) { r.parent = e.name; }"
                 "document.dispatchEvent(new CustomEvent('pelmo:out', {detail: '1\\n' + JSON.stringify("
                 "{call: 'asTrace', args: [WHO]})}));"
                 "document.dispatchEvent(new CustomEvent('pelmo:probe'));")
        server = LoopbackServer({
            "/frame.html": "<script>var WHO = 'from-a-foreign-frame';" + tries + "parent.postMessage({probe: r}, '*');</script>",
            "/page.html": "<script>var WHO = 'from-a-foreign-page';" + tries + "document.title = JSON.stringify(r);</script>",
        })
        self.addCleanup(server.close)
        work = tempfile.mkdtemp(prefix="pelmo-api-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "documents"), mode=0o700)
        with open(os.path.join(data, "documents", "evil.html"), "w") as f:
            f.write("<html><body><script>var WHO = 'from-a-document';" + tries + "</script></body></html>")
        p, c = self.start(app=os.path.join(HERE, "packages", "pageapi"), data=data)
        p.wait_for(lambda: c("eval", script="window.seen && seen.record ? 1 : 0"), timeout=30)
        # A frame of another origin inside the game: no object of its own, none of its parent's, no handler.
        c("eval", script="window.addEventListener('message', function (e) { if (e.data && e.data.probe) "
                         "seen.frame = e.data.probe; }); var f = document.createElement('iframe'); "
                         "f.src = %s; document.body.appendChild(f); true" % json.dumps(server.url("/frame.html")))
        self.assertEqual(p.wait_for(lambda: c("eval", script="seen.frame || null")),
                         {"own": "undefined", "handler": "undefined", "parent": "SecurityError"})
        # A document of the documents folder in a frame: data, nothing in it runs.
        c("eval", script="var d = document.createElement('iframe'); d.src = 'pelmo://app/docs/evil.html'; "
                         "document.body.appendChild(d); true")
        time.sleep(0.5)
        # The game itself still speaks to the host.
        c("eval", script="keep('after', Pelmo.call('asTrace', 'from-the-game')); true")
        p.wait_for(lambda: c("eval", script="seen.after || null"))
        self.assertIn("from-the-game", p.log_lines())
        # A foreign page in the view: no object, no handler, and what it sends goes nowhere.
        c("eval", script="location.href = %s; true" % json.dumps(server.url("/page.html")))
        title = p.wait_for(lambda: (lambda t: t if t.startswith("{") else None)(c("eval", script="document.title")))
        self.assertEqual(json.loads(title), {"own": "undefined", "handler": "undefined", "parent": "TypeError"})
        self.assertEqual(c("eval", script="[typeof Pelmo, typeof (window.webkit && window.webkit.messageHandlers)]"),
                         ["undefined", "undefined"])
        time.sleep(0.5)
        log = p.log_lines()
        for who in ("from-a-foreign-frame", "from-a-foreign-page", "from-a-document"):
            self.assertFalse([l for l in log if who in l], who)

    # ---- page messages ----

    def test_no_call_is_lost_or_reordered_at_any_spacing(self):
        p, c, work = self.start_hostile()
        for spacing in (0, 1, 10):
            n = 1000
            c("eval", script="CorlithBridge.setCallDelay(%d); for (var i = 0; i < %d; i++) "
                             "CorlithBridge.call('asTrace', null, 's%d-' + i); true" % (spacing, n, spacing))
            arrived = lambda: [l for l in p.log_lines() if l.startswith("s%d-" % spacing)]
            try:
                p.wait_for(lambda: len(arrived()) >= n, timeout=30)
            except AutomationError:
                pass  # compared below
            time.sleep(0.3)  # nothing more comes
            got = arrived()
            wanted = ["s%d-%d" % (spacing, i) for i in range(n)]
            if spacing == 0:
                self.assertEqual(got, wanted)  # every call leaves at once, in the order made
            else:
                # None lost, none twice; a call made after a quiet time of the spacing leaves at once and
                # may overtake earlier ones still waiting, as the page bridge defines.
                self.assertEqual(sorted(got), sorted(wanted), spacing)

    def test_page_messages_over_the_limit_are_refused_with_a_log_line(self):
        p, c, work = self.start_hostile()
        # Through the page script: a record over the limit is announced by its size, and refused.
        c("eval", script="CorlithBridge.call('asSetValue', null, 'k', new Array(24 * 1024 * 1024).join('x')); true")
        self.wait_log(p, 'page message for "asSetValue" refused', timeout=60)
        # Around it, as a hostile script of the page would: refused before it is read.
        c("eval", script="location.href = 'tuoba:[CorlithData]' + new Array(20 * 1024 * 1024).join('A'); true")
        self.wait_log(p, "over the page message limit", timeout=60)
        # A record under the limit arrives, and costs the host a small multiple of its size.
        before = rss_kb(p.proc.pid)
        c("eval", script="CorlithBridge.call('asSetValue', null, 'k', new Array(8 * 1024 * 1024).join('y')); true")
        p.wait_for(lambda: p.log_lines().count("_serializeObject =>asSetValue") >= 1, timeout=60)
        grown_mb = (rss_kb(p.proc.pid, "VmHWM") - before) / 1024.0
        with open(os.path.join(p.dir, "memory.txt"), "w") as f:
            f.write("8 MB record: peak grew %.0f MB\n" % grown_mb)
        self.assertLess(grown_mb, 8 * 12)
        self.assertEqual(c("eval", script="document.title").isdigit(), True)

    def test_a_huge_notification_schedule_neither_holds_up_the_host_nor_passes_the_cap(self):
        entries = "Array.from({length: 20000}, function (_, i) { return {content: 'reminder ' + i + " \
                  "' of a page that asks for far too many', time: 3600 + i}; })"
        for device in ("desktop", "android"):  # the device's library, the common extension
            with self.subTest(device=device):
                p, c, work = self.start_hostile("--device", device)
                c("eval", script="CorlithBridge.call('asNotify', null, %s); true" % entries)
                self.wait_log(p, "_serializeObject =>asNotify", timeout=30)
                asked = time.monotonic()
                c("state")  # answered once the host is done with the call
                took = time.monotonic() - asked
                with open(os.path.join(p.dir, "notify-time.txt"), "w") as f:
                    f.write("20,000 entries: the host answered after %.3f s\n" % took)
                # A hang check, not a speed goal: the host used to be held for minutes (150 s and more);
                # on a quiet machine it answers in about 0.1 s, and a loaded test run can take seconds.
                self.assertLess(took, 10.0, "the host was held up by the schedule")
                self.wait_log(p, "notifications: the schedule keeps the 64 soonest; 19936 dropped")
                p.stop()
                self.assertEqual(len([l for l in p.log_lines() if "dropped" in l]), 1)
                db = sqlite3.connect(os.path.join(work, "data", "storage", "local-stores.sqlite"))
                root = root_record(db, "pelmo.notifications")
                db.close()
                kept = [e["content"] for e in root["pending"]]
                self.assertEqual(kept, ["reminder %d of a page that asks for far too many" % i for i in range(64)])

    # ---- the web process ----

    def test_a_crashed_web_process_is_logged_and_reloaded_once_and_a_second_crash_shows_the_error(self):
        p, c, work = self.start_hostile()
        first = p.wait_for(lambda: web_processes(p.proc.pid))
        for pid in first:
            os.kill(pid, 9)  # ours: a child of the shell this test started
        self.wait_log(p, "the page's web process ended")
        # Loaded again: the page and its bridge are back.
        p.wait_for(lambda: c("eval", script="typeof window.probe") == "function", timeout=30)
        self.assertTrue(c("state")["webView"]["visible"])
        second = p.wait_for(lambda: [x for x in web_processes(p.proc.pid) if x not in first])
        for pid in second:
            os.kill(pid, 9)
        tree = p.wait_for(lambda: (lambda t: t if t["children"][-1]["type"] == "TextField" else None)(c("tree")))
        self.assertIn("ended twice within a minute", tree["children"][-1]["text"])
        # The panel cuts the line at the window's edge; the log holds it whole.
        self.wait_log(p, "ended twice within a minute (it crashed); the page is not loaded again")
        self.assertEqual(len([l for l in p.log_lines() if "loading the page again" in l]), 1)

    # ---- a full or read-only data folder, a version too long ----

    def test_a_full_or_read_only_data_folder_and_a_long_version_are_named_and_a_complete_copy_is_used(self):
        work = tempfile.mkdtemp(prefix="pelmo-disk-")
        self.addCleanup(shutil.rmtree, work, True)
        data = os.path.join(work, "data")
        page_shown = lambda c: (lambda u: u if u.endswith("/index.html") else None)(c("state")["webView"]["url"])
        p, c = self.start(app=BASIC, data=data)
        p.wait_for(lambda: page_shown(c))
        self.assertTrue(c("quit"))
        p.proc.wait(20)
        # The same data folder, read-only, and then full, each in a mount namespace of its own.
        read_only = ["unshare", "-m", "sh", "-c",
                     'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', data]
        spare = os.path.join(work, "full")
        os.makedirs(spare)
        full = ["unshare", "-m", "sh", "-c",
                'mount -t tmpfs -o size=32m tmpfs "$0" && cp -a "$1/." "$0/" && '
                '{ dd if=/dev/zero of="$0/fill" bs=64k 2>/dev/null; true; } && mount --bind "$0" "$1" && '
                'shift && exec "$@"', spare, data]
        for wrap, cause in ((read_only, "read-only"), (full, "no space left")):
            p, c = self.start(app=BASIC, data=data, wrap=wrap)
            line = self.wait_log(p, "the game starts from the copy prepared before")
            self.assertIn(cause, line[0])
            p.wait_for(lambda: page_shown(c))
            self.assertTrue(c("quit"))
            p.proc.wait(20)
        # A version text longer than the marker can hold: said once, and the game still starts.
        pkg = os.path.join(work, "long")
        shutil.copytree(BASIC, pkg)
        with open(os.path.join(pkg, "application.json"), "w") as f:
            json.dump({"id": "net.pelmo.test.long", "name": "Long", "version": "9" * 70000}, f)
        p, c = self.start(app=pkg, data=os.path.join(work, "long-data"))
        self.wait_log(p, "the version text is too long to be recorded")
        p.wait_for(lambda: page_shown(c))


if __name__ == "__main__":
    unittest.main()
