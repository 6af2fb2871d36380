'use strict';
// CorlithBridge.getFilePath: before and after the path record, and the cached-file test.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, handshake, PATHS, STRIPPED } = require('./harness');

function readyPage(paths) {
    const page = makePage();
    handshake(page, paths);
    return page;
}

function resolve(page, name) {
    return page.run(`CorlithBridge.getFilePath(${JSON.stringify(name)})`);
}

test(`getFilePath${STRIPPED ? ' (stripped)' : ''}`, async (t) => {
    await t.test('before the path record it throws the exact text', () => {
        const page = makePage();
        const thrown = page.run(`(function () {
            try { CorlithBridge.getFilePath('jsfile:/a.js'); } catch (e) { return e; }
        })()`);
        assert.equal(
            thrown,
            "CorlithBridge.getFilePath('jsfile:/a.js').Paths still not set. " +
                'Listen to document.deviceready event before access this method.',
        );
    });

    await t.test('resolution after the path record', () => {
        const page = readyPage();
        const cases = [
            ['jsfile:/css/main.css', PATHS.rootPath + '/css/main.css'],
            ['jsfile:/js/main.js', PATHS.rootPath + '/js/main.js'],
            ['jsfile:/index.HTML', PATHS.rootPath + '/index.HTML'],
            ['jsfile:/img/a.png', PATHS.sourcePath + '/img/a.png'],
            ['jsfile:/data.json', PATHS.rootPath + '/data.json'],
            ['jsfile:/jsx', PATHS.sourcePath + '/jsx'],
            ['jsfile:/a b.css', PATHS.sourcePath + '/a b.css'],
            ['x/jsfile:/img/jsfile:/p.png', PATHS.rootPath + '/img/jsfile:/p.png'],
            ['x/jsfile:/img/p.png', PATHS.sourcePath + '/img/p.png'],
            ['jsdocfile:/notes.txt', PATHS.docsPath + '/notes.txt'],
            ['jsdocfile:/save/a.js', PATHS.docsPath + '/save/a.js'],
            ['img/a.png', undefined],
            ['jsfile:', undefined],
        ];
        for (const [name, expected] of cases) assert.equal(resolve(page, name), expected, name);
    });

    await t.test('the same name twice gives the same address', () => {
        const page = readyPage();
        for (const name of ['jsfile:/css/main.css', 'jsfile:/img/a.png', 'jsfile:/data.json']) {
            assert.equal(resolve(page, name), resolve(page, name), name);
        }
    });

    await t.test('the test follows the extensions of the path record', () => {
        const page = readyPage({ ...PATHS, extensions: ['png', 'c++'] });
        assert.equal(resolve(page, 'jsfile:/img/a.png'), PATHS.rootPath + '/img/a.png');
        assert.equal(resolve(page, 'jsfile:/main.css'), PATHS.sourcePath + '/main.css');
        assert.equal(resolve(page, 'jsfile:/x.c++'), PATHS.rootPath + '/x.c++');
        assert.equal(resolve(page, 'jsfile:/x.cc'), PATHS.sourcePath + '/x.cc');

        const none = readyPage({ ...PATHS, extensions: [] });
        assert.equal(resolve(none, 'jsfile:/main.css'), PATHS.sourcePath + '/main.css');
    });
});
