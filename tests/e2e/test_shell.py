"""The desktop shell end to end: the real binary under Xvfb, driven through the automation channel."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from pelmo_client import AutomationError, Pelmo, find

BIN = os.environ.get("PELMO_BIN", "pelmo")
ROOT = os.environ.get("PELMO_ROOT", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BASIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "basic")


class Shell(unittest.TestCase):
    def start(self, *args, app=BASIC):
        p = Pelmo(BIN, *args, app=app)
        self.addCleanup(p.stop)
        return p, p.connect()

    def test_loading_text_sits_at_the_bottom_of_the_design_surface(self):
        p, c = self.start("--screen", "1080x1920")
        tree = c("tree")
        self.assertEqual(tree["type"], "Stage")
        txt = find(tree, "txt")
        self.assertIsNotNone(txt, tree)
        self.assertEqual(txt["text"], "正在初始化游戏，请稍候...")
        self.assertTrue(txt["visible"])
        # Stage pixels: the design surface (scale 1.6875) ends at the screen's bottom edge.
        bottom = txt["y"] + txt["height"]
        self.assertLessEqual(bottom, 1920 + 0.5)
        self.assertGreater(bottom, 1920 - 20 * 1.6875)
        self.assertAlmostEqual(find(tree, "bg")["width"], 1080, delta=1)

    def test_state_shows_the_page_view(self):
        p, c = self.start()
        state = p.wait_for(lambda: (lambda s: s if s["webView"]["url"] else None)(c("state")))
        self.assertTrue(state["webView"]["exists"])
        self.assertTrue(state["webView"]["visible"])
        self.assertTrue(state["webView"]["url"].startswith("pelmo://app/game/"), state)
        self.assertTrue(state["webView"]["url"].endswith("/index.html"), state)
        self.assertTrue(state["loadingScreen"])

    def test_a_request_names_a_command_or_a_framework_operation_with_cmd_or_call(self):
        p, c = self.start()
        p.wait_for(lambda: c("state")["webView"]["url"])
        # The desktop has no hosting page: the page-script operations find none.
        cases = [
            ({"call": "JavaScript.isHaveWebJS"}, {"ok": True, "result": False}),
            ({"cmd": "JavaScript.getTime"}, {"ok": True, "result": 0}),
            ({"call": "PageScriptUtil.call", "arguments": ["record", 1]}, {"ok": True, "result": None}),
            ({"call": "key", "key": "menu"}, {"ok": True, "result": True}),
            ({"call": "nope"}, {"ok": False, "error": "unknown call: nope"}),
            ({"cmd": "nope"}, {"ok": False, "error": 'unknown command "nope"'}),
        ]
        for request, answer in cases:
            self.assertEqual(c.request(request), answer, request)
        state = c.request({"call": "state"})["result"]
        self.assertEqual(set(state), {"webView", "loadingScreen", "frames"})
        self.assertTrue(state["webView"]["url"].endswith("/index.html"), state)

    def test_a_still_page_keeps_no_frame_timer_until_something_needs_frames(self):
        p, c = self.start()
        p.wait_for(lambda: c("state")["webView"]["attached"] and not c("state")["loadingScreen"], timeout=60)
        still = p.wait_for(lambda: (lambda f: f if not f["timer"] else None)(c("state")["frames"]), timeout=10)
        time.sleep(2)
        self.assertEqual(c("state")["frames"], still, "frames ran on a still page")
        # The on-screen debug panel listens for frames; a host call with the wrong arguments brings it up.
        c("eval", script="CorlithBridge.call('asNotify', null, 'soon'); true")
        p.wait_for(lambda: c("state")["frames"]["timer"], timeout=10)
        p.wait_for(lambda: c("state")["frames"]["count"] > still["count"] + 30, timeout=10)
        self.assertTrue(c("state")["frames"]["timer"])

    def test_sigterm_is_a_normal_close(self):
        p, c = self.start()
        c("tree")
        p.proc.send_signal(signal.SIGTERM)
        self.assertEqual(p.proc.wait(20), 0)

    def test_quit_is_a_normal_close(self):
        p, c = self.start()
        self.assertTrue(c("quit"))
        self.assertEqual(p.proc.wait(20), 0)

    def test_malformed_requests_get_an_error_answer(self):
        p, c = self.start()
        for bad in (b"not json\n", b"[1,2]\n", b'{"cmd":"nope"}\n', b'{"cmd":"click"}\n', b'{"cmd":"key","key":"x"}\n'):
            c.send_raw(bad)
            c.buf = b""
            line = c.sock.recv(65536)
            self.assertIn(b'"ok":false', line, bad)
        self.assertEqual(c("tree")["type"], "Stage")

    def test_screenshot_is_a_png_of_the_window(self):
        p, c = self.start()
        shot = os.path.join(p.dir, "shot.png")
        c("screenshot", file=shot)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_socket_is_private_to_the_user(self):
        p, c = self.start()
        self.assertEqual(os.stat(p.socket).st_mode & 0o777, 0o600)

    def test_bad_command_lines_give_a_one_line_error(self):
        bad_json = tempfile.mkdtemp(prefix="pelmo-bad-")
        self.addCleanup(shutil.rmtree, bad_json, True)
        os.makedirs(os.path.join(bad_json, "www"))
        with open(os.path.join(bad_json, "application.json"), "w") as f:
            f.write("{not json")
        plain_file = os.path.join(bad_json, "plain")
        open(plain_file, "w").close()
        # The web engine's folder of a data folder taken by a file: the pages could keep nothing.
        web_taken = os.path.join(bad_json, "web-taken")
        os.makedirs(web_taken)
        open(os.path.join(web_taken, "webkit"), "w").close()
        cases = [
            (["--frobnicate"], "unknown argument"),
            (["--device", "toaster"], "unknown device"),
            (["--screen", "12by34"], "bad screen size"),
            (["--screen", "16385x10"], "bad screen size"),
            (["--screen", "0x960"], "bad screen size"),
            (["--screen", "640x960x"], "bad screen size"),
            (["--app"], "needs a value"),
            (["--app", "/nonexistent/pelmo-app"], "application folder not found"),
            (["--app", bad_json], "not valid JSON"),
            (["--app", BASIC, "--data-dir", os.path.join(plain_file, "data")], "cannot create folder"),
            (["--app", BASIC, "--data-dir", web_taken], "cannot create folder"),
        ]
        for args, expected in cases:
            r = subprocess.run([BIN] + args, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(r.returncode, 0, args)
            lines = r.stderr.strip().splitlines()
            self.assertEqual(len(lines), 1, (args, r.stderr))
            self.assertIn(expected, lines[0], args)

    def test_an_uncaught_error_shows_on_the_debug_panel_on_top_and_hides_the_page(self):
        bridge = os.path.join(os.path.dirname(BASIC), "bridge")
        p, c = self.start(app=bridge)
        p.wait_for(lambda: c("state")["webView"]["attached"])
        c("eval", script="CorlithBridge.call('asTrace', null); true")  # a host function without its argument
        tree = p.wait_for(lambda: (lambda t: t if t["children"][-1]["type"] == "TextField" else None)(c("tree")))
        panel = tree["children"][-1]
        self.assertIn("ArgumentError", panel["text"])
        self.assertEqual((panel["x"], panel["y"]), (0, 0))
        self.assertEqual(panel["width"], 500)
        state = c("state")
        self.assertFalse(state["webView"]["visible"])
        self.assertFalse(state["webView"]["attached"])

    def test_state_after_an_error_in_the_start_sequence_shows_what_is_on_screen(self):
        # The working folder's place is taken by a file: preparing the game fails inside the start.
        data = tempfile.mkdtemp(prefix="pelmo-data-")
        self.addCleanup(shutil.rmtree, data, True)
        os.makedirs(os.path.join(data, "storage", "install"))
        open(os.path.join(data, "storage", "install", "wwwSource"), "w").close()
        p = Pelmo(BIN, app=BASIC, data=data)
        self.addCleanup(p.stop)
        c = p.connect()
        tree = p.wait_for(lambda: (lambda t: t if t["children"][-1]["type"] == "TextField" else None)(c("tree")))
        self.assertIn("cannot prepare the game files", tree["children"][-1]["text"])
        self.assertIsNotNone(find(tree, "txt"))  # the loading screen is still up
        state = c("state")
        self.assertTrue(state["loadingScreen"], state)
        self.assertFalse(state["webView"]["exists"], state)

    def test_a_relative_app_folder_is_taken_from_where_the_command_was_called(self):
        # The shell and scripts/run (which builds from the tree's root) both name the absolute path they tried.
        here = tempfile.mkdtemp(prefix="pelmo-cwd-")
        self.addCleanup(shutil.rmtree, here, True)
        for command, expected in (([BIN], "pelmo: application folder not found: "),
                                  ([os.path.join(ROOT, "scripts", "run")], "run: no application folder at ")):
            with self.subTest(command[0]):
                r = subprocess.run(command + ["--app", "games/../mygame"], cwd=here, capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(expected + os.path.join(os.path.realpath(here), "mygame"), r.stderr.splitlines()[0])

    def test_help_and_version(self):
        r = subprocess.run([BIN, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        for option in ("--automation SOCKET", "--dev", "--inspect"):
            self.assertIn(option, r.stdout)
        r = subprocess.run([BIN, "--version"], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^pelmo \d+\.\d+\.\d+")


if __name__ == "__main__":
    unittest.main()
