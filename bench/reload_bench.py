#!/usr/bin/env python3
"""Dev mode's live reload on the bundled game: from the save of a file below www/ to the reloaded page's
ready signal, read from the shell's log as it is written (the "--------initData--" line the host writes at
the ready signal). Each round appends a comment to www/game.css in a copy of the package, as an editor's
save does, and waits for that line.

The bridge script spaces a page's calls 500 ms apart when they come in a burst: the page's first two
calls (its DOMContentLoaded notice and its file-path request at the load event) wait 500 and 1000 ms on
the bundled game, and its ready signal comes after the second's answer. The figure less that spacing is
what the shell and WebKit take; it is printed beside the whole.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 bench/reload_bench.py BUILD_DIR [ROUNDS [PACKAGE CSS]]

With PACKAGE and CSS (a style sheet below its www/), another package instead: a game on the page API
(`pelmo new`) starts without the bridge's spacing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PACKAGE = os.path.join(ROOT, "package")
READY = "--------initData--"
DOM = "_serializeObject =>___onDomReady"
PATHS = "_serializeObject =>___getFilePaths"


def median(xs):
    s = sorted(xs)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


class Log:
    """The shell's --log file, read as it grows; each line with the time it was first seen."""

    def __init__(self, path):
        self.path, self.at, self.lines = path, 0, []

    def poll(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.at)
                chunk = f.read()
        except OSError:
            return
        done = chunk.rfind("\n") + 1
        self.at += len(chunk[:done].encode())
        now = time.monotonic()
        self.lines += [(now, l) for l in chunk[:done].splitlines()]

    def wait(self, marker, after, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.poll()
            for at, line in self.lines[after:]:
                if marker in line:
                    return at
            time.sleep(0.002)
        return None


def measure(build, rounds=7, log=print, package=PACKAGE, edited="game.css"):
    """{"ready": median s save -> ready, "dom": median s save -> DOMContentLoaded notice, "spacing": median s
    the page's own call spacing (DOMContentLoaded notice delay + file-path request delay)}; None on failure."""
    work = tempfile.mkdtemp(prefix="pelmo-reload-bench-")
    try:
        app = os.path.join(work, "package")
        shutil.copytree(package, app)
        logfile = os.path.join(work, "pelmo.log")
        proc = subprocess.Popen([os.path.join(build, "app", "pelmo"), "--dev", "--app", app, "--data-dir",
                                 os.path.join(work, "data"), "--log", logfile],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            lg = Log(logfile)
            if lg.wait(READY, 0, 60) is None:
                return None
            time.sleep(2.5)  # the loading screen goes, the game settles
            ready, dom, spacing = [], [], []
            for n in range(rounds):
                lg.poll()
                mark = len(lg.lines)
                with open(os.path.join(app, "www", edited), "a") as f:
                    t0 = time.monotonic()
                    f.write("\n/* edit %d */\n" % n)
                r = lg.wait(READY, mark)
                d = lg.wait(DOM, mark)
                paths = lg.wait(PATHS, mark)
                if r is None or d is None or paths is None:
                    return None
                ready.append(r - t0)
                dom.append(d - t0)
                # The page's own waits before a ready signal of the bridge's handshake: 500 ms before its
                # first call and as much again before the second. A page on the page API is ready first.
                spacing.append(0.0 if r < paths else 1.0 if paths - d > 0.4 else 0.5)
                log("round %d: save to ready %.0f ms, to DOMContentLoaded %.0f ms" % (n, ready[-1] * 1e3,
                                                                                       dom[-1] * 1e3))
                time.sleep(1.0)
            return {"ready": median(ready), "dom": median(dom), "spacing": median(spacing)}
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    extra = {"package": sys.argv[3], "edited": sys.argv[4]} if len(sys.argv) > 4 else {}
    r = measure(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 7, **extra)
    if r is None:
        sys.exit("no reload reached its ready signal")
    print("save to ready signal: %.0f ms (less the page's call spacing of %.0f ms: %.0f ms)" %
          (r["ready"] * 1e3, r["spacing"] * 1e3, (r["ready"] - r["spacing"]) * 1e3))
    print("save to DOMContentLoaded at the host, less the first call's 500 ms: %.0f ms" % ((r["dom"] - 0.5) * 1e3))
