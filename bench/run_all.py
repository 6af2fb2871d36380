#!/usr/bin/env python3
"""Runs every bench beside its floor or peer in interleaved pairs (A B A B ...), takes the median of each
side and prints one table; with --out, writes it as Markdown with the machine it ran on.

    python3 bench/run_all.py BUILD_DIR [--pairs N] [--out BENCHMARKS.md]

Google Benchmark rows run one process per measurement, so a pair is two runs next to each other in time
and a busy neighbour slows both. CPU time is compared, not wall time: the machine may be shared.
"""
import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def median(xs):
    s = sorted(xs)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def gbench(binary, name, min_time, field="cpu_time"):
    """One run of one Google Benchmark, in nanoseconds (None when it skipped itself)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        pattern = "^%s(/iterations:[0-9]+)?(/manual_time)?$" % re.escape(name)
        done = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_out=" + f.name,
                               "--benchmark_out_format=json", "--benchmark_min_time=%g" % min_time],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return None
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not runs or runs[0].get("error_occurred"):
        return None
    if not field.endswith("_time"):  # a counter, as it is
        return runs[0][field]
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[runs[0].get("time_unit", "ns")]
    return runs[0][field] * scale


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, ours, floor, ratio, goal, met, note=""):
        self.rows.append((figure, ours, floor, ratio, goal, met, note))
        print("%-52s %14s %14s %7s %8s %4s %s" % (figure, ours, floor, ratio, goal, met, note), flush=True)

    def markdown(self):
        lines = ["| figure | ours | floor or peer | ratio | goal | met |", "|---|---|---|---|---|---|"]
        for figure, ours, floor, ratio, goal, met, note in self.rows:
            f = figure + (" (%s)" % note if note else "")
            lines.append("| %s | %s | %s | %s | %s | %s |" % (f, ours, floor, ratio, goal, met))
        return "\n".join(lines)


def fmt_ns(ns):
    if ns is None:
        return "—"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def pairs_of(pairs, a, b):
    xs, ys = [], []
    for _ in range(pairs):
        x, y = a(), b()
        if x is None or y is None:
            return None, None
        xs.append(x)
        ys.append(y)
    return median(xs), median(ys)


def ratio_row(table, figure, ours, floor, goal, higher_better=False, note=""):
    if ours is None or floor is None:
        table.add(figure, fmt_ns(ours), fmt_ns(floor), "—", goal, "—", note or "not run")
        return
    r = floor / ours if higher_better else ours / floor
    limit = float(goal.strip("≤≥×x "))
    met = r >= limit if higher_better else r <= limit
    table.add(figure, fmt_ns(ours), fmt_ns(floor), "%.2f" % r, goal, "yes" if met else "no", note)


def report_row(table, figure, ours, floor, note=""):
    """A component's figure beside its peer, reported without a goal: goals are on what a player or a
    maker feels (a start, a call, a save), not on the parts of it."""
    if ours is None or floor is None:
        table.add(figure, fmt_ns(ours), fmt_ns(floor), "—", "—", "—", note or "not run")
        return
    table.add(figure, fmt_ns(ours), fmt_ns(floor), "%.2f" % (ours / floor), "—", "—", note)


def store(table, b, pairs):
    store_b = os.path.join(b, "bench_store_bench")
    for keys in (1000, 10000, 100000, 1000000):
        o, f = pairs_of(pairs, lambda: gbench(store_b, "BM_StoreFlushOneChanged/keys:%d" % keys, 0.2),
                        lambda: gbench(store_b, "BM_BareSqliteOneChanged/keys:%d" % keys, 0.2))
        ratio_row(table, "store flush, %s keys of the page's record, one key changed (floor: a bare upsert of "
                  "that key's text)" % format(keys, ","), o, f, "≤ 1.3")
    o, f = pairs_of(pairs, lambda: gbench(store_b, "BM_StoreFlushAllChanged/keys:10000", 0.2),
                    lambda: gbench(store_b, "BM_BareSqliteAllChanged/keys:10000", 0.2))
    ratio_row(table, "store flush, 10,000 keys, all changed (floor: a bare upsert of every key's text)", o, f,
              "≤ 1.3")
    for keys in (100000, 1000000):
        used = gbench(store_b, "BM_StoreMemory/keys:%d" % keys, 0, "bytes_per_key")
        text = gbench(store_b, "BM_StoreMemory/keys:%d" % keys, 0, "text_per_key")
        if used is None or text is None:
            table.add("store memory per key, %s keys" % format(keys, ","), "—", "—", "—", "≤ 2.0", "—", "not run")
            continue
        r = used / text
        table.add("store memory per key once opened, %s keys (against the JSON text stored per key)"
                  % format(keys, ","), "%.0f B" % used, "%.0f B" % text, "%.2f" % r, "≤ 2.0",
                  "yes" if r <= 2.0 else "no")


def micro(table, build, pairs):
    b = os.path.join(build, "bench")
    json_b, bridge_b = os.path.join(b, "bench_json_bench"), os.path.join(b, "bench_bridge_bench")
    # Against RapidJSON's default parser; "text" is a 100 KB document of escaped and CJK text.
    for size, arg in (("1 KB", 1024), ("100 KB", 102400), ("100 KB text", 0)):
        o, f = pairs_of(pairs, lambda: gbench(json_b, "BM_ParseValueUtf8/%d" % arg, 0.1),
                        lambda: gbench(json_b, "BM_RapidJsonDocUtf8/%d" % arg, 0.1))
        report_row(table, "Value JSON parse, %s (UTF-8 text)" % size, o, f)
        o, f = pairs_of(pairs, lambda: gbench(json_b, "BM_ParseValue/%d" % arg, 0.1),
                        lambda: gbench(json_b, "BM_RapidJsonDocUtf16/%d" % arg, 0.1))
        report_row(table, "Value JSON parse, %s (UTF-16 text)" % size, o, f)
        if arg:
            o, f = pairs_of(pairs, lambda: gbench(json_b, "BM_StringifyValue/%d" % arg, 0.1),
                            lambda: gbench(json_b, "BM_RapidJsonWriteUtf16/%d" % arg, 0.1))
            report_row(table, "Value JSON stringify, %s" % size, o, f)
    for size, arg in (("1 KB", 1 << 10), ("64 KB", 64 << 10)):
        for structured, label in ((0, "one text"), (1, "list of records")):
            o, f = pairs_of(pairs,
                            lambda: gbench(bridge_b, "BM_ParseCallBack/bytes:%d/structured:%d" % (arg, structured), 0.1),
                            lambda: gbench(bridge_b, "BM_RapidJsonOfMessage/bytes:%d/structured:%d" % (arg, structured), 0.1))
            report_row(table, "page message decode + dispatch, %s, %s" % (size, label), o, f)
    store(table, b, pairs)
    pin_b = os.path.join(b, "bench_pinyin_bench")
    o, f = pairs_of(max(1, pairs // 2), lambda: gbench(pin_b, "BM_toPinyin_1MB", 0.5, "real_time"),
                    lambda: gbench(pin_b, "BM_pinyinPro_1MB", 0.5, "real_time"))
    ratio_row(table, "toPinyin, 1 MB mixed text (throughput vs peer)", o, f, "≥ 100", higher_better=True,
              note="" if f is not None else "pinyin-pro not installed")
    srt = [gbench(pin_b, "BM_sortByPinYin_100k", 0.5, "real_time") for _ in range(3)]
    m = median(srt)
    table.add("sortByPinYin, 100,000 names", fmt_ns(m), "—", "—", "< 50 ms", "yes" if m < 50e6 else "no")


def disk(table, build, pairs):
    out = subprocess.run([os.path.join(build, "bench", "bench_disk_bench"), "2000", "300", str(pairs)],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    m = re.search(r"first start.*?processCache\s+([\d.]+) ms\s+cp -r\s+([\d.]+) ms", out)
    ratio_row(table, "first start, 2,000 files / 300 MB", float(m.group(1)) * 1e6, float(m.group(2)) * 1e6,
              "≤ 1.2", note="floor: cp -r, warm cache")
    w = float(re.search(r"unchanged marker:\s+([\d.]+) us", out).group(1))
    table.add("start with an unchanged marker, 2,000 files", fmt_ns(w * 1e3), "—", "—", "≤ 5 ms",
              "yes" if w < 5000 else "no")
    out = subprocess.run([os.path.join(build, "bench", "bench_disk_bench"), "200", "30", "1"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    w2 = float(re.search(r"unchanged marker:\s+([\d.]+) us", out).group(1))
    table.add("start with an unchanged marker, 200 files", fmt_ns(w2 * 1e3), "—", "—", "flat", "")


def sound(table, build):
    binary = os.path.join(build, "bench", "bench_sound_bench")
    if not os.path.exists(binary):
        table.add("effect restart, request to playing", "—", "—", "—", "≤ 1.2", "—", "no desktop build")
        return
    out = subprocess.run([binary, "60", "3"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         check=True).stdout
    bare = float(re.search(r"bare seek-and-play \(.*?median ([\d.]+) ms", out).group(1))
    bare_heard = float(re.search(r"bare seek-and-play to its position moving.*?median ([\d.]+) ms", out).group(1))
    restart = float(re.search(r"restart of a playing effect.*?median ([\d.]+) ms", out).group(1))
    heard = float(re.search(r"restart to its position moving.*?median ([\d.]+) ms", out).group(1))
    ratio_row(table, "effect restart, request to playing", restart * 1e6, bare * 1e6, "≤ 1.2",
              note="floor: prerolled playbin seek + play; ours: its first samples mixed into the output")
    table.add("effect restart, request to heard", fmt_ns(heard * 1e6), fmt_ns(bare_heard * 1e6),
              "%.2f" % (heard / bare_heard), "report", "—",
              "the channel's position moving; floor: the same playbin's position moving")
    # Many sounds at once: the goal is on 100 of them.
    for m in re.finditer(r"concurrent (\d+): threads (\d+) .*?cpu ([\d.]+) % core.*?load ([\d. ]+)", out):
        n, threads, cpu, load = int(m.group(1)), int(m.group(2)), float(m.group(3)), m.group(4).strip()
        goal = "≤ 50 / ≤ 10 %" if n == 100 else "—"
        met = ("yes" if threads <= 50 and cpu <= 10 else "no") if n == 100 else ""
        table.add("%d sound%s at once, looping (threads / CPU over 3 s)" % (n, "s" if n > 1 else ""),
                  "%d / %.1f %% core" % (threads, cpu), "—", "—", goal, met, "load average %s" % load)


def idle(table, build, pairs, seconds):
    if not os.environ.get("DISPLAY") or not os.path.exists(os.path.join(build, "bench", "bare_viewer")):
        table.add("host CPU, animated game", "—", "—", "—", "≤ 1.1", "—", "no display")
        return
    sys.path.insert(0, HERE)
    import idle_cpu
    hz = idle_cpu.HZ
    for page in ("animated", "static"):
        shell, viewer = [], []
        for _ in range(pairs):
            shell.append(idle_cpu.run_shell(build, page, seconds, 2.0))
            viewer.append(idle_cpu.run_viewer(build, page, seconds, 2.0))
        s = median(x[0] for x in shell)
        v = median(x[0] for x in viewer) if viewer else 0
        s_pct, v_pct = 100.0 * s / (hz * seconds), 100.0 * v / (hz * seconds)
        if page == "animated":
            r = s / v if v else float("inf")
            table.add("host CPU over %g s, animated page" % seconds, "%.1f %% core" % s_pct,
                      "%.1f %% core" % v_pct, "%.2f" % r, "≤ 1.1", "yes" if r <= 1.1 else "no",
                      "floor: bare GTK 4 + WebKitGTK viewer")
            # How many frames a page draws in the window varies from run to run on a loaded machine, and
            # the host's compositing follows it: host CPU per CPU of the web processes compares the work
            # per frame.
            per = lambda runs: median(x[0] / x[1] for x in runs if x[1])
            ps, pv = per(shell), per(viewer)
            table.add("host CPU per web-process CPU, animated page", "%.3f" % ps, "%.3f" % pv,
                      "%.2f" % (ps / pv), "≤ 1.1", "yes" if ps / pv <= 1.1 else "no",
                      "the same runs; compositing work per page frame")
        else:
            # A still page wakes nothing in the shell, as nothing in the bare viewer: CPU ticks over the window.
            table.add("host CPU ticks over %g s, static page (floor: bare GTK 4 + WebKitGTK viewer)" % seconds,
                      "%g" % s, "%g" % v, "—", "≤ floor", "yes" if s <= v else "no")


def start(table, build, pairs):
    figures = ("warm start, launch to DOMContentLoaded at the host, less the page's call spacing",
               "PSS at the ready signal, shell + all WebKit processes",
               "bridge round trip, 1 KB record each way, page spacing 0")
    goals = ("≤ 1.05", "≤ 1.1", "≤ 1.25")
    if not os.environ.get("DISPLAY") or not os.path.exists(os.path.join(build, "bench", "bare_start")):
        for figure, goal in zip(figures, goals):
            table.add(figure, "—", "—", "—", goal, "—", "no display")
        return
    sys.path.insert(0, HERE)
    import start_bench
    r = start_bench.measure(build, pairs, log=lambda line: print("  " + line, flush=True))
    if r is None:
        for figure, goal in zip(figures, goals):
            table.add(figure, "—", "—", "—", goal, "—", "a run did not reach its signal")
        return
    (s, fs), (p, fp), (t, ft) = r["start"], r["pss"], r["trip"]
    ratio_row(table, figures[0], s * 1e9, fs * 1e9, goals[0],
              note="floor: bare GTK 4 + WebKitGTK program intercepting a navigation at DOMContentLoaded")
    r_pss = p / fp
    table.add(figures[1], "%.0f MB" % (p / 1024), "%.0f MB" % (fp / 1024), "%.2f" % r_pss, goals[1],
              "yes" if r_pss <= 1.1 else "no", "floor: the same bare program at its intercept")
    ratio_row(table, figures[2], t * 1e3, ft * 1e3, goals[2],
              note="floor: bare WebKit evaluating a script that navigates to the reserved address, intercepted")
    # What the page's own protocol (its 0 ms timers, the receipt, Base64 and JSON on the page) costs with no
    # shell at all, and what the shell adds to it: the goal above can be met only if the first is under it.
    pt = r["protocol"]
    table.add("bridge round trip, the page's protocol alone", fmt_ns(pt * 1e3), fmt_ns(ft * 1e3),
              "%.2f" % (pt / ft), "report", "—",
              "bare WebKit running the page bridge script, its host speaking the protocol; floor as above")
    table.add("bridge round trip, ours against the page's protocol alone", fmt_ns(t * 1e3), fmt_ns(pt * 1e3),
              "%.2f" % (t / pt), "report", "—", "what the shell adds")


def reload_(table, build, pairs):
    figure = "live reload (--dev), save to the reloaded page's ready signal, bundled game"
    if not os.environ.get("DISPLAY"):
        table.add(figure, "—", "—", "—", "≤ 500 ms", "—", "no display")
        return
    sys.path.insert(0, HERE)
    import reload_bench
    r = reload_bench.measure(build, pairs, log=lambda line: print("  " + line, flush=True))
    if r is None:
        table.add(figure, "—", "—", "—", "≤ 500 ms", "—", "a reload did not reach its ready signal")
        return
    table.add(figure, fmt_ns(r["ready"] * 1e9), "—", "—", "≤ 500 ms", "yes" if r["ready"] <= 0.5 else "no",
              "the page's own call spacing included")
    mine = r["ready"] - r["spacing"]
    table.add("live reload, the same less the page script's call spacing (%.0f ms)" % (r["spacing"] * 1e3),
              fmt_ns(mine * 1e9), "—", "—", "report", "—", "what the shell and WebKit take")
    # A game on the page API, as pelmo new writes it, has no spacing before its ready signal.
    with tempfile.TemporaryDirectory(prefix="pelmo-bench-new-") as d:
        game = os.path.join(d, "tap")
        subprocess.run([os.path.join(build, "app", "pelmo"), "new", game], stdout=subprocess.DEVNULL, check=True)
        n = reload_bench.measure(build, pairs, log=lambda line: print("  " + line, flush=True), package=game,
                                 edited="style.css")
    figure = "live reload (--dev), save to the ready signal, a game of pelmo new (page API)"
    if n is None:
        table.add(figure, "—", "—", "—", "≤ 500 ms", "—", "a reload did not reach its ready signal")
    else:
        table.add(figure, fmt_ns(n["ready"] * 1e9), "—", "—", "≤ 500 ms", "yes" if n["ready"] <= 0.5 else "no")


def page_api(table, build, pairs):
    figures = ("page API round trip, `await Pelmo.call` with 1 KB each way",
               "page API round trip against the bridge round trip (host call, page, host answer)",
               "page API round trip against a page's own call through the bridge",
               "page API burst: 100 effect calls from one tap, first to last at the host")
    goals = ("≤ 1.2", "≥ 2.5", "report", "≤ 50 ms")
    if not os.environ.get("DISPLAY") or not os.path.exists(os.path.join(build, "bench", "bench_page_api")):
        for figure, goal in zip(figures, goals):
            table.add(figure, "—", "—", "—", goal, "—", "no display")
        return
    sys.path.insert(0, HERE)
    import page_api_bench
    r = page_api_bench.measure(build, pairs, log=lambda line: print("  " + line, flush=True))
    if r is None:
        for figure, goal in zip(figures, goals):
            table.add(figure, "—", "—", "—", goal, "—", "a run did not reach its end")
        return
    t, ft = r["trip"]
    ratio_row(table, figures[0], t * 1e3, ft * 1e3, goals[0],
              note="floor: bare GTK 4 + WebKitGTK program, a script message handler with a reply")
    ratio_row(table, figures[1], t * 1e3, r["bridge"] * 1e3, goals[1], higher_better=True,
              note="1 KB each way, page spacing 0; times faster")
    table.add(figures[2], fmt_ns(t * 1e3), fmt_ns(r["bridge_page"] * 1e3), "%.2f" % (r["bridge_page"] / t),
              goals[2], "—", "CorlithBridge.call with a callback, spacing 0; times faster")
    b = r["burst"] * 1e3
    table.add(figures[3], fmt_ns(b), "—", "—", goals[3], "yes" if b <= 50e6 else "no",
              "each call's effect played by the host as it arrives")


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    webkit = subprocess.run(["pkg-config", "--modversion", "webkitgtk-6.0"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout.strip() or "?"
    load = os.getloadavg()
    return [("CPU", cpu), ("cores", str(os.cpu_count())), ("kernel", platform.release()),
            ("WebKitGTK", webkit), ("load average at start", "%.1f %.1f %.1f" % load),
            ("date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--pairs", type=int, default=7)
    ap.add_argument("--idle-seconds", type=float, default=5.0)
    ap.add_argument("--out")
    a = ap.parse_args()
    info = machine()
    for k, v in info:
        print("%s: %s" % (k, v))
    table = Table()
    micro(table, a.build, a.pairs)
    sound(table, a.build)
    disk(table, a.build, a.pairs)
    idle(table, a.build, a.pairs, a.idle_seconds)
    start(table, a.build, a.pairs)
    reload_(table, a.build, a.pairs)
    page_api(table, a.build, a.pairs)
    if a.out:
        with open(a.out, "w") as f:
            f.write("# Benchmarks\n\nWritten by `scripts/bench` (`bench/run_all.py`): every figure is a ratio "
                    "against a floor or a peer measured in the same run, in interleaved pairs (A B A B ...), "
                    "median of %d pairs unless noted. Lower is better except for throughput rows (≥). "
                    "In-process rows compare CPU time.\n\n" % a.pairs)
            f.write("## Machine\n\n")
            for k, v in info:
                f.write("- %s: %s\n" % (k, v))
            f.write("\n## Figures\n\n" + table.markdown() + "\n")
        print("wrote", a.out)


if __name__ == "__main__":
    main()
