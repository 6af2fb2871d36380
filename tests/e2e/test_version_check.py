"""The remote version check in the real shell against a loopback configuration server: a forced upgrade
opens the store page and quits a second later, a suggestion answered with cancel goes on to the page, and
a failing, stalled or HTML-answering server shows the retry message instead of holding the start."""
import http.server
import json
import os
import stat
import tempfile
import threading
import time
import unittest

from pelmo_client import Pelmo, boxes, find
from test_screenshot import read_png

BIN = os.environ.get("PELMO_BIN", "pelmo")
BASIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "basic")  # version 2.0.1
FORCED = "游戏已升级，请下载最新版本"
SUGGESTED = "游戏已升级，建议下载最新版本"
RETRY = "服务器请求数据失败！请重新进入游戏！"


HANDLED = ["x-scheme-handler/" + s for s in ("http", "https", "mailto", "ftp", "javascript", "sms")] + ["text/plain"]


def doc(low, number, msgnew):
    return ('<?xml version="1.0" encoding="utf-8"?><config><version lownumber="%s" number="%s" msgnew="%s"/>'
            '<request qunUrl="http://qun.test/" appUrl="http://app.test/brimsy"/></config>' % (low, number, msgnew))


class ConfigServer:
    """A loopback HTTP server whose answers are a list of steps, one per request; the last one repeats.
    A step is (status, body), "stall" (the connection stays open without an answer) or "endless" (a body
    without a declared length that goes on until the client hangs up; the bytes sent go to `streamed`)."""

    ENDLESS_CAP = 512 * 1024 * 1024

    def __init__(self, steps):
        self.steps = list(steps)
        self.hits = []
        self.streamed = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.hits.append(self.path)
                step = server.steps[min(len(server.hits), len(server.steps)) - 1]
                if step == "stall":
                    server.release.wait(60)
                    return
                if step == "endless":
                    self.send_response(200)
                    self.send_header("Content-Type", "text/xml; charset=utf-8")
                    self.end_headers()
                    piece, sent = b"<config>" + b" " * (64 * 1024 - 8), 0
                    try:
                        while sent < server.ENDLESS_CAP:
                            self.wfile.write(piece)
                            sent += len(piece)
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                    server.streamed.append(sent)
                    return
                status, body = step
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/xml; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = "http://127.0.0.1:%d/brimsy/phoneConfig_pelmo.xml" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()



def box_text(c):
    found = boxes(c("tree"))
    return find(found[-1], "text")["text"] if found else None


class VersionCheck(unittest.TestCase):
    def start(self, steps, device="android", *args, url=None, store="http://store.test/detail?id=1"):
        """A run on `device` (with further arguments) whose configuration address is the server's, or `url`
        given as a function of the test's work folder; `store` is the Android store page."""
        server = ConfigServer(steps)
        self.addCleanup(server.close)
        work = tempfile.mkdtemp(prefix="pelmo-version-")
        settings = os.path.join(work, "settings.json")
        with open(settings, "w") as f:
            json.dump({"remoteConfigUrl": url(work) if url else server.url, "androidStoreUrl": store,
                       "iosStoreUrl": "http://apps.test/id1?l=zh"}, f)
        # The system browser is a desktop entry of this test that records the addresses it is given: the
        # default for web addresses, and for every other kind an address given to the desktop could be.
        self.opened = os.path.join(work, "opened.txt")
        apps = os.path.join(work, "data", "applications")
        os.makedirs(apps)
        recorder = os.path.join(work, "browser.sh")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened)
        os.chmod(recorder, stat.S_IRWXU)
        with open(os.path.join(apps, "recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
                    "MimeType=%s;\n" % (recorder, ";".join(HANDLED)))
        os.makedirs(os.path.join(work, "config"))
        with open(os.path.join(work, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join("%s=recorder.desktop\n" % t for t in HANDLED))
        env = {"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config")}
        p = Pelmo(BIN, "--device", device, "--network", "wifi", "--settings", settings, *args, app=BASIC, env=env)
        self.addCleanup(p.stop)
        return server, p, p.connect()

    def wait_box(self, p, c, text, timeout=30):
        p.wait_for(lambda: box_text(c) == text, timeout=timeout)

    def wait_page(self, p, c, timeout=60):
        return p.wait_for(lambda: (lambda s: s if s["webView"]["attached"] else None)(c("state")), timeout=timeout)

    def test_forced_upgrade_opens_the_store_page_and_exits_a_second_later(self):
        # Android's store page on Android; the other one everywhere else, the desktop among them.
        for device, store in (("android", "http://store.test/detail?id=1"), ("desktop", "http://apps.test/id1?l=zh")):
            with self.subTest(device=device):
                server, p, c = self.start([(200, doc("2.0.2", "2.0.2", "0"))], device)
                self.wait_box(p, c, FORCED)
                self.assertFalse(c("state")["webView"]["exists"])
                self.assertTrue(c("click", name="okBtn"))
                clicked = time.monotonic()
                p.proc.wait(20)
                waited = time.monotonic() - clicked
                self.assertEqual(p.proc.returncode, 0)
                self.assertGreaterEqual(waited, 0.9)
                self.assertIn("openWebPage: " + store, "\n".join(p.log_lines()))
                p.wait_for(lambda: os.path.exists(self.opened), timeout=10)
                with open(self.opened) as f:
                    self.assertEqual(f.read().split(), [store])

    def test_only_web_and_mail_addresses_leave_for_the_desktop(self):
        cases = (  # (store page, handed to the desktop)
            ("HTTPS://store.test/detail?id=1", True),
            ("mailto:help@store.test", True),
            ("file:///etc/hostname", False),
            ("javascript:alert(1)", False),
            ("ftp://store.test/pelmo.apk", False),
            ("sms:+10000", False),
        )
        for store, handed in cases:
            with self.subTest(store):
                server, p, c = self.start([(200, doc("2.0.2", "2.0.2", "0"))], store=store)
                self.wait_box(p, c, FORCED)
                self.assertTrue(c("click", name="okBtn"))
                p.proc.wait(20)
                log = p.log_lines()
                self.assertIn(("openURL: " if handed else "openURL refused (scheme not allowed): ") + store, log)
                if handed:
                    p.wait_for(lambda: os.path.exists(self.opened), timeout=10)
                    with open(self.opened) as f:
                        self.assertEqual(f.read().split(), [store])
                else:
                    time.sleep(0.5)  # a launch would have been asked for a second ago, before the exit
                    self.assertFalse(os.path.exists(self.opened))

    def test_suggested_upgrade_answered_with_cancel_goes_on_to_the_page(self):
        server, p, c = self.start([(200, doc("1.0.0", "2.0.2", "1"))])
        self.wait_box(p, c, SUGGESTED)
        self.assertTrue(c("click", name="cancelBtn"))
        state = self.wait_page(p, c)
        self.assertTrue(state["webView"]["url"].endswith("/index.html"), state)
        self.assertEqual(boxes(c("tree")), [])
        self.assertFalse(os.path.exists(self.opened))

    def test_a_landscape_box_lies_inside_the_window_and_is_answered(self):
        for device, args, (w, h) in (("windows", (), (1280, 720)), ("android", ("--screen", "1920x1080"), (1920, 1080))):
            with self.subTest(device=device, screen=(w, h)):
                server, p, c = self.start([(200, doc("1.0.0", "2.0.2", "1"))], device, *args)
                self.wait_box(p, c, SUGGESTED)
                box = boxes(c("tree"))[0]
                # Stage pixels: the whole card inside the window, centred in it.
                self.assertGreaterEqual(box["x"], 0)
                self.assertGreaterEqual(box["y"], 0)
                self.assertLessEqual(box["x"] + box["width"], w)
                self.assertLessEqual(box["y"] + box["height"], h)
                self.assertAlmostEqual(box["x"] + box["width"] / 2, w / 2, delta=w / 640)
                self.assertAlmostEqual(box["y"] + box["height"] / 2, h / 2, delta=w / 640)
                # What the window shows: the light paper of the card near its top edge and the grey cancel
                # button, on the darkened loading screen.
                shot = os.path.join(p.dir, "landscape.png")
                c("screenshot", file=shot)
                width, height, rows = read_png(shot)
                self.assertAlmostEqual(width / height, w / h, delta=0.01)
                at = lambda x, y: rows[int(y * height / h)][int(x * width / w)]
                self.assertGreater(sum(at(box["x"] + 0.3 * box["width"], box["y"] + 0.04 * box["height"])), 700)
                cancel = find(box, "cancelBtn")
                r, g, b = at(cancel["x"] + cancel["width"] / 2, cancel["y"] + 0.3 * cancel["height"])
                self.assertTrue(140 < r < 230 and b > r, (r, g, b))
                self.assertLess(sum(at(4, 4)), 500)
                self.assertTrue(c("click", name="cancelBtn"))
                self.wait_page(p, c)
                self.assertEqual(boxes(c("tree")), [])
                p.stop()

    def test_a_server_erroring_twice_shows_the_retry_twice_then_starts(self):
        server, p, c = self.start([(500, "oops"), (503, "busy"), (200, doc("1.0.0", "2.0.1", "1"))])
        for attempt in (1, 2):
            self.wait_box(p, c, RETRY)
            self.assertEqual(len(server.hits), attempt)
            self.assertEqual(len(boxes(c("tree"))), 1)
            self.assertTrue(c("click", name="okBtn"))
        self.wait_page(p, c)
        self.assertEqual(len(server.hits), 3)
        self.assertEqual(boxes(c("tree")), [])

    def test_a_stalled_server_and_an_html_reply_show_the_retry_message(self):
        html = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Wi-Fi login</title></head><body>Sign in"
        server, p, c = self.start(["stall", (200, html), (200, doc("1.0.0", "1.0.0", "0"))])
        started = time.monotonic()
        self.wait_box(p, c, RETRY, timeout=40)
        self.assertGreaterEqual(time.monotonic() - started, 14)
        self.assertTrue(c("click", name="okBtn"))
        p.wait_for(lambda: len(server.hits) == 2, timeout=10)
        self.wait_box(p, c, RETRY)
        self.assertIn("not well-formed XML", "\n".join(p.log_lines()))
        self.assertTrue(c("click", name="okBtn"))
        self.wait_page(p, c)

    def test_text_without_xml_or_a_file_address_fail_and_a_blank_reply_goes_on(self):
        def file_url(work):
            path = os.path.join(work, "phoneConfig_pelmo.xml")
            with open(path, "w") as f:
                f.write(doc("1.0.0", "1.0.0", "0"))
            return "file://" + path

        cases = (  # (what, server steps, address, retry message shown)
            ("captive portal", [(200, "Service temporarily unavailable")], None, True),
            ("file address", [(200, doc("1.0.0", "1.0.0", "0"))], file_url, True),
            ("empty reply", [(200, "")], None, False),
            ("blank reply", [(200, " \r\n\t ")], None, False),
        )
        for what, steps, url, retry in cases:
            with self.subTest(what):
                server, p, c = self.start(steps, url=url)
                if retry:
                    self.wait_box(p, c, RETRY)
                    self.assertFalse(c("state")["webView"]["exists"])
                else:
                    self.wait_page(p, c)
                    self.assertEqual(boxes(c("tree")), [])
                self.assertEqual(len(server.hits), 0 if url else 1)
                p.stop()

    def test_a_reply_past_one_megabyte_is_cut_off_and_shows_the_retry_message(self):
        declared = "<config>" + " " * (1024 * 1024) + "</config>"  # its length says too much at once
        server, p, c = self.start(["endless", (200, declared), (200, doc("1.0.0", "1.0.0", "0"))])
        self.wait_box(p, c, RETRY)
        # The shell hung up: the endless body ended long before the server's cap.
        p.wait_for(lambda: server.streamed, timeout=20)
        self.assertLess(server.streamed[0], 64 * 1024 * 1024)
        self.assertTrue(c("click", name="okBtn"))
        p.wait_for(lambda: len(server.hits) == 2, timeout=10)
        self.wait_box(p, c, RETRY)
        line = "HTTP %s: the body is larger than 1048576 bytes: the transfer is cancelled" % server.url
        self.assertEqual(sum(line in l for l in p.log_lines()), 2, p.log_lines())
        self.assertTrue(c("click", name="okBtn"))
        self.wait_page(p, c)
        self.assertEqual(len(server.hits), 3)

    def test_qq_shares_open_the_qq_web_share_page_and_wechat_is_not_installed(self):
        server, p, c = self.start([(200, doc("1.0.0", "2.0.1", "0"))])
        self.wait_page(p, c)
        p.wait_for(lambda: c("eval", script="typeof CorlithBridge !== 'undefined'"), timeout=30)
        for kind in (1, 2, 3):
            c("eval", script="CorlithBridge.call('asShare', null, %d); true" % kind)
            time.sleep(0.7)  # the page spaces its calls 500 ms apart
        p.wait_for(lambda: os.path.exists(self.opened) and len(open(self.opened).read().split()) >= 2, timeout=20)
        with open(self.opened) as f:
            opened = f.read().split()
        self.assertEqual(len(opened), 2, opened)
        friends, qzone = opened
        self.assertTrue(friends.startswith("https://connect.qq.com/widget/shareqq/index.html?url=http%3A%2F%2Fapp.test%2Fbrimsy&"), friends)
        self.assertTrue(qzone.startswith("https://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?url=http%3A%2F%2Fapp.test%2Fbrimsy&"), qzone)
        self.assertIn("title=Brimsy", friends)
        log = "\n".join(p.log_lines())
        self.assertIn("openURL: " + friends, log)
        self.assertIn("ERROR - Extension context is null", log)  # no WeChat on the desktop


if __name__ == "__main__":
    unittest.main()
