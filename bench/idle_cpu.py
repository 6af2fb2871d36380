#!/usr/bin/env python3
"""Host CPU of the shell against a bare GTK 4 + WebKitGTK viewer of the same page (bench/floors), in
interleaved pairs: each run settles, then counts the process's own CPU ticks (utime + stime from
/proc/<pid>/stat) over a fixed window; the web processes below it are counted apart.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 bench/idle_cpu.py BUILD_DIR [PAIRS] [SECONDS] [PAGES]

PAGES is "static,animated" by default.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
from pelmo_client import Pelmo  # noqa: E402
from processes import process_tree  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")


def ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure(pid, seconds):
    procs = process_tree(pid)
    before = {p: ticks(p) for p in procs}
    time.sleep(seconds)
    after = {}
    for p in procs:
        try:
            after[p] = ticks(p)
        except OSError:
            after[p] = before[p]
    host = after[pid] - before[pid]
    web = sum(after[p] - before[p] for p in procs if p != pid)
    return host, web


def run_shell(build, page, seconds, settle):
    p = Pelmo(os.path.join(build, "app", "pelmo"), app=os.path.join(HERE, "floors", "pages", page))
    try:
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=60)
        p.wait_for(lambda: not c("state")["loadingScreen"], timeout=30)
        time.sleep(settle)
        return measure(p.proc.pid, seconds)
    finally:
        p.stop()


def run_viewer(build, page, seconds, settle):
    url = "file://" + os.path.join(HERE, "floors", "pages", page, "www", "index.html")
    # The shell's window on this display: the 640x960 stage at 0.96 (0.9 of the 1024-pixel height).
    proc = subprocess.Popen([os.path.join(build, "bench", "bare_viewer"), url, "614", "922"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2 + settle)
        return measure(proc.pid, seconds)
    finally:
        proc.terminate()
        proc.wait(10)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    pages = sys.argv[4].split(",") if len(sys.argv) > 4 else ["static", "animated"]
    settle = 3.0
    print("CPU ticks (%d per second) over %.0f s; host process, then its web processes" % (HZ, seconds))
    for page in pages:
        shell, viewer = [], []
        for i in range(pairs):
            a = run_shell(build, page, seconds, settle)
            b = run_viewer(build, page, seconds, settle)
            shell.append(a)
            viewer.append(b)
            print("%-8s pair %d: shell host %4d web %4d | viewer host %4d web %4d" % (page, i + 1, a[0], a[1], b[0], b[1]),
                  flush=True)
        sh = sorted(x[0] for x in shell)[len(shell) // 2]
        vh = sorted(x[0] for x in viewer)[len(viewer) // 2]
        core = 100.0 * sh / (HZ * seconds)
        print("%-8s median host: shell %d (%.2f %% of a core), viewer %d; ratio %s" %
              (page, sh, core, vh, ("%.2f" % (sh / vh)) if vh else "n/a"), flush=True)


if __name__ == "__main__":
    main()
