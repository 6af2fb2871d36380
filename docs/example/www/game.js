// @ts-check
/* A tap counter on the page API: the best count is kept by the host, the game pauses in the background,
   and Back closes the pause menu before it asks to quit. */
const tap = /** @type {HTMLButtonElement} */ (document.getElementById('tap'));
const bestText = /** @type {HTMLElement} */ (document.getElementById('best'));
const menu = /** @type {HTMLElement} */ (document.getElementById('menu'));
const resume = /** @type {HTMLButtonElement} */ (document.getElementById('resume'));
const net = /** @type {HTMLElement} */ (document.getElementById('net'));

let taps = 0;
let best = 0;

function show() {
    tap.textContent = String(taps);
    bestText.textContent = String(best);
}

Pelmo.ready.then((start) => {
    best = Number(start.shareObject.best) || 0; // what this player stored before, on every load
    show();
});

tap.addEventListener('click', () => {
    taps++;
    if (taps > best) {
        best = taps;
        // Every call leaves at once: saving at each new best costs nothing.
        Pelmo.call('asSetValue', { key: 'best', value: best }).catch((e) => console.warn('not saved:', e));
    }
    show();
});

Pelmo.on('deactivate', () => {
    menu.hidden = false;
});
resume.addEventListener('click', () => {
    menu.hidden = true;
});
Pelmo.on('back', (event) => {
    if (!menu.hidden) {
        menu.hidden = true;
        event.preventDefault(); // no exit dialog: Back closed the menu
    }
});
Pelmo.on('network', (event) => {
    net.textContent = event.detail ? '' : '(offline)';
});
