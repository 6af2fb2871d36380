"""pelmo new, and the chain a maker runs on the game it writes: the game played on the desktop (under an X
server of its own), packaged for Debian by scripts/package and built into a browser site by scripts/web,
which plays it in headless Chromium.

PELMO_BIN names the shell, PELMO_BUILD the build folder (scripts/package builds its own below it, kept from
run to run), PELMO_WEB_SITE the built site whose pelmo.js and pelmo.wasm the game's site takes, PELMO_WEB_TOOL
the native web_prepare_site.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from browser import Browser, Site

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from pelmo_client import Pelmo  # noqa: E402

BIN = os.environ.get("PELMO_BIN", "pelmo")
BUILD = os.environ.get("PELMO_BUILD", "")
SITE = os.environ.get("PELMO_WEB_SITE", "")
TOOL = os.environ.get("PELMO_WEB_TOOL", "")
OWN_DISPLAY = (sys.executable, os.path.join(ROOT, "tests", "tools", "own_display.py"), "--")


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=kw.pop("timeout", 60), **kw)


def shown(c, element):
    """The text of an element of the game's page; None while the page is not there."""
    return c("eval", script="(document.getElementById(%r) || {}).textContent || null" % element)


class NewGame(unittest.TestCase):
    def tmp(self):
        d = tempfile.mkdtemp(prefix="pelmo-new-")
        self.addCleanup(shutil.rmtree, d, True)
        return d

    def test_a_folder_that_is_not_new_or_a_bad_name_is_refused_and_nothing_is_written(self):
        here = self.tmp()
        taken = os.path.join(here, "taken")
        os.makedirs(taken)
        with open(os.path.join(taken, "notes.txt"), "w") as f:
            f.write("mine")
        plain = os.path.join(here, "plain")
        open(plain, "w").close()
        cases = [
            ("a folder that holds files", [taken], "holds files already"),
            ("a file", [plain], "is there already and is not a folder"),
            ("an id that is no reverse-DNS name", [os.path.join(here, "a"), "--id", "tap"], "is no reverse-DNS id"),
            ("an id part starting with a digit", [os.path.join(here, "b"), "--id", "org.2048"],
             "is no reverse-DNS id"),
            ("a name with a control character", [os.path.join(here, "c"), "--name", "Tap\tTap"],
             "control character"),
            ("no folder", [], "needs the folder"),
        ]
        for what, args, reason in cases:
            with self.subTest(what):
                r = run(BIN, "new", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertIn(reason, r.stderr)
        self.assertEqual(sorted(os.listdir(here)), ["plain", "taken"])
        self.assertEqual(os.listdir(taken), ["notes.txt"])

    def test_a_new_game_plays_on_the_desktop_packages_and_plays_in_the_browser(self):
        here = self.tmp()
        game = os.path.join(here, "tap")
        r = run(BIN, "new", game, "--name", "Tap <Tap>")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("org.example.tap-tap", r.stdout)
        files = sorted(os.path.relpath(os.path.join(d, n), game) for d, _, ns in os.walk(game) for n in ns)
        self.assertEqual(files, ["README.md", "application.json", "icon.svg", "www/game.js", "www/index.html",
                                 "www/sound/tap.wav", "www/style.css"])

        # On the desktop: a tap counts, plays its sound and is stored; Back pauses the game, Back on the pause
        # menu brings the exit dialog in the game's own words.
        data = os.path.join(here, "data")
        p = Pelmo(BIN, "--device", "android", app=game, data=data, wrap=OWN_DISPLAY)
        self.addCleanup(p.stop)
        c = p.connect()
        p.wait_for(lambda: shown(c, "count") == "0" and c("state")["webView"]["attached"], timeout=60)
        self.assertEqual(c("eval", script="document.title"), "Tap <Tap>")
        c("eval", script="document.getElementById('tap').click(); document.getElementById('tap').click(); true")
        self.assertEqual(p.wait_for(lambda: shown(c, "count") == "2" and "2"), "2")
        p.wait_for(lambda: [l for l in p.log_lines() if "Flush.Success" in l])
        # Played by the host on a phone: a path with no file would have a line.
        self.assertFalse([l for l in p.log_lines() if "cannot be played" in l])
        c("key", key="back")
        p.wait_for(lambda: c("eval", script="document.getElementById('menu').hidden") is False)
        self.assertEqual(c("dialogs"), [])
        c("key", key="back")
        self.assertEqual(p.wait_for(lambda: c("dialogs"), timeout=15),
                         [{"title": "Tap <Tap>", "message": "Leave Tap <Tap>?", "buttons": ["Stay", "Leave"]}])
        c("answer", accept=True)
        self.assertEqual(p.proc.wait(20), 0)
        # The stored count comes back at the next start.
        p = Pelmo(BIN, app=game, data=data, wrap=OWN_DISPLAY)
        self.addCleanup(p.stop)
        c = p.connect()
        self.assertEqual(p.wait_for(lambda: shown(c, "count") == "2" and "2", timeout=60), "2")
        p.stop()

        # A Debian package of it, named and described from its application.json.
        out = os.path.join(here, "out")
        env = dict(os.environ, BUILD_DIR=os.path.join(BUILD, "new-game-package") if BUILD else "")
        r = run(os.path.join(ROOT, "scripts", "package"), game, out, env=env, timeout=1200)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        deb = r.stdout.strip().splitlines()[-1]
        self.assertEqual(os.path.basename(deb), "tap-tap_1.0.0_%s.deb" % run("dpkg", "--print-architecture").stdout.strip())
        listing = run("dpkg-deb", "-c", deb).stdout
        for shipped in ("./usr/lib/tap-tap/share/pelmo/package/www/game.js",
                        "./usr/lib/tap-tap/share/pelmo/package/www/sound/tap.wav",
                        "./usr/share/applications/org.example.tap-tap.desktop",
                        "./usr/share/icons/hicolor/scalable/apps/org.example.tap-tap.svg",
                        "./usr/games/tap-tap"):
            self.assertIn(shipped, listing)
        unpacked = os.path.join(here, "unpacked")
        run("dpkg-deb", "-x", deb, unpacked)
        with open(os.path.join(unpacked, "usr/share/applications/org.example.tap-tap.desktop")) as f:
            entry = f.read()
        self.assertIn("\nName=Tap <Tap>\n", entry)
        self.assertIn("\nStartupWMClass=org.example.tap-tap\n", entry)

        # Its browser site: the hosting page titled from the package, the game playing in it.
        if not SITE or not os.path.isfile(os.path.join(SITE, "pelmo.wasm")):
            self.fail("no built site at %r (PELMO_WEB_SITE) for the browser step" % SITE)
        site_dir = os.path.join(here, "site")
        r = run(os.path.join(ROOT, "scripts", "web"), game,
                env=dict(os.environ, SITE_TOOL=TOOL, WASM_DIR=SITE, OUT_DIR=site_dir), timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(site_dir, "index.html"), encoding="utf-8") as f:
            title = re.search(r"<title>(.*?)</title>", f.read()).group(1)
        self.assertEqual(title, "Tap &lt;Tap&gt;")
        site = Site(site_dir)
        self.addCleanup(site.close)
        b = Browser()
        self.addCleanup(b.close)
        b.open(site.url("index.html"))
        frame = "document.querySelector('#pelmo-canvas-frames iframe').contentDocument"
        b.wait_for("(function(){try{return %s.getElementById('count').textContent === '0';}catch(e){return false;}})()"
                   % frame, timeout=60)
        b.eval("%s.getElementById('tap').click(); true" % frame)
        b.wait_for("%s.getElementById('count').textContent === '1'" % frame, timeout=20)
        self.assertEqual(b.eval("document.title"), "Tap <Tap>")


if __name__ == "__main__":
    unittest.main()
