"""Message boxes in the real shell: the offline warning over the loading screen, seen in the automation
tree and on a screenshot, closed by a click on its OK button; the page loads all the same. A box still up
when the page comes is seen above the page and answered there, and does not come back when an error
hides the page; what the page covers cannot be clicked."""
import os
import tempfile
import unittest

from pelmo_client import AutomationError, Pelmo, boxes, find
from test_screenshot import read_png
from x_screen import Unavailable, XScreen

BIN = os.environ.get("PELMO_BIN", "pelmo")
SLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "slowready")
SOLID = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "solid")
PAGE = (0xC8, 0x33, 0x6E)  # the solid page's colour
OFFLINE_TEXT = "当前网络不可用，建议连接网络进行游戏"



class MessageBox(unittest.TestCase):
    def start(self, *args, app=SLOW):
        p = Pelmo(BIN, *args, app=app)
        self.addCleanup(p.stop)
        return p, p.connect()

    def test_offline_warning_shows_over_the_loading_screen_and_ok_closes_it(self):
        p, c = self.start("--device", "android", "--offline", "--screen", "540x960")
        # The shell may take the first requests before its start sequence has run.
        tree = p.wait_for(lambda: (lambda t: t if boxes(t) else None)(c("tree")), timeout=30)
        found = boxes(tree)
        self.assertEqual(len(found), 1, tree)
        box = found[0]
        self.assertTrue(box["visible"])
        self.assertEqual(find(box, "text")["text"], OFFLINE_TEXT)
        ok, sure, cancel = find(box, "okBtn"), find(box, "sureBtn"), find(box, "cancelBtn")
        self.assertTrue(ok["visible"])
        self.assertFalse(sure["visible"])
        self.assertFalse(cancel["visible"])
        # Inside the screen (scale 540 / 640), centred across it.
        self.assertGreaterEqual(box["x"], 0)
        self.assertLessEqual(box["x"] + box["width"], 540)
        self.assertAlmostEqual(box["x"] + box["width"] / 2, 270, delta=2)
        # The cover lies between the loading screen and the box.
        root = tree["children"][0]
        names = [n["name"] for n in root["children"]]
        self.assertLess(names.index("bg"), names.index("modalMask"))
        self.assertEqual(names.index("modalMask") + 1, names.index(box["name"]))
        self.assertFalse(c("state")["webView"]["attached"])

        shot = os.path.join(p.dir, "msgbox.png")
        c("screenshot", file=shot)
        width, height, rows = read_png(shot)
        # The window may be fitted to the X screen: stage pixels map onto it by its own size.
        self.assertAlmostEqual(width / height, 540 / 960, delta=0.01)
        lum = lambda x, y: sum(rows[int(y * height / 960)][int(x * width / 540)])
        # The paper of the card is light; outside it the cover darkens the bright loading screen.
        self.assertGreater(lum(box["x"] + 0.2 * box["width"], box["y"] + 0.12 * box["height"]), 700)
        self.assertLess(lum(20, 20), 500)  # white under the cover; 765 without it

        self.assertTrue(c("click", name="okBtn"))
        tree = c("tree")
        self.assertEqual(boxes(tree), [])
        self.assertIsNone(find(tree, "modalMask"))
        # The page loads all the same and goes on screen.
        state = p.wait_for(lambda: (lambda s: s if s["webView"]["attached"] else None)(c("state")), timeout=60)
        self.assertTrue(state["webView"]["url"].endswith("/index.html"), state)

    def test_the_offline_warning_is_answered_above_the_page_and_stays_answered(self):
        p, c = self.start("--offline", app=SOLID)
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=60)
        found = boxes(c("tree"))
        self.assertEqual(len(found), 1)
        box = found[0]
        # The tree keeps the page under the cover and the box.
        root = c("tree")["children"][0]
        names = [n["name"] for n in root["children"]]
        page = next(n["name"] for n in root["children"] if n["type"] == "CorlithBridge")
        self.assertLess(names.index(page), names.index("modalMask"))
        self.assertLess(names.index("modalMask"), names.index(box["name"]))

        def pixels(name):
            shot = os.path.join(p.dir, name)
            c("screenshot", file=shot)
            width, height, rows = read_png(shot)
            return lambda x, y: rows[int(y * height / 960)][int(x * width / 640)]
        at = pixels("over-the-page.png")
        # The card's light paper, and around it the page darkened by the cover.
        self.assertGreater(sum(at(box["x"] + 0.2 * box["width"], box["y"] + 0.12 * box["height"])), 700)
        r, g, b = at(20, 20)
        self.assertTrue(70 < r < 130 and r > b > g, (r, g, b))

        # The same on the X server's own screen, and a person's click on OK there answers the box.
        try:
            screen = XScreen()
        except Unavailable:
            screen = None
        if screen:
            self.addCleanup(screen.close)
            shown = self.window_width(c) / 640  # the window at the screen's corner, fitted to it
            ok = find(box, "okBtn")
            self.assertGreater(sum(screen.pixel(shown * (box["x"] + 0.2 * box["width"]),
                                                shown * (box["y"] + 0.12 * box["height"]))), 700)
            r, g, b = screen.pixel(shown * 20, shown * 20)
            self.assertTrue(70 < r < 130 and r > b > g, (r, g, b))
            self.assertTrue(screen.move(shown * (ok["x"] + ok["width"] / 2), shown * (ok["y"] + ok["height"] / 2)))
            screen.click()
            p.wait_for(lambda: boxes(c("tree")) == [], timeout=10)
        else:
            self.assertTrue(c("click", name="okBtn"))
        self.assertEqual(boxes(c("tree")), [])
        at = pixels("answered.png")
        for x, y in ((20, 20), (320, 480)):
            self.assertTrue(all(abs(v - w) <= 3 for v, w in zip(at(x, y), PAGE)), (x, y, at(x, y)))
        # An error hides the page: what is left on screen is not the answered box.
        c("eval", script="CorlithBridge.call('asNotify', null, 'soon'); true")
        p.wait_for(lambda: not c("state")["webView"]["visible"], timeout=20)
        tree = c("tree")
        self.assertEqual(boxes(tree), [])
        self.assertIsNone(find(tree, "modalMask"))

    def window_width(self, c):
        shot = os.path.join(tempfile.mkdtemp(prefix="pelmo-e2e-shot-"), "size.png")
        c("screenshot", file=shot)
        return read_png(shot)[0]

    def test_click_refuses_what_a_person_could_not_press(self):
        # Between the ready signal and the loading screen's removal, the page lies over the loading screen.
        p, c = self.start(app=SOLID)
        p.wait_for(lambda: (lambda s: s["webView"]["attached"] and s["loadingScreen"])(c("state")), timeout=60,
                   interval=0.05)
        with self.assertRaises(AutomationError) as refused:
            c("click", name="bg")
        self.assertEqual(str(refused.exception), '"bg" cannot be pressed: the page covers it')
        p.stop()
        # On a landscape screen the loading artwork's middle lies above the window: only its foot shows.
        p, c = self.start("--device", "windows")
        bg = p.wait_for(lambda: find(c("tree"), "bg"), timeout=30)
        self.assertLess(bg["y"] + bg["height"] / 2, 0)
        with self.assertRaises(AutomationError) as refused:
            c("click", name="bg")
        self.assertEqual(str(refused.exception), '"bg" cannot be pressed: it lies outside the window')
        self.assertFalse(c("state")["webView"]["attached"])

    def test_quit_with_the_box_still_open_is_a_normal_close(self):
        # The player may never press OK.
        p, c = self.start("--device", "android", "--offline")
        p.wait_for(lambda: boxes(c("tree")), timeout=30)
        self.assertTrue(c("quit"))
        self.assertEqual(p.proc.wait(20), 0)

    def test_online_start_shows_no_box(self):
        p, c = self.start("--device", "android", "--network", "wifi")
        p.wait_for(lambda: find(c("tree"), "bg"), timeout=30)  # the start sequence has run
        self.assertEqual(boxes(c("tree")), [])


if __name__ == "__main__":
    unittest.main()
