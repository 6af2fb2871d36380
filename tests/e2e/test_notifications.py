"""Local notifications end to end: the page's schedule shown through a desktop notification service on a
private D-Bus session, kept across a restart, and what fell due while the shell was closed shown at start."""
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest

from pelmo_client import Pelmo
from stored import root_record

BIN = os.environ.get("PELMO_BIN", "pelmo")
SERVER = os.environ.get("PELMO_NOTIFY_SERVER", "pelmo_notify_server")
BASIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "basic")


class PrivateBus:
    """dbus-daemon and the test notification service, for this test only."""

    def __init__(self, folder):
        self.notified = os.path.join(folder, "notified.jsonl")
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        self.server = subprocess.Popen([SERVER, self.notified], stdout=subprocess.PIPE, text=True,
                                       env=dict(os.environ, **self.env))
        assert self.server.stdout.readline().strip() == "ready"

    def shown(self):
        try:
            with open(self.notified, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def close(self):
        for p in (self.server, self.daemon):
            p.terminate()
            p.wait()


def pending(data):
    """The kept schedule's texts, read from the shell's store file."""
    db = sqlite3.connect(os.path.join(data, "storage", "local-stores.sqlite"))
    try:
        root = root_record(db, "pelmo.notifications")
    finally:
        db.close()
    return [e["content"] for e in root["pending"]] if root else []


class Notifications(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelmo-notify-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bus = PrivateBus(self.dir)
        self.addCleanup(self.bus.close)
        self.data = os.path.join(self.dir, "data")

    def run_shell(self, device):
        p = Pelmo(BIN, "--device", device, app=BASIC, data=self.data, env=self.bus.env)
        self.addCleanup(p.stop)
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"])
        return p, c

    def schedule(self, c, entries):
        c("eval", script="CorlithBridge.call('asNotify', null, %s); true" % json.dumps(entries))

    def check_device(self, device):
        p, c = self.run_shell(device)
        self.schedule(c, [{"content": "soon", "time": 1}, {"content": "later", "time": 3600}])
        shown = p.wait_for(lambda: self.bus.shown(), timeout=20)
        # Titled with the package's name (the bundled game's is "Brimsy").
        with open(os.path.join(BASIC, "application.json"), encoding="utf-8") as f:
            name = json.load(f)["name"]
        self.assertEqual([(n["summary"], n["body"]) for n in shown], [(name, "soon")])
        self.assertEqual(p.wait_for(lambda: pending(self.data) == ["later"] and pending(self.data)), ["later"])

        # A new request replaces the schedule; the shell closes before the first entry falls due.
        self.schedule(c, [{"content": "while closed", "time": 2.5}, {"content": "next day", "time": 86400}])
        p.wait_for(lambda: pending(self.data) == ["while closed", "next day"])
        c("quit")
        self.assertEqual(p.proc.wait(20), 0)
        time.sleep(3)
        self.assertEqual(len(self.bus.shown()), 1, "nothing is shown while the shell is closed")

        p2, c2 = self.run_shell(device)
        shown = p2.wait_for(lambda: len(self.bus.shown()) == 2 and self.bus.shown(), timeout=20)
        self.assertEqual(shown[1]["body"], "while closed")
        self.assertEqual(pending(self.data), ["next day"])

    def test_android_path_through_the_common_extension_survives_a_restart(self):
        self.check_device("desktop")

    def test_iphone_path_through_the_notification_library_survives_a_restart(self):
        self.check_device("iphone")


if __name__ == "__main__":
    unittest.main()
