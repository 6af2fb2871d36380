'use strict';
// Page-to-host delivery: one message at a time, each confirmed by the host before the next leaves (a
// navigation started earlier would replace the one before it); the text of records on the wire; records
// that cannot be written or are oversized announced instead; links to local addresses carrying the page
// token.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, STRIPPED } = require('./harness');

const QUIET = 10000;

function element(nodeName, href, parentNode = null) {
    return { nodeName, parentNode, getAttribute: (n) => (n === 'href' ? href : null) };
}

test(`delivery of page messages${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('with no spacing every call arrives, in order, each after the receipt of the one before', () => {
        const page = makePage();
        page.advance(QUIET);
        page.run("CorlithBridge.setCallDelay(0); for (var i = 0; i < 100; i++) CorlithBridge.call('f', null, i);");
        page.advance(1000);
        assert.deepEqual(
            page.records().map((r) => r.arguments[0]),
            [...Array(100).keys()],
        );
        assert.equal(page.errors.length, 0);
    });

    await t.test('a host that never confirms still gets every message, one receipt wait apart', () => {
        const page = makePage({ noReceipts: true });
        page.advance(QUIET);
        page.run("CorlithBridge.setCallDelay(0); for (var i = 0; i < 3; i++) CorlithBridge.call('f', null, i);");
        page.advance(2000);
        assert.deepEqual(
            page.sent.map((s) => s.at - QUIET),
            [0, 250, 500],
        );
    });

    await t.test('a receipt for another message releases nothing', () => {
        const page = makePage({ noReceipts: true });
        page.advance(QUIET);
        page.run("CorlithBridge.setCallDelay(0); CorlithBridge.call('a', null); CorlithBridge.call('b', null);");
        page.run('CorlithBridge.___received(-1);');
        page.advance(100);
        assert.equal(page.sent.length, 1);
    });

    await t.test('each message carries its own sequence number', () => {
        const page = makePage({ noReceipts: true });
        page.advance(QUIET);
        page.run("CorlithBridge.setCallDelay(0); CorlithBridge.call('a', null); CorlithBridge.call('b', null);");
        page.advance(1000);
        const seqs = page.sent.map((s) => JSON.parse(Buffer.from(s.url.split('[CorlithData]')[1], 'base64').toString('latin1')).seq);
        assert.equal(seqs.length, 2);
        assert.equal(seqs[1], seqs[0] + 1);
    });

    await t.test('a record over the size limit is announced by its size, without its arguments', () => {
        const page = makePage({ token: 'tok' });
        page.advance(QUIET);
        page.run("CorlithBridge.call('asSetValue', null, 'k', new Array(13 * 1024 * 1024).join('x'));");
        page.run("CorlithBridge.call('asTrace', null, 'after');");
        page.advance(2000);
        const [big, after] = page.records();
        assert.equal(big.method, 'asSetValue');
        assert.deepEqual(big.arguments, []);
        assert.ok(big.tooLarge > 16 * 1024 * 1024, String(big.tooLarge));
        assert.equal(big.token, 'tok');
        assert.deepEqual(after.arguments, ['after']);
    });
});

// A page whose messages are numbered from 1, so that their wire text is known to the byte.
function numberedPage() {
    const page = makePage({ token: 'tok', before: 'Math.random = function () { return 0; };' });
    page.advance(QUIET);
    return page;
}

function wireBytes(url) {
    return Buffer.from(url.split('[CorlithData]')[1], 'base64');
}

test(`text on the wire${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('a record within U+00FF goes one byte per character, as it always has', () => {
        // Wire texts as the bridge wrote them before it sent other characters at all.
        const cases = [
            [
                "'asTrace', null, 'hello'",
                'eyJtZXRob2QiOiJhc1RyYWNlIiwiYXJndW1lbnRzIjpbImhlbGxvIl0sInRva2VuIjoidG9rIiwic2VxIjoxfQ==',
            ],
            [
                "'asSetValue', null, { key: 'name', value: 'Zo\\u00eb' }",
                'eyJtZXRob2QiOiJhc1NldFZhbHVlIiwiYXJndW1lbnRzIjpbeyJrZXkiOiJuYW1lIiwidmFsdWUiOiJab+sifV0sInRva2VuIjoidG9rIiwic2VxIjoxfQ==',
            ],
            [
                "'asTrace', null, '\\u0080\\u00a0\\u00ff'",
                'eyJtZXRob2QiOiJhc1RyYWNlIiwiYXJndW1lbnRzIjpbIoCg/yJdLCJ0b2tlbiI6InRvayIsInNlcSI6MX0=',
            ],
            // A page that wrote its text as UTF-8 bytes itself, for the host to read as UTF-8.
            [
                "'asTrace', null, unescape(encodeURIComponent('\\u4e2d'))",
                'eyJtZXRob2QiOiJhc1RyYWNlIiwiYXJndW1lbnRzIjpbIuS4rSJdLCJ0b2tlbiI6InRvayIsInNlcSI6MX0=',
            ],
            [
                "'asTrace', null, 'caf\\u00e9 \"q\" \\\\ \\n \\u0001'",
                'eyJtZXRob2QiOiJhc1RyYWNlIiwiYXJndW1lbnRzIjpbImNhZukgXCJxXCIgXFwgXG4gXHUwMDAxIl0sInRva2VuIjoidG9rIiwic2VxIjoxfQ==',
            ],
            [
                "'asIsConnectNet', function () {}",
                'eyJtZXRob2QiOiJhc0lzQ29ubmVjdE5ldCIsImFyZ3VtZW50cyI6W10sImNhbGxCYWNrIjoiW0NvcmxpdGhNZXRob2RdYXNJc0Nvbm5lY3ROZXQiLCJ0b2tlbiI6InRvayIsInNlcSI6MX0=',
            ],
        ];
        for (const [args, wire] of cases) {
            const page = numberedPage();
            page.run(`CorlithBridge.call(${args});`);
            page.advance(1000);
            assert.deepEqual(page.sent.map((s) => s.url), ['tuoba:[CorlithData]' + wire], args);
            assert.equal(page.errors.length, 0);
        }
    });

    await t.test('any other record goes as the UTF-8 bytes of its text, Latin-1 characters in it too', () => {
        const texts = ['Zo\u00eb \u5c0f\u660e \ud83c\udfae', '\u4e2d', '\u0100', '\ud83c\udfae'];
        for (const text of texts) {
            const page = numberedPage();
            page.window.text = text;
            page.run("CorlithBridge.call('asSetValue', null, { key: text, value: [text] });");
            page.advance(1000);
            assert.equal(page.sent.length, 1, text);
            const utf8 = new TextDecoder('utf-8', { fatal: true }).decode(wireBytes(page.sent[0].url));
            assert.deepEqual(JSON.parse(utf8), {
                method: 'asSetValue',
                arguments: [{ key: text, value: [text] }],
                token: 'tok',
                seq: 1,
            });
            assert.equal(page.errors.length, 0);
        }
    });

    await t.test('a lone surrogate goes as its JSON escape', () => {
        const page = numberedPage();
        page.run("CorlithBridge.call('asTrace', null, 'a\\ud800');");
        page.advance(1000);
        assert.equal(wireBytes(page.sent[0].url).toString('latin1'), '{"method":"asTrace","arguments":["a\\ud800"],"token":"tok","seq":1}');
    });

    // At spacing 0 the calls queue behind the one awaiting its receipt: the failed one must let the rest go.
    await t.test('a record that cannot be written: the page gets the error, the host is told, the rest go', () => {
        const cases = [
            { name: 'a cycle', setup: 'var bad = {}; bad.self = bad;', call: "'asSetValue', null, bad", told: 'asSetValue' },
            { name: 'a BigInt', setup: 'var bad = 1n;', call: "'asTrace', null, bad", told: 'asTrace' },
            { name: 'a throwing toJSON', setup: "var bad = { toJSON: function () { throw new Error('no'); } };", call: "'f', null, bad", told: 'f' },
            // Not even the notice can be written: nothing is sent for it, the rest still go.
            { name: 'a name that cannot be written', setup: 'var bad = 2n;', call: 'bad, null', told: null },
        ];
        for (const c of cases) {
            const page = numberedPage();
            page.run(`${c.setup} CorlithBridge.setCallDelay(0);
                CorlithBridge.call('before', null); CorlithBridge.call(${c.call}); CorlithBridge.call('after', null);`);
            page.advance(1000);
            const records = page.records();
            assert.deepEqual(records.map((r) => r.method), c.told ? ['before', c.told, 'after'] : ['before', 'after'], c.name);
            assert.equal(page.errors.length, 1, c.name);
            assert.ok(page.errors[0] instanceof page.run('Error'), c.name);
            if (c.told) {
                assert.deepEqual(records[1].arguments, [], c.name);
                assert.equal(records[1].encodeError, String(page.errors[0]), c.name);
                assert.equal(records[1].token, 'tok');
            }
        }
    });
});

test(`links to local addresses${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    const cases = [
        { name: 'applink', href: 'applink:/other.html', sent: 'applink:/other.html#[CorlithToken]tok' },
        { name: 'doclink', href: 'doclink:/a.txt', sent: 'doclink:/a.txt#[CorlithToken]tok' },
        { name: 'with a fragment', href: 'applink:/o.html#top', sent: 'applink:/o.html#top[CorlithToken]tok' },
        { name: 'a web address is left to the page', href: 'http://example.test/', sent: null },
    ];
    for (const c of cases) {
        await t.test(c.name, () => {
            const page = makePage({ token: 'tok' });
            const link = element('A', c.href);
            // A click on a child of the link counts as a click on the link.
            const prevented = page.click(element('SPAN', null, link));
            assert.equal(prevented, c.sent !== null);
            assert.deepEqual(page.sent.map((s) => s.url), c.sent === null ? [] : [c.sent]);
        });
    }
    await t.test('a click the page prevented is left alone', () => {
        const page = makePage({ token: 'tok' });
        page.click(element('a', 'applink:/x.html'), { prevented: true });
        assert.deepEqual(page.sent, []);
    });
});
