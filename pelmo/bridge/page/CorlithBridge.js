/*
 * The page side of the bridge: creates the global CorlithBridge. Injected with every line feed and tab
 * removed, so: block comments only, every statement ends with a semicolon, indent with spaces.
 */
(function (win, doc) {
    var METHOD_MARK = '[CorlithMethod]';
    var DATA_MARK = '[CorlithData]';
    var TOKEN_MARK = '[CorlithToken]';
    var pageToken = '__CORLITH_PAGE_TOKEN__';
    /* The host refuses longer messages; a record past this is announced by size instead of sent. */
    var MAX_MESSAGE = 16 * 1024 * 1024;
    /* How long the next message waits for the host to confirm the one before; past it, it goes anyway. */
    var RECEIPT_WAIT = 250;

    var callBacks = {};
    var onReadyHandlers = [];
    var DOMContentLoadedCallBack = function () {
        return null;
    };
    var devicereadyCallBack = function () {};
    var rootPath = '';
    var sourcePath = '';
    var docsPath = '';
    var cached_extensions = [];
    var fileRegex = null;
    var pathsReady = false;
    var lastCallTime = new Date().getTime();
    var aggregatedCallDelay = 0;
    var defaultCallDelay = 500;
    var userAgent = String((win.navigator && win.navigator.userAgent) || '');
    var sendingProtocol = /iPhone|iPod|iPad/.test(userAgent) ? 'about:' : 'tuoba:';
    var currentReadyHandler = null;

    /* One message at a time: a navigation started before WebKit has handed the previous one to the host
       replaces it, so each waits until the host confirms the one before (or RECEIPT_WAIT passes). */
    var outbox = [];
    var awaiting = null;
    var receiptTimer = null;
    var sequence = Math.floor(Math.random() * 1000000000) * 1000;

    function nextInOutbox() {
        awaiting = null;
        if (receiptTimer !== null) {
            win.clearTimeout(receiptTimer);
            receiptTimer = null;
        }
        flushOutbox();
    }

    /* btoa takes characters up to U+00FF, one byte each: a record within them travels so, as it always has.
       Any other record travels as the UTF-8 bytes of its text, which the host reads as UTF-8. */
    function encode(record) {
        var text = JSON.stringify(record);
        try {
            return win.btoa(text);
        } catch (e) {
            return win.btoa(unescape(encodeURIComponent(text)));
        }
    }

    function flushOutbox() {
        if (awaiting !== null || outbox.length === 0) {
            return;
        }
        var record = outbox.shift();
        record.seq = ++sequence;
        var encoded;
        var failure = null;
        try {
            /* Serialised only now, so that arguments changed while waiting travel as they are. */
            encoded = encode(record);
        } catch (e) {
            failure = e;
        }
        if (failure !== null) {
            /* A record that cannot be written (a cycle, a BigInt): the host is told which call was lost and
               why, the page gets the error. Should even that fail, the next message goes all the same. */
            try {
                encoded = encode({ method: record.method, arguments: [], encodeError: String(failure), token: pageToken, seq: record.seq });
            } catch (e) {
                win.setTimeout(flushOutbox, 0);
                throw failure;
            }
        } else if (encoded.length > MAX_MESSAGE) {
            encoded = encode({ method: record.method, arguments: [], tooLarge: encoded.length, token: pageToken, seq: record.seq });
        }
        awaiting = record.seq;
        receiptTimer = win.setTimeout(nextInOutbox, RECEIPT_WAIT);
        win.location.href = sendingProtocol + DATA_MARK + encoded;
        if (failure !== null) {
            throw failure;
        }
    }

    function send(record) {
        outbox.push(record);
        flushOutbox();
    }

    function received(seq) {
        if (seq === awaiting) {
            nextInOutbox();
        }
    }

    /* A link to a local address carries the page token, which frames of other origins cannot read: the
       host follows local addresses only with it. */
    function isLocalAddress(href) {
        return href.indexOf('applink:') !== -1 || href.indexOf('doclink:') !== -1;
    }

    function onLinkClick(event) {
        if (event.defaultPrevented) {
            return;
        }
        var node = event.target;
        while (node && !(node.getAttribute && String(node.nodeName).toLowerCase() === 'a' && node.getAttribute('href') !== null)) {
            node = node.parentNode;
        }
        if (!node) {
            return;
        }
        var href = String(node.getAttribute('href'));
        if (!isLocalAddress(href)) {
            return;
        }
        event.preventDefault();
        win.location.href = href + (href.indexOf('#') === -1 ? '#' : '') + TOKEN_MARK + pageToken;
    }

    function call(name, callback) {
        var now = new Date().getTime();
        if (now - lastCallTime < defaultCallDelay) {
            aggregatedCallDelay += defaultCallDelay;
        } else {
            aggregatedCallDelay = 0;
        }
        var record = { method: name, arguments: Array.prototype.slice.call(arguments, 2) };
        if (callback != null) {
            record.callBack = METHOD_MARK + name;
            callBacks[record.callBack] = callback;
        }
        record.token = pageToken;
        win.setTimeout(function () {
            send(record);
        }, aggregatedCallDelay);
        lastCallTime = now;
    }

    function globalFunction(name) {
        var parts = String(name).split('.');
        var target = win;
        for (var i = 0; i < parts.length; i++) {
            target = target[parts[i]];
        }
        return target;
    }

    function doCall(text) {
        win.setTimeout(function () {
            var record = JSON.parse(win.atob(text));
            var method = String(record.method);
            var fn = method.indexOf(METHOD_MARK) === -1 ? globalFunction(method) : callBacks[method];
            var result = fn.apply(undefined, record.arguments || []);
            if (record.callBack) {
                call(record.callBack, null, result === undefined ? null : result);
            }
        }, 0);
    }

    function escapeRegex(text) {
        return String(text).replace(/[\\^$.*+?()[\]{}|\/-]/g, '\\$&');
    }

    function buildFileRegex(extensions) {
        var alternatives = [];
        for (var i = 0; i < extensions.length; i++) {
            if (extensions[i] !== '' && extensions[i] != null) {
                alternatives.push(escapeRegex(extensions[i]));
            }
        }
        if (alternatives.length === 0) {
            return null;
        }
        return new RegExp('jsfile:\\/[a-z0-9_\\-.\\/%]+(?:' + alternatives.join('|') + ')', 'i');
    }

    function partAfter(text, marker) {
        return text.substring(text.indexOf(marker) + marker.length);
    }

    function getFilePath(name) {
        if (!pathsReady) {
            throw "CorlithBridge.getFilePath('" + name + "').Paths still not set. Listen to document.deviceready event before access this method.";
        }
        var text = String(name);
        if (text.indexOf('jsfile:/') !== -1) {
            var relative = partAfter(text, 'jsfile:/');
            return (fileRegex !== null && fileRegex.test(text) ? rootPath : sourcePath) + '/' + relative;
        }
        if (text.indexOf('jsdocfile:/') !== -1) {
            return docsPath + '/' + partAfter(text, 'jsdocfile:/');
        }
        return undefined;
    }

    function makeReadyEvent() {
        try {
            return new win.UIEvent('CorlithBReady', { bubbles: false, cancelable: false });
        } catch (e) {
            var event = doc.createEvent('UIEvents');
            event.initUIEvent('CorlithBReady', false, false, win, 0);
            return event;
        }
    }

    function onReady() {
        doc.addEventListener('CorlithBReady', function () {
            currentReadyHandler();
        }, false);
        for (var i = 0; i < onReadyHandlers.length; i++) {
            currentReadyHandler = onReadyHandlers[i];
            doc.dispatchEvent(makeReadyEvent());
        }
    }

    function onGetFilePaths(paths) {
        doc.title = String(new Date().getTime());
        sourcePath = paths.sourcePath;
        rootPath = paths.rootPath;
        docsPath = paths.docsPath;
        cached_extensions = paths.extensions || [];
        fileRegex = buildFileRegex(cached_extensions);
        pathsReady = true;
        /* Scheduled before the page's own function runs, so that a failing one cannot keep the host
           from ever learning that the page is ready. */
        win.setTimeout(function () {
            call('___onDeviceReady', null);
        }, 1);
        devicereadyCallBack();
    }

    function onDomContentLoaded() {
        doc.removeEventListener('DOMContentLoaded', onDomContentLoaded, false);
        call('___onDomReady', onReady, DOMContentLoadedCallBack());
    }

    function onWindowLoad() {
        win.onload = null;
        call('___getFilePaths', onGetFilePaths);
    }

    win.CorlithBridge = {
        doCall: doCall,
        call: call,
        getFilePath: getFilePath,
        ready: function (handler) {
            onReadyHandlers.push(handler);
        },
        deviceReady: function (fn) {
            devicereadyCallBack = fn;
        },
        domLoaded: function (fn) {
            DOMContentLoadedCallBack = fn;
        },
        setCallDelay: function (ms) {
            defaultCallDelay = ms;
        },
        ___received: received
    };

    doc.addEventListener('DOMContentLoaded', onDomContentLoaded, false);
    if (win.addEventListener) {
        win.addEventListener('click', onLinkClick, false);
    }
    win.onload = onWindowLoad;
})(window, document);
