"""Headless Chromium driven through the DevTools protocol, and loopback servers for a built site.

    with Site(out_dir) as site, Browser() as b:
        b.open(site.url("index.html"))
        b.wait_for("window.pelmoLog && window.pelmoLog.length > 0")
        b.screenshot("shot.png")

Runs on Debian's python3 with python3-websockets; one asyncio loop per browser, used synchronously.
"""
import asyncio
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import tempfile
import threading
import time
import urllib.request

import websockets

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".webmanifest": "application/manifest+json"})
    prefix = "/"  # the path the folder is served under; anything else is not found
    requests = None  # a list the paths asked for are added to

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def send_head(self):
        if self.requests is not None:
            self.requests.append(self.path)
        if self.prefix != "/":
            if not self.path.startswith(self.prefix):
                self.send_error(404)
                return None
            self.path = "/" + self.path[len(self.prefix):]
        return super().send_head()


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Site:
    """A folder served on a loopback port of its own (so two sites are two origins), under prefix ("/a/b/");
    `requests` lists the paths asked for, in order."""

    def __init__(self, folder, handler_class=None, prefix="/"):
        self.prefix = prefix
        self.requests = []
        served = type("Served", (handler_class or QuietHandler,), {"prefix": prefix, "requests": self.requests})
        self.server = _Server(("127.0.0.1", 0), functools.partial(served, directory=folder))
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d%s%s" % (self.port, self.prefix, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, width=640, height=960):
        if not CHROMIUM:
            raise BrowserError("no chromium")
        self.profile = tempfile.mkdtemp(prefix="pelmo-chromium-")
        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--mute-audio",
             "--autoplay-policy=no-user-gesture-required", "--remote-debugging-port=0",
             "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        port = None
        deadline = time.time() + 30
        while time.time() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                break
            if "DevTools listening on ws://" in line:
                port = int(line.split("ws://")[1].split("/")[0].split(":")[1])
                break
        if port is None:
            self.close()
            raise BrowserError("chromium did not open its DevTools port")
        threading.Thread(target=self._drain, daemon=True).start()
        page = None
        for _ in range(100):
            pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
            page = next((p for p in pages if p.get("type") == "page"), None)
            if page:
                break
            time.sleep(0.1)
        if not page:
            self.close()
            raise BrowserError("chromium has no page")
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)

        async def connect():
            return await websockets.connect(page["webSocketDebuggerUrl"], max_size=64 * 1024 * 1024)

        self.ws = self.loop.run_until_complete(connect())
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)

    def _drain(self):
        for _ in self.proc.stderr:
            pass

    # ---- protocol ----

    async def _call(self, method, params):
        self.next_id += 1
        mine = self.next_id
        await self.ws.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            msg = json.loads(await self.ws.recv())
            if msg.get("id") == mine:
                if "error" in msg:
                    raise BrowserError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def call(self, method, **params):
        return self.loop.run_until_complete(asyncio.wait_for(self._call(method, params), 60))

    # ---- the page ----

    def open(self, url):
        self.call("Page.navigate", url=url)

    def before_load(self, script):
        """Runs script in every new document before its own scripts (the hosting page's functions)."""
        self.call("Page.addScriptToEvaluateOnNewDocument", source=script)

    def request(self, cmd, **fields):
        """One command of the browser build's automation channel, answered at once or later (eval)."""
        answer = json.loads(self.eval(
            "new Promise(function (done) { Module.pelmoAutomationAnswer(%s, done); })"
            % json.dumps(json.dumps(dict(cmd=cmd, **fields)))))
        if not answer["ok"]:
            raise BrowserError("%s: %s" % (cmd, answer["error"]))
        return answer["result"]

    def offline(self, on=True):
        """The page's network cut (navigator.onLine false, its requests fail) or given back."""
        self.call("Network.enable")
        self.call("Network.emulateNetworkConditions", offline=on, latency=0, downloadThroughput=-1,
                  uploadThroughput=-1)

    def automation(self, name, *arguments):
        """One request of the browser build's automation (the page must have set PELMO_AUTOMATION)."""
        answer = json.loads(self.eval("Module.pelmoAutomation(%s)" % json.dumps(
            json.dumps({"call": name, "arguments": list(arguments)}))))
        if not answer["ok"]:
            raise BrowserError("%s: %s" % (name, answer["error"]))
        return answer["result"]

    def eval(self, expression):
        """The value of an expression in the hosting page (JSON-able), raising on an exception."""
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise BrowserError("%s: %s" % (expression[:80], r["exceptionDetails"].get("exception", {})
                                            .get("description", r["exceptionDetails"].get("text"))))
        return r["result"].get("value")

    def game(self, expression):
        """The same in the game's frame (the first web view)."""
        return self.eval("(function(){var f=document.querySelector('#pelmo-canvas-frames iframe');"
                         "return f.contentWindow.eval(%s);})()" % json.dumps(expression))

    def wait_for(self, expression, timeout=60, interval=0.1):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.eval(expression)
                if last:
                    return last
            except BrowserError as e:
                last = str(e)
            time.sleep(interval)
        raise BrowserError("timed out waiting for %s (last: %r); log: %s" % (expression, last, self.log()[-15:]))

    def log(self):
        try:
            return self.eval("window.pelmoLog || []") or []
        except BrowserError:
            return []

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.loop.run_until_complete(self.ws.close())
        except Exception:
            pass
        if getattr(self, "loop", None):
            self.loop.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stderr:
            self.proc.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
