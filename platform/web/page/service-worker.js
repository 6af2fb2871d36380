/*
 * The site's service worker: it keeps every file of the site, so that after one visit the game starts
 * without the network. Each version of the site has a cache of its own, named by the package's version
 * and the digest of its files (both written below by the site's preparation, so a new version is a new
 * worker to the browser). A new version is installed beside the one in use and takes over when the
 * hosting page asks for it, before its game starts (host.js); the older caches of this site go then.
 * Requests for anything that is not a file of the site (the remote configuration, other servers) go to
 * the network as they would without a worker.
 */
'use strict';
var SITE = /* the site */ {"version": "", "digest": "", "files": []};
var SCOPE = self.registration.scope; /* ends in '/' */
var PREFIX = 'pelmo ' + SCOPE + ' ';
var CACHE = PREFIX + SITE.version + ' ' + SITE.digest;

function plain(path) {
    try {
        return decodeURIComponent(path);
    } catch (e) {
        return path;
    }
}
var FILES = new Map(); /* path as the browser decodes it -> the address the cache keeps it under */
SITE.files.forEach(function (f) {
    FILES.set(plain(f), SCOPE + f);
});

self.addEventListener('install', function (event) {
    /* All or nothing: a file that cannot be had leaves the version in use as it is. */
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return cache.addAll(SITE.files.map(function (f) {
            return new Request(SCOPE + f, { cache: 'reload' });
        }));
    }));
});

self.addEventListener('activate', function (event) {
    event.waitUntil(caches.keys().then(function (names) {
        return Promise.all(names.filter(function (n) {
            return n.indexOf(PREFIX) === 0 && n !== CACHE;
        }).map(function (n) {
            return caches.delete(n);
        }));
    }).then(function () {
        return self.clients.claim();
    }));
});

self.addEventListener('message', function (event) {
    if (event.data === 'pelmo-take-over') self.skipWaiting();
});

/* A range of a kept file (audio elements ask for ranges), as a server answers it. */
function ranged(response, range) {
    var m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
    if (!m || (m[1] === '' && m[2] === '')) return response;
    return response.blob().then(function (blob) {
        var size = blob.size, from, to;
        if (m[1] === '') {
            from = Math.max(0, size - Number(m[2]));
            to = size - 1;
        } else {
            from = Number(m[1]);
            to = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
        }
        if (from >= size || from > to) {
            return new Response('', { status: 416, headers: { 'Content-Range': 'bytes */' + size } });
        }
        return new Response(blob.slice(from, to + 1), {
            status: 206,
            headers: {
                'Content-Type': response.headers.get('Content-Type') || 'application/octet-stream',
                'Content-Length': String(to + 1 - from),
                'Content-Range': 'bytes ' + from + '-' + to + '/' + size,
                'Accept-Ranges': 'bytes'
            }
        });
    });
}

self.addEventListener('fetch', function (event) {
    var request = event.request;
    if (request.method !== 'GET') return;
    var url = new URL(request.url);
    var here = url.origin + url.pathname;
    if (here.indexOf(SCOPE) !== 0) return;
    var path = plain(here.substring(SCOPE.length)) || 'index.html';
    var kept = FILES.get(path);
    if (!kept) return;
    event.respondWith(caches.open(CACHE).then(function (cache) {
        return cache.match(kept);
    }).then(function (response) {
        if (!response) return fetch(request); /* not kept yet: the first visit is still filling the cache */
        var range = request.headers.get('Range');
        return range ? ranged(response, range) : response;
    }));
});
