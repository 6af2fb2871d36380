#!/usr/bin/env python3
"""Warm start, memory at the ready signal and the bridge round trip of the shell against bare GTK 4 +
WebKitGTK programs (bench/floors/bare_start.c), in interleaved pairs (ours, then the floor).

- warm start: launch to the page's DOMContentLoaded reaching the host (the "___onDomReady" trace on the
  shell's stderr; the floor's "intercept" line), less the page script's call spacing (the first call of a
  page waits defaultCallDelay, 500 ms). Both run once unmeasured first; the shell keeps its data folder,
  so every measured start finds the game prepared (the unchanged marker).
- PSS: proportional set size summed over the process and all its descendants (WebKit's web and network
  processes and their sandbox), read from /proc/<pid>/smaps_rollup at the shell's ready signal
  ("___onDeviceReady") and at the floor's intercept.
- round trip: host call -> page -> host answer with a 1 KB record, page spacing 0
  (bench/desktop/bridge_round_trip.cpp) against evaluate a script that navigates to the reserved address
  with the same record, intercepted (bare_start's ROUND_TRIPS mode). Median of each run's round trips.
  A third program in each round, bench/floors/bare_protocol.c, runs the page bridge script and speaks its
  protocol with nothing of the shell: what the page's protocol alone costs over the floor.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 bench/start_bench.py BUILD_DIR [PAIRS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from processes import process_tree  # noqa: E402

PACKAGE = os.path.join(ROOT, "package")
CALL_SPACING_S = 0.5
# The shell's window on a 1280x1024 display: the 640x960 stage at 0.96 (0.9 of the height).
WINDOW = ("614", "922")
# The page of both round-trip floors.
STATIC_PAGE = "file://" + os.path.join(HERE, "floors", "pages", "static", "www", "index.html")


def median(xs):
    s = sorted(xs)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def pss_kb(pid):
    total = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_line(stream, marker, timeout):
    """Reads lines until one holds marker; the time it arrived, or None at the end of the stream."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = stream.readline()
        if not line:
            return None
        if marker in line:
            return time.monotonic()
    return None


def start_ours(build, data):
    """(seconds from launch to DOMContentLoaded at the host less the call spacing, PSS kB at ready)."""
    t0 = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "app", "pelmo"), "--app", PACKAGE, "--data-dir", data],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    try:
        dom = wait_line(proc.stderr, "_serializeObject =>___onDomReady", 60)
        ready = wait_line(proc.stderr, "_serializeObject =>___onDeviceReady", 60)
        if dom is None or ready is None:
            return None
        return dom - t0 - CALL_SPACING_S, pss_kb(proc.pid)
    finally:
        stop(proc)


def start_floor(build):
    url = "file://" + os.path.join(PACKAGE, "www", "index.html")
    t0 = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "bench", "bare_start"), url] + list(WINDOW),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        at = wait_line(proc.stdout, "intercept", 60)
        if at is None:
            return None
        return at - t0, pss_kb(proc.pid)
    finally:
        stop(proc)


def round_trips(cmd, count, cwd=None):
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=cwd)
    times = []
    try:
        deadline = time.monotonic() + 120
        while len(times) < count and time.monotonic() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            if line.startswith("round trip "):
                times.append(int(line.split()[2]))
    finally:
        stop(proc)
    return median(times) if len(times) == count else None


def trip_ours(build, work, count):
    return round_trips([os.path.join(build, "bench", "bench_bridge_round_trip"), work, str(count)], count)


def trip_floor(build, count):
    return round_trips([os.path.join(build, "bench", "bare_start"), STATIC_PAGE] + list(WINDOW) + [str(count)],
                       count)


def trip_protocol(build, count):
    bridge = os.path.join(ROOT, "pelmo", "bridge", "page", "CorlithBridge.js")
    return round_trips([os.path.join(build, "bench", "bare_protocol"), STATIC_PAGE] + list(WINDOW) +
                       [bridge, str(count)], count)


def measure(build, pairs, trips=200, log=print):
    """{"start": (ours s, floor s), "pss": (ours kB, floor kB), "trip": (ours µs, floor µs)}, medians."""
    work = tempfile.mkdtemp(prefix="pelmo-start-bench-")
    try:
        data = os.path.join(work, "data")
        start_ours(build, data)  # prepares the game folder; the measured starts find it unchanged
        start_floor(build)
        starts, floors = [], []
        for i in range(pairs):
            a, b = start_ours(build, data), start_floor(build)
            if a is None or b is None:
                return None
            starts.append(a)
            floors.append(b)
            log("start pair %d: ours %.0f ms %.0f MB | floor %.0f ms %.0f MB | load %.1f" %
                (i + 1, a[0] * 1e3, a[1] / 1024, b[0] * 1e3, b[1] / 1024, os.getloadavg()[0]))
        ours_t, proto_t, floor_t = [], [], []
        for i in range(pairs):
            a = trip_ours(build, os.path.join(work, "trip"), trips)
            c = trip_protocol(build, trips)
            b = trip_floor(build, trips)
            if a is None or b is None or c is None:
                return None
            ours_t.append(a)
            proto_t.append(c)
            floor_t.append(b)
            log("round trip %d: ours %d µs | page protocol alone %d µs | floor %d µs | load %.1f" %
                (i + 1, a, c, b, os.getloadavg()[0]))
        return {"start": (median(x[0] for x in starts), median(x[0] for x in floors)),
                "pss": (median(x[1] for x in starts), median(x[1] for x in floors)),
                "trip": (median(ours_t), median(floor_t)), "protocol": median(proto_t)}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    r = measure(build, pairs)
    if r is None:
        sys.exit("a run did not reach its signal")
    (s, fs), (p, fp), (t, ft) = r["start"], r["pss"], r["trip"]
    print("warm start: ours %.0f ms, floor %.0f ms, ratio %.2f" % (s * 1e3, fs * 1e3, s / fs))
    print("PSS: ours %.0f MB, floor %.0f MB, ratio %.2f" % (p / 1024, fp / 1024, p / fp))
    print("round trip: ours %d µs, floor %d µs, ratio %.2f" % (t, ft, t / ft))
    pt = r["protocol"]
    print("round trip, the page's protocol alone: %d µs, ratio %.2f to the floor; ours %.2f of it" %
          (pt, pt / ft, t / pt))


if __name__ == "__main__":
    main()
