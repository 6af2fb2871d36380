'use strict';
// Page-to-host calls: spacing of bursts, the record on the wire, the sending prefix.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, STRIPPED } = require('./harness');

const QUIET = 10000;

function leaveTimes(callTimes, options) {
    const page = makePage(options);
    page.advance(QUIET);
    let t = 0;
    callTimes.forEach((at, i) => {
        page.advance(at - t);
        t = at;
        page.run(`CorlithBridge.call('asTrace', null, ${i});`);
    });
    page.advance(5000);
    const records = page.records();
    return records.map((r, i) => ({ arg: r.arguments[0], at: page.sent[i].at - QUIET }));
}

test(`spacing of page calls${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    const cases = [
        { name: 'three at once leave 500 ms apart', calls: [0, 0, 0], leave: [[0, 0], [1, 500], [2, 1000]] },
        {
            name: 'a call after a quiet 500 ms leaves at once and overtakes',
            calls: [0, 100, 200, 800],
            leave: [[0, 0], [1, 600], [3, 800], [2, 1200]],
        },
        { name: 'exactly 500 ms apart is quiet', calls: [0, 500, 1000], leave: [[0, 0], [1, 500], [2, 1000]] },
    ];
    for (const c of cases) {
        await t.test(c.name, () => {
            const got = leaveTimes(c.calls).map((x) => [x.arg, x.at]);
            assert.deepEqual(got, c.leave);
        });
    }

    await t.test('the first call within 500 ms of the script leaves 500 ms late', () => {
        const page = makePage();
        page.advance(120);
        page.run("CorlithBridge.call('asTrace', null, 'x');");
        page.advance(499);
        assert.equal(page.sent.length, 0);
        page.advance(1);
        assert.equal(page.sent.length, 1);
        assert.equal(page.sent[0].at, 620);
    });

    await t.test('setCallDelay changes the spacing', () => {
        const page = makePage();
        page.advance(QUIET);
        page.run("CorlithBridge.setCallDelay(50); for (var i = 0; i < 3; i++) CorlithBridge.call('f', null, i);");
        page.advance(1000);
        assert.deepEqual(
            page.sent.map((s) => s.at - QUIET),
            [0, 50, 100],
        );
    });
});

test(`the call record on the wire${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('fields, arguments in order, callBack only with a callback, token always', () => {
        const page = makePage({ token: 'abc123XYZ' });
        page.advance(QUIET);
        page.run(`
            CorlithBridge.call('asSetValue', null, 'k', { v: [1, true, null] });
            CorlithBridge.call('asIsConnectNet', function () {});
            CorlithBridge.call('asTrace');
        `);
        page.advance(2000);
        const [a, b, c] = page.records();
        assert.deepEqual(a, {
            method: 'asSetValue',
            arguments: ['k', { v: [1, true, null] }],
            token: 'abc123XYZ',
            protocol: 'tuoba:',
        });
        assert.deepEqual(b, {
            method: 'asIsConnectNet',
            arguments: [],
            callBack: '[CorlithMethod]asIsConnectNet',
            token: 'abc123XYZ',
            protocol: 'tuoba:',
        });
        assert.deepEqual(c.arguments, []);
        assert.equal(c.callBack, undefined);
        assert.equal(c.token, 'abc123XYZ');
    });

    await t.test('the record is serialised when it leaves, not when call runs', () => {
        const page = makePage();
        page.advance(QUIET);
        page.run(`
            var data = { n: 1 };
            CorlithBridge.call('first', null);
            CorlithBridge.call('second', null, data);
            data.n = 2;
        `);
        page.advance(1000);
        assert.deepEqual(page.records()[1].arguments, [{ n: 2 }]);
    });

    await t.test('sending prefix by user agent', () => {
        const agents = [
            ['Mozilla/5.0 (iPhone; CPU iPhone OS 9_0 like Mac OS X)', 'about:'],
            ['Mozilla/5.0 (iPod touch; CPU iPhone OS 9_0)', 'about:'],
            ['Mozilla/5.0 (iPad; CPU OS 9_0 like Mac OS X)', 'about:'],
            ['Mozilla/5.0 (Linux; Android 6.0; Nexus 5)', 'tuoba:'],
            ['Mozilla/5.0 (X11; Linux x86_64)', 'tuoba:'],
            ['Mozilla/5.0 (iphone lowercase)', 'tuoba:'],
        ];
        for (const [userAgent, protocol] of agents) {
            const page = makePage({ userAgent });
            page.advance(QUIET);
            page.run("CorlithBridge.call('f', null);");
            page.advance(0);
            assert.ok(page.sent[0].url.startsWith(protocol + '[CorlithData]'), userAgent);
        }
    });
});
