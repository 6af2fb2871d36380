#!/usr/bin/env python3
"""The browser build beside the desktop shell, on the same game page (not a test):

- the size of pelmo.wasm, raw and gzip -9;
- start to the game's ready signal (the host receiving "___onDeviceReady"): in headless Chromium from
  the hosting page's navigation start (performance.now() of the host's log line), on the desktop from
  spawning `pelmo` under Xvfb to the same line in its log. Interleaved pairs (browser, desktop, …),
  median; each browser sample is a fresh tab load of the site with the HTTP cache bypassed.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" /usr/bin/python3 bench/web_start.py SITE BUILD_DIR [PAIRS]

SITE is the folder scripts/web wrote (out/web); BUILD_DIR the native build with app/pelmo.
"""
import gzip
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from browser import Browser, Site  # noqa: E402
from pelmo_client import Pelmo  # noqa: E402

READY = "_serializeObject =>___onDeviceReady"


def browser_sample(b, site):
    b.call("Network.setCacheDisabled", cacheDisabled=True)
    b.open(site.url("index.html"))
    at = b.wait_for("(function(){var l=window.pelmoLog||[];var i=l.indexOf(%r);"
                    "return i>=0?window.pelmoLogAt[i]:0;})()" % READY, timeout=60, interval=0.02)
    b.open("about:blank")
    return at / 1000.0


def desktop_sample(build):
    binary = os.path.join(build, "app", "pelmo")
    start = time.monotonic()
    with Pelmo(binary, app=os.path.join(ROOT, "package")) as p:
        p.wait_for(lambda: any(READY in l for l in p.log_lines()), timeout=60, interval=0.01)
        return time.monotonic() - start


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    site_dir, build = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    wasm = open(os.path.join(site_dir, "pelmo.wasm"), "rb").read()
    js = open(os.path.join(site_dir, "pelmo.js"), "rb").read()
    print("pelmo.wasm: %d bytes raw, %d bytes gzip -9" % (len(wasm), len(gzip.compress(wasm, 9))))
    print("pelmo.js: %d bytes raw, %d bytes gzip -9" % (len(js), len(gzip.compress(js, 9))))
    web, desk = [], []
    with Site(site_dir) as site, Browser() as b:
        b.call("Network.enable")
        browser_sample(b, site)  # warm-up: the browser's own start
        for _ in range(pairs):
            web.append(browser_sample(b, site))
            desk.append(desktop_sample(build))
    print("start to ready signal, browser (page navigation start): median %.0f ms of %s"
          % (1000 * statistics.median(web), ["%.0f" % (1000 * x) for x in web]))
    print("start to ready signal, desktop (process spawn): median %.0f ms of %s"
          % (1000 * statistics.median(desk), ["%.0f" % (1000 * x) for x in desk]))
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
