'use strict';
// The page's start-up handshake with the host, and the ready handlers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, handshake, PATHS, STRIPPED } = require('./harness');

const START = 1700000000000;

test(`handshake${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('DOM loaded, window loaded, path record, device ready: in order, with their records', () => {
        const page = makePage({
            startTime: START,
            token: 'tok',
            before: 'var log = [];',
        });
        page.run(`
            CorlithBridge.domLoaded(function () { return { level: 3 }; });
            CorlithBridge.deviceReady(function () {
                log.push('deviceReady ' + CorlithBridge.getFilePath('jsfile:/a.js') + ' ' + document.title);
            });
        `);
        assert.equal(page.document.listenerCount('DOMContentLoaded'), 1);
        page.fireDOMContentLoaded();
        assert.equal(page.document.listenerCount('DOMContentLoaded'), 0);
        page.advance(700);
        page.fireLoad();
        assert.equal(page.window.onload, null);
        page.advance(1000);
        assert.deepEqual(page.records(), [
            {
                method: '___onDomReady',
                arguments: [{ level: 3 }],
                callBack: '[CorlithMethod]___onDomReady',
                token: 'tok',
                protocol: 'tuoba:',
            },
            {
                method: '___getFilePaths',
                arguments: [],
                callBack: '[CorlithMethod]___getFilePaths',
                token: 'tok',
                protocol: 'tuoba:',
            },
        ]);
        assert.deepEqual(
            page.sent.map((s) => s.at),
            [500, 700],
        );

        page.answer('___getFilePaths', PATHS);
        page.advance(0);
        const title = String(START + 1700);
        assert.equal(page.document.title, title);
        assert.equal(page.run('log.join("|")'), 'deviceReady ' + PATHS.rootPath + '/a.js ' + title);
        assert.equal(page.sent.length, 2, 'the host learns of device ready only after the page function ran');
        page.advance(1);
        const last = page.records()[2];
        assert.deepEqual(last, { method: '___onDeviceReady', arguments: [], token: 'tok', protocol: 'tuoba:' });
        assert.equal(page.sent[2].at, 1701);
    });

    await t.test('DOM-loaded data is null by default', () => {
        const page = makePage();
        page.fireDOMContentLoaded();
        page.advance(1000);
        assert.deepEqual(page.records()[0].arguments, [null]);
    });

    await t.test('a load handler assigned before the script is replaced by the bridge', () => {
        const page = makePage({ before: 'var early = 0; window.onload = function () { early++; };' });
        page.fireLoad();
        page.advance(1000);
        assert.equal(page.run('early'), 0);
        assert.equal(page.records()[0].method, '___getFilePaths');
    });

    await t.test('a page that assigns its own load handler later never reaches ___onDeviceReady', () => {
        const page = makePage();
        page.run('window.onload = function () {};');
        handshake(page);
        const methods = page.records().map((r) => r.method);
        assert.deepEqual(methods, ['___onDomReady']);
    });

    await t.test('a failing device-ready function still lets the host learn that the page is ready', () => {
        const page = makePage();
        page.run("CorlithBridge.deviceReady(function () { throw new Error('page bug'); });");
        handshake(page);
        assert.equal(page.errors.length, 1);
        assert.deepEqual(
            page.records().map((r) => r.method),
            ['___onDomReady', '___getFilePaths', '___onDeviceReady'],
        );
    });
});

test(`ready handlers${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('never run, because the host does not answer ___onDomReady', () => {
        const page = makePage({ before: 'var ran = 0;' });
        page.run('CorlithBridge.ready(function () { ran++; });');
        handshake(page);
        page.advance(10000);
        assert.equal(page.run('ran'), 0);
    });

    for (const noUIEventConstructor of [false, true]) {
        await t.test(`an answer would run each in its own non-bubbling UI event${noUIEventConstructor ? ' (createEvent)' : ''}`, () => {
            const page = makePage({ before: 'var seen = [];', noUIEventConstructor });
            page.run(`
                document.addEventListener('CorlithBReady', function (e) {
                    seen.push(e.kind + ' ' + e.bubbles + ' ' + e.cancelable);
                });
                CorlithBridge.ready(function () { seen.push('first'); });
                CorlithBridge.ready(function () { seen.push('second'); });
            `);
            page.fireDOMContentLoaded();
            page.answer('___onDomReady', null);
            page.advance(0);
            assert.equal(
                page.run('seen.join("|")'),
                'UIEvent false false|first|UIEvent false false|second',
            );
        });
    }
});
