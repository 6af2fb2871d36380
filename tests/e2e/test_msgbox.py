"""Message boxes in the real shell: the offline warning over the loading screen, seen in the automation
tree and on a screenshot, closed by a click on its OK button; the page loads all the same."""
import os
import unittest

from pelmo_client import Pelmo, boxes, find
from test_screenshot import read_png

BIN = os.environ.get("PELMO_BIN", "pelmo")
SLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "slowready")
OFFLINE_TEXT = "当前网络不可用，建议连接网络进行游戏"



class MessageBox(unittest.TestCase):
    def start(self, *args):
        p = Pelmo(BIN, *args, app=SLOW)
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

    def test_quit_with_the_box_still_open_is_a_normal_close(self):
        # The page covers the box once it is on screen; the player may never press OK.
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
