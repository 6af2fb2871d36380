"""The host services end to end: the start record, the page's stored record across normal closes,
Chinese text kept, text of any character reaching the host, the network answer, and a host call with
wrong arguments hiding the page."""
import json
import os
import signal
import sqlite3
import tempfile
import time
import unittest

from pelmo_client import Pelmo
from stored import root_record

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "packages", "host")


def stored_record(data):
    """The page's record as the store file holds it now, read beside the running shell."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data, "storage", "local-stores.sqlite"), uri=True)
    try:
        root = root_record(db, "qqClientGame_Main")
    finally:
        db.close()
    return (root or {}).get("jsObject", {})


class Host(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="pelmo-e2e-host-")

    def start(self, *args):
        """A run on this test's data folder; answers the process, its client and the start record."""
        p = Pelmo(BIN, *args, app=HOST, data=self.data)
        self.addCleanup(p.stop)
        c = p.connect()
        got = p.wait_for(lambda: (lambda r: r if r and r[0][0] == "initData" else None)(
            c("eval", script="window.received")))
        return p, c, got[0][1]

    def reached_host(self, p, method, count=1):
        p.wait_for(lambda: sum(l == "_serializeObject =>" + method for l in p.log_lines()) >= count)

    def close(self, p):
        self.assertEqual(p.stop(), 0)  # SIGTERM is a normal close: the stores are written

    def test_the_start_record_follows_the_device_profile(self):
        # The desktop (the default profile, a Linux host here) plays sound in the page; Android through
        # the host.
        for args, os_code, host_sound in (((), 2, False), (("--device", "desktop"), 2, False),
                                          (("--device", "android"), 1, True)):
            with self.subTest(args=args):
                p, c, record = self.start(*args)
                self.assertEqual((record["appOS"], record["isLocalSound"]), (os_code, host_sound))
                p.stop()

    def test_the_stored_record_survives_normal_closes_until_removed(self):
        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {})
        self.assertEqual(record["version"], "3.2.7")
        self.assertRegex(record["openid"], r"^[^:\-]+$")
        self.assertIn("--------initData--", "".join(p.log_lines()))
        c("eval", script="CorlithBridge.call('asSetValue', null, {key: 'level', value: 3}); true")
        self.reached_host(p, "asSetValue")
        self.close(p)

        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {"level": 3})
        c("eval", script="CorlithBridge.call('asRemoveValue', null, 'level'); true")
        self.reached_host(p, "asRemoveValue")
        self.close(p)

        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {})

    def test_the_player_id_stays_whatever_the_network_source(self):
        # The network source decides which device identifier wins (the hardware address of an interface
        # with `os`, none with a synthetic or no network); the first id given on a data folder is kept.
        ids = []
        for args in (("--network", "os"), ("--network", "wifi"), ("--network", "none"),
                     ("--network", "mobile"), ("--network", "os")):
            p, _, record = self.start(*args)
            ids.append((args[1], record["openid"]))
            p.stop()
        self.assertEqual(len({openid for _, openid in ids}), 1, ids)

    def test_chinese_text_comes_back_as_the_same_two_characters(self):
        # Pages send characters up to U+00FF and receive the host's UTF-8 bytes one per character: a page
        # sends its text as UTF-8 and reads the host's back as UTF-8. The host itself holds the real text.
        p, c, _ = self.start()
        c("eval", script="CorlithBridge.call('asSetValue', null, "
                         "{key: 'name', value: unescape(encodeURIComponent('\\u4e2d\\u6587'))}); true")
        self.reached_host(p, "asSetValue")
        self.close(p)
        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {"name": "中文".encode("utf-8").decode("latin-1")})
        self.assertIn('"shareObject":{"name":"中文"}', "".join(l for l in p.log_lines() if "initData--" in l))
        got = c("eval", script="(function (s) { return [s.length, s.charCodeAt(0), s.charCodeAt(1)]; })"
                               "(decodeURIComponent(escape(window.received[0][1].shareObject.name)))")
        self.assertEqual(got, [2, 0x4E2D, 0x6587])

    def test_text_beyond_latin1_reaches_the_host_as_written(self):
        # Characters up to U+00FF travel one byte each, any other record as UTF-8: the host holds the text
        # the page wrote either way, and sends it back as its UTF-8 bytes, one per character.
        texts = {"latin": "Zo\u00eb", "wide": "Zo\u00eb \u5c0f\u660e \U0001F3AE"}
        p, c, _ = self.start()
        # First a record that cannot be written at all: the host is told, and the others follow it.
        c("eval", script="CorlithBridge.setCallDelay(0); var cycle = {}; cycle.self = cycle; "
                         "CorlithBridge.call('asSetValue', null, cycle); " + "".join(
                             "CorlithBridge.call('asSetValue', null, {key: %s, value: %s}); " % (json.dumps(k), json.dumps(v))
                             for k, v in texts.items()) + "true")
        self.reached_host(p, "asSetValue", count=len(texts))
        self.assertTrue(any('page message for "asSetValue" not sent: the page could not write its record: TypeError'
                            in l for l in p.log_lines()), p.log_lines()[-5:])
        self.close(p)
        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {k: v.encode("utf-8").decode("latin-1") for k, v in texts.items()})
        start_line = "".join(l for l in p.log_lines() if "initData--" in l)
        for k, v in texts.items():
            self.assertIn(json.dumps({k: v}, ensure_ascii=False, separators=(",", ":"))[1:-1], start_line)
        got = c("eval", script="(function (o) { var r = {}; for (var k in o) r[k] = decodeURIComponent(escape(o[k]));"
                               " return r; })(window.received[0][1].shareObject)")
        self.assertEqual(got, texts)

    def test_is_connect_net_answers_the_callback(self):
        for args, want in ((("--network", "wifi"), True), (("--offline",), False)):
            with self.subTest(args=args):
                p, c, _ = self.start(*args)
                c("eval", script="askNet(); true")
                self.assertEqual(p.wait_for(lambda: c("eval", script="window.answers")), [want])
                p.stop()

    def test_wrong_arguments_hide_the_page_and_the_shell_goes_on(self):
        p, c, _ = self.start()
        c("eval", script="CorlithBridge.call('asSetValue', null, {key: 'kept', value: 1}); "
                         "CorlithBridge.call('asNotify', null, 'soon'); true")
        p.wait_for(lambda: not c("state")["webView"]["visible"])
        failed = [l for l in p.log_lines() if l.startswith("host function failed")]
        self.assertEqual(failed, ["host function failed: TypeError: asNotify: the argument must be a list of "
                                  "{content, time} records, got a text"])
        # The error is on the on-screen panel; the shell still answers and serves the page.
        texts = []

        def walk(node):
            if node.get("text"):
                texts.append(node["text"])
            for child in node.get("children", []):
                walk(child)
        walk(c("tree"))
        self.assertTrue(any("asNotify: the argument must be a list" in t for t in texts), texts)
        c("eval", script="CorlithBridge.call('asTrace', null, 'still served'); true")
        p.wait_for(lambda: "still served" in p.log_lines())
        self.assertIsNone(p.proc.poll())
        self.close(p)
        # What the page did before the error was kept.
        p, c, record = self.start()
        self.assertEqual(record["shareObject"], {"kept": 1})

    def write_then_signal(self, p, c, key, sig):
        """The page stores `key`; 0.1 s after the host took it (the store's own flush comes a second after
        the last write) the shell gets `sig`."""
        before = sum(l == "_serializeObject =>asSetValue" for l in p.log_lines())
        c("eval", script="CorlithBridge.call('asSetValue', null, {key: %s, value: 1}); true" % json.dumps(key))
        self.reached_host(p, "asSetValue", before + 1)
        time.sleep(0.1)
        p.proc.send_signal(sig)

    def test_a_closed_terminal_and_the_quit_signals_are_a_normal_close(self):
        for sig in (signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                p, c, _ = self.start()
                self.write_then_signal(p, c, sig.name, sig)
                self.assertEqual(p.proc.wait(20), 0)
                self.assertIn(sig.name + ": a normal close", p.log_lines())
                p, c, record = self.start()
                self.assertEqual(record["shareObject"].get(sig.name), 1, "written at the close")
                p.stop()

    def test_the_other_signals_write_the_stores_and_the_shell_goes_on(self):
        p, c, _ = self.start()
        for sig in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                if p.proc.poll() is not None:
                    p, c, _ = self.start()
                self.write_then_signal(p, c, sig.name, sig)
                p.wait_for(lambda: sig.name + ": the stores are written, the shell goes on" in p.log_lines()
                           or p.proc.poll() is not None, timeout=10)
                self.assertIsNone(p.proc.poll(), "the shell ended: %s" % p.stderr()[-600:])
                self.assertEqual(stored_record(self.data).get(sig.name), 1, "written at the signal")
                self.assertEqual(c("eval", script="1 + 1"), 2)
        p.proc.kill()  # no close: what is stored is what the signals wrote
        p.proc.wait()
        p, c, record = self.start()
        self.assertEqual(sorted(record["shareObject"]), ["SIGALRM", "SIGUSR1", "SIGUSR2"])


if __name__ == "__main__":
    unittest.main()
