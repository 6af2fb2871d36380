"""The page bridge end to end in real WebKit: handshake, call spacing, file paths, local links, the
iPhone prefix, and pages that are not the application's own being refused."""
import base64
import json
import os
import shutil
import tempfile
import time
import unittest

from loopback import LoopbackServer
from pelmo_client import Pelmo, find, serial

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "packages", "bridge")

FOREIGN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
var record = {method: "asTrace", arguments: ["%s"]};
setTimeout(function () { %s = "tuoba:[CorlithData]" + btoa(JSON.stringify(record)); }, 50);
</script></body></html>"""


class Bridge(unittest.TestCase):
    def start(self, *args):
        p = Pelmo(BIN, *args, app=BRIDGE)
        self.addCleanup(p.stop)
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=30)
        return p, c

    def log_times(self, p, wanted, timeout=10):
        """Times at which each wanted line first shows in the log file, polled every 10 ms."""
        seen = {}
        deadline = time.monotonic() + timeout
        while len(seen) < len(wanted) and time.monotonic() < deadline:
            lines = p.log_lines()
            now = time.monotonic()
            for w in wanted:
                if w not in seen and w in lines:
                    seen[w] = now
            time.sleep(0.01)
        return seen

    def test_handshake_reaches_device_ready_and_reveals_the_page(self):
        p, c = self.start()
        log = p.log_lines()
        for method in ("___onDomReady", "___getFilePaths", "___onDeviceReady"):
            self.assertIn("_serializeObject =>" + method, log)
        # The path record reached the page: its title became a time in milliseconds.
        title = c("eval", script="document.title")
        self.assertRegex(title, r"^\d{12,}$")
        p.wait_for(lambda: not c("state")["loadingScreen"], timeout=10)

    @serial
    def test_three_calls_at_once_leave_about_500ms_apart(self):
        p, c = self.start()
        time.sleep(0.8)  # a quiet time after the handshake's own calls
        c("eval", script="['one','two','three'].forEach(function (t) { CorlithBridge.call('asTrace', null, t); })")
        seen = self.log_times(p, ["one", "two", "three"])
        self.assertEqual(set(seen), {"one", "two", "three"}, p.log_lines()[-10:])
        self.assertAlmostEqual(seen["two"] - seen["one"], 0.5, delta=0.2)
        self.assertAlmostEqual(seen["three"] - seen["two"], 0.5, delta=0.2)

    def test_get_file_path_resolves_after_the_path_record(self):
        p, c = self.start()
        got = c("eval", script="[CorlithBridge.getFilePath('jsfile:/css/main.css'), "
                               "CorlithBridge.getFilePath('jsfile:/img/a.png'), "
                               "String(CorlithBridge.getFilePath('img/a.png'))]")
        here = c("eval", script="location.href")
        root = here[: here.rindex("/")]
        self.assertEqual(got[0], root + "/css/main.css")
        # Desktop debug mode: the files as delivered are the prepared copies, below the data folder,
        # served under the application's scheme; the documents are served beside them as data.
        self.assertEqual(root, "pelmo://app/game")
        self.assertTrue(os.path.isfile(os.path.join(p.data, "storage", "install", "wwwSource", "index.html")))
        self.assertEqual(got[1], root + "/img/a.png")
        self.assertEqual(got[2], "undefined")
        self.assertEqual(c("eval", script="CorlithBridge.getFilePath('jsdocfile:/notes.txt')"),
                         "pelmo://app/docs/notes.txt")

    def test_applink_loads_the_prepared_copy(self):
        p, c = self.start()
        c("eval", script="document.getElementById('other').click(); true")
        url = p.wait_for(lambda: (lambda u: u if u.endswith("/other.html") else None)(c("state")["webView"]["url"]))
        self.assertEqual(url, "pelmo://app/game/other.html")  # the prepared copies
        self.assertEqual(p.wait_for(lambda: c("eval", script="document.getElementById('marker') ? 1 : 0")), 1)
        # The prepared copy carries the bridge.
        self.assertEqual(c("eval", script="typeof CorlithBridge"), "object")

    def test_iphone_uses_about_on_both_sides(self):
        p, c = self.start("--device", "iphone")
        self.assertIn("iPhone", c("eval", script="navigator.userAgent"))
        self.assertIn("_serializeObject =>___onDeviceReady", p.log_lines())

    def test_a_page_from_a_web_server_cannot_call_the_host(self):
        server = LoopbackServer({"/evil.html": FOREIGN_PAGE % ("from-the-web", "location.href")})
        self.addCleanup(server.close)
        p, c = self.start()
        c("eval", script="location.href = %s; true" % json.dumps(server.url("/evil.html")))
        p.wait_for(lambda: c("state")["webView"]["url"].startswith("http://127.0.0.1"))
        time.sleep(1.0)
        log = p.log_lines()
        self.assertNotIn("from-the-web", log)
        self.assertTrue(any("not the application's" in line for line in log), log[-10:])

    def test_a_foreign_frame_inside_our_page_cannot_call_the_host(self):
        # A frame navigating itself reaches the host looking like our own page's navigation: only the
        # page token, which the frame cannot read from our page, tells them apart.
        server = LoopbackServer({"/frame.html": FOREIGN_PAGE % ("from-a-frame", "location.href")})
        self.addCleanup(server.close)
        p, c = self.start()
        c("eval", script="document.getElementById('frame').src = %s; true" % json.dumps(server.url("/frame.html")))
        log = p.wait_for(lambda: (lambda l: l if any("page token" in x for x in l) else None)(p.log_lines()))
        self.assertNotIn("from-a-frame", log)
        # Our own page still speaks to the host afterwards.
        c("eval", script="CorlithBridge.call('asTrace', null, 'still-ours'); true")
        self.assertIn("still-ours", self.log_times(p, ["still-ours"]))

    def test_lifecycle_and_network_notices_reach_the_page(self):
        p, c = self.start("--network", "wifi")
        c("lifecycle", state="deactivate")
        c("lifecycle", state="activate")
        c("network", interfaces=[{"name": "wifi", "active": False, "addresses": []}])
        got = p.wait_for(lambda: (lambda r: r if ["setNetState", "false"] in r else None)(
            c("eval", script="window.received")))
        self.assertIn(["onActivate"], got)
        c("network", interfaces=[{"name": "mobile", "active": True, "addresses": ["10.0.0.2"]}])
        got = p.wait_for(lambda: (lambda r: r if ["setNetState", "true"] in r else None)(
            c("eval", script="window.received")))
        self.assertLess(got.index(["setNetState", "false"]), got.index(["setNetState", "true"]))

    def test_the_page_covers_the_screen_in_screen_pixels_at_a_scale_other_than_1(self):
        # 960 wide: the design scale is 1.5; the page lays out in the screen's pixels, not 640 design units.
        for args in (("--screen", "960X1440"), ("--device", "android")):
            with self.subTest(args=args):
                p = Pelmo(BIN, *args, app=BRIDGE)
                try:
                    c = p.connect()
                    p.wait_for(lambda: c("state")["webView"]["attached"])
                    want = 960 if args[0] == "--screen" else 1080
                    size = c("eval", script="[window.innerWidth, window.innerHeight]")
                    self.assertAlmostEqual(size[0], want, delta=2)
                    self.assertAlmostEqual(size[1], want * 1.5 if want == 960 else 1920, delta=2)
                    bg = find(c("tree"), "bg")
                    self.assertAlmostEqual(bg["width"], want, delta=1)
                finally:
                    p.stop()

    def test_every_device_profile_reaches_the_ready_signal(self):
        for device in ("desktop", "android", "iphone", "ipad", "windows"):
            with self.subTest(device=device):
                p = Pelmo(BIN, "--device", device, app=BRIDGE)
                try:
                    c = p.connect()
                    p.wait_for(lambda: "_serializeObject =>___onDeviceReady" in p.log_lines(), timeout=30)
                    state = p.wait_for(lambda: (lambda s: s if s["webView"]["attached"] else None)(c("state")))
                    self.assertTrue(state["webView"]["visible"], state)
                finally:
                    p.stop()

    def test_a_page_trace_is_one_log_line_and_keeps_latin_characters(self):
        p, c = self.start()
        c("eval", script="CorlithBridge.call('asTrace', null, 'Zo\\u00eb'); "
                         "CorlithBridge.call('asTrace', null, 'one\\nFORGED LINE\\u001b[2J'); true")
        lines = p.wait_for(lambda: (lambda l: l if any(x.startswith("one") for x in l) else None)(p.log_lines()))
        self.assertIn("Zo\u00eb", lines)
        self.assertIn("one\\nFORGED LINE\\u001b[2J", lines)
        self.assertNotIn("FORGED LINE", lines)

    def test_zhong_goes_host_to_page_and_back(self):
        # The host sends «中» (UTF-8 E4 B8 AD) in the start record's version; the page sees three
        # characters, U+00E4 U+00B8 U+00AD, and sends them back, which the host reads as «中» again.
        app = tempfile.mkdtemp(prefix="pelmo-zhong-")
        self.addCleanup(shutil.rmtree, app, True)
        shutil.copytree(os.path.join(BRIDGE, "www"), os.path.join(app, "www"))
        with open(os.path.join(app, "application.json"), "w", encoding="utf-8") as f:
            json.dump({"id": "net.pelmo.test.zhong", "name": "Zhong", "version": "2.0-中"}, f, ensure_ascii=False)
        p = Pelmo(BIN, app=app)
        self.addCleanup(p.stop)
        c = p.connect()
        got = p.wait_for(lambda: c("eval", script="(function () { if (!window.received) return null; var r = window.received.filter(function (x) {"
                                                    " return x[0] === 'initData'; })[0]; if (!r) return null;"
                                                    " var v = r[1].version; CorlithBridge.call('asTrace', null, 'echo:' + v);"
                                                    " return [].map.call(v, function (ch) { return ch.charCodeAt(0); }); })()"))
        self.assertEqual(got, [ord(ch) for ch in "2.0-"] + [0xE4, 0xB8, 0xAD])
        self.assertIn("echo:2.0-中", p.wait_for(lambda: (lambda l: l if any(x.startswith("echo:") for x in l) else None)(p.log_lines())))

    def test_local_links_with_a_doubled_slash_load_and_refused_ones_keep_the_game(self):
        p, c = self.start()
        # Links of the page itself: its script gives them the page token.
        click = ("(function (href) { var a = document.createElement('a'); a.href = href; "
                 "document.body.appendChild(a); a.click(); return true; })(%s)")
        c("eval", script=click % json.dumps("applink:outside.html"))
        p.wait_for(lambda: any("local address not followed" in x for x in p.log_lines()))
        state = c("state")
        self.assertTrue(state["webView"]["visible"], state)
        self.assertTrue(state["webView"]["url"].endswith("/index.html"), state)
        c("eval", script=click % json.dumps("applink://other.html"))
        url = p.wait_for(lambda: (lambda u: u if u.endswith("/other.html") else None)(c("state")["webView"]["url"]))
        self.assertEqual(url, "pelmo://app/game/other.html")

    def test_malformed_messages_are_dropped_and_the_host_goes_on(self):
        p, c = self.start()
        bad = [base64.b64encode(b"\xff\xfe not utf-8").decode(), "!!!", base64.b64encode(b"[1,2]").decode()]
        for b in bad:
            c("eval", script="location.href = 'tuoba:[CorlithData]%s'; true" % b)
            time.sleep(0.1)
        c("eval", script="CorlithBridge.call('asTrace', null, 'after-bad'); true")
        self.assertIn("after-bad", self.log_times(p, ["after-bad"]))
        self.assertTrue(c("state")["webView"]["visible"])


if __name__ == "__main__":
    unittest.main()
