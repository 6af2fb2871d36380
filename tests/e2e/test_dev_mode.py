"""pelmo --dev, as a maker working on a package meets it: every page that does not become ready told in the
log and on the debug panel with what to do, the page's console and errors with their places, the page
loaded again when a file below www/ changes, and WebKit's inspector."""
import os
import shutil
import subprocess
import time
import unittest

from pelmo_client import Pelmo
from packages_dir import write_package
from x_input import press_key

BIN = os.environ.get("PELMO_BIN", "pelmo")

# A page that counts its starts in the store and shows what it holds.
COUNTING = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"look.css\">"
            "</head><body><p id=\"v\">%s</p><script>"
            "window.initData = function (r) { window.started = r;"
            " CorlithBridge.call('asSetValue', null, {key: 'starts', value: (r.shareObject.starts || 0) + 1}); };"
            "</script></body></html>")


def page(body, head=True):
    return ("<!DOCTYPE html><html>" + ("<head><meta charset=\"utf-8\"></head>" if head else "") +
            "<body>" + body + "</body></html>")


def panel_text(c):
    """What the debug panel (the stage's topmost text field) shows; "" without one."""
    top = c("tree")["children"][-1]
    return top.get("text", "") if top["type"] == "TextField" else ""


class DevMode(unittest.TestCase):
    def package(self, files, name="dev"):
        """A package of its own: `files` maps relative paths to texts (None: a folder)."""
        descriptor = {"id": "org.example." + name, "name": name, "version": "1.0.0"}
        root = write_package(descriptor, files, prefix="pelmo-dev-")
        self.addCleanup(shutil.rmtree, root, True)
        return root

    def start(self, app, *args):
        p = Pelmo(BIN, "--dev", *args, app=app)
        self.addCleanup(p.stop)
        return p, p.connect()

    def test_every_page_that_does_not_become_ready_is_told_with_what_to_do(self):
        spin = page("<script>window.initData = function () {};"
                    "window.spin = function () { setTimeout(function () { for (;;) {} }, 10); return true; };</script>")

        def unresponsive(p, c):
            # On screen, so that the key press reaches it.
            p.wait_for(lambda: not c("state")["loadingScreen"] and c("eval", script="typeof spin") == "function")
            c("eval", script="spin()")
            time.sleep(0.5)
            press_key()  # WebKit waits for an answer to a key press, and says after about 3 s that none came

        cases = [
            ("no www", {}, None, "the application package has no www folder",
             "make the folder www beside application.json"),
            ("no index.html", {"www/game.html": page("")}, None, "the application package has no game page",
             "the game's first page is www/index.html"),
            ("no <head>", {"www/index.html": page("<p>game</p>", head=False)}, None,
             "CorlithDisk: index.html has no <head>: the bridge script is put at the top of the page",
             "give the page a plain <head> tag"),
            ("an unresponsive page", {"www/index.html": spin}, unresponsive,
             "CorlithBridge: the page stopped responding; loading it again", "open the inspector"),
            ("window.onload replaced", {"www/index.html": page("<script>window.onload = function () {};</script>")},
             None, "CorlithBridge: the page is not ready after 10 s: it replaced window.onload",
             "window.addEventListener(\"load\", …)"),
            ("<body onload> replaces it too",
             {"www/index.html": page("<script>function go() {}</script>").replace("<body>", "<body onload=\"go()\">")},
             None, "CorlithBridge: the page is not ready after 10 s: it replaced window.onload", "instead of"),
            # A page that takes away what the bridge's messages need: they fail with an error, no ready comes.
            ("a script error before deviceReady", {"www/index.html": page("<script>window.btoa = null;</script>")},
             None, "CorlithBridge: the page is not ready after 10 s: a script error came before deviceReady: "
                   "TypeError:", "fix that error"),
        ]
        for name, files, act, line, advice in cases:
            with self.subTest(name):
                p, c = self.start(self.package(files))
                if act:
                    act(p, c)
                told = p.wait_for(lambda: [l for l in p.log_lines() if line in l], timeout=30)
                self.assertEqual(len(told), 1, told)
                self.assertIn("; what to do: ", told[0])
                self.assertIn(advice, told[0].split("; what to do: ")[1])
                shown = p.wait_for(lambda: (lambda t: t if line in t else None)(panel_text(c)), timeout=10)
                self.assertIn(advice, shown.split(line, 1)[1].split("\n")[1])
                self.assertTrue(shown.split(line, 1)[1].split("\n")[1].startswith("→ "), shown)
                p.stop()

    def test_without_dev_mode_a_page_that_is_not_ready_is_logged_without_the_panel(self):
        p = Pelmo(BIN, app=self.package({"www/index.html": page("<script>window.onload = function () {};</script>")}))
        self.addCleanup(p.stop)
        c = p.connect()
        line = p.wait_for(lambda: [l for l in p.log_lines() if "is not ready after 10 s" in l], timeout=30)[0]
        self.assertTrue(line.endswith("it replaced window.onload, which the bridge starts from"), line)
        self.assertEqual(panel_text(c), "")

    def test_the_pages_console_and_errors_come_with_their_places(self):
        script = ("console.log('hello', {cats: 2}, [1, 'b']);\n"
                  "console.warn('low on food');\n"
                  "console.error(new Error('spilt'));\n"
                  "console.info('x'.repeat(70000));\n"
                  "Promise.reject(new Error('no bowl'));\n"
                  "missing();\n")
        app = self.package({"www/index.html": page("<script src=\"game.js\"></script>"), "www/game.js": script})
        src = "pelmo://app/game/game.js"
        want = ["page console.log: hello {\"cats\":2} [1,\"b\"] (%s:1:12)" % src,
                "page console.warn: low on food (%s:2:13)" % src,
                "page console.error: Error: spilt (%s:3:14)" % src,
                "page error: unhandled promise rejection: Error: no bowl (%s:5:25)" % src,
                "page error: ReferenceError: Can't find variable: missing (%s:6:8)" % src]
        for dev in (True, False):
            with self.subTest("dev" if dev else "a player's run"):
                p = Pelmo(BIN, *(["--dev"] if dev else []), app=app)
                self.addCleanup(p.stop)
                p.connect()
                logged = p.wait_for(lambda: (lambda l: l if len(l) >= 6 else None)(
                    [l for l in p.log_lines() if l.startswith("page ")]), timeout=20)
                # The rejection is told when the page's tasks are done: it may come after the error.
                self.assertCountEqual([l for l in logged if not l.startswith("page console.info")], want)
                # Cut at the log's line limit, as every log line is.
                long = [l for l in logged if l.startswith("page console.info")][0]
                self.assertLess(len(long.encode()), 65 * 1024)
                self.assertIn("[line cut: ", long)
                # On stderr in dev mode; outside it the log file alone has them.
                on_stderr = [l for l in p.stderr().splitlines() if l.startswith("page ")]
                self.assertEqual(len(on_stderr), 6 if dev else 0, [l[:120] for l in on_stderr])
                p.stop()

    def test_a_change_below_www_prepares_that_file_again_and_reloads_the_page_with_its_store(self):
        app = self.package({"www/index.html": COUNTING % "one", "www/look.css": "p { color: red }",
                            "www/art/cat.txt": "cat"})
        p, c = self.start(app)
        first = p.wait_for(lambda: c("eval", script="window.started || null"))
        self.assertEqual(first["shareObject"], {})
        self.assertEqual(c("eval", script="document.getElementById('v').textContent"), "one")
        p.wait_for(lambda: "asSetValue" in "".join(p.log_lines()))
        prepared = os.path.join(p.data, "storage", "install", "wwwSource")
        css_before = os.stat(os.path.join(prepared, "look.css")).st_mtime_ns

        # An editor's save: a temporary file written, then renamed over the page.
        with open(os.path.join(app, "www", ".index.html.swp"), "w") as f:
            f.write(COUNTING % "two")
        os.replace(os.path.join(app, "www", ".index.html.swp"), os.path.join(app, "www", "index.html"))
        line = p.wait_for(lambda: [l for l in p.log_lines() if l.startswith("dev: prepared again")])[0]
        self.assertEqual(line, "dev: prepared again: index.html; loading the page again")
        again = p.wait_for(lambda: (lambda s: s if s and s["shareObject"] else None)(
            c("eval", script="window.started || null")))
        self.assertEqual(again["shareObject"], {"starts": 1})  # the store kept what the first page wrote
        self.assertEqual(c("eval", script="document.getElementById('v').textContent"), "two")
        self.assertEqual(os.stat(os.path.join(prepared, "look.css")).st_mtime_ns, css_before)  # not copied again
        with open(os.path.join(prepared, "index.html")) as f:
            self.assertIn("CorlithBridge", f.read())  # prepared as the start prepares it

        # A new folder with a file, and a file gone: the copy follows.
        os.makedirs(os.path.join(app, "www", "sound"))
        with open(os.path.join(app, "www", "sound", "mew.txt"), "w") as f:
            f.write("mew")
        os.remove(os.path.join(app, "www", "art", "cat.txt"))
        p.wait_for(lambda: os.path.exists(os.path.join(prepared, "sound", "mew.txt")) and
                   not os.path.exists(os.path.join(prepared, "art", "cat.txt")))
        p.wait_for(lambda: len([l for l in p.log_lines() if "--------initData--" in l]) == 3, timeout=20)
        self.assertEqual(len([l for l in p.log_lines() if l.startswith("dev: prepared again")]), 2)

    def test_a_page_written_after_the_start_is_loaded_as_soon_as_it_is_there(self):
        app = self.package({})
        p, c = self.start(app)
        p.wait_for(lambda: "has no www folder" in panel_text(c))
        os.makedirs(os.path.join(app, "www"))
        with open(os.path.join(app, "www", "index.html"), "w") as f:
            f.write(COUNTING % "here")
        p.wait_for(lambda: c("eval", script="window.started || null"))
        self.assertEqual(c("eval", script="document.getElementById('v').textContent"), "here")
        p.wait_for(lambda: c("state")["webView"]["visible"])
        self.assertEqual(panel_text(c), "")  # what the missing page left is gone with it

    def test_inspect_opens_webkits_inspector_in_a_window_beside_the_game(self):
        app = self.package({"www/index.html": COUNTING % "one"}, name="inspected")
        for inspect in (False, True):
            with self.subTest("--inspect" if inspect else "--dev"):
                p, c = self.start(app, *(["--inspect"] if inspect else []))
                p.wait_for(lambda: c("eval", script="window.started || null"))
                time.sleep(1)

                def windows():
                    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                                          timeout=10).stdout
                    # Top-level windows of the shell's class that are more than GTK's 1x1 leader.
                    return [l for l in tree.splitlines() if '("org.example.inspected"' in l and " 1x1+" not in l]
                if inspect:
                    shown = p.wait_for(lambda: (lambda w: w if len(w) == 2 else None)(windows()), timeout=20)
                    self.assertTrue(any('"inspected"' in w for w in shown), shown)  # the game's own window
                else:
                    self.assertEqual(len(windows()), 1, windows())
                p.stop()


if __name__ == "__main__":
    unittest.main()
