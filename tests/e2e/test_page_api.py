"""The page API (the global Pelmo object) on the real shell: a game written on it (packages/pageapi) and
what it sees. The refusals of foreign pages, frames and documents are in test_hostile.py."""
import json
import os
import time
import unittest

from pelmo_client import Pelmo

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_API = os.path.join(HERE, "packages", "pageapi")
TEXT = "Zoë 小明 🎮"


class PageApi(unittest.TestCase):
    def start(self, *args, **kw):
        p = Pelmo(BIN, *args, app=PAGE_API, **kw)
        self.addCleanup(p.stop)
        c = p.connect()
        self.record(p, c)
        return p, c

    def seen(self, c, key):
        """What the page kept under `key` (None while nothing)."""
        try:
            return c("eval", script="window.seen ? seen[%s] : null" % json.dumps(key))
        except Exception:
            return None  # between pages

    def record(self, p, c):
        return p.wait_for(lambda: self.seen(c, "record"), timeout=30)

    def settled(self, p, c, key, script):
        c("eval", script="keep(%s, %s)" % (json.dumps(key), script))
        return p.wait_for(lambda: self.seen(c, key), timeout=15)

    def test_any_text_is_stored_and_a_reload_is_ready_again_with_the_store_as_it_is_now(self):
        p, c = self.start()
        first = self.record(p, c)
        self.assertEqual(set(first), {"appOS", "isLocalSound", "version", "shareObject", "openid"})
        self.assertEqual(first["version"], "3.1.0")
        self.assertEqual(first["shareObject"], {})
        value = {"name": TEXT, "list": [TEXT, 1, True, None]}
        self.assertEqual(self.settled(p, c, "set", "Pelmo.call('asSetValue', {key: %s, value: %s})"
                                      % (json.dumps(TEXT), json.dumps(value))), {"ok": None})
        self.assertEqual(self.settled(p, c, "trace", "Pelmo.call('asTrace', %s)" % json.dumps(TEXT)), {"ok": None})
        self.assertIn(TEXT, p.log_lines())  # the host got the page's own text
        # The page's own reload: a new page load, its own ready, with the stored text.
        c("eval", script="location.reload(); true")
        p.wait_for(lambda: self.seen(c, "record") and self.seen(c, "record")["shareObject"], timeout=30)
        again = self.record(p, c)
        self.assertEqual(again["shareObject"], {TEXT: value})
        self.assertEqual(again["openid"], first["openid"])
        # The bridge's page function got the same record, once per load.
        records = [json.loads(l[len("--------initData--"):]) for l in p.log_lines() if l.startswith("--------initData--")]
        self.assertEqual(records, [first, again])

    def test_a_thousand_calls_in_one_burst_all_arrive_in_order(self):
        p, c = self.start()
        n = 1000
        c("eval", script="window.done = 0; for (var i = 0; i < %d; i++) "
                         "Pelmo.call('asTrace', 'burst ' + i).then(function () { done++; }); true" % n)
        p.wait_for(lambda: c("eval", script="done") == n, timeout=30)
        burst = [l for l in p.log_lines() if l.startswith("burst ")]
        self.assertEqual(burst, ["burst %d" % i for i in range(n)])

    def test_a_wrong_call_rejects_with_the_hosts_message_and_the_game_goes_on(self):
        p, c = self.start()
        refused = self.settled(p, c, "wrong", "Pelmo.call('asNotify', 'soon')")
        message = "TypeError: asNotify: the argument must be a list of {content, time} records, got a text"
        self.assertEqual(refused, {"error": message})
        self.assertIn("host function failed: " + message, p.log_lines())
        self.assertEqual(self.settled(p, c, "net", "Pelmo.call('asIsConnectNet')"), {"ok": True})
        time.sleep(2.5)  # past the reveal: the page is on screen and stays there
        state = c("state")
        self.assertTrue(state["webView"]["visible"], state)
        self.assertFalse(state["loadingScreen"], state)

    def test_back_is_the_pages_first_and_a_page_that_never_answers_cannot_hold_it(self):
        p, c = self.start()
        time.sleep(2.5)  # the page is on screen
        # Prevented: the game closed its own menu, no dialog.
        c("eval", script="preventBack = true; true")
        c("key", key="back")
        p.wait_for(lambda: self.seen(c, "back") == 1)
        time.sleep(0.6)  # well past the page's time to answer
        self.assertEqual(c("dialogs"), [])
        # Not prevented: the exit dialog, as for any game.
        c("eval", script="preventBack = false; true")
        c("key", key="back")
        dialogs = p.wait_for(lambda: c("dialogs"), timeout=15)
        self.assertEqual(dialogs, [{"title": "Page API", "message": "确定退出吗？", "buttons": ["取消", "确定"]}])
        self.assertEqual(self.seen(c, "back"), 2)
        self.assertTrue(c("answer", accept=False))
        p.wait_for(lambda: c("dialogs") == [], timeout=15)
        # A page busy for 4 s: the dialog comes while it is still busy, and its late "prevented" changes
        # nothing.
        c("eval", script="preventBack = true; busyBack = 4000; true")
        c("key", key="back")
        p.wait_for(lambda: c("dialogs"), timeout=3)
        p.wait_for(lambda: self.seen(c, "back") == 3, timeout=15)
        time.sleep(0.5)
        self.assertEqual(len(c("dialogs")), 1)
        self.assertTrue(c("answer", accept=False))
        self.assertIn('page API: the page did not answer "back" within 250 ms; Back goes on', p.log_lines())

    def test_the_page_hears_of_the_background_the_foreground_and_the_network(self):
        p, c = self.start("--network", "wifi")
        c("lifecycle", state="deactivate")
        c("lifecycle", state="activate")
        c("network", interfaces=[])
        c("network", interfaces=[{"name": "wifi", "active": True, "addresses": []}])
        events = p.wait_for(lambda: (lambda e: e if len(e) >= 4 else None)(self.seen(c, "events")), timeout=15)
        self.assertEqual(events, ["deactivate", "activate", "network:false", "network:true"])


if __name__ == "__main__":
    unittest.main()
