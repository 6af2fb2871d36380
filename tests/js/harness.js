'use strict';
// A fake browser page for the page bridge script: window, document, location, timers and Date on one
// virtual clock that only moves when a test advances it. The script runs in a node:vm context.
//
// Every test file runs twice: as the script is written, and with `--stripped` (every line feed and tab
// removed, as the local content disk injects it).

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT_FILE = path.join(__dirname, '..', '..', 'pelmo', 'bridge', 'page', 'CorlithBridge.js');
const TOKEN_PLACEHOLDER = '__CORLITH_PAGE_TOKEN__';
const STRIPPED = process.argv.includes('--stripped');
const DESKTOP_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

function scriptText({ stripped = STRIPPED, token = 'testtoken42' } = {}) {
    let text = fs.readFileSync(SCRIPT_FILE, 'utf8');
    if (stripped) text = text.replace(/[\n\t]/g, '');
    return text.split(TOKEN_PLACEHOLDER).join(token);
}

// Minimal DOM event target: listeners in order, removal by identity; a throwing listener is reported
// like a browser reports it and does not stop the others.
class FakeEventTarget {
    constructor(errors) {
        this._listeners = new Map();
        this._errors = errors;
    }
    addEventListener(type, fn) {
        const list = this._listeners.get(type) || [];
        if (!list.includes(fn)) list.push(fn);
        this._listeners.set(type, list);
    }
    removeEventListener(type, fn) {
        const list = this._listeners.get(type) || [];
        const i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
    }
    listenerCount(type) {
        return (this._listeners.get(type) || []).length;
    }
    dispatchEvent(event) {
        if (!event.target) event.target = this;  // a click names the element it began at
        event.dispatchDepth = (event.dispatchDepth || 0) + 1;
        for (const fn of [...(this._listeners.get(event.type) || [])]) {
            try {
                fn.call(this, event);
            } catch (e) {
                this._errors.push(e);
            }
        }
        return true;
    }
}

class FakeUIEvent {
    constructor(type, init = {}) {
        this.type = type;
        this.bubbles = !!init.bubbles;
        this.cancelable = !!init.cancelable;
        this.kind = 'UIEvent';
    }
}

// Options: userAgent, token, stripped, startTime (wall clock ms when the script runs), before (a page
// script run ahead of the bridge), noUIEventConstructor (an engine with only createEvent), noReceipts (a
// host that never confirms a message).
function makePage(options = {}) {
    const start = options.startTime ?? 1700000000000;
    const errors = [];
    const sent = []; // { at: ms since the script ran, url }
    const clock = { now: start };
    let timers = [];
    let timerSeq = 0;

    const RealDate = Date;
    class FakeDate extends RealDate {
        constructor(...args) {
            if (args.length === 0) super(clock.now);
            else super(...args);
        }
        static now() {
            return clock.now;
        }
    }

    const document = new FakeEventTarget(errors);
    document.title = '';
    document.createEvent = (kind) => {
        if (kind !== 'UIEvents') throw new Error('unsupported event kind ' + kind);
        const event = { kind: 'UIEvent' };
        event.initUIEvent = (type, bubbles, cancelable) => {
            event.type = type;
            event.bubbles = bubbles;
            event.cancelable = cancelable;
        };
        return event;
    };

    let href = 'file:///app/wwwSource/index.html';
    const location = {};
    Object.defineProperty(location, 'href', {
        get: () => href,
        // The host cancels bridge navigations, so the page keeps its address, and confirms each message
        // it received on its next turn (unless the test plays a host that never does).
        set: (url) => {
            sent.push({ at: clock.now - start, url: String(url) });
            if (options.noReceipts) return;
            let seq;
            try {
                seq = decodeSent(String(url)).seq;
            } catch (e) {
                return;
            }
            if (typeof seq === 'number') window.setTimeout(() => window.CorlithBridge.___received(seq), 0);
        },
    });

    const window = {
        navigator: { userAgent: options.userAgent ?? DESKTOP_AGENT },
        document,
        location,
        onload: null,
        Date: FakeDate,
        atob,
        btoa,
        setTimeout(fn, delay) {
            const id = ++timerSeq;
            timers.push({ id, due: clock.now + Math.max(0, Number(delay) || 0), fn });
            return id;
        },
        clearTimeout(id) {
            timers = timers.filter((t) => t.id !== id);
        },
    };
    const windowEvents = new FakeEventTarget(errors);
    window.addEventListener = windowEvents.addEventListener.bind(windowEvents);
    window.removeEventListener = windowEvents.removeEventListener.bind(windowEvents);
    window.dispatchEvent = windowEvents.dispatchEvent.bind(windowEvents);
    if (!options.noUIEventConstructor) window.UIEvent = FakeUIEvent;
    window.window = window;
    vm.createContext(window);

    const page = {
        window,
        document,
        errors,
        sent,
        clock,
        // Runs page code in the page's global scope, as an inline script would.
        run(code) {
            return vm.runInContext(code, window);
        },
        now() {
            return clock.now - start;
        },
        // Moves the clock, running due timers in order of time, then of creation.
        advance(ms) {
            const target = clock.now + ms;
            for (;;) {
                let next = null;
                for (const t of timers) {
                    if (t.due <= target && (!next || t.due < next.due || (t.due === next.due && t.id < next.id)))
                        next = t;
                }
                if (!next) break;
                timers = timers.filter((t) => t !== next);
                clock.now = next.due;
                try {
                    next.fn();
                } catch (e) {
                    errors.push(e);
                }
            }
            clock.now = target;
        },
        pendingTimers() {
            return timers.length;
        },
        // A click on `target` (an element-like record with nodeName, getAttribute, parentNode), as it
        // reaches the window after the page's own handlers; returns whether the default was prevented.
        click(target, { prevented = false } = {}) {
            const event = {
                type: 'click',
                target,
                defaultPrevented: prevented,
                preventDefault() {
                    this.defaultPrevented = true;
                },
            };
            windowEvents.dispatchEvent(event);
            return event.defaultPrevented;
        },
        fireDOMContentLoaded() {
            document.dispatchEvent({ type: 'DOMContentLoaded' });
        },
        fireLoad() {
            if (typeof window.onload === 'function') window.onload.call(window, { type: 'load' });
        },
        // The records the page sent, decoded as the test reads them (one byte per character, as btoa).
        // The sequence number that pairs a message with the host's receipt is left out.
        records() {
            return sent.map((s) => {
                const r = decodeSent(s.url);
                delete r.seq;
                return r;
            });
        },
        // A host-to-page call as the host makes it: UTF-8 JSON, Base64, loaded as a script address.
        hostCall(method, args = [], callBack) {
            const record = { method, arguments: args };
            if (callBack !== undefined) record.callBack = callBack;
            const b64 = Buffer.from(JSON.stringify(record), 'utf8').toString('base64');
            return vm.runInContext("CorlithBridge.doCall('" + b64 + "')", window);
        },
        // Host answer to the page's call of `name`.
        answer(name, value) {
            return page.hostCall('[CorlithMethod]' + name, [value]);
        },
    };

    if (options.before) page.run(options.before);
    page.run(scriptText(options));
    return page;
}

function decodeSent(url) {
    const m = /^(about:|tuoba:)\[CorlithData\](.*)$/.exec(url);
    if (!m) throw new Error('not a bridge address: ' + url);
    const record = JSON.parse(atob(m[2]));
    record.protocol = m[1];
    return record;
}

const PATHS = {
    rootPath: 'file:///cache/wwwSource',
    sourcePath: 'file:///install/www',
    docsPath: 'file:///home/p/Documents',
    extensions: ['html', 'htm', 'css', 'js'],
};

// Runs the page's handshake with a host that answers "___getFilePaths" and, like the real host,
// never answers "___onDomReady"; returns when "___onDeviceReady" has had time to leave.
function handshake(page, paths = PATHS) {
    page.fireDOMContentLoaded();
    page.fireLoad();
    page.advance(1000);
    page.answer('___getFilePaths', paths);
    page.advance(2000);
}

module.exports = { makePage, handshake, scriptText, decodeSent, PATHS, STRIPPED, TOKEN_PLACEHOLDER };
