"""Device services end to end: the Back key's native dialog, the iPhone's network poll, the QQ extension."""
import json
import os
import unittest

from pelmo_client import Pelmo

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "packages", "basic")
BRIDGE = os.path.join(HERE, "packages", "bridge")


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
        self.assertEqual(dialogs, [{"title": name, "message": "确定退出吗？"}])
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
