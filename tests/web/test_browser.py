"""The browser build end to end: the site of scripts/web in headless Chromium, driven through DevTools.

PELMO_WEB_SITE names the built site (out/web of scripts/web); PELMO_WEB_SHOTS a folder for screenshots;
PELMO_WEB_RENDER_TABLE the browser build's folder of render_table.js (tests/render_table).
"""
import base64
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from browser import Browser, Site

SITE = os.environ.get("PELMO_WEB_SITE", "")
SHOTS = os.environ.get("PELMO_WEB_SHOTS", tempfile.gettempdir())
RENDER_TABLE = os.environ.get("PELMO_WEB_RENDER_TABLE", "")


def start_record(log):
    """The start record the host sent with "initData", from its trace line."""
    for line in log:
        if line.startswith("--------initData--"):
            return json.loads(line[len("--------initData--"):])
    return None


class BrowserBuild(unittest.TestCase):
    def setUp(self):
        if not SITE or not os.path.isfile(os.path.join(SITE, "pelmo.wasm")):
            self.fail("no built site at %r (PELMO_WEB_SITE)" % SITE)
        self.site = Site(SITE)
        self.addCleanup(self.site.close)
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def start(self, query="", reload=False):
        b = self.browser
        if not reload:
            b.open(self.site.url("index.html" + query))
        b.wait_for("(window.pelmoLog || []).some(function (l) { return l.indexOf('--------initData--') === 0; })")
        # The game page took the start record: its menu is up.
        b.wait_for("(function(){try{var f=document.querySelector('#pelmo-canvas-frames iframe');"
                   "return f.contentDocument.getElementById('screen-menu').classList.contains('shown');}"
                   "catch(e){return false;}})()")
        return start_record(b.log())

    def test_the_start_shows_the_loading_screen_on_the_canvas_and_reaches_the_ready_signal_and_start_record(self):
        b = self.browser
        b.open(self.site.url("index.html"))
        # The loading screen is drawn on the canvas before the page is revealed (2 s after the ready signal).
        b.wait_for("(function(){var c=document.getElementById('pelmo-canvas');"
                   "if(!c||c.width<10)return false;var d=c.getContext('2d').getImageData(c.width/2,c.height-20,1,1).data;"
                   "return d[3]===255&&(d[0]+d[1]+d[2])>0;})()", timeout=30)
        shot = b.screenshot(os.path.join(SHOTS, "web_loading_screen.png"))
        # The bottom strip of the loading artwork is dark green with the white text: not the black page.
        band = b.eval("(function(){var c=document.getElementById('pelmo-canvas');var g=c.getContext('2d');"
                      "var d=g.getImageData(0,c.height-40,c.width,40).data;var light=0,green=0;"
                      "for(var i=0;i<d.length;i+=4){if(d[i]>200&&d[i+1]>200&&d[i+2]>200)light++;"
                      "if(d[i+1]>d[i]+15&&d[i+1]>d[i+2]+15)green++;}return [light,green];})()")
        self.assertGreater(band[0], 50, "no light text pixels in the loading screen's strip (%s)" % shot)
        self.assertGreater(band[1], 1000, "no green strip in the loading screen (%s)" % shot)

        b.wait_for("(window.pelmoLog || []).indexOf('_serializeObject =>___onDeviceReady') >= 0")
        record = self.start()
        self.assertEqual(set(record), {"appOS", "isLocalSound", "version", "shareObject", "openid"})
        self.assertEqual(record["appOS"], 2)  # not an Android device
        self.assertIs(record["isLocalSound"], False)  # a browser is no phone
        self.assertEqual(record["version"], "1.0.5")
        self.assertRegex(record["openid"], r"^[0-9A-F_]{36}$")
        # The frame shows the prepared game, above the canvas; the loading screen goes 2 s later.
        frame = b.eval("(function(){var f=document.querySelector('#pelmo-canvas-frames iframe');"
                       "return [f.contentWindow.location.pathname, f.style.display, "
                       "typeof f.contentWindow.CorlithBridge];})()")
        self.assertEqual(frame, ["/prepared/wwwSource/index.html", "block", "object"])
        b.screenshot(os.path.join(SHOTS, "web_game_ready.png"))

    def test_a_value_stored_by_the_page_survives_a_reload(self):
        b = self.browser
        first = self.start()
        self.assertEqual(first["shareObject"], {})
        b.game("CorlithBridge.call('asSetValue', null, {key: 'webCheck', value: {kept: 42, text: 'saved'}}); true")
        # The store's flush is one write to localStorage.
        stored = b.wait_for("(function(){for(var i=0;i<localStorage.length;i++){var k=localStorage.key(i);"
                            "var v=localStorage.getItem(k);if(v.indexOf('webCheck')>=0)return [k,v];}return null;})()",
                            timeout=20)
        self.assertEqual(json.loads(stored[1])["jsObject"]["webCheck"], {"kept": 42, "text": "saved"})
        b.eval("window.pelmoBeforeReload = true")
        b.call("Page.reload", ignoreCache=True)
        b.wait_for("!window.pelmoBeforeReload", timeout=20)
        again = self.start(reload=True)
        self.assertEqual(again["shareObject"].get("webCheck"), {"kept": 42, "text": "saved"})
        self.assertEqual(again["openid"], first["openid"])  # the device id is kept as well

    def test_a_reload_of_the_game_frame_gets_the_start_record_with_the_progress_stored_since(self):
        b = self.browser
        b.before_load("window.PELMO_AUTOMATION = true;")
        self.start()
        b.game("CorlithBridge.call('asSetValue', null, {key: 'level', value: 7});"
               "CorlithBridge.call('asSetValue', null, {key: 'best', value: 900}); true")
        b.wait_for("(window.pelmoLog || []).filter(function (l) { return l === '_serializeObject =>asSetValue'; })"
                   ".length === 2", timeout=20)
        b.game("location.reload(); true")
        b.wait_for("(window.pelmoLog || []).filter(function (l) { return l.indexOf('--------initData--') === 0; })"
                   ".length === 2", timeout=30)
        records = [json.loads(l[len("--------initData--"):]) for l in b.log() if l.startswith("--------initData--")]
        self.assertEqual(records[-1]["shareObject"], {"level": 7, "best": 900})
        # The game starts from the stored progress, not from nothing.
        b.wait_for("(function(){try{var f=document.querySelector('#pelmo-canvas-frames iframe');"
                   "return f.contentDocument.getElementById('menu-level').textContent === '7';}"
                   "catch(e){return false;}})()", timeout=20)
        self.assertTrue(b.automation("state")["webView"]["visible"])

    def test_the_page_answers_the_channels_commands_and_eval_in_the_game_later(self):
        b = self.browser
        b.before_load("window.PELMO_AUTOMATION = true;")
        self.start()
        # In the application's page view, answered from the loop.
        self.assertEqual(b.request("eval", script="location.pathname"), "/prepared/wwwSource/index.html")
        now = json.loads(b.eval("Module.pelmoAutomation(JSON.stringify({cmd: 'eval', script: '1'}))"))
        self.assertEqual(now, {"ok": False,
                               "error": "this request answers later: ask through Module.pelmoAutomationAnswer"})
        self.assertEqual(b.request("dialogs"), [])
        self.assertTrue(b.request("state")["webView"]["attached"])
        self.assertEqual(b.request("tree")["width"], 640)
        with self.assertRaisesRegex(Exception, "a page cannot write a picture of itself"):
            b.request("screenshot", file="shot.png")

    def test_url_manage_reads_the_hosting_pages_address_parameters(self):
        b = self.browser
        b.before_load("window.PELMO_AUTOMATION = true;")
        self.start("?subtype=a&type=Register&from=qq")
        cases = [("type", "a"),  # found inside "subtype" first, as the lookup is a plain text search
                 ("from", "qq"), ("subtype", "a"), ("missing", "")]
        for key, value in cases:
            self.assertEqual(b.automation("URLManage.getValue", key), value, key)
        self.assertIs(b.automation("URLManage.isRegister"), False)
        self.assertEqual(b.automation("URLManage.getRegisterURL"),
                         "http://127.0.0.1:%d/?type=Register" % self.site.port)
        b.open(self.site.url("index.html?type=Register&from=qq"))
        b.wait_for("typeof Module !== 'undefined' && Module.pelmoAutomation && "
                   "JSON.parse(Module.pelmoAutomation(JSON.stringify({call: 'URLManage.isRegister'}))).result === true",
                   timeout=30)
        self.assertEqual(b.automation("URLManage.getValue", "from"), "qq")

    def test_page_script_calls_reach_the_hosting_pages_functions_and_a_refusal_leaves_the_game_running(self):
        b = self.browser
        b.before_load("window.PELMO_AUTOMATION = true; window.seen = [];"
                      "window.record = function () { seen.push(Array.prototype.slice.call(arguments)); return seen.length; };"
                      "window.site = {nested: {twice: function (n) { return n * 2; }}};"
                      "window.refuse = function () { throw new Error('refused by the page'); };")
        self.start()
        # By name, with exactly one argument (absent when none is given) and its result back.
        self.assertEqual(b.automation("PageScriptUtil.call", "record", {"type": 1, "to": "", "other": ["a", 2]}), 1)
        self.assertEqual(b.automation("PageScriptUtil.call", "record"), 2)
        self.assertEqual(b.automation("PageScriptUtil.callByParameters", "record", "x", 3, None), 3)
        self.assertEqual(b.eval("seen"), [[{"type": 1, "to": "", "other": ["a", 2]}], [None], ["x", 3, None]])
        self.assertIs(b.eval("seen[1].length === 1 && seen[1][0] === undefined"), True)
        self.assertEqual(b.automation("PageScriptUtil.call", "site.nested.twice", 21), 42)
        # By a function expression the page evaluates, and the absent result of a missing function.
        self.assertEqual(b.automation("PageScriptUtil.call", "function(){return location.pathname;}"), "/index.html")
        self.assertIsNone(b.automation("PageScriptUtil.call", "noSuchFunction"))
        self.assertIs(b.automation("PageScriptUtil.canCall", "noSuchFunction"), False)
        # A refusing page function gives absent; the game goes on and still speaks to the host.
        self.assertIsNone(b.automation("PageScriptUtil.call", "refuse", "x"))
        b.game("CorlithBridge.call('asTrace', null, 'after-the-refusal'); true")
        b.wait_for("(window.pelmoLog || []).indexOf('after-the-refusal') >= 0", timeout=20)
        state = b.automation("state")
        self.assertTrue(state["webView"]["visible"], state)

    def test_the_hosting_pages_functions_receive_the_named_page_calls_with_their_records(self):
        b = self.browser
        b.before_load("window.PELMO_AUTOMATION = true; window.calls = [];"
                      "['shareToPy', 'shareWeiBo'].forEach(function (n) { window[n] = function (r) {"
                      "  calls.push([n, r]); return true; }; });"
                      "window.savePhoto = function () { throw new Error('the page refuses to save'); };")
        self.start()
        b.automation("GameConfig.platform", 1)
        b.automation("JavaScript.shareToPy", 1, "a", 2)
        b.automation("GameConfig.platform", 2)
        b.automation("JavaScript.shareToPy", 3)
        b.automation("JavaScript.shareWeiBo", 2, "http://example.invalid/p.png", "words")
        self.assertEqual(b.eval("calls"), [
            ["shareToPy", {"type": 1, "to": "", "other": ["a", 2]}],
            ["shareToPy", {"type": 3, "to": "qzone", "other": []}],
            ["shareWeiBo", {"type": 2, "pic": "http://example.invalid/p.png", "words": "words"}],
        ])
        # A page function that refuses leaves the application running: the game still reaches the host.
        b.eval("window.savePhoto = function (r) { calls.push(['savePhoto', r]); throw new Error('refused'); }")
        self.assertIsNone(b.automation("JavaScript.savePhoto", "t", "d", "img.png"))
        self.assertEqual(b.eval("calls[3]"), ["savePhoto", {"title": "t", "desc": "d", "img": "img.png"}])
        self.assertEqual(b.automation("JavaScript.getTime"), b.eval("getTime()"))
        self.assertEqual(b.automation("JavaScript.getURL"), self.site.url("index.html"))
        self.assertEqual(b.automation("JavaScript.getBrowserType"), b.eval("navigator.userAgent"))
        b.game("CorlithBridge.call('asTrace', null, 'after-savePhoto'); true")
        b.wait_for("(window.pelmoLog || []).indexOf('after-savePhoto') >= 0", timeout=20)
        self.assertTrue(b.automation("state")["webView"]["visible"])

    def test_a_foreign_frames_navigation_to_the_reserved_address_is_refused(self):
        b = self.browser
        self.start()
        foreign_dir = tempfile.mkdtemp(prefix="pelmo-foreign-")
        self.addCleanup(shutil.rmtree, foreign_dir, True)
        message = base64.b64encode(json.dumps(
            {"method": "asTrace", "arguments": ["from-a-foreign-frame"]}).encode()).decode()
        targets = {"self": "location.href", "parent": "parent.location.href", "top": "top.location.href"}
        for name, target in targets.items():
            with open(os.path.join(foreign_dir, name + ".html"), "w") as f:
                f.write("<script>try { %s = 'tuoba:[CorlithData]%s'; } catch (e) {}</script>" % (target, message))
        foreign = Site(foreign_dir)  # another port: another origin
        self.addCleanup(foreign.close)
        game_url = b.game("location.href")
        for name in targets:
            b.game("var f = document.createElement('iframe'); f.src = %s; document.body.appendChild(f); true"
                   % json.dumps(foreign.url(name + ".html")))
        # Our own page's message still arrives after them: the host went on reading.
        time.sleep(1.5)
        b.game("CorlithBridge.call('asTrace', null, 'from-the-game'); true")
        b.wait_for("(window.pelmoLog || []).indexOf('from-the-game') >= 0", timeout=20)
        log = b.log()
        self.assertFalse([l for l in log if "from-a-foreign-frame" in l], log[-20:])
        self.assertEqual(b.game("location.href"), game_url)
        self.assertEqual(b.eval("location.pathname"), "/index.html")

    def test_the_canvas_draws_the_pixels_of_the_renderers_table(self):
        # The trees and pixels the Cairo renderer's unit test checks, on the canvas renderer. The program
        # has the site's loader (host.js), so it is served beside the site's files.
        folder = tempfile.mkdtemp(prefix="pelmo-render-table-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in os.listdir(SITE):
            os.symlink(os.path.join(os.path.abspath(SITE), name), os.path.join(folder, name))
        for name in ("render_table.js", "render_table.wasm"):
            shutil.copy(os.path.join(RENDER_TABLE, name), folder)
        with open(os.path.join(folder, "render_table.html"), "w") as f:
            f.write('<!doctype html><meta charset="utf-8"><body><script src="render_table.js"></script>')
        with Site(folder) as site:
            self.browser.open(site.url("render_table.html"))
            rows = self.browser.wait_for("window.pelmoRenderTable", timeout=60)
        self.assertTrue(rows)
        self.assertEqual({r["row"]: r["misses"] for r in rows if r["misses"]}, {})


if __name__ == "__main__":
    unittest.main()
