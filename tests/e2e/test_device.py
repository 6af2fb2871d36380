"""Device services end to end: the Back key's native dialog, the iPhone's network poll, the QQ extension."""
import json
import math
import os
import re
import shutil
import struct
import tempfile
import time
import unittest
import wave

from pelmo_client import Pelmo
from x_screen import Unavailable, XScreen

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "packages", "basic")
BRIDGE = os.path.join(HERE, "packages", "bridge")


def package_with_music(seconds=20):
    """The bridge package with www/music.wav, a quiet tone of `seconds`."""
    root = tempfile.mkdtemp(prefix="pelmo-e2e-music-")
    shutil.copytree(BRIDGE, root, dirs_exist_ok=True)
    with wave.open(os.path.join(root, "www", "music.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(800 * math.sin(i / 8000 * 2 * math.pi * 440)))
                               for i in range(8000 * seconds)))
    return root


class Device(unittest.TestCase):
    def start(self, *args, app=BASIC, env=None):
        p = Pelmo(BIN, *args, app=app, env=env)
        self.addCleanup(p.stop)
        return p, p.connect()

    def open_dialogs(self, p, c, count):
        return p.wait_for(lambda: (lambda d: [d] if len(d) == count else None)(c("dialogs")), timeout=15)[0]

    def test_back_asks_before_quitting_and_yes_is_a_normal_exit(self):
        p, c = self.start()
        with open(os.path.join(BASIC, "application.json"), encoding="utf-8") as f:
            name = json.load(f)["name"]
        c("key", key="back")
        dialogs = self.open_dialogs(p, c, 1)
        self.assertEqual(dialogs, [{"title": name, "message": "确定退出吗？", "buttons": ["取消", "确定"]}])
        # No: the game keeps running.
        self.assertTrue(c("answer", accept=False))
        self.open_dialogs(p, c, 0)
        self.assertIsNone(p.proc.poll())
        self.assertTrue(c("state")["webView"]["exists"])
        self.assertEqual(c("eval", script="1 + 1"), 2)
        # Yes: the exiting notice, the stores written, exit code 0.
        c("key", key="back")
        self.open_dialogs(p, c, 1)
        c("answer", accept=True)
        self.assertEqual(p.proc.wait(20), 0)
        self.assertTrue(any("clickBackBtn true" in line for line in p.log_lines()), p.log_lines()[-20:])

    def test_back_pressed_twice_asks_once_and_yes_is_a_normal_exit(self):
        p, c = self.start()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=30)
        c("key", key="back")
        self.open_dialogs(p, c, 1)
        c("key", key="back")
        time.sleep(0.5)  # a second dialog would be open by now
        self.assertEqual(len(c("dialogs")), 1)
        c("answer", accept=True)
        self.assertEqual(p.proc.wait(20), 0)

    def test_the_mouse_back_button_over_the_page_opens_the_exit_dialog(self):
        try:
            screen = XScreen()
        except Unavailable as why:
            self.skipTest(str(why))
        self.addCleanup(screen.close)
        p, c = self.start()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=30)
        p.wait_for(lambda: c("eval", script="!!window.started"), timeout=30)
        # The page covers the whole window; the window is the only one on the screen, at its corner.
        self.assertTrue(screen.move(200, 300))
        screen.click(8)
        self.assertEqual(self.open_dialogs(p, c, 1)[0]["message"], "确定退出吗？")
        c("answer", accept=False)
        self.open_dialogs(p, c, 0)
        self.assertIsNone(p.proc.poll())

    def test_background_pauses_the_music_and_the_return_resumes_it_where_it_stopped(self):
        app = package_with_music()
        self.addCleanup(shutil.rmtree, app, True)
        p, c = self.start(app=app)
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=30)
        c("eval", script="CorlithBridge.call('asPlaySound', null, "
                         "{type: 'playLocalBackSound', url: {url: 'music.wav', loop: 99999}}); true")
        time.sleep(3.0)  # the bridge spaces page calls: the music plays for up to 3 s
        c("lifecycle", state="deactivate")
        time.sleep(2.0)  # in the background: paused
        c("lifecycle", state="activate")

        def resumed():
            for line in p.log_lines():
                m = re.search(r"sound: www/music.wav plays from (\d+) ms", line)
                if m:
                    return int(m.group(1))
            return None
        at = p.wait_for(resumed, timeout=10)
        # Where it stopped: not at 0, and not where it would be had it played on in the background.
        self.assertGreater(at, 100)
        self.assertLess(at, 3200)

    def test_qq_login_is_not_available_on_the_desktop(self):
        p, c = self.start()
        log = p.wait_for(lambda: (lambda l: l if any("notAvailable" in x for x in l) else None)(p.log_lines()))
        self.assertTrue(any("QQ is not available on this device (init)" in x for x in log), log)

    def test_the_iphone_polls_its_network_extension(self):
        p, c = self.start("--device", "iphone", "--network", "wifi", app=BRIDGE)
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=30)
        c("network", interfaces=[])
        # The poll (every 5 s) pushes the new state to the page within a period.
        got = p.wait_for(lambda: (lambda r: r if ["setNetState", "false"] in r else None)(
            c("eval", script="window.received")), timeout=20)
        self.assertIn(["setNetState", "false"], got)


if __name__ == "__main__":
    unittest.main()
