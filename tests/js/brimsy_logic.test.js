'use strict';
// The bundled game's rules (package/www/logic.js), played on the level's own clock.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const B = require(path.join(__dirname, '..', '..', 'package', 'www', 'logic.js'));

// Plays a level in 16 ms steps; `onStep(level)` may tap. Returns the events seen, in order.
function play(level, onStep, limitMs = 60000) {
    const seen = [];
    for (let t = 0; t < limitMs && level.status === 'playing'; t += 16) {
        seen.push(...level.update(16).map((e) => e.type));
        if (level.status === 'playing' && onStep) onStep(level, seen);
    }
    return seen;
}

const tapEveryPet = (level, seen) => {
    for (const c of level.closedCages()) {
        if (c.kind === 'pet') {
            const r = level.tap(c.id);
            if (r) seen.push(r.type);
        }
    }
};

test('levels get harder: more pets, shorter fuses, faster cages, wolves from level 3', () => {
    let prev = B.levelConfig(1);
    assert.deepEqual([prev.target, prev.wolfChance, prev.lives], [5, 0, 3]);
    assert.equal(B.levelConfig(2).wolfChance, 0);
    assert.ok(B.levelConfig(3).wolfChance > 0);
    for (let n = 2; n <= 40; n++) {
        const c = B.levelConfig(n);
        assert.ok(c.target >= prev.target && c.fuse <= prev.fuse && c.spawnEvery <= prev.spawnEvery, 'level ' + n);
        assert.ok(c.maxCages >= prev.maxCages && c.maxCages <= 6 && c.wolfChance <= 0.3, 'level ' + n);
        assert.ok(c.fuse >= 1100 && c.spawnEvery >= 360, 'level ' + n + ' stays playable');
        prev = c;
    }
    assert.deepEqual(B.levelConfig(0), B.levelConfig(1));
});

test('level 1 tapped at once is won within seconds, with every life and a growing combo', () => {
    const level = new B.Level(1, { rand: B.random(7), slots: 9 });
    const seen = play(level, tapEveryPet);
    assert.equal(level.status, 'won');
    assert.equal(level.rescued, 5);
    assert.equal(level.lives, 3);
    assert.ok(level.t <= 5 * level.config.spawnEvery, 'took ' + level.t + ' ms');
    assert.deepEqual(seen.filter((e) => e !== 'lost'), ['rescued', 'rescued', 'rescued', 'rescued', 'won']);
    // Quick taps: full quickness bonus, combo bonus 0, 5, 10, 15, 20.
    assert.equal(level.score, 5 * 20 + (0 + 5 + 10 + 15 + 20));
    assert.equal(level.tap(level.cages[0].id), null, 'no taps after the end');
});

test('untouched cages burn out: three lost pets lose the level and nothing spawns after', () => {
    const level = new B.Level(1, { rand: B.random(3) });
    const seen = play(level, null);
    assert.equal(level.status, 'lost');
    assert.deepEqual(seen, ['lost', 'lost', 'lost', 'failed']);
    assert.equal(level.lives, 0);
    const cages = level.cages.length;
    level.update(5000);
    assert.equal(level.cages.length, cages);
});

test('a wolf bites: a life and the combo are gone, the third bite loses', () => {
    const level = new B.Level(6, { rand: () => 0 }); // rand 0: every cage is a wolf
    level.update(0);
    const [wolf] = level.closedCages();
    assert.equal(wolf.kind, 'wolf');
    level.combo = 4;
    assert.equal(level.tap(wolf.id).type, 'bitten');
    assert.deepEqual([level.lives, level.combo, level.score], [2, 0, 0]);
    assert.equal(level.tap(wolf.id), null, 'a cage is tapped once');
    const outcomes = [];
    play(level, (l) => {
        const w = l.closedCages()[0];
        if (w) outcomes.push(l.tap(w.id).type);
    });
    assert.deepEqual(outcomes, ['bitten', 'failed']);
    assert.equal(level.status, 'lost');
});

test('a wolf left alone goes away without costing a life', () => {
    const level = new B.Level(6, { rand: () => 0 });
    const seen = play(level, null, 20000);
    assert.equal(level.status, 'playing');
    assert.equal(level.lives, 3);
    assert.deepEqual(seen, []);
});

test('cages never outnumber the limit and never share a slot', () => {
    for (const n of [1, 4, 9]) {
        const level = new B.Level(n, { rand: B.random(n), slots: 6 });
        let most = 0;
        play(level, (l) => {
            const closed = l.closedCages();
            most = Math.max(most, closed.length);
            const slots = l.cages.map((c) => c.slot);
            assert.equal(new Set(slots).size, slots.length);
            assert.ok(slots.every((s) => s >= 0 && s < 6));
        }, 8000);
        assert.ok(most <= level.config.maxCages && most >= 3, 'level ' + n + ': ' + most);
    }
});

test('rescue points reward quick taps and runs, with the run bonus capped', () => {
    const cases = [
        [[3000, 3000, 0], 20],
        [[0, 3000, 0], 10],
        [[1500, 3000, 2], 25],
        [[3000, 3000, 5], 45],
        [[3000, 3000, 50], 45],
        [[-10, 3000, 0], 10],
    ];
    for (const [args, points] of cases) assert.equal(B.rescuePoints(...args), points, JSON.stringify(args));
    assert.deepEqual([B.stars(3, 3), B.stars(2, 3), B.stars(1, 3)], [3, 2, 1]);
});

test('progress comes back from the stored record, whatever shape it has', () => {
    const fresh = { level: 1, best: 0, sound: true };
    const cases = [
        [undefined, fresh],
        [null, fresh],
        ['text', fresh],
        [{}, fresh],
        [{ level: 3, best: 120, sound: 'off' }, { level: 3, best: 120, sound: false }],
        [{ level: '4', best: '75.9', sound: 'on' }, { level: 4, best: 75, sound: true }],
        [{ level: 0, best: -5 }, fresh],
        [{ level: 'x', best: null, sound: false }, fresh],
        [{ level: 1e9 }, { level: 999, best: 0, sound: true }],
    ];
    for (const [record, want] of cases) assert.deepEqual(B.progressFrom(record), want, JSON.stringify(record));
});

test('the stored record holds only truthy values and reads back the same', () => {
    const cases = [
        [{ level: 1, best: 0, sound: true }, { sound: 'on' }],
        [{ level: 1, best: 0, sound: false }, { sound: 'off' }],
        [{ level: 7, best: 430, sound: true }, { sound: 'on', level: 7, best: 430 }],
    ];
    for (const [progress, record] of cases) {
        assert.deepEqual(B.progressRecord(progress), record);
        assert.ok(Object.values(record).every(Boolean));
        assert.deepEqual(B.progressFrom(record), progress);
    }
});

test('host texts arrive as UTF-8 bytes and are read back as characters', () => {
    assert.equal(B.fromHostText('\u00e4\u00b8\u00ad\u00e6\u0096\u0087'), '中文');
    assert.equal(B.fromHostText('1.0.5'), '1.0.5');
    assert.equal(B.fromHostText('\u00ff'), '\u00ff', 'not UTF-8: left as it came');
});

test('a seeded level replays exactly', () => {
    const run = () => {
        const level = new B.Level(5, { rand: B.random(42) });
        play(level, tapEveryPet);
        return [level.status, level.t, level.score, level.cages.map((c) => [c.slot, c.pet])];
    };
    assert.deepEqual(run(), run());
});
