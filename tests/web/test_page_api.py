"""The page API in the browser build: the site of a game written on it (tests/e2e/packages/pageapi, built
by scripts/web with APP_DIR) in headless Chromium, and what its page sees.

PELMO_WEB_API_SITE names the built site.
"""
import json
import os
import shutil
import tempfile
import time
import unittest
import urllib.request

from browser import Browser, Site

SITE = os.environ.get("PELMO_WEB_API_SITE", "")
TEXT = "Zoë 小明 🎮"


class PageApiInBrowser(unittest.TestCase):
    def setUp(self):
        if not SITE or not os.path.isfile(os.path.join(SITE, "pelmo.wasm")):
            self.fail("no built site at %r (PELMO_WEB_API_SITE)" % SITE)
        self.site = Site(SITE)
        self.addCleanup(self.site.close)
        self.browser = Browser()
        self.addCleanup(self.browser.close)
        self.browser.before_load("window.PELMO_AUTOMATION = true;")

    def record(self):
        return self.browser.wait_for("(function(){try{var f=document.querySelector('#pelmo-canvas-frames iframe');"
                                     "return f.contentWindow.seen.record || null;}catch(e){return null;}})()",
                                     timeout=60)

    def start(self):
        self.browser.open(self.site.url("index.html"))
        return self.record()

    def test_any_text_is_stored_and_a_reload_of_the_game_is_ready_again_with_the_store_as_it_is_now(self):
        b = self.browser
        first = self.start()
        self.assertEqual(set(first), {"appOS", "isLocalSound", "version", "shareObject", "openid"})
        self.assertEqual((first["appOS"], first["isLocalSound"], first["version"]), (2, False, "3.1.0"))
        self.assertEqual(first["shareObject"], {})
        self.assertIsNone(b.game("Pelmo.call('asSetValue', {key: %s, value: %s})" % (json.dumps(TEXT), json.dumps(TEXT))))
        self.assertIsNone(b.game("Pelmo.call('asTrace', %s)" % json.dumps(TEXT)))
        self.assertIn(TEXT, b.log())
        b.game("seen.record = null; location.reload(); true")
        again = self.record()
        self.assertEqual(again["shareObject"], {TEXT: TEXT})
        self.assertEqual(again["openid"], first["openid"])
        # The shell's own start record, once per load, as the bridge's page got it.
        records = [json.loads(l[len("--------initData--"):]) for l in b.log() if l.startswith("--------initData--")]
        self.assertEqual(records, [first, again])
        # The site ships the declarations for makers.
        with urllib.request.urlopen(self.site.url("pelmo.d.ts")) as r:
            self.assertIn("declare var Pelmo: Pelmo.Api;", r.read().decode())

    def test_a_thousand_calls_in_one_burst_all_arrive_in_order(self):
        b = self.browser
        self.start()
        n = 1000
        done = b.game("var all = []; for (var i = 0; i < %d; i++) all.push(Pelmo.call('asTrace', 'burst ' + i));"
                      "Promise.all(all).then(function (r) { return r.length; })" % n)
        self.assertEqual(done, n)
        self.assertEqual([l for l in b.log() if l.startswith("burst ")], ["burst %d" % i for i in range(n)])

    def test_a_wrong_call_rejects_with_the_hosts_message_and_the_game_goes_on(self):
        b = self.browser
        self.start()
        refused = b.game("Pelmo.call('asNotify', 'soon').then(function () { return 'fulfilled'; }, String)")
        message = "TypeError: asNotify: the argument must be a list of {content, time} records, got a text"
        self.assertEqual(refused, message)
        self.assertIn("host function failed: " + message, b.log())
        self.assertIs(b.game("Pelmo.call('asIsConnectNet')"), True)
        time.sleep(2.5)  # past the reveal
        state = b.automation("state")
        self.assertTrue(state["webView"]["visible"], state)
        self.assertFalse(state["loadingScreen"], state)

    def test_the_page_hears_of_the_background_the_foreground_and_the_network(self):
        b = self.browser
        self.start()
        b.eval("Module.pelmoActive(false); Module.pelmoActive(true); true")
        b.call("Network.enable")
        b.call("Network.emulateNetworkConditions", offline=True, latency=0, downloadThroughput=-1, uploadThroughput=-1)
        events = b.wait_for("(function(){var e=document.querySelector('#pelmo-canvas-frames iframe')"
                            ".contentWindow.seen.events;return e.length>=3?e:null;})()", timeout=20)
        self.assertEqual(events, ["deactivate", "activate", "network:false"])

    def test_back_reaches_the_page_first_and_its_answer_comes_in_time(self):
        # The browser has no Back key of its own and the build no exit dialog: a hosting page with a Back
        # button presses it through the platform's key entry, and the page decides first. (A page busy in
        # a script holds the whole tab, the shell with it, so there is no late answer to wait for here.)
        b = self.browser
        self.start()
        back = "Module.pelmoKey(true, 0x01000016, 0, false, false, false)"
        game_back = "document.querySelector('#pelmo-canvas-frames iframe').contentWindow.seen.back"
        for n, prevent in enumerate(("true", "false"), 1):
            b.game("preventBack = %s; true" % prevent)
            self.assertIs(b.eval(back), False)  # held for the page either way
            b.wait_for("%s === %d" % (game_back, n), timeout=10)
        time.sleep(0.5)
        self.assertFalse([l for l in b.log() if "did not answer" in l])

    def test_frames_pages_of_other_origins_and_frames_inside_the_game_cannot_reach_the_page_api(self):
        b = self.browser
        self.start()
        # Messages in the channel's own form, straight to the hosting page and to the game.
        send = ("var m = {pelmoChannel: '1\\n' + JSON.stringify({call: 'asTrace', args: [WHO]})};"
                "try { top.postMessage(m, '*'); parent.postMessage(m, '*'); } catch (e) {}")
        attempt = ("var r = {own: typeof window.Pelmo};"
                   "try { parent.Pelmo.call('asTrace', WHO); r.parent = 'reached'; } catch (e) { r.parent = e.name; }"
                   + send)
        foreign_dir = tempfile.mkdtemp(prefix="pelmo-api-foreign-")
        self.addCleanup(shutil.rmtree, foreign_dir, True)
        with open(os.path.join(foreign_dir, "frame.html"), "w") as f:
            f.write("<script>var WHO = 'from-a-foreign-frame';" + attempt + "parent.postMessage({probe: r}, '*');</script>")
        with open(os.path.join(foreign_dir, "page.html"), "w") as f:
            f.write("<script>var WHO = 'from-a-foreign-page';" + attempt + "document.title = 'tried';</script>")
        # A frame of our own origin inside the game: one of the game's own files, but no top-level page. (Being
        # of the game's origin, it could use the game's own object, as any such document can use its parent.)
        with open(os.path.join(SITE, "www", "nested-probe.html"), "w") as f:
            f.write("<script>var WHO = 'from-a-nested-frame';" + send + "</script>")
        self.addCleanup(os.remove, os.path.join(SITE, "www", "nested-probe.html"))
        foreign = Site(foreign_dir)  # another port: another origin
        self.addCleanup(foreign.close)
        b.game("window.addEventListener('message', function (e) { if (e.data && e.data.probe) seen.frame = e.data.probe; });"
               "[%s, %s].forEach(function (src) { var f = document.createElement('iframe'); f.src = src;"
               "document.body.appendChild(f); }); true"
               % (json.dumps(foreign.url("frame.html")), json.dumps(self.site.url("www/nested-probe.html"))))
        probe = b.wait_for("(function(){return document.querySelector('#pelmo-canvas-frames iframe')"
                           ".contentWindow.seen.frame || null;})()", timeout=20)
        self.assertEqual(probe, {"own": "undefined", "parent": "SecurityError"})
        time.sleep(1)
        self.assertIsNone(b.game("Pelmo.call('asTrace', 'from-the-game')"))
        # A page of another origin in the game's frame.
        b.game("location.href = %s; true" % json.dumps(foreign.url("page.html")))
        b.wait_for("document.querySelector('#pelmo-canvas-frames iframe').contentDocument === null", timeout=20)
        time.sleep(1)
        log = b.log()
        self.assertIn("from-the-game", log)
        for who in ("from-a-foreign-frame", "from-a-nested-frame", "from-a-foreign-page"):
            self.assertFalse([l for l in log if who in l], who)


if __name__ == "__main__":
    unittest.main()
