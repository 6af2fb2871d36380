#include "pelmo/bridge/CorlithBridge.h"

#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/Unescape.h"
#include "pelmo/lib/util/Diagnostics.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/stage.h"

namespace pelmo {

namespace {

// An address of a page's asking in one log line: at most 512 characters, control characters shown as "?".
std::string logged(rt::StringView address) {
    std::string out = rt::toUtf8(address.substr(0, 512));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

CorlithBridge::CorlithBridge(unsigned xpos, unsigned ypos, unsigned w, unsigned h, bool autoUpdateProps)
    : _viewPort{0, 0, double(w), double(h)}, _autoUpdateProps(autoUpdateProps) {
    _view = rt::platform().createWebView();
    _view->setViewport(_viewPort);
    if (CorlithDisk::isIPHONE()) {
        _view->attach();
        _view->detach();
    }

    // The codec outlives no view: it loads into whatever view this component has now.
    _bridge = std::make_unique<CorlithBridgeExternal>([this](const rt::String& url) {
        if (_view) _view->loadURL(url);
    });
    _bridge->setPageToken(CorlithDisk::pageToken());
    _bridge->addCallback(u"___getFilePaths", [this](const rt::List&) { return pathRecord(); });
    _bridge->addCallback(u"___onDeviceReady", [this](const rt::List&) {
        // A page that started through the page API had its ready signal already.
        if (!_pageApi->bridgeReadySignal()) return rt::Value();
        announceReady();
        return rt::Value();
    });
    _bridge->addCallback(u"___onDomReady", [this](const rt::List& args) {
        _pageApi->bridgeDomReady();
        CorlithBridgeEvent e(CorlithBridgeEvent::DOM_LOADED, args.empty() ? rt::Value(nullptr) : args[0]);
        dispatchEvent(e);
        return rt::Value();
    });

    _pageApi = std::make_unique<PageApi>(
        *_view, PageApi::Hooks{[this](const rt::String& name) { return _bridge->hostFunction(name); },
                               [this] { announceReady(); }});

    _onNavigate = rt::listener([this](rt::Event& e) { onLocationChanging(e); });
    _view->addEventListener(rt::Event::LOCATION_CHANGING, _onNavigate);
    _onPageGone = rt::listener([this](rt::Event& e) { onPageProcessGone(e); });
    _view->addEventListener(rt::WebView::PAGE_PROCESS_GONE, _onPageGone);
    _onUnresponsive = rt::listener([this](rt::Event& e) { onPageUnresponsive(e); });
    _view->addEventListener(rt::WebView::PAGE_UNRESPONSIVE, _onUnresponsive);
    // Every page that finished loading owes a ready signal.
    _onLoaded = rt::listener([this](rt::Event&) { watchReady(); });
    _view->addEventListener(rt::Event::COMPLETE, _onLoaded);
    _onScriptError = rt::listener([this](rt::Event& e) {
        if (!_readySeen && _errorsBeforeReady.size() < 8)
            _errorsBeforeReady.push_back(static_cast<rt::ErrorEvent&>(e).text);
    });
    _view->addEventListener(rt::WebView::PAGE_SCRIPT_ERROR, _onScriptError);
    _onCommitted = rt::listener([this](rt::Event&) {
        _readySeen = false;
        _errorsBeforeReady.clear();
    });
    _view->addEventListener(rt::Event::LOCATION_CHANGE, _onCommitted);

    setX(xpos);
    setY(ypos);
    setSize(w, h);
    _onAdded = rt::listener([this](rt::Event& e) { onAdded(e); });
    rt::Bitmap::addEventListener(rt::Event::ADDED_TO_STAGE, _onAdded);
}

CorlithBridge::~CorlithBridge() { dispose(); }

rt::Value CorlithBridge::pathRecord() const {
    auto ext = std::make_shared<rt::List>();
    for (const auto& e : CorlithDisk::getCachedExtensions()) ext->push_back(e);
    auto& files = rt::platform().files();
    return rt::Value::record({{u"rootPath", CorlithDisk::getRootPath()},
                              {u"sourcePath", CorlithDisk::getSourceRootPath()},
                              {u"docsPath", files.fileURL(files.documentsDir())},
                              {u"extensions", rt::Value(ext)}});
}

// ---- loading ---------------------------------------------------------------------------------------

void CorlithBridge::loadURL(const rt::String& url) {
    if (_view) _view->loadURL(url);
}

void CorlithBridge::loadLocalURL(const rt::String& url) {
    auto path = CorlithDisk::getFilePath(url);
    if (_view) _view->loadURL(rt::platform().files().fileURL(path));
}

void CorlithBridge::loadString(const rt::String& text, const rt::String& mimeType) {
    if (!_view) return;
    _view->loadString(mimeType == u"text/html" ? CorlithDisk::injectBridge(text) : text, mimeType);
}

void CorlithBridge::loadLocalString(const rt::String& content) {
    auto file = CorlithDisk::createTempFile(content);
    _tempPages = file.parent_path();
    if (_view) _view->loadURL(rt::platform().files().fileURL(file));
}

void CorlithBridge::call(const rt::String& functionName, PageCallback callback, rt::List args) {
    _bridge->call(functionName, std::move(callback), std::move(args));
}

void CorlithBridge::addCallback(const rt::String& name, HostFunction callback) {
    _bridge->addCallback(name, std::move(callback));
}

// ---- interception ----------------------------------------------------------------------------------

// Only the application's own pages may speak to the host: the page that asked must be one of our local
// pages (prepared copies, the game as delivered, temporary pages) or a text the host loaded itself (its
// address is the game folder's, or about:blank where there is no base address). Documents are data, never
// pages of the application. Frames of other origins inside our pages are told apart by the page token.
bool CorlithBridge::fromOwnPage(const rt::LocationChangeEvent& e) const {
    const rt::String& source = e.sourceLocation;
    if (source.empty() || source == u"about:blank") return true;  // a text the host loaded (loadString)
    auto& files = rt::platform().files();
    auto path = files.pathFromURL(source);
    if (!path) return false;
    const std::filesystem::path page = path->lexically_normal();
    auto inside = [&](const std::filesystem::path& root) {
        if (root.empty()) return false;
        const std::filesystem::path base = root.lexically_normal();
        // Every page message asks this: the usual answer, an absolute page below the root, without
        // building the relative path (normal absolute paths hold no "..").
        const std::string &p = page.native(), &b = base.native();
        if (page.is_absolute() && base.is_absolute() && b.back() != '/' && p.size() > b.size() + 1 &&
            p[b.size()] == '/' && p.compare(0, b.size(), b) == 0)
            return true;
        auto rel = page.lexically_relative(base);
        return !rel.empty() && *rel.begin() != "..";
    };
    for (const auto& url : {CorlithDisk::getRootPath(), CorlithDisk::getSourceRootPath()})
        if (auto root = files.pathFromURL(url); root && inside(*root)) return true;
    return inside(files.installDir() / "www") || inside(_tempPages);
}

std::optional<rt::String> CorlithBridge::provenLocalAddress(rt::StringView address) const {
    static constexpr rt::StringView mark = u"[CorlithToken]";
    auto at = address.rfind(mark);
    if (at == rt::StringView::npos || !_bridge->isPageToken(address.substr(at + mark.size())))
        return std::nullopt;
    rt::String local(address.substr(0, at));
    if (!local.empty() && local.back() == u'#') local.pop_back();  // the page script's own
    return local;
}

void CorlithBridge::onLocationChanging(rt::Event& ev) {
    auto& e = static_cast<rt::LocationChangeEvent&>(ev);
    if (e.location.size() > CorlithBridgeExternal::MAX_MESSAGE + 64) {
        // Read no further: decoding a record costs several times its size.
        e.preventDefault();
        rt::platform().debugLog("navigation refused: its address of " + std::to_string(e.location.size()) +
                                " characters is over the page message limit of " +
                                std::to_string(CorlithBridgeExternal::MAX_MESSAGE));
        return;
    }
    // Unescaped into a copy only when it holds an escape: a page message's address may be megabytes long,
    // and the page script's never holds one.
    const bool escaped = e.location.find(u'%') != rt::String::npos;
    rt::String unescaped = escaped ? unescape(e.location) : rt::String();
    const rt::StringView address = escaped ? rt::StringView(unescaped) : rt::StringView(e.location);
    rt::String marker = CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]";
    auto at = address.find(marker);
    const bool local =
        address.find(u"applink:") != rt::String::npos || address.find(u"doclink:") != rt::String::npos;
    // A server's redirect is decided while the view still shows our page, and may be any frame's load:
    // no server sends a load of ours to the host or to our files.
    if (e.redirect && (at != rt::String::npos || local || rt::platform().files().pathFromURL(e.location))) {
        e.preventDefault();
        rt::platform().debugLog("navigation ignored: a bridge or local address arrived as a redirect: " +
                                logged(address));
        return;
    }
    if (at != rt::String::npos) {
        e.preventDefault();
        if (!fromOwnPage(e)) {
            rt::platform().debugLog("bridge message from a page that is not the application's dropped: " +
                                    rt::toUtf8(e.sourceLocation));
            return;
        }
        // The codec takes the address and lets it go as soon as it is read, before the record's values
        // are made. A cancelled page message's address is read by no one after the bridge.
        rt::String text = std::move(escaped ? unescaped : e.location);
        rt::String().swap(e.location);
        _bridge->parseCallBack(std::move(text), at + marker.size());
        return;
    }
    if (local) {
        e.preventDefault();
        if (!fromOwnPage(e)) {
            rt::platform().debugLog("local address asked by a page that is not the application's dropped: " +
                                    rt::toUtf8(e.sourceLocation));
            return;
        }
        // Frames of other origins and redirects of other servers navigate too, and look the same: only
        // our own page's links, which carry the page token, are followed.
        auto proven = provenLocalAddress(address);
        if (!proven) {
            rt::platform().debugLog("local address refused: it does not carry the page token: " +
                                    logged(address));
            return;
        }
        // A page's link must not stop the game: an address the disk refuses is logged and not followed.
        try {
            loadLocalURL(*proven);
        } catch (const rt::Error& refused) {
            rt::platform().debugLog(std::string("local address not followed: ") + refused.what());
        }
    }
}

// A page whose process ended (killed, out of memory) leaves the view blank: it is loaded again once; a
// second end within a minute is no passing fault, and goes to the uncaught-error handler (debug panel).
// The panel cuts its line at the window's edge, so the log gets it whole as well.
void CorlithBridge::onPageProcessGone(rt::Event& ev) {
    const std::string why = static_cast<rt::ErrorEvent&>(ev).text;
    const std::int64_t now = rt::platform().clock().getTimer();
    const bool again = _pageGoneAt >= 0 && now - _pageGoneAt < 60000;
    _pageGoneAt = now;
    if (again) {
        const std::string what = "CorlithBridge :: the page's web process ended twice within a minute (" +
                                 why + "); the page is not loaded again";
        rt::platform().debugLog(what);
        throw rt::Error(what);
    }
    rt::platform().debugLog("CorlithBridge: the page's web process ended (" + why +
                            "); loading the page again");
    if (_view) _view->reload();
}

// A page stuck in a script (a loop that never ends) is frozen, and the game with it: it is loaded again,
// once. A page that stops again would only stop again; it is left as it is, with a log line.
void CorlithBridge::onPageUnresponsive(rt::Event&) {
    static const std::string advice =
        "a script of the page does not return (a loop without end?): open the inspector (pelmo --inspect) "
        "and "
        "pause the page to see where it runs";
    if (_reloadedUnresponsive) {
        Diagnostics::tell("CorlithBridge: the page stopped responding again; it is not loaded again", advice);
        return;
    }
    _reloadedUnresponsive = true;
    Diagnostics::tell("CorlithBridge: the page stopped responding; loading it again", advice);
    if (_view) _view->reload();
}

void CorlithBridge::announceReady() {
    if (_readyWatch) rt::platform().clock().clearTimer(std::exchange(_readyWatch, 0));
    _errorsBeforeReady.clear();
    _readySeen = true;
    CorlithBridgeEvent e(CorlithBridgeEvent::DEVICE_READY);
    dispatchEvent(e);
}

void CorlithBridge::watchReady() {
    auto& clock = rt::platform().clock();
    if (_readyWatch) clock.clearTimer(std::exchange(_readyWatch, 0));
    if (_readySeen) return;
    _readyWatch = clock.setTimeout(kReadyWatchMs, [this, alive = _alive] {
        if (!*alive) return;
        _readyWatch = 0;
        if (!_view) return;
        // What the page's window holds now: whether the bridge's load handler was replaced.
        _view->evaluate(
            u"(function () { var f = window.onload; return { onload: typeof f !== 'function' ? "
            u"'none' : String(f).indexOf('___getFilePaths') === -1 ? 'replaced' : 'bridge' }; })()",
            [this, alive](rt::ScriptResult r) {
                if (*alive) tellNotReady(r);
            });
    });
}

void CorlithBridge::tellNotReady(const rt::ScriptResult& probe) {
    const std::string head =
        "CorlithBridge: the page is not ready after " + std::to_string(int(kReadyWatchMs / 1000)) + " s: ";
    bool told = false;
    if (probe.ok() && probe.json.find("\"replaced\"") != std::string::npos) {
        Diagnostics::tell(head + "it replaced window.onload, which the bridge starts from",
                          "add the page's load handler with window.addEventListener(\"load\", …) instead of "
                          "assigning window.onload");
        told = true;
    }
    if (!_errorsBeforeReady.empty()) {
        Diagnostics::tell(
            head + "a script error came before deviceReady: " + _errorsBeforeReady.front(),
            "fix that error: the page's script stops there (pelmo --dev shows every error of the "
            "page, pelmo --inspect opens WebKit's inspector)");
        _errorsBeforeReady.clear();
        told = true;
    }
    if (!told)
        Diagnostics::tell(
            head + "no ready signal came",
            "see that the page's scripts run to their end (pelmo --dev shows the page's console "
            "and errors; pelmo --inspect opens WebKit's inspector)");
}

// ---- placement and visibility ----------------------------------------------------------------------

void CorlithBridge::onAdded(rt::Event&) {
    // The page stands where the component is: windows put above it in the tree are seen above the page.
    _view->setStandIn(weak_from_this());
    if (_visible) _view->attach();
    moveViewPort();
    if (_autoUpdateProps) {
        // After each frame that changed the tree, not every frame: a still page keeps no frames running.
        _onFrameEnd = rt::listener([this](rt::Event& e) { checkVisibility(e); });
        rt::Bitmap::addEventListener(rt::Event::RENDER, _onFrameEnd);
        _onRemoved = rt::listener([this](rt::Event& e) { onRemoved(e); });
        rt::Bitmap::addEventListener(rt::Event::REMOVED_FROM_STAGE, _onRemoved);
    }
    rt::Bitmap::removeEventListener(rt::Event::ADDED_TO_STAGE, _onAdded);
}

void CorlithBridge::onRemoved(rt::Event&) {
    if (_view) _view->detach();
    rt::Bitmap::removeEventListener(rt::Event::RENDER, _onFrameEnd);
    rt::Bitmap::removeEventListener(rt::Event::REMOVED_FROM_STAGE, _onRemoved);
}

void CorlithBridge::checkVisibility(rt::Event&) {
    if (!_view) return;
    rt::Stage* s = stage();
    bool shown = s != nullptr;
    for (auto* p = parent(); shown && p && p != s; p = p->parent()) shown = p->visible();
    if (!shown) {
        showView(false);
        return;
    }
    applyVisible();
}

void CorlithBridge::applyVisible() {
    if (!_view) return;
    if (_visible && _snapShotVisible) {
        rt::Bitmap::setVisible(true);
        showView(false);
    } else {
        rt::Bitmap::setVisible(false);
        showView(_visible);
    }
}

// Runs after each frame that changed the tree: the view is told only of a change.
void CorlithBridge::showView(bool attached) {
    if (!_view || _view->attached() == attached) return;
    if (attached)
        _view->attach();
    else
        _view->detach();
}

void CorlithBridge::setVisible(bool v) {
    _visible = v;
    applyVisible();
    invalidate();  // the next frame end looks at the ancestors again
}

void CorlithBridge::setSnapShotVisible(bool v) {
    _snapShotVisible = v;
    setVisible(_visible);
}

void CorlithBridge::moveViewPort() {
    auto origin = localToGlobal({0, 0});
    _viewPort.x = origin.x;
    _viewPort.y = origin.y;
    if (_view) _view->setViewport(_viewPort);
}

void CorlithBridge::setX(double v) {
    rt::Bitmap::setX(v);
    moveViewPort();
}

void CorlithBridge::setY(double v) {
    rt::Bitmap::setY(v);
    moveViewPort();
}

void CorlithBridge::setSize(unsigned w, unsigned h) {
    _viewPort.width = w;
    _viewPort.height = h;
    if (_view) _view->setViewport(_viewPort);
}

void CorlithBridge::setViewPort(const rt::Rect& r) {
    _viewPort = r;
    if (_view) _view->setViewport(_viewPort);
}

// ---- snapshot --------------------------------------------------------------------------------------

// The view's picture comes asynchronously; the notice goes at the start of the first frame after it is in.
// A picture the view cannot take (a detached view, for one) keeps the last pixels, with a log line.
void CorlithBridge::getSnapShot() {
    if (!_view) return;
    auto last = bitmapData();
    auto picture =
        std::make_shared<rt::BitmapData>(int(_viewPort.width), int(_viewPort.height), false, 0xFF000000);
    setBitmapData(picture);
    ++_snapShotsAwaited;
    std::weak_ptr<rt::BitmapData> weak = picture;
    auto alive = _alive;
    // The last picture is held until the answer: it is what a failed snapshot shows.
    _view->snapshot([this, alive, weak, last](std::shared_ptr<rt::BitmapData> page) {
        if (!*alive) return;
        if (_snapShotsAwaited > 0) --_snapShotsAwaited;
        auto target = weak.lock();
        if (!target) return;
        if (page) {
            target->copyPixels(*page, page->rect(), {0, 0});
        } else {
            rt::platform().debugLog(
                "CorlithBridge: the view gave no snapshot; the picture keeps the last one");
            if (last) target->copyPixels(*last, last->rect(), {0, 0});
        }
    });
    if (!_snapShotPending) {
        _snapShotPending = true;
        _onFrameStart = rt::listener([this](rt::Event&) {
            if (_snapShotsAwaited > 0) return;  // the pixels are not in yet
            rt::Bitmap::removeEventListener(rt::Event::ENTER_FRAME, _onFrameStart);
            _snapShotPending = false;
            CorlithBridgeEvent e(CorlithBridgeEvent::ON_GET_SNAPSHOT);
            dispatchEvent(e);
        });
        rt::Bitmap::addEventListener(rt::Event::ENTER_FRAME, _onFrameStart);
    }
}

// ---- the view's own state and notices --------------------------------------------------------------

bool CorlithBridge::historyBack() { return _view && _view->historyBack(); }
bool CorlithBridge::historyForward() { return _view && _view->historyForward(); }
void CorlithBridge::reload() {
    if (_view) _view->reload();
}
void CorlithBridge::stop() {
    if (_view) _view->stop();
}
bool CorlithBridge::isHistoryBackEnabled() const { return _view && _view->historyBackEnabled(); }
bool CorlithBridge::isHistoryForwardEnabled() const { return _view && _view->historyForwardEnabled(); }
void CorlithBridge::assignFocus(const rt::String& direction) {
    if (_view) _view->assignFocus(direction);
}
rt::String CorlithBridge::location() const { return _view ? _view->location() : rt::String(); }
rt::String CorlithBridge::title() const { return _view ? _view->title() : rt::String(); }

bool CorlithBridge::isViewNotice(rt::StringView type) {
    return type == rt::Event::COMPLETE || type == rt::Event::LOCATION_CHANGING ||
           type == rt::Event::LOCATION_CHANGE || type == rt::FocusEvent::FOCUS_IN ||
           type == rt::FocusEvent::FOCUS_OUT;
}

void CorlithBridge::addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture,
                                     int priority) {
    if (isViewNotice(type) && _view)
        _view->addEventListener(type, l, useCapture, priority);
    else
        rt::Bitmap::addEventListener(type, l, useCapture, priority);
}

void CorlithBridge::removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture) {
    if (isViewNotice(type) && _view)
        _view->removeEventListener(type, l, useCapture);
    else
        rt::Bitmap::removeEventListener(type, l, useCapture);
}

void CorlithBridge::dispose() {
    if (!_view) return;
    *_alive = false;
    _pageApi->close();
    rt::Bitmap::removeEventListener(rt::Event::RENDER, _onFrameEnd);
    rt::Bitmap::removeEventListener(rt::Event::REMOVED_FROM_STAGE, _onRemoved);
    rt::Bitmap::removeEventListener(rt::Event::ADDED_TO_STAGE, _onAdded);
    rt::Bitmap::removeEventListener(rt::Event::ENTER_FRAME, _onFrameStart);
    _view->removeEventListener(rt::Event::LOCATION_CHANGING, _onNavigate);
    _view->removeEventListener(rt::WebView::PAGE_PROCESS_GONE, _onPageGone);
    _view->removeEventListener(rt::WebView::PAGE_UNRESPONSIVE, _onUnresponsive);
    _view->removeEventListener(rt::Event::COMPLETE, _onLoaded);
    _view->removeEventListener(rt::WebView::PAGE_SCRIPT_ERROR, _onScriptError);
    _view->removeEventListener(rt::Event::LOCATION_CHANGE, _onCommitted);
    if (_readyWatch && rt::Platform::installed())
        rt::platform().clock().clearTimer(std::exchange(_readyWatch, 0));
    _view->dispose();
    if (auto bmp = bitmapData()) bmp->dispose();
    setBitmapData(nullptr);
    _view.reset();
}

}  // namespace pelmo
