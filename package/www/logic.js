/*
 * Brimsy's rules, free of the page: levels, cages, scoring and the stored progress. The level runs on
 * its own clock (advanced by update), so pausing is simply not advancing it, and a test can play a
 * level to the millisecond with a seeded random source.
 */
(function (root) {
    "use strict";

    var PETS = ["cat", "dog", "bunny", "chick", "panda"];
    var LIVES = 3;

    /* Harder with every level: more pets to save, shorter fuses, more cages at once, wolves from 3 on. */
    function levelConfig(level) {
        var n = Math.max(1, Math.floor(level)) - 1;
        return {
            target: Math.min(30, 5 + 2 * n),
            lives: LIVES,
            fuse: Math.max(1100, 3200 - 220 * n),
            spawnEvery: Math.max(360, 650 - 35 * n),
            maxCages: Math.min(6, 3 + Math.floor(n / 2)),
            wolfChance: n < 2 ? 0 : Math.min(0.3, 0.06 * (n - 1))
        };
    }

    /* A small seeded generator (mulberry32), so a level can be replayed exactly. */
    function random(seed) {
        var a = seed >>> 0;
        return function () {
            a = (a + 0x6d2b79f5) >>> 0;
            var t = a;
            t = Math.imul(t ^ (t >>> 15), t | 1);
            t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
            return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
        };
    }

    /* Points for one rescue: a base, a bonus for a quick tap, and a bonus for a run without a miss. */
    function rescuePoints(leftMs, fuseMs, combo) {
        var quick = fuseMs > 0 ? Math.round(10 * Math.max(0, Math.min(1, leftMs / fuseMs))) : 0;
        return 10 + quick + 5 * Math.min(combo, 5);
    }

    /* Stars on the win screen: three for a level without a lost life. */
    function stars(livesLeft, lives) {
        if (livesLeft >= lives) return 3;
        return livesLeft >= 2 ? 2 : 1;
    }

    function Level(number, options) {
        options = options || {};
        this.number = Math.max(1, Math.floor(number));
        this.config = levelConfig(this.number);
        this.slots = Math.max(this.config.maxCages, options.slots || 9);
        this.rand = options.rand || Math.random;
        this.t = 0;
        this.nextSpawn = 0;
        this.nextId = 1;
        this.cages = [];
        this.rescued = 0;
        this.lives = this.config.lives;
        this.score = 0;
        this.combo = 0;
        this.status = "playing";
        this.events = [];
    }

    Level.prototype.closedCages = function () {
        return this.cages.filter(function (c) { return c.state === "closed"; });
    };

    Level.prototype.freeSlots = function () {
        var used = {};
        this.cages.forEach(function (c) { used[c.slot] = true; });
        var free = [];
        for (var i = 0; i < this.slots; i++) if (!used[i]) free.push(i);
        return free;
    };

    Level.prototype.spawn = function () {
        var free = this.freeSlots();
        if (free.length === 0) return null;
        var wolf = this.rand() < this.config.wolfChance;
        var cage = {
            id: this.nextId++,
            slot: free[Math.floor(this.rand() * free.length)],
            kind: wolf ? "wolf" : "pet",
            pet: wolf ? "wolf" : PETS[Math.floor(this.rand() * PETS.length)],
            born: this.t,
            fuse: wolf ? Math.round(this.config.fuse * 0.8) : this.config.fuse,
            state: "closed",
            changed: this.t
        };
        this.cages.push(cage);
        return cage;
    };

    /* Advances the level's clock by dt ms: cages appear, fuses burn, finished cages leave. Returns the
       events of this step ("lost", "won", "failed") for sounds and screens. */
    Level.prototype.update = function (dt) {
        var events = [];
        if (this.status !== "playing") return events;
        this.t += Math.max(0, dt);
        var self = this;
        this.cages.forEach(function (c) {
            if (c.state === "closed" && self.t - c.born >= c.fuse) {
                c.changed = self.t;
                if (c.kind === "pet") {
                    c.state = "lost";
                    self.lives--;
                    self.combo = 0;
                    events.push({ type: "lost", cage: c });
                } else {
                    c.state = "gone";
                }
            }
        });
        this.cages = this.cages.filter(function (c) {
            return c.state === "closed" || self.t - c.changed < 700;
        });
        if (this.lives <= 0) {
            this.status = "lost";
            events.push({ type: "failed" });
            return events;
        }
        while (this.t >= this.nextSpawn) {
            if (this.closedCages().length < this.config.maxCages) this.spawn();
            this.nextSpawn += this.config.spawnEvery;
        }
        return events;
    };

    /* A tap on the cage with this id: frees a pet, or angers a wolf. */
    Level.prototype.tap = function (id) {
        if (this.status !== "playing") return null;
        var cage = null;
        for (var i = 0; i < this.cages.length; i++) if (this.cages[i].id === id) cage = this.cages[i];
        if (!cage || cage.state !== "closed") return null;
        cage.changed = this.t;
        if (cage.kind === "wolf") {
            cage.state = "bitten";
            this.lives--;
            this.combo = 0;
            if (this.lives <= 0) {
                this.status = "lost";
                return { type: "failed", cage: cage };
            }
            return { type: "bitten", cage: cage };
        }
        cage.state = "open";
        var points = rescuePoints(cage.fuse - (this.t - cage.born), cage.fuse, this.combo);
        this.combo++;
        this.rescued++;
        this.score += points;
        cage.points = points;
        if (this.rescued >= this.config.target) {
            this.status = "won";
            return { type: "won", cage: cage, points: points };
        }
        return { type: "rescued", cage: cage, points: points };
    };

    /* Progress as the host hands it back in the start record. Values may have been stored by an older
       page as text; anything unusable falls back to a fresh start. */
    function progressFrom(record) {
        var r = record && typeof record === "object" ? record : {};
        var level = Math.floor(Number(r.level));
        var best = Math.floor(Number(r.best));
        return {
            level: isFinite(level) && level >= 1 ? Math.min(level, 999) : 1,
            best: isFinite(best) && best > 0 ? best : 0,
            sound: r.sound !== "off"
        };
    }

    /* The values to store. Every value is truthy, because the host's remove leaves falsy values in place:
       the sound setting is "on"/"off", and level and best are only stored once they mean something. */
    function progressRecord(progress) {
        var out = { sound: progress.sound ? "on" : "off" };
        if (progress.level > 1) out.level = progress.level;
        if (progress.best > 0) out.best = progress.best;
        return out;
    }

    /* The start record's text fields arrive as their UTF-8 bytes, one character per byte. */
    function fromHostText(text) {
        var s = String(text);
        try {
            return decodeURIComponent(escape(s));
        } catch (e) {
            return s;
        }
    }

    var api = {
        PETS: PETS,
        levelConfig: levelConfig,
        random: random,
        rescuePoints: rescuePoints,
        stars: stars,
        Level: Level,
        progressFrom: progressFrom,
        progressRecord: progressRecord,
        fromHostText: fromHostText
    };
    if (typeof module !== "undefined" && module.exports) module.exports = api;
    else root.BrimsyLogic = api;
})(this);
