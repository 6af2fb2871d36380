/*
 * The page API: the global Pelmo object of the application's own pages, run before their own scripts.
 *
 * It speaks to the host through the platform's page channel, which it reaches through events on the
 * document: a message leaves as "pelmo:out" and its answer comes back as "pelmo:in", each detail being the
 * message's number, a line feed and the JSON text; the host's notices come as "pelmo:in" with number 0.
 * The channel's own script announces itself with the notice {"channel":1}, and answers the event
 * "pelmo:probe" with it, whichever of the two scripts runs first.
 */
(function (win, doc) {
    'use strict';

    var MAX_MESSAGE = 16 * 1024 * 1024;
    var EVENTS = ['activate', 'deactivate', 'network', 'back'];

    var nextId = 0;
    var waiting = new Map(); /* message number -> its promise's functions */
    var unsent = []; /* texts made before the channel was there, in order */
    var channel = false;

    var record; /* this page load's start record */
    var gotRecord = false;
    var fulfil;
    var ready = new Promise(function (resolve) {
        fulfil = resolve;
    });
    var held = []; /* calls made before the start record came */
    var used = false;
    var started = false;
    var domLoaded = doc.readyState !== 'loading';

    var listeners = { activate: [], deactivate: [], network: [], back: [] };

    function report(error) {
        if (typeof win.reportError === 'function') {
            win.reportError(error);
        } else {
            win.setTimeout(function () {
                throw error;
            }, 0);
        }
    }

    function asError(e) {
        var name = e && typeof e.name === 'string' ? e.name : 'Error';
        var message = e && typeof e.message === 'string' ? e.message : String(e);
        var Kind = { TypeError: TypeError, RangeError: RangeError, ReferenceError: ReferenceError }[name] || Error;
        var error = new Kind(message);
        if (error.name !== name) error.name = name;
        return error;
    }

    /* The JSON text of a message, or the reason it cannot travel. */
    function encode(message) {
        var text = JSON.stringify(message);
        if (text.length > MAX_MESSAGE) {
            throw new RangeError('Pelmo: the message of ' + text.length + ' characters is over the limit of ' + MAX_MESSAGE);
        }
        return text;
    }

    function put(id, text) {
        doc.dispatchEvent(new CustomEvent('pelmo:out', { detail: id + '\n' + text }));
    }

    /* Sends a text at once (or as soon as the channel is there); the promise of its answer record. */
    function send(text) {
        var id = ++nextId;
        return new Promise(function (resolve, reject) {
            waiting.set(id, { resolve: resolve, reject: reject });
            if (channel) {
                put(id, text);
            } else {
                unsent.push([id, text]);
            }
        });
    }

    function answered(id, text) {
        var w = waiting.get(id);
        if (!w) return;
        waiting.delete(id);
        var answer;
        try {
            answer = text ? JSON.parse(text) : {};
        } catch (e) {
            return w.reject(new Error('Pelmo: the host sent an answer that is not JSON'));
        }
        if (answer && answer.error) {
            w.reject(asError(answer.error));
        } else {
            w.resolve(answer ? answer.ok : undefined);
        }
    }

    function channelUp() {
        if (channel) return;
        channel = true;
        var list = unsent;
        unsent = [];
        for (var i = 0; i < list.length; i++) put(list[i][0], list[i][1]);
    }

    function PelmoEvent(type, detail, cancelable) {
        this.type = type;
        this.detail = detail;
        this.cancelable = !!cancelable;
        this.defaultPrevented = false;
    }
    PelmoEvent.prototype.preventDefault = function () {
        if (this.cancelable) this.defaultPrevented = true;
    };

    function fire(type, detail, cancelable) {
        var event = new PelmoEvent(type, detail, cancelable);
        var list = listeners[type].slice();
        for (var i = 0; i < list.length; i++) {
            try {
                list[i].call(api, event);
            } catch (e) {
                report(e);
            }
        }
        return event;
    }

    function onNotice(notice) {
        if (notice.channel) return channelUp();
        switch (notice.event) {
            case 'ready':
                if (gotRecord) return; /* one start record a page load */
                gotRecord = true;
                record = notice.detail;
                var calls = held;
                held = [];
                for (var i = 0; i < calls.length; i++) send(calls[i].text).then(calls[i].resolve, calls[i].reject);
                fulfil(record);
                return;
            case 'activate':
            case 'deactivate':
                fire(notice.event);
                return;
            case 'network':
                fire('network', !!notice.detail);
                return;
            case 'back':
                var back = fire('back', undefined, true);
                send(encode({ back: notice.id, prevented: back.defaultPrevented }));
                return;
        }
    }

    doc.addEventListener('pelmo:in', function (e) {
        var detail = typeof e.detail === 'string' ? e.detail : '';
        var at = detail.indexOf('\n');
        if (at < 1) return;
        var id = Number(detail.slice(0, at));
        var text = detail.slice(at + 1);
        if (id !== 0) return answered(id, text);
        var notice;
        try {
            notice = JSON.parse(text);
        } catch (x) {
            return;
        }
        if (notice) onNotice(notice);
    });

    /* The host also calls the bridge's page functions on every page; a page on the API need not have them. */
    function answerBridgeCalls() {
        ['initData', 'onActivate', 'setNetState'].forEach(function (name) {
            if (typeof win[name] !== 'function') win[name] = function () {};
        });
    }

    function start() {
        if (started || gotRecord) return;
        started = true;
        answerBridgeCalls();
        send(encode({ start: 1 }));
    }

    /* The host starts the page on its own bridge handshake too; a page using the API asks at once, once its
       document has loaded. */
    function use() {
        if (used) return;
        used = true;
        if (domLoaded) start();
    }

    doc.addEventListener('DOMContentLoaded', function () {
        domLoaded = true;
        if (used) start();
    });

    function call(name) {
        use();
        if (typeof name !== 'string') {
            return Promise.reject(new TypeError('Pelmo.call: the name of the host function must be a text'));
        }
        var text;
        try {
            /* The arguments travel as they are now, also when the call waits for the start record. */
            text = encode({ call: name, args: Array.prototype.slice.call(arguments, 1) });
        } catch (e) {
            return Promise.reject(e);
        }
        if (gotRecord) return send(text);
        return new Promise(function (resolve, reject) {
            held.push({ text: text, resolve: resolve, reject: reject });
        });
    }

    function listOf(method, name, fn) {
        if (EVENTS.indexOf(name) < 0) {
            throw new TypeError('Pelmo.' + method + ': no event "' + name + '" (there are ' + EVENTS.join(', ') + ')');
        }
        if (typeof fn !== 'function') throw new TypeError('Pelmo.' + method + ': the listener must be a function');
        return listeners[name];
    }

    function on(name, fn) {
        var list = listOf('on', name, fn);
        use();
        if (list.indexOf(fn) >= 0) return;
        list.push(fn);
        if (name === 'back' && list.length === 1) send(encode({ listen: 'back', on: true }));
    }

    function off(name, fn) {
        var list = listOf('off', name, fn);
        var i = list.indexOf(fn);
        if (i < 0) return;
        list.splice(i, 1);
        if (name === 'back' && list.length === 0) send(encode({ listen: 'back', on: false }));
    }

    var api = { call: call, on: on, off: off };
    Object.defineProperty(api, 'ready', {
        enumerable: true,
        get: function () {
            use();
            return ready;
        }
    });
    Object.freeze(api);
    /* An ordinary property: a game that has a global of this name of its own keeps it. */
    win.Pelmo = api;

    send(encode({ hello: 1 }));
    doc.dispatchEvent(new CustomEvent('pelmo:probe'));
})(window, document);
