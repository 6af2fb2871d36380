"""The device's rules in a browser page: the contract suite built for the browser (tests/contract/web:
contract_web.js + .wasm) in headless Chromium, one rule a page, its GoogleTest lines printed as they come.

    contract.py PROGRAM_DIR RULE        exit 0 when the rule held (or does not apply here), 1 otherwise

The page's site is the program and a minimal application package; any pages/NAME is a page of its own.
"""
import html
import json
import sys
import time
import urllib.parse

from browser import Browser, BrowserError, QuietHandler, Site

PACKAGE = {
    "/application.json": ("application/json", json.dumps({"id": "contract", "name": "Contract", "version": "1.0.0"})),
    "/prepared/corlithb.token": ("text/plain", "contract"),
}


def page(rule):
    return """<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0"><script>
var Module = {arguments: %s, print: function (t) { (window.contractOut = window.contractOut || []).push(t); }};
Module.printErr = Module.print;
</script><script src="contract_web.js"></script></body></html>""" % json.dumps(
        ["--gtest_filter=*/PlatformContract/*.%s" % rule, "--gtest_color=no"])


class ContractHandler(QuietHandler):
    rule = ""

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/index.html":
            return self.answer("text/html", page(self.rule))
        if path in PACKAGE:
            return self.answer(*PACKAGE[path])
        if path.startswith("/pages/"):
            name = path[len("/pages/"):]
            return self.answer("text/html", "<p>" + html.escape(name))
        return super().do_GET()

    def answer(self, kind, text):
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main(program_dir, rule):
    handler = type("Handler", (ContractHandler,), {"rule": rule})
    with Site(program_dir, handler) as site, Browser() as b:
        b.open(site.url("index.html"))
        shown, deadline = 0, time.time() + 150
        while True:
            out = b.eval("window.contractOut || []") or []
            for line in out[shown:]:
                print(line, flush=True)
            shown = len(out)
            result = b.eval("window.contractResult")
            if result is not None:
                return 0 if result == 0 else 1
            if time.time() > deadline:
                print("contract: no outcome after 150 s; the page's log: %s" % b.log()[-15:])
                return 1
            time.sleep(0.2)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except BrowserError as e:
        print("contract: %s" % e)
        sys.exit(1)
