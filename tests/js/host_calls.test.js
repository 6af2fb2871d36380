'use strict';
// Host-to-page calls through CorlithBridge.doCall, and answers to the page's own calls.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, STRIPPED } = require('./harness');

function quietPage(before) {
    const page = makePage({ before });
    page.advance(10000);
    return page;
}

test(`host-to-page calls${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('doCall returns at once and runs the call after a 0 ms timer', () => {
        const page = quietPage('var got = []; function initData(a, b) { got.push(a, b); }');
        page.hostCall('initData', ['x', 2]);
        assert.equal(page.run('got.length'), 0);
        page.advance(0);
        assert.equal(page.run('JSON.stringify(got)'), '["x",2]');
    });

    await t.test('host text «中» arrives as its three UTF-8 bytes, ASCII unchanged', () => {
        const page = quietPage('var got; function setNetState(s) { got = s; }');
        page.hostCall('setNetState', ['中']);
        page.advance(0);
        assert.equal(page.run('got'), '\u00e4\u00b8\u00ad');
        page.hostCall('setNetState', ['wifi']);
        page.advance(0);
        assert.equal(page.run('got'), 'wifi');
    });

    await t.test('a dotted name is followed from the global object and called as a plain function', () => {
        const page = quietPage(`
            var seen = [];
            var a = { b: { c: function (x) { 'use strict'; seen.push(this === undefined, x); } } };
        `);
        page.hostCall('a.b.c', [7]);
        page.advance(0);
        assert.equal(page.run('JSON.stringify(seen)'), '[true,7]');
    });

    await t.test('results are answered whatever they are; a missing one travels as null', () => {
        const results = [
            ['return false;', false],
            ['return 0;', 0],
            ["return '';", ''],
            ['return null;', null],
            ['', null],
            ["return { ok: [1, 'two'] };", { ok: [1, 'two'] }],
        ];
        for (const [body, expected] of results) {
            const page = quietPage(`function f() { ${body} }`);
            page.hostCall('f', [], '[CorlithMethod]f');
            page.advance(0);
            const records = page.records();
            assert.equal(records.length, 1, body);
            assert.equal(records[0].method, '[CorlithMethod]f');
            assert.deepEqual(records[0].arguments, [expected], body);
            assert.equal(records[0].callBack, undefined);
        }
    });

    await t.test('without a callBack the host gets no answer', () => {
        const page = quietPage('function f() { return 1; }');
        page.hostCall('f', []);
        page.advance(1000);
        assert.equal(page.sent.length, 0);
    });

    await t.test('answers obey the spacing', () => {
        const page = quietPage('function f() { return 1; }');
        page.run("CorlithBridge.call('asTrace', null);");
        page.hostCall('f', [], '[CorlithMethod]f');
        page.advance(0);
        page.advance(1000);
        assert.deepEqual(
            page.sent.map((s) => s.at - 10000),
            [0, 500],
        );
    });

    await t.test('an undefined page function fails inside the timer and sends nothing', () => {
        const page = quietPage('');
        page.hostCall('missing', [], '[CorlithMethod]missing');
        page.advance(1000);
        assert.equal(page.errors.length, 1);
        assert.ok(page.errors[0] instanceof Error || String(page.errors[0]).includes('TypeError'));
        assert.equal(page.sent.length, 0);
    });
});

test(`answers to page calls${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('the answer runs the stored callback, which stays stored', () => {
        const page = quietPage('var got = []; function cb(v) { got.push(v); }');
        page.run("CorlithBridge.call('asIsConnectNet', cb);");
        page.answer('asIsConnectNet', true);
        page.answer('asIsConnectNet', false);
        page.advance(0);
        assert.equal(page.run('JSON.stringify(got)'), '[true,false]');
    });

    await t.test('two calls with different callbacks before the answer: both answers go to the second', () => {
        const page = quietPage('var got = []; function one(v) { got.push("one " + v); } function two(v) { got.push("two " + v); }');
        page.run("CorlithBridge.call('asIsConnectNet', one); CorlithBridge.call('asIsConnectNet', two);");
        page.answer('asIsConnectNet', 1);
        page.answer('asIsConnectNet', 2);
        page.advance(0);
        assert.equal(page.run('JSON.stringify(got)'), '["two 1","two 2"]');
    });

    await t.test('a call with a null callback keeps the earlier callback', () => {
        const page = quietPage('var got = []; function cb(v) { got.push(v); }');
        page.run("CorlithBridge.call('f', cb); CorlithBridge.call('f', null);");
        page.answer('f', 'late');
        page.advance(0);
        assert.equal(page.run('JSON.stringify(got)'), '["late"]');
    });
});
