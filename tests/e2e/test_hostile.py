"""Attacks from outside on the real shell: a client of the automation channel that misbehaves, a second
instance on the same socket, hostile pages, frames and redirects, traversal and link tricks against the
local files, oversized and rapid page messages, hostile configuration files, a full or read-only data
folder and a crashing web process. Each case names what it must get."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from pelmo_client import AutomationError, Client, Pelmo

BIN = os.environ.get("PELMO_BIN", "pelmo")
HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "packages", "basic")


class Hostile(unittest.TestCase):
    def start(self, *args, app=BASIC, **kw):
        p = Pelmo(BIN, *args, app=app, **kw)
        self.addCleanup(p.stop)
        return p, p.connect()

    def wait_log(self, p, needle, timeout=15):
        return p.wait_for(lambda: [l for l in p.log_lines() if needle in l], timeout=timeout)

    # ---- the automation channel ----

    def test_a_client_that_never_reads_is_cut_off_and_the_shell_goes_on(self):
        p, c = self.start()
        lazy = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        lazy.connect(p.socket)
        lazy.setblocking(False)
        burst = b'{"cmd":"tree"}\n' * 20000

        def flood():
            view = memoryview(burst)
            while view:
                try:
                    view = view[lazy.send(view):]
                except BlockingIOError:
                    time.sleep(0.01)
                except OSError:
                    return
        t = threading.Thread(target=flood, daemon=True)
        t.start()
        self.wait_log(p, "does not read its answers", timeout=60)
        # The loop never stalled: another client is answered at once.
        other = Client(p.socket, timeout=5)
        self.addCleanup(other.close)
        self.assertEqual(other("tree")["type"], "Stage")
        lazy.close()

    def test_a_line_without_end_is_cut_off_at_the_limit(self):
        p, c = self.start()
        long = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        long.connect(p.socket)
        long.settimeout(20)
        self.addCleanup(long.close)
        chunk = b"x" * (1 << 20)
        closed = False
        try:
            for _ in range(40):  # 40 MB, far over the 16 MB line limit
                long.sendall(chunk)
        except OSError:
            closed = True
        if not closed:
            try:
                closed = long.recv(1) == b""
            except OSError:
                closed = True
        self.assertTrue(closed)
        self.wait_log(p, "request line is longer than")
        self.assertEqual(c("tree")["type"], "Stage")

    def test_a_live_socket_is_never_taken_and_each_instance_removes_only_its_own(self):
        shared = os.path.join(tempfile.mkdtemp(prefix="pelmo-sock-"), "a.sock")
        self.addCleanup(shutil.rmtree, os.path.dirname(shared), True)
        first, c1 = self.start(socket=shared)
        second = Pelmo(BIN, app=BASIC, socket=shared)
        self.addCleanup(second.stop)
        self.assertEqual(second.proc.wait(30), 2)
        reason = second.stderr().strip().splitlines()
        self.assertTrue(any("in use by another running instance" in l for l in reason), reason)
        self.assertEqual(c1("tree")["type"], "Stage")  # still the first one's socket
        # The first one's socket removed under it; a third instance makes its own there.
        os.unlink(shared)
        third, c3 = self.start(socket=shared)
        self.assertTrue(c1("quit"))
        self.assertEqual(first.proc.wait(20), 0)
        self.assertTrue(os.path.exists(shared))
        c3.close()
        self.assertEqual(Client(shared)("tree")["type"], "Stage")

    def test_a_stale_socket_is_replaced(self):
        shared = os.path.join(tempfile.mkdtemp(prefix="pelmo-sock-"), "a.sock")
        self.addCleanup(shutil.rmtree, os.path.dirname(shared), True)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(shared)
        stale.close()  # the file stays, nothing listens
        p, c = self.start(socket=shared)
        self.assertEqual(c("tree")["type"], "Stage")

    # ---- configuration files ----

    def test_configuration_files_that_are_not_small_regular_files_end_the_start(self):
        work = tempfile.mkdtemp(prefix="pelmo-conf-")
        self.addCleanup(shutil.rmtree, work, True)

        def package(name):
            pkg = os.path.join(work, name)
            shutil.copytree(BASIC, pkg)
            return pkg
        fifo_desc = package("fifo-desc")
        os.unlink(os.path.join(fifo_desc, "application.json"))
        os.mkfifo(os.path.join(fifo_desc, "application.json"))
        zero_settings = package("zero-settings")
        os.symlink("/dev/zero", os.path.join(zero_settings, "settings.json"))
        fifo = os.path.join(work, "settings.fifo")
        os.mkfifo(fifo)
        big = os.path.join(work, "big.json")
        with open(big, "w") as f:
            f.write("{" + " " * (2 << 20) + "}")
        cases = [
            (["--app", fifo_desc], "not a regular file"),
            (["--app", zero_settings], "not a regular file"),
            (["--app", BASIC, "--settings", fifo], "not a regular file"),
            (["--app", BASIC, "--settings", "/dev/zero"], "not a regular file"),
            (["--app", BASIC, "--settings", big], "larger than"),
        ]
        for args, reason in cases:
            r = subprocess.run([BIN, "--data-dir", os.path.join(work, "data")] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            lines = [l for l in r.stderr.splitlines() if l.startswith("pelmo: ")]
            self.assertEqual(len(lines), 1, (args, r.stderr))
            self.assertIn(reason, lines[0], args)


if __name__ == "__main__":
    unittest.main()
