#!/usr/bin/env python3
"""The browser build's start and size (not a test):

- the size of pelmo.wasm and pelmo.js, raw and gzip -9;
- navigation to the game's ready signal (the host receiving "___onDeviceReady", at performance.now() of
  the host's log line) in headless Chromium, on a first visit (the origin's storage, service worker and
  HTTP cache cleared before) and on a repeat visit (the site kept by its service worker, as a player's
  second start), beside the same two visits of an Emscripten hello-world page (navigation to its main()),
  its floor. Interleaved (site first, hello first, site repeat, hello repeat, …), median.
- with a BUILD_DIR, the desktop shell beside it: spawning `pelmo` under Xvfb to the same line in its log.

    /usr/bin/python3 bench/web_start.py SITE [PAIRS] [BUILD_DIR]

SITE is the folder scripts/web wrote (out/web). The hello-world page is built with emcc in a temporary
folder, -O3 as the browser build.
"""
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from browser import Browser, Site  # noqa: E402

READY = "_serializeObject =>___onDeviceReady"
HELLO_C = r"""#include <emscripten/emscripten.h>
#include <stdio.h>
int main(void) {
    printf("hello\n");
    EM_ASM({ window.helloAt = performance.now(); });
    return 0;
}
"""
HELLO_HTML = '<!doctype html><meta charset="utf-8"><body><script src="hello.js"></script>'


def hello_site(folder):
    with open(os.path.join(folder, "hello.c"), "w") as f:
        f.write(HELLO_C)
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(HELLO_HTML)
    subprocess.run(["emcc", "-O3", "-sENVIRONMENT=web", os.path.join(folder, "hello.c"), "-o",
                    os.path.join(folder, "hello.js")], check=True,
                   env=dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs")))
    return folder


def forget(b, site):
    """The origin's storage, service workers and the HTTP cache gone: a first visit."""
    b.open("about:blank")
    b.call("Storage.clearDataForOrigin", origin="http://127.0.0.1:%d" % site.port, storageTypes="all")
    b.call("Network.clearBrowserCache")


def visit(b, site, ready):
    b.open("about:blank")
    b.open(site.url("index.html"))
    return b.wait_for(ready, timeout=60, interval=0.01) / 1000.0


SITE_READY = ("(function(){var l=window.pelmoLog||[];var i=l.indexOf(%r);"
              "return i>=0?window.pelmoLogAt[i]:0;})()" % READY)
HELLO_READY = "window.helloAt || 0"


def kept(b):
    return b.wait_for("navigator.serviceWorker.getRegistration().then(function (r) {"
                      " return !!(r && r.active && r.active.state === 'activated'); })", timeout=60)


def desktop_sample(build):
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    from pelmo_client import Pelmo
    binary = os.path.join(build, "app", "pelmo")
    start = time.monotonic()
    with Pelmo(binary, app=os.path.join(ROOT, "package")) as p:
        p.wait_for(lambda: any(READY in l for l in p.log_lines()), timeout=60, interval=0.01)
        return time.monotonic() - start


def size(path):
    data = open(path, "rb").read()
    return len(data), len(gzip.compress(data, 9))


def ms(xs):
    return "%.0f ms (%s)" % (1000 * statistics.median(xs), ", ".join("%.0f" % (1000 * x) for x in xs))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    site_dir = sys.argv[1]
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    build = sys.argv[3] if len(sys.argv) > 3 else None
    for name in ("pelmo.wasm", "pelmo.js"):
        raw, gz = size(os.path.join(site_dir, name))
        print("%s: %d bytes raw, %d bytes gzip -9" % (name, raw, gz))
    rows = {k: [] for k in ("first", "repeat", "hello first", "hello repeat", "desktop")}
    with tempfile.TemporaryDirectory(prefix="pelmo-hello-") as hello_dir:
        hello_site(hello_dir)
        with Site(site_dir) as site, Site(hello_dir) as hello, Browser() as b:
            b.call("Network.enable")
            visit(b, site, SITE_READY)  # warm-up: the browser's own start
            for _ in range(pairs):
                forget(b, site)
                rows["first"].append(visit(b, site, SITE_READY))
                kept(b)
                forget(b, hello)
                rows["hello first"].append(visit(b, hello, HELLO_READY))
                rows["repeat"].append(visit(b, site, SITE_READY))
                rows["hello repeat"].append(visit(b, hello, HELLO_READY))
                if build:
                    rows["desktop"].append(desktop_sample(build))
    print("navigation to the ready signal, first visit: median %s" % ms(rows["first"]))
    print("navigation to the ready signal, repeat visit (service worker): median %s" % ms(rows["repeat"]))
    print("hello-world page, navigation to main(), first visit: median %s" % ms(rows["hello first"]))
    print("hello-world page, navigation to main(), repeat visit: median %s" % ms(rows["hello repeat"]))
    if rows["desktop"]:
        print("desktop, pelmo spawned to the ready signal: median %s" % ms(rows["desktop"]))
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
