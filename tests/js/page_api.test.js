'use strict';
// The page API's page side (pelmo/bridge/page/Pelmo.js) in a fake page: a document that is an event
// target, and the test playing the channel's own script and the host behind it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT = fs.readFileSync(path.join(__dirname, '..', '..', 'pelmo', 'bridge', 'page', 'Pelmo.js'), 'utf8');

// Options: channelFirst (the channel's script ran before the page API; otherwise it comes later, when the
// test calls channel()), readyState of the document when the script runs.
function makePage({ channelFirst = true, readyState = 'loading' } = {}) {
    const doc = new EventTarget();
    doc.readyState = readyState;
    const errors = [];
    const context = vm.createContext({ document: doc, CustomEvent, reportError: (e) => errors.push(e) });
    vm.runInContext('var window = this;', context);
    const host = {
        sent: [], // every message that reached the host, in order
        pending: [], // [number, message] not yet answered
        errors,
        context,
        get Pelmo() {
            return context.Pelmo;
        },
        // The channel's script: messages to the host, the host's notices to the page.
        channel() {
            doc.addEventListener('pelmo:out', (e) => {
                const at = e.detail.indexOf('\n');
                const message = JSON.parse(e.detail.slice(at + 1));
                host.sent.push(message);
                host.pending.push([e.detail.slice(0, at), message]);
            });
            doc.addEventListener('pelmo:probe', () => host.notice({ channel: 1 }));
            host.notice({ channel: 1 });
        },
        notice(n) {
            doc.dispatchEvent(new CustomEvent('pelmo:in', { detail: '0\n' + JSON.stringify(n) }));
        },
        // Answers every waiting message, last first (answers need not come in order): answer(message)
        // gives the reply record, {} by default.
        async answerAll(answer = () => ({}), { reverse = true } = {}) {
            const list = host.pending.splice(0);
            if (reverse) list.reverse();
            for (const [id, m] of list) {
                doc.dispatchEvent(new CustomEvent('pelmo:in', { detail: id + '\n' + JSON.stringify(answer(m)) }));
            }
            await settle();
        },
        calls() {
            return host.sent.filter((m) => m.call !== undefined);
        },
        domLoaded() {
            doc.readyState = 'interactive';
            doc.dispatchEvent(new Event('DOMContentLoaded'));
        },
        run(code) {
            return vm.runInContext(code, context);
        },
    };
    if (channelFirst) host.channel();
    vm.runInContext(SCRIPT, context);
    return host;
}

// A value of the page's realm as plain data of this one, for deepEqual.
const plain = (v) => JSON.parse(JSON.stringify(v));
const settle = () => new Promise((resolve) => setImmediate(resolve));
const RECORD = { appOS: 2, isLocalSound: false, version: '1.0.5', shareObject: { name: 'Zoë 小明 🎮' }, openid: 'A_B' };

async function readyPage(options) {
    const page = makePage(options);
    page.domLoaded();
    page.Pelmo.ready;
    page.notice({ event: 'ready', detail: RECORD });
    await settle();
    return page;
}

test('calls leave at once in the order made, and each answer settles its own promise', async () => {
    const page = await readyPage();
    const results = [];
    const n = 1000;
    for (let i = 0; i < n; i++) page.Pelmo.call('asTrace', 'call ' + i).then((v) => results.push([i, v]));
    // All of them reached the host before any answer came.
    assert.deepEqual(page.calls().map((m) => m.args[0]), [...Array(n).keys()].map((i) => 'call ' + i));
    assert.deepEqual(page.calls()[0], { call: 'asTrace', args: ['call 0'] });
    await page.answerAll((m) => (m.call ? { ok: m.args[0] } : {}));
    assert.equal(results.length, n);
    for (const [i, v] of results) assert.equal(v, 'call ' + i);
    // A function without a result answers undefined; text of any kind travels as the page's own.
    const none = page.Pelmo.call('asSetValue', { key: 'name', value: 'Zoë 小明 🎮' });
    assert.deepEqual(page.calls().at(-1).args, [{ key: 'name', value: 'Zoë 小明 🎮' }]);
    await page.answerAll();
    assert.equal(await none, undefined);
});

test('calls made before the start record wait for it, in order, ahead of those made once it is in', async () => {
    const page = makePage();
    const order = [];
    page.Pelmo.call('asTrace', 'early 1').then(() => order.push('early 1'));
    const arg = { n: 1 };
    page.Pelmo.call('asTrace', arg);
    arg.n = 2; // the call took its arguments as they were
    page.Pelmo.ready.then(() => page.Pelmo.call('asTrace', 'in ready'));
    assert.deepEqual(page.sent, [{ hello: 1 }]); // no start before the document has loaded
    page.domLoaded();
    assert.deepEqual(page.sent, [{ hello: 1 }, { start: 1 }]);
    page.notice({ event: 'ready', detail: RECORD });
    await settle();
    assert.deepEqual(page.calls().map((m) => m.args[0]), ['early 1', { n: 1 }, 'in ready']);
    await page.answerAll();
    assert.deepEqual(order, ['early 1']);
});

test('nothing sent before the channel is there is lost or reordered', async () => {
    const page = makePage({ channelFirst: false, readyState: 'interactive' });
    page.Pelmo.on('back', () => {});
    page.channel();
    assert.deepEqual(page.sent, [{ hello: 1 }, { start: 1 }, { listen: 'back', on: true }]);
});

test('a refused call rejects with the host error and the page goes on', async () => {
    const page = await readyPage();
    const refused = page.Pelmo.call('asNotify', 'soon').catch((x) => x);
    const counted = page.Pelmo.call('asSetValue').catch((x) => x);
    const fine = page.Pelmo.call('asIsConnectNet');
    await page.answerAll((m) =>
        m.call === 'asNotify'
            ? { error: { name: 'TypeError', message: 'asNotify: the argument must be a list of {content, time} records, got a text' } }
            : m.call === 'asSetValue'
              ? { error: { name: 'ArgumentError', message: 'asSetValue: expected 1 argument, got 0' } }
              : { ok: true },
    );
    const e = await refused;
    assert.ok(page.run('(function (e) { return e instanceof TypeError; })')(e));
    assert.equal(String(e), 'TypeError: asNotify: the argument must be a list of {content, time} records, got a text');
    const c = await counted;
    assert.ok(page.run('(function (e) { return e instanceof Error; })')(c));
    assert.equal(String(c), 'ArgumentError: asSetValue: expected 1 argument, got 0');
    assert.equal(await fine, true);

    // What cannot travel is refused by the page itself and never sent.
    const before = page.sent.length;
    const cases = [
        ['a cycle', "var a = {}; a.self = a; Pelmo.call('asSetValue', a)", 'TypeError'],
        ['a name that is no text', 'Pelmo.call(7)', 'TypeError'],
        ['over the message limit', "Pelmo.call('asTrace', 'x'.repeat(16 * 1024 * 1024))", 'RangeError'],
    ];
    for (const [what, code, name] of cases) {
        const r = await page.run(code).catch((x) => x);
        assert.equal(r.name, name, what);
    }
    assert.equal(page.sent.length, before);
    assert.deepEqual(page.errors, []);
});

test('a page on the API need not define the page functions the bridge calls; a page without it is as before', () => {
    const page = makePage();
    page.run('function onActivate() { return "its own"; }');
    page.Pelmo.ready;
    page.domLoaded();
    assert.equal(page.run('typeof initData + " " + typeof setNetState'), 'function function');
    assert.equal(page.run('onActivate()'), 'its own');

    const old = makePage();
    old.domLoaded();
    assert.equal(old.run('typeof initData'), 'undefined');
});

test('ready is fulfilled once a page load, with the record of that load', async () => {
    // The host's record may come before the page asks: the page then asks nothing.
    const early = makePage();
    early.notice({ event: 'ready', detail: RECORD });
    early.domLoaded();
    assert.deepEqual(plain(await early.Pelmo.ready), RECORD);
    assert.deepEqual(early.sent, [{ hello: 1 }]);
    // The same record told again (or another) changes nothing for this load.
    early.notice({ event: 'ready', detail: { other: true } });
    assert.deepEqual(plain(await early.Pelmo.ready), RECORD);

    // Every load has its own object, its own hello and its own record: a reload gets the store as it is.
    const reloaded = makePage();
    reloaded.domLoaded();
    const second = reloaded.Pelmo.ready;
    assert.deepEqual(reloaded.sent, [{ hello: 1 }, { start: 1 }]);
    reloaded.notice({ event: 'ready', detail: { ...RECORD, shareObject: { name: 'Zoë 小明 🎮', level: 3 } } });
    assert.deepEqual(plain((await second).shareObject), { name: 'Zoë 小明 🎮', level: 3 });
    assert.notEqual(reloaded.Pelmo, early.Pelmo);

    // A page that never uses the API never asks to start.
    const quiet = makePage();
    quiet.domLoaded();
    assert.deepEqual(quiet.sent, [{ hello: 1 }]);
});

test('notices reach their listeners in order; off removes one; a failing listener stops no other', async () => {
    const page = await readyPage();
    const seen = [];
    const a = (e) => seen.push('a ' + e.type + ' ' + e.detail);
    const boom = () => {
        throw new Error('boom');
    };
    page.Pelmo.on('network', a);
    page.Pelmo.on('network', a); // once only, as with addEventListener
    page.Pelmo.on('network', boom);
    page.Pelmo.on('network', (e) => seen.push('b ' + e.detail + ' ' + e.cancelable));
    page.Pelmo.on('activate', (e) => seen.push(e.type));
    page.Pelmo.on('deactivate', (e) => seen.push(e.type));
    page.notice({ event: 'deactivate' });
    page.notice({ event: 'network', detail: false });
    page.Pelmo.off('network', a);
    page.notice({ event: 'network', detail: true });
    page.notice({ event: 'activate' });
    assert.deepEqual(seen, ['deactivate', 'a network false', 'b false false', 'b true false', 'activate']);
    assert.deepEqual(page.errors.map(String), ['Error: boom', 'Error: boom']);
    for (const [code, what] of [
        ["Pelmo.on('bakc', function () {})", 'an event name that does not exist'],
        ["Pelmo.on('back', 'not a function')", 'a listener that is no function'],
        ["Pelmo.off('nope', function () {})", 'off with a name that does not exist'],
    ]) {
        assert.throws(() => page.run(code), (e) => e.name === 'TypeError', what);
    }
    // The object is the shell's: a page cannot replace its functions by mistake.
    assert.throws(() => page.run("(function () { 'use strict'; Pelmo.call = null; })()"), (e) => e.name === 'TypeError');
});

test('back: a listening page is asked, and holds the exit dialog back by preventDefault alone', async () => {
    const page = await readyPage();
    const first = (e) => e.preventDefault();
    let later = null;
    page.Pelmo.on('back', first);
    page.Pelmo.on('back', (e) => {
        later = e;
    });
    assert.deepEqual(page.sent.at(-1), { listen: 'back', on: true });
    page.notice({ event: 'back', id: 4 });
    assert.deepEqual(page.sent.at(-1), { back: 4, prevented: true });
    assert.equal(later.defaultPrevented, true);

    page.Pelmo.off('back', first);
    page.notice({ event: 'back', id: 5 });
    assert.deepEqual(page.sent.at(-1), { back: 5, prevented: false });
    later.preventDefault(); // too late: the answer has left
    assert.equal(page.sent.filter((m) => m.back === 5).length, 1);

    const listeners = page.sent.filter((m) => m.listen).length;
    page.run("Pelmo.off('back', function () {})"); // not one of its listeners: nothing changes
    assert.equal(page.sent.filter((m) => m.listen).length, listeners);
});
