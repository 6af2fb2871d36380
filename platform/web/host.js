/*
 * The browser side of the web platform: the canvas and its input, the frames of the web views, sound,
 * fetch, local storage and the hosting page's functions. Pelmo's C++ reaches it as Module.pelmoHost and
 * answers through the functions the platform binds (Module.pelmoPointer, Module.pelmoNavigate, ...).
 */
Module.pelmoHost = (function () {
    'use strict';
    var host = {};
    var canvas = null;
    var ctx = null;
    var layer = null; /* the element the frames sit in, above the canvas */
    var contexts = []; /* drawing targets below the canvas: offscreen layers and bitmaps */
    var listening = false;

    function dpr() {
        return 1; /* one stage pixel per CSS pixel: the frames' viewports are in the same units */
    }

    /* ---- canvas, input, lifecycle -------------------------------------------------------------- */

    host.start = function (canvasId) {
        canvas = document.getElementById(canvasId);
        if (!canvas) {
            canvas = document.createElement('canvas');
            canvas.id = canvasId;
            document.body.appendChild(canvas);
        }
        ctx = canvas.getContext('2d');
        layer = document.getElementById(canvasId + '-frames');
        if (!layer) {
            layer = document.createElement('div');
            layer.id = canvasId + '-frames';
            document.body.appendChild(layer);
        }
        layer.style.position = 'absolute';
        layer.style.left = '0';
        layer.style.top = '0';
        layer.style.width = '0';
        layer.style.height = '0';
        canvas.style.position = 'absolute';
        canvas.style.left = '0';
        canvas.style.top = '0';
        canvas.style.touchAction = 'none';
        canvas.tabIndex = 0;
        host.fitCanvas();
        /* The page's input reaches whichever device is current: listened to once per page. */
        if (listening) return [canvas.width, canvas.height];
        listening = true;

        function at(e) {
            var r = canvas.getBoundingClientRect();
            return [e.clientX - r.left, e.clientY - r.top];
        }
        canvas.addEventListener('pointerdown', function (e) {
            var p = at(e);
            canvas.focus();
            if (canvas.setPointerCapture) canvas.setPointerCapture(e.pointerId);
            Module.pelmoPointer(1, p[0], p[1]);
            e.preventDefault();
        });
        canvas.addEventListener('pointermove', function (e) {
            var p = at(e);
            Module.pelmoPointer(0, p[0], p[1]);
        });
        canvas.addEventListener('pointerup', function (e) {
            var p = at(e);
            Module.pelmoPointer(2, p[0], p[1]);
        });
        canvas.addEventListener('pointerleave', function () {
            Module.pelmoPointer(3, 0, 0);
        });
        function key(down) {
            return function (e) {
                /* One character as its code point (outside the BMP too); Enter types a line break. */
                var ch = e.key && Array.from(e.key).length === 1 ? e.key.codePointAt(0) : e.key === 'Enter' ? 13 : 0;
                var go = Module.pelmoKey(down, e.keyCode || 0, ch, e.ctrlKey, e.altKey, e.shiftKey);
                if (!go) e.preventDefault();
            };
        }
        window.addEventListener('keydown', key(true));
        window.addEventListener('keyup', key(false));
        window.addEventListener('resize', function () {
            host.fitCanvas();
            Module.pelmoResize(canvas.width, canvas.height);
        });
        document.addEventListener('visibilitychange', function () {
            Module.pelmoActive(document.visibilityState === 'visible');
        });
        window.addEventListener('online', function () {
            Module.pelmoNetwork();
        });
        window.addEventListener('offline', function () {
            Module.pelmoNetwork();
        });
        window.addEventListener('pagehide', function () {
            Module.pelmoClose();
        });
        return [canvas.width, canvas.height];
    };

    host.fitCanvas = function () {
        canvas.width = Math.max(1, Math.floor(window.innerWidth * dpr()));
        canvas.height = Math.max(1, Math.floor(window.innerHeight * dpr()));
        canvas.style.width = window.innerWidth + 'px';
        canvas.style.height = window.innerHeight + 'px';
    };

    host.siteBase = function () {
        var href = String(location.href).split('#')[0].split('?')[0];
        return href.substring(0, href.lastIndexOf('/') + 1);
    };

    /* ---- drawing: the renderer's commands on the current target ---------------------------------- */

    var bitmaps = new Map(); /* id -> {canvas, version} */

    host.g = function () {
        return contexts.length ? contexts[contexts.length - 1] : ctx;
    };
    host.beginFrame = function (rgb) {
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalAlpha = 1;
        ctx.globalCompositeOperation = 'source-over';
        ctx.fillStyle = rgb;
        ctx.fillRect(0, 0, canvas.width, canvas.height);
    };
    /* An offscreen target of w x h, drawn into until popTarget; with pixels (RGBA bytes) it starts from them. */
    host.pushTarget = function (w, h, ptr) {
        var c = new OffscreenCanvas(Math.max(1, w), Math.max(1, h));
        var g = c.getContext('2d');
        if (ptr) g.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4).slice(), w, h), 0, 0);
        contexts.push(g);
    };
    /* Ends the target; with ptr its pixels go there (RGBA bytes), otherwise it is drawn at x, y below. */
    host.popTarget = function (ptr, x, y, alpha, maskId) {
        var g = contexts.pop();
        var c = g.canvas;
        if (ptr) {
            HEAPU8.set(g.getImageData(0, 0, c.width, c.height).data, ptr);
            return;
        }
        var under = host.g();
        under.save();
        under.setTransform(1, 0, 0, 1, 0, 0);
        under.globalAlpha = alpha;
        under.drawImage(c, x, y);
        under.restore();
    };
    host.targetPixels = function (ptr) {
        var g = host.g();
        HEAPU8.set(g.getImageData(0, 0, g.canvas.width, g.canvas.height).data, ptr);
    };
    host.putTargetPixels = function (ptr) {
        var g = host.g();
        var w = g.canvas.width, h = g.canvas.height;
        g.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4).slice(), w, h), 0, 0);
    };
    /* A bitmap's pixels as a canvas, kept while its version stays the same. */
    host.bitmap = function (id, version, w, h, ptr) {
        var b = bitmaps.get(id);
        if (b && b.version === version && b.canvas.width === w && b.canvas.height === h) return true;
        if (!ptr) return false;
        var c = b && b.canvas.width === w && b.canvas.height === h ? b.canvas : new OffscreenCanvas(w, h);
        c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4).slice(), w, h), 0, 0);
        bitmaps.set(id, { canvas: c, version: version });
        return true;
    };
    host.forgetBitmap = function (id) {
        bitmaps.delete(id);
    };
    host.drawBitmap = function (id, w, h, smooth, alpha) {
        var g = host.g();
        var b = bitmaps.get(id);
        if (!b) return;
        g.save();
        g.imageSmoothingEnabled = !!smooth;
        g.globalAlpha = alpha;
        g.drawImage(b.canvas, 0, 0, w, h);
        g.restore();
    };
    host.bitmapPattern = function (id, repeat, smooth) {
        var b = bitmaps.get(id);
        var g = host.g();
        g.imageSmoothingEnabled = !!smooth;
        return b ? g.createPattern(b.canvas, repeat ? 'repeat' : 'no-repeat') : null;
    };
    host.font = function (family, size, bold, italic) {
        return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + size + 'px ' + JSON.stringify(family || 'serif') +
            ', "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif';
    };
    var measureCanvas = null;
    host.measure = function (text, font) {
        if (!measureCanvas) measureCanvas = new OffscreenCanvas(1, 1).getContext('2d');
        measureCanvas.font = font;
        var m = measureCanvas.measureText(text);
        return [m.width, m.fontBoundingBoxAscent || 0, m.fontBoundingBoxDescent || 0];
    };

    /* ---- web views: same-origin frames above the canvas ------------------------------------------ */

    var frames = new Map(); /* id -> {el, doc, win} */

    function frameOf(id) {
        return frames.get(id);
    }
    function absolute(url) {
        try {
            return new URL(url, document.baseURI).href;
        } catch (e) {
            return url;
        }
    }
    host.frameAbsolute = absolute;

    /* A new document in the frame gets the navigation hook at once: the page's first message comes
       after its DOMContentLoaded, so a watch at a few milliseconds' rhythm is in time for it. */
    function watch(id) {
        var f = frameOf(id);
        if (!f) return;
        var win = null, doc = null;
        try {
            win = f.el.contentWindow;
            doc = win && win.document;
        } catch (e) {
            doc = null; /* another origin: nothing of it can be watched */
        }
        if (doc && doc !== f.doc) {
            f.doc = doc;
            f.win = win;
            if (win.navigation) {
                win.navigation.addEventListener('navigate', function (e) {
                    var to = e.destination ? e.destination.url : '';
                    var from = '';
                    try {
                        from = String(win.location.href);
                    } catch (x) {}
                    var prevent = Module.pelmoNavigate(id, to, from, !!e.hashChange);
                    if (prevent && e.cancelable) e.preventDefault();
                    else if (!e.hashChange) watchFor(id);
                });
            }
            if (doc.URL !== 'about:blank' || f.el.srcdoc) Module.pelmoFrameCommitted(id, host.frameLocation(id));
        }
    }

    /* Watched at a few milliseconds' rhythm from a load's start until its document has loaded. */
    function watchFor(id) {
        var f = frameOf(id);
        if (!f || f.timer) return;
        f.timer = setInterval(function () {
            watch(id);
        }, 4);
    }
    function unwatch(f) {
        if (f.timer) clearInterval(f.timer);
        f.timer = 0;
    }

    host.createFrame = function (id) {
        var el = document.createElement('iframe');
        el.style.position = 'absolute';
        el.style.border = '0';
        el.style.display = 'none';
        el.style.background = 'transparent';
        el.setAttribute('allow', 'autoplay');
        el.name = 'pelmo-view-' + id;
        var f = { el: el, doc: null, win: null, timer: 0 };
        frames.set(id, f);
        el.addEventListener('load', function () {
            watch(id);
            unwatch(f);
            Module.pelmoFrameLoaded(id);
        });
        layer.appendChild(el);
        watch(id);
    };
    host.disposeFrame = function (id) {
        var f = frameOf(id);
        if (!f) return;
        unwatch(f);
        if (f.el.parentNode) f.el.parentNode.removeChild(f.el);
        frames.delete(id);
    };
    host.frameViewport = function (id, x, y, w, h) {
        var f = frameOf(id);
        if (!f) return;
        f.el.style.left = x + 'px';
        f.el.style.top = y + 'px';
        f.el.style.width = w + 'px';
        f.el.style.height = h + 'px';
    };
    host.frameShown = function (id, shown) {
        var f = frameOf(id);
        if (f) f.el.style.display = shown ? 'block' : 'none';
    };
    host.frameLoad = function (id, url) {
        var f = frameOf(id);
        if (!f) return;
        f.el.removeAttribute('srcdoc');
        f.el.src = url;
        watchFor(id);
    };
    host.frameLoadText = function (id, text) {
        var f = frameOf(id);
        if (!f) return;
        f.el.srcdoc = text;
        watchFor(id);
    };
    host.frameLocation = function (id) {
        var f = frameOf(id);
        try {
            var href = String(f.el.contentWindow.location.href);
            return href === 'about:srcdoc' ? 'about:blank' : href;
        } catch (e) {
            return f ? String(f.el.src) : '';
        }
    };
    host.frameTitle = function (id) {
        try {
            return String(frameOf(id).el.contentDocument.title);
        } catch (e) {
            return '';
        }
    };
    /* [ok, json or error text] of a script run as the frame's own. */
    host.frameEval = function (id, script) {
        var f = frameOf(id);
        try {
            var r = f.el.contentWindow.eval(script);
            return [true, r === undefined ? 'null' : JSON.stringify(r)];
        } catch (e) {
            return [false, String(e)];
        }
    };
    host.frameHistory = function (id, step) {
        try {
            var nav = frameOf(id).el.contentWindow.navigation;
            if (step === 0) return [!!(nav && nav.canGoBack), !!(nav && nav.canGoForward)];
            frameOf(id).el.contentWindow.history.go(step);
            return [true, true];
        } catch (e) {
            return [false, false];
        }
    };
    host.frameAction = function (id, what) {
        try {
            var win = frameOf(id).el.contentWindow;
            if (what === 'reload') win.location.reload();
            else if (what === 'stop') win.stop();
            else if (what === 'focus') frameOf(id).el.focus();
        } catch (e) {}
    };

    /* ---- the page channel: the page API of the top-level page in one of our frames ------------------ */

    var replies = new Map(); /* reply number -> the window and message number it goes back to */
    var nextReply = 0;
    function frameIdOf(win) {
        var found = 0;
        frames.forEach(function (f, id) {
            if (f.el.contentWindow === win) found = id;
        });
        return found;
    }
    /* A frame inside the game, a page of another origin and anything else that is not the top-level page
       of one of our frames on our own origin is not heard. */
    window.addEventListener('message', function (e) {
        if (!e.data || typeof e.data.pelmoChannel !== 'string' || e.origin !== location.origin) return;
        var id = frameIdOf(e.source);
        var d = e.data.pelmoChannel;
        var at = d.indexOf('\n');
        if (id === 0 || at < 1 || !Module.pelmoPageMessage) return;
        var reply = ++nextReply;
        replies.set(reply, { win: e.source, number: d.slice(0, at) });
        Module.pelmoPageMessage(id, d.slice(at + 1), reply);
    });
    host.frameReply = function (reply, text) {
        var r = replies.get(reply);
        if (!r) return;
        replies.delete(reply);
        try {
            r.win.postMessage({ pelmoChannel: r.number + '\n' + text }, location.origin);
        } catch (e) {}
    };
    host.framePush = function (id, text) {
        var f = frameOf(id);
        try {
            if (!f || !f.el.contentWindow.__pelmoChannel) return false;
        } catch (e) {
            return false; /* another origin */
        }
        f.el.contentWindow.postMessage({ pelmoChannel: '0\n' + text }, location.origin);
        return true;
    };

    /* ---- sound: one audio element per channel ------------------------------------------------------ */

    var channels = new Map();
    host.soundProbe = function (id, url) {
        var a = new Audio();
        a.preload = 'auto';
        a.addEventListener('loadstart', function () {
            Module.pelmoSound(id, 0, 0);
        });
        a.addEventListener('canplaythrough', function () {
            Module.pelmoSound(id, 1, isFinite(a.duration) ? a.duration * 1000 : 0);
        });
        a.addEventListener('error', function () {
            Module.pelmoSound(id, 2, 0);
        });
        a.src = url;
        return a;
    };
    host.channelPlay = function (id, url, startMs, loops, volume) {
        var a = new Audio(url);
        /* Played max(1, loops) times in all, as every device plays a repeat count. */
        var left = Math.max(1, loops) - 1;
        a.volume = Math.max(0, Math.min(1, volume));
        function from() {
            try {
                a.currentTime = startMs / 1000;
            } catch (e) {}
        }
        a.addEventListener('loadedmetadata', from);
        a.addEventListener('ended', function () {
            if (left-- > 0) {
                from();
                a.play().catch(function () {});
            } else {
                Module.pelmoChannelEnded(id);
            }
        });
        channels.set(id, a);
        a.play().catch(function (e) {
            console.log('[pelmo] sound not played yet: ' + e);
        });
    };
    host.channelStop = function (id) {
        var a = channels.get(id);
        if (a) {
            a.pause();
            channels.delete(id);
        }
    };
    host.channelPosition = function (id) {
        var a = channels.get(id);
        return a ? a.currentTime * 1000 : 0;
    };
    host.channelVolume = function (id, v) {
        var a = channels.get(id);
        if (a) a.volume = Math.max(0, Math.min(1, v));
    };

    /* ---- HTTP ----------------------------------------------------------------------------------------- */

    var aborts = new Map();
    /* The body is read in pieces; past maxBytes (0: no limit, a declared length included) the transfer is
       cancelled and answered with outcome 2. */
    host.fetch = function (id, url, method, headers, body, maxBytes) {
        var ctl = new AbortController();
        aborts.set(id, ctl);
        var init = { method: method, headers: headers, signal: ctl.signal };
        if (body !== null) init.body = body;
        function over() {
            aborts.delete(id);
            ctl.abort();
            Module.pelmoFetched(id, 2, 0, '', '');
        }
        fetch(url, init).then(function (r) {
            var declared = Number(r.headers.get('Content-Length'));
            if (maxBytes > 0 && declared > maxBytes) return over();
            var reader = r.body ? r.body.getReader() : null;
            var parts = [], size = 0;
            function next() {
                if (!reader) return done();
                return reader.read().then(function (chunk) {
                    if (chunk.done) return done();
                    size += chunk.value.length;
                    if (maxBytes > 0 && size > maxBytes) return over();
                    parts.push(chunk.value);
                    return next();
                });
            }
            function done() {
                if (!aborts.has(id)) return;
                aborts.delete(id);
                var all = new Uint8Array(size), at = 0;
                parts.forEach(function (p) { all.set(p, at); at += p.length; });
                Module.pelmoFetched(id, 0, r.status, new TextDecoder('utf-8').decode(all), '');
            }
            return next();
        }).catch(function (e) {
            if (!aborts.has(id)) return;
            aborts.delete(id);
            Module.pelmoFetched(id, 1, 0, '', String(e));
        });
    };
    host.fetchCancel = function (id) {
        var ctl = aborts.get(id);
        aborts.delete(id);
        if (ctl) ctl.abort();
    };

    /* ---- local stores: IndexedDB ---------------------------------------------------------------------- */

    /* One database per site (its path: two games on one origin keep apart), one record per store: the
       store's key -> its root record as JSON text. Every record is read before main() (a run dependency),
       so a store opens at once; a write is one transaction, answered through Module.pelmoStoreWritten. */
    var db = null;
    var dbError = 'the stores were not read';
    var latest = new Map(); /* key -> text (null: none): what is stored once the writes under way are */
    var committed = new Map(); /* key -> text (null: none): what the last finished transaction left */
    var STORES = 'stores';

    function storesName() {
        return 'pelmo ' + new URL(host.siteBase()).pathname;
    }

    /* Values the localStorage build kept ("pelmo:<location>:<name>" items, one origin-wide set) become the
       new database's first records, in the transaction that creates it; the items themselves stay, as
       another site of the origin may carry them over too. */
    function carryOver(store) {
        var n = 0;
        try {
            for (var i = 0; i < window.localStorage.length; ++i) {
                var k = window.localStorage.key(i);
                if (k && k.indexOf('pelmo:') === 0) {
                    store.put(window.localStorage.getItem(k), k);
                    ++n;
                }
            }
        } catch (e) {
            host.log('local stores: localStorage cannot be read (' + e + '); nothing carried over');
        }
        if (n) host.log('local stores: ' + n + ' carried over from localStorage');
    }

    host.storesOpen = function (done) {
        var req;
        try {
            req = window.indexedDB.open(storesName(), 1);
        } catch (e) {
            dbError = 'IndexedDB cannot be opened: ' + e;
            return done();
        }
        req.onupgradeneeded = function () {
            carryOver(req.result.createObjectStore(STORES));
        };
        req.onerror = function () {
            dbError = 'IndexedDB cannot be opened: ' + req.error;
            done();
        };
        req.onblocked = function () {
            dbError = 'IndexedDB is held by an older page of this site';
            done();
        };
        req.onsuccess = function () {
            var d = req.result;
            d.onversionchange = function () {
                d.close();
            };
            var tx;
            try {
                tx = d.transaction(STORES, 'readonly');
            } catch (e) {
                dbError = 'IndexedDB cannot be read: ' + e;
                return done();
            }
            var keys = null, values = null;
            tx.objectStore(STORES).getAllKeys().onsuccess = function (e) {
                keys = e.target.result;
            };
            tx.objectStore(STORES).getAll().onsuccess = function (e) {
                values = e.target.result;
            };
            tx.oncomplete = function () {
                for (var i = 0; i < keys.length; ++i) {
                    latest.set(keys[i], values[i]);
                    committed.set(keys[i], values[i]);
                }
                db = d;
                done();
            };
            tx.onabort = function () {
                dbError = 'IndexedDB cannot be read: ' + tx.error;
                done();
            };
        };
        /* Best-effort storage may be evicted under pressure; a persistent grant keeps the saves. */
        if (navigator.storage && navigator.storage.persist) {
            navigator.storage.persist().then(function (kept) {
                host.log(kept ? 'local stores: the browser keeps them (persistent storage)'
                    : 'local stores: best-effort storage (the browser may evict them under pressure)');
            }, function () {});
        }
    };

    host.storeRead = function (key) {
        if (!db) return [false, dbError];
        var v = latest.get(key);
        return [true, v === undefined ? null : v];
    };
    /* Starts one transaction that stores text (null: deletes it); '' when it is under way, else why not.
       Module.pelmoStoreWritten(id, ok, error) follows when it ends. */
    host.storeWrite = function (id, key, text) {
        if (!db) return dbError;
        var tx;
        try {
            tx = db.transaction(STORES, 'readwrite');
            if (text === null) tx.objectStore(STORES).delete(key);
            else tx.objectStore(STORES).put(text, key);
        } catch (e) {
            if (tx) try { tx.abort(); } catch (x) {}
            return String(e) || 'the browser refused the write';
        }
        latest.set(key, text);
        tx.oncomplete = function () {
            committed.set(key, text);
            Module.pelmoStoreWritten(id, true, '');
        };
        tx.onabort = function () {
            /* Nothing of it was stored: what is stored is what the last finished write left. */
            if (latest.get(key) === text) latest.set(key, committed.has(key) ? committed.get(key) : null);
            Module.pelmoStoreWritten(id, false, String(tx.error || 'the transaction was aborted'));
        };
        return '';
    };

    /* ---- the hosting page's own functions ---------------------------------------------------------------- */

    function resolve(name) {
        var text = String(name).trim();
        if (/^function\b/.test(text)) return { fn: (0, eval)('(' + text + ')'), self: window };
        var parts = text.split('.');
        var self = window, fn = window;
        for (var i = 0; i < parts.length; ++i) {
            self = fn;
            fn = fn == null ? undefined : fn[parts[i]];
        }
        if (typeof fn !== 'function') throw new TypeError(text + ' is not a function');
        return { fn: fn, self: self };
    }
    function plain(v) {
        if (v === undefined) return '';
        var s = JSON.stringify(v);
        return s === undefined ? JSON.stringify(String(v)) : s;
    }
    /* [ok, JSON of the result ('' for undefined) or the error's text]; arguments are JSON texts, '' for
       an absent value. */
    host.pageCall = function (name, args) {
        try {
            var f = resolve(name);
            var values = args.map(function (a) {
                return a === '' ? undefined : JSON.parse(a);
            });
            return [true, plain(f.fn.apply(f.self, values))];
        } catch (e) {
            return [false, e && e.message ? String(e.message) : String(e)];
        }
    };
    host.pageRegister = function (name) {
        window[name] = function () {
            var args = Array.prototype.map.call(arguments, plain);
            var r = Module.pelmoPageCallback(String(name), args);
            if (!r[0]) throw new Error(r[1]);
            return r[1] === '' ? undefined : JSON.parse(r[1]);
        };
    };

    /* ---- the rest of the device ------------------------------------------------------------------------ */

    host.log = function (line) {
        (window.pelmoLog = window.pelmoLog || []).push(line);
        (window.pelmoLogAt = window.pelmoLogAt || []).push(performance.now()); /* ms since the page's start */
        console.log('[pelmo] ' + line);
    };
    host.open = function (url, target) {
        try {
            window.open(url, target || '_blank', 'noopener');
        } catch (e) {}
    };
    host.copy = function (text) {
        try {
            if (navigator.clipboard) navigator.clipboard.writeText(text).catch(function () {});
        } catch (e) {}
    };
    host.decode = function (ptr, n, charset) {
        try {
            return [true, new TextDecoder(charset, { fatal: true }).decode(HEAPU8.subarray(ptr, ptr + n))];
        } catch (e) {
            return [false, ''];
        }
    };
    host.device = function () {
        return [String(navigator.userAgent || ''), navigator.maxTouchPoints > 0, navigator.onLine !== false];
    };
    host.fetchText = function (url, done) {
        fetch(url, { cache: 'no-store' }).then(function (r) {
            return r.ok ? r.text().then(function (t) { done(true, t); }) : done(false, 'HTTP ' + r.status);
        }).catch(function (e) {
            done(false, String(e));
        });
    };
    host.signal = function (name, detail) {
        window.dispatchEvent(new CustomEvent(name, { detail: detail }));
    };
    return host;
})();

/* Before main(): the site's descriptor, settings and the prepared game's page token into the page's
   files, where the platform expects the application package (see WebFolders); every local store's stored
   copy; and, on a site that works offline, a new version of it in place first. */
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
    'use strict';
    var host = Module.pelmoHost;
    var base = host.siteBase();
    var wanted = [
        ['application.json', '/pelmo/site/application.json', true],
        ['settings.json', '/pelmo/site/settings.json', false],
        ['prepared/corlithb.token', '/pelmo/storage/corlithb.token', true]
    ];
    function failed(e) {
        host.log('pelmo: the site is incomplete: ' + e);
        host.signal('pelmo-failed', String(e));
    }
    addRunDependency('pelmo-site');
    addRunDependency('pelmo-stores');
    addRunDependency('pelmo-version');
    host.storesOpen(function () {
        removeRunDependency('pelmo-stores');
    });
    Promise.all(wanted.map(function (w) {
        return fetch(base + w[0], { cache: 'no-store' }).then(function (r) {
            if (!r.ok) {
                if (w[2]) throw new Error(w[0] + ': HTTP ' + r.status);
                return null;
            }
            return r.arrayBuffer();
        }).then(function (bytes) {
            if (bytes === null) return;
            var dir = w[1].substring(0, w[1].lastIndexOf('/'));
            FS.mkdirTree(dir);
            FS.writeFile(w[1], new Uint8Array(bytes));
        });
    })).then(function () {
        removeRunDependency('pelmo-site');
    }).catch(failed);
    /* prepared/site.json: the path the site was prepared for (its pages carry addresses below it) and
       its service worker. A site without it (a test's) is taken as it is. */
    fetch(base + 'prepared/site.json', { cache: 'no-store' }).then(function (r) {
        return r.ok ? r.json() : null;
    }).then(function (site) {
        if (!site) return;
        var path = new URL(base).pathname;
        if (site.base !== path) {
            throw new Error('prepared for ' + site.base + ' but served at ' + path +
                ' (scripts/web --base ' + path + ' prepares it for there)');
        }
        if (site.serviceWorker) return host.newVersionFirst(base + site.serviceWorker, base);
    }).then(function () {
        removeRunDependency('pelmo-version');
    }, failed);
});

/* The service worker keeps every file of the site. On a repeat visit a new version of the site found now
   (the browser compares the worker's script, which names the version and the files' digest) is installed
   and put in place before the game starts, and the page loads again from it: a game never runs on files
   of two versions. Offline, or without an answer within a few seconds, the kept version starts. */
Module.pelmoHost.newVersionFirst = function (script, scope) {
    'use strict';
    var host = Module.pelmoHost;
    if (!('serviceWorker' in navigator)) return Promise.resolve();
    var CHECK_MS = 3000, INSTALL_MS = 15000;
    function within(ms, p) {
        return Promise.race([p, new Promise(function (done) { setTimeout(done, ms, 'late'); })]);
    }
    function installed(w) {
        return new Promise(function (done) {
            function look() {
                if (w.state === 'installed' || w.state === 'activated') done(true);
                else if (w.state === 'redundant') done(false);
            }
            w.addEventListener('statechange', look);
            look();
        });
    }
    return navigator.serviceWorker.register(script, { scope: scope }).then(function (reg) {
        /* First visit: the worker keeps the files in the background. A page loaded past the worker (a
           forced reload) is checked too: its game's frame is served by the worker. */
        if (!reg.active) return;
        return within(CHECK_MS, reg.update()).then(function () {
            var next = reg.installing || reg.waiting;
            if (!next) return;
            return within(INSTALL_MS, installed(next)).then(function (ok) {
                if (ok !== true) {
                    host.log('pelmo: a new version of the site is not ready yet; this one starts');
                    return;
                }
                host.log('pelmo: a new version of the site is in place; loading it');
                navigator.serviceWorker.addEventListener('controllerchange', function () {
                    location.reload();
                });
                next.postMessage('pelmo-take-over');
                return new Promise(function () {}); /* the page loads again */
            });
        });
    }).catch(function (e) {
        host.log('pelmo: the offline copy is not checked (' + e + ')');
    });
};
