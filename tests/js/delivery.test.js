'use strict';
// Page-to-host delivery: one message at a time, each confirmed by the host before the next leaves (a
// navigation started earlier would replace the one before it); oversized records announced by size; links
// to local addresses carrying the page token.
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
