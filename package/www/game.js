// Brimsy: pets sit in cages; tap a cage to open it before the timer runs out.
(function () {
  "use strict";
  var canvas = document.getElementById("field");
  var ctx = canvas.getContext("2d");
  var scoreEl = document.getElementById("score");
  var bestEl = document.getElementById("best");
  var netEl = document.getElementById("net");
  var PETS = ["#f39c4a", "#c98b5a", "#e8e8e8", "#555555", "#f7c6d9"];
  var cages = [], score = 0, best = 0, stored = {}, last = 0;

  function bridge() { return window.CorlithBridge; }
  function host(name, record) {
    var b = bridge();
    if (b && b.call) b.call(name, null, record);
  }

  // Page functions the host calls.
  window.initData = function (start) {
    stored = (start && start.shareObject) || {};
    best = Number(stored.best) || 0;
    showBest();
  };
  window.onActivate = function () { last = performance.now(); };
  window.setNetState = function (online) { netEl.textContent = online ? "" : "离线"; };

  function showBest() { bestEl.textContent = best ? "最高 " + best : ""; }

  function resize() {
    canvas.width = window.innerWidth * devicePixelRatio;
    canvas.height = window.innerHeight * devicePixelRatio;
  }

  function spawn(now) {
    var w = canvas.width, h = canvas.height, r = Math.min(w, h) * 0.08;
    cages.push({ x: r + Math.random() * (w - 2 * r), y: h * 0.2 + Math.random() * (h * 0.6),
                 r: r, born: now, life: 2500 + Math.random() * 2000,
                 color: PETS[Math.floor(Math.random() * PETS.length)], open: 0 });
  }

  function drawPet(c, now) {
    var age = (now - c.born) / c.life;
    ctx.save();
    ctx.translate(c.x, c.y);
    ctx.fillStyle = c.color;
    ctx.beginPath(); ctx.arc(0, 0, c.r * 0.7, 0, Math.PI * 2); ctx.fill();
    ctx.fillStyle = "#333";
    ctx.beginPath(); ctx.arc(-c.r * 0.25, -c.r * 0.1, c.r * 0.1, 0, Math.PI * 2);
    ctx.arc(c.r * 0.25, -c.r * 0.1, c.r * 0.1, 0, Math.PI * 2); ctx.fill();
    if (!c.open) {
      ctx.strokeStyle = age > 0.75 ? "#d45a5a" : "#6b6b6b";
      ctx.lineWidth = c.r * 0.08;
      for (var i = -2; i <= 2; i++) {
        ctx.beginPath(); ctx.moveTo(i * c.r * 0.4, -c.r); ctx.lineTo(i * c.r * 0.4, c.r); ctx.stroke();
      }
      ctx.strokeRect(-c.r, -c.r, c.r * 2, c.r * 2);
    }
    ctx.restore();
  }

  function frame(now) {
    if (!last) last = now;
    if (cages.length < 4 && Math.random() < 0.03) spawn(now);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    cages = cages.filter(function (c) {
      if (c.open) return now - c.open < 600;
      if (now - c.born > c.life) { score = Math.max(0, score - 1); scoreEl.textContent = score; return false; }
      return true;
    });
    cages.forEach(function (c) { drawPet(c, now); });
    requestAnimationFrame(frame);
  }

  canvas.addEventListener("pointerdown", function (e) {
    var x = e.clientX * devicePixelRatio, y = e.clientY * devicePixelRatio;
    cages.forEach(function (c) {
      if (!c.open && Math.hypot(x - c.x, y - c.y) < c.r) {
        c.open = performance.now();
        score++;
        scoreEl.textContent = score;
        host("asPlaySound", { type: "playLocalSound", url: { url: "sound/open.wav", loop: 0 } });
        if (score > best) {
          best = score; showBest();
          host("asSetValue", { key: "best", value: best });
        }
      }
    });
  });

  window.addEventListener("resize", resize);
  resize();
  requestAnimationFrame(frame);
})();
