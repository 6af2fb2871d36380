"""The browser build end to end: the site of scripts/web in headless Chromium, driven through DevTools.

PELMO_WEB_SITE names the built site (out/web of scripts/web); PELMO_WEB_SHOTS a folder for screenshots;
PELMO_WEB_RENDER_TABLE the browser build's folder of render_table.js (tests/render_table);
PELMO_WEB_SERVICES its folder of http_probe.js (tests/web/services); PELMO_WEB_TOOL the native
web_prepare_site, with which a test makes sites of its own through scripts/web.
"""
import base64
import http.server
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from browser import Browser, QuietHandler, Site

SITE = os.environ.get("PELMO_WEB_SITE", "")
SHOTS = os.environ.get("PELMO_WEB_SHOTS", tempfile.gettempdir())
RENDER_TABLE = os.environ.get("PELMO_WEB_RENDER_TABLE", "")
SERVICES = os.environ.get("PELMO_WEB_SERVICES", "")
TOOL = os.environ.get("PELMO_WEB_TOOL", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# In every frame: the start record the host sends keeps a copy in window.pelmoStart (the log's copy of it
# is cut past 64 KiB).
KEEP_START = """if (window !== top) document.addEventListener('DOMContentLoaded', function () {
  var bridge = window.CorlithBridge, real = bridge && bridge.doCall;
  if (!real) return;
  bridge.doCall = function (text) {
    try { var r = JSON.parse(atob(text)); if (r.method === 'initData') window.pelmoStart = r.arguments[0]; }
    catch (e) {}
    return real.apply(this, arguments);
  };
});"""

GAME_SHOWN = ("(function(){try{var f=document.querySelector('#pelmo-canvas-frames iframe');"
              "return f.contentDocument.getElementById('screen-menu').classList.contains('shown');}"
              "catch(e){return false;}})()")


def start_record(log):
    """The start record the host sent with "initData", from its trace line."""
    for line in log:
        if line.startswith("--------initData--"):
            try:
                return json.loads(line[len("--------initData--"):])
            except ValueError:
                return None  # a record past the log line's 64 KiB is cut
    return None


def stored(key, db="pelmo /"):
    """An expression: the stored copy of a local store (its record, parsed), null when none."""
    return ("new Promise(function (done) { var r = indexedDB.open(%s);"
            " r.onupgradeneeded = function () { r.transaction.abort(); };"
            " r.onerror = function () { done(null); };"
            " r.onsuccess = function () { var g = r.result.transaction('stores').objectStore('stores').get(%s);"
            "  g.onsuccess = function () { r.result.close(); done(g.result === undefined ? null : JSON.parse(g.result)); };"
            " }; })" % (json.dumps(db), json.dumps(key)))


GAME_STORE = "pelmo:/:qqClientGame_Main"


def site_files(folder):
    """The files the site's service worker keeps, and the version it names."""
    with open(os.path.join(folder, "service-worker.js"), encoding="utf-8") as f:
        text = f.read()
    site = json.loads(re.search(r"var SITE = /\* the site \*/ (\{.*\});", text).group(1))
    return site


def make_site(package, out, base="/"):
    """scripts/web on a package, with the build's program (PELMO_WEB_SITE's pelmo.js and pelmo.wasm)."""
    env = dict(os.environ, SITE_TOOL=TOOL, WASM_DIR=SITE, OUT_DIR=out)
    r = subprocess.run([os.path.join(ROOT, "scripts", "web"), "--base", base, package], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise AssertionError("scripts/web failed:\n" + r.stdout)


def package_copy(folder, descriptor=None, settings=None):
    """The bundled package in folder/package, its application.json and settings.json changed."""
    package = os.path.join(folder, "package")
    shutil.copytree(os.path.join(ROOT, "package"), package)
    for name, changes in (("application.json", descriptor), ("settings.json", settings)):
        if changes:
            path = os.path.join(package, name)
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            data.update(changes)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(data, f)
    return package


class BrowserBuild(unittest.TestCase):
    def setUp(self):
        if not SITE or not os.path.isfile(os.path.join(SITE, "pelmo.wasm")):
            self.fail("no built site at %r (PELMO_WEB_SITE)" % SITE)
        self.site = Site(SITE)
        self.addCleanup(self.site.close)
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def start(self, query="", reload=False, site=None):
        b = self.browser
        if not reload:
            b.open((site or self.site).url("index.html" + query))
        b.wait_for("(window.pelmoLog || []).some(function (l) { return l.indexOf('--------initData--') === 0; })")
        # The game page took the start record: its menu is up.
        b.wait_for(GAME_SHOWN)
        return start_record(b.log())

    def reload(self, past_the_worker=False):
        """The hosting page loaded again, as a person's reload or a forced one (which bypasses the browser's
        cache and the service worker); back once the new document is there."""
        b = self.browser
        b.eval("window.pelmoBeforeReload = true")
        b.call("Page.reload", ignoreCache=past_the_worker)
        b.wait_for("!window.pelmoBeforeReload", timeout=20)

    def wait_kept(self, folder):
        """Until the site's service worker is active and its cache holds every file of the site; the
        cache's name."""
        count = len(site_files(folder)["files"])
        return self.browser.wait_for(
            "navigator.serviceWorker.getRegistration().then(function (r) {"
            " if (!r || !r.active || r.active.state !== 'activated' || !navigator.serviceWorker.controller) return null;"
            " return caches.keys().then(function (names) { names = names.filter(function (n) { return n.indexOf('pelmo ') === 0; });"
            "  if (names.length !== 1) return null;"
            "  return caches.open(names[0]).then(function (c) { return c.keys(); }).then(function (k) {"
            "   return k.length === %d ? names[0] : null; }); }); })" % count, timeout=60, interval=0.25)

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
        # The store's flush is one transaction of its record.
        kept = b.wait_for(stored(GAME_STORE), timeout=20)
        self.assertEqual(kept["jsObject"]["webCheck"], {"kept": 42, "text": "saved"})
        self.reload()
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

    # ---- stores in IndexedDB ----

    def test_a_record_of_12_mb_is_stored_and_read_back_through_a_reload(self):
        b = self.browser
        b.before_load(KEEP_START)
        self.start()
        # Twelve values of 1 MiB each (a page message stays below the browser's 2 MB address limit), one
        # letter each, so a value read back in the wrong place shows.
        n, size = 12, 1 << 20
        b.game("for (var i = 0; i < %d; i++) CorlithBridge.call('asSetValue', null,"
               " {key: 'big' + i, value: String.fromCharCode(97 + i).repeat(%d)}); true" % (n, size))
        summary = ("%s.then(function (s) { var o = s && s.jsObject || {}; return Object.keys(o).filter("
                   "function (k) { return k.indexOf('big') === 0; }).map(function (k) {"
                   " return [k, o[k].length, o[k][0], o[k][o[k].length - 1]]; }).sort(); })" % stored(GAME_STORE))
        want = sorted(["big%d" % i, size, chr(97 + i), chr(97 + i)] for i in range(n))
        b.wait_for("%s.then(function (l) { return l.length === %d; })" % (summary, n), timeout=90, interval=0.5)
        self.assertEqual(b.eval(summary), want)
        self.assertGreater(b.eval("%s.then(function (s) { return JSON.stringify(s).length; })" % stored(GAME_STORE)),
                           12 * (1 << 20))
        self.reload()
        self.start(reload=True)
        back = b.game("(function () { var s = window.pelmoStart.shareObject; return Object.keys(s).filter("
                      "function (k) { return k.indexOf('big') === 0; }).map(function (k) {"
                      " return [k, s[k].length, s[k][0], s[k][s[k].length - 1]]; }).sort(); })()")
        self.assertEqual(back, want)

    def test_values_of_the_localstorage_build_are_carried_over_once_and_persistence_is_asked_for(self):
        b = self.browser
        device = "0123ABCD_4567_89EF_0123_456789ABCDEF"
        # What the localStorage build left on this origin (put back before every load: only the first
        # load carries it over), and a count of the persistence requests.
        b.before_load("if (window === top) {"
                      " localStorage.setItem('pelmo:/:qqClientGame_Main', JSON.stringify({jsObject: {level: 4, best: 310}}));"
                      " localStorage.setItem('pelmo:/:com.zorezed.support.hwinfo', JSON.stringify({RandomUUID: %s}));"
                      " var persist = navigator.storage.persist.bind(navigator.storage); window.persistAsked = 0;"
                      " navigator.storage.persist = function () { window.persistAsked++; return persist(); }; }"
                      % json.dumps(device))
        first = self.start()
        self.assertEqual(first["shareObject"], {"level": 4, "best": 310})
        self.assertEqual(first["openid"], device)
        self.assertIn("local stores: 2 carried over from localStorage", b.log())
        self.assertEqual(b.eval("window.persistAsked"), 1)
        b.game("CorlithBridge.call('asSetValue', null, {key: 'level', value: 5}); true")
        b.wait_for("%s.then(function (s) { return s && s.jsObject.level === 5; })" % stored(GAME_STORE), timeout=20)
        self.reload()
        again = self.start(reload=True)
        self.assertEqual(again["shareObject"], {"level": 5, "best": 310})
        self.assertFalse([l for l in b.log() if "carried over" in l])

    def test_a_refused_store_transaction_leaves_the_stored_copy_and_memory_as_they_were(self):
        b = self.browser
        # The page's writes refused on demand: an aborted transaction (as a full disk ends one), or a put
        # the browser throws at (storage switched off).
        b.before_load("if (window === top) { var put = IDBObjectStore.prototype.put;"
                      " IDBObjectStore.prototype.put = function () {"
                      "  if (window.refuse === 'throw') throw new DOMException('the quota is exceeded', 'QuotaExceededError');"
                      "  var r = put.apply(this, arguments); if (window.refuse === 'abort') this.transaction.abort(); return r; }; }")
        self.start()

        def write(key, value):
            b.game("CorlithBridge.call('asSetValue', null, {key: %s, value: %s}); true" % (json.dumps(key), json.dumps(value)))

        def flushes(word):
            return len([l for l in b.log() if "SharedObject.Flush." + word in l])

        write("level", 7)
        b.wait_for("%s.then(function (s) { return s && s.jsObject.level === 7; })" % stored(GAME_STORE), timeout=20)
        b.wait_for("(window.pelmoLog || []).some(function (l) { return l.indexOf('SharedObject.Flush.Success') >= 0; })")
        for n, (how, key, value) in enumerate([("abort", "level", 8), ("throw", "best", 5)], 1):
            b.eval("window.refuse = %s" % json.dumps(how))
            write(key, value)
            b.wait_for("(window.pelmoLog || []).filter(function (l) { return l.indexOf('SharedObject.Flush.Failed') >= 0; })"
                       ".length === %d" % n, timeout=20)
            self.assertEqual(b.eval(stored(GAME_STORE))["jsObject"], {"level": 7}, how)
            self.assertTrue([l for l in b.log() if 'local store "qqClientGame_Main" at "/": flush failed' in l], how)
        self.assertEqual(flushes("Success"), 1)
        # Memory kept both refused values: the next flush that goes through stores them with the new one.
        b.eval("window.refuse = null")
        write("other", 1)
        b.wait_for("%s.then(function (s) { return s && s.jsObject.other === 1; })" % stored(GAME_STORE), timeout=20)
        self.assertEqual(b.eval(stored(GAME_STORE))["jsObject"], {"level": 8, "best": 5, "other": 1})

    # ---- the site offline, its versions, its path ----

    def test_after_one_visit_the_game_starts_with_the_network_off(self):
        b = self.browser
        first = self.start()
        self.wait_kept(SITE)
        # No network for the page, and no server either: whatever is not kept cannot come.
        b.offline(True)
        self.site.close()
        self.reload()
        again = self.start(reload=True)
        self.assertEqual(again["version"], first["version"])
        self.assertEqual(again["openid"], first["openid"])
        self.assertIs(b.eval("navigator.onLine"), False)
        # A sound of the game comes from the kept files too, asked for in ranges as audio elements do.
        b.game("window.heard = new Audio('sound/music.ogg'); heard.muted = true; heard.play(); true")
        b.wait_for("(function(){var f=document.querySelector('#pelmo-canvas-frames iframe');"
                   "return f.contentWindow.heard.currentTime > 0.3;})()", timeout=20)
        # The loading screen is gone 2 s after the ready signal: the game as a player sees it offline.
        time.sleep(2.5)
        shot = b.screenshot(os.path.join(SHOTS, "web_offline_start.png"))
        self.assertTrue(os.path.getsize(shot) > 10000, shot)

    def test_a_new_version_of_the_site_replaces_the_kept_one_at_the_next_online_visit(self):
        b = self.browser
        folder = tempfile.mkdtemp(prefix="pelmo-versions-")
        self.addCleanup(shutil.rmtree, folder, True)
        out = os.path.join(folder, "site")
        site = Site(out)
        self.addCleanup(site.close)
        # The game's version check runs on every online visit: its document is on the same server, not a
        # file of the site, so no worker keeps it.
        remote = site.url("remote/phoneConfig.xml")

        def build(version):
            make_site(package_copy(tempfile.mkdtemp(dir=folder), {"version": version}, {"remoteConfigUrl": remote}), out)
            os.makedirs(os.path.join(out, "remote"))
            open(os.path.join(out, "remote", "phoneConfig.xml"), "w").close()

        def checks():
            return len([p for p in site.requests if p.startswith("/remote/phoneConfig.xml")])

        build("1.0.5")
        self.assertEqual(self.start(site=site)["version"], "1.0.5")
        old = self.wait_kept(out)
        self.assertIn(" 1.0.5 ", old)
        self.assertEqual(checks(), 1)
        # The next visit, as a person's reload and as a forced one (past the worker, while the game's frame
        # is still served by it): the new version is in place before its game starts.
        for n, (version, forced) in enumerate([("1.0.6", False), ("1.0.7", True)], 2):
            build(version)
            self.reload(past_the_worker=forced)
            b.wait_for("(window.pelmoLog || []).some(function (l) { return l.indexOf('--------initData--') === 0 &&"
                       " l.indexOf('\"version\":\"%s\"') > 0; })" % version, timeout=60)
            b.wait_for(GAME_SHOWN)
            self.assertFalse([l for l in b.log() if "page token" in l], version)
            new = self.wait_kept(out)
            self.assertNotEqual(new, old)
            self.assertIn(" %s " % version, new)
            self.assertEqual(checks(), n, version)
            old = new
        # Offline now: the last version is what is kept.
        b.offline(True)
        self.reload()
        self.assertEqual(self.start(reload=True)["version"], "1.0.7")
        self.assertEqual(checks(), 3)

    def test_the_site_works_installable_under_a_sub_path_and_says_so_when_served_elsewhere(self):
        b = self.browser
        folder = tempfile.mkdtemp(prefix="pelmo-subpath-")
        self.addCleanup(shutil.rmtree, folder, True)
        package = os.path.join(folder, "package")
        os.makedirs(os.path.join(package, "www"))
        with open(os.path.join(package, "application.json"), "w") as f:
            json.dump({"id": "org.example.subpath", "name": "Sub & Path", "version": "2.0.0",
                       "themeColor": "#336699", "orientation": "landscape"}, f)
        # A delivered picture named by a local address: the preparation writes its address below the path.
        with open(os.path.join(package, "www", "index.html"), "w") as f:
            f.write('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
                    '<img id="pic" src="appfile:/pic.svg"></body></html>')
        with open(os.path.join(package, "www", "pic.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10"/></svg>')
        out = os.path.join(folder, "site")
        make_site(package, out, base="/games/brimsy/")
        site = Site(out, prefix="/games/brimsy/")
        self.addCleanup(site.close)
        b.open(site.url(""))
        b.wait_for("(window.pelmoLog || []).some(function (l) { return l.indexOf('--------initData--') === 0; })")
        b.wait_for("(function(){try{var f=document.querySelector('#pelmo-canvas-frames iframe');"
                   "var p=f.contentDocument.getElementById('pic');return p.complete&&p.naturalWidth===20;}"
                   "catch(e){return false;}})()", timeout=20)
        self.assertEqual(b.game("location.pathname"), "/games/brimsy/prepared/wwwSource/index.html")
        self.assertEqual(b.game("document.getElementById('pic').getAttribute('src')"), "/games/brimsy/www/pic.svg")
        self.assertEqual(b.eval("document.title"), "Sub & Path")
        self.assertIn("/games/brimsy/", self.wait_kept(out))
        # Installable there, as the package describes it.
        manifest = b.call("Page.getAppManifest")
        self.assertEqual(manifest.get("errors"), [], manifest)
        data = json.loads(manifest["data"])
        self.assertEqual({k: data[k] for k in ("id", "name", "display", "orientation", "theme_color", "start_url")},
                         {"id": "org.example.subpath", "name": "Sub & Path", "display": "fullscreen",
                          "orientation": "landscape", "theme_color": "#336699", "start_url": "./"})
        self.assertEqual(b.call("Page.getInstallabilityErrors")["installabilityErrors"], [])
        for icon in data["icons"]:
            self.assertTrue(b.eval("fetch(%s).then(function (r) { return r.ok; })" % json.dumps(icon["src"])), icon)
        # A site prepared for the root, served below a path: a clear reason, not a game half there.
        with Site(SITE, prefix="/games/brimsy/") as elsewhere:
            b.open(elsewhere.url("index.html"))
            line = b.wait_for("(window.pelmoLog || []).filter(function (l) { return l.indexOf('pelmo: the site is incomplete') === 0; })[0]")
        self.assertIn("prepared for / but served at /games/brimsy/", line)

    # ---- the device's services ----

    def test_the_http_service_against_a_loopback_server(self):
        folder = tempfile.mkdtemp(prefix="pelmo-http-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in ("http_probe.js", "http_probe.wasm"):
            shutil.copy(os.path.join(SERVICES, name), folder)
        os.makedirs(os.path.join(folder, "prepared"))
        with open(os.path.join(folder, "application.json"), "w") as f:
            json.dump({"id": "org.example.http", "name": "HTTP", "version": "1.0.0"}, f)
        with open(os.path.join(folder, "prepared", "corlithb.token"), "w") as f:
            f.write("http")
        with open(os.path.join(folder, "probe.html"), "w") as f:
            f.write('<!doctype html><meta charset="utf-8"><script>window.PELMO_HTTP_CASES = %s;</script>'
                    '<script src="http_probe.js"></script>' % json.dumps([c[1] for c in HTTP_CASES]))
        with Site(folder, ProbeHandler) as site:
            self.browser.open(site.url("probe.html"))
            answers = self.browser.wait_for("window.pelmoHttpProbe", timeout=30)
            log = self.browser.log()
        self.assertEqual(len(answers), len(HTTP_CASES))
        for (name, _, want), got in zip(HTTP_CASES, answers):
            for key, value in want.items():
                if key == "error~":
                    self.assertRegex(got["error"], value, name)
                else:
                    self.assertEqual(got[key], value, "%s: %s" % (name, key))
        limit_lines = [l for l in log if "the body is larger than 1000 bytes" in l]
        self.assertEqual(limit_lines, ["HTTP /declared: the body is larger than 1000 bytes: the transfer is cancelled",
                                       "HTTP /streamed: the body is larger than 1000 bytes: the transfer is cancelled"])

    def test_a_sound_plays_its_repeat_count_and_its_position_advances(self):
        b = self.browser
        # Every play of the hosting page's audio elements (the host's channels), by the file played.
        b.before_load("if (window === top) { window.plays = {}; window.channels = [];"
                      " var play = HTMLMediaElement.prototype.play;"
                      " HTMLMediaElement.prototype.play = function () { var n = this.src.split('/').pop();"
                      "  plays[n] = (plays[n] || 0) + 1; if (channels.indexOf(this) < 0) channels.push(this);"
                      "  return play.apply(this, arguments); }; }")
        self.start()
        # Played max(1, loop) times, as every device plays a repeat count.
        cases = [("bite.ogg", 0, 1), ("lost.ogg", 1, 1), ("rescue.ogg", 3, 3)]
        for name, loop, _ in cases:
            b.game("CorlithBridge.call('asPlaySound', null, {type: 'playLocalSound', url: {url: 'sound/%s', loop: %d}});"
                   " true" % (name, loop))
        b.wait_for("window.plays['rescue.ogg'] >= 1", timeout=20)
        # Until every channel has ended and a while after, so that a play too many would have come.
        b.wait_for("window.channels.length === 3 && window.channels.every(function (a) { return a.ended; })", timeout=20)
        time.sleep(1.5)
        self.assertEqual(b.eval("window.plays"), {name: times for name, _, times in cases})
        # Background music: its position moves on while it plays.
        b.game("CorlithBridge.call('asPlaySound', null, {type: 'playLocalBackSound', url: {url: 'sound/music.ogg', loop: 1}});"
               " true")
        b.wait_for("window.plays['music.ogg'] === 1", timeout=20)
        at = "window.channels[3].currentTime"
        first = b.wait_for("%s > 0 && %s" % (at, at), timeout=20)
        time.sleep(0.5)
        self.assertGreater(b.eval(at), first + 0.2)
        self.assertIs(b.eval("window.channels[3].paused"), False)


HTTP_CASES = [
    # name, request, what the answer holds
    ("a GET", {"url": "/text?x=1"}, {"outcome": "complete", "status": 200, "body": "hello, 世界: /text?x=1"}),
    ("an error status", {"url": "/missing"}, {"outcome": "complete", "status": 404, "body": "no such page"}),
    ("a form posted", {"url": "/echo", "method": "POST", "form": [["a", "1"], ["b", "x y&z"]]},
     {"outcome": "complete", "status": 200, "body": "POST a=1&b=x+y%26z"}),
    ("a body past its declared length", {"url": "/declared", "maxBodyBytes": 1000},
     {"outcome": "ioError", "error": "the body is larger than 1000 bytes: the transfer is cancelled"}),
    ("a body past the limit as it streams", {"url": "/streamed", "maxBodyBytes": 1000},
     {"outcome": "ioError", "error": "the body is larger than 1000 bytes: the transfer is cancelled"}),
    ("a body within the limit", {"url": "/declared", "maxBodyBytes": 5000},
     {"outcome": "complete", "status": 200, "body": "d" * 5000}),
    ("a refused connection", {"url": "http://127.0.0.1:9/"}, {"outcome": "ioError", "error~": r"\S"}),
]


class ProbeHandler(QuietHandler):
    """The routes of the HTTP cases; the rest of the folder as files."""

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/text":
            return self.answer(200, ("hello, 世界: " + self.path).encode())
        if path == "/missing":
            return self.answer(404, b"no such page")
        if path == "/declared":
            return self.answer(200, b"d" * 5000)
        if path == "/streamed":
            # No length declared: the body ends with the connection, in pieces.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            for _ in range(10):
                self.wfile.write(b"s" * 500)
                self.wfile.flush()
                time.sleep(0.02)
            self.close_connection = True
            return None
        return super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        return self.answer(200, b"POST " + body)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


if __name__ == "__main__":
    unittest.main()
