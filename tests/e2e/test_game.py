"""The bundled game, played through the automation channel on the real shell: a level won by taps on
several device profiles, the pause on the way back from the background, the host calls behind its
buttons and the network badge."""
import os
import tempfile
import time
import unittest

from pelmo_client import Pelmo
from test_screenshot import read_png

BIN = os.environ.get("PELMO_BIN", "pelmo")
ROOT = os.environ.get("PELMO_ROOT", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PACKAGE = os.path.join(ROOT, "package")

HUD_RGB = (0x2B, 0x5D, 0x8C)  # the game's score bar; the loading screen has none of it


class Game(unittest.TestCase):
    def start(self, *args):
        p = Pelmo(BIN, *args, app=PACKAGE)
        self.addCleanup(p.stop)
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=60)
        p.wait_for(lambda: self.state(c)["ready"], timeout=20)
        p.wait_for(lambda: not c("state")["loadingScreen"], timeout=10)
        return p, c

    def state(self, c):
        return c("eval", script="typeof BrimsyTest === 'object' ? BrimsyTest.state() : {ready: false}")

    def click(self, c, element_id):
        self.assertTrue(c("eval", script="(function (b) { if (!b || b.disabled) return false; b.click(); return true; })"
                                         "(document.getElementById(%r))" % element_id), element_id)

    def host_calls(self, p, name):
        return p.log_lines().count("_serializeObject =>" + name)

    def play_level(self, c, timeout=20):
        """Taps every caged pet as it shows up until the level ends; the final state."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            c("eval", script="BrimsyTest.rescueAll()")
            s = self.state(c)
            if s["screen"] != "play":
                return s
            time.sleep(0.05)
        self.fail("the level did not end in %d s: %r" % (timeout, self.state(c)))

    def assert_hud_on_screen(self, p, c):
        hud = c("eval", script="(function (r) { return [r.left, r.top, r.width, r.height, innerWidth]; })"
                               "(document.getElementById('hud').getBoundingClientRect())")
        time.sleep(0.4)  # the snapshot can lag the page by a frame or two
        shot = os.path.join(p.dir, "game.png")
        c("screenshot", file=shot)
        width, height, rows = read_png(shot)
        k = width / hud[4]  # window pixels per page pixel
        left, top, w, h = (v * k for v in hud[:4])
        # Along the bar's left edge, below its top and above its shadow: no text is drawn there.
        points = [(int(left + 3 * k), int(top + h * f)) for f in (0.15, 0.5, 0.85)]
        got = [rows[y][x] for x, y in points]
        for px in got:
            self.assertTrue(all(abs(px[i] - HUD_RGB[i]) <= 6 for i in range(3)), (points, got))

    def test_level_one_is_won_by_taps_on_every_screen_shape(self):
        for args in ([], ["--device", "iphone", "--screen", "750x1334"], ["--device", "windows"]):
            with self.subTest(args=args):
                p, c = self.start(*args)
                self.assertEqual(self.state(c)["screen"], "menu")
                self.click(c, "btn-play")
                self.assertTrue(c("eval", script="BrimsyTest.slowFuses(20)"))
                p.wait_for(lambda: c("eval", script="BrimsyTest.rescueAll()") > 0, timeout=5)
                self.assert_hud_on_screen(p, c)
                s = self.play_level(c)
                self.assertEqual(s["screen"], "win", s)
                # A loaded machine can let one fuse burn out between two polls; the level is still won.
                self.assertEqual((s["level"], s["rescued"]), (1, 5))
                self.assertGreater(s["lives"], 0)
                self.assertGreater(s["score"], 0)
                self.assertEqual(s["progress"]["level"], 2)
                self.assertEqual(s["progress"]["best"], s["score"])
                # The next level asks for more.
                self.click(c, "btn-next")
                s = self.state(c)
                self.assertEqual((s["screen"], s["level"], s["target"]), ("play", 2, 7))
                p.stop()

    def test_the_game_pauses_when_the_app_comes_back_and_resumes_on_a_tap(self):
        p, c = self.start()
        self.click(c, "btn-play")
        p.wait_for(lambda: self.state(c)["screen"] == "play")
        c("lifecycle", state="deactivate")
        c("lifecycle", state="activate")
        s = p.wait_for(lambda: (lambda s: s if s["screen"] == "pause" else None)(self.state(c)), timeout=5)
        t = c("eval", script="BrimsyTest.clock()")
        time.sleep(0.5)
        self.assertEqual(c("eval", script="BrimsyTest.clock()"), t, "the level's clock stands still")
        self.assertEqual(s["lives"], 3)
        self.click(c, "btn-resume")
        self.assertEqual(self.state(c)["screen"], "play")
        p.wait_for(lambda: c("eval", script="BrimsyTest.clock()") > t, timeout=5)

    def test_settings_and_reset_reach_the_host_store(self):
        p, c = self.start()
        self.click(c, "btn-sound")
        self.assertFalse(self.state(c)["progress"]["sound"])
        self.assertEqual(c("eval", script="document.getElementById('btn-sound').textContent"), "Sound: off")
        p.wait_for(lambda: self.host_calls(p, "asSetValue") == 1, timeout=5)
        self.click(c, "btn-reset")
        self.click(c, "btn-confirm-reset")
        p.wait_for(lambda: self.host_calls(p, "asRemoveValue") == 2, timeout=5)
        s = self.state(c)
        self.assertEqual((s["screen"], s["progress"]), ("menu", {"level": 1, "best": 0, "sound": False}))
        # The start asked for the network state and scheduled the come-back notices.
        self.assertEqual(self.host_calls(p, "asIsConnectNet"), 1)
        self.assertEqual(self.host_calls(p, "asNotify"), 1)
        self.click(c, "share-menu-3")
        p.wait_for(lambda: self.host_calls(p, "asShare") == 1, timeout=5)

    def test_the_network_badge_follows_the_host(self):
        badge = "document.getElementById('net').textContent"
        shares_off = "document.getElementById('share-menu-1').disabled"
        p, c = self.start("--network", "wifi")
        p.wait_for(lambda: c("eval", script=badge) == "online", timeout=5)
        self.assertFalse(c("eval", script=shares_off))
        c("network", interfaces=[])
        p.wait_for(lambda: c("eval", script=badge) == "offline", timeout=5)
        self.assertTrue(c("eval", script=shares_off))
        c("network", interfaces=[{"name": "wifi", "active": True, "addresses": ["10.0.0.2"]}])
        p.wait_for(lambda: c("eval", script=badge) == "online", timeout=5)
        p.stop()
        p, c = self.start("--offline")
        p.wait_for(lambda: c("eval", script=badge) == "offline", timeout=5)

    def test_progress_survives_a_restart_and_reset_forgets_it(self):
        data = tempfile.mkdtemp(prefix="pelmo-game-data-")
        p, c = self.start("--data-dir", data)
        self.assertTrue(self.state(c)["startRecord"])
        self.click(c, "btn-play")
        s = self.play_level(c)
        self.assertEqual(s["screen"], "win")
        p.wait_for(lambda: self.host_calls(p, "asSetValue") >= 3, timeout=10)  # sound, level, best
        self.assertEqual(p.stop(), 0)

        p, c = self.start("--data-dir", data)
        again = self.state(c)
        self.assertEqual(again["progress"], s["progress"])
        self.assertEqual(c("eval", script="document.getElementById('menu-level').textContent"), "2")
        self.click(c, "btn-reset")
        self.click(c, "btn-confirm-reset")
        p.wait_for(lambda: self.host_calls(p, "asRemoveValue") == 2, timeout=5)
        self.assertEqual(p.stop(), 0)

        p, c = self.start("--data-dir", data)
        self.assertEqual(self.state(c)["progress"], {"level": 1, "best": 0, "sound": True})


if __name__ == "__main__":
    unittest.main()
