"""Drives a running pelmo through its automation channel (one JSON request per line)."""
import json
import os
import socket
import subprocess
import tempfile
import time


class AutomationError(Exception):
    pass


class Client:
    def __init__(self, path, timeout=20.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buf = b""

    def request(self, req):
        self.sock.sendall((json.dumps(req) + "\n").encode())
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AutomationError("connection closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def send_raw(self, data):
        self.sock.sendall(data)

    def __call__(self, cmd, **args):
        answer = self.request(dict(cmd=cmd, **args))
        if not answer.get("ok"):
            raise AutomationError(answer.get("error"))
        return answer.get("result")

    def close(self):
        self.sock.close()


def serial(test):
    """Marks a test that must run alone (it measures time, or changes the machine); CTest runs it by itself."""
    test.pelmo_serial = True
    return test


def find(node, name):
    """First node named `name` in a tree answer, depth first."""
    if node.get("name") == name:
        return node
    for child in node.get("children", []):
        hit = find(child, name)
        if hit:
            return hit
    return None


def boxes(tree):
    """Every message box in a tree answer, depth first."""
    found = [tree] if tree["type"] == "MsgManager" else []
    for child in tree["children"]:
        found += boxes(child)
    return found


class Pelmo:
    """Starts pelmo with an automation socket in a fresh data folder; stops it on exit."""

    def __init__(self, binary, *args, app=None, env=None, socket=None, data=None, wrap=()):
        self.dir = tempfile.mkdtemp(prefix="pelmo-e2e-")
        self.socket = socket or os.path.join(self.dir, "automation.sock")
        self.data = data or os.path.join(self.dir, "data")
        self.log = os.path.join(self.dir, "pelmo.log")
        cmd = list(wrap) + [binary, "--data-dir", self.data, "--automation", self.socket,
               "--log", self.log]
        if app:
            cmd += ["--app", app]
        cmd += list(args)
        # Files, not pipes: the debug log also goes to stderr and must never fill a pipe nobody reads.
        self.out_path = os.path.join(self.dir, "stdout.txt")
        self.err_path = os.path.join(self.dir, "stderr.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, stdout=out, stderr=err, env=dict(os.environ, **(env or {})))
        self.client = None

    def connect(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AutomationError("pelmo exited early: %s" % self.stderr())
            if os.path.exists(self.socket):
                try:
                    self.client = Client(self.socket)
                    return self.client
                except OSError:
                    pass
            time.sleep(0.05)
        raise AutomationError("no automation socket after %.0f s" % timeout)

    def wait_for(self, predicate, timeout=30.0, interval=0.1):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = predicate()
            if last:
                return last
            time.sleep(interval)
        raise AutomationError("condition not met in %.0f s (last: %r)" % (timeout, last))

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_lines(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self, timeout=15.0):
        if self.client:
            self.client.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
