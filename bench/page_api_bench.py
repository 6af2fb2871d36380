#!/usr/bin/env python3
"""The page API's round trip and burst on the desktop shell, in interleaved rounds beside a bare GTK 4 +
WebKitGTK program (bench/floors/bare_message.c) and beside the bridge.

- round trip: `await Pelmo.call("benchEcho", record)` with 1 KB each way, one call after another
  (bench/desktop/page_api.cpp, mode pelmo), against the bare program doing `await postMessage(text)` to a
  script message handler with a reply. Both are timed on the host's clock, from one call's arrival to the
  next's; median of each run.
- against the bridge: the bridge round trip of bench/start_bench.py (host call, page, host answer, 1 KB each
  way, page spacing 0) and a page's own call through the bridge with its callback (mode bridge, spacing 0).
- burst: one tap on the page makes 100 effect calls (Pelmo.call("asPlaySound"), an effect played once
  before); the time from the first call's arrival at the host to the last's.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 bench/page_api_bench.py BUILD_DIR [PAIRS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import start_bench  # noqa: E402

BURST = 100


def trip_page_api(build, work, mode, count):
    return start_bench.round_trips([os.path.join(build, "bench", "bench_page_api"), mode, work, str(count)], count)


def trip_floor(build, count):
    return start_bench.round_trips([os.path.join(build, "bench", "bare_message"), start_bench.STATIC_PAGE] +
                                   list(start_bench.WINDOW) + [str(count)], count)


def burst(build, work):
    proc = subprocess.Popen([os.path.join(build, "bench", "bench_page_api"), "burst", work, str(BURST)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = proc.stdout.readline()
            if not line:
                return None
            if line.startswith("burst "):
                return int(line.split()[1])
        return None
    finally:
        start_bench.stop(proc)


def measure(build, pairs, trips=200, log=print):
    """{"trip": (ours µs, floor µs), "bridge": µs, "bridge_page": µs, "burst": µs}, medians."""
    work = tempfile.mkdtemp(prefix="pelmo-page-api-bench-")
    try:
        ours, floor, bridge, page, bursts = [], [], [], [], []
        for i in range(pairs):
            a = trip_page_api(build, os.path.join(work, "api"), "pelmo", trips)
            b = trip_floor(build, trips)
            c = start_bench.trip_ours(build, os.path.join(work, "bridge"), trips)
            d = trip_page_api(build, os.path.join(work, "page"), "bridge", trips)
            e = burst(build, os.path.join(work, "burst"))
            if None in (a, b, c, d, e):
                return None
            for xs, x in ((ours, a), (floor, b), (bridge, c), (page, d), (bursts, e)):
                xs.append(x)
            log("page API %d: ours %d µs | floor %d µs | bridge %d µs | a page's bridge call %d µs | "
                "burst %.1f ms | load %.1f" % (i + 1, a, b, c, d, e / 1e3, os.getloadavg()[0]))
        m = start_bench.median
        return {"trip": (m(ours), m(floor)), "bridge": m(bridge), "bridge_page": m(page), "burst": m(bursts)}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    r = measure(build, pairs)
    if r is None:
        sys.exit("a run did not reach its end")
    t, ft = r["trip"]
    print("page API round trip: ours %d µs, floor %d µs, ratio %.2f" % (t, ft, t / ft))
    print("against the bridge round trip %d µs: %.2f times faster; against a page's bridge call %d µs: %.2f"
          % (r["bridge"], r["bridge"] / t, r["bridge_page"], r["bridge_page"] / t))
    print("burst of %d effect calls, first to last at the host: %.1f ms" % (BURST, r["burst"] / 1e3))


if __name__ == "__main__":
    main()
