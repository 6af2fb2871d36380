/*
 * The page channel of the browser build, put into each prepared page of the game just before the page
 * API's own script: the page API's messages go to the hosting page (this frame's parent, our own origin)
 * as window messages, and what comes back from it alone returns to the page API as document events.
 */
(function (win, doc) {
    'use strict';
    var host = win.parent;
    if (!host || host === win) return; /* not inside the hosting page: no channel */
    var origin = win.location.origin;
    function answer(detail) {
        doc.dispatchEvent(new CustomEvent('pelmo:in', { detail: detail }));
    }
    doc.addEventListener('pelmo:out', function (e) {
        if (typeof e.detail === 'string') host.postMessage({ pelmoChannel: e.detail }, origin);
    });
    win.addEventListener('message', function (e) {
        if (e.source !== host || e.origin !== origin || !e.data || typeof e.data.pelmoChannel !== 'string') return;
        answer(e.data.pelmoChannel);
    });
    function announce() {
        answer('0\n{"channel":1}');
    }
    doc.addEventListener('pelmo:probe', announce);
    Object.defineProperty(win, '__pelmoChannel', { value: true });
    announce();
})(window, document);
