"""What a maker's page meets when it is loaded, loaded again or cannot be loaded: the start record after
every reload of the page, packages without a page, pages without a head, a page that stops responding and
a sound that is not there."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from pelmo_client import AutomationError, Pelmo
from processes import web_processes
from packages_dir import write_package
from x_input import press_key

BIN = os.environ.get("PELMO_BIN", "pelmo")
ROOT = os.environ.get("PELMO_ROOT", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PACKAGE = os.path.join(ROOT, "package")
DESCRIPTOR = {"id": "net.pelmo.test.loads", "name": "loads", "version": "1.0.0"}


def game_state(c):
    """The bundled game's state; empty while no page of it answers (loading, or its process gone)."""
    try:
        return c("eval", script="typeof BrimsyTest === 'object' ? BrimsyTest.state() : {ready: false}") or {}
    except AutomationError:
        return {}


def start_records(p):
    """Every start record the host sent, from its trace lines."""
    head = "--------initData--"
    return [json.loads(l[l.index(head) + len(head):]) for l in p.log_lines() if head in l]


class PageLoads(unittest.TestCase):
    def start(self, app, *args):
        p = Pelmo(BIN, *args, app=app)
        self.addCleanup(p.stop)
        return p, p.connect()

    def package(self, files):
        """A package of its own: application.json and `files` ({relative path: text, or None for a folder})."""
        root = write_package(DESCRIPTOR, files, prefix="pelmo-pkg-")
        self.addCleanup(shutil.rmtree, root, True)
        return root

    def wait_log(self, p, needle, timeout=15):
        return p.wait_for(lambda: [l for l in p.log_lines() if needle in l], timeout=timeout)

    def test_every_page_load_gets_the_stored_progress_in_its_start_record(self):
        # The bundled game: a game that started from nothing would save its level 1 over the stored one.
        p, c = self.start(PACKAGE)
        p.wait_for(lambda: game_state(c).get("ready"), timeout=60)
        reloads = [
            ("the page's own reload", lambda: c("eval", script="location.reload(); true")),
            ("its web process killed", lambda: [os.kill(pid, 9) for pid in web_processes(p.proc.pid)]),
        ]
        for n, (way, reload) in enumerate(reloads):
            with self.subTest(way):
                best = 900 + 50 * n
                # Written since the start and not yet on disk: the start record holds the store as it is now.
                writes = p.log_lines().count("_serializeObject =>asSetValue")
                c("eval", script="CorlithBridge.call('asSetValue', null, {key: 'level', value: 7});"
                                 "CorlithBridge.call('asSetValue', null, {key: 'best', value: %d}); true" % best)
                p.wait_for(lambda: p.log_lines().count("_serializeObject =>asSetValue") == writes + 2)
                sent = len(start_records(p))
                reload()
                s = p.wait_for(lambda: (lambda s: s if s.get("startRecord") and s["progress"]["best"] == best
                                        else None)(game_state(c)), timeout=30)
                self.assertEqual((s["screen"], s["progress"]["level"]), ("menu", 7), s)
                self.assertEqual(c("eval", script="document.getElementById('menu-level').textContent"), "7")
                records = start_records(p)
                self.assertEqual(len(records), sent + 1)
                self.assertEqual(records[-1]["shareObject"], {"level": 7, "best": best})
                self.assertTrue(c("state")["webView"]["visible"])
        # The kill was answered with one reload, by the bridged view.
        self.assertEqual(len([l for l in p.log_lines() if "loading the page again" in l]), 1)

    def test_a_package_without_its_game_page_is_refused_with_one_line(self):
        cases = [
            ("no www", {}, "has no www folder"),
            ("an empty www", {"www": None}, "has no game page"),
            ("www a file", {"www": "not a folder"}, "www is not a folder"),
            ("no index.html", {"www/game.html": "<html><head></head></html>", "www/js": None}, "has no game page"),
        ]
        link = self.package({"www/game.html": "<html><head></head></html>"})
        os.symlink("game.html", os.path.join(link, "www", "index.html"))  # the game copy leaves links out
        for name, files, reason in cases + [("index.html a link", link, "game page is not a file")]:
            with self.subTest(name):
                app = files if isinstance(files, str) else self.package(files)
                data = tempfile.mkdtemp(prefix="pelmo-data-")
                self.addCleanup(shutil.rmtree, data, True)
                r = subprocess.run([BIN, "--app", app, "--data-dir", data], capture_output=True, text=True,
                                   timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr)
                lines = r.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(reason, lines[0])
                self.assertIn(os.path.join(app, "www"), lines[0])

    def test_a_page_without_a_head_tag_gets_the_bridge_at_its_top_and_becomes_ready(self):
        script = ("<script>window.initData = function (r) { window.started = r; };</script>"
                  "<p id=\"p\">page</p>")
        pages = [
            ("no head element", "<!DOCTYPE html><html><body>" + script + "</body></html>"),
            ("a head with attributes", "<!DOCTYPE html><html lang=\"en\"><head lang=\"en\"><meta charset=\"utf-8\">"
                                       "</head><body>" + script + "</body></html>"),
        ]
        for name, page in pages:
            with self.subTest(name):
                p, c = self.start(self.package({"www/index.html": page}))
                self.wait_log(p, "CorlithDisk: index.html has no <head>: the bridge script is put at the top")
                started = p.wait_for(lambda: c("eval", script="window.started || null"))
                self.assertEqual(started["version"], "1.0.0")
                # The doctype still comes first: the page keeps its standards mode.
                self.assertEqual(c("eval", script="[document.compatMode, document.getElementById('p').textContent]"),
                                 ["CSS1Compat", "page"])
                p.wait_for(lambda: not c("state")["loadingScreen"])
                p.stop()

    def test_a_sound_path_with_no_file_gets_a_log_line_naming_it(self):
        # A phone profile: the host plays the page's sounds.
        page = "<!DOCTYPE html><html><head></head><body><script>window.initData = function (r) {" \
               " window.started = r; };</script></body></html>"
        app = self.package({"www/index.html": page})
        p, c = self.start(app, "--device", "android")
        self.assertIs(p.wait_for(lambda: c("eval", script="window.started || null"))["isLocalSound"], True)
        for kind, path in (("playLocalSound", "sound/missing.ogg"), ("playLocalBackSound", "music/none.ogg")):
            with self.subTest(kind):
                c("eval", script="CorlithBridge.call('asPlaySound', null, {type: %r, url: {url: %r, loop: 1}}); true"
                                 % (kind, path))
                line = self.wait_log(p, "sound: www/%s cannot be played" % path)[0]
                self.assertIn("no such file: " + os.path.join(app, "www", path), line)

    def test_a_page_that_stops_responding_is_logged_and_loaded_again_once(self):
        page = ("<!DOCTYPE html><html><head></head><body><script>window.initData = function (r) {};"
                "window.spin = function () { setTimeout(function () { for (;;) {} }, 10); return true; };"
                "</script></body></html>")
        p, c = self.start(self.package({"www/index.html": page}))
        p.wait_for(lambda: start_records(p) and not c("state")["loadingScreen"])
        for n, line in enumerate(["the page stopped responding; loading it again",
                                  "the page stopped responding again; it is not loaded again"]):
            with self.subTest(line):
                self.assertIs(c("eval", script="spin()"), True)
                time.sleep(0.5)  # the loop runs
                # WebKit waits for an answer to input it hands the page: a key press (a click did not do it
                # here), and says after about 3 s that none came.
                press_key()
                self.wait_log(p, "CorlithBridge: " + line)
                if n == 0:  # loaded again, in a new process: the start record comes again
                    p.wait_for(lambda: len(start_records(p)) == 2 and c("eval", script="typeof spin") == "function")
        time.sleep(3)
        self.assertEqual(len(start_records(p)), 2)  # the page stuck again is left as it is
        self.assertEqual(len([l for l in p.log_lines() if "loading it again" in l]), 1)
        self.assertFalse([l for l in p.log_lines() if "web process ended" in l])  # ended by the shell, no crash
        self.assertTrue(c("state")["webView"]["visible"])


if __name__ == "__main__":
    unittest.main()
