/*
 * Brimsy, the page: screens, drawing, input, sound and the host contract. The rules live in logic.js.
 *
 * Host calls go through CorlithBridge, which spaces them 500 ms apart while they come in bursts, so the
 * page makes few of them: progress is saved when a level ends, and a sound effect that would have to
 * wait behind another call is dropped (a late sound is worse than none).
 */
(function () {
    "use strict";

    var L = window.BrimsyLogic;
    var DESIGN_WIDTH = 640;
    var MIN_DESIGN_HEIGHT = 720;
    var HUD_HEIGHT = 96;
    var CAGE_RADIUS = 72;
    var CALL_SPACING = 500;
    var START_WAIT = 1500;
    var COME_BACK = [
        { content: "Your pets miss you! Come back to Brimsy and set them free.", time: 24 * 3600 },
        { content: "A whole meadow of pets is waiting in Brimsy.", time: 3 * 24 * 3600 }
    ];
    var SOUNDS = {
        music: "sound/music.ogg",
        rescue: "sound/rescue.ogg",
        bite: "sound/bite.ogg",
        lost: "sound/lost.ogg",
        win: "sound/win.ogg",
        lose: "sound/lose.ogg"
    };

    var $ = function (id) { return document.getElementById(id); };
    var stage = $("stage");
    var canvas = $("field");
    var ctx = canvas.getContext("2d");

    var view = { scale: 1, height: 960, dpr: 1, slots: [] };
    var progress = { level: 1, best: 0, sound: true };
    var stored = {};
    var start = { received: false, localSound: false, version: "", openid: "" };
    var online = null;
    var screen = "wait";
    var level = null;
    var runScore = 0;
    var effects = [];
    var lastHostCall = -Infinity;
    var ready = false;

    /* ---- host calls --------------------------------------------------------------------------------- */

    function bridge() {
        var b = window.CorlithBridge;
        return b && typeof b.call === "function" ? b : null;
    }

    function host(name, callback) {
        var b = bridge();
        if (!b) return false;
        b.call.apply(b, [name, callback || null].concat(Array.prototype.slice.call(arguments, 2)));
        lastHostCall = Date.now();
        return true;
    }

    /* Only when no call of ours is waiting for its turn: such a call would leave late. */
    function hostIfQuiet(name) {
        if (Date.now() - lastHostCall < CALL_SPACING) return false;
        return host.apply(null, [name, null].concat(Array.prototype.slice.call(arguments, 1)));
    }

    function trace(text) {
        host("asTrace", null, "Brimsy: " + text);
    }

    function save() {
        var record = L.progressRecord(progress);
        Object.keys(record).forEach(function (key) {
            if (stored[key] !== record[key]) {
                stored[key] = record[key];
                host("asSetValue", null, { key: key, value: record[key] });
            }
        });
    }

    function forgetProgress() {
        ["level", "best"].forEach(function (key) {
            host("asRemoveValue", null, key);
            delete stored[key];
        });
        progress.level = 1;
        progress.best = 0;
        runScore = 0;
    }

    function share(kind) {
        if (online === false) return;
        host("asShare", null, String(kind));
    }

    function askNetState() {
        host("asIsConnectNet", function (value) { showNet(value === true || value === "true"); });
    }

    /* ---- sound: the host plays it on devices, the page elsewhere ------------------------------------ */

    var pageAudio = {};

    function audioFor(name) {
        if (!pageAudio[name]) {
            var a = new Audio(SOUNDS[name]);
            a.preload = "auto";
            if (name === "music") {
                a.loop = true;
                a.volume = 0.45;
            }
            pageAudio[name] = a;
        }
        return pageAudio[name];
    }

    function playPage(a) {
        try {
            var p = a.play();
            if (p && p.catch) p.catch(function () {});
        } catch (e) { /* no audio output: the game goes on silently */ }
    }

    function effect(name) {
        if (!progress.sound) return;
        if (start.localSound) {
            hostIfQuiet("asPlaySound", { type: "playLocalSound", url: { url: SOUNDS[name], loop: 0 } });
            return;
        }
        var a = audioFor(name);
        try { a.currentTime = 0; } catch (e) { /* not loaded yet */ }
        playPage(a);
    }

    var musicOn = false;

    function music(on) {
        on = on && progress.sound;
        if (on === musicOn) return;
        musicOn = on;
        if (start.localSound) {
            if (on) host("asPlaySound", null, { type: "playLocalBackSound", url: { url: SOUNDS.music, loop: 9999 } });
            else host("asPlaySound", null, { type: "stopBackSound" });
            return;
        }
        var a = audioFor("music");
        if (on) playPage(a);
        else a.pause();
    }

    function stopEffects() {
        if (start.localSound) host("asPlaySound", null, { type: "stopSound" });
    }

    /* ---- page functions the host calls -------------------------------------------------------------- */

    window.initData = function (record) {
        record = record || {};
        start.received = true;
        start.localSound = record.isLocalSound === true;
        start.version = L.fromHostText(record.version || "");
        start.openid = L.fromHostText(record.openid || "");
        stored = {};
        var shared = record.shareObject || {};
        Object.keys(shared).forEach(function (k) { stored[k] = shared[k]; });
        var restored = L.progressFrom(stored);
        if (!ready || screen === "menu") {
            progress = restored;
        }
        becomeReady();
    };

    window.onActivate = function (active) {
        if (active === false) {
            pause();
            return;
        }
        /* Back from the background: the player finds the game paused, not a level half lost. */
        pause();
        if (ready) askNetState();
    };

    window.setNetState = function (flag) {
        showNet(L.fromHostText(flag) === "true");
    };

    document.addEventListener("visibilitychange", function () {
        if (document.hidden) pause();
    });
    window.addEventListener("pagehide", function () { pause(); });

    /* ---- screens ------------------------------------------------------------------------------------ */

    function show(name) {
        screen = name;
        var all = document.querySelectorAll(".screen");
        for (var i = 0; i < all.length; i++) all[i].classList.toggle("shown", all[i].id === "screen-" + name);
        $("hud").style.visibility = name === "menu" || name === "wait" || name === "confirm" ? "hidden" : "visible";
    }

    function showNet(value) {
        online = value;
        var el = $("net");
        el.className = "net " + (value ? "online" : "offline");
        el.textContent = value ? "online" : "offline";
        var shares = document.querySelectorAll("button.share");
        for (var i = 0; i < shares.length; i++) shares[i].disabled = !value;
    }

    function showMenu() {
        music(false);
        level = null;
        runScore = 0;
        $("menu-level").textContent = progress.level;
        $("menu-best").textContent = progress.best;
        $("btn-sound").textContent = "Sound: " + (progress.sound ? "on" : "off");
        var about = [];
        if (start.version) about.push("v" + start.version);
        if (start.openid) about.push("player " + start.openid);
        $("menu-version").textContent = about.join(" \u00b7 ");
        show("menu");
    }

    function becomeReady() {
        if (ready) {
            if (screen === "menu") showMenu();
            return;
        }
        ready = true;
        showMenu();
        askNetState();
        host("asNotify", null, COME_BACK);
        trace("ready at level " + progress.level + ", best " + progress.best);
    }

    function hearts(n) {
        var s = "";
        for (var i = 0; i < n; i++) s += "\u2665";
        return s || "\u2013";
    }

    function updateHud() {
        if (!level) return;
        $("hud-level").textContent = level.number;
        $("hud-score").textContent = runScore + level.score;
        $("hud-best").textContent = Math.max(progress.best, runScore + level.score);
        $("hud-saved").textContent = level.rescued + "/" + level.config.target;
        $("hud-lives").textContent = hearts(level.lives);
    }

    function startLevel(number) {
        level = new L.Level(number, { slots: view.slots.length });
        effects = [];
        show("play");
        updateHud();
        music(true);
    }

    function pause() {
        if (screen !== "play") return;
        show("pause");
        music(false);
        stopEffects();
    }

    function resume() {
        if (screen !== "pause" || !level) return;
        show("play");
        music(true);
    }

    function win() {
        var total = runScore + level.score;
        var newBest = total > progress.best;
        progress.best = Math.max(progress.best, total);
        progress.level = level.number + 1;
        effect("win");
        save();
        trace("level " + level.number + " cleared, score " + total);
        $("win-level").textContent = level.number;
        $("win-stars").textContent = ["", "\u2605\u2606\u2606", "\u2605\u2605\u2606", "\u2605\u2605\u2605"][L.stars(level.lives, level.config.lives)];
        $("win-score").textContent = total;
        $("win-best").textContent = progress.best;
        $("win-new-best").classList.toggle("shown", newBest);
        show("win");
    }

    function lose(reason) {
        var total = runScore + level.score;
        progress.best = Math.max(progress.best, total);
        music(false);
        effect("lose");
        save();
        trace("level " + level.number + " lost, score " + total);
        $("lose-reason").textContent = reason === "bitten" ? "A wolf scared the pets away!" : "Too many pets got away this time.";
        $("lose-score").textContent = total;
        $("lose-best").textContent = progress.best;
        show("lose");
    }

    function handle(outcome) {
        if (!outcome) return;
        var c = outcome.cage;
        if (outcome.type === "rescued" || outcome.type === "won") {
            effect("rescue");
            effects.push({ kind: "points", text: "+" + outcome.points, slot: c.slot, t: 0 });
        } else if (outcome.type === "bitten") {
            effect("bite");
            hostIfQuiet("asVibrate", 1);
            effects.push({ kind: "points", text: "-\u2665", slot: c.slot, t: 0 });
        } else if (outcome.type === "lost") {
            effect("lost");
            effects.push({ kind: "points", text: "-\u2665", slot: c.slot, t: 0 });
        }
        updateHud();
        if (outcome.type === "won") win();
        else if (outcome.type === "failed") lose(c ? "bitten" : "lost");
    }

    /* ---- layout: 640 design units across, scaled to the window --------------------------------------- */

    function layout() {
        var w = window.innerWidth || DESIGN_WIDTH;
        var h = window.innerHeight || 960;
        var s = w / DESIGN_WIDTH;
        if (h / s < MIN_DESIGN_HEIGHT) s = h / MIN_DESIGN_HEIGHT;
        view.scale = s;
        view.height = Math.floor(h / s);
        view.dpr = window.devicePixelRatio || 1;
        stage.style.height = view.height + "px";
        stage.style.left = Math.round((w - DESIGN_WIDTH * s) / 2) + "px";
        stage.style.transform = "scale(" + s + ")";
        canvas.style.height = view.height + "px";
        canvas.width = Math.round(DESIGN_WIDTH * s * view.dpr);
        canvas.height = Math.round(view.height * s * view.dpr);

        var top = HUD_HEIGHT + 50;
        var bottom = view.height - 30;
        var rows = Math.max(2, Math.min(5, Math.floor((bottom - top) / 185)));
        var rowH = (bottom - top) / rows;
        view.slots = [];
        for (var r = 0; r < rows; r++) {
            for (var col = 0; col < 3; col++) {
                view.slots.push({ x: 110 + col * 210, y: top + rowH * (r + 0.5) });
            }
        }
        paintBackground();
    }

    function slotPoint(slot) {
        return view.slots[slot % view.slots.length];
    }

    /* ---- drawing ------------------------------------------------------------------------------------ */

    var backdrop = document.createElement("canvas");

    function paintBackground() {
        backdrop.width = canvas.width;
        backdrop.height = canvas.height;
        var g = backdrop.getContext("2d");
        var k = view.scale * view.dpr;
        var H = view.height;
        g.setTransform(k, 0, 0, k, 0, 0);
        var sky = g.createLinearGradient(0, 0, 0, H);
        sky.addColorStop(0, "#7cc6f0");
        sky.addColorStop(0.6, "#c4ecfb");
        sky.addColorStop(1, "#e9f8ff");
        g.fillStyle = sky;
        g.fillRect(0, 0, DESIGN_WIDTH, H);
        g.fillStyle = "rgba(255, 255, 255, 0.85)";
        [[90, 170, 1], [470, 230, 0.8], [300, 120, 0.6]].forEach(function (c) {
            g.beginPath();
            g.ellipse(c[0], c[1], 70 * c[2], 26 * c[2], 0, 0, Math.PI * 2);
            g.ellipse(c[0] + 40 * c[2], c[1] - 18 * c[2], 46 * c[2], 30 * c[2], 0, 0, Math.PI * 2);
            g.fill();
        });
        var hill = H * 0.62;
        g.fillStyle = "#8fd16a";
        g.beginPath();
        g.moveTo(0, hill);
        g.bezierCurveTo(160, hill - 90, 420, hill + 40, DESIGN_WIDTH, hill - 60);
        g.lineTo(DESIGN_WIDTH, H);
        g.lineTo(0, H);
        g.fill();
        g.fillStyle = "#5eb14a";
        g.beginPath();
        g.moveTo(0, hill + 120);
        g.bezierCurveTo(200, hill + 40, 380, hill + 180, DESIGN_WIDTH, hill + 90);
        g.lineTo(DESIGN_WIDTH, H);
        g.lineTo(0, H);
        g.fill();
        g.fillStyle = "#f6e27a";
        var scatter = L.random(11);
        var flowers = Math.round((H - hill) / 12);
        for (var i = 0; i < flowers; i++) {
            var fx = 10 + scatter() * (DESIGN_WIDTH - 20);
            var fy = hill + 70 + scatter() * (H - hill - 80);
            g.beginPath();
            g.arc(fx, fy, 5, 0, Math.PI * 2);
            g.fill();
        }
    }

    function circle(x, y, r, colour) {
        ctx.fillStyle = colour;
        ctx.beginPath();
        ctx.arc(x, y, r, 0, Math.PI * 2);
        ctx.fill();
    }

    function ellipse(x, y, rx, ry, rot, colour) {
        ctx.fillStyle = colour;
        ctx.beginPath();
        ctx.ellipse(x, y, rx, ry, rot, 0, Math.PI * 2);
        ctx.fill();
    }

    function triangle(ax, ay, bx, by, cx, cy, colour) {
        ctx.fillStyle = colour;
        ctx.beginPath();
        ctx.moveTo(ax, ay);
        ctx.lineTo(bx, by);
        ctx.lineTo(cx, cy);
        ctx.closePath();
        ctx.fill();
    }

    function eyes(r, colour, happy) {
        ctx.strokeStyle = colour;
        ctx.fillStyle = colour;
        ctx.lineWidth = r * 0.09;
        [-1, 1].forEach(function (side) {
            if (happy) {
                ctx.beginPath();
                ctx.arc(side * r * 0.32, -r * 0.08, r * 0.13, Math.PI * 1.1, Math.PI * 1.9);
                ctx.stroke();
            } else {
                circle(side * r * 0.32, -r * 0.1, r * 0.11, colour);
                circle(side * r * 0.32 + r * 0.04, -r * 0.14, r * 0.035, "#fff");
            }
        });
    }

    /* One pet (or the wolf), centred on the origin, radius r. */
    function drawPet(kind, r, happy) {
        switch (kind) {
        case "cat":
            triangle(-r * 0.8, -r * 0.2, -r * 0.55, -r * 1.05, -r * 0.15, -r * 0.7, "#e8872f");
            triangle(r * 0.8, -r * 0.2, r * 0.55, -r * 1.05, r * 0.15, -r * 0.7, "#e8872f");
            circle(0, 0, r * 0.82, "#f39a4a");
            eyes(r, "#2a1f1a", happy);
            triangle(-r * 0.08, r * 0.12, r * 0.08, r * 0.12, 0, r * 0.22, "#e85d75");
            ctx.strokeStyle = "#7a4a22";
            ctx.lineWidth = r * 0.03;
            [-1, 1].forEach(function (side) {
                ctx.beginPath();
                ctx.moveTo(side * r * 0.2, r * 0.22);
                ctx.lineTo(side * r * 0.7, r * 0.16);
                ctx.moveTo(side * r * 0.2, r * 0.28);
                ctx.lineTo(side * r * 0.68, r * 0.34);
                ctx.stroke();
            });
            break;
        case "dog":
            circle(0, 0, r * 0.82, "#d9a06b");
            ellipse(-r * 0.78, r * 0.05, r * 0.22, r * 0.5, 0.25, "#8b5a2b");
            ellipse(r * 0.78, r * 0.05, r * 0.22, r * 0.5, -0.25, "#8b5a2b");
            ellipse(0, r * 0.3, r * 0.38, r * 0.28, 0, "#f0c999");
            eyes(r, "#2a1f1a", happy);
            ellipse(0, r * 0.2, r * 0.13, r * 0.09, 0, "#2a1f1a");
            break;
        case "bunny":
            ellipse(-r * 0.3, -r * 0.95, r * 0.17, r * 0.5, -0.15, "#f4f4f4");
            ellipse(r * 0.3, -r * 0.95, r * 0.17, r * 0.5, 0.15, "#f4f4f4");
            ellipse(-r * 0.3, -r * 0.95, r * 0.08, r * 0.36, -0.15, "#f7b6c8");
            ellipse(r * 0.3, -r * 0.95, r * 0.08, r * 0.36, 0.15, "#f7b6c8");
            circle(0, 0, r * 0.78, "#f4f4f4");
            eyes(r, "#3a2a3a", happy);
            circle(0, r * 0.16, r * 0.08, "#f08aa8");
            circle(-r * 0.5, r * 0.2, r * 0.12, "rgba(247, 150, 180, 0.5)");
            circle(r * 0.5, r * 0.2, r * 0.12, "rgba(247, 150, 180, 0.5)");
            break;
        case "chick":
            circle(0, 0, r * 0.8, "#ffd93b");
            triangle(-r * 0.05, -r * 0.78, r * 0.1, -r * 1.05, r * 0.2, -r * 0.72, "#f5b800");
            eyes(r, "#2a1f1a", happy);
            triangle(-r * 0.14, r * 0.08, r * 0.14, r * 0.08, 0, r * 0.3, "#f28c28");
            ellipse(-r * 0.72, r * 0.25, r * 0.2, r * 0.12, 0.6, "#f5c400");
            ellipse(r * 0.72, r * 0.25, r * 0.2, r * 0.12, -0.6, "#f5c400");
            break;
        case "panda":
            circle(-r * 0.6, -r * 0.62, r * 0.26, "#222");
            circle(r * 0.6, -r * 0.62, r * 0.26, "#222");
            circle(0, 0, r * 0.82, "#fafafa");
            ellipse(-r * 0.32, -r * 0.08, r * 0.2, r * 0.25, 0.5, "#222");
            ellipse(r * 0.32, -r * 0.08, r * 0.2, r * 0.25, -0.5, "#222");
            circle(-r * 0.3, -r * 0.1, r * 0.06, "#fff");
            circle(r * 0.3, -r * 0.1, r * 0.06, "#fff");
            ellipse(0, r * 0.2, r * 0.11, r * 0.08, 0, "#222");
            break;
        default: /* the wolf */
            triangle(-r * 0.85, -r * 0.1, -r * 0.6, -r * 1.1, -r * 0.1, -r * 0.65, "#5d6570");
            triangle(r * 0.85, -r * 0.1, r * 0.6, -r * 1.1, r * 0.1, -r * 0.65, "#5d6570");
            circle(0, 0, r * 0.82, "#7d8590");
            ellipse(0, r * 0.32, r * 0.42, r * 0.3, 0, "#d7dbe0");
            circle(-r * 0.32, -r * 0.1, r * 0.12, "#ffcf33");
            circle(r * 0.32, -r * 0.1, r * 0.12, "#ffcf33");
            circle(-r * 0.32, -r * 0.1, r * 0.05, "#b3001b");
            circle(r * 0.32, -r * 0.1, r * 0.05, "#b3001b");
            ctx.strokeStyle = "#2a2f36";
            ctx.lineWidth = r * 0.08;
            ctx.beginPath();
            ctx.moveTo(-r * 0.52, -r * 0.32);
            ctx.lineTo(-r * 0.14, -r * 0.2);
            ctx.moveTo(r * 0.52, -r * 0.32);
            ctx.lineTo(r * 0.14, -r * 0.2);
            ctx.stroke();
            ellipse(0, r * 0.2, r * 0.12, r * 0.08, 0, "#2a2f36");
            triangle(-r * 0.18, r * 0.42, -r * 0.08, r * 0.42, -r * 0.13, r * 0.56, "#fff");
            triangle(r * 0.18, r * 0.42, r * 0.08, r * 0.42, r * 0.13, r * 0.56, "#fff");
        }
    }

    function roundRect(x, y, w, h, r) {
        ctx.beginPath();
        ctx.moveTo(x + r, y);
        ctx.arcTo(x + w, y, x + w, y + h, r);
        ctx.arcTo(x + w, y + h, x, y + h, r);
        ctx.arcTo(x, y + h, x, y, r);
        ctx.arcTo(x, y, x + w, y, r);
        ctx.closePath();
    }

    function drawBars(R, lift, alpha, wolf) {
        ctx.save();
        ctx.globalAlpha = alpha;
        ctx.translate(0, -lift);
        ctx.strokeStyle = wolf ? "#6b2630" : "#59606b";
        ctx.lineWidth = 7;
        for (var i = -2; i <= 2; i++) {
            ctx.beginPath();
            ctx.moveTo(i * R * 0.36, -R * 0.9);
            ctx.lineTo(i * R * 0.36, R * 0.9);
            ctx.stroke();
        }
        ctx.lineWidth = 10;
        ctx.strokeStyle = wolf ? "#8c3340" : "#7a828e";
        roundRect(-R, -R * 0.95, R * 2, R * 1.9, 16);
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(0, -R * 0.95, R * 0.3, Math.PI, 0);
        ctx.stroke();
        ctx.restore();
    }

    function drawCage(c, t) {
        var p = slotPoint(c.slot);
        var R = CAGE_RADIUS;
        var since = t - c.changed;
        ctx.save();
        ctx.translate(p.x, p.y);
        ellipse(0, R * 1.02, R * 0.9, R * 0.18, 0, "rgba(30, 60, 30, 0.25)");
        if (c.state === "closed") {
            var appear = Math.min(1, (t - c.born) / 160);
            ctx.scale(appear, appear);
            ctx.fillStyle = c.kind === "wolf" ? "rgba(120, 40, 50, 0.22)" : "rgba(255, 255, 255, 0.55)";
            roundRect(-R, -R * 0.95, R * 2, R * 1.9, 16);
            ctx.fill();
            drawPet(c.pet, R * 0.72, false);
            drawBars(R, 0, 1, c.kind === "wolf");
            var left = Math.max(0, 1 - (t - c.born) / c.fuse);
            var hue = Math.round(120 * left);
            var blink = left < 0.3 && Math.floor(t / 120) % 2 === 0;
            ctx.strokeStyle = blink ? "#fff" : "hsl(" + hue + ", 80%, 45%)";
            ctx.lineWidth = 9;
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(0, 0, R * 1.22, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * left);
            ctx.stroke();
        } else if (c.state === "open") {
            var k = since / 700;
            drawBars(R, k * R * 1.6, 1 - k, false);
            ctx.translate(0, -Math.sin(Math.min(1, k) * Math.PI) * 40);
            drawPet(c.pet, R * 0.72, true);
        } else if (c.state === "lost" || c.state === "gone") {
            var f = since / 700;
            ctx.globalAlpha = Math.max(0, 1 - f);
            if (c.state === "lost") ctx.filter = "grayscale(1)";
            drawBars(R, 0, 1, c.kind === "wolf");
            ctx.filter = "none";
        } else if (c.state === "bitten") {
            var shake = Math.sin(since / 20) * 10 * Math.max(0, 1 - since / 700);
            ctx.translate(shake, 0);
            ctx.globalAlpha = Math.max(0, 1 - since / 700);
            drawPet(c.pet, R * 0.8, false);
            drawBars(R, 0, 1, true);
        }
        ctx.restore();
    }

    function drawEffects(dt) {
        effects = effects.filter(function (e) { return e.t < 900; });
        effects.forEach(function (e) {
            e.t += dt;
            var p = slotPoint(e.slot);
            ctx.save();
            ctx.globalAlpha = Math.max(0, 1 - e.t / 900);
            ctx.fillStyle = e.text.charAt(0) === "+" ? "#ff8a3d" : "#d9534f";
            ctx.strokeStyle = "#fff";
            ctx.lineWidth = 6;
            ctx.font = "bold 44px 'DejaVu Sans', sans-serif";
            ctx.textAlign = "center";
            var y = p.y - CAGE_RADIUS - e.t / 12;
            ctx.strokeText(e.text, p.x, y);
            ctx.fillText(e.text, p.x, y);
            ctx.restore();
        });
    }

    /* Pets idling on the menu's meadow. */
    function drawMeadow(now) {
        var y = view.height - 56;
        ["cat", "dog", "bunny", "panda", "chick"].forEach(function (kind, i) {
            ctx.save();
            ctx.translate(72 + i * 124, y - Math.abs(Math.sin(now / 400 + i)) * 14);
            drawPet(kind, 38, true);
            ctx.restore();
        });
    }

    var lastFrame = 0;

    function frame(now) {
        /* A long gap (a hidden page gets no frames) never counts as playing time. */
        var dt = lastFrame ? Math.min(100, now - lastFrame) : 0;
        lastFrame = now;
        if (screen === "play" && level) {
            var events = level.update(dt);
            for (var i = 0; i < events.length && screen === "play"; i++) handle(events[i]);
        }
        var k = view.scale * view.dpr;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.drawImage(backdrop, 0, 0);
        ctx.setTransform(k, 0, 0, k, 0, 0);
        if (level && screen !== "menu") {
            level.cages.forEach(function (c) { drawCage(c, level.t); });
            drawEffects(screen === "pause" ? 0 : dt);
        } else if (screen === "menu" || screen === "confirm") {
            drawMeadow(now);
        }
        window.requestAnimationFrame(frame);
    }

    /* ---- input -------------------------------------------------------------------------------------- */

    function toDesign(clientX, clientY) {
        var r = canvas.getBoundingClientRect();
        return { x: (clientX - r.left) * DESIGN_WIDTH / r.width, y: (clientY - r.top) * view.height / r.height };
    }

    function toClient(x, y) {
        var r = canvas.getBoundingClientRect();
        return { x: r.left + x * r.width / DESIGN_WIDTH, y: r.top + y * r.height / view.height };
    }

    function press(clientX, clientY) {
        if (screen !== "play" || !level) return;
        var d = toDesign(clientX, clientY);
        var hit = null;
        level.closedCages().forEach(function (c) {
            var p = slotPoint(c.slot);
            if (Math.hypot(d.x - p.x, d.y - p.y) <= CAGE_RADIUS * 1.15) hit = c;
        });
        if (hit) handle(level.tap(hit.id));
    }

    if (window.PointerEvent) {
        canvas.addEventListener("pointerdown", function (e) {
            e.preventDefault();
            press(e.clientX, e.clientY);
        });
    } else {
        canvas.addEventListener("touchstart", function (e) {
            e.preventDefault();
            for (var i = 0; i < e.changedTouches.length; i++) press(e.changedTouches[i].clientX, e.changedTouches[i].clientY);
        }, { passive: false });
        canvas.addEventListener("mousedown", function (e) { press(e.clientX, e.clientY); });
    }

    function on(id, fn) {
        $(id).addEventListener("click", function (e) {
            e.preventDefault();
            fn(e);
        });
    }

    on("btn-play", function () { runScore = 0; startLevel(progress.level); });
    on("btn-pause", pause);
    on("btn-resume", resume);
    on("btn-quit", showMenu);
    on("btn-next", function () {
        runScore += level ? level.score : 0;
        startLevel(progress.level);
    });
    on("btn-menu-win", showMenu);
    on("btn-retry", function () { runScore = 0; startLevel(level ? level.number : progress.level); });
    on("btn-menu-lose", showMenu);
    on("btn-sound", function () {
        progress.sound = !progress.sound;
        save();
        showMenu();
    });
    on("btn-reset", function () { show("confirm"); });
    on("btn-cancel-reset", showMenu);
    on("btn-confirm-reset", function () {
        forgetProgress();
        trace("progress reset");
        showMenu();
    });
    var shareButtons = document.querySelectorAll("button.share");
    for (var i = 0; i < shareButtons.length; i++) {
        shareButtons[i].addEventListener("click", function (e) {
            e.preventDefault();
            share(this.getAttribute("data-kind"));
        });
    }

    /* ---- start: wait a little for the start record, then play with what we have -------------------- */

    function startWithoutHost() {
        if (!ready) becomeReady();
    }

    var b = bridge();
    if (b) {
        b.deviceReady(function () { window.setTimeout(startWithoutHost, START_WAIT); });
        window.addEventListener("load", function () { window.setTimeout(startWithoutHost, START_WAIT * 3); });
    } else {
        window.addEventListener("load", startWithoutHost);
    }

    /* ---- a handle for automated play through the page --------------------------------------------- */

    window.BrimsyTest = {
        state: function () {
            return {
                screen: screen,
                ready: ready,
                startRecord: start.received,
                localSound: start.localSound,
                progress: { level: progress.level, best: progress.best, sound: progress.sound },
                online: online,
                level: level ? level.number : null,
                score: level ? runScore + level.score : runScore,
                rescued: level ? level.rescued : 0,
                target: level ? level.config.target : 0,
                lives: level ? level.lives : 0
            };
        },
        clock: function () {
            return level ? level.t : null;
        },
        cages: function () {
            if (!level) return [];
            return level.closedCages().map(function (c) {
                var p = slotPoint(c.slot);
                var q = toClient(p.x, p.y);
                return { id: c.id, kind: c.kind, x: q.x, y: q.y };
            });
        },
        /* Presses the window where the cage is drawn, through the same input path as a finger. */
        tap: function (id) {
            var cage = this.cages().filter(function (c) { return c.id === id; })[0];
            if (!cage) return false;
            var init = { clientX: cage.x, clientY: cage.y, bubbles: true, cancelable: true, pointerId: 1, isPrimary: true };
            canvas.dispatchEvent(window.PointerEvent ? new PointerEvent("pointerdown", init) : new MouseEvent("mousedown", init));
            return true;
        },
        /* Lengthens the fuses of this level k times, so a slow test machine cannot lose it between polls. */
        slowFuses: function (k) {
            if (!level) return false;
            level.config.fuse *= k;
            level.cages.forEach(function (c) { c.fuse *= k; });
            return true;
        },
        rescueAll: function () {
            var self = this;
            return this.cages().filter(function (c) { return c.kind === "pet"; })
                .reduce(function (n, c) { return n + (self.tap(c.id) ? 1 : 0); }, 0);
        }
    };

    window.addEventListener("resize", layout);
    layout();
    show("wait");
    window.requestAnimationFrame(frame);
})();
