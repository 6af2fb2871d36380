"""A long run of the bundled game on the real shell, driven through the automation channel: the game played
by taps, page writes every second, the application sent to the background and back, the network going
away and coming back, and Back answered "no". Memory (RSS and PSS) and open descriptors of the shell and
its WebKit helper processes are sampled at a fixed interval; at the end the samples past the warm-up must
be flat and the log must hold no error line.

    python3 soak.py MINUTES [--binary PELMO] [--sample-seconds 60] [--warmup-minutes 5] [--report FILE]

Run it under a display (./scripts/soak does: Xvfb, a Release build, nice)."""
import argparse
import json
import os
import re
import sys
import time

from pelmo_client import AutomationError, Pelmo
from processes import process_tree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PACKAGE = os.path.join(ROOT, "package")

# A log line that reports something going wrong. The game's own traces never use these words.
ERROR_LINE = re.compile(r"error|fail|cannot|exception|uncaught|refused|lost|damaged", re.IGNORECASE)

ONLINE = [{"name": "wifi", "active": True, "addresses": ["10.0.0.2"]}]


def sample_process(pid):
    """{name, rss_kb, pss_kb, fds} of one process, or None once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            name = f.read().strip()
        rollup = {}
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:", "Private_Clean:", "Private_Dirty:"):
                    rollup[parts[0][:-1]] = int(parts[1])
        fds = len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, ValueError):
        return None
    # Private pages (USS) are this process's alone; PSS also moves with how many other processes on the
    # machine map the same libraries.
    return {"pid": pid, "name": name, "rss_kb": rollup.get("Rss", 0), "pss_kb": rollup.get("Pss", 0),
            "uss_kb": rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0), "fds": fds}


def sample(root):
    procs = [s for s in (sample_process(pid) for pid in process_tree(root)) if s]
    # The sandbox launcher (bwrap) and the D-Bus proxy are WebKit's too; they are counted with the rest.
    return {"procs": procs,
            "rss_kb": sum(p["rss_kb"] for p in procs),
            "pss_kb": sum(p["pss_kb"] for p in procs),
            "uss_kb": sum(p["uss_kb"] for p in procs),
            "fds": sum(p["fds"] for p in procs),
            "shell_pss_kb": sum(p["pss_kb"] for p in procs if p["pid"] == root),
            "shell_fds": sum(p["fds"] for p in procs if p["pid"] == root)}


class Driver:
    """One step per second through the paths a player's input takes."""

    def __init__(self, p, c):
        self.p, self.c, self.tick = p, c, 0
        self.counts = {"writes": 0, "taps": 0, "buttons": 0, "lifecycle": 0, "network": 0, "back_no": 0}
        self.online = True

    def state(self):
        return self.c("eval", script="typeof BrimsyTest === 'object' ? BrimsyTest.state() : {ready: false}")

    def button(self, element_id):
        ok = self.c("eval", script="(function (b) { if (!b || b.disabled) return false; b.click(); return true; })"
                                   "(document.getElementById(%r))" % element_id)
        self.counts["buttons"] += bool(ok)

    def play(self):
        screen = self.state()["screen"]
        if screen == "menu":
            self.button("btn-play")
        elif screen == "play":
            self.counts["taps"] += self.c("eval", script="BrimsyTest.rescueAll()")
        elif screen == "win":
            # Back to the menu after a few levels, so levels stay short.
            self.button("btn-next" if self.tick % 120 < 60 else "btn-menu-win")
        elif screen == "lose":
            self.button("btn-retry" if self.tick % 2 else "btn-menu-lose")
        elif screen == "pause":
            self.button("btn-resume")
        elif screen == "confirm":
            self.button("btn-cancel-reset")

    def write(self):
        self.c("eval", script="CorlithBridge.call('asSetValue', null, {key: 'soak', value: %d}); true" % self.tick)
        self.counts["writes"] += 1

    def back_no(self):
        self.c("key", key="back")
        self.p.wait_for(lambda: len(self.c("dialogs")) == 1, timeout=15)
        self.c("answer", accept=False)
        self.p.wait_for(lambda: not self.c("dialogs"), timeout=15)
        self.counts["back_no"] += 1

    def step(self):
        self.tick += 1
        self.write()
        self.play()
        if self.tick % 10 == 0:
            self.c("lifecycle", state="deactivate")
            self.c("lifecycle", state="activate")
            self.counts["lifecycle"] += 1
        if self.tick % 15 == 0:
            self.online = not self.online
            self.c("network", interfaces=ONLINE if self.online else [])
            self.counts["network"] += 1
        if self.tick % 20 == 5:
            self.back_no()


def flatness(samples, warmup_s, key):
    """Of the samples past the warm-up: (highest of the first half, highest of the second half, growth per
    minute by least squares); None with fewer than four."""
    past = [s for s in samples if s["t"] >= warmup_s]
    if len(past) < 4:
        return None
    xs = [s["t"] / 60 for s in past]
    ys = [s[key] for s in past]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    var = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var if var else 0.0
    half = len(ys) // 2
    return max(ys[:half]), max(ys[half:]), slope


def verdict_of(samples, warmup_s):
    """Flat: the second half past the warm-up reaches no higher than the first half did, within a margin
    (a one-time step during the first half is not growth). PSS is reported but not judged: on a shared
    machine it follows how many other processes map the same libraries."""
    verdict, failures = {}, []
    for key, margin in (("uss_kb", lambda v: v * 0.05 + 16 * 1024), ("rss_kb", lambda v: v * 0.05 + 16 * 1024),
                        ("pss_kb", None), ("fds", lambda v: 2)):
        f = flatness(samples, warmup_s, key) if all(key in s for s in samples) else None
        if not f:
            continue
        first, second, slope = f
        verdict[key] = {"highest_first_half": first, "highest_second_half": second,
                        "growth_per_minute": round(slope, 1)}
        if margin and second - first > margin(first):
            failures.append("%s grew past the warm-up: highest %d in the first half, %d in the second"
                            % (key, first, second))
    return verdict, failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("minutes", type=float)
    ap.add_argument("--binary", default=os.environ.get("PELMO_BIN", "pelmo"))
    ap.add_argument("--sample-seconds", type=float, default=60)
    ap.add_argument("--warmup-minutes", type=float, default=5)
    ap.add_argument("--report", help="the samples and the verdict as JSON")
    args = ap.parse_args()
    warmup_s = min(args.warmup_minutes * 60, args.minutes * 60 / 3)

    p = Pelmo(args.binary, "--network", "wifi", app=PACKAGE)
    failures = []
    samples = []
    try:
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=60)
        d = Driver(p, c)
        p.wait_for(lambda: d.state()["ready"], timeout=30)
        start = time.monotonic()
        next_sample = start
        end = start + args.minutes * 60
        while True:
            now = time.monotonic()
            if now >= next_sample:
                s = sample(p.proc.pid)
                s["t"] = round(now - start)
                samples.append(s)
                print("%5.1f min  USS %7.1f MB  PSS %7.1f MB  RSS %7.1f MB  fds %4d  (shell PSS %6.1f MB, fds %3d; %d processes)"
                      % (s["t"] / 60, s["uss_kb"] / 1024, s["pss_kb"] / 1024, s["rss_kb"] / 1024, s["fds"], s["shell_pss_kb"] / 1024,
                         s["shell_fds"], len(s["procs"])), flush=True)
                next_sample += args.sample_seconds
                if next_sample > end + 1:
                    break
            if p.proc.poll() is not None:
                failures.append("the shell exited with %s" % p.proc.returncode)
                break
            d.step()
            time.sleep(max(0.0, 1.0 - (time.monotonic() - now)))
        print("driven: %s" % json.dumps(d.counts), flush=True)
        stored = c("eval", script="1 + 1")
        if stored != 2:
            failures.append("the page stopped answering")
    except AutomationError as e:
        failures.append("automation: %s" % e)
    finally:
        code = p.stop()
    errors = [line for line in p.log_lines() if ERROR_LINE.search(line)]
    if errors:
        failures.append("%d error lines in the log, first: %s" % (len(errors), errors[0]))
    if code != 0:
        failures.append("the shell's exit code on SIGTERM was %s" % code)
    verdict, grew = verdict_of(samples, warmup_s)
    failures += grew
    print("past the warm-up (%.0f s): %s" % (warmup_s, json.dumps(verdict)))
    if args.report:
        with open(args.report, "w") as f:
            json.dump({"minutes": args.minutes, "samples": samples, "verdict": verdict, "failures": failures,
                       "error_lines": errors[:20], "log": p.log}, f, indent=1)
    for failure in failures:
        print("FAIL: " + failure)
    print("soak %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
