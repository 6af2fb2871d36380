"""Crash and fault loops on the real shell: kill -9 at random moments during page writes, during a store
flush, during the copy of the game folder and during the erase ordered by the remote configuration; and a
full data folder (a small tmpfs) during the copy and during a flush.

After every kill the store file must pass `PRAGMA integrity_check` and hold every value whose flush the
shell reported done (its "SharedObject.Flush.Success" log line), the next start must hand the page those
values, and the game folder is either marked as prepared and complete, or not marked; the next start
prepares it completely and no temporary file is left behind.

    python3 crashloop.py ROUNDS [--scenario writes,flush,copy,erase,diskfull] [--binary PELMO] [--seed N]

ROUNDS is per scenario. Run it under a display (./scripts/crashloop does: Xvfb, a Release build, nice)."""
import argparse
import hashlib
import http.server
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from pelmo_client import AutomationError, Pelmo
from stored import put_record, root_record

HERE = os.path.dirname(os.path.abspath(__file__))
CRASH = os.path.join(HERE, "packages", "crash")
STORE = "qqClientGame_Main"
USER = "jsObject"  # the record the page's values live in
FLUSHED = "LocalStoreManager: SharedObject.Flush.Success status"
WRITE = "_serializeObject =>asSetValue"
UNFINISHED = re.compile(r"^\..+\.partial-[A-Za-z0-9]{6}$")  # a write in progress (temporary name, renamed last)
MARKER = "corlithb.init"


class Fault(AssertionError):
    pass


def check(cond, what):
    if not cond:
        raise Fault(what)


# ---- what is on disk ----------------------------------------------------------------------------------

def storage(data):
    return os.path.join(data, "storage")


def read_store(data):
    """(integrity check answer, the stored root record or None) of a copy of the store files: opening the
    real ones would let this process recover a hot journal before the shell gets to do it."""
    db = os.path.join(storage(data), "local-stores.sqlite")
    if not os.path.exists(db):
        return "ok", None
    scratch = tempfile.mkdtemp(prefix="pelmo-store-")
    try:
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(db + suffix):
                shutil.copyfile(db + suffix, os.path.join(scratch, "s.sqlite" + suffix))
        con = sqlite3.connect(os.path.join(scratch, "s.sqlite"))
        try:
            integrity = "; ".join(r[0] for r in con.execute("PRAGMA integrity_check"))
            root = root_record(con, STORE)
        finally:
            con.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return integrity, root


def stored_values(data):
    integrity, root = read_store(data)
    check(integrity == "ok", "the store file fails its integrity check: %s" % integrity)
    return (root or {}).get(USER) or {}


def write_store(data, user_record):
    """Puts a record in the store while the shell is not running (a start-up state for the erase loop)."""
    os.makedirs(storage(data), exist_ok=True)
    con = sqlite3.connect(os.path.join(storage(data), "local-stores.sqlite"))
    try:
        con.execute("PRAGMA journal_mode=WAL")
        put_record(con, STORE, USER, user_record)
        con.commit()
    finally:
        con.close()


def leftovers(data):
    """Temporary files of writes in progress anywhere in what the shell writes (WebKit's folder aside)."""
    found = []
    for root, dirs, files in os.walk(data):
        if root == data and "webkit" in dirs:
            dirs.remove("webkit")
        found += [os.path.join(root, f) for f in files if UNFINISHED.match(f)]
    return found


def marker_dir(data):
    for root, dirs, files in os.walk(storage(data)):
        if MARKER in files:
            return root
    return None


def read_marker(data):
    """The version the marker records, or None without a marker."""
    where = marker_dir(data)
    if not where:
        return None
    try:
        with open(os.path.join(where, MARKER), "rb") as f:
            b = f.read()
    except FileNotFoundError:
        return None  # a running start removed it after the walk saw it
    check(len(b) >= 2 and len(b) - 2 >= (b[0] << 8 | b[1]), "the marker is torn: %r" % b[:40])
    return b[2:2 + (b[0] << 8 | b[1])].decode("utf-8")


def folder_digest(folder):
    out = {}
    for root, dirs, files in os.walk(folder):
        for f in files:
            if UNFINISHED.match(f):
                continue
            path = os.path.join(root, f)
            with open(path, "rb") as fh:
                out[os.path.relpath(path, folder)] = hashlib.sha1(fh.read()).hexdigest()
    return out


def working_folder(data):
    where = marker_dir(data)
    if not where:
        return None
    dirs = [d for d in os.listdir(where) if os.path.isdir(os.path.join(where, d))]
    return os.path.join(where, dirs[0]) if len(dirs) == 1 else None


def check_prepared(data, reference, versions):
    """A marker present claims a complete folder: then every file is there with the content of a complete
    preparation. Answers the marker's version (None: not marked)."""
    version = read_marker(data)
    if version is None:
        return None
    check(version in versions, "the marker records %r, not one of %r" % (version, versions))
    got = folder_digest(working_folder(data))
    missing = sorted(set(reference) - set(got))
    differ = sorted(k for k in reference if k in got and got[k] != reference[k])
    check(not missing and not differ, "the folder is marked as prepared but %d files are missing, %d differ (%s)"
          % (len(missing), len(differ), (missing + differ)[:3]))
    return version


# ---- the shell ------------------------------------------------------------------------------------------

class Run:
    """One start of the shell on a data folder."""

    def __init__(self, binary, app, data, *args):
        self.p = Pelmo(binary, "--network", "wifi", *args, app=app, data=data)
        self.started = time.monotonic()
        self.c = None

    def connect(self):
        self.c = self.p.connect(timeout=60)
        return self.c

    def received(self, timeout=90):
        """The page's start record (the values the shell read from its store)."""
        try:
            if not self.c:
                self.connect()
            got = self.p.wait_for(lambda: self.c("eval", script="(window.received || []).length ? window.received[0] : null")
                                  if self.c("state")["webView"]["attached"] else None, timeout=timeout)
        except AutomationError as e:
            raise Fault("no start record for the page (%s); the log ends:\n%s" % (e, "\n".join(self.lines()[-8:])))
        return got["shareObject"]

    def wait(self, predicate, timeout=60, interval=0.05):
        """Waits as the client does; a timeout says what the shell logged last and how it is."""
        try:
            return self.p.wait_for(predicate, timeout=timeout, interval=interval)
        except AutomationError as e:
            raise Fault("%s; the shell %s; its log ends:\n%s\nits stderr ends:\n%s" % (
                e, "is running" if self.p.proc.poll() is None else "exited with %s" % self.p.proc.returncode,
                "\n".join(self.lines()[-8:]), self.p.stderr()[-800:]))

    def kill(self):
        if self.p.proc.poll() is None:
            self.p.proc.send_signal(signal.SIGKILL)
        self.p.proc.wait()
        if self.p.client:
            self.p.client.close()
            self.p.client = None

    def stop(self):
        code = self.p.stop()
        check(code == 0, "the shell's exit code on SIGTERM was %s: %s" % (code, self.p.stderr()[-400:]))

    def lines(self):
        return self.p.log_lines()

    def cleanup(self):
        self.kill()
        shutil.rmtree(self.p.dir, ignore_errors=True)


def held_through(plan, lines):
    """Index of the last write the shell reported flushed, by its log: the n-th write line is the page's n-th
    write. A success line in the middle of a burst may follow a write that arrived after that flush had run
    (the notice is posted), so such a line vouches only for the bursts before."""
    burst_of = [b for b, n in enumerate(plan) for _ in range(n)]
    first_of = {}
    for i, b in enumerate(burst_of):
        first_of.setdefault(b, i)
    sent, held = 0, -1
    for line in lines:
        if line == WRITE:
            sent += 1
        elif line == FLUSHED and sent:
            mid = sent < len(burst_of) and burst_of[sent] == burst_of[sent - 1]
            held = max(held, first_of[burst_of[sent - 1]] - 1 if mid else sent - 1)
    return held, sent


def newer(a, b):
    return (a["round"], a["n"]) >= (b["round"], b["n"])


def check_holds(values, required, where):
    for key, want in required.items():
        got = values.get(key)
        check(isinstance(got, dict) and newer(got, want),
              "%s: %s should hold round %d write %d (flush reported done), holds %r"
              % (where, key, want["round"], want["n"], got and {k: got.get(k) for k in ("round", "n")}))


# ---- scenarios -----------------------------------------------------------------------------------------

class Loop:
    def __init__(self, binary, work, rng, say):
        self.binary, self.work, self.rng, self.say = binary, work, rng, say
        self.figures = {}
        self.done = {}  # rounds that passed their checks, by scenario

    def data_dir(self, name):
        d = os.path.join(self.work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def reference(self, data, app, *args):
        """Digest of the game folder as a complete start prepares it on this data folder."""
        run = Run(self.binary, app, data, *args)
        try:
            run.received()
            digest = folder_digest(working_folder(data))
            run.stop()
        finally:
            run.cleanup()
        check(digest, "no prepared game folder after a complete start")
        return digest

    def page_writes(self, rounds, big):
        """Bursts of page writes, killed at a random moment (writes) or around the flush after a burst (big
        values, so the flush has something to do)."""
        name = "flush" if big else "writes"
        data = self.data_dir(name)
        ref = self.reference(data, CRASH)
        required, outcomes = {}, {}
        keys = 3 if big else 8
        for r in range(1, rounds + 1):
            run = Run(self.binary, CRASH, data)
            try:
                values = run.received()
                check_holds(values, required, "round %d, the next start" % r)
                check(not leftovers(data), "temporary files left after a start: %s" % leftovers(data)[:3])
                check_prepared(data, ref, ["1.0.0"])
                plan = [self.rng.randint(2, 4) for _ in range(4)]
                pad = self.rng.randint(256 * 1024, 2 * 1024 * 1024) if big else 8
                pause = 1800
                run.c("eval", script="writes(%d, %s, %d, %d, %d)" % (r, json.dumps(plan), keys, pad, pause))
                if big:
                    b = self.rng.randrange(2)
                    upto = sum(plan[:b + 1])
                    run.wait(lambda: run.lines().count(WRITE) >= upto, timeout=60, interval=0.01)
                    time.sleep(self.rng.uniform(0.8, 1.6))  # the quiet-period flush comes 1 s after the last write
                else:
                    time.sleep(self.rng.uniform(0, sum(n * 0.5 for n in plan) + len(plan) * pause / 1000))
                run.kill()
                held, sent = held_through(plan, run.lines())
                for i in range(held + 1):
                    key = "k%d" % (i % keys)
                    if key not in required or newer({"round": r, "n": i}, required[key]):
                        required[key] = {"round": r, "n": i}
                values = stored_values(data)
                check_holds(values, required, "round %d, the store file after the kill" % r)
                for key, v in values.items():
                    check(v["round"] < r or v["n"] < sent, "%s holds write %d of round %d, never sent" % (key, v["n"], r))
                kind = "reported" if held == sent - 1 and sent else (
                    "stored, not yet reported" if any(v["round"] == r and v["n"] > held for v in values.values())
                    else "not stored")
                outcomes[kind] = outcomes.get(kind, 0) + 1
            finally:
                run.cleanup()
            self.done[name] = r
            if r % 25 == 0:
                self.say("%s: %d rounds, kill outcomes of the last write %s" % (name, r, outcomes))
        run = Run(self.binary, CRASH, data)
        try:
            check_holds(run.received(), required, "after the last round")
            run.stop()
        finally:
            run.cleanup()
        self.figures[name] = {"rounds": rounds, "last write at the kill": outcomes}

    def copy(self, rounds, game):
        """The copy of a large game folder, killed at a random moment; each kill is followed by a start that
        must prepare it completely. Rounds alternate between an upgrade (a new version) and a start with the
        prepared folder gone (a first start, the store kept)."""
        data = self.data_dir("copy")
        app = os.path.join(self.work, "copy-app")
        shutil.rmtree(app, ignore_errors=True)
        shutil.copytree(game, app)
        version = [1]

        def set_version():
            with open(os.path.join(app, "application.json"), "w") as f:
                json.dump({"id": "net.pelmo.test.crash", "name": "Crash", "version": "1.0.%d" % version[0]}, f)

        set_version()
        # The first complete start: the reference folder, and a value in the store that must outlive everything.
        run = Run(self.binary, app, data)
        try:
            run.received()
            ref = folder_digest(working_folder(data))
            run.c("eval", script="writes(0, [1], 1, 8, 0)")
            run.wait(lambda: FLUSHED in run.lines(), timeout=30)
            run.stop()
        finally:
            run.cleanup()
        kept = {"k0": {"round": 0, "n": 0}}
        # When the copy of an upgrade runs here (its marker removed, then written again): the kills fall
        # anywhere around it.
        version[0] += 1
        set_version()
        run = Run(self.binary, app, data)
        try:
            run.wait(lambda: read_marker(data) != "1.0.1", timeout=120, interval=0.002)
            begins = time.monotonic() - run.started
            run.wait(lambda: read_marker(data) is not None, timeout=120, interval=0.002)
            ends = time.monotonic() - run.started
            run.received()
            run.stop()
        finally:
            run.cleanup()
        self.say("copy: %d files, the copy runs from %.2f s to %.2f s after the spawn" % (len(ref), begins, ends))
        outcomes = {}
        for r in range(1, rounds + 1):
            old = "1.0.%d" % version[0]
            if r % 2:
                version[0] += 1
                set_version()
            else:
                shutil.rmtree(marker_dir(data) or os.path.join(storage(data), "install"), ignore_errors=True)
            new = "1.0.%d" % version[0]
            run = Run(self.binary, app, data)
            try:
                if r % 2:
                    # An upgrade: from the marker's removal (the copy begins) to a little past its end.
                    run.wait(lambda: read_marker(data) != old, timeout=60, interval=0.002)
                    time.sleep(self.rng.uniform(0, (ends - begins) * 1.2))
                else:
                    time.sleep(self.rng.uniform(begins * 0.7, ends + (ends - begins) * 0.2))
                run.kill()
            finally:
                run.cleanup()
            marked = check_prepared(data, ref, [old, new])
            kind = "marked complete" if marked == new else ("old copy, untouched" if marked else "not marked")
            outcomes[kind] = outcomes.get(kind, 0) + 1
            check_holds(stored_values(data), kept, "round %d, the store file after the kill" % r)
            run = Run(self.binary, app, data)
            try:
                check_holds(run.received(), kept, "round %d, the next start" % r)
                check(check_prepared(data, ref, [new]) == new, "the next start did not mark the folder prepared")
                check(not leftovers(data), "temporary files left after the next start: %s" % leftovers(data)[:3])
                run.stop()
            finally:
                run.cleanup()
            self.done["copy"] = r
            if r % 25 == 0:
                self.say("copy: %d rounds, state at the kill %s" % (r, outcomes))
        self.figures["copy"] = {"rounds": rounds, "files": len(ref), "copy seconds": round(ends - begins, 2),
                                "state at the kill": outcomes}

    def erase(self, rounds):
        """The erase ordered by the remote configuration, killed at a random moment: the store then holds
        all it held, or nothing; the start after it (no configuration server) hands the page the same."""
        data = self.data_dir("erase")
        server = ConfigServer('<?xml version="1.0" encoding="utf-8"?><config>'
                              '<version lownumber="1.0.0" number="1.0.0" msgnew="0" isClearLocalData="true"/>'
                              '<request qunUrl="" appUrl=""/></config>')
        settings = os.path.join(self.work, "erase-settings.json")
        with open(settings, "w") as f:
            json.dump({"remoteConfigUrl": server.url}, f)
        try:
            self.reference(data, CRASH)
            # How long a start takes to reach the erase (the page's start record comes right after it).
            write_store(data, {"k0": {"round": 0, "n": 0, "pad": ""}})
            run = Run(self.binary, CRASH, data, "--settings", settings)
            try:
                check(run.received() == {}, "the erase ordered by the configuration did not happen")
                run.stop()
            finally:
                run.cleanup()
            check(stored_values(data) == {}, "the erased store still holds values after a normal close")
            outcomes = {}
            for r in range(1, rounds + 1):
                # The start before: a normal one puts a value in the store through the page.
                run = Run(self.binary, CRASH, data)
                try:
                    run.received()
                    run.c("eval", script="writes(%d, [1], 1, 8, 0)" % r)
                    run.wait(lambda: FLUSHED in run.lines(), timeout=30)
                    run.stop()
                finally:
                    run.cleanup()
                before = stored_values(data)
                check(before.get("k0", {}).get("round") == r, "round %d: the value was not stored" % r)
                hits = len(server.hits)
                run = Run(self.binary, CRASH, data, "--settings", settings)
                try:
                    # The erase follows the configuration's answer within milliseconds.
                    run.wait(lambda: len(server.hits) > hits, timeout=60, interval=0.002)
                    time.sleep(self.rng.uniform(0, 0.08))
                    run.kill()
                finally:
                    run.cleanup()
                after = stored_values(data)
                check(after in ({}, before), "round %d: after the kill the store holds %r, neither all nor nothing"
                      % (r, after))
                kind = "erased" if after == {} else "not yet erased"
                outcomes[kind] = outcomes.get(kind, 0) + 1
                run = Run(self.binary, CRASH, data)
                try:
                    got = run.received()
                    check(got == after, "round %d: the next start hands the page %r, the file holds %r" % (r, got, after))
                    check(not leftovers(data), "temporary files left: %s" % leftovers(data)[:3])
                    run.stop()
                finally:
                    run.cleanup()
                self.done["erase"] = r
                if r % 25 == 0:
                    self.say("erase: %d rounds, %s" % (r, outcomes))
            self.figures["erase"] = {"rounds": rounds, "store at the kill": outcomes}
        finally:
            server.close()

    def diskfull(self, game):
        """A tmpfs as the data folder, full during the copy of an upgrade and during a flush."""
        if os.geteuid() != 0:
            self.figures["diskfull"] = "skipped: mounting a tmpfs needs root"
            return "skipped: mounting a tmpfs needs root"
        app = os.path.join(self.work, "full-app")
        shutil.rmtree(app, ignore_errors=True)
        shutil.copytree(game, app)
        # Pages that preparing makes larger than the margin the shell asks for each file (the bridge
        # script goes into every page, and a tmpfs gives each file whole 4 KB pages): more than enough of
        # them that a copy made from nothing outgrows the room asked before it.
        tiny = os.path.join(app, "www", "tiny")
        os.makedirs(tiny)
        for i in range(2000 + sum(len(fs) for _, _, fs in os.walk(game))):
            with open(os.path.join(tiny, "p%d.html" % i), "w") as f:
                f.write("<html><head></head><body>%d</body></html>" % i)
        size = game_bytes(app)
        mount = os.path.join(self.work, "tmpfs")
        os.makedirs(mount, exist_ok=True)
        # Room for what the shell asks before a copy (the game, a margin per file) beside a copy made
        # before, the store and WebKit's files.
        files = sum(len(fs) for _, _, fs in os.walk(app))
        megs = (2 * size + 8 * 1024 * files) // (1024 * 1024) + 120
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0700" % megs, "tmpfs", mount],
                           capture_output=True, text=True)
        if r.returncode != 0:
            self.figures["diskfull"] = "skipped: cannot mount a tmpfs: " + r.stderr.strip()
            return self.figures["diskfull"]
        try:
            self.figures["diskfull"] = self._diskfull(mount, app, size)
        finally:
            subprocess.run(["umount", "-l", mount])
        return None

    def _diskfull(self, mount, app, size):
        data = os.path.join(mount, "data")
        filler = os.path.join(mount, "filler")
        seen = {}

        def set_version(v):
            with open(os.path.join(app, "application.json"), "w") as f:
                json.dump({"id": "net.pelmo.test.crash", "name": "Crash", "version": v}, f)

        def fill(leave=0):
            """Takes every free byte of the tmpfs but `leave` (at once: a copy does not wait)."""
            fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
            def free():
                st = os.statvfs(mount)
                return st.f_bavail * st.f_frsize - leave

            try:
                at, want = os.fstat(fd).st_size, free()
                while want > 4096:
                    try:
                        os.posix_fallocate(fd, at, want)
                        at += want
                        want = free()
                    except OSError:
                        want //= 2  # a little less than what statvfs said: take it in halves
            finally:
                os.close(fd)

        def complete_start(version):
            run = Run(self.binary, app, data)
            try:
                values = run.received()
                check(read_marker(data) == version, "the folder is not marked prepared for %s" % version)
                return run, values
            except BaseException:
                run.cleanup()
                raise

        set_version("1.0.1")
        run, _ = complete_start("1.0.1")
        try:
            ref = folder_digest(working_folder(data))
            copy_bytes = sum(os.lstat(os.path.join(r, f)).st_blocks * 512
                             for r, _, fs in os.walk(working_folder(data)) for f in fs)
            run.c("eval", script="writes(1, [3], 3, 1024, 0)")
            run.wait(lambda: run.lines().count(FLUSHED) >= 1 and run.lines().count(WRITE) == 3, timeout=30)
            run.wait(lambda: stored_values(data).get("k2"), timeout=10)
            run.stop()
        finally:
            run.cleanup()
        kept = stored_values(data)
        check(len(kept) == 3, "the three values were not stored: %r" % kept)

        # 1. An upgrade the data folder has no room for, found before anything is touched.
        fill(leave=size // 2)
        set_version("1.0.2")
        run = Run(self.binary, app, data)
        try:
            values = run.received()
            log = "\n".join(run.lines())
            check("no space left" in log, "no clear line about the full disk before the copy:\n" + log[-800:])
            asked = re.search(r"the game needs (\d+)", log)
            check(asked, "the line about the full disk does not say how much the game needs:\n" + log[-800:])
            asked = int(asked.group(1))
            check(values == kept, "the page got %r after the refused upgrade, %r was stored" % (values, kept))
            check(check_prepared(data, ref, ["1.0.1"]) == "1.0.1", "the old copy is no longer marked prepared")
            run.stop()
        finally:
            run.cleanup()
        seen["upgrade with no room"] = "refused before the copy, the game ran from the copy prepared before"

        # 2. The disk fills up while the copy runs: the room the shell asks for is there, but a copy made
        # from nothing (the earlier copy is gone) needs more than that, so it runs out part-way.
        slack = 1024 * 1024  # what the shell writes before it asks (the store's shared memory file, …)
        check(copy_bytes > asked + 2 * slack, "the prepared game (%d bytes) does not outgrow the %d bytes asked "
              "for it: the copy could not run out of room" % (copy_bytes, asked))
        upgraded, version = "1.0.1", "1.0.3"
        shutil.rmtree(working_folder(data))
        os.remove(filler)
        fill(leave=asked + slack)
        set_version(version)
        run = Run(self.binary, app, data)
        try:
            run.wait(lambda: run.p.proc.poll() is not None or read_marker(data) == version
                     or any("CorlithDisk" in l and "space" in l.lower() for l in run.lines()), timeout=60)
            lines = [l for l in run.lines() if "No space left" in l or "no space left" in l]
            check(lines, "no clear line about the full disk during the copy:\n" + "\n".join(run.lines()[-10:]))
            check(not any("the game needs" in l for l in lines), "refused before the copy: " + lines[0][-200:])
            seen["full during the copy"] = "…" + lines[0][-160:]
        finally:
            run.cleanup()
        check(check_prepared(data, ref, [upgraded, version]) is None, "a copy stopped by the full disk is marked prepared")
        check(stored_values(data) == kept, "the store lost values when the disk filled during the copy")
        os.remove(filler)
        run, values = complete_start(version)
        try:
            check(values == kept, "after the disk had room again the page got %r, %r was stored" % (values, kept))
            check(check_prepared(data, ref, [version]) == version, "the copy is not complete")
            check(not leftovers(data), "temporary files left: %s" % leftovers(data)[:3])

            # 3. A flush on a full disk: a clear line, and what was stored before stays.
            fill()
            run.c("eval", script="writes(2, [2], 3, 4 * 1024 * 1024, 0)")
            run.wait(lambda: run.lines().count(WRITE) == 2, timeout=30)
            run.wait(lambda: any("flush failed" in l for l in run.lines()), timeout=30)
            line = [l for l in run.lines() if "flush failed" in l][0]
            check("full" in line or "space" in line, "the flush failure does not say the disk is full: " + line)
            seen["full during a flush"] = line[:200]
            check(stored_values(data) == kept, "a failed flush changed what was stored")
            run.kill()
        finally:
            run.cleanup()
        check(stored_values(data) == kept, "the store lost values after a failed flush and a kill")
        os.remove(filler)
        run, values = complete_start(version)
        try:
            check(values == kept, "after the failed flush the page got %r, %r was stored" % (values, kept))
            run.stop()
        finally:
            run.cleanup()
        return seen


class ConfigServer:
    """The remote configuration on 127.0.0.1: one document for every request."""

    def __init__(self, document):
        body = document.encode()
        self.hits = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.hits.append(time.monotonic())
                self.send_response(200)
                self.send_header("Content-Type", "text/xml; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = "http://127.0.0.1:%d/config.xml" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def make_game(folder, files=6000, big_files=4, big_mb=8, seed=1):
    """The crash page plus many pages, scripts and pictures, and a few large files: a copy that takes a
    while. Deterministic for a seed."""
    rng = random.Random(seed)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(CRASH, folder)
    www = os.path.join(folder, "www")
    for i in range(files):
        sub = os.path.join(www, "level%02d" % (i % 40))
        os.makedirs(sub, exist_ok=True)
        kind = i % 5
        if kind == 0:
            with open(os.path.join(sub, "page%d.html" % i), "w") as f:
                f.write("<html><head><title>%d</title></head><body>" % i +
                        "".join('<img src="appfile:/level%02d/pic%d.png">' % (j % 40, j) for j in range(200)) + "</body></html>")
        elif kind == 1:
            with open(os.path.join(sub, "code%d.js" % i), "w") as f:
                f.write("var a%d = 'appfile:/level00/pic1.png';\n" % i * 300)
        else:
            with open(os.path.join(sub, "pic%d.png" % i), "wb") as f:
                f.write(rng.randbytes(rng.randint(8, 96) * 1024))
    for i in range(big_files):
        with open(os.path.join(www, "music%d.ogg" % i), "wb") as f:
            for _ in range(big_mb):
                f.write(rng.randbytes(1 << 20))
    return folder


def game_bytes(folder):
    return sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(folder) for f in fs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rounds", type=int, help="rounds per scenario")
    ap.add_argument("--scenario", default="writes,flush,copy,erase,diskfull")
    ap.add_argument("--binary", default=os.environ.get("PELMO_BIN", "pelmo"))
    ap.add_argument("--seed", type=int, help="the kill moments' random seed (default: a fresh one)")
    ap.add_argument("--work", help="folder for the data folders (default: a new temporary one)")
    ap.add_argument("--report", help="the figures as JSON")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="pelmo-crashloop-")
    os.makedirs(work, exist_ok=True)
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 30)
    rng = random.Random(args.seed)

    def say(text):
        print(time.strftime("%H:%M:%S ") + text, flush=True)

    say("seed %d, work folder %s" % (args.seed, work))
    loop = Loop(args.binary, work, rng, say)
    game = None
    failed = []
    for name in args.scenario.split(","):
        started = time.monotonic()
        try:
            if name in ("copy", "diskfull") and not game:
                game = make_game(os.path.join(work, "game"))
                say("generated game: %.0f MB" % (game_bytes(game) / 1e6))
            if name == "writes":
                loop.page_writes(args.rounds, big=False)
            elif name == "flush":
                loop.page_writes(args.rounds, big=True)
            elif name == "copy":
                loop.copy(args.rounds, game)
            elif name == "erase":
                loop.erase(args.rounds)
            elif name == "diskfull":
                loop.diskfull(game)
            else:
                raise SystemExit("unknown scenario " + name)
        except (Fault, AutomationError) as e:
            failed.append("%s: %s" % (name, e))
            loop.figures[name] = {"rounds passed before the failure": loop.done.get(name, 0), "failure": str(e)}
            say("FAIL %s: %s" % (name, e))
        took = time.monotonic() - started
        fig = loop.figures.get(name)
        if isinstance(fig, dict):
            fig["seconds"] = round(took)
        say("%s: %s" % (name, json.dumps(fig, ensure_ascii=False)))
    if args.report:
        with open(args.report, "w") as f:
            json.dump({"seed": args.seed, "figures": loop.figures, "failed": failed}, f, indent=1, ensure_ascii=False)
    say("crash loops %s" % ("failed" if failed else "passed"))
    if not args.work and not failed:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
